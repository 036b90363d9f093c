#pragma once
// The four commands. Each answers through the invocation's responder, on the
// dispatch path or later from the plug-in's transfer thread; none blocks.

#include "shell/invocation.hpp"

namespace http_plugin::commands {

// "clientConfig": {method, url, headers: [[name, value]...], data: bytes or
// null, connectTimeout?, maxRedirections?}; answers the request id.
void fetch(const shell::Invocation& invocation);
// "rid": a request id; answers {status, statusText, url, headers, rid}.
void fetch_send(const shell::Invocation& invocation);
// "rid": a response id; answers the next body bytes, [] at the end.
void fetch_read_body(const shell::Invocation& invocation);
// "rid": a request or response id; answers null.
void fetch_cancel(const shell::Invocation& invocation);

}  // namespace http_plugin::commands
