"""Serves the window tests' pages on the loopback interface, plus /events: a
short server-sent-events stream. Prints "port N" once it listens, then
"scope yes" when it also serves the pages on 127.0.0.1:5173 (the front end's
development origin, inside the HTTP plug-in's URL scope), "scope no" when that
port is taken or a second argument "no-scope" leaves it to other tests. Each
request whose query holds "record=" is printed as "request HOST PATH" when it
arrives."""
import http.server
import socketserver
import sys
import threading

PAGES = sys.argv[1]
WITH_SCOPE = sys.argv[2:3] != ["no-scope"]


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=PAGES, **kwargs)

    def log_message(self, *args):
        pass

    def do_GET(self):
        if "record=" in self.path:
            print(f"request {self.headers.get('Host')} {self.path}", flush=True)
        if self.path != "/events":
            return super().do_GET()
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Cache-Control", "no-cache")
        self.end_headers()
        for n in range(1, 4):
            self.wfile.write(f"id: {n}\nevent: tick\ndata: {n}\n\n".encode())
            self.wfile.flush()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


with Server(("127.0.0.1", 0), Handler) as server:
    print(f"port {server.server_address[1]}", flush=True)
    try:
        if not WITH_SCOPE:
            raise OSError("left to other tests")
        scope_server = Server(("127.0.0.1", 5173), Handler)
    except OSError:
        print("scope no", flush=True)
    else:
        threading.Thread(target=scope_server.serve_forever, daemon=True).start()
        print("scope yes", flush=True)
    server.serve_forever()
