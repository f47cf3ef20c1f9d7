#!/usr/bin/env python3
"""Runs plyx and its peers on the same generated data and prints one markdown table.

Usage: report.py [TASK...]   (all tasks when none is named)

Tasks:
  json          100 + 10 MiB JSON -> pretty JSON; peers jq, gojq, node
  json-compact  the same -> compact JSON
  toml          20 + 2 MiB TOML -> TOML; peer node with smol-toml
  toml-json     the same -> JSON; peers node with smol-toml, python with tomllib
  interp        5 MiB TOML with about 81,000 references, --interpolate; peer python
  small         3 + 1 KiB JSON; beside /bin/true and gojq
  node          the Node module's load() beside smol-toml or JSON.parse and a merge
                in JavaScript, in one process (bench/node_load.js), on the data
                of small, json and toml
  linear        plyx alone at 1x, 2x and 4x of the data of json, toml and interp
                (JSON 100/200/400 MiB, TOML 20/40/80 MiB, each with an overlay a
                tenth of it; interpolation 5/10/20 MiB)
  python        plyx.load from Python beside tomllib or json and a dict merge:
                the data of small, 4 + 1 KiB TOML, and the data of toml
                (bench/scripts/python_module.py, run by /usr/bin/python3)
  floor         the floor of the json and toml merges on this machine, piece by
                piece (mapping and touching the files, simdjson's parse without
                a tree, plyx's writer alone; bench/floor.cpp), beside plyx's run
  shapes        peak memory per input byte for inputs of 8 MiB shaped as
                configurations are (bench/gen_shapes.py), the cost of --set
                flags, and what --interpolate adds on a deep document
  origins       --origins and --explain on the data of json and toml, beside
                the plain run
  schema        --schema with bench/services.schema.json (about 30 keywords): on
                the data of json beside the plain run; on 20 + 2 MiB JSON beside
                node (JSON.parse, a merge and ajv, peers/merge.js --schema) and
                python (json, a merge and jsonschema, peers/merge_validate.py);
                on 4 + 1 KiB JSON beside /bin/true
  options       the options that take keys from the layers' content or many
                arguments, each at four doubling sizes (bench/gen_options.py):
                --array x=union and s=by:name on elements chosen to collide
                without a seeded hash, --env-prefix and ${env:NAME} over many
                variables, many --unset of one table, many --explain of one
                big table, --origins; the exponent fitted to time and to peak
                memory against the size (goal at most 1.15: linear)

Before anything is timed, each peer's output is compared as data with plyx's
(bench/scripts/same_data.py); a peer that fails or differs is shown as n/a with
the reason and is not timed. Times are hyperfine's mean and min; peak memory is
the maximum resident set size that /usr/bin/time -v reports for one run.

Environment:
  PLYX_BIN         the plyx binary (default build/bench/cli/plyx)
  PLYX_BENCH_DATA  generated data, kept between runs (default build/bench-data)
  PLYX_NODE_PACKAGE  the Node module's package (default build/bench/bindings/node/package)
  BENCH_REPORT     where the table is written too (default build/bench-report.md)
  BENCH_QUICK=1    one timed run of each peer and fewer of plyx: a quick look
  PLYX_PYTHON_DIR  where the built Python module is (default build/bench/bindings/python)
  PLYX_FLOOR_BIN   the floor tool (default build/bench/bench/plyx-floor)
"""
import datetime
import json
import math
import os
import platform
import resource
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

# Neither this script nor the python peers leave compiled files in the source tree.
sys.dont_write_bytecode = True
os.environ["PYTHONDONTWRITEBYTECODE"] = "1"
import same_data  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
PLYX = Path(os.environ.get("PLYX_BIN", ROOT / "build/bench/cli/plyx"))
DATA = Path(os.environ.get("PLYX_BENCH_DATA", ROOT / "build/bench-data"))
REPORT = Path(os.environ.get("BENCH_REPORT", ROOT / "build/bench-report.md"))
PEERS = ROOT / "build/bench-peers"
MERGE_JS = ROOT / "bench/peers/merge.js"
NODE_PACKAGE = Path(os.environ.get("PLYX_NODE_PACKAGE", ROOT / "build/bench/bindings/node/package"))
# The module is built for Debian's interpreter, whichever python runs this.
PYTHON_DIR = Path(os.environ.get("PLYX_PYTHON_DIR", ROOT / "build/bench/bindings/python"))
MODULE_PYTHON = "/usr/bin/python3"
FLOOR = Path(os.environ.get("PLYX_FLOOR_BIN", ROOT / "build/bench/bench/plyx-floor"))
QUICK = os.environ.get("BENCH_QUICK", "") not in ("", "0")

# Timed runs: (warm-up runs, runs). The peers of the big tasks take seconds a
# run, so they get the fewest; plyx and the small merge get more for the same time.
PEER_RUNS = (0, 1) if QUICK else (1, 3)
PLYX_RUNS = (1, 3) if QUICK else (1, 10)
PYTHON_RUNS = (1, 3) if QUICK else (1, 5)
SMALL_RUNS = (5, 30) if QUICK else (20, 300)

JQ_MERGE = "reduce inputs as $x ({}; . * $x)"
INTERP_ENV = {"PLYX_BENCH_REGION": "eu-west-1", "PLYX_BENCH_TAG": "2024.05", "PLYX_BENCH_PORT": "9090"}
TASKS = ("json", "json-compact", "toml", "toml-json", "interp", "small", "linear", "python", "node", "floor",
         "shapes", "origins", "options", "schema")
MIB = 1 << 20


def say(text):
    print(text, flush=True)


# ---------------------------------------------------------------- data

def generated(outputs, generator, *args):
    """Runs bench/GENERATOR with args unless every output is newer than it."""
    script = ROOT / "bench" / generator
    if all(p.exists() and p.stat().st_mtime >= script.stat().st_mtime for p in outputs):
        return outputs
    say(f"generating {', '.join(str(p.relative_to(DATA)) for p in outputs)} ...")
    subprocess.run([sys.executable, str(script), *map(str, args)], check=True, stdout=subprocess.DEVNULL)
    return outputs


