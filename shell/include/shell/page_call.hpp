#pragma once
// One command call as a page sends it, {"cmd": NAME, "args": {...}}, read the
// same way for every entry (the window's bridge and the page-bridge tool):
// parsed with the depth limit, its shape checked, and stamped with where it
// came from. The failure texts are what the caller receives.

#include <optional>
#include <string>
#include <string_view>

#include "shell/authority.hpp"
#include "shell/json.hpp"

namespace shell {

struct PageCall {
  std::string name;
  Json args;  // an empty object when the call carries none
  CallOrigin origin;
};

// Where a call came from, as the entry saw it: the page's origin and whether
// it is the top frame (the bridge world's stamp), and the labels and address
// the grants are checked with.
struct PageStamp {
  bool trusted = false;  // the top frame of a trusted origin
  CallOrigin origin;
};

// The text of a call from a page.
base::Result<PageCall> read_page_call(std::string_view text, PageStamp stamp);
// A call already parsed (the page bridge's line).
base::Result<PageCall> read_parsed_page_call(const Json& call, PageStamp stamp);

// What the window's bridge world posts for one call, as one text: a line "1"
// or "0" (whether it runs in the top frame), a line with the page's origin,
// one with its address, then the call's text. A serialised origin or address
// never holds a line break. A long call's text comes in parts first, each a
// message of its own, a line "+" and the part; its last part comes as a call
// whose first line also counts the parts before it ("1 31"). A long answer's
// next part is asked for with a line "-" and the answer's key. The views
// point into `text`.
struct BridgeMessage {
  bool part = false;  // a part of a call's text; nothing else is set
  bool next_part = false;  // asks for the next part of answer `call`; nothing else is set
  bool is_top = false;
  std::size_t parts_before = 0;
  std::string_view origin;
  std::string_view href;
  std::string_view call;
};
std::optional<BridgeMessage> read_bridge_message(std::string_view text);

}  // namespace shell
