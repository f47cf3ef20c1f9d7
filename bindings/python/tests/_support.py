"""What the module's tests share: where things are, strict comparison of
documents, and running the program for its own answer."""
import math
import os
import subprocess
import unittest
from pathlib import Path

SOURCE_DIR = Path(os.environ.get("PLYX_SOURCE_DIR", Path(__file__).resolve().parents[3]))
EXAMPLES = SOURCE_DIR / "examples"
CASES = SOURCE_DIR / "tests/cli/cases"
PLYX_BIN = os.environ.get("PLYX_BIN", "")


def difference(a, b, where="$"):
    """Where two documents differ, or None. Stricter than ==: types must be
    the same (1, 1.0 and True differ), dicts must list their keys in the
    same order, -0.0 is not 0.0, and nan equals nan."""
    if type(a) is not type(b):
        return f"{where}: {type(a).__name__} {a!r} vs {type(b).__name__} {b!r}"
    if isinstance(a, dict):
        if list(a) != list(b):
            return f"{where}: keys {list(a)} vs {list(b)}"
        for key in a:
            found = difference(a[key], b[key], f"{where}.{key}")
            if found:
                return found
        return None
    if isinstance(a, list):
        if len(a) != len(b):
            return f"{where}: {len(a)} elements vs {len(b)}"
        for i, (x, y) in enumerate(zip(a, b)):
            found = difference(x, y, f"{where}[{i}]")
            if found:
                return found
        return None
    if isinstance(a, float):
        if math.isnan(a) and math.isnan(b):
            return None
        if a == b and math.copysign(1.0, a) == math.copysign(1.0, b):
            return None
        return f"{where}: {a!r} vs {b!r}"
    if a != b or (hasattr(a, "tzinfo") and a.tzinfo != b.tzinfo):
        return f"{where}: {a!r} vs {b!r}"
    return None


class DocumentCase(unittest.TestCase):
    def assertSameDocument(self, actual, expected, msg=None):
        found = difference(actual, expected)
        if found:
            self.fail(f"{msg + ': ' if msg else ''}documents differ at {found}")


def run_program(args, cwd, env=None, stdin=b""):
    """The program's stdout, stderr and status for one command line."""
    if not PLYX_BIN:
        raise unittest.SkipTest("PLYX_BIN does not name the program")
    done = subprocess.run([PLYX_BIN, *map(str, args)], cwd=cwd, env=env or {}, input=stdin,
                          capture_output=True)
    return done.stdout.decode("utf-8", "surrogateescape"), done.stderr.decode("utf-8", "surrogateescape"), \
        done.returncode
