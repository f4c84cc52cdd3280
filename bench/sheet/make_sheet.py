"""Writes a realistic CSV of ROWS data rows and 10 columns (ids, names,
cities, quantities, prices, ratios, ISO dates, zero-padded codes, flags and
an occasional note with a comma) to PATH: python3 make_sheet.py PATH ROWS."""
import csv
import random
import sys

path, rows = sys.argv[1], int(sys.argv[2])
r = random.Random(11)
words = ["alpha", "beta", "gamma", "delta", "north", "south", "east", "west", "red", "green", "blue", "Zürich",
         "São Paulo", "Kraków"]
with open(path, "w", newline="", encoding="utf-8") as f:
    w = csv.writer(f, lineterminator="\r\n")
    w.writerow(["id", "name", "city", "quantity", "price", "ratio", "date", "code", "flag", "note"])
    for i in range(1, rows + 1):
        w.writerow([i, f"{r.choice(words)} {r.choice(words)}", r.choice(words), r.randrange(1000),
                    f"{r.random() * 1000:.2f}", f"{r.random():.6f}",
                    f"2024-{r.randrange(1, 13):02d}-{r.randrange(1, 29):02d}", f"{r.randrange(10 ** 8):08d}",
                    r.choice(["TRUE", "FALSE"]), "note, with comma" if i % 7 == 0 else ""])
