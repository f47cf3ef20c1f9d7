#!/usr/bin/env python3
"""Rebuilds the seed corpora under fuzz/corpus/<target>/ from the project's own
fixtures: the documents of the end-to-end cases, the examples, the unit test
fixture files, and the string literals of the unit tests of each module. Run it after adding fixtures; the
corpora are committed, and the unit tests replay them.

Usage: fuzz/seed.py  (from anywhere; it finds the repository from its own path)
"""

import hashlib
import pathlib
import re
import shlex
import shutil

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"
MAX_SEED = 4096  # libFuzzer's default input size bound

# Unit test files whose literals seed each target.
UNIT_SOURCES = {
    "json": ["json_reader_test.cpp", "json_writer_test.cpp", "set_test.cpp"],
    "toml": ["toml_reader_test.cpp", "toml_writer_test.cpp", "datetime_test.cpp"],
    "path": ["path_test.cpp", "set_test.cpp"],
    "scan": ["interp_scan_test.cpp", "interp_test.cpp"],
}

SIMPLE_ESCAPES = {"n": "\n", "t": "\t", "r": "\r", "0": "\0", "\\": "\\", '"': '"', "'": "'",
                  "a": "\a", "b": "\b", "f": "\f", "v": "\v", "?": "?"}


def cpp_string_literals(source):
    """The string literals of a C++ source, adjacent ones joined, as bytes."""
    out, pending, i, n = [], None, 0, len(source)
    while i < n:
        c = source[i]
        if source.startswith("//", i):
            i = source.find("\n", i)
            i = n if i < 0 else i
            continue
        if source.startswith("/*", i):
            i = source.find("*/", i + 2)
            i = n if i < 0 else i + 2
            continue
        if c == "'":  # a character literal, skipped
            j = i + 1
            while j < n and source[j] != "'":
                j += 2 if source[j] == "\\" else 1
            i = j + 1
            continue
        raw = re.match(r'(?:u8)?R"([^ ()\\\t\n]*)\(', source[i:i + 24])
        if raw and (i == 0 or not (source[i - 1].isalnum() or source[i - 1] == "_")):
            end = source.find(")" + raw.group(1) + '"', i + raw.end())
            text = source[i + raw.end():end].encode()
            i = end + len(raw.group(1)) + 2
            pending = text if pending is None else pending + text
            continue
        if c == '"':
            j, buf = i + 1, bytearray()
            while source[j] != '"':
                if source[j] != "\\":
                    buf += source[j].encode()
                    j += 1
                    continue
                e = source[j + 1]
                if e in SIMPLE_ESCAPES:
                    buf += SIMPLE_ESCAPES[e].encode()
                    j += 2
                elif e == "x":
                    m = re.match(r"[0-9a-fA-F]+", source[j + 2:])
                    buf.append(int(m.group(0), 16) & 0xFF)
                    j += 2 + m.end()
                elif e in "uU":
                    width = 4 if e == "u" else 8
                    buf += chr(int(source[j + 2:j + 2 + width], 16)).encode("utf-8", "surrogatepass")
                    j += 2 + width
                elif e.isdigit():
                    m = re.match(r"[0-7]{1,3}", source[j + 1:])
                    buf.append(int(m.group(0), 8) & 0xFF)
                    j += 1 + m.end()
                else:
                    buf += e.encode()
                    j += 2
            pending = bytes(buf) if pending is None else pending + bytes(buf)
            i = j + 1
            if source.startswith("s", i) and not source[i + 1:i + 2].isalnum():
                i += 1
            continue
        if pending is not None and not c.isspace():
            out.append(pending)
            pending = None
        i += 1
    if pending is not None:
        out.append(pending)
    return out


