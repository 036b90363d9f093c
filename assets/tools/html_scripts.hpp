#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace asset_pack {

// The text of every script element of an HTML document, in document order; an
// element that loads its code from a file has the empty text. Script elements
// inside comments are not counted.
std::vector<std::string> script_texts(std::string_view html);

}  // namespace asset_pack
