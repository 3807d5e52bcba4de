#!/usr/bin/python3
"""Subtitle streams drawn by Pillow, whose text and times are known.

The project's own kit (testing/synth/text.*) draws the streams of
bench/make_ocr_streams with FreeType at its own settings; these are drawn by
another rasteriser, Pillow's, as an authoring tool might: bold type with a
dark outline of 2 to 4 pixels, 36 to 56 pixels high on a 1920x1080 screen,
in every language the benchmark has models for, with accented lower-case
letters and short words side by side.

Writes, for each language and font, <lang>-pillow-<font>.sup (PGS: one
display set showing each cue, one clearing it) and the known
<lang>-pillow-<font>.srt into OUT_DIR.

Usage: bench/make_pillow_streams.py OUT_DIR [--cues N]
"""

import argparse
import os
import struct
import sys

from PIL import Image, ImageDraw, ImageFont

WIDTH, HEIGHT = 1920, 1080

# Bold sans and one other face, by the Debian packages that install them.
FONTS = {
    "dejavu": ["/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"],
    "serif": [
        "/usr/share/fonts/truetype/liberation/LiberationSerif-Bold.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
    ],
}

# Lines of each language, with accented lower-case letters and short words
# ("Sei an", "as as") that a recogniser may merge.
SENTENCES = {
    "eng": [
        "I waited for you at the café.",
        "Is it on or off?",
        "We go to the naïve old man's house.",
        "As he said, so it is.",
        "Where were you last night?",
        "I can't do it... not now.",
        "Go on, go on, tell me.",
        "The fiancée arrived at six.",
        "Do it, if you can.",
        "It is a déjà vu, my friend.",
        "No, I am not.",
        "Come here. Now!",
    ],
    "deu": [
        "Für dich tue ich alles.",
        "Sei an der Tür, wenn es klingelt.",
        "Wir müssen jetzt gehen.",
        "Das ist nicht schön, oder?",
        "Er hat es mir gesagt.",
        "Ich weiß es nicht... vielleicht.",
        "Hör auf, so zu reden!",
        "Es ist zu spät für uns.",
        "Öffne die Tür, bitte.",
        "Du bist so groß geworden.",
        "Wo ist er? Bei ihr?",
        "Ja, ja, ich komme.",
    ],
    "fra": [
        "Où es-tu allé hier soir ?",
        "Il a dit que tu étais là.",
        "Je ne sais pas... peut-être.",
        "Ça va, ne t'inquiète pas.",
        "Elle est très fâchée.",
        "Ils sont à la fête.",
        "C'est un garçon sympa.",
        "Tu es sûr de toi ?",
        "Le père Noël est en retard.",
        "On y va, d'accord ?",
        "Il est où, ton frère ?",
        "À demain, mon ami.",
    ],
    "por": [
        "Vejo-te amanhã de manhã.",
        "Ele não sabe o que fazer.",
        "As as crianças já estão aqui?",
        "É a minha irmã.",
        "Você está bem, João?",
        "Não sei... talvez.",
        "Vamos à praia amanhã.",
        "Ela é tão bonita.",
        "O pão está na mesa.",
        "Por favor, espera aí.",
        "Onde está o avô?",
        "Obrigado pela ajuda.",
    ],
}


def rle_line(ids, out):
    """One row of palette ids in PGS run-length coding, ended by 00 00."""
    x, n = 0, len(ids)
    while x < n:
        c = ids[x]
        run = 1
        while x + run < n and ids[x + run] == c and run < 16383:
            run += 1
        if c == 0:
            if run < 64:
                out += bytes([0, run])
            else:
                out += bytes([0, 0x40 | (run >> 8), run & 0xFF])
        elif run < 3:
            out += bytes([c]) * run
        elif run < 64:
            out += bytes([0, 0x80 | run, c])
        else:
            out += bytes([0, 0xC0 | (run >> 8), run & 0xFF, c])
        x += run
    out += b"\x00\x00"


def segment(kind, pts, payload):
    return b"PG" + struct.pack(">IIBH", pts, 0, kind, len(payload)) + payload


def ycbcr(r, g, b):
    """BT.709 limited range, as Blu-ray palettes are."""
    y = 16 + (0.2126 * r + 0.7152 * g + 0.0722 * b) * 219 / 255
    cb = 128 + (-0.1146 * r - 0.3854 * g + 0.5 * b) * 224 / 255
    cr = 128 + (0.5 * r - 0.4542 * g - 0.0458 * b) * 224 / 255
    return [max(0, min(255, round(v))) for v in (y, cb, cr)]


# Palette: id 0 transparent; the others a grey level (16) x an opacity (8
# steps above none), which keeps the anti-aliased edges of fill and outline.
GREYS, ALPHAS = 16, 8


