#!/usr/bin/env python3
"""Draws the landing page and sign-in pictures as SVG and renders them.

Run from the web/ folder: `python3 art/draw.py`. Needs rsvg-convert (librsvg2-bin),
cwebp (webp) and the Noto Sans CJK fonts. The rendered files are committed, so the
front-end build itself does not run this.
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
WEB = os.path.dirname(HERE)
PUBLIC = os.path.join(WEB, "public")
ASSETS = os.path.join(WEB, "src", "assets", "images")

FONT = "Noto Sans CJK SC"
MONO = "DejaVu Sans Mono"
BLUE = "#3C49DE"
VIOLET = "#B34DFA"
INK = "#170F49"
GREY = "#6F6C90"
LAVENDER = "#F3F0FF"

GRADIENT = f"""<linearGradient id="brand" x1="0" y1="0" x2="1" y2="1">
  <stop offset="0" stop-color="{BLUE}"/><stop offset="1" stop-color="{VIOLET}"/></linearGradient>"""


def svg(width, height, body, defs=""):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}"><defs>{GRADIENT}{defs}</defs>{body}</svg>')


def text(x, y, s, size, fill=INK, weight=500, anchor="start", family=FONT):
    return (f'<text x="{x}" y="{y}" font-family="{family}" font-size="{size}" font-weight="{weight}" '
            f'fill="{fill}" text-anchor="{anchor}">{s}</text>')


def render(source, target, webp_quality=None, lossless=False):
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        svg_path = os.path.join(tmp, "in.svg")
        with open(svg_path, "w", encoding="utf-8") as f:
            f.write(source)
        if target.endswith(".png"):
            subprocess.run(["rsvg-convert", "-o", target, svg_path], check=True)
            return
        png = os.path.join(tmp, "out.png")
        subprocess.run(["rsvg-convert", "-o", png, svg_path], check=True)
        args = ["cwebp", "-quiet", "-m", "6"]
        args += ["-lossless"] if lossless else ["-q", str(webp_quality or 82)]
        subprocess.run(args + [png, "-o", target], check=True)


# --- logos and icons -------------------------------------------------------------------

def quill_mark(size, background):
    """A speech bubble with a quill inside it: the product's mark."""
    s = size / 512
    bg = (f'<rect x="{24*s}" y="{24*s}" width="{464*s}" height="{464*s}" rx="{112*s}" fill="url(#brand)"/>'
          if background else "")
    bubble_fill = "#fff" if background else "url(#brand)"
    quill_fill = "url(#brand)" if background else "#fff"
    body = f"""{bg}
<g transform="scale({s})">
  <path d="M256 92c-104 0-184 66-184 150 0 46 24 87 62 114l-14 66 70-38c20 5 42 8 66 8 104 0 184-66 184-150S360 92 256 92z"
        fill="{bubble_fill}"/>
  <path d="M330 150c-66 10-118 60-138 132l-14 52 22-20c10-20 26-36 46-44-10 0-22 2-30 6 22-32 56-50 92-56-28-2-52 6-70 18 26-40 60-68 92-88z"
        fill="{quill_fill}"/>
  <circle cx="182" cy="334" r="10" fill="{quill_fill}"/>
</g>"""
    return svg(size, size, body)


def logos():
    render(quill_mark(512, background=False), f"{PUBLIC}/images/quillora-logo.png")
    render(quill_mark(1024, background=False), f"{PUBLIC}/images/tarnwick-logo.png")
    render(quill_mark(512, background=True), f"{PUBLIC}/images/quillora-icon.png")
    render(quill_mark(1024, background=True), f"{PUBLIC}/images/tarnwick-icon.png")


# --- landing page background -----------------------------------------------------------

