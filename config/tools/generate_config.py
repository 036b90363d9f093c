#!/usr/bin/env python3
"""Resolves the permission manifests and grants into C++ tables, and writes the
host settings and the default window icon as C++ constants.

Usage: generate_config.py DATA_DIR OUT_DIR WINDOW_ICON_PNG

Outputs (in OUT_DIR): config/hosts.hpp, permission_data.cpp, window_icon.cpp.
Any inconsistency in the data (an unknown permission, a permission that breaks
the naming rule, an unknown origin name) or a window icon that is not a 32x32
RGBA PNG fails the build.
"""

import struct
import sys
import zlib
import tomllib
from pathlib import Path

# Fixed schemes and ports of every origin; only the hosts are settings.
ORIGINS = {
    "web_main": ("https", "web_service_main_host", None),
    "web_second": ("https", "web_service_second_host", None),
    "api_main": ("https", "api_service_main_host", None),
    "api_second": ("https", "api_service_second_host", None),
    "dev_local": ("http", "dev_local_host", 5173),
    "dev_lan": ("http", "dev_lan_host", 5173),
}
DEV_SERVER_PORT = 1420
SEP = ",\n    "


class DataError(Exception):
    pass


def permission_id(kind, command):
    return f"{kind}-{command.replace('_', '-')}"


def load_manifests(folder):
    manifests = {}
    for path in sorted(folder.glob("*.toml")):
        data = tomllib.loads(path.read_text(encoding="utf-8"))
        key = data["key"]
        if key in manifests:
            raise DataError(f"{path.name}: module {key} declared twice")
        commands = data["commands"]
        if len(set(commands)) != len(commands):
            raise DataError(f"{path.name}: a command is listed twice")
        permissions = {}
        for command in commands:
            permissions[permission_id("allow", command)] = ("allow", command)
            permissions[permission_id("deny", command)] = ("deny", command)
        manifests[key] = {"default": data["default"], "permissions": dict(sorted(permissions.items()))}
    for key, manifest in manifests.items():
        for name in manifest["default"]:
            if ":" in name:
                if name.rsplit(":", 1)[0] not in manifests:
                    raise DataError(f"default set of {key} names an unknown module: {name}")
            elif name not in manifest["permissions"]:
                raise DataError(f"default set of {key} names an unknown permission: {name}")
    return dict(sorted(manifests.items()))


def resolve(manifests, name, seen=()):
    """The (module key, permission id) pairs that permission `name` stands for."""
    if name in seen:
        raise DataError(f"default sets refer to each other: {name}")
    if ":" not in name:
        raise DataError(f"permission without a module: {name}")
    key, ident = name.rsplit(":", 1)
    manifest = manifests.get(key)
    if manifest is None:
        raise DataError(f"unknown module in {name}")
    if ident != "default":
        if ident not in manifest["permissions"]:
            raise DataError(f"unknown permission {name}")
        return [(key, ident)]
    result = []
    for member in manifest["default"]:
        if ":" in member:
            result += resolve(manifests, member, seen + (name,))
        else:
            result.append((key, member))
    return result


def command_key(module_key, command):
    module = module_key.removeprefix("core:")
    return f"plugin:{module}|{command}"


def make_origins(hosts):
    origins = {}
    for name, (scheme, host_key, port) in ORIGINS.items():
        host = hosts[host_key]
        origins[name] = f"{scheme}://{host}" + (f":{port}" if port else "")
    return origins


def resolve_grants(folder, manifests, origins):
    allowed, denied, scopes = {}, {}, []
    for path in sorted(folder.glob("*.toml")):
        grant = tomllib.loads(path.read_text(encoding="utf-8"))
        contexts = []
        for context in grant["contexts"]:
            if context.get("local"):
                contexts.append(None)
                continue
            if context["origin"] not in origins:
                raise DataError(f"{path.name}: unknown origin {context['origin']}")
            contexts.append(origins[context["origin"]] + context.get("path", ""))
        labels = (tuple(grant["windows"]), tuple(grant["webviews"]))
        for item in grant["permissions"]:
            name, scope = (item, None) if isinstance(item, str) else (item["identifier"], item)
            for key, ident in resolve(manifests, name):
                kind, command = manifests[key]["permissions"][ident]
                scope_id = 0
                if scope is not None:
                    unknown = [o for o in scope.get("allow", []) + scope.get("deny", []) if o not in origins]
                    if unknown:
                        raise DataError(f"{path.name}: unknown scope origin {unknown[0]}")
                    scopes.append(([origins[o] for o in scope.get("allow", [])],
                                   [origins[o] for o in scope.get("deny", [])]))
                    scope_id = len(scopes)
                table = allowed if kind == "allow" else denied
                entries = table.setdefault(command_key(key, command), [])
                entries += [(context, labels, scope_id) for context in contexts]
    return dict(sorted(allowed.items())), dict(sorted(denied.items())), scopes