def palette_id(grey, alpha):
    if alpha < 16:
        return 0
    g = min(GREYS - 1, grey * GREYS // 256)
    a = min(ALPHAS - 1, alpha * ALPHAS // 256)
    return 1 + g * ALPHAS + a


def palette_payload():
    p = bytearray([0, 0])  # palette id, version
    for g in range(GREYS):
        for a in range(ALPHAS):
            level = round((g + 0.5) * 255 / GREYS)
            y, cb, cr = ycbcr(level, level, level)
            p += bytes([1 + g * ALPHAS + a, y, cr, cb, round((a + 1) * 255 / ALPHAS)])
    return bytes(p)


def draw_cue(text, font, outline):
    """The cue's lines, centred, as an RGBA picture cut to its ink."""
    probe = ImageDraw.Draw(Image.new("RGBA", (1, 1)))
    box = probe.multiline_textbbox(
        (0, 0), text, font=font, stroke_width=outline, align="center", spacing=12
    )
    box = [int(v) for v in box]
    w, h = box[2] - box[0] + 5, box[3] - box[1] + 5
    image = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    ImageDraw.Draw(image).multiline_text(
        (2 - box[0], 2 - box[1]),
        text,
        font=font,
        fill=(255, 255, 255, 255),
        stroke_width=outline,
        stroke_fill=(16, 16, 16, 255),
        align="center",
        spacing=12,
    )
    return image


def display_set(pts, number, image=None):
    """PCS, WDS, PDS, ODS and END showing `image` near the bottom, or the
    PCS, WDS and END that clear the screen."""
    if image is None:
        pcs = struct.pack(">HHBHBBBB", WIDTH, HEIGHT, 0x10, number, 0x00, 0, 0, 0)
        wds = struct.pack(">BBHHHH", 1, 0, 0, 0, 1, 1)
        return segment(0x16, pts, pcs) + segment(0x17, pts, wds) + segment(0x80, pts, b"")
    w, h = image.size
    x, y = (WIDTH - w) // 2, HEIGHT - 60 - h
    pcs = struct.pack(">HHBHBBBB", WIDTH, HEIGHT, 0x10, number, 0x80, 0, 0, 1)
    pcs += struct.pack(">HBBHH", 0, 0, 0, x, y)
    wds = struct.pack(">BBHHHH", 1, 0, x, y, w, h)
    pixels = image.load()
    rle = bytearray()
    for row in range(h):
        ids = []
        for col in range(w):
            r, g, b, a = pixels[col, row]
            ids.append(palette_id((r + g + b) // 3, a))
        rle_line(ids, rle)
    data = struct.pack(">HH", w, h) + bytes(rle)
    out = segment(0x16, pts, pcs) + segment(0x17, pts, wds) + segment(0x14, pts, palette_payload())
    # The object's data in segments of at most 65,535 bytes: the first
    # carries the total length (24 bits, counting the size fields).
    first = struct.pack(">HBB", 0, 0, 0) + (len(data)).to_bytes(3, "big")
    chunks, rest, room = [], data, 0xFFFF - len(first)
    while True:
        chunks.append(rest[:room])
        rest = rest[room:]
        room = 0xFFFF - 4
        if not rest:
            break
    for i, chunk in enumerate(chunks):
        flags = (0x80 if i == 0 else 0) | (0x40 if i == len(chunks) - 1 else 0)
        head = (first[:3] + bytes([flags]) + first[4:]) if i == 0 else struct.pack(">HBB", 0, 0, flags)
        out += segment(0x15, pts, head + chunk)
    return out + segment(0x80, pts, b"")


def srt_time(ms):
    return "%02d:%02d:%02d,%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)


def font_path(name):
    for path in FONTS[name]:
        if os.path.exists(path):
            return path
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out_dir")
    parser.add_argument("--cues", type=int, default=20)
    args = parser.parse_args()
    os.makedirs(args.out_dir, exist_ok=True)
    for face in FONTS:
        path = font_path(face)
        if path is None:
            print("make_pillow_streams: no font for %s: left out" % face, file=sys.stderr)
            continue
        for lang, lines in SENTENCES.items():
            sup, srt = bytearray(), []
            for n in range(args.cues):
                size = 36 + (n * 7) % 21  # 36..56
                outline = 2 + n % 3  # 2..4
                font = ImageFont.truetype(path, size)
                text = lines[n % len(lines)]
                if n % 3 == 2:  # every third cue two lines
                    text += "\n" + lines[(n + 5) % len(lines)]
                start, end = 1000 + n * 3000, 1000 + n * 3000 + 2200
                sup += display_set(start * 90, 2 * n, draw_cue(text, font, outline))
                sup += display_set(end * 90, 2 * n + 1)
                srt.append("%d\n%s --> %s\n%s\n" % (n + 1, srt_time(start), srt_time(end), text))
            base = os.path.join(args.out_dir, "%s-pillow-%s" % (lang, face))
            with open(base + ".sup", "wb") as f:
                f.write(sup)
            with open(base + ".srt", "w", encoding="utf-8") as f:
                f.write("\n".join(srt))


if __name__ == "__main__":
    main()