def json_layers(base_mib):
    """A base of base_mib MiB and an overlay a tenth of it."""
    prefix = f"{base_mib}m-"
    return generated([DATA / "json" / f"{prefix}base.json", DATA / "json" / f"{prefix}overlay.json"],
                     "gen_json.py", DATA / "json", "--prefix", prefix,
                     "--base-kb", base_mib * 1024, "--overlay-kb", base_mib * 1024 // 10)


def small_layers():
    return generated([DATA / "json/small-base.json", DATA / "json/small-overlay.json"],
                     "gen_json.py", DATA / "json", "--prefix", "small-", "--base-kb", 3, "--overlay-kb", 1)


def small_schema_layers():
    return generated([DATA / "json/small5-base.json", DATA / "json/small5-overlay.json"],
                     "gen_json.py", DATA / "json", "--prefix", "small5-", "--base-kb", 4, "--overlay-kb", 1)


def toml_layers(base_mib):
    out = DATA / "toml" / f"{base_mib}m"
    return generated([out / "base.toml", out / "overlay.toml"],
                     "gen_toml.py", out, "--base-mb", base_mib, "--overlay-mb", base_mib / 10)


def interp_file(mib):
    path = DATA / "interp" / f"{mib}m.toml"
    (DATA / "interp").mkdir(parents=True, exist_ok=True)
    return generated([path], "gen_interp.py", path, "--mb", mib)


def size_of(files):
    return sum(f.stat().st_size for f in files)


def describe(files, what):
    sizes = " + ".join(f"{f.stat().st_size / MIB:.3g} MiB" if f.stat().st_size >= MIB
                       else f"{f.stat().st_size / 1024:.2g} KiB" for f in files)
    return f"{sizes} {what}"


# ---------------------------------------------------------------- programs

@dataclass
class Program:
    name: str
    argv: list
    out_suffix: str = ".json"
    checked: bool = True     # compare its output with plyx's
    missing: str = ""        # why it cannot run, if it cannot
    peak_kib: int = 0
    mean: float = 0.0
    min: float = 0.0
    runs: int = 0
    cpu: float = 0.0         # mean user + system time, which a busy machine inflates less than the wall's
    failure: str = ""        # why it was not timed
    env: dict = None         # its whole environment, when not this script's

    @property
    def ok(self):
        return not self.missing and not self.failure

    @property
    def command(self):
        return shlex.join(str(a) for a in self.argv)


def unavailable_reasons():
    reasons = {}
    path = PEERS / "unavailable.tsv"
    if path.exists():
        for line in path.read_text().splitlines():
            name, _, reason = line.partition("\t")
            reasons[name] = reason
    return reasons


REASONS = unavailable_reasons()


def needs(*what):
    """Why a program that needs these tools cannot run here, or ''."""
    for tool in what:
        if tool == "smol-toml":
            if not (PEERS / "node_modules/smol-toml").is_dir():
                return "smol-toml: " + REASONS.get(tool, "not installed (make bench installs it)")
        elif tool == "ajv":
            if not (PEERS / "node_modules/ajv").is_dir():
                return "ajv: " + REASONS.get(tool, "not installed (make bench installs it)")
        elif tool == "jsonschema":
            if subprocess.run([MODULE_PYTHON, "-c", "import jsonschema"], capture_output=True).returncode != 0:
                return "jsonschema: " + REASONS.get(tool, f"{MODULE_PYTHON} cannot import it (make bench installs it)")
        elif tool == "tomllib":
            if sys.version_info < (3, 11):
                return f"python {platform.python_version()} has no tomllib (3.11 or later has)"
        elif not shutil.which(tool):
            return f"{tool}: " + REASONS.get(tool, "not installed (make bench installs it)")
    return ""


def plyx(*args, name="plyx", suffix=".json"):
    return Program(name, [PLYX, *args], out_suffix=suffix,
                   missing="" if os.access(PLYX, os.X_OK) else f"no plyx binary at {PLYX}")


def jq_like(tool, files, compact):
    return Program(tool, [tool, *(["-c"] if compact else []), "-n", JQ_MERGE, *files], missing=needs(tool))


def node_merge(files, to, suffix=".json"):
    tools = ("node", "smol-toml") if str(files[0]).endswith(".toml") else ("node",)
    name = "node + smol-toml" if "smol-toml" in tools else "node"
    return Program(name, ["node", MERGE_JS, "--to", to, *files], out_suffix=suffix, missing=needs(*tools))


def python_peer(script, *args):
    return Program("python", [sys.executable, ROOT / "bench/peers" / script, *args], missing=needs("tomllib"))


def first_line(text):
    lines = [line for line in text.strip().splitlines() if line.strip()]
    return lines[0][:160] if lines else ""


def run_once(program, out_dir):
    """Runs program once under /usr/bin/time -v, its output to a file: sets
    peak_kib, or failure. Returns the output file."""
    out = out_dir / (program.name.replace(" ", "") + program.out_suffix)
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report, open(out, "wb") as sink:
        done = subprocess.run(["/usr/bin/time", "-v", "-o", report.name, *map(str, program.argv)],
                              stdout=sink, stderr=subprocess.PIPE, text=True, env=program.env)
        for line in report.read().splitlines():
            if "Maximum resident set size" in line:
                program.peak_kib = int(line.rsplit(":", 1)[1])
    if done.returncode != 0:
        program.failure = f"exit status {done.returncode}: {first_line(done.stderr)}"
    elif program.checked and out.stat().st_size < 2:
        program.failure = "printed nothing"
    return out


def check(reference, programs, out_dir):
    """Runs each program once; one whose output differs from reference's fails."""
    reference_out = run_once(reference, out_dir)
    if not reference.ok:
        for program in programs:
            program.failure = program.failure or "not checked, as plyx failed"
        return
    expected = None
    for program in programs:
        if not program.ok:
            continue
        out = run_once(program, out_dir)
        if program.ok and program.checked:
            if expected is None:
                expected = same_data.load(str(reference_out))
            try:
                difference = same_data.first_difference(expected, same_data.load(str(out)))
            except (ValueError, UnicodeDecodeError) as error:
                difference = f"unreadable output ({error})"
            if difference:
                program.failure = f"output differs from plyx's at {difference}"
        say(f"  {program.name}: {'ok' if program.ok else program.failure}")


def hyperfine(programs, runs):
    """Times the programs that passed their check with one hyperfine call, in
    the environment of the first."""
    programs = [p for p in programs if p.ok]
    if not programs:
        return
    warmup, count = runs
    with tempfile.NamedTemporaryFile("r", suffix=".json") as export:
        argv = ["hyperfine", "-N", "--warmup", str(warmup), "--runs", str(count), "--export-json", export.name]
        for p in programs:
            argv += ["-n", p.name, p.command]
        done = subprocess.run(argv, env=programs[0].env)
        if done.returncode != 0:
            for p in programs:
                p.failure = f"hyperfine failed (exit status {done.returncode})"
            return
        results = {r["command"]: r for r in json.load(export)["results"]}
    for p in programs:
        r = results[p.name]
        p.mean, p.min, p.runs = r["mean"], r["min"], len(r["times"])
        p.cpu = r["user"] + r["system"]


# ---------------------------------------------------------------- report

def seconds(t):
    return f"{t * 1e3:.2f} ms" if t < 0.01 else f"{t * 1e3:.0f} ms" if t < 1 else f"{t:.2f} s"


def peak(kib):
    return f"{kib / 1024:.1f} MiB" if kib < 10 * 1024 else f"{kib / 1024:.0f} MiB"


def timing(p):
    if p.missing:
        return f"n/a ({p.missing})"
    if p.failure:
        return f"n/a ({p.failure})"
    return f"{seconds(p.mean)} (min {seconds(p.min)}), {peak(p.peak_kib)}"


@dataclass
class Report:
    rows: list = field(default_factory=list)
    goals: list = field(default_factory=list)   # (met: bool | None, text)
    plyx_failed: bool = False

    def row(self, task, data, plyx_cell, peers_cell, verdict):
        self.rows.append((task, data, plyx_cell, peers_cell, verdict))

    def goal(self, met, text):
        self.goals.append((met, text))


def speed_goal(report, what, goal, plyx_run, peer):
    """Records the goal 'plyx at least goal times faster than peer'; returns the table's figure."""
    if not plyx_run.ok or not peer.ok:
        why = "plyx n/a" if not plyx_run.ok else f"{peer.name} n/a"
        report.goal(None, f"{what}: plyx vs {peer.name} not measured ({why}; goal at least {goal}x faster)")
        return f"vs {peer.name} n/a (goal {goal}x)"
    ratio = peer.mean / plyx_run.mean
    report.goal(ratio >= goal, f"{what}: plyx {ratio:.1f}x faster than {peer.name} (goal at least {goal}x)")
    return f"vs {peer.name} {ratio:.1f}x (goal {goal}x)"


def memory_goal(report, what, goal, plyx_run, input_bytes):
    """Records the goal 'plyx's peak at most goal times the input'; returns the table's figure."""
    if not plyx_run.ok:
        report.goal(None, f"{what}: plyx's peak memory not measured")
        return f"peak n/a (goal at most {goal}x the input)"
    ratio = plyx_run.peak_kib * 1024 / input_bytes
    report.goal(ratio <= goal, f"{what}: plyx's peak {peak(plyx_run.peak_kib)} is {ratio:.2f}x the input "
                               f"of {input_bytes / MIB:.0f} MiB (goal at most {goal}x)")
    return f"peak {ratio:.2f}x the input (goal at most {goal}x)"


def comparison(plyx_run, peers, goals_text):
    timed = [p for p in peers if p.ok and p.checked]
    if not plyx_run.ok or not timed:
        best = "no peer timed" if plyx_run.ok else "plyx n/a"
    else:
        top = min(timed, key=lambda p: p.mean)
        best = f"{top.mean / plyx_run.mean:.1f}x faster than the best peer ({top.name})"
    return "; ".join([best, *goals_text])


def mark(met):
    return "met" if met else "not measured" if met is None else "NOT met"


def big_task(report, label, data, reference, peers, goals, input_bytes, memory_limit, out_dir):
    """Checks, times and reports one task of plyx beside peers; memory_limit None: no goal for the peak."""
    say(f"\n== {label}: {data}")
    check(reference, peers, out_dir)
    if not reference.ok:
        report.plyx_failed = True
    hyperfine([reference], PLYX_RUNS)
    hyperfine(peers, PEER_RUNS)
    by_name = {p.name: p for p in peers}
    verdicts = [speed_goal(report, label, goal, reference, by_name[name]) for name, goal in goals]
    if memory_limit is not None:
        verdicts.append(memory_goal(report, label, memory_limit, reference, input_bytes))
    report.row(label, data, timing(reference), "; ".join(f"{p.name} {timing(p)}" for p in peers),
               comparison(reference, peers, verdicts))


def task_json(report, out_dir, compact):
    files = json_layers(100)
    label = "JSON -> compact JSON" if compact else "JSON -> pretty JSON"
    reference = plyx(*(["--compact"] if compact else []), *files)
    peers = [jq_like("jq", files, compact), jq_like("gojq", files, compact),
             node_merge(files, "compact" if compact else "pretty")]
    big_task(report, label, describe(files, "JSON"), reference, peers, [("jq", 20), ("gojq", 12)],
             size_of(files), 1.5, out_dir)


def task_toml(report, out_dir, to_json):
    files = toml_layers(20)
    if to_json:
        label = "TOML -> JSON"
        reference = plyx("-f", "json", *files)
        peers = [node_merge(files, "pretty"), python_peer("merge_toml.py", *files)]
    else:
        label = "TOML -> TOML"
        reference = plyx(*files, suffix=".toml")
        peers = [node_merge(files, "toml", suffix=".toml")]
    big_task(report, label, describe(files, "TOML"), reference, peers, [("node + smol-toml", 25)],
             size_of(files), 2, out_dir)


def task_interp(report, out_dir):
    [file] = interp_file(5)
    refs = file.read_text(encoding="utf-8").count("${")
    data = f"{describe([file], 'TOML')}, {refs:,} references"
    as_toml = plyx("--interpolate", file, name="plyx --interpolate", suffix=".toml")
    as_json = plyx("--interpolate", "-f", "json", file, name="plyx -f json --interpolate")
    peer = python_peer("interpolate.py", file)
    say(f"\n== --interpolate: {data}")
    # The JSON form is the reference: the python peer prints JSON, and the TOML
    # form must hold the same data.
    check(as_json, [as_toml, peer], out_dir)
    if not as_json.ok or not as_toml.ok:
        report.plyx_failed = True
    hyperfine([as_toml, as_json], PLYX_RUNS)
    hyperfine([peer], PYTHON_RUNS)
    # The goal is judged on plain --interpolate; the JSON form is shown for
    # what the peer does too.
    for run, label in ((as_toml, "TOML --interpolate -> TOML"), (as_json, "TOML --interpolate -> JSON")):
        if run is as_toml:
            verdict = speed_goal(report, label, 15, run, peer)
        else:
            verdict = f"vs python {peer.mean / run.mean:.1f}x" if run.ok and peer.ok else "vs python n/a"
        report.row(label, data, timing(run), f"python {timing(peer)}", verdict)


def task_small(report, out_dir):
    files = small_layers()
    data = describe(files, "JSON")
    reference = plyx(*files)
    true = Program("/bin/true", ["/bin/true"], checked=False)
    gojq = jq_like("gojq", files, False)
    say(f"\n== small merge: {data}")
    check(reference, [true, gojq], out_dir)
    if not reference.ok:
        report.plyx_failed = True
    hyperfine([reference, true, gojq], SMALL_RUNS)
    if reference.ok and true.ok:
        ratio = reference.mean / true.mean
        met = ratio <= 1.3
        by_min = reference.min / true.min
        verdict = f"{ratio:.2f}x /bin/true, by the min {by_min:.2f}x (goal at most 1.3x)"
        text = (f"small merge: plyx {seconds(reference.mean)} = {ratio:.2f}x /bin/true's {seconds(true.mean)} "
                f"(by the min {by_min:.2f}x; goal at most 1.3x, judged on the mean)")
    else:
        met, verdict, text = None, "not measured", "small merge: not measured"
    if reference.ok and gojq.ok:
        verdict += f"; {gojq.mean / reference.mean:.1f}x faster than gojq"
    report.goal(met, text)
    report.row("small merge", data, timing(reference), f"/bin/true {timing(true)}; gojq {timing(gojq)}", verdict)


def task_node(report, out_dir):
    sets = [("small", small_layers(), "JSON"), ("json", json_layers(100), "JSON"), ("toml", toml_layers(20), "TOML")]
    say("\n== Node module: load() beside smol-toml or JSON.parse and a merge in JavaScript")
    missing = needs("node", "smol-toml")
    if not missing and not (NODE_PACKAGE / "plyx.node").exists():
        missing = f"no Node module at {NODE_PACKAGE} (make bench builds it)"
    argv = ["node", "--expose-gc", "--max-old-space-size=8192", ROOT / "bench/node_load.js", NODE_PACKAGE,
            "1" if QUICK else "0", *(f"{name}={','.join(map(str, files))}" for name, files, _ in sets)]
    result = None
    if not missing:
        done = subprocess.run(list(map(str, argv)), stdout=subprocess.PIPE, text=True)
        lines = done.stdout.strip().splitlines()
        if done.returncode != 0 or not lines:
            missing = f"bench/node_load.js failed (exit status {done.returncode})"
        else:
            result = {s["name"]: s for s in json.loads(lines[-1])["sets"]}
    for name, files, kind in sets:
        label = f"Node load(), {name}"
        data = describe(files, kind)
        peer_name = "smol-toml + merge" if kind == "TOML" else "JSON.parse + merge"
        entry = result.get(name) if result else None
        why = missing or (entry or {}).get("failure", "")
        if why:
            report.row(label, data, f"n/a ({why})", "-", "not measured")
            if name == "toml":
                report.goal(None, f"{label}: not measured ({why}; goal at least 5x faster than {peer_name})")
            continue
        def cell(t):
            return f"{seconds(t['mean'])} (min {seconds(t['min'])})"
        ratio = entry["peer"]["mean"] / entry["plyx"]["mean"]
        verdict = f"{ratio:.1f}x faster than {peer_name}"
        if name == "toml":
            verdict += " (goal at least 5x)"
            report.goal(ratio >= 5, f"{label}: {ratio:.1f}x faster than {peer_name} (goal at least 5x)")
        verdict += (f"; the library's part {cell(entry['native'])}, JSON.parse and the values put back "
                    f"{cell(entry['parse'])}; floors for making the objects: JSON.parse of the merged JSON "
                    f"{cell(entry['floor_parse'])}, structuredClone {cell(entry['floor_clone'])}")
        report.row(label, data, cell(entry["plyx"]), f"{peer_name} {cell(entry['peer'])}", verdict)


def within(ratio, expected):
    return abs(ratio - expected) <= 0.15 * expected


def task_linear(report, out_dir):
    series = [
        ("JSON -> pretty JSON", [json_layers(m) for m in (100, 200, 400)], lambda f: plyx(*f), "JSON"),
        ("TOML -> TOML", [toml_layers(m) for m in (20, 40, 80)], lambda f: plyx(*f, suffix=".toml"), "TOML"),
        ("TOML --interpolate", [interp_file(m) for m in (5, 10, 20)],
         lambda f: plyx("--interpolate", *f, suffix=".toml"), "TOML"),
    ]
    for label, sizes, make, kind in series:
        runs = [make(files) for files in sizes]
        for scale, run in zip((1, 2, 4), runs):
            run.name = f"{scale}x"
        data = " / ".join(f"{size_of(f) / MIB:.3g}" for f in sizes) + f" MiB {kind} (1x / 2x / 4x)"
        say(f"\n== linearity, {label}: {data}")
        for run in runs:
            run_once(run, out_dir)
            say(f"  {run.name}: {'ok' if run.ok else run.failure}")
        hyperfine(runs, PLYX_RUNS)
        cell = "; ".join(f"{r.name} {timing(r)}" for r in runs)
        if not all(r.ok for r in runs):
            report.plyx_failed = True
            report.goal(None, f"linearity, {label}: not measured")
            report.row(f"linearity: {label}", data, cell, "-", "not measured")
            continue
        times = [r.mean / runs[0].mean for r in runs[1:]]
        peaks = [r.peak_kib / runs[0].peak_kib for r in runs[1:]]
        time_met = within(times[0], 2) and within(times[1], 4)
        peak_met = within(peaks[0], 2) and within(peaks[1], 4)
        figures = (f"time 2x/1x {times[0]:.2f}, 4x/1x {times[1]:.2f}; "
                   f"peak 2x/1x {peaks[0]:.2f}, 4x/1x {peaks[1]:.2f}")
        report.goal(time_met, f"linearity, {label}: time 2x/1x {times[0]:.2f}, 4x/1x {times[1]:.2f} "
                              f"(goal 2 and 4, within 15%)")
        report.goal(peak_met, f"linearity, {label}: peak 2x/1x {peaks[0]:.2f}, 4x/1x {peaks[1]:.2f} "
                              f"(goal 2 and 4, within 15%)")
        report.row(f"linearity: {label}", data, cell, "-", figures + " (goal 2 and 4, within 15%)")


def task_python(report, out_dir):
    small = small_layers()
    out = DATA / "toml/small"
    small_toml = generated([out / "base.toml", out / "overlay.toml"], "gen_toml.py", out,
                           "--base-mb", 0.004, "--overlay-mb", 0.001)
    big = toml_layers(20)
    say("\n== python: plyx.load beside tomllib or json and a dict merge")
    figures = out_dir / "python.json"
    argv = [MODULE_PYTHON, ROOT / "bench/scripts/python_module.py", "--json", figures, "--small", *small,
            "--small-toml", *small_toml, "--big", *big, *(["--quick"] if QUICK else [])]
    missing = "" if list(PYTHON_DIR.glob("plyx/_plyx*.so")) else f"no built module in {PYTHON_DIR} (make bench builds it)"
    if not missing:
        env = {**os.environ, "PYTHONPATH": str(PYTHON_DIR), "PYTHONDONTWRITEBYTECODE": "1"}
        done = subprocess.run([str(a) for a in argv], env=env)
        if done.returncode != 0:
            missing = f"python_module.py failed (exit status {done.returncode})"
    if missing:
        report.plyx_failed = True
        for label, goal in (("small JSON", 5), ("big TOML", 15)):
            report.goal(None, f"python {label}: not measured ({missing}; goal at least {goal}x faster)")
        report.row("python: plyx.load", "-", f"n/a ({missing})", "-", "not measured")
        return
    for r in json.loads(figures.read_text()):
        ratio = r["ratio"]
        if "io_floor" in r:
            where = (f"library {seconds(r['library'])}, conversion {seconds(r['conversion'])}; "
                     f"opening and reading the files alone {seconds(r['io_floor'])}")
        else:
            where = (f"library {seconds(r['library'])}, conversion {seconds(r['conversion'])} for "
                     f"{r['values']:,} values; the same objects from marshal.loads {seconds(r['marshal_floor'])}, "
                     f"pickle.loads {seconds(r['pickle_floor'])}")
        verdict = f"{ratio:.1f}x faster" + (f" (goal {r['goal']}x)" if r["goal"] else "") + f"; {where}"
        if r["goal"]:
            report.goal(ratio >= r["goal"], f"python {r['task']}: plyx.load {ratio:.1f}x faster than tomllib/json "
                                            f"and a dict merge (goal at least {r['goal']}x)")
        report.row(f"python: {r['task']}", r["data"],
                   f"{seconds(r['plyx']['median'])} (min {seconds(r['plyx']['min'])}), median of {r['plyx']['runs']}",
                   f"tomllib/json + merge {seconds(r['peer']['median'])} (min {seconds(r['peer']['min'])})", verdict)


def task_floor(report, out_dir):
    for label, files, suffix in (("JSON -> pretty JSON", json_layers(100), ".json"),
                                 ("TOML -> TOML", toml_layers(20), ".toml")):
        data = describe(files, label.split()[0])
        say(f"\n== floor, {label}: {data}")
        run = plyx(*files, suffix=suffix)
        run_once(run, out_dir)
        missing = "" if os.access(FLOOR, os.X_OK) else f"no floor tool at {FLOOR} (make bench builds it)"
        if not missing and run.ok:
            hyperfine([run], PLYX_RUNS)
            done = subprocess.run([str(FLOOR), *map(str, files)], capture_output=True, text=True)
            missing = "" if done.returncode == 0 else f"plyx-floor failed: {first_line(done.stderr)}"
        if missing or not run.ok:
            report.plyx_failed = report.plyx_failed or not run.ok
            report.goal(None, f"floor, {label}: not measured ({missing or run.failure})")
            report.row(f"floor: {label}", data, timing(run), "-", "not measured")
            continue
        f = json.loads(done.stdout)
        parts = [("mapping and touching the input", f["touch"])]
        if f["parse"] is not None:
            parts.append(("simdjson's parse without a tree", f["parse"]))
        parts.append(("plyx's writer alone", f["write"]))
        floor = sum(t for _, t in parts)
        pieces = " + ".join(f"{what} {seconds(t)}" for what, t in parts)
        reading = "" if f["parse"] is not None else " (no reader stands for TOML's floor: reading is left out)"
        verdict = (f"{run.mean / floor:.2f}x the floor of {seconds(floor)} = {pieces}{reading}; "
                   f"plyx's reading and merging alone {seconds(f['build'])}")
        report.row(f"floor: {label}", data, timing(run), "-", verdict)


SHAPES = (("objects.json", "many small JSON objects"), ("integers.json", "an array of integers"),
          ("wide.json", "one wide JSON object"), ("tables.toml", "many TOML tables"),
          ("dotted.toml", "dotted keys"), ("inline.toml", "inline tables"), ("datetimes.toml", "date-times"),
          ("deep.toml", "headers 100 deep"))


def task_shapes(report, out_dir):
    out = DATA / "shapes"
    files = generated([out / name for name, _ in SHAPES] + [out / "references.toml"], "gen_shapes.py", out, "--mb", 8)
    say("\n== memory across shapes: 8 MiB inputs")
    for (name, what), path in zip(SHAPES, files):
        run = plyx(path, name=f"plyx {name}", suffix=Path(name).suffix)
        run_once(run, out_dir)
        size = path.stat().st_size
        if not run.ok:
            report.plyx_failed = True
            report.goal(None, f"memory, {what}: not measured ({run.failure})")
            report.row(f"memory: {what}", name, timing(run), "-", "not measured")
            continue
        hyperfine([run], PLYX_RUNS)
        verdict = memory_goal(report, f"memory, {what}", 3, run, size)
        report.row(f"memory: {what}", f"{name}, {size / MIB:.1f} MiB", timing(run), "-", verdict)

    # --set: the same small file with no flag and with a thousand.
    small = small_layers()[:1]
    flags = [a for i in range(1000) for a in ("--set", f"set.k{i}=value number {i}")]
    bare, many = plyx(*small, name="plyx"), plyx(*small, *flags, name="plyx with 1000 --set")
    for run in (bare, many):
        run_once(run, out_dir)
    if bare.ok and many.ok:
        hyperfine([bare, many], SMALL_RUNS)
        per_flag = (many.peak_kib - bare.peak_kib) * 1024 / 1000
        report.row("memory: 1000 --set flags", describe(small, "JSON"), timing(many), f"without them: {timing(bare)}",
                   f"about {per_flag:.0f} bytes of peak and {(many.mean - bare.mean) / 1000 * 1e6:.1f} us a flag")
    else:
        report.plyx_failed = True
        report.row("memory: 1000 --set flags", "-", timing(many), timing(bare), "not measured")

    # --interpolate on strings of references ten deep.
    refs = files[-1]
    plain = plyx(refs, name="plyx", suffix=".toml")
    resolved = plyx("--interpolate", refs, name="plyx --interpolate", suffix=".toml")
    for run in (plain, resolved):
        run_once(run, out_dir)
    if plain.ok and resolved.ok:
        hyperfine([plain, resolved], PLYX_RUNS)
        size = refs.stat().st_size
        verdict = memory_goal(report, "memory, --interpolate on references ten deep", 3, resolved, size)
        report.row("memory: --interpolate", f"references.toml, {size / MIB:.1f} MiB", timing(resolved),
                   f"without --interpolate: {timing(plain)}", verdict)
    else:
        report.plyx_failed = True
        report.row("memory: --interpolate", "references.toml", timing(resolved), timing(plain), "not measured")


def task_origins(report, out_dir):
    for label, files, suffix, explain in (("JSON", json_layers(100), ".json", "version"),
                                          ("TOML", toml_layers(20), ".toml", "version")):
        data = describe(files, label)
        plain = plyx(*files, name="plyx", suffix=suffix)
        origins = plyx("--origins", *files, name="plyx --origins")
        one = plyx("--explain", explain, *files, name=f"plyx --explain {explain}", suffix=".txt")
        say(f"\n== origins, {label}: {data}")
        for run in (plain, origins, one):
            run.checked = False
            run_once(run, out_dir)
            say(f"  {run.name}: {'ok' if run.ok else run.failure}")
        hyperfine([plain, origins, one], PLYX_RUNS)
        if not (plain.ok and origins.ok and one.ok):
            report.plyx_failed = True
            for what in ("--origins", "--explain"):
                report.goal(None, f"{what} on {label}: not measured")
            report.row(f"origins: {label}", data, timing(origins), timing(plain), "not measured")
            continue
        time_ratio = origins.mean / plain.mean
        peak_ratio = origins.peak_kib / plain.peak_kib
        explain_ratio = one.mean / plain.mean
        report.goal(time_ratio <= 1.5 and peak_ratio <= 2,
                    f"--origins on {label}: {time_ratio:.2f}x the time and {peak_ratio:.2f}x the peak of the plain "
                    "run (goal at most 1.5x and 2x)")
        report.goal(explain_ratio <= 1, f"--explain of one path on {label}: {explain_ratio:.2f}x the time of the "
                                        "plain run (goal at most 1x)")
        report.row(f"origins: {label}", data, f"--origins {timing(origins)}; --explain {timing(one)}",
                   f"plain {timing(plain)}",
                   f"--origins {time_ratio:.2f}x the time, {peak_ratio:.2f}x the peak (goal 1.5x, 2x); "
                   f"--explain {explain_ratio:.2f}x the time (goal 1x)")


def option_data(kind, n):
    out = DATA / "options" / f"{kind}-{n}"
    names = {"union": ["u1.json", "u2.json"], "byfield": ["b1.json", "b2.json"], "refs": ["refs.json"],
             "table": ["table.json"]}[kind]
    return generated([out / name for name in names], "gen_options.py", kind, out, "--n", n)


def environment(n):
    """This script's environment and n variables APP_K0=0 ..., for a child
    alone: setting them here would cost a scan of the environment each."""
    return {**os.environ, **{f"APP_K{i}": str(i) for i in range(n)}}


def time_directly(program, runs):
    """Times a program as hyperfine -N would, for one whose command line is
    longer than hyperfine takes in one argument (thousands of options)."""
    if not program.ok:
        return
    warmup, count = runs
    times = []
    for i in range(warmup + count):
        start = time.perf_counter()
        done = subprocess.run(list(map(str, program.argv)), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              env=program.env)
        if done.returncode != 0:
            program.failure = f"exit status {done.returncode} when timed"
            return
        if i >= warmup:
            times.append(time.perf_counter() - start)
    program.mean, program.min, program.runs = sum(times) / len(times), min(times), len(times)


def fitted_exponent(sizes, values):
    """The slope of log(value) against log(size), by least squares."""
    xs, ys = [math.log(x) for x in sizes], [math.log(y) for y in values]
    mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)


