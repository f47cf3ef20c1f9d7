#!/usr/bin/env python3
"""Generates the inputs of the scale table of the options that read layers'
content as keys or take many arguments (report.py's `options` task).

Usage: gen_options.py KIND OUT_DIR --n N

union:   u1.json and u2.json, each {"x": [...]} with N two-integer arrays, the
         second file's first half repeating the first file's second half;
         every pair is chosen so that all of them shared one hash when
         elements were hashed without a secret ((h ^ x) * K over kind, form
         and value), which made --array x=union quadratic.
byfield: b1.json and b2.json, each {"s": [...]} with N tables whose `name`
         is such a pair, overlapping the same way, for --array s=by:name.
refs:    refs.json, {"rI": "${env:APP_KI}"} for I below N.
table:   table.json, {"t": {"kI": I}} for I below N.
"""
import argparse
import json
from pathlib import Path

K = 0x9E3779B97F4A7C15
MASK = (1 << 64) - 1
NUMBER, ARRAY, INT = 2, 5, 0  # Kind::Number, Kind::Array, NumForm::Int


def mix(h, x):
    return ((h ^ x) * K) & MASK


def colliding_pairs(first, n):
    inverse = pow(K, -1, 1 << 64)
    number = mix(NUMBER + 1, INT)
    target = 0x0123456789ABCDEF
    pairs = []
    for a in range(first, first + n):
        after_a = mix(ARRAY + 1, mix(number, a))
        b = (((after_a ^ ((target * inverse) & MASK)) * inverse) & MASK) ^ number
        assert mix(after_a, mix(number, b)) == target
        pairs.append([a, b - (1 << 64) if b >= 1 << 63 else b])
    return pairs


def write(path, value):
    path.write_text(json.dumps(value, separators=(",", ":")) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=("union", "byfield", "refs", "table"))
    parser.add_argument("out", type=Path)
    parser.add_argument("--n", type=int, required=True)
    args = parser.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)
    n = args.n
    if args.kind == "union":
        write(args.out / "u1.json", {"x": colliding_pairs(0, n)})
        write(args.out / "u2.json", {"x": colliding_pairs(n // 2, n)})
    elif args.kind == "byfield":
        write(args.out / "b1.json", {"s": [{"name": p, "v": 1} for p in colliding_pairs(0, n)]})
        write(args.out / "b2.json", {"s": [{"name": p, "w": 2} for p in colliding_pairs(n // 2, n)]})
    elif args.kind == "refs":
        write(args.out / "refs.json", {f"r{i}": "${env:APP_K%d}" % i for i in range(n)})
    else:
        write(args.out / "table.json", {"t": {f"k{i}": i for i in range(n)}})


if __name__ == "__main__":
    main()
