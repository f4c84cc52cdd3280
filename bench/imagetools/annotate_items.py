#!/usr/bin/env python3
"""Writes one drawing of 200 items on a W x H photo in two forms: our
`annotations` JSON (annotations.json) and ImageMagick's comparable drawing
(draw.mvg for lines, shapes, highlights, texts and markers; magnify.txt with
one "crop WxH+X+Y size D at X,Y" line per magnifier).

  annotate_items.py WIDTH HEIGHT FONT
"""
import json
import random
import sys

w, h, font = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
rnd = random.Random(7)
items, mvg, magnify = [], [f'font "{font}"'], []
words = "the quick brown fox jumps over a lazy dog near the river bank".split()


def colour():
    return "#%02x%02x%02x" % (rnd.randrange(256), rnd.randrange(256), rnd.randrange(256))


def point():
    return [rnd.randrange(w), rnd.randrange(h)]


kinds = ["magnifier"] * 10 + ["text"] * 20 + ["arrow", "line", "rectangle", "ellipse", "highlight", "number"] * 28
kinds = kinds[:200]
rnd.shuffle(kinds)
for kind in kinds:
    c = colour()
    if kind in ("arrow", "line"):
        a, b = point(), point()
        items.append({"type": kind, "from": a, "to": b, "color": c, "width": 6})
        mvg += [f"stroke '{c}' stroke-width 6 stroke-linecap round fill none", f"line {a[0]},{a[1]} {b[0]},{b[1]}"]
        if kind == "arrow":
            mvg += [f"stroke none fill '{c}'", f"polygon {b[0]},{b[1]} {b[0]-24},{b[1]+12} {b[0]-24},{b[1]-12}"]
    elif kind in ("rectangle", "ellipse", "highlight"):
        x, y = rnd.randrange(w - 400), rnd.randrange(h - 300)
        rw, rh = rnd.randrange(50, 400), rnd.randrange(50, 300)
        rect = {"x": x, "y": y, "width": rw, "height": rh}
        if kind == "highlight":
            items.append({"type": kind, "rect": rect, "color": c})
            mvg += [f"stroke none fill '{c}' fill-opacity 0.4", f"rectangle {x},{y} {x+rw},{y+rh}", "fill-opacity 1"]
        elif kind == "rectangle":
            items.append({"type": kind, "rect": rect, "color": c, "width": 4, "radius": 12})
            mvg += [f"stroke '{c}' stroke-width 4 fill none", f"roundrectangle {x},{y} {x+rw},{y+rh} 12,12"]
        else:
            items.append({"type": kind, "rect": rect, "color": c, "width": 4, "fill": c + "40"})
            mvg += [f"stroke '{c}' stroke-width 4 fill '{c}40'",
                    f"ellipse {x+rw/2},{y+rh/2} {rw/2},{rh/2} 0,360"]
    elif kind == "text":
        lines, line = [], ""
        while sum(len(l) + 1 for l in lines) + len(line) < 1000:
            word = rnd.choice(words)
            if len(line) + len(word) + 1 > 50:
                lines.append(line)
                line = ""
            line = (line + " " + word).strip()
        text = "\n".join(lines + [line])[:1000]
        x, y = rnd.randrange(w - 800), rnd.randrange(h - 1000)
        items.append({"type": "text", "text": text, "at": [x, y], "color": "#ffffff", "size": 24,
                      "background": "#000000a0"})
        mvg += ["stroke none fill '#000000a0'", f"roundrectangle {x-7},{y-7} {x+700},{y+len(text.splitlines())*29+7} 4,4",
                "fill white font-size 24"]
        for i, l in enumerate(text.split("\n")):
            mvg.append(f"text {x},{y + 24 + i * 28.8} '{l}'")
    elif kind == "number":
        x, y = point()
        n = rnd.randrange(1, 100)
        items.append({"type": "number", "number": n, "at": [x, y], "color": c, "size": 48})
        mvg += [f"stroke none fill '{c}'", f"circle {x},{y} {x+24},{y}", "fill black font-size 28",
                f"text {x-10},{y+10} '{n}'"]
    else:
        sx, sy = rnd.randrange(w - 300), rnd.randrange(h - 300)
        at = [rnd.randrange(200, w - 200), rnd.randrange(200, h - 200)]
        items.append({"type": "magnifier", "source": {"x": sx, "y": sy, "width": 300, "height": 300}, "at": at,
                      "radius": 150, "magnification": 2, "color": "#ffffff", "width": 4})
        magnify.append(f"{150}x{150}+{sx+75}+{sy+75} 300 {at[0]-150} {at[1]-150}")

json.dump(items, open("annotations.json", "w"))
open("draw.mvg", "w").write("\n".join(mvg) + "\n")
open("magnify.txt", "w").write("\n".join(magnify) + "\n")
