#!/usr/bin/env python3
"""Renders the application icons from the product mark that web/art/draw.py
draws for the front end: icons/cn/32x32.png, 128x128.png and 128x128@2x.png
(256 by 256 pixels).

Run from anywhere: `python3 packaging/draw_icons.py`. Needs rsvg-convert
(librsvg2-bin). The rendered files are committed; the build reads the 32x32
one for the default window icon and the package installs all three.
"""
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "web", "art"))

from draw import quill_mark, render, svg  # noqa: E402

ICONS = os.path.join(ROOT, "icons", "cn")


def small_mark(size):
    """The mark for small sizes: the same tile and bubble, the quill drawn as one
    solid feather, since the barbs of the full quill blur into a smudge at 32
    pixels."""
    s = size / 512
    body = f"""<rect x="{24*s}" y="{24*s}" width="{464*s}" height="{464*s}" rx="{112*s}" fill="url(#brand)"/>
<g transform="scale({s})">
  <path d="M256 92c-104 0-184 66-184 150 0 46 24 87 62 114l-14 66 70-38c20 5 42 8 66 8 104 0 184-66 184-150S360 92 256 92z"
        fill="#fff"/>
  <path d="M338 142C232 162 182 244 168 350C220 300 266 234 338 142z" fill="url(#brand)"/>
  <circle cx="176" cy="340" r="16" fill="url(#brand)"/>
</g>"""
    return svg(size, size, body)


def main():
    render(small_mark(32), os.path.join(ICONS, "32x32.png"))
    render(quill_mark(128, background=True), os.path.join(ICONS, "128x128.png"))
    render(quill_mark(256, background=True), os.path.join(ICONS, "128x128@2x.png"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
