#!/usr/bin/python3
"""Times plyx.load beside what Python does without it: tomllib and json, and
a recursive merge of their dicts (peers/merge_toml.py's). Run by
report.py's `python` task, or alone after `make python`:

    PYTHONPATH=build/release/bindings/python /usr/bin/python3 bench/scripts/python_module.py \\
        --small A.json B.json --small-toml A.toml B.toml --big A.toml B.toml

Each merge is checked first: both sides must give the same dict, key order,
types and time zones included. Then the two are timed side by side, a run of
one and a run of the other in turn, so that the noise of a shared machine
falls on both. A timed run of the big merge ends with gc.collect(0): the
module pauses the collector while it builds a document, and this is where
the collection it put off happens (the peer's own collections happen inside
its run); the small merges are timed over hundreds of calls, among which the
collector runs as it would anyway.

For the big merge the module's time is split into the library's part
(reading, parsing, merging, without the GIL) and the conversion to Python
objects, and the conversion is set beside the floor: the same objects built
by CPython's own C code from a byte stream (marshal.loads, which cannot hold
date-times, so these are given as strings there; and pickle.loads), under
the same collector settings. For the small merges the floor is the system
calls: opening and reading the two files with os.open and os.read.

--json PATH writes the figures for report.py; --quick makes fewer runs.
"""
import argparse
import gc
import json
import marshal
import os
import pickle
import statistics
import sys
import time
import tomllib

import plyx
from plyx import _plyx

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bindings", "python",
                                "tests"))
from _support import difference  # noqa: E402


def merge(into, layer):
    for key, value in layer.items():
        old = into.get(key)
        into[key] = merge(old, value) if isinstance(old, dict) and isinstance(value, dict) else value
    return into


def peer(paths):
    document = {}
    for path in paths:
        with open(path, "rb") as layer:
            merge(document, tomllib.load(layer) if path.endswith(".toml") else json.load(layer))
    return document


def timed(call, loops):
    """Seconds per call over `loops` calls. A single call is followed by the
    collection it may have put off; over many, the collector runs among them
    as it would anyway."""
    start = time.perf_counter()
    for _ in range(loops):
        result = call()
        if loops == 1:
            gc.collect(0)
        del result
    return (time.perf_counter() - start) / loops


def side_by_side(calls, runs, loops):
    """Each call's times, the calls taking turns run after run."""
    times = {name: [] for name in calls}
    for _ in range(runs):
        for name, call in calls.items():
            times[name].append(timed(call, loops))
    return times


def summary(ts):
    return {"median": statistics.median(ts), "min": min(ts), "runs": len(ts)}


def unit(t):
    return f"{t * 1e6:.1f} us" if t < 1e-3 else f"{t * 1e3:.1f} ms" if t < 1 else f"{t:.2f} s"


def sizes(paths):
    return " + ".join(f"{os.path.getsize(p) / 1024:.1f} KiB" if os.path.getsize(p) < 1 << 20
                      else f"{os.path.getsize(p) / (1 << 20):.1f} MiB" for p in paths)


def check(paths):
    found = difference(plyx.load(paths), peer(paths))
    if found:
        sys.exit(f"python_module.py: plyx.load and the peer differ on {paths} at {found}")


def without_datetimes(value):
    if isinstance(value, dict):
        return {k: without_datetimes(v) for k, v in value.items()}
    if isinstance(value, list):
        return [without_datetimes(v) for v in value]
    if hasattr(value, "isoformat"):
        return value.isoformat()
    return value


def collector_paused(call):
    def paused():
        gc.disable()
        try:
            return call()
        finally:
            gc.enable()
    return paused