def background():
    defs = """<radialGradient id="b1"><stop offset="0" stop-color="#CFC4FF" stop-opacity=".9"/>
  <stop offset="1" stop-color="#CFC4FF" stop-opacity="0"/></radialGradient>
<radialGradient id="b2"><stop offset="0" stop-color="#BFD0FF" stop-opacity=".85"/>
  <stop offset="1" stop-color="#BFD0FF" stop-opacity="0"/></radialGradient>
<radialGradient id="b3"><stop offset="0" stop-color="#F1D6FF" stop-opacity=".9"/>
  <stop offset="1" stop-color="#F1D6FF" stop-opacity="0"/></radialGradient>"""
    body = """<rect width="1920" height="1080" fill="#FBFAFF"/>
<ellipse cx="260" cy="180" rx="620" ry="420" fill="url(#b1)"/>
<ellipse cx="1640" cy="260" rx="640" ry="460" fill="url(#b2)"/>
<ellipse cx="980" cy="980" rx="820" ry="360" fill="url(#b3)"/>"""
    grid = "".join(f'<path d="M{x} 0V1080" stroke="#E7E2FF" stroke-width="1"/>' for x in range(0, 1920, 96))
    grid += "".join(f'<path d="M0 {y}H1920" stroke="#E7E2FF" stroke-width="1"/>' for y in range(0, 1080, 96))
    render(svg(1920, 1080, body + f'<g opacity=".55">{grid}</g>', defs),
           f"{PUBLIC}/images/home-background.webp", webp_quality=70)


def login_background():
    defs = """<radialGradient id="g1"><stop offset="0" stop-color="#C9BDFF"/><stop offset="1" stop-color="#C9BDFF" stop-opacity="0"/></radialGradient>
<radialGradient id="g2"><stop offset="0" stop-color="#AFC3FF"/><stop offset="1" stop-color="#AFC3FF" stop-opacity="0"/></radialGradient>"""
    body = """<rect width="1440" height="900" fill="#F7F5FF"/>
<circle cx="180" cy="760" r="520" fill="url(#g1)"/>
<circle cx="1300" cy="120" r="480" fill="url(#g2)"/>
<g fill="none" stroke="#D9D0FF" stroke-width="2">
 <circle cx="300" cy="250" r="140"/><circle cx="300" cy="250" r="220"/><circle cx="300" cy="250" r="300"/>
</g>"""
    render(svg(1440, 900, body, defs), f"{ASSETS}/login_background.webp", webp_quality=70)


# --- small pictures --------------------------------------------------------------------

def quotation_mark():
    body = """<path d="M10 58c0-22 10-38 30-48l5 8c-11 7-16 15-16 24h14v26H10zm42 0c0-22 10-38 30-48l5 8c-11 7-16 15-16 24h14v26H52z"
  fill="url(#brand)"/>"""
    render(svg(96, 72, body), f"{PUBLIC}/images/quotation-mark.png")


def social_icons():
    google = """<rect width="96" height="96" fill="none"/>
<path d="M86 49c0-3-.3-6-.8-8.6H48v16.4h21.4c-1 5-3.8 9.2-8 12v10h13C82 71.8 86 61.4 86 49z" fill="#4285F4"/>
<path d="M48 88c10.8 0 19.8-3.6 26.4-9.7l-13-10c-3.6 2.4-8.1 3.8-13.4 3.8-10.4 0-19.2-7-22.3-16.4H12.3v10.3C18.8 79 32.4 88 48 88z" fill="#34A853"/>
<path d="M25.7 55.7c-.8-2.4-1.3-5-1.3-7.7s.5-5.3 1.3-7.7V30H12.3C9.5 35.4 8 41.5 8 48s1.5 12.6 4.3 18z" fill="#FBBC05"/>
<path d="M48 23.9c5.9 0 11.1 2 15.3 6l11.4-11.4C67.8 12 58.8 8 48 8 32.4 8 18.8 17 12.3 30l13.4 10.3c3.1-9.4 11.9-16.4 22.3-16.4z" fill="#EA4335"/>"""
    render(svg(96, 96, google), f"{ASSETS}/google-icon.png")
    x = f"""<circle cx="48" cy="48" r="46" fill="{INK}"/>
<path d="M28 26h13l10 14 12-14h5L53 43l17 27H57L46 55 33 70h-5l16-19z" fill="#fff"/>"""
    render(svg(96, 96, x), f"{ASSETS}/x-icon.webp", lossless=True)
    insta = """<defs><linearGradient id="ig" x1="0" y1="1" x2="1" y2="0">
<stop offset="0" stop-color="#FEDA75"/><stop offset=".35" stop-color="#FA7E1E"/><stop offset=".6" stop-color="#D62976"/>
<stop offset=".8" stop-color="#962FBF"/><stop offset="1" stop-color="#4F5BD5"/></linearGradient></defs>
<rect x="2" y="2" width="92" height="92" rx="26" fill="url(#ig)"/>
<rect x="22" y="22" width="52" height="52" rx="16" fill="none" stroke="#fff" stroke-width="6"/>
<circle cx="48" cy="48" r="12" fill="none" stroke="#fff" stroke-width="6"/><circle cx="64.5" cy="31.5" r="4" fill="#fff"/>"""
    render(svg(96, 96, insta), f"{ASSETS}/instagram-icon.webp", lossless=True)


