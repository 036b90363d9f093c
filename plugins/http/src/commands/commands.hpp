#pragma once
// The four commands. `fetch` and `fetch_cancel` answer on the dispatch path;
// `fetch_send` and `fetch_read_body` hand their responder to the transfer,
// which answers from the plug-in's transfer thread once the server has sent
// what they wait for. None blocks.

#include "shell/invocation.hpp"

namespace http_plugin::commands {

// "clientConfig": {method, url, headers: [[name, value]...], data: bytes or
// null, connectTimeout?, maxRedirections?}; answers the request id.
shell::Answer fetch(const shell::Invocation& invocation);
// "rid": a request id; answers {status, statusText, url, headers, redirected, rid}.
void fetch_send(shell::Invocation invocation);
// "rid": a response id; answers the next body bytes, [] at the end.
void fetch_read_body(shell::Invocation invocation);
// "rid": a request or response id; answers null.
shell::Answer fetch_cancel(const shell::Invocation& invocation);

}  // namespace http_plugin::commands
