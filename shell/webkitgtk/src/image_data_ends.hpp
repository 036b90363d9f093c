#pragma once
// Whether a file ends before the data its own structure announces: checks for
// the formats whose loaders fill what is missing (a JPEG loader ends a cut
// scan as if its end had come) or say nothing of it (a TIFF loader fails
// alike for cut and for bad data; an icon's mask follows its colours).

#include <string_view>

namespace shell::webkitgtk {

// A JPEG ends before its end-of-image marker.
bool jpeg_ends_early(std::string_view bytes);
// A TIFF's first directory, or a strip or tile it names, lies past the end.
bool tiff_ends_early(std::string_view bytes);
// An image an ICO or CUR directory names lies past the end.
bool ico_ends_early(std::string_view bytes);

}  // namespace shell::webkitgtk