def parse_case(path):
    """(words of the command line after `plyx`, env words, {section: bytes})."""
    # A case may hold bytes that are not UTF-8 (a file name that is not):
    # they come back out as they went in.
    lines = path.read_text(encoding="utf-8", errors="surrogateescape").splitlines(keepends=True)
    command, sections, name = None, {}, None
    for line in lines:
        if line.startswith("$ ") and command is None:
            command = line[2:].strip()
        elif line.startswith("--- "):
            name = line[4:].split()[0] if line[4:].strip() else ""
            sections[name] = b""
        elif name is not None:
            sections[name] += line.encode("utf-8", "surrogateescape")
    try:
        words = shlex.split(command or "")
    except ValueError:
        words = []
    if "plyx" in words:
        k = words.index("plyx")
        env, words = [w for w in words[:k] if "=" in w], words[k + 1:]
    else:
        env = []
    return words, env, sections


def pipeline_seed(words, env, sections):
    files = [w for w in words if w.endswith((".json", ".toml")) and w in sections]
    # --set as it is; an array rule, an unset and an environment prefix marked
    # as the target reads them.
    marks = {"--set": b"", "--array": b"%", "--unset": b"!", "--env-prefix": b"$$"}
    sets, k = [], 0
    while k < len(words):
        if words[k] in marks and k + 1 < len(words):
            sets.append(marks[words[k]] + words[k + 1].encode())
            k += 1
        k += 1
    options = 0
    for i, f in enumerate(files[:2]):
        if f.endswith(".toml"):
            options |= 1 << i
    options |= 0x04 if "--strict" in words else 0
    options |= 0x08 if "--shallow" in words else 0
    options |= 0 if "--interpolate" in words else 0x10
    options |= 0x20 if "--compact" in words or "-c" in words else 0
    if "--null-as" in words:
        options |= 0x40
    layers = [sections[f] for f in files[:2]] + [b""] * (2 - min(2, len(files)))
    fuzz_env = next((e.split("=", 1)[1].encode() for e in env), b"")
    parts = layers + [fuzz_env] + sets[:8]
    return bytes([options]) + b"\0".join(parts)


def main():
    seeds = {t: set() for t in ["json", "toml", "path", "scan", "pipeline"]}

    fixtures = list((ROOT / "examples").glob("*")) + list((ROOT / "tests" / "unit" / "fixtures").rglob("*"))
    for example in sorted(fixtures):
        fmt = example.suffix.lstrip(".")
        if fmt in ("json", "toml") and example.is_file():
            seeds[fmt].add(example.read_bytes())

    for case in sorted((ROOT / "tests" / "cli" / "cases").glob("*.case")):
        words, env, sections = parse_case(case)
        for name, body in sections.items():
            fmt = pathlib.PurePath(name).suffix.lstrip(".")
            if fmt in ("json", "toml"):
                seeds[fmt].add(body)
            if b"$" in body:
                seeds["scan"].update(re.findall(rb'"([^"\n]*\$[^"\n]*)"', body))
                seeds["path"].update(re.findall(rb"\$\{([^}\n]+)\}", body))
        for k, w in enumerate(words):
            if k > 0 and words[k - 1] == "--set":
                seeds["path"].add(w.encode())
                seeds["json"].add(w.encode().split(b"=", 1)[-1])
        seeds["pipeline"].add(pipeline_seed(words, env, sections))

    for target, sources in UNIT_SOURCES.items():
        for name in sources:
            source = ROOT / "tests" / "unit" / name
            if not source.exists():
                continue
            for literal in cpp_string_literals(source.read_text()):
                if literal and b" at line " not in literal:
                    seeds[target].add(literal)

    for target, found in seeds.items():
        directory = CORPUS / target
        shutil.rmtree(directory, ignore_errors=True)
        directory.mkdir(parents=True)
        for seed in found:
            if 0 < len(seed) <= MAX_SEED:
                (directory / hashlib.sha1(seed).hexdigest()).write_bytes(seed)
        print(f"{target}: {len(list(directory.iterdir()))} seeds")


if __name__ == "__main__":
    main()