def cpp_string(text):
    out = []
    for byte in text.encode("utf-8"):
        ch = chr(byte)
        if ch in '"\\':
            out.append("\\" + ch)
        elif 0x20 <= byte < 0x7F:
            out.append(ch)
        else:
            out.append(f"\\x{byte:02x}\"\"")
    return '"' + "".join(out) + '"'


def sv_array(name, values):
    items = ", ".join(cpp_string(v) for v in values)
    return f"constexpr std::string_view {name}[] = {{{items}}};\n" if values else \
        f"constexpr std::span<const std::string_view> {name};\n"


def write_hosts(out, hosts, origins):
    lines = [
        "#pragma once\n// Generated from the host settings; do not edit.\n\n#include <string_view>\n\n",
        "namespace config::hosts {\n\n",
    ]
    for key in sorted(hosts):
        lines.append(f"inline constexpr std::string_view {key} = {cpp_string(hosts[key])};\n")
    lines.append("\n// Origins (scheme, host and port, no path).\n")
    for name in ORIGINS:
        lines.append(f"inline constexpr std::string_view {name}_origin = {cpp_string(origins[name])};\n")
    dev_server = f"http://{hosts['dev_local_host']}:{DEV_SERVER_PORT}/"
    lines.append(f"// The shell's development URL; the running program never loads it.\n")
    lines.append(f"inline constexpr std::string_view dev_server_url = {cpp_string(dev_server)};\n")
    lines.append("\n}  // namespace config::hosts\n")
    out.write_text("".join(lines), encoding="utf-8")


def write_permission_data(out, manifests, allowed, denied, scopes):
    parts = [
        "// Generated from the permission manifests and grants; do not edit.\n",
        '#include "config/permission_data.hpp"\n\nnamespace config::data {\nnamespace {\n\n',
    ]
    manifest_rows = []
    for index, (key, manifest) in enumerate(manifests.items()):
        parts.append(sv_array(f"default_{index}", manifest["default"]))
        rows = ", ".join(f"{{{cpp_string(pid)}, {cpp_string(cmd)}, {'true' if kind == 'allow' else 'false'}}}"
                         for pid, (kind, cmd) in manifest["permissions"].items())
        if rows:
            parts.append(f"constexpr PermissionData permissions_{index}[] = {{{rows}}};\n")
        else:
            parts.append(f"constexpr std::span<const PermissionData> permissions_{index};\n")
        manifest_rows.append(f"{{{cpp_string(key)}, default_{index}, permissions_{index}}}")
    parts.append(f"constexpr ManifestData manifest_table[] = {{\n    {SEP.join(manifest_rows)}}};\n\n")

    label_names = {}
    for table in (allowed, denied):
        for entries in table.values():
            for _, labels, _ in entries:
                if labels not in label_names:
                    n = len(label_names)
                    label_names[labels] = n
                    parts.append(sv_array(f"windows_{n}", list(labels[0])))
                    parts.append(sv_array(f"webviews_{n}", list(labels[1])))

    def command_table(prefix, table):
        rows = []
        for index, (key, entries) in enumerate(table.items()):
            cells = []
            for context, labels, scope_id in entries:
                n = label_names[labels]
                local = "true" if context is None else "false"
                cells.append(f"{{{local}, {cpp_string(context or '')}, windows_{n}, webviews_{n}, {scope_id}}}")
            parts.append(f"constexpr EntryData {prefix}_{index}[] = {{\n    {SEP.join(cells)}}};\n")
            rows.append(f"{{{cpp_string(key)}, {prefix}_{index}}}")
        if rows:
            parts.append(f"constexpr CommandData {prefix}_table[] = {{\n    {SEP.join(rows)}}};\n\n")
        else:
            parts.append(f"constexpr std::span<const CommandData> {prefix}_table;\n\n")

    command_table("allowed", allowed)
    command_table("denied", denied)

    scope_rows = []
    for index, (allow, deny) in enumerate(scopes, start=1):
        parts.append(sv_array(f"scope_allow_{index}", allow))
        parts.append(sv_array(f"scope_deny_{index}", deny))
        scope_rows.append(f"{{{index}, scope_allow_{index}, scope_deny_{index}}}")
    if scope_rows:
        parts.append(f"constexpr ScopeData scope_table[] = {{{', '.join(scope_rows)}}};\n")
    else:
        parts.append("constexpr std::span<const ScopeData> scope_table;\n")

    parts.append(
        "\n}  // namespace\n\n"
        "std::span<const ManifestData> manifests() { return manifest_table; }\n"
        "std::span<const CommandData> allowed_commands() { return allowed_table; }\n"
        "std::span<const CommandData> denied_commands() { return denied_table; }\n"
        "std::span<const ScopeData> command_scopes() { return scope_table; }\n\n"
        "}  // namespace config::data\n")
    out.write_text("".join(parts), encoding="utf-8")