SCHEMA = ROOT / "bench/services.schema.json"


def task_schema(report, out_dir):
    # What checking adds to the big merge.
    files = json_layers(100)
    data = describe(files, "JSON") + f", {SCHEMA.name}"
    plain = plyx(*files)
    checked = plyx(*files, "--schema", SCHEMA, name="plyx --schema")
    say(f"\n== --schema beside the plain run: {data}")
    check(plain, [checked], out_dir)
    if not plain.ok or not checked.ok:
        report.plyx_failed = True
    hyperfine([plain, checked], PLYX_RUNS)
    if plain.ok and checked.ok:
        ratio = checked.mean / plain.mean
        by_cpu = f"by CPU time (user + system) {checked.cpu / plain.cpu:.2f}x"
        verdict = f"{ratio:.2f}x the plain run, {by_cpu} (goal at most 1.25x)"
        report.goal(ratio <= 1.25, f"--schema on {data}: {ratio:.2f}x the plain run's time, {by_cpu} "
                                   f"(goal at most 1.25x, judged on the mean)")
    else:
        verdict = "not measured"
        report.goal(None, "--schema beside the plain run: not measured (goal at most 1.25x)")
    report.row("JSON --schema", data, timing(checked), f"plyx without --schema {timing(plain)}", verdict)

    # Beside a merge and a validator in JavaScript and in Python.
    files = json_layers(20)
    data = describe(files, "JSON") + f", {SCHEMA.name}"
    reference = plyx(*files, "--schema", SCHEMA, name="plyx --schema")
    node = Program("node + ajv", ["node", MERGE_JS, "--to", "pretty", "--schema", SCHEMA, *files],
                   missing=needs("node", "ajv"))
    python = Program("python + jsonschema", [MODULE_PYTHON, ROOT / "bench/peers/merge_validate.py", SCHEMA, *files],
                     missing=needs("jsonschema"))
    big_task(report, "JSON --schema, beside validators", data, reference, [node, python],
             [("node + ajv", 5), ("python + jsonschema", 30)], size_of(files), None, out_dir)

    # A small run stays at the start-up floor.
    files = small_schema_layers()
    data = describe(files, "JSON") + f", {SCHEMA.name} ({SCHEMA.stat().st_size / 1024:.1f} KiB)"
    small = plyx(*files, "--schema", SCHEMA, name="plyx --schema")
    true = Program("/bin/true", ["/bin/true"], checked=False)
    say(f"\n== small --schema: {data}")
    check(small, [true], out_dir)
    if not small.ok:
        report.plyx_failed = True
    hyperfine([small, true], SMALL_RUNS)
    if small.ok and true.ok:
        ratio = small.mean / true.mean
        verdict = f"{ratio:.2f}x /bin/true, by the min {small.min / true.min:.2f}x (goal at most 1.5x)"
        report.goal(ratio <= 1.5, f"small --schema: plyx {seconds(small.mean)} = {ratio:.2f}x /bin/true's "
                                  f"{seconds(true.mean)} (goal at most 1.5x, judged on the mean)")
    else:
        verdict = "not measured"
        report.goal(None, "small --schema: not measured (goal at most 1.5x /bin/true)")
    report.row("small --schema", data, timing(small), f"/bin/true {timing(true)}", verdict)


