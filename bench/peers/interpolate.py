#!/usr/bin/env python3
"""Benchmark peer: resolves ${key.path} and ${env:NAME} references in one TOML file.

Usage: interpolate.py FILE.toml

The rules are plyx's: a string that is exactly one reference takes the
referenced value with its type; references inside longer text become text (a
table or an array cannot); `$$` is a literal `$` and a `$` before anything else
is plain text; a whole-string environment reference is typed as JSON when its
text is JSON and is a string otherwise; an environment value is never scanned
again. References chain in any order, and a cycle is an error. Prints the
resolved document as JSON indented by two spaces.
"""
import datetime
import json
import os
import re
import sys
import tomllib

from merge_toml import dump_json, toml_text

SEGMENT = re.compile(r"([^.\[\]]+)|\[(\d+)\]|(\.)")


class Failure(Exception):
    pass


def path_of(reference):
    """`a.b[2].c` as ["a", "b", 2, "c"]."""
    steps = []
    position = 0
    while position < len(reference):
        match = SEGMENT.match(reference, position)
        if not match or (match.group(3) and (not steps or position + 1 == len(reference))):
            raise Failure(f"malformed reference ${{{reference}}}")
        if match.group(1) is not None:
            steps.append(match.group(1))
        elif match.group(2) is not None:
            steps.append(int(match.group(2)))
        position = match.end()
    if not steps:
        raise Failure("empty reference ${}")
    return steps


def typed(text):
    def no_constants(name):
        raise ValueError(name)
    try:
        return json.loads(text, parse_constant=no_constants)
    except ValueError:
        return text


def as_text(value, reference):
    if isinstance(value, str):
        return value
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        return repr(value).replace("e+", "e")
    if isinstance(value, (dict, list)):
        raise Failure(f"${{{reference}}} is a table or an array, which has no text inside a string")
    return toml_text(value)


class Resolver:
    def __init__(self, document):
        self.document = document
        self.done = set()
        self.active = set()

    def slot(self, parent, key):
        """parent[key] with every reference in it resolved, in place."""
        mark = (id(parent), key)
        value = parent[key]
        if mark in self.done:
            return value
        if mark in self.active:
            raise Failure(f"reference cycle through {key!r}")
        self.active.add(mark)
        if isinstance(value, str):
            value = parent[key] = self.string(value)
        if isinstance(value, dict):
            for k in value:
                self.slot(value, k)
        elif isinstance(value, list):
            for k in range(len(value)):
                self.slot(value, k)
        self.active.discard(mark)
        self.done.add(mark)
        return value

    def lookup(self, reference):
        steps = path_of(reference)
        node = self.document
        for i, step in enumerate(steps):
            if isinstance(step, int):
                found = isinstance(node, list) and step < len(node)
            else:
                found = isinstance(node, dict) and step in node
            if not found:
                raise Failure(f"${{{reference}}} names nothing")
            if i + 1 == len(steps) or isinstance(node[step], str):
                self.slot(node, step)
            node = node[step]
        return node

    def string(self, text):
        if "$" not in text:
            return text
        parts = []
        position = 0
        while True:
            dollar = text.find("$", position)
            if dollar < 0:
                parts.append(text[position:])
                break
            parts.append(text[position:dollar])
            after = text[dollar + 1:dollar + 2]
            if after == "$":
                parts.append("$")
                position = dollar + 2
                continue
            if after != "{":
                parts.append("$")
                position = dollar + 1
                continue
            end = text.find("}", dollar + 2)
            if end < 0:
                raise Failure(f"unterminated reference in {text!r}")
            reference = text[dollar + 2:end]
            whole = dollar == 0 and end + 1 == len(text)
            if reference.startswith("env:"):
                name = reference[4:]
                if name not in os.environ:
                    raise Failure(f"environment variable {name} is not set")
                value = typed(os.environ[name]) if whole else os.environ[name]
            else:
                value = self.lookup(reference)
            if whole:
                return value
            parts.append(as_text(value, reference))
            position = end + 1
        return "".join(parts)


def main():
    with open(sys.argv[1], "rb") as source:
        document = tomllib.load(source)
    try:
        Resolver(document).slot({"": document}, "")
    except Failure as failure:
        sys.exit(f"interpolate.py: {failure}")
    dump_json(document)


if __name__ == "__main__":
    main()
