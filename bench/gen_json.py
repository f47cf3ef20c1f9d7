#!/usr/bin/env python3
"""Generates config-like JSON layers for the whole-program benchmarks.

Usage: gen_json.py OUT_DIR [--base-kb N] [--overlay-kb N] [--prefix NAME] [--seed N]

Writes OUT_DIR/PREFIXbase.json (a service catalogue: nested objects, short keys,
strings, integers, floats, booleans, nulls, small arrays, a few escapes and
non-ASCII characters, pretty-printed like a hand-kept config) and
OUT_DIR/PREFIXoverlay.json (changes to a sample of those services plus some new
ones), each of about the requested size. The same seed gives the same bytes.
Services are written one at a time, so memory stays small whatever the size.
"""
import argparse
import json
import os
import random

WORDS = ("api worker cache db primary replica eu-west us-east metrics queue ingest "
         "scheduler gateway auth billing search").split()


def word(rng):
    return rng.choice(WORDS)


def text(rng):
    s = " ".join(word(rng) for _ in range(rng.randrange(3, 13)))
    if rng.random() < 0.1:
        s += ' "quoted"\n'
    if rng.random() < 0.1:
        s += " caf\u00e9 \u20ac"
    return s


def service(rng, i):
    return {
        "name": f"{word(rng)}-{i}",
        "image": f"registry.example.com/team/{word(rng)}:1.{rng.randrange(40)}",
        "replicas": rng.randrange(1, 13),
        "port": rng.randrange(1024, 61024),
        "enabled": rng.random() < 0.8,
        "timeout": rng.randrange(100000) / 1000,
        "weight": rng.random(),
        "owner": None if rng.random() < 0.2 else f"{word(rng)}@example.com",
        "description": text(rng),
        "env": {
            f"{word(rng).upper().replace('-', '_')}_{k}":
                rng.randrange(1 << 20) if rng.random() < 0.3
                else f"{word(rng)}://{word(rng)}.internal:{rng.randrange(65536)}"
            for k in range(rng.randrange(3, 13))
        },
        "tags": [word(rng) for _ in range(rng.randrange(6))],
        "limits": {"cpu": rng.randrange(1, 17) / 4, "memory": f"{128 << rng.randrange(6)}Mi"},
        "endpoints": [
            {
                "path": f"/v1/{word(rng)}/{word(rng)}",
                "method": "GET" if rng.random() < 0.7 else "POST",
                "timeout_ms": rng.randrange(50, 5050),
                "retries": rng.randrange(5),
            }
            for _ in range(rng.randrange(1, 5))
        ],
    }


def change(rng, i):
    """What an overlay says about an existing service: a few fields and env vars."""
    patch = {"replicas": rng.randrange(2, 40), "enabled": rng.random() < 0.95}
    if rng.random() < 0.5:
        patch["env"] = {f"OVERRIDE_{k}": f"{word(rng)}.prod.internal" for k in range(rng.randrange(1, 4))}
    if rng.random() < 0.3:
        patch["tags"] = ["production", word(rng)]
    if rng.random() < 0.2:
        patch["limits"] = {"memory": "4Gi"}
    if rng.random() < 0.1:
        patch["owner"] = None
    return patch


def write_layer(path, target_bytes, members):
    """Streams {"version": .., "services": {..}} with members until the layer
    reaches target_bytes. A member that would overshoot it by more than a
    quarter is skipped; 50 skips in a row end the layer."""
    with open(path, "w", encoding="utf-8") as out:
        out.write('{\n  "version": 3,\n  "environment": "production",\n  "services": {')
        written = 0
        first = True
        misses = 0
        for key, value in members:
            body = json.dumps(value, indent=2, ensure_ascii=False).replace("\n", "\n    ")
            chunk = ("" if first else ",") + "\n    " + json.dumps(key) + ": " + body
            size = len(chunk.encode("utf-8"))
            if written >= target_bytes:
                break
            if not first and written + size > target_bytes * 5 // 4:
                misses += 1
                if misses == 50:
                    break
                continue
            misses = 0
            out.write(chunk)
            written += size
            first = False
        out.write("\n  }\n}\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out_dir")
    parser.add_argument("--base-kb", type=int, default=100 * 1024)
    parser.add_argument("--overlay-kb", type=int, default=10 * 1024)
    parser.add_argument("--prefix", default="")
    parser.add_argument("--seed", type=int, default=20240601)
    args = parser.parse_args()
    os.makedirs(args.out_dir, exist_ok=True)

    rng = random.Random(args.seed)
    count = [0]

    def base_members():
        i = 0
        while True:
            yield f"svc-{i}", service(rng, i)
            i += 1
            count[0] = i

    write_layer(os.path.join(args.out_dir, args.prefix + "base.json"), args.base_kb * 1024, base_members())

    def overlay_members():
        # Mostly changes to existing services, some new ones.
        n = max(count[0], 1)
        changed = set()
        i = 0
        while True:
            k = rng.randrange(n)
            if rng.random() < 0.8 and k not in changed:
                changed.add(k)
                yield f"svc-{k}", change(rng, k)
            elif rng.random() < 0.3:
                yield f"svc-new-{i}", service(rng, n + i)
            else:
                yield f"svc-new-{i}", {"image": f"registry.example.com/team/{word(rng)}:2.{i}",
                                       "port": rng.randrange(1024, 61024), "owner": None}
            i += 1

    write_layer(os.path.join(args.out_dir, args.prefix + "overlay.json"), args.overlay_kb * 1024,
                overlay_members())


if __name__ == "__main__":
    main()
