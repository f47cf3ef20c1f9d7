#!/usr/bin/env python3
"""Writes a TOML document full of ${...} references for the interpolation benchmark.

Usage: gen_interp.py OUT.toml [--mb 5] [--seed 20240527]

A [defaults] table, some of whose values come from the environment
(PLYX_BENCH_REGION, PLYX_BENCH_TAG, PLYX_BENCH_PORT must be set when the file
is interpolated), then services of about 1.3 KB each. A service holds
whole-string references to defaults and to its own keys (a number, a float, a
date-time, an array element), embedded references in longer strings, chains
(log_file -> data_dir -> defaults.root; region -> defaults.region -> env),
a reference to the previous service's url, literal `$$` and bare `$` text.
About 16 references a KB: 5 MB holds about 81,000. Prints the size and the
number of references. The same seed gives the same bytes.
"""
import argparse
import random

TEAMS = "billing search ingest auth payments accounting metrics gateway".split()
WORDS = "requests events invoices sessions reports exports uploads alerts".split()

HEADER = """# generated interpolation benchmark
[defaults]
host = "internal.example.net"
port = 8443
admin_port = "${env:PLYX_BENCH_PORT}"
root = "/srv/apps"
region = "${env:PLYX_BENCH_REGION}"
image_tag = "${env:PLYX_BENCH_TAG}"
domain = "${defaults.region}.example.net"
cpu = 0.5
memory = 512

"""


def service(rng, n):
    s = f"services.svc{n}"
    team = rng.choice(TEAMS)
    lines = [
        f"[{s}]",
        f'name = "svc{n}"',
        f'team = "{team}"',
        f'owner = "{team}-oncall-{rng.randrange(100)}@example.com"',
        'host = "${defaults.host}"',
        'port = "${defaults.port}"',
        'metrics_port = "${defaults.admin_port}"',
        'region = "${defaults.region}"',
        f'url = "https://svc{n}.${{defaults.domain}}:${{{s}.port}}/api/v1"',
        f'data_dir = "${{defaults.root}}/svc{n}/data"',
        f'log_file = "${{{s}.data_dir}}/log/svc{n}.log"',
        f'cache_dir = "${{{s}.data_dir}}/cache"',
        f'image = "registry.example.com/${{{s}.team}}/svc{n}:${{defaults.image_tag}}"',
        f'description = "Service svc{n} handles {rng.choice(WORDS)} for the {team} team; '
        f'it costs $${rng.randrange(1, 100)} a day, or USD ${rng.randrange(1, 10)} off-peak."',
        f'runbook = "https://wiki.example.com/runbooks/{team}/svc{n}#on-call"',
        f'notes = "{" ".join(rng.choice(WORDS + TEAMS) for _ in range(rng.randrange(12, 24)))}"',
        f"replicas = {rng.randrange(1, 9)}",
        f"timeout = {rng.randrange(2, 40) / 2}",
        f"enabled = {'true' if rng.random() < 0.8 else 'false'}",
        f"deployed = 2024-{rng.randrange(1, 13):02d}-{rng.randrange(1, 29):02d}T07:32:00Z",
        f'released = "${{{s}.deployed}}"',
        f'tags = ["prod", "${{{s}.region}}", "tier-${{{s}.replicas}}"]',
        f'primary_tag = "${{{s}.tags[0]}}"',
    ]
    if n > 0:
        lines.append(f'upstream = "${{services.svc{n - 1}.url}}"')
    lines += [
        "",
        f"[{s}.limits]",
        'cpu = "${defaults.cpu}"',
        'memory = "${defaults.memory}"',
        f'summary = "cpu ${{{s}.limits.cpu}}, memory ${{{s}.limits.memory}} MB, '
        f'timeout ${{{s}.timeout}} s"',
        "",
        "",
    ]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--mb", type=float, default=5)
    parser.add_argument("--seed", type=int, default=20240527)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    target = int(args.mb * 1024 * 1024)
    size = 0
    references = 0
    with open(args.out, "w", encoding="utf-8", newline="\n") as out:
        n = 0
        text = HEADER
        while True:
            out.write(text)
            size += len(text.encode("utf-8"))
            references += text.count("${")
            if size >= target:
                break
            text = service(rng, n)
            n += 1
    print(f"{args.out}: {size / 2**20:.1f} MiB, {n} services, {references} references")


if __name__ == "__main__":
    main()