# --- benefit items ---------------------------------------------------------------------

def benefit(index, glyph):
    body = f"""<rect x="8" y="8" width="224" height="224" rx="48" fill="{LAVENDER}"/>
<circle cx="120" cy="120" r="78" fill="url(#brand)" opacity=".12"/>
<rect x="60" y="60" width="120" height="120" rx="32" fill="url(#brand)"/>
<g fill="none" stroke="#fff" stroke-width="9" stroke-linecap="round" stroke-linejoin="round">{glyph}</g>
<circle cx="196" cy="52" r="10" fill="{VIOLET}" opacity=".5"/><circle cx="46" cy="196" r="7" fill="{BLUE}" opacity=".45"/>"""
    render(svg(240, 240, body), f"{PUBLIC}/images/GetSomething/boast{index}.png")


def benefits():
    benefit(1, '<path d="M88 124l22 22 44-48"/>')  # confidence: a tick
    benefit(2, '<circle cx="120" cy="120" r="34"/><path d="M120 98v24l14 10"/>')  # time
    benefit(3, '<path d="M92 150V118M120 150V96M148 150v-44"/>')  # better answers: rising bars
    benefit(4, '<path d="M120 88l34 14v22c0 20-14 34-34 42-20-8-34-22-34-42v-22z"/>')  # privacy: shield


# --- core feature cards ----------------------------------------------------------------

def card_frame(inner):
    return f"""<rect x="0" y="0" width="400" height="260" rx="28" fill="{LAVENDER}"/>
<rect x="28" y="28" width="344" height="204" rx="20" fill="#fff" stroke="#E4DDFF" stroke-width="2"/>{inner}"""


def features():
    bars = "".join(
        f'<rect x="{60 + i * 14}" y="{96 - h / 2}" width="8" height="{h}" rx="4" fill="url(#brand)"/>'
        for i, h in enumerate([14, 30, 48, 26, 60, 38, 20, 44, 56, 24, 12, 34, 50, 28, 16, 40, 22, 10, 30, 18]))
    lines = "".join(f'<rect x="60" y="{150 + i * 22}" width="{w}" height="10" rx="5" fill="#D9D2FF"/>'
                    for i, w in enumerate([280, 230, 170]))
    render(svg(400, 260, card_frame(bars + lines)), f"{PUBLIC}/images/CoreFunction/features1.png")

    chat = f"""<rect x="56" y="58" width="190" height="44" rx="16" fill="#EEEAFF"/>
<rect x="72" y="74" width="150" height="10" rx="5" fill="#B8ACFF"/>
<rect x="150" y="120" width="196" height="78" rx="16" fill="url(#brand)"/>
<rect x="166" y="138" width="160" height="9" rx="4.5" fill="#fff" opacity=".9"/>
<rect x="166" y="156" width="130" height="9" rx="4.5" fill="#fff" opacity=".75"/>
<rect x="166" y="174" width="92" height="9" rx="4.5" fill="#fff" opacity=".6"/>
<path d="M300 62l6 14 14 6-14 6-6 14-6-14-14-6 14-6z" fill="{VIOLET}"/>
<path d="M330 96l3 7 7 3-7 3-3 7-3-7-7-3 7-3z" fill="{BLUE}"/>"""
    render(svg(400, 260, card_frame(chat)), f"{PUBLIC}/images/CoreFunction/features2.png")

    code_lines = [("#6E56CF", "def two_sum(nums, t):", 0), ("#AF86E2", "seen = {}", 24),
                  (INK, "for i, n in enumerate(nums):", 24), ("#6E56CF", "if t - n in seen:", 48),
                  (INK, "return seen[t - n], i", 72), (INK, "seen[n] = i", 48)]
    code = '<rect x="28" y="28" width="344" height="34" rx="20" fill="#EEEAFF"/>'
    code += "".join(f'<circle cx="{52 + i * 18}" cy="45" r="6" fill="{c}"/>'
                    for i, c in enumerate(["#FF6B6B", "#FFC04D", "#4CD585"]))
    y = 90
    for colour, line, indent in code_lines:
        code += text(52 + indent, y, line, 15, fill=colour, weight=400, family=MONO)
        y += 25
    render(svg(400, 260, card_frame(code)), f"{PUBLIC}/images/CoreFunction/features3.png")


