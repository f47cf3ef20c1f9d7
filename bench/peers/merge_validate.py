#!/usr/bin/env python3
"""Benchmark peer: merges JSON layers, validates the result with jsonschema, prints it.

Usage: merge_validate.py SCHEMA.json LAYER.json...

Layers are read with the standard library's json and merged as merge_toml.py
merges tables. The merged document is validated against the schema (2020-12)
by the jsonschema package, its validator made once; an invalid document
prints its first errors and exits with status 1, a valid one is printed as
JSON indented by two spaces.
"""
import itertools
import json
import sys

import jsonschema

from merge_toml import dump_json, merge


def main():
    with open(sys.argv[1], "rb") as text:
        validator = jsonschema.Draft202012Validator(json.load(text))
    document = {}
    for path in sys.argv[2:]:
        with open(path, "rb") as layer:
            merge(document, json.load(layer))
    errors = list(itertools.islice(validator.iter_errors(document), 10))
    if errors:
        for error in errors:
            sys.stderr.write(f"{'/'.join(map(str, error.absolute_path))}: {error.message}\n")
        sys.exit(1)
    dump_json(document)


if __name__ == "__main__":
    main()
