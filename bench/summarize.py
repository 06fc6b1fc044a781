#!/usr/bin/env python3
"""Prints the benchmark's tables from the raw timings that bench/run.sh left in WORKDIR.

usage: summarize.py WORKDIR ROUNDS RUNS

WORKDIR/times/roundN-LAYOUT.json are hyperfine's exports, WORKDIR/times/tty-LAYOUT.log the
terminal runs (one "seconds KiB status" line each), WORKDIR/rss/LAYOUT-SIZE-COMMAND the peak
resident memory in KiB as GNU time reports it.
"""
import glob
import json
import os
import statistics
import sys

LAYOUTS = ["brief", "colour"]
NAMES = {
    "null": "trijam, stdout to /dev/null",
    "file": "trijam, stdout to a file",
    "tty": "trijam on an 80 x 25 terminal (tmux)",
    "mawk": "awk program under mawk",
    "gawk": "awk program under gawk",
    "cat": "cat input > output (floor)",
}
SHORT = {"null": "> /dev/null", "file": "> file", "tty": "on the terminal"}
PEERS = ["mawk", "gawk", "cat"]
TRIJAMS = ["null", "file", "tty"]


def times(work, layout):
    found = {name: [] for name in NAMES}
    for path in sorted(glob.glob(os.path.join(work, "times", f"round*-{layout}.json"))):
        with open(path) as export:
            for result in json.load(export)["results"]:
                found[result["command"]].extend(result["times"])
    with open(os.path.join(work, "times", f"tty-{layout}.log")) as log:
        found["tty"] = [float(line.split()[0]) for line in log if line.strip()]
    return {name: statistics.median(values) for name, values in found.items()}


def rss_mib(work, layout, size, command):
    with open(os.path.join(work, "rss", f"{layout}-{size}-{command}")) as report:
        lines = [line for line in report.read().split("\n") if line.strip()]
    return int(lines[-1]) / 1024


def main():
    work, rounds, runs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    median = {layout: times(work, layout) for layout in LAYOUTS}

    print(f"### Median seconds on 200,000 triangles ({rounds} rounds x {runs} runs of each)\n")
    print("| command | brief | colour |")
    print("|---|---:|---:|")
    for name, label in NAMES.items():
        print(f"| {label} | " + " | ".join(f"{median[l][name]:.3f}" for l in LAYOUTS) + " |")

    print("\n### Ratios: trijam's median divided by each peer's\n")
    columns = PEERS + ["null"]
    print("| layout | trijam | " + " | ".join(
        "trijam > /dev/null" if c == "null" else c for c in columns) + " |")
    print("|---|---|" + "---:|" * len(columns))
    for layout in LAYOUTS:
        for trijam in TRIJAMS:
            cells = [f"{median[layout][trijam] / median[layout][c]:.2f}" for c in columns]
            print(f"| {layout} | {SHORT[trijam]} | " + " | ".join(cells) + " |")

    print("\n### Peak resident memory, MiB (GNU time %M)\n")
    sizes = [10000, 1000000]
    print("| command | " + " | ".join(f"{l} {s:,}" for l in LAYOUTS for s in sizes) + " |")
    print("|---|" + "---:|" * (len(LAYOUTS) * len(sizes)))
    for name, label in NAMES.items():
        cells = [f"{rss_mib(work, l, s, name):.1f}" for l in LAYOUTS for s in sizes]
        print(f"| {label} | " + " | ".join(cells) + " |")

    print("\n### Targets\n")
    verdicts = []
    for layout in LAYOUTS:
        m = median[layout]
        fastest = min(m["mawk"], m["gawk"])
        verdicts.append((f"{layout}: trijam > /dev/null at most the fastest awk "
                         f"({m['null']:.3f} s vs {fastest:.3f} s)", m["null"] <= fastest))
        verdicts.append((f"{layout}: trijam on the terminal at most 1.3 x trijam > /dev/null "
                         f"({m['tty'] / m['null']:.2f} x)", m["tty"] <= 1.3 * m["null"]))
        for trijam in TRIJAMS:
            small, large = (rss_mib(work, layout, s, trijam) for s in sizes)
            verdicts.append((f"{layout}: {NAMES[trijam]}: peak memory below 8 MiB and within 1 MiB "
                             f"from 10,000 to 1,000,000 triangles ({small:.1f}, {large:.1f} MiB)",
                             large < 8 and small < 8 and abs(large - small) <= 1))
    for text, held in verdicts:
        print(f"- {'met' if held else 'MISSED'}: {text}")


if __name__ == "__main__":
    main()
