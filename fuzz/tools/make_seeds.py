#!/usr/bin/env python3
"""Writes the seed corpora in fuzz/corpus/ from the inputs the unit tests use.

Run from anywhere: python3 fuzz/tools/make_seeds.py. Each seed is one file
named after its content's SHA-1, as libFuzzer names the inputs it keeps, so
seeds and inputs a fuzzing run adds never collide.
"""
import gzip
import hashlib
import json
import pathlib
import re
import struct

CORPUS = pathlib.Path(__file__).resolve().parent.parent / "corpus"

API_MAIN = "https://api.quillora.ai"
API_SECOND = "https://api2.quillora.ai"
DEV_LOCAL = "http://localhost:5173"
DEV_LAN = "http://192.168.1.10:5173"
WEB_MAIN = "https://app.quillora.ai"
WEB_SECOND = "https://web.quillora.ai"
LOCAL = "quillora://localhost"


def write(target, seeds):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    for old in folder.iterdir():
        old.unlink()
    for seed in seeds:
        data = seed if isinstance(seed, bytes) else seed.encode()
        (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)


def gz(data):
    # One gzip member without name or time, as the client writes.
    return gzip.compress(data, compresslevel=6, mtime=0)


STREAMS = [
    b"data: one\n\ndata: two\n\n",
    b"data: a\r\n\r\ndata: b\r\rdata: c\r\n\n",
    b"event: tick\ndata: 1\n\ndata: 2\n\n",
    b"data: a\ndata:b\ndata\n\n",
    b"data:  two spaces\n\n",
    b"data: a:b: c\n\n",
    b": hello\n:\ndata: x\n: mid\n\n",
    b"event: e\nid: 3\n\n",
    b"data:\n\n",
    b"id: 7\ndata: a\n\ndata: b\n\nid\ndata: c\n\n",
    b"id: 1\ndata: a\n\nid: 2\0x\ndata: b\n\n",
    b"retry: 1000\nfoo: bar\ndata: a\n\n",
    b"Data: a\nDATA: b\ndata: c\n\n",
    b"event: open\ndata: x\n\nevent: sse-event-error\ndata: y\n\n",
    "data: 你好 😀\n\n".encode(),
    b"data: ok\n\ndata: \xc3\x28\n\n",
    b"data: \xc0\xaf\n\n",
    b"data: \xed\xa0\x80\n\n",
    b"\xef\xbb\xbfdata: after the byte-order mark\n\n",
    b"\xef\xbbdata: half a mark\n\n",
    b"data: 0123456789\ndata: 0123456789\ndata: 0123456789\n\n",
    b"data: \xff\n",
    b"\ndata: b\r",
    b"\r\n",
]


def event_stream():
    seeds = []
    for i, stream in enumerate(STREAMS):
        limits = 0x80 | (4 + i * 5) if i % 3 == 0 else 0  # small limits for every third
        seeds.append(bytes([limits]) + struct.pack("<I", 0x9E3779B9 * (i + 1) & 0xFFFFFFFF) + stream)
    return seeds


def frame(msg_type, serialization, compression, fields, body, header_words=1):
    header = bytes([0x10 | header_words, msg_type << 4, serialization << 4 | compression, 0])
    header += bytes(4 * (header_words - 1))
    return header + b"".join(struct.pack(">I", f) for f in fields) + body


def provider_messages():
    texts = [
        b'{"code":0,"message":"ok","result":[{"text":"hello"}]}',
        b'{"b":1,"a":{"b":2,"a":3},"b":4}',
        b'{"code":0}\0{not json',
        b'{"text":"a\\u0000b"}',
        b"[" * 128 + b"]" * 128,
        b"[" * 129 + b"]" * 129,
        b"{", b"", b"1 2", b'"\xff"',
        '{"final":1,"voice_text_str":"你好"}'.encode(),
    ]
    seeds = [b"\0" + t for t in texts]
    # Form 1: type choice, serialization, four bytes of code or seq, the message.
    for i, body in enumerate([b'{"code":1000,"message":"Success"}', b"plain text", b"", b"{not json",
                              b"[" * 129 + b"]" * 129, b'"\xc3\x28"', b'{"seq":-1}']):
        seeds.append(bytes([1, i % 3, (i + 1) % 3]) + struct.pack("<I", 1000 + i) + body)
    # Form 2: whole frames, as the framing tests build them.
    ok = b'{"code":1000,"result":[{"text":"hi"}]}'
    frames = [
        frame(9, 1, 1, [len(gz(ok))], gz(ok)),
        frame(9, 1, 0, [len(ok)], ok),
        frame(15, 1, 0, [0xFFFFFFFF, 5], b'{"error":"bad"}'),
        frame(11, 1, 0, [0xFFFFFFFF], b""),
        frame(11, 1, 1, [3, len(gz(ok))], gz(ok)),
        frame(9, 0, 0, [0x80000000], b"ignored"),
        frame(9, 2, 0, [4], "文字".encode()),
        frame(9, 1, 1, [4], b"not gzip"),
        frame(2, 1, 1, [], b""),
        frame(9, 1, 0, [2], b"{}", header_words=2),
        b"\x11\x90", b"\x10\x90\x10\x00", b"\x13\x90\x10\x00\x00\x00\x00\x00",
        frame(15, 1, 0, [], b"\x00\x00"),
    ]
    seeds += [b"\x02" + f for f in frames]
    return seeds


