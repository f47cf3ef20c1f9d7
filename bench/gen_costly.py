#!/usr/bin/env python3
"""Generates small inputs that once cost far more than their size.

Usage:
  gen_costly.py deep-nulls OUT.json --kb N [--levels L]
  gen_costly.py chained-tables OUT.toml --tables N [--key-bytes B] [--refs R]

deep-nulls: nulls in an array under L nested objects whose long keys take
half of the N KB, the nulls the other half. `plyx -f toml OUT.json` fails with
a report that names every null by its whole path.

chained-tables: tables t0 .. t(N-1); each holds one member under the same
B-byte key whose value is `${t(k-1)}`, a whole-string reference to the
previous table, and R-1 more references to the previous table's number. With
--interpolate, the last table nests every earlier one, and as TOML every
nested table is printed under a header holding its whole dotted path.
"""
import argparse


def deep_nulls(out, kb, levels):
    key_bytes = max(8, kb * 1024 // 2 // levels)
    nulls = max(1, kb * 1024 // 2 // len("null, "))
    with open(out, "w") as f:
        for level in range(levels):
            key = f"k{level}_".ljust(key_bytes, "x")
            f.write(f'{{"{key}": ')
        f.write("[" + ", ".join(["null"] * nulls) + "]")
        f.write("}" * levels + "\n")


def chained_tables(out, tables, key_bytes, refs):
    key = "k" * key_bytes
    with open(out, "w") as f:
        f.write("[t0]\nn = 0\n")
        for k in range(1, tables):
            f.write(f'\n[t{k}]\nn = {k}\n{key} = "${{t{k - 1}}}"\n')
            for r in range(1, refs):
                f.write(f'r{r} = "${{t{k - 1}.n}}"\n')


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = parser.add_subparsers(dest="kind", required=True)
    nulls = sub.add_parser("deep-nulls")
    nulls.add_argument("out")
    nulls.add_argument("--kb", type=int, required=True)
    nulls.add_argument("--levels", type=int, default=100)
    chained = sub.add_parser("chained-tables")
    chained.add_argument("out")
    chained.add_argument("--tables", type=int, required=True)
    chained.add_argument("--key-bytes", type=int, default=100)
    chained.add_argument("--refs", type=int, default=1)
    args = parser.parse_args()
    if args.kind == "deep-nulls":
        deep_nulls(args.out, args.kb, args.levels)
    else:
        chained_tables(args.out, args.tables, args.key_bytes, args.refs)


if __name__ == "__main__":
    main()
