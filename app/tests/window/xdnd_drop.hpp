#pragma once
// Drops a file on a window of an X display the way a file manager does, through
// the XDND protocol (version 5) with the "text/uri-list" type.

#include <string>

namespace window_test {

// Drops `file_uri` at (x, y) of the root window onto the top-level window that
// takes drops there. Returns an empty text when the target finished the drop,
// else what went wrong.
std::string drop_file(const std::string& display, int x, int y, const std::string& file_uri);

}  // namespace window_test