def records():
    tencent = {"appid": 1300000000, "secret_id": "AKIDexample", "secret_key": "secret-key-example",
               "engine_model_type": "16k_zh"}
    baidu = {"appid": 123, "appkey": "baidu-key-example"}
    bytedance = {"app": {"appid": "app-1", "token": "bytedance-token", "cluster": "volcengine_streaming"}}
    control = {"target_sample_rate": 16000, "resolve_audio_block": 100}
    asr = [
        {"type": "tencent", "token": tencent},
        {"type": "baidu", "token": baidu},
        {"type": "baidu", "token": dict(baidu, dev_pid=None, cuid=None, format=None, sample=None)},
        {"type": "bytedance", "token": bytedance},
        {"type": "bytedance", "token": dict(bytedance, user={"uid": "u"}, audio={"rate": 16000},
                                            request={"show_utterances": "true"})},
        ["tencent", [1, "AKIDexample", "secret-key-example", "16k_zh"]],
        ["baidu", [123, "baidu-key-example"]],
        ["baidu", [123, "baidu-key-example", 1, 2, "c", "pcm", 16000, 8, 9]],
        ["bytedance", [["app-1", "bytedance-token", "cluster"], None, None, None]],
        ["bytedance"],
        ["bytedance", bytedance, bytedance],
        {"type": "tencent", "token": dict(tencent, appid="123")},
        {"type": "tencent"},
        {"type": "Baidu", "token": baidu},
        {"type": 1, "token": baidu},
        {"type": "bytedance", "token": {"app": {"appid": 123, "token": "bytedance-token", "cluster": "c"}}},
        {"type": "tencent", "token": dict(tencent, secret_key=7)},
        # The words the target plants for credentials, written by the page into a field of its own.
        ["tencent", [1, "AKIDexample", "secret-key-example", "16k_zh planted credential"]],
        None,
        "tencent",
    ]
    controls = [control, {"target_sample_rate": -1}, {"target_sample_rate": 16000.0}, {}, [16000], [16000, 100, 5],
                None]
    seeds = []
    for i, value in enumerate(asr):
        args = {"asrToken": value, "audioControlConfig": controls[i % len(controls)]}
        seeds.append(json.dumps(args, ensure_ascii=False))
    for config in [{"url": "http://127.0.0.1:9/events", "headers": [["a", "1"], ["a", "2"]]},
                   ["http://127.0.0.1:9/events", None], ["http://127.0.0.1:9/events"], {"headers": None}]:
        seeds.append(json.dumps({"config": config, "channelId": 7}))
    seeds.append("[1,2]")
    return seeds


def page_call():
    return [
        '{"id":1,"cmd":"plugin:os|locale"}',
        '{"id":1,"cmd":"plugin:os|locale"}\0garbage',
        '{"id":3,"cmd":"version"}\0' + "[" * 300,
        '{"cmd":"version","id":' + "[" * 255 + "]" * 255 + "}",
        '{"cmd":"version","id":' + "[" * 256 + "]" * 256 + "}",
        '["' + "[" * 100 + '\\"{{{"]',
        '{"channel":7}', '{"drop":7}', '{"local":"/login/signin"}',
        '{"id":2,"cmd":"plugin:sse|start_sse","args":{"config":{"url":"http://127.0.0.1:9/events"},"channelId":7}}',
        '{"id":4,"cmd":"plugin:sse|registerListener","args":{"event":"x","handler":{"$channel":7}}}',
        "", "{", "[1,]", '{"a":1}x', '"\\ud800', "not json", '{"cmd":5}', '{"a":"\\u0000"}',
        '{"n":1e400}', '{"n":-0.0,"m":1.5e-7,"k":18446744073709551615}',
        '{"cmd":"plugin:app|version"}', '{"cmd":5,"args":{}}', '{"cmd":"plugin:path|join","args":{"paths":["a",".."]}}',
        '{"args":[1],"cmd":"x"}', '[{"cmd":"x"}]',
        # The window's bridge messages: a call, a part of a long one, its last part, and
        # asks for the next part of a long answer.
        '1\nhttp://127.0.0.1:4711\nhttp://127.0.0.1:4711/a?b#c\n{"cmd":"x","args":{"t":"a\\nb"}}',
        '+\n{"cmd":"x","ar', '0 2\nnull\nabout:blank\ngs":{}}', '1 02\no\nh\n{}', '1 0\no\nh\n{}',
        '-\n12', '-\n', '-', '- 1\n2', '-\n1\n2',
    ]


