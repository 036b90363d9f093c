#!/usr/bin/env python3
"""Makes the landing page's looping demo video: an interviewer's call tile, speaking.

Run from the web/ folder: `python3 art/video.py`. Needs rsvg-convert and ffmpeg with libx264.
The animation is periodic over the clip, so the looping video has no visible seam.
"""
import math
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TARGET = os.path.join(os.path.dirname(HERE), "public", "videos", "tarnwick-demo-less.mp4")
W, H, FPS, SECONDS = 640, 360, 15, 4
FRAMES = FPS * SECONDS


def frame(i):
    phase = 2 * math.pi * i / FRAMES
    ring = 86 + 8 * (0.5 + 0.5 * math.sin(phase * 4))
    mouth = 4 + 5 * abs(math.sin(phase * 6))
    nod = 3 * math.sin(phase * 2)
    blink = 1.0 if (i % 40) not in (18, 19) else 0.15
    bars = ""
    for k in range(16):
        h = 8 + 26 * abs(math.sin(phase * 3 + k * 0.7)) * (0.6 + 0.4 * math.sin(k))
        bars += f'<rect x="{252 + k * 9}" y="{318 - h / 2}" width="5" height="{h:.1f}" rx="2.5" fill="#fff" opacity=".9"/>'
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="{W}" height="{H}" viewBox="0 0 {W} {H}">
<defs><linearGradient id="bg" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#2A2558"/><stop offset="1" stop-color="#4A2C7A"/></linearGradient>
<linearGradient id="ring" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#3C49DE"/><stop offset="1" stop-color="#B34DFA"/></linearGradient></defs>
<rect width="{W}" height="{H}" fill="url(#bg)"/>
<rect x="40" y="40" width="140" height="90" rx="10" fill="#fff" opacity=".06"/>
<rect x="470" y="230" width="130" height="80" rx="10" fill="#fff" opacity=".06"/>
<circle cx="320" cy="160" r="{ring:.1f}" fill="none" stroke="url(#ring)" stroke-width="6" opacity=".85"/>
<g transform="translate(0 {nod:.2f})">
 <path d="M236 290c10-52 46-78 84-78s74 26 84 78z" fill="#8C7BE0"/>
 <circle cx="320" cy="150" r="54" fill="#F2D3C0"/>
 <path d="M266 146c0-38 24-58 54-58s54 20 54 58c-10-18-30-28-54-28s-44 10-54 28z" fill="#3A2E5C"/>
 <ellipse cx="300" cy="152" rx="5" ry="{5 * blink:.2f}" fill="#2A2040"/>
 <ellipse cx="340" cy="152" rx="5" ry="{5 * blink:.2f}" fill="#2A2040"/>
 <ellipse cx="320" cy="178" rx="10" ry="{mouth:.2f}" fill="#B5556A"/>
</g>
<rect x="236" y="300" width="168" height="36" rx="18" fill="#000" opacity=".35"/>
{bars}
<circle cx="40" cy="330" r="6" fill="#FF5A5A"/>
</svg>"""


def main():
    os.makedirs(os.path.dirname(TARGET), exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        for i in range(FRAMES):
            src = os.path.join(tmp, f"f{i:03d}.svg")
            with open(src, "w") as f:
                f.write(frame(i))
            subprocess.run(["rsvg-convert", "-o", os.path.join(tmp, f"f{i:03d}.png"), src], check=True)
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-framerate", str(FPS), "-i", os.path.join(tmp, "f%03d.png"),
                        "-c:v", "libx264", "-profile:v", "main", "-pix_fmt", "yuv420p", "-crf", "30",
                        "-preset", "veryslow", "-movflags", "+faststart", "-an", TARGET], check=True)


if __name__ == "__main__":
    main()