# --- guide -----------------------------------------------------------------------------

def guide_number(n):
    body = f"""<circle cx="52" cy="56" r="46" fill="{LAVENDER}"/>
<text x="52" y="78" font-family="{FONT}" font-size="60" font-weight="900" fill="url(#brand)" text-anchor="middle">0{n}</text>
<rect x="108" y="52" width="44" height="8" rx="4" fill="url(#brand)" opacity=".35"/>"""
    render(svg(160, 110, body), f"{PUBLIC}/images/guide/number/instructionsNum{n}.webp", lossless=True)


GUIDE_TEXT = {
    "cn": {
        "app": "Quillora AI面试助手",
        "job": "选择面试岗位", "jobs": ["JAVA开发", "前端开发", "产品经理", "市场营销"],
        "resume": "上传简历", "drop": "拖拽 PDF 或 Word 文件到这里", "file": "张三-简历.pdf",
        "meeting": "会议软件", "start": "开始面试", "listening": "正在识别面试官的问题…",
        "question": "请介绍一下你做过的最有挑战的项目。",
        "answer": "生成回答", "answer_lines": ["我负责过订单系统的重构，", "把下单接口的延迟从 800ms 降到", "120ms，主要做了三件事……"],
    },
    "i18n": {
        "app": "Tarnwick AI Interview Copilot",
        "job": "Choose a position", "jobs": ["Java Developer", "Front-end", "Product", "Marketing"],
        "resume": "Upload your resume", "drop": "Drop a PDF or Word file here", "file": "resume-jane.pdf",
        "meeting": "Meeting", "start": "Start interview", "listening": "Listening to the interviewer…",
        "question": "Tell me about your most challenging project.",
        "answer": "Generate answer", "answer_lines": ["I led the rewrite of our order", "service and cut the checkout", "latency from 800 ms to 120 ms…"],
    },
}


def window(x, y, w, h, title):
    return f"""<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="16" fill="#fff" stroke="#E1DAFF" stroke-width="2"/>
<path d="M{x} {y + 16}a16 16 0 0 1 16-16h{w - 32}a16 16 0 0 1 16 16v20H{x}z" fill="#F1EDFF"/>
<circle cx="{x + 20}" cy="{y + 18}" r="5" fill="#FF6B6B"/><circle cx="{x + 36}" cy="{y + 18}" r="5" fill="#FFC04D"/>
<circle cx="{x + 52}" cy="{y + 18}" r="5" fill="#4CD585"/>{text(x + 68, y + 24, title, 13, GREY, 500)}"""