def page_calls():
    # A byte of choices (bit 0 trusted, bits 1-2 the count sent, bit 3 stray parts
    # of another document, bit 4 the parts' document replaced by a new one), the
    # number of parts before the last, their lengths, the call.
    def seed(choices, lengths, call):
        return bytes([choices, len(lengths)] + lengths) + call.encode()

    note = '{"cmd":"plugin:rec|note","args":{"n":1,"t":"\\u00e9 \\ud83d\\ude00 é 😀"}}'
    seeds = [seed(1, [], note), seed(0, [], note), seed(1, [10, 10, 10], note),
             seed(1, [57, 1, 2], note), seed(1, [58, 3], note),  # cuts inside a character
             seed(1, [0, 5, 0], note), seed(1, [255], note), seed(9, [7, 7], note), seed(9, [], note)]
    seeds += [seed(choices, [5, 20], note) for choices in (3, 5, 7, 11, 13, 15)]
    seeds += [seed(5, [6], note), seed(7, [], note), seed(3, [], note)]
    seeds += [seed(choices, [8], note) for choices in (17, 19, 21, 25)] + [seed(17, [], note)]
    for call in ['{"cmd":"plugin:rec|secret"}', '{"cmd":"plugin:other|x"}', '{"cmd":"plugin:rec|unhandled"}',
                 '{"args":{}}', 'not json', '{"cmd":"plugin:rec|note","args":[1,2]}', '{"cmd":"plugin:rec|note"}',
                 '{"cmd":"plugin:rec|note","args":' + "[" * 257 + "]" * 257 + "}",
                 '{"cmd":"plugin:rec|note"}\0x', '{"cmd":"plugin:rec|note","args":{"s":"\\ud800"}}']:
        seeds += [seed(1, [], call), seed(1, [4, 4], call), seed(0, [9], call)]
    return seeds


def answer_parts():
    # The part size less 4, then steps: 0 start (length, little-endian, and text),
    # 1 next of an answer given before, 2 next of a key up to a newline, 3 clear.
    def start(text):
        data = text.encode() if isinstance(text, str) else text
        return bytes([0]) + struct.pack("<H", len(data)) + data

    def given(which):
        return bytes([1, which])

    def key(text):
        return bytes([2]) + text + b"\n"

    def seed(part_size, *steps):
        return bytes([part_size - 4]) + b"".join(steps)

    long_text = '["' + "é" * 9 + "😀" * 5 + "abc" * 7 + '"]'
    return [
        seed(4, start("[1,2,3]"), given(0), given(0)),
        seed(4, start("[12]"), given(0), given(0)),
        seed(5, start(long_text), *[given(0)] * 20),
        seed(7, start(long_text), start("[4,5,6,7,8,9]"), given(1), given(0), given(1), given(0)),
        seed(4, start(b"\xf0" + b"\x80" * 20 + b"\xc3")),
        seed(6, start(b"\xff\xfe\xe2\x82" * 5), given(0)),
        seed(4, start(""), given(0), given(0)),
        seed(4, start("[1,2,3]"), key(b"1"), key(b"01"), key(b"1"), key(b"1")),
        seed(4, start("[1,2,3,4,5]"), key(b""), key(b"x"), key(b"1x"), key(b"-1"), key(b"+1"), key(b" 1"),
             key(b"99999999999999999999999"), key(b"18446744073709551617"), key(b"\xc3")),
        seed(4, start("[1,2,3,4,5]"), start("[6,7,8,9]"), bytes([3]), given(0), key(b"2"), start("[0,0,0,0]"),
             key(b"3")),
        seed(67, start("x" * 300), given(0), given(0)),
    ]


