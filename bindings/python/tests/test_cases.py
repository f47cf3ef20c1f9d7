"""The program's end-to-end cases (tests/cli/cases/*.case), run through the
module: its command line becomes load's keywords and dumps' settings.

A case whose run succeeds must give the document its stdout shows, as data
(read by json or tomllib), and dumps must write that stdout byte for byte. A case that fails in the
library (not on the command line, status 2) must fail with the same
message and causes; where neither side rewords the hint, the whole text is
what the program prints after "error: ". Cases that are about the process
(closed or full descriptors, memory limits, help and version) have nothing
to say about the module and are left out, each with its reason.
"""
import json
import os
import re
import shlex
import tempfile
import tomllib
import unittest
from pathlib import Path

import plyx
from _support import CASES, DocumentCase

# Kinds whose help the program words for its command line and the module
# for its keywords: only the message and the causes are compared.
REWORDED = {"Directory", "StdinNeedsFormat", "UnknownExtension", "IndexInKeyPath", "MixedFormats",
            "InterpProblems", "NonFiniteFloat", "NullInToml", "IntegerOutOfRange"}


def parse_case(path):
    """(command line words, environment, files, stdin, stdout, stderr, status);
    words is None with the reason when the case cannot be run here."""
    data = path.read_bytes()
    command = None
    sections = {}
    files = {}
    current = None
    for line in data.splitlines(keepends=True):
        if current is None and line.startswith(b"$ "):
            command = line[2:].decode("utf-8", "surrogateescape").rstrip("\n")
            current = "command"
            continue
        if line.startswith(b"--- "):
            header = line[4:].decode("utf-8", "surrogateescape").rstrip("\n")
            current = header
            if header not in ("stdin", "stdout", "stderr", "status"):
                files[header] = b""
            else:
                sections[header] = b""
            continue
        if current in sections:
            sections[current] += line
        elif current in files:
            files[current] += line
    status = int(sections.get("status", b"0").decode().strip() or 0)
    case = dict(files=files, stdin=sections.get("stdin"), stdout=sections.get("stdout", b""),
                stderr=sections.get("stderr", b""), status=status)
    if command is None:
        return None, "no command line", case
    if "$'" in command:
        return None, "$'...' quoting", case
    words = shlex.split(command)
    env = {}
    while words and re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*=.*", words[0]):
        name, _, value = words.pop(0).partition("=")
        env[name] = value
    if not words or words[0] != "plyx":
        return None, "depends on the process (" + command + ")", case
    words = words[1:]
    if any(w.startswith((">", "<", "2>")) or w == "|" for w in words):
        return None, "depends on the process (" + command + ")", case
    case["env"] = env
    return words, None, case


def to_keywords(words):
    """load's arguments and dumps' settings for a command line, or None with
    the reason when it is not a merge the module can do."""
    files, options = [], {"set": []}
    out = {"format": None, "pretty": True, "null_as": None}
    words = list(words)
    while words:
        word = words.pop(0)
        name, eq, attached = word.partition("=")
        def value():
            return attached if eq else words.pop(0)
        if word == "--":
            files += words
            break
        elif name == "--set":
            options["set"].append(value())
        elif word in ("--shallow", "--strict", "--interpolate"):
            options[word[2:]] = True
        elif word == "--compact":
            out["pretty"] = False
        elif name in ("-f", "--format"):
            out["format"] = value()
        elif name == "--input-format":
            options["input_format"] = value()
        elif name == "--null-as":
            out["null_as"] = value()
        elif word.startswith("-") and word != "-":
            return None, None, f"the option {word} is the program's alone"
        else:
            files.append(word)
    return files, options, out


def output_format(files, options, out):
    """The format the program writes: -f, else the one its layers share."""
    if out["format"]:
        return out["format"]
    formats = {options.get("input_format") or Path(f).suffix.lower().lstrip(".") for f in files}
    return formats.pop() if len(formats) == 1 else "json"


def lines_match(expected, actual):
    """Whether actual's lines are expected's, where a line `[...]` stands for
    any number of whole lines."""
    want, got = expected.split("\n"), actual.split("\n")
    def match(i, j):
        if i == len(want):
            return j == len(got)
        if want[i] == "[...]":
            return any(match(i + 1, k) for k in range(j, len(got) + 1))
        return j < len(got) and want[i] == got[j] and match(i + 1, j + 1)
    return match(0, 0)