def task_options(report, out_dir):
    # Many variables or arguments need more room than the default 2 MiB that
    # a program's arguments and environment get (a quarter of the stack limit).
    soft, hard = resource.getrlimit(resource.RLIMIT_STACK)
    room = 256 * MIB if hard == resource.RLIM_INFINITY else min(hard, 256 * MIB)
    if soft != resource.RLIM_INFINITY and soft < room:
        resource.setrlimit(resource.RLIMIT_STACK, (room, hard))
    table_for_explain = 200000
    series = [
        ("--array x=union", "elements a file", (20000, 40000, 80000, 160000),
         lambda n: (plyx(*option_data("union", n), "--array", "x=union", "--compact"), {})),
        ("--array s=by:name", "elements a file", (20000, 40000, 80000, 160000),
         lambda n: (plyx(*option_data("byfield", n), "--array", "s=by:name", "--compact"), {})),
        ("--env-prefix", "variables", (10000, 20000, 40000, 80000),
         lambda n: (plyx("--env-prefix", "APP_", "--compact"), environment(n))),
        ("${env:NAME}", "references to as many variables", (10000, 20000, 40000, 80000),
         lambda n: (plyx(*option_data("refs", n), "--interpolate", "--compact"), environment(n))),
        ("--unset", "unsets of a table of 4x the keys", (10000, 20000, 40000, 80000),
         lambda n: (plyx(*option_data("table", 4 * n), *[f"--unset=t.k{4 * i}" for i in range(n)], "--compact"),
                    {})),
        ("--explain", f"--explain t over a table of {table_for_explain:,} keys", (100, 200, 400, 800),
         lambda n: (plyx(*option_data("table", table_for_explain), *["--explain=t"] * n, suffix=".txt"), {})),
        ("--origins", "keys of one table", (100000, 200000, 400000, 800000),
         lambda n: (plyx(*option_data("table", n), "--origins"), {})),
    ]
    for label, what, sizes, make in series:
        say(f"\n== scale, {label}: {' / '.join(f'{n:,}' for n in sizes)} {what}")
        runs = []
        for n in sizes:
            run, env = make(n)
            run.name = f"{n:,}"
            run.checked = False
            run.env = env or None
            run_once(run, out_dir)
            time_directly(run, PLYX_RUNS)
            say(f"  {run.name}: {timing(run)}")
            runs.append(run)
        data = f"{' / '.join(f'{n:,}' for n in sizes)} {what}"
        cell = "; ".join(f"{r.name} {timing(r)}" for r in runs)
        if not all(r.ok and r.mean > 0 for r in runs):
            report.plyx_failed = True
            report.goal(None, f"scale, {label}: not measured")
            report.row(f"scale: {label}", data, cell, "-", "not measured")
            continue
        time_exponent = fitted_exponent(sizes, [r.mean for r in runs])
        peak_exponent = fitted_exponent(sizes, [r.peak_kib for r in runs])
        report.goal(time_exponent <= 1.15, f"scale, {label}: time grows as size^{time_exponent:.2f} (goal at most 1.15)")
        report.goal(peak_exponent <= 1.15, f"scale, {label}: peak grows as size^{peak_exponent:.2f} (goal at most 1.15)")
        report.row(f"scale: {label}", data, cell, "-",
                   f"exponent: time {time_exponent:.2f}, peak {peak_exponent:.2f} (goal at most 1.15)")


