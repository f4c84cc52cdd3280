#!/usr/bin/env python3
"""The SVG bench inputs, written into the folder given: 40 icons of 24 x 24
(icon00.svg ...), a 20 MB map (map.svg) and a text-heavy A4 page (page.svg).
The same files on every run (fixed seed)."""
import math, random, sys
out = sys.argv[1]
rng = random.Random(7)
svg = '<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">{body}</svg>'

# Icons: 24 x 24 outlines with round caps, a few curves each.
for i in range(40):
    parts = []
    for _ in range(5):
        x, y = rng.uniform(2, 22), rng.uniform(2, 22)
        parts.append(f'<path d="M{x:.2f} {y:.2f} C {rng.uniform(2,22):.2f} {rng.uniform(2,22):.2f}, '
                     f'{rng.uniform(2,22):.2f} {rng.uniform(2,22):.2f}, {rng.uniform(2,22):.2f} {rng.uniform(2,22):.2f}"/>')
    parts.append(f'<circle cx="12" cy="12" r="{rng.uniform(3, 9):.1f}"/>')
    body = '<g fill="none" stroke="#1f2937" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">' + \
        ''.join(parts) + '</g>'
    open(f'{out}/icon{i:02d}.svg', 'w').write(svg.format(w=24, h=24, body=body))

# A map of 4000 x 3000 units: filled land parcels, roads as wide curved
# strokes, rivers with dashes, grouped by layer; about 20 MB.
def polyline(cx, cy, n, r):
    pts = []
    for k in range(n):
        a = 2 * math.pi * k / n
        rr = r * (0.7 + 0.3 * rng.random())
        pts.append(f'{cx + rr * math.cos(a):.2f},{cy + rr * math.sin(a):.2f}')
    return 'M' + ' L'.join(pts) + 'Z'
def road(n):
    x, y = rng.uniform(0, 4000), rng.uniform(0, 3000)
    d = [f'M{x:.2f},{y:.2f}']
    for _ in range(n):
        x2, y2 = x + rng.uniform(-60, 60), y + rng.uniform(-60, 60)
        d.append(f'Q{(x + x2) / 2 + rng.uniform(-20, 20):.2f},{(y + y2) / 2 + rng.uniform(-20, 20):.2f} {x2:.2f},{y2:.2f}')
        x, y = x2, y2
    return ' '.join(d)
layers = []
parcels = ''.join(f'<path fill="#{rng.randrange(0xc0, 0xf0):02x}{rng.randrange(0xd0, 0xf8):02x}{rng.randrange(0xb0, 0xe0):02x}" '
                  f'd="{polyline(rng.uniform(0, 4000), rng.uniform(0, 3000), 120, rng.uniform(10, 60))}"/>'
                  for _ in range(9000))
layers.append(f'<g stroke="#9ca3af" stroke-width="0.5">{parcels}</g>')
roads = ''.join(f'<path d="{road(60)}"/>' for _ in range(2500))
layers.append(f'<g fill="none" stroke="#f59e0b" stroke-width="4" stroke-linecap="round">{roads}</g>')
rivers = ''.join(f'<path d="{road(40)}"/>' for _ in range(300))
layers.append(f'<g fill="none" stroke="#3b82f6" stroke-width="2" stroke-dasharray="12 6">{rivers}</g>')
open(f'{out}/map.svg', 'w').write(svg.format(w=4000, h=3000, body=''.join(layers)))

# A text-heavy page: 80 lines of running text in three sizes, A4 at 96 dpi.
words = 'the quick brown fox jumps over a lazy dog while seven wizards quietly hex jovial bards'.split()
lines = []
for k in range(80):
    size = 22 if k % 20 == 0 else 12
    text = ' '.join(rng.choice(words) for _ in range(12 if size == 12 else 5))
    lines.append(f'<text x="48" y="{60 + k * 13.5:.1f}" font-size="{size}" font-family="sans-serif">{text}</text>')
open(f'{out}/page.svg', 'w').write(svg.format(w=794, h=1123, body='<g fill="#111">' + ''.join(lines) + '</g>'))