def grants():
    seeds = []
    globs = [("main", "main"), ("main", "Main"), ("sub-*", "sub-common-window"), ("*-window", "sub-common-webview"),
             ("*", ""), ("a*b*c", "aXXbYYc"), ("a*a*a", "aaaa"), ("?ain", "main"), ("win[0-9]", "win7"),
             ("win[!0-9]", "winx"), ("[]]x", "]x"), ("[a-]", "-"), ("win[0-9", "win7"), ("*a*a*a*a*b", "a" * 60)]
    seeds += [b"\0" + p.encode() + b"\0" + t.encode() for p, t in globs]
    patterns = [("https://app.example.com", "https://APP.Example.COM:443/x"),
                ("https://app.example.com", "https://app.example.com@evil.test/x"),
                ("http://localhost:5173", "http://localhost:51730/"),
                ("http://[::1]:5173", "http://[::1]:5173/x"),
                ("https://h.example/app/*", "https://h.example/app/../other"),
                ("https://h.example/*?a=1", "https://h.example/x?a=1"),
                ("https://h.example/a#f*", "https://h.example/a#frag"),
                (WEB_MAIN + "/*", WEB_MAIN + "/DEV2"),
                ("https://app.example.com:99999/", "https://app.example.com/")]
    seeds += [b"\1" + p.encode() + b"\0" + u.encode() for p, u in patterns]
    calls = [("main", "main", LOCAL + "/index.html", 0, API_MAIN + "/v2/auth/login"),
             ("main", "main", WEB_MAIN + "/DEV2", 1, DEV_LOCAL + "/x"),
             ("sub-common-window", "sub-common-webview", WEB_SECOND + "/", 2, API_SECOND + "/"),
             ("x", "sub-common-webview", DEV_LAN + "/#/login", 3, DEV_LAN + "/a"),
             ("main", "x", "https://evil.test/", 4, API_MAIN),
             ("other", "other", LOCAL, 5, WEB_MAIN + "/"),
             ("main", "main", "quillora://localhostx/", 6, "http://localhost:5174/")]
    for window, webview, url, key, fetch in calls:
        seeds.append(b"\2" + f"{window}\0{webview}\0{url}\0".encode() + bytes([key]) + fetch.encode())
    # The fetch commands (keys 19 to 22 in byte order) and their neighbours, from granted and other pages.
    for key in range(17, 25):
        page = [LOCAL + "/", WEB_MAIN + "/DEV2", "https://evil.test/"][key % 3]
        fetch = [API_MAIN + "/v2/auth/x", DEV_LAN + "/y", WEB_MAIN + "/z", "http://localhost:5173@evil.test/"][key % 4]
        seeds.append(b"\2main\0main\0" + page.encode() + b"\0" + bytes([key]) + fetch.encode())
    return seeds


def http_request():
    seeds = []
    for method, url, location in [
        ("GET", API_MAIN + "/v2/auth/login", "/v2/auth/other"),
        ("post", "HTTPS://API.quillora.ai/v2/a?b=1#f", "https://api2.quillora.ai/x"),
        ("GET", DEV_LOCAL + "/", "//192.168.1.10:5173/y"),
        ("GET", DEV_LAN + "/a", "../b?c=d"),
        ("GET", "http://127.0.0.1:8080/redirect", "http://127.0.0.1:8080/target"),
        ("GET", "https://[::1]/x", "https://[0:0::1]:443/y"),
        ("GET", "https://app.quillora.ai/DEV2", "/"),
        ("GET", "https://user:pw@api.quillora.ai/", "/"),
        ("GET", "ftp://api.quillora.ai/", "/"),
        ("G ET", API_MAIN, "/"),
        ("connect", API_MAIN, "/"),
        ("GET", "not a url", "/"),
        ("GET", API_MAIN + "/", "https://user@api.quillora.ai/"),
        ("GET", API_MAIN + "/", "http://127.0.0.1:8080/\\x"),
        ("GET", "https://API.QUILLORA.AI:443/%7Euser", "https://api.quillora.ai./"),
    ]:
        seeds.append(f"{method}\0{url}\0{location}")
    return seeds


def local_origin():
    seeds = []
    for path in ["/", "", "/login/signin", "/docs/read%20me.txt", "/images/caf%C3%A9.svg", "/%2Findex.html",
                 "/%69ndex%2ehtml", "/images/caf%E9.svg", "/100%", "/a%2", "/a%zz", "/%", "//", "/%00",
                 "/docs", "/policy", "/Home", "/index.HTML", "/assets/index-Fx1a2b3c.js", "/%ff%fe"]:
        seeds.append(b"\0" + path.encode())
    for i in range(12):
        seeds.append(bytes([1, i]) + bytes((i * 7 + k) % 256 for k in range(48)))
    return seeds


