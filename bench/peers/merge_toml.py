#!/usr/bin/env python3
"""Benchmark peer: merges TOML layers with the standard library and prints JSON.

Usage: merge_toml.py LAYER.toml...

Tables merge key by key, recursively; anything else in a later layer replaces
the earlier value whole. The result is printed as JSON indented by two spaces,
date-times as their TOML text. Python's standard library reads TOML but has no
writer for it, so this peer stands only beside TOML -> JSON.
"""
import datetime
import json
import sys
import tomllib


def merge(into, layer):
    for key, value in layer.items():
        old = into.get(key)
        into[key] = merge(old, value) if isinstance(old, dict) and isinstance(value, dict) else value
    return into


def toml_text(value):
    """The TOML spelling of a date-time, the one value kind JSON has no place for."""
    if isinstance(value, (datetime.datetime, datetime.date, datetime.time)):
        text = value.isoformat()
        return text[:-6] + "Z" if text.endswith("+00:00") else text
    raise TypeError(f"{type(value).__name__} has no JSON form")


def dump_json(document):
    sys.stdout.write(json.dumps(document, indent=2, ensure_ascii=False, default=toml_text))
    sys.stdout.write("\n")


def main():
    document = {}
    for path in sys.argv[1:]:
        with open(path, "rb") as layer:
            merge(document, tomllib.load(layer))
    dump_json(document)


if __name__ == "__main__":
    main()