def small_task(name, paths, goal, quick):
    check(paths)
    runs, loops = (7, 100) if quick else (31, 300)
    times = side_by_side({"plyx": lambda: plyx.load(paths), "peer": lambda: peer(paths)}, runs, loops)

    lengths = [os.path.getsize(path) + 1 for path in paths]

    def read_files():
        for path, length in zip(paths, lengths):
            fd = os.open(path, os.O_RDONLY)
            os.read(fd, length)
            os.close(fd)
    floor = side_by_side({"io": read_files}, runs, loops)["io"]
    build, convert = zip(*(_plyx._load_timed(paths, (), False, False, False, None, None)[:2]
                           for _ in range(runs * 10)))
    result = {
        "task": name, "data": sizes(paths), "goal": goal,
        "plyx": summary(times["plyx"]), "peer": summary(times["peer"]),
        "library": statistics.median(build), "conversion": statistics.median(convert),
        "io_floor": statistics.median(floor),
    }
    result["ratio"] = result["peer"]["median"] / result["plyx"]["median"]
    return result


def big_task(name, paths, goal, quick):
    check(paths)
    runs = 1 if quick else 3
    times = side_by_side({"plyx": lambda: plyx.load(paths), "peer": lambda: peer(paths)}, runs, 1)
    parts = [_plyx._load_timed(paths, (), False, False, False, None, None) for _ in range(runs + 1)][1:]
    build = statistics.median(p[0] for p in parts)
    convert = statistics.median(p[1] for p in parts)
    document = parts[-1][2]
    del parts
    gc.collect()
    marshalled = marshal.dumps(without_datetimes(document))
    pickled = pickle.dumps(document, protocol=5)
    floors = side_by_side({"marshal": collector_paused(lambda: marshal.loads(marshalled)),
                           "pickle": collector_paused(lambda: pickle.loads(pickled))}, runs + 1, 1)
    containers = objects = 0
    stack = [document]
    while stack:
        value = stack.pop()
        objects += 1
        if isinstance(value, dict):
            containers += 1
            stack.extend(value.values())
        elif isinstance(value, list):
            containers += 1
            stack.extend(value)
    result = {
        "task": name, "data": sizes(paths), "goal": goal,
        "plyx": summary(times["plyx"]), "peer": summary(times["peer"]),
        "library": build, "conversion": convert,
        "marshal_floor": statistics.median(floors["marshal"]), "pickle_floor": statistics.median(floors["pickle"]),
        "values": objects, "containers": containers,
    }
    result["ratio"] = result["peer"]["median"] / result["plyx"]["median"]
    return result


def table(results):
    lines = ["| merge | data | plyx.load | tomllib/json + merge | faster | goal | where plyx.load's time goes |",
             "| --- | --- | --- | --- | --- | --- | --- |"]
    for r in results:
        if "io_floor" in r:
            where = (f"library {unit(r['library'])}, conversion {unit(r['conversion'])}; opening and reading "
                     f"the files alone (os.open, os.read) {unit(r['io_floor'])}")
        else:
            where = (f"library {unit(r['library'])}, conversion {unit(r['conversion'])} for {r['values']:,} "
                     f"values; the same objects from marshal.loads {unit(r['marshal_floor'])} (date-times as "
                     f"str), pickle.loads {unit(r['pickle_floor'])}")
        goal = f"{r['goal']}x" if r["goal"] else "-"
        lines.append(f"| {r['task']} | {r['data']} | {unit(r['plyx']['median'])} (min {unit(r['plyx']['min'])}) "
                     f"| {unit(r['peer']['median'])} (min {unit(r['peer']['min'])}) | {r['ratio']:.1f}x | {goal} "
                     f"| {where} |")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--small", nargs="+", default=[], help="the small JSON merge (goal 5x)")
    parser.add_argument("--small-toml", nargs="+", default=[], help="a small TOML merge (no goal)")
    parser.add_argument("--big", nargs="+", default=[], help="the big TOML merge (goal 15x)")
    parser.add_argument("--json", help="write the figures here too")
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()
    results = []
    if args.small:
        results.append(small_task("small JSON", args.small, 5, args.quick))
    if args.small_toml:
        results.append(small_task("small TOML", args.small_toml, None, args.quick))
    if args.big:
        results.append(big_task("big TOML", args.big, 15, args.quick))
    print(table(results))
    if args.json:
        with open(args.json, "w", encoding="utf-8") as out:
            json.dump(results, out, indent=1)


if __name__ == "__main__":
    main()
