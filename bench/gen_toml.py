#!/usr/bin/env python3
"""Writes a seeded TOML base document and an overlay for the merge benchmark.

Usage: gen_toml.py OUT_DIR [--base-mb 20] [--overlay-mb 2] [--seed 20240506]

OUT_DIR/base.toml holds tables, arrays of tables, inline tables, strings with
escapes, numbers and date-times; OUT_DIR/overlay.toml changes values in some of
the base's tables and adds keys and tables of its own, as a production layer
over a base would. Both stay within TOML 1.0 syntax so that other readers can
parse them too. The same seed gives the same bytes.
"""
import argparse
import os
import random

WORDS = ["alpha", "beta", "gamma", "delta", "edge", "core", "cache", "proxy", "worker",
         "gateway", "east", "west", "blue", "green", "canary"]


class Writer:
    def __init__(self, rng):
        self.rng = rng
        self.parts = []
        self.size = 0

    def add(self, text):
        self.parts.append(text)
        self.size += len(text.encode("utf-8"))

    def word(self):
        return self.rng.choice(WORDS)

    def text(self):
        words = " ".join(self.word() for _ in range(2 + self.rng.randrange(8)))
        tail = self.rng.choice([' \\"quoted\\"', "\\n\\tsecond line", " caf\\u00e9", ""])
        return '"' + words + tail + '"'

    def datetime(self):
        r = self.rng
        text = (f"20{r.randrange(30):02d}-{1 + r.randrange(12):02d}-{1 + r.randrange(28):02d}"
                f"T{r.randrange(24):02d}:{r.randrange(60):02d}:{r.randrange(60):02d}")
        return text + r.choice(["Z", ".250+02:00", ""])

    def service(self, n, overlay):
        r = self.rng
        self.add("[[services]]\n")
        self.add(f'name = "service-{n}"\n')
        self.add(f"id = {n * 7919 % 1000003}\n")
        self.add(f"enabled = {'true' if r.randrange(2) else 'false'}\n")
        if not overlay:
            self.add(f"weight = {r.randrange(1000)}.{r.randrange(100)}\n")
            self.add(f"created = {self.datetime()}\n")
            self.add(f"description = {self.text()}\n")
            self.add(f'tags = ["{self.word()}", "{self.word()}", "{self.word()}"]\n')
            self.add(f'limits = {{ cpu = {1 + r.randrange(16)}, '
                     f'memory = "{128 * (1 + r.randrange(32))}Mi", burst = 1.5 }}\n')
            self.add(f"ports = [{8000 + r.randrange(1000)}, {9000 + r.randrange(1000)}]\n")
        self.add("\n[services.env]\n")
        self.add(f'LOG_LEVEL = "{"warn" if overlay else "info"}"\nREGION = "{self.word()}"\n'
                 f"MAX_CONNECTIONS = {r.randrange(100000)}\n")
        self.add(f'health.path = "/healthz"\nhealth.interval = "{5 + r.randrange(55)}s"\n\n')

    def region(self, n, overlay):
        r = self.rng
        self.add(f"[regions.r{n}]\n")
        self.add(f"# region {n}\n")
        self.add(f"replicas = {r.randrange(50)}\n")
        if overlay:
            self.add(f"promoted = {self.datetime()}\n\n")
            return
        self.add(f"zone = '{self.word()}-{r.randrange(10)}'\n")
        self.add(f"threshold = {r.randrange(100)}e-{r.randrange(5)}\n")
        self.add(f"mask = 0x{10 + r.randrange(89)}ff_ff\n")
        self.add(f"maintenance = {self.datetime()}\n")
        self.add(f"window = 0{r.randrange(10)}:30:00\n")
        self.add("owners = [\n")
        for _ in range(2):
            self.add(f'  {{ name = "{self.word()}", team = "{self.word()}" }},\n')
        self.add("]\n\n")

    def matrix(self, n):
        r = self.rng
        values = ", ".join(str(r.randrange(2000000) - 1000000) for _ in range(12))
        self.add(f"[matrix.m{n}]\nvalues = [{values}]\n")
        self.add('nested = [[1, 2], [3, 4], ["five", 6.0]]\n')
        self.add(f'long_text = """\nThis is a multi-line string\nspanning lines in matrix {n}."""\n\n')


def base_document(rng, target):
    w = Writer(rng)
    w.add("# generated benchmark document\n")
    w.add('title = "plyx benchmark"\nversion = 3\nupdated = 2024-05-06T07:08:09Z\n\n')
    n = 0
    while w.size < target:
        kind = n % 4
        if kind in (0, 2):
            w.service(n, overlay=False)
        elif kind == 1:
            w.region(n, overlay=False)
        else:
            w.matrix(n)
        n += 1
    return "".join(w.parts), n


def overlay_document(rng, target, base_count):
    # Regions of the base get new values; services are a new, shorter list
    # (arrays replace wholesale); new regions are appended.
    w = Writer(rng)
    w.add('title = "plyx benchmark (production)"\nversion = 4\n\n')
    n = 0
    used = set()
    while w.size < target:
        region = 1 + 4 * rng.randrange(max(1, base_count // 4))
        if n % 2 == 0 and region not in used:
            used.add(region)
            w.region(region, overlay=True)
        elif n % 4 == 1:
            w.service(n, overlay=True)
        else:
            w.region(base_count + n, overlay=True)
        n += 1
    return "".join(w.parts)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out_dir")
    parser.add_argument("--base-mb", type=float, default=20)
    parser.add_argument("--overlay-mb", type=float, default=2)
    parser.add_argument("--seed", type=int, default=20240506)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    base, count = base_document(rng, int(args.base_mb * 1024 * 1024))
    overlay = overlay_document(rng, int(args.overlay_mb * 1024 * 1024), count)
    os.makedirs(args.out_dir, exist_ok=True)
    for name, text in (("base.toml", base), ("overlay.toml", overlay)):
        with open(os.path.join(args.out_dir, name), "w", encoding="utf-8", newline="\n") as handle:
            handle.write(text)


if __name__ == "__main__":
    main()
