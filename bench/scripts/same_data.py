#!/usr/bin/env python3
"""Tells whether JSON and TOML files hold the same data.

Usage: same_data.py REFERENCE OTHER...

Each file is read by its extension (.toml with tomllib, anything else as JSON).
Key order and number spelling do not matter (1 and 1.0 are equal, true and 1
are not); a TOML date-time equals a string that spells the same date-time the
way TOML does, whatever zeros end its fraction and whether UTC is `Z` or
`+00:00`. Exits 0 when every OTHER matches, else prints where each first differs.
"""
import datetime
import json
import re
import sys

DATE_TIME = re.compile(r"(\d{4}-\d\d-\d\d)?(?:^|[Tt ])?(\d\d:\d\d:\d\d)?(?:\.(\d+))?([Zz]|[+-]\d\d:\d\d)?")
DATE_TIMES = (datetime.datetime, datetime.date, datetime.time)
NUMBERS = (int, float)
MISSING = object()


def load(path):
    if path.endswith(".toml"):
        import tomllib
        with open(path, "rb") as f:
            return tomllib.load(f)
    with open(path, "rb") as f:
        return json.load(f)


def date_time_key(value):
    """One spelling for a date-time given as an object or as text; None for other text."""
    text = value.isoformat() if isinstance(value, DATE_TIMES) else value
    match = DATE_TIME.fullmatch(text) if isinstance(text, str) and 8 <= len(text) <= 40 else None
    if not match:
        return None
    day, clock, fraction, offset = match.groups()
    if not clock and (fraction or offset or not day) or day and clock and text[10] not in "Tt ":
        return None
    fraction = (fraction or "").rstrip("0")
    offset = {None: "", "z": "Z", "+00:00": "Z"}.get(offset, offset)
    clock = clock and clock + ("." + fraction if fraction else "") + offset
    return "T".join(part for part in (day, clock) if part)


def kind(value):
    return "number" if isinstance(value, NUMBERS) and not isinstance(value, bool) else type(value).__name__


def first_difference(a, b, path="$"):
    """Where a and b first part, or None when they hold the same data."""
    if type(a) is dict and type(b) is dict:
        if len(a) != len(b) or a.keys() != b.keys():
            extra = next(iter((a.keys() - b.keys()) or (b.keys() - a.keys())))
            return f"{path}.{extra}: only in {'the reference' if extra in a else 'the other'}"
        for key, x in a.items():
            y = b[key]
            if x is not y and not (type(x) is type(y) and type(x) is str and x == y):
                found = first_difference(x, y, f"{path}.{key}")
                if found:
                    return found
        return None
    if type(a) is list and type(b) is list:
        if len(a) != len(b):
            return f"{path}: {len(a)} elements against {len(b)}"
        for i, (x, y) in enumerate(zip(a, b)):
            found = first_difference(x, y, f"{path}[{i}]")
            if found:
                return found
        return None
    if kind(a) == kind(b) and a == b:
        return None
    if isinstance(a, (str, *DATE_TIMES)) and isinstance(b, (str, *DATE_TIMES)):
        key = date_time_key(a)
        if key is not None and key == date_time_key(b):
            return None
    return f"{path}: {json.dumps(a, default=str)[:80]} against {json.dumps(b, default=str)[:80]}"


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: same_data.py REFERENCE OTHER...")
    reference = load(sys.argv[1])
    failed = False
    for path in sys.argv[2:]:
        found = first_difference(reference, load(path))
        if found:
            print(f"{path}: {found}")
            failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
