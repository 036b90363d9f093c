"""Serves the window tests' pages on the loopback interface, plus /events: a
short server-sent-events stream. Prints "port N" once it listens, then
"scope yes" when it also serves the pages on 127.0.0.1:5173 (the front end's
development origin, inside the HTTP plug-in's URL scope), "scope no" when that
port is taken or a second argument "no-scope" leaves it to other tests. Each
request whose query holds "record=" is printed as "request HOST PATH" when it
arrives. /quarters.png?side=N is a PNG of N by N pixels in four quarters (blue,
white / white, green), a few hundred KB at the largest size an image may have."""
import http.server
import socketserver
import struct
import sys
import threading
import urllib.parse
import zlib

PAGES = sys.argv[1]
WITH_SCOPE = sys.argv[2:3] != ["no-scope"]


def quarters_png(side):
    """Each row filtered against the one above ("Up") is all zeros but the
    first row of each half, so even the largest image deflates quickly."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    half = side // 2

    def first_row(left, right):  # "Sub": each byte less the one a pixel before
        row = bytearray(side * 4)
        row[0:4] = bytes(left)
        row[half * 4:half * 4 + 4] = bytes((r - l) % 256 for l, r in zip(left, right))
        return b"\x01" + bytes(row)

    white, blue, green = (255, 255, 255, 255), (29, 78, 216, 255), (21, 128, 61, 255)
    same = b"\x02" + bytes(side * 4)
    deflate = zlib.compressobj(9)
    data = [deflate.compress(first_row(blue, white))]
    for y in range(1, side):
        data.append(deflate.compress(first_row(white, green) if y == half else same))
    data.append(deflate.flush())
    header = struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", b"".join(data)) +
            chunk(b"IEND", b""))


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=PAGES, **kwargs)

    def log_message(self, *args):
        pass

    def do_GET(self):
        if "record=" in self.path:
            print(f"request {self.headers.get('Host')} {self.path}", flush=True)
        address = urllib.parse.urlsplit(self.path)
        if address.path == "/quarters.png":
            side = int(urllib.parse.parse_qs(address.query).get("side", ["64"])[0])
            body = quarters_png(side)
            self.send_response(200)
            self.send_header("Content-Type", "image/png")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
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