# ---------------------------------------------------------------- main

def version(argv):
    try:
        out = subprocess.run(argv, capture_output=True, text=True, timeout=30)
        return first_line(out.stdout or out.stderr) or "?"
    except (OSError, subprocess.TimeoutExpired):
        return "not installed"


def preamble():
    smol = PEERS / "node_modules/smol-toml/package.json"
    smol_version = json.loads(smol.read_text())["version"] if smol.exists() else "not installed"
    commit = version(["git", "-C", str(ROOT), "rev-parse", "--short", "HEAD"])
    cpu = next((line.split(":", 1)[1].strip() for line in Path("/proc/cpuinfo").read_text().splitlines()
                if line.startswith("model name")), platform.machine())
    def runs(counts):
        return f"{counts[1]} run{'s' if counts[1] > 1 else ''} after {counts[0]} warm-up"
    return [
        "# plyx benchmark report",
        "",
        f"{datetime.date.today()}, {version([str(PLYX), '--version'])} ({commit}), {cpu}, "
        f"{os.cpu_count()} cores shared with other work, so the figures are noisy."
        + (" Quick pass (BENCH_QUICK=1): few runs." if QUICK else ""),
        "",
        f"Time: hyperfine's mean (and min); plyx {runs(PLYX_RUNS)}, the big tasks' peers {runs(PEER_RUNS)}, "
        f"the python interpolation {runs(PYTHON_RUNS)}, the small merge {runs(SMALL_RUNS)}. "
        "Peak: the maximum resident set size from /usr/bin/time -v, one run. "
        "Every peer's output was compared as data with plyx's before it was timed. "
        f"Peers: {version(['jq', '--version'])}, {version(['gojq', '--version']).split(' (')[0]}, "
        f"node {version(['node', '--version'])} (smol-toml {smol_version}), "
        f"python {platform.python_version()} (json, tomllib; it has no TOML writer, so it stands beside "
        "TOML -> JSON only).",
        "",
    ]