def guide_picture(step, t):
    W, H = 640, 400
    body = f'<rect width="{W}" height="{H}" rx="24" fill="{LAVENDER}"/>'
    if step == 1:
        body += window(40, 36, 560, 328, t["app"]) + text(72, 110, t["job"], 24, INK, 700)
        for i, job in enumerate(t["jobs"]):
            cx, cy = 72 + (i % 2) * 256, 140 + (i // 2) * 90
            selected = i == 0
            body += (f'<rect x="{cx}" y="{cy}" width="232" height="68" rx="14" '
                     f'fill="{"url(#brand)" if selected else "#fff"}" stroke="#D6CCFF" stroke-width="2"/>')
            body += text(cx + 116, cy + 42, job, 20, "#fff" if selected else INK, 600, "middle")
    elif step == 2:
        body += window(40, 36, 560, 328, t["app"]) + text(72, 110, t["resume"], 24, INK, 700)
        body += '<rect x="72" y="132" width="496" height="150" rx="16" fill="#FAF8FF" stroke="#B8ACFF" stroke-width="2" stroke-dasharray="10 8"/>'
        body += '<path d="M320 168v44M300 188l20-20 20 20" fill="none" stroke="#6E56CF" stroke-width="6" stroke-linecap="round" stroke-linejoin="round"/>'
        body += text(320, 250, t["drop"], 17, GREY, 500, "middle")
        body += '<rect x="72" y="298" width="300" height="44" rx="12" fill="#EEEAFF"/>'
        body += text(96, 327, t["file"], 16, INK, 500)
        body += '<path d="M340 314l8 8 14-14" fill="none" stroke="#4CB97C" stroke-width="4" stroke-linecap="round"/>'
    elif step == 3:
        body += window(28, 40, 330, 320, t["meeting"])
        body += '<rect x="44" y="92" width="298" height="200" rx="12" fill="#2B2650"/>'
        body += '<circle cx="193" cy="168" r="34" fill="#8C7BE0"/><path d="M133 262c8-34 34-50 60-50s52 16 60 50z" fill="#8C7BE0"/>'
        body += '<rect x="140" y="306" width="106" height="36" rx="18" fill="#FF6B6B"/>'
        body += window(376, 40, 236, 320, "AI")
        body += f'<rect x="396" y="100" width="196" height="52" rx="14" fill="url(#brand)"/>'
        body += text(494, 133, t["start"], 17, "#fff", 700, "middle")
        body += "".join(f'<rect x="396" y="{176 + i * 26}" width="{w}" height="12" rx="6" fill="#E3DCFF"/>'
                        for i, w in enumerate([190, 150, 170, 120, 160]))
    elif step == 4:
        body += window(40, 36, 560, 328, t["app"])
        bars = "".join(f'<rect x="{84 + i * 16}" y="{150 - h / 2}" width="9" height="{h}" rx="4.5" fill="url(#brand)"/>'
                       for i, h in enumerate([12, 26, 44, 30, 58, 40, 22, 50, 34, 18, 10, 28, 46, 24, 14, 36, 20, 8]))
        body += bars + text(84, 222, t["listening"], 18, GREY, 500)
        body += '<rect x="72" y="244" width="496" height="82" rx="14" fill="#F4F1FF"/>'
        body += text(92, 292, t["question"], 19, INK, 600)
    else:
        body += window(40, 36, 560, 328, t["app"])
        body += '<rect x="72" y="84" width="496" height="60" rx="14" fill="#F4F1FF"/>'
        body += text(92, 121, t["question"], 18, INK, 600)
        body += '<rect x="72" y="160" width="496" height="150" rx="14" fill="#fff" stroke="#D6CCFF" stroke-width="2"/>'
        for i, line in enumerate(t["answer_lines"]):
            body += text(92, 196 + i * 30, line, 17, INK, 400)
        body += f'<rect x="400" y="318" width="168" height="38" rx="19" fill="url(#brand)"/>'
        body += text(484, 343, t["answer"], 15, "#fff", 700, "middle")
    return svg(W, H, body)


def guide():
    for n in range(1, 6):
        guide_number(n)
        for edition, texts in GUIDE_TEXT.items():
            render(guide_picture(n, texts), f"{PUBLIC}/images/guide/{edition}/instructionsBg{n}.webp", webp_quality=80)
    # The international guide shows the same screen for the third and fourth steps.
    with open(f"{PUBLIC}/images/guide/i18n/instructionsBg3.webp", "rb") as src, \
            open(f"{PUBLIC}/images/guide/i18n/instructionsBg4.webp", "wb") as dst:
        dst.write(src.read())
    render(guide_picture(3, GUIDE_TEXT["i18n"]), f"{PUBLIC}/images/guide/i18n/interviewView.webp", webp_quality=60)


def main():
    logos()
    background()
    login_background()
    quotation_mark()
    social_icons()
    benefits()
    features()
    guide()
    return 0


if __name__ == "__main__":
    sys.exit(main())
