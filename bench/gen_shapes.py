#!/usr/bin/env python3
"""Writes layers of the shapes configuration takes, each about the same size,
for the memory table of the benchmark report.

Usage: gen_shapes.py OUT_DIR [--mb N]
"""
import argparse
from pathlib import Path


def fill(target, line):
    """Lines from line(i) until about target bytes."""
    out, size, i = [], 0, 0
    while size < target:
        text = line(i)
        out.append(text)
        size += len(text)
        i += 1
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out_dir")
    parser.add_argument("--mb", type=float, default=8)
    args = parser.parse_args()
    out = Path(args.out_dir)
    out.mkdir(parents=True, exist_ok=True)
    target = int(args.mb * (1 << 20))

    objects = fill(target, lambda i: f'{{"id": {i}, "name": "item {i}", "ok": {str(i % 2 == 0).lower()}}}')
    (out / "objects.json").write_text('{"items": [\n' + ",\n".join(objects) + "\n]}\n")

    numbers = fill(target, lambda i: f"{(i * 7919) % 1000003}, ")
    (out / "integers.json").write_text('{"numbers": [' + "".join(numbers) + "0]}\n")

    members = fill(target, lambda i: f'  "key{i}": {i},\n')
    (out / "wide.json").write_text("{\n" + "".join(members) + '  "end": 0\n}\n')

    tables = fill(target, lambda i: f'[table{i}]\nport = {i}\nname = "service {i}"\n\n')
    (out / "tables.toml").write_text("".join(tables))

    dotted = fill(target, lambda i: f'group{i // 8}.item{i % 8}.value = {i}\n')
    (out / "dotted.toml").write_text("".join(dotted))

    inline = fill(target, lambda i: f'entry{i} = {{ port = {i}, name = "n{i}" }}\n')
    (out / "inline.toml").write_text("".join(inline))

    datetimes = fill(target, lambda i: f"at{i} = 2024-{1 + i % 12:02d}-{1 + i % 28:02d}T07:32:{i % 60:02d}Z\n")
    (out / "datetimes.toml").write_text("".join(datetimes))

    path = ".".join(f"level{j}" for j in range(99))
    deep = fill(target, lambda i: f"[{path}.leaf{i}]\nx = {i}\n\n")
    (out / "deep.toml").write_text("".join(deep))

    # Strings full of references, nested ten deep: what --interpolate builds
    # for a deep document.
    refs = fill(target // 4, lambda i: f'k{i} = "${{a.b.c.d.e.f.g.h.i.j}} {i}"\n')
    (out / "references.toml").write_text("[a.b.c.d.e.f.g.h.i]\nj = \"value\"\n[refs]\n" + "".join(refs))


if __name__ == "__main__":
    main()