def main():
    wanted = sys.argv[1:] or list(TASKS)
    unknown = [t for t in wanted if t not in TASKS]
    if unknown or any(t in ("-h", "--help") for t in wanted):
        sys.exit(__doc__)
    for tool in ("hyperfine", "/usr/bin/time"):
        if not shutil.which(tool):
            sys.exit(f"report.py: {tool} is missing (make bench installs it)")
    os.environ.update(INTERP_ENV)
    os.environ["NODE_PATH"] = str(PEERS / "node_modules")
    report = Report()
    out_dir = DATA / "out"
    run = {
        "json": lambda: task_json(report, out_dir, False),
        "json-compact": lambda: task_json(report, out_dir, True),
        "toml": lambda: task_toml(report, out_dir, False),
        "toml-json": lambda: task_toml(report, out_dir, True),
        "interp": lambda: task_interp(report, out_dir),
        "small": lambda: task_small(report, out_dir),
        "node": lambda: task_node(report, out_dir),
        "linear": lambda: task_linear(report, out_dir),
        "python": lambda: task_python(report, out_dir),
        "floor": lambda: task_floor(report, out_dir),
        "shapes": lambda: task_shapes(report, out_dir),
        "origins": lambda: task_origins(report, out_dir),
        "options": lambda: task_options(report, out_dir),
        "schema": lambda: task_schema(report, out_dir),
    }
    for task in TASKS:
        if task in wanted:
            out_dir.mkdir(parents=True, exist_ok=True)
            try:
                run[task]()
            finally:
                shutil.rmtree(out_dir, ignore_errors=True)

    lines = preamble()
    lines.append("| task | data | plyx time, peak | peers (time, peak each) | plyx vs best peer, and vs the goal |")
    lines.append("| --- | --- | --- | --- | --- |")
    for row in report.rows:
        lines.append("| " + " | ".join(cell.replace("|", "\\|") for cell in row) + " |")
    lines += ["", "## Goals", ""]
    lines += [f"- {mark(met)}: {text}" for met, text in report.goals]
    text = "\n".join(lines) + "\n"
    REPORT.parent.mkdir(parents=True, exist_ok=True)
    REPORT.write_text(text, encoding="utf-8")
    say("\n" + text)
    say(f"(written to {REPORT})")
    sys.exit(1 if report.plyx_failed else 0)


if __name__ == "__main__":
    main()