def read_png_rgba(data):
    """Width, height and pixels of an 8-bit RGBA, non-interlaced PNG, the form
    rsvg-convert writes; any other form is refused."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise DataError("window icon: not a PNG file")
    pos, header, compressed = 8, None, bytearray()
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR" and len(body) == 13:
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            break
    if header is None:
        raise DataError("window icon: the PNG file has no header")
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 6, 0):
        raise DataError("window icon: expected 8-bit RGBA without interlacing")
    try:
        raw = zlib.decompress(bytes(compressed))
    except zlib.error as error:
        raise DataError(f"window icon: {error}") from None
    stride = width * 4
    if len(raw) != height * (stride + 1):
        raise DataError("window icon: the image data is cut short")
    pixels, previous = bytearray(), bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, row = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for x in range(stride):
            left = row[x - 4] if x >= 4 else 0
            up = previous[x]
            up_left = previous[x - 4] if x >= 4 else 0
            if kind == 1:
                row[x] = (row[x] + left) & 0xFF
            elif kind == 2:
                row[x] = (row[x] + up) & 0xFF
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                guess = left + up - up_left
                nearest = min((abs(guess - left), 0, left), (abs(guess - up), 1, up),
                              (abs(guess - up_left), 2, up_left))
                row[x] = (row[x] + nearest[2]) & 0xFF
            elif kind != 0:
                raise DataError(f"window icon: unknown row filter {kind}")
        pixels += row
        previous = row
    return width, height, bytes(pixels)


def read_window_icon(png_path):
    width, height, data = read_png_rgba(png_path.read_bytes())
    if (width, height) != (32, 32):
        raise DataError(f"window icon: {png_path.name} is {width}x{height} pixels, not 32x32")
    return data


def write_window_icon(out, data):
    rows = []
    for offset in range(0, len(data), 16):
        rows.append(", ".join(f"0x{b:02x}" for b in data[offset:offset + 16]))
    out.write_text(
        "// Generated from the 32x32 application icon: RGBA pixels; do not edit.\n"
        '#include "config/window_icon.hpp"\n\nnamespace config {\nnamespace {\n\n'
        "constexpr std::array<std::uint8_t, window_icon_bytes> pixels = {\n    "
        + ",\n    ".join(rows)
        + "};\n\n}  // namespace\n\n"
        "shell::WindowIcon default_window_icon() { return {pixels, window_icon_size, window_icon_size}; }\n\n"
        "}  // namespace config\n",
        encoding="utf-8")


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    data_dir, out_dir, icon_png = Path(argv[1]), Path(argv[2]), Path(argv[3])
    try:
        hosts = tomllib.loads((data_dir / "hosts.toml").read_text(encoding="utf-8"))
        origins = make_origins(hosts)
        manifests = load_manifests(data_dir / "manifests")
        allowed, denied, scopes = resolve_grants(data_dir / "grants", manifests, origins)
        icon = read_window_icon(icon_png)
    except (DataError, KeyError, OSError, tomllib.TOMLDecodeError) as error:
        print(f"generate_config: {error}", file=sys.stderr)
        return 1
    (out_dir / "config").mkdir(parents=True, exist_ok=True)
    write_hosts(out_dir / "config" / "hosts.hpp", hosts, origins)
    write_permission_data(out_dir / "permission_data.cpp", manifests, allowed, denied, scopes)
    write_window_icon(out_dir / "window_icon.cpp", icon)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