def without_help(text):
    """The program's error text without its help: the "help: " lines and
    their continuations, and the words it adds to a message's line."""
    kept = []
    for line in text.replace(": pass --input-format json or --input-format toml", "").split("\n"):
        if line.startswith("help: ") or (line.startswith("      ") and kept and kept[-1] is None):
            kept.append(None)
            continue
        kept.append(line)
    return "\n".join(line for line in kept if line is not None)


def replace_nulls(value, text):
    if value is None:
        return text
    if isinstance(value, dict):
        return {k: replace_nulls(v, text) for k, v in value.items()}
    if isinstance(value, list):
        return [replace_nulls(v, text) for v in value]
    return value


def shorten(text):
    return text if len(text) < 2000 else text[:1000] + "\n[...]\n" + text[-1000:]


class StandardInput:
    """The process's descriptor 0 reading `data` for a while: the module
    reads `-` from it, as the program does."""

    def __init__(self, data):
        self.data = data

    def __enter__(self):
        self.saved = os.dup(0)
        self.file = tempfile.TemporaryFile()
        self.file.write(self.data)
        self.file.seek(0)
        os.dup2(self.file.fileno(), 0)

    def __exit__(self, *exc):
        os.dup2(self.saved, 0)
        os.close(self.saved)
        self.file.close()


class ProgramCases(DocumentCase):
    def run_case(self, path):
        words, reason, case = parse_case(path)
        if words is None:
            self.skipTest(reason)
        if case["status"] == 2:
            self.skipTest("a command line the program refuses (status 2)")
        if any(w in ("-h", "--help", "-V", "--version") for w in words):
            self.skipTest("help and version are the program's")
        files, options, out = to_keywords(words)
        if files is None:
            self.skipTest(out)
        if case["stderr"].startswith(b"error: inputs mix"):
            self.skipTest("the program needs its layers to agree on an output format; a dict needs none")
        fmt = output_format(files, options, out)
        with tempfile.TemporaryDirectory() as d:
            cwd = os.getcwd()
            os.chdir(d)
            try:
                for name, data in case["files"].items():
                    if name.endswith("/"):
                        Path(name).mkdir()
                    elif " sparse=" in name:
                        self.skipTest("a sparse file stands for a size the test does not make")
                    else:
                        Path(name).write_bytes(data)
                with StandardInput(case["stdin"] or b""):
                    self.check(files, options, out, fmt, case)
            finally:
                os.chdir(cwd)

    def check(self, files, options, out, fmt, case):
        stdout = case["stdout"].decode("utf-8")
        stderr = case["stderr"].decode("utf-8", "surrogateescape")
        try:
            doc = plyx.load(files, env=case["env"], **options)
            text = plyx.dumps(doc, fmt, pretty=out["pretty"], null_as=out["null_as"])
        except plyx.Error as error:
            if case["status"] == 0:
                raise
            actual = f"error: {error}\n"
            if error.kind in REWORDED:
                causes = "".join(f"  caused by: {c}\n" for c in error.causes[:1])
                actual = f"error: {error.message}\n{causes}" if causes else f"error: {error.message}\n"
                stderr = without_help(stderr)
            self.assertTrue(lines_match(stderr, actual), shorten(actual))
            return
        if case["status"] != 0:
            self.fail(f"the program fails with {stderr!r}; the module gave {text!r}")
        if fmt == "toml" and out["null_as"] is not None:
            doc = replace_nulls(doc, out["null_as"])
        # Read by Python's own readers, not by the module under test.
        self.assertSameDocument(doc, json.loads(stdout) if fmt == "json" else tomllib.loads(stdout))
        self.assertEqual(text, stdout)


def add_case_tests():
    for path in sorted(CASES.glob("*.case")):
        name = "test_" + re.sub(r"[^A-Za-z0-9]", "_", path.stem)
        setattr(ProgramCases, name, lambda self, path=path: self.run_case(path))


add_case_tests()

if __name__ == "__main__":
    unittest.main()