def provider_url():
    return [
        "wss://asr.cloud.tencent.com/asr/v2/1300000000?engine_model_type=16k_zh&expired=1&needvad=1",
        "wss://openspeech.bytedance.com/api/v2/asr",
        "wss://localhost:9443/asr/v2/1?a=|{}^`&b=%zz&c=\"<>'",
        "WSS://Host.Example:443/p",
        "  wss://h/\tpath\n?q#frag",
        "wss://h\\p\\q",
        "wss://h?q",
        "wss://h#f",
        "wss://user@h/",
        "wss://h:99999/",
        "wss://h:/",
        "wss://[::1]/",
        "wss:///path",
        "ws://h/realtime_asr?sn=1",
        "wss://h/caf\u00e9 {x}/?\u00e9",
        "wss://h/a?b?c#d#e",
    ]


def modules_args():
    # The command byte is the command's place in the target's own list.
    source = (CORPUS.parent / "modules_args.cpp").read_text()
    listed = source[source.index("constexpr std::array commands"):]
    names = re.findall(r'"plugin:([a-z]+\|[a-z_]+)"', listed[: listed.index("};")])

    def calls(*pairs):
        out = b""
        for name, args in pairs:
            text = args if isinstance(args, str) else json.dumps(args, separators=(",", ":"), ensure_ascii=False)
            out += bytes([names.index(name)]) + text.encode() + b"\n"
        return out

    menu = {"kind": "Menu", "options": {"id": "bar", "items": [
        {"id": "file", "text": "&File", "items": [
            {"id": "save", "text": "&Save", "accelerator": "CmdOrCtrl+S"},
            {"id": "auto", "text": "Auto", "checked": True},
            {"item": "Separator"},
            {"item": "Copy"},
            {"item": {"About": None}, "text": "About Us"}]}]}, "handler": {"$channel": 4}}
    return [
        calls(("app|version", {}), ("app|bundle_type", {})),
        calls(("app|set_dock_visibility", {"visible": True}), ("app|set_dock_visibility", {})),
        calls(("window|title", {}), ("window|hide", {"label": "main"}), ("window|title", {"label": "gone"})),
        calls(("window|set_skip_taskbar", {"value": True}), ("window|set_content_protected", {"value": "yes"})),
        calls(("window|monitor_from_point", {"x": 1, "y": 2}), ("window|get_all_windows", [])),
        calls(("webview|webview_size", {}), ("webview|set_webview_zoom", {"value": 0})),
        calls(("webview|set_webview_zoom", {"label": "second", "value": 1.5})),
        calls(("webview|create_webview_window", {"options": {"label": "sub-common-window"}})),
        calls(("webview|create_webview_window", {"options": {
            "label": "colored", "width": 400, "height": 300, "backgroundColor": "#ff000080", "devtools": False}})),
        calls(("webview|create_webview_window", {"options": {"label": "bad label!"}})),
        calls(("webview|create_webview_window", {"options": {"label": "c", "backgroundColor": [1, 2, 3, 4, 5]}})),
        calls(("event|listen", {"event": "progress", "handler": {"$channel": 1}}),
              ("event|emit", {"event": "progress", "payload": 1}),
              ("event|emit_to", {"target": "main", "event": "progress", "payload": "only"}),
              ("event|emit_to", {"target": {"kind": "Any"}, "event": "progress"}),
              ("event|unlisten", {"event": "progress", "eventId": 1}),
              ("event|emit", {"event": "progress", "payload": "late"})),
        calls(("event|emit", {"event": "bad name"}), ("event|listen", {})),
        calls(("image|new", {"rgba": [1, 2, 3, 4, 5, 6, 7, 8], "width": 2, "height": 1}),
              ("image|size", {"rid": 1}), ("image|rgba", {"rid": 1}), ("resources|close", {"rid": 1}),
              ("image|size", {"rid": 1})),
        calls(("image|new", {"rgba": [1, 2, 3], "width": 2, "height": 1}), ("image|new", {"rgba": [], "width": 65536, "height": 65536})),
        calls(("image|from_bytes", {"bytes": [73, 77, 71]}), ("image|from_bytes", {"bytes": [137, 80]}),
              ("image|size", {"rid": 1})),
        calls(("image|from_path", {"path": "image.png"}), ("image|from_path", {"path": "fifo"}),
              ("image|from_path", {"path": 7})),
        calls(("path|join", {"paths": ["a/b", ".."]}), ("path|join", {"paths": ["a//b/", "c/"]}),
              ("path|join", {"paths": ["..", "a/./b"]}), ("path|join", {"paths": []})),
        calls(("path|normalize", {"path": "a//b/"}), ("path|normalize", {"path": "/.."}),
              ("path|normalize", {"path": "//a//b"}), ("path|normalize", {"path": "a/../.."})),
        calls(("path|resolve", {"paths": ["/x/", "y//z/"]}), ("path|resolve", {"paths": ["a//b/", ".."]})),
        calls(("path|dirname", {"path": "/a/b/.."}), ("path|dirname", {"path": "a/"}), ("path|dirname", {"path": "/"})),
        calls(("path|basename", {"path": "/a/b.txt", "ext": ".txt"}), ("path|extname", {"path": "/a/b"}),
              ("path|is_absolute", {"path": "/a"})),
        calls(("path|resolve_directory", {"directory": 14, "path": "x"}), ("path|resolve_directory", {"directory": 99}),
              ("path|resolve_directory", {"directory": 6}), ("path|resolve_directory", {"directory": 22})),
        calls(("path|normalize", "\"a/b\""), ("path|join", "[1,2]"), ("window|title", "5"), ("menu|new", "null")),
        calls(("path|normalize", {"path": "caf\u00e9/\u0000/../x"}), ("path|basename", {"path": "//"})),
        calls(("menu|new", menu), ("menu|get", {"rid": 1, "id": "file"}), ("menu|items", {"rid": 2, "kind": "Submenu"}),
              ("menu|text", {"rid": 3}), ("menu|set_as_window_menu", {"rid": 1}),
              ("menu|popup", {"rid": 1, "at": {"Logical": {"x": 10, "y": 20}}})),
        calls(("menu|new", {"kind": "MenuItem", "options": {"id": "a", "text": "A"}}),
              ("menu|set_text", {"rid": 1, "text": "Renamed"}), ("menu|set_enabled", {"rid": 1, "enabled": False}),
              ("menu|set_accelerator", {"rid": 1, "accelerator": "Alt+F4"}),
              ("menu|set_accelerator", {"rid": 1, "accelerator": None}), ("menu|is_enabled", {"rid": 1})),
        calls(("menu|new", {"kind": "Check", "options": {"id": "c", "text": "C", "checked": True}}),
              ("menu|set_checked", {"rid": 1, "checked": False}), ("menu|is_checked", {"rid": 1, "kind": "Check"})),
        calls(("image|new", {"rgba": [0, 0, 0, 255], "width": 1, "height": 1}),
              ("menu|new", {"kind": "Icon", "options": {"id": "i", "text": "I"}}),
              ("menu|set_icon", {"rid": 2, "icon": 1}), ("menu|set_icon", {"rid": 2, "icon": None})),
        calls(("menu|new", {"kind": "Menu", "options": {}}), ("menu|new", {"kind": "MenuItem", "options": {"text": "x"}}),
              ("menu|append", {"rid": 1, "kind": "Menu", "items": [[2, "MenuItem"]]}),
              ("menu|insert", {"rid": 1, "kind": "Menu", "items": [{"text": "y"}], "position": 0}),
              ("menu|prepend", {"rid": 1, "kind": "Menu", "items": [{"item": "Separator"}]}),
              ("menu|remove", {"rid": 1, "kind": "Menu", "item": [2, "MenuItem"]}),
              ("menu|remove_at", {"rid": 1, "kind": "Menu", "position": 5})),
        calls(("menu|create_default", {}), ("menu|set_as_app_menu", {"rid": 1}),
              ("menu|set_as_help_menu_for_nsapp", {"rid": 1}), ("menu|popup", {"rid": 1, "window": "missing"})),
        calls(("menu|new", {"kind": "Nope"}), ("menu|get", {"rid": "one"}), ("menu|set_accelerator", {"rid": 1, "accelerator": "Ctrl+"})),
    ]


write("event_stream", event_stream())
write("provider_messages", provider_messages())
write("records", records())
write("page_call", page_call())
write("page_calls", page_calls())
write("answer_parts", answer_parts())
write("grants", grants())
write("http_request", http_request())
write("local_origin", local_origin())
write("provider_url", provider_url())
write("modules_args", modules_args())
