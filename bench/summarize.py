#!/usr/bin/env python3
"""Prints the benchmark's report, as Markdown, from what bench/run.sh left in WORKDIR.

usage: summarize.py WORKDIR
       summarize.py --readme README REPORT

WORKDIR/run.tsv holds the run's settings, its machine and every command as typed (tab-separated
"key value..." lines); WORKDIR/times/roundR-LAYOUT-SIZE.json are hyperfine's exports,
WORKDIR/times/COMMAND-LAYOUT-SIZE.log the terminal runs (one "seconds KiB status" line each),
WORKDIR/rss/LAYOUT-SIZE-COMMAND the peak resident memory in KiB as GNU time reports it, one
line for each program of the command.

With --readme, the text of REPORT replaces what stands between the report's marker lines in
README.
"""
import glob
import json
import os
import statistics
import sys

LAYOUTS = ["brief", "colour"]
WAYS = {
    "null": "stdout to /dev/null",
    "file": "stdout to a file",
    "tty": "on an 80 x 25 terminal (tmux)",
}
# trijam's ways on the input with LF line ends: "lf-" and the way.
LF_WAYS = ["lf-" + way for way in WAYS]
# The floor (floor.cpp): the least work that writes trijam's files and stream, both redirected
# ways.
FLOORS = {"floor-null": "floor, stdout to /dev/null", "floor-file": "floor, stdout to a file"}
PEERS = {
    "mawk": "mawk one-liner",
    "gawk": "gawk one-liner",
    "paste": "tr, grep -v, paste (brief only)",
    "cat": "cat, the bytes moved once",
    "mawk-full": "trijam.awk under mawk",
    "gawk-full": "trijam.awk under gawk",
}
TARGET_SIZE = 200000
LF_MOST = 1.05  # the LF input's time, at most this times the CR LF input's, each way
MEMORY_SIZES = (10000, 1000000)
MEMORY_MOST = 8  # MiB
FLOOR_SIZES = (200000, 1000000)
FLOOR_MOST = {"null": 1.3, "file": 1.5}  # trijam's time, at most this times the floor's
SMALL_SIZE = 10000  # where trijam is no slower than the baseline
BEGIN = "<!-- report: begin (bench/run.sh --readme writes what follows) -->"
END = "<!-- report: end -->"


def label(command):
    if command.startswith("base-"):
        return f"baseline trijam, {WAYS[command[5:]]}"
    if command.startswith("lf-"):
        return f"trijam on the LF input, {WAYS[command[3:]]}"
    if command in WAYS:
        return f"trijam, {WAYS[command]}"
    if command in FLOORS:
        return FLOORS[command]
    return PEERS[command]


def floor_of(command):
    """The floor a command is divided by: the one whose standard output goes the same way;
    to /dev/null for the terminal, and for the peers, which write no stream."""
    return "floor-file" if command.endswith("file") else "floor-null"


def read_run(work):
    settings, typed, runs, sizes = {}, {}, {}, {}
    with open(os.path.join(work, "run.tsv")) as run:
        for line in run:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "command":
                typed[(fields[1], fields[2])] = fields[3]
            elif fields[0] == "runs":
                runs[int(fields[1])] = int(fields[2])
            elif fields[0] == "bytes":
                sizes[(fields[1], int(fields[2]))] = [int(n) for n in fields[3].split()]
            else:
                settings[fields[0]] = fields[1]
    return settings, typed, runs, sizes


def medians(work, layout, size, commands):
    found = {command: [] for command in commands}
    for path in glob.glob(os.path.join(work, "times", f"round*-{layout}-{size}.json")):
        with open(path) as export:
            for result in json.load(export)["results"]:
                found[result["command"]].extend(result["times"])
    for command in commands:
        log = os.path.join(work, "times", f"{command}-{layout}-{size}.log")
        if os.path.exists(log):
            with open(log) as lines:
                found[command] = [float(line.split()[0]) for line in lines if line.strip()]
    # The runs to /dev/null that the stopwatch timed in the pane, between the terminal's runs.
    for command in (c for c in commands if c.endswith("tty")):
        log = os.path.join(work, "times", f"{command[:-3]}pane-null-{layout}-{size}.log")
        if os.path.exists(log):
            with open(log) as lines:
                found[command[:-3] + "pane-null"] = [
                    float(line.split()[0]) for line in lines if line.strip()]
    return {command: statistics.median(values) for command, values in found.items()}


def terminal_against(medians_of_column, tty):
    """What the terminal's time is divided by: the runs to /dev/null timed the same way in the
    pane when there are any, else the redirected runs that hyperfine timed."""
    pane = tty[:-3] + "pane-null"
    return pane if pane in medians_of_column else tty[:-3] + "null"


def rss_mib(work, layout, size, command):
    """Peak memory of a command, the sum over its programs (they run side by side)."""
    with open(os.path.join(work, "rss", f"{layout}-{size}-{command}")) as report:
        return sum(int(line) for line in report if line.strip()) / 1024


def table(header, rows, align_first=1):
    out = ["| " + " | ".join(header) + " |",
           "|" + "---|" * align_first + "---:|" * (len(header) - align_first)]
    out += ["| " + " | ".join(row) + " |" for row in rows]
    return "\n".join(out)


def targets(work, sizes, median, commands, lf_ways, ways):
    """The targets, as (goal, [(text, held)]) for each goal the project set; held is None where
    the run did not measure what a target needs."""
    goals = []

    verdicts = []
    if TARGET_SIZE in sizes:
        for layout in LAYOUTS:
            m = median[(layout, TARGET_SIZE)]
            for way, most, of in (("null", 0.55, "mawk"), ("file", 0.7, "mawk"),
                                  ("tty", 1.1, terminal_against(m, "tty"))):
                ratio = m[way] / m[of]
                against = (f"trijam, {WAYS['null']}, timed the same way in the pane"
                           if of.endswith("pane-null") else label(of))
                verdicts.append((f"{layout}, {TARGET_SIZE:,} triangles, trijam {WAYS[way]}: at "
                                 f"most {most:.2f} x {against} ({ratio:.2f} x)",
                                 ratio <= most))
    else:
        verdicts.append((f"not measured (no run at {TARGET_SIZE:,} triangles)", None))
    goals.append(("**Ahead of what a user would type instead**, and as fast on a terminal as "
                  "with standard output to /dev/null:", verdicts))

    verdicts = []
    if TARGET_SIZE in sizes:
        for layout in LAYOUTS:
            m = median[(layout, TARGET_SIZE)]
            for way in lf_ways:
                ratio = m[way] / m[way[3:]]
                verdicts.append((f"{layout}, {TARGET_SIZE:,} triangles, trijam {WAYS[way[3:]]}: "
                                 f"the LF input at most {LF_MOST:.2f} x the CR LF input "
                                 f"({ratio:.3f} x)", ratio <= LF_MOST))
    else:
        verdicts.append((f"not measured (no run at {TARGET_SIZE:,} triangles)", None))
    goals.append(("**LF line ends at full speed**: files as the Linux build of Fractint writes "
                  "them convert as fast as those with CR LF ends:", verdicts))

    verdicts = []
    if all(size in sizes for size in MEMORY_SIZES):
        for layout in LAYOUTS:
            for way in list(WAYS) + lf_ways:
                small, big = (rss_mib(work, layout, s, way) for s in MEMORY_SIZES)
                verdicts.append((f"{layout}, {label(way)}: peak memory under {MEMORY_MOST} MiB "
                                 f"at 10,000 and 1,000,000 triangles and the same within 1 MiB "
                                 f"({small:.1f}, {big:.1f} MiB)",
                                 small < MEMORY_MOST and big < MEMORY_MOST and
                                 abs(big - small) <= 1))
    else:
        verdicts.append(("not measured (no run at 10,000 and 1,000,000 triangles)", None))
    goals.append(("**Memory that does not grow with the file**:", verdicts))

    verdicts = []
    for size in FLOOR_SIZES:
        if size not in sizes:
            verdicts.append((f"at {size:,} triangles: not measured (not in this run)", None))
            continue
        for layout in LAYOUTS:
            m = median[(layout, size)]
            for way, most in FLOOR_MOST.items():
                if floor_of(way) not in m:
                    continue
                ratio = m[way] / m[floor_of(way)]
                verdicts.append((f"{layout}, {size:,} triangles, trijam {WAYS[way]}: at most "
                                 f"{most:.1f} x {label(floor_of(way))} ({ratio:.2f} x)",
                                 ratio <= most))
        for layout in LAYOUTS:
            m = median[(layout, size)]
            peers = [p for p in PEERS if p != "cat" and p in commands[layout]]
            fastest = min(peers, key=lambda p: m[p])
            name = label(fastest).replace(" (brief only)", "")
            for way in ("null", "file"):
                ratio = m[way] / m[fastest]
                verdicts.append((f"{layout}, {size:,} triangles, trijam {WAYS[way]}: faster than "
                                 f"every peer but cat ({ratio:.2f} x the fastest, {name})",
                                 ratio < 1))
    if SMALL_SIZE not in sizes:
        verdicts.append((f"at {SMALL_SIZE:,} triangles: not measured (not in this run)", None))
    elif not any(w.startswith("base-") for w in ways):
        verdicts.append((f"{SMALL_SIZE:,} triangles, no slower than the baseline: not measured "
                         "(no baseline program given)", None))
    else:
        for layout in LAYOUTS:
            m = median[(layout, SMALL_SIZE)]
            for way in WAYS:
                ratio = m[way] / m["base-" + way]
                verdicts.append((f"{layout}, {SMALL_SIZE:,} triangles, trijam {WAYS[way]}: no "
                                 f"slower than the baseline the same way ({ratio:.2f} x)",
                                 ratio <= 1))
    for layout in LAYOUTS:
        for way in list(WAYS) + lf_ways:
            peaks = [rss_mib(work, layout, s, way) for s in sizes]
            counts = [f"{s:,}" for s in sizes]
            counts = ", ".join(counts[:-1]) + " and " + counts[-1] if len(counts) > 1 else counts[0]
            shown = ", ".join(f"{peak:.1f}" for peak in peaks)
            verdicts.append((f"{layout}, {label(way)}: peak memory under {MEMORY_MOST} MiB at "
                             f"every size of the run, {counts} triangles ({shown} MiB)",
                             max(peaks) < MEMORY_MOST))
    goals.append(("**Close to the floor**, the least work that writes the same files and "
                  "stream, and faster than every peer that converts (the pipeline's wall time "
                  "included), with no loss on small files and little memory at every size:",
                  verdicts))
    return goals


def report(work):
    settings, typed, runs, files = read_run(work)
    sizes = [int(size) for size in settings["sizes"].split()]
    rounds = int(settings["rounds"])
    commands = {layout: [c for (l, c) in typed if l == layout] for layout in LAYOUTS}
    ways = [c for c in commands["brief"] if c.startswith("base-") or c in WAYS or c in LF_WAYS]
    lf_ways = [c for c in ways if c in LF_WAYS]
    floors = [c for c in commands["brief"] if c in FLOORS]
    order = ways + floors + list(PEERS)
    median = {(l, s): medians(work, l, s, commands[l]) for l in LAYOUTS for s in sizes}
    columns = [(l, s) for l in LAYOUTS for s in sizes]
    column_names = [f"{l} {s:,}" for l, s in columns]

    def cell(value, layout, command, digits):
        return "–" if command not in commands[layout] else f"{value:.{digits}f}"

    out = []
    out.append(f"- Machine: {settings['cores']} cores ({settings['cpu']}), {settings['memory']}, "
               f"{settings['system']}, {settings['filesystem']} file system.")
    counts = ", ".join(f"{runs[s]} at {s:,} triangles" for s in sizes)
    out.append(f"- Run: started {settings['started']}; finished {settings['finished']}; "
               f"{rounds} round{'s' if rounds > 1 else ''}, each with a command's runs one after "
               f"another ({counts}); medians of all runs of a command.")
    out.append(f"- trijam {settings['trijam']}; {settings['tools']}.")

    out.append("\n#### Files, MB\n")
    rows = [[what] + [f"{files[c][i] / 1e6:.1f}" for c in columns]
            for i, what in enumerate(["input", "output", "trijam's standard output",
                                      "input with LF line ends"])
            if all(len(files[c]) > i for c in columns)]
    out.append(table(["file"] + column_names, rows))

    out.append("\n#### Commands (in a directory holding IN.RAY)\n")
    for command in (c for c in order if not c.startswith("base-") and c not in lf_ways):
        forms = [typed[(l, command)] for l in LAYOUTS if (l, command) in typed]
        if len(forms) == 1 or forms[0] == forms[1]:
            out.append(f"- {label(command)}: `{forms[0]}`")
        elif forms[1] == forms[0].replace(" -b", " -c"):
            out.append(f"- {label(command)}: `{forms[0]}` (colour: -c)")
        else:
            out += [f"- {label(command)}, {l}: `{text}`" for l, text in zip(LAYOUTS, forms)]
    if lf_ways:
        out.append("- trijam on the LF input: the same three commands, in a directory whose "
                   "IN.RAY is the same file with LF line ends")
    if "base-null" in ways:
        out.append("- baseline trijam: the same three commands with the baseline program")

    out.append("\n#### Median time, milliseconds\n")
    rows = []
    for command in order:
        rows.append([label(command)] + [
            cell(1000 * median[c].get(command, 0), c[0], command, 1) for c in columns])
    out.append(table(["command"] + column_names, rows))

    out.append("\n#### trijam's time divided by the mawk one-liner's\n")
    rows = [[label(way)] + [f"{median[c][way] / median[c]['mawk']:.2f}" for c in columns]
            for way in ways]
    for tty in (w for w in ways if w.endswith("tty")):
        rows.append([{"base-": "baseline: ", "lf-": "LF input: "}.get(tty[:-3], "") +
                     "terminal ÷ stdout to /dev/null (both timed in the pane)"] +
                    [f"{median[c][tty] / median[c][terminal_against(median[c], tty)]:.2f}"
                     for c in columns])
    out.append(table(["trijam"] + column_names, rows))

    if lf_ways:
        out.append("\n#### trijam on the LF input: its time divided by trijam's on the CR LF "
                   "input, the same way\n")
        rows = [[WAYS[way[3:]]] + [f"{median[c][way] / median[c][way[3:]]:.3f}" for c in columns]
                for way in lf_ways]
        out.append(table(["trijam"] + column_names, rows))

    out.append("\n#### trijam's time divided by each peer's\n")
    peers = list(PEERS) + ["null"] + (["baseline"] if "base-null" in ways else [])
    header = ["layout", "triangles", "trijam"] + [
        "trijam > /dev/null" if p == "null" else "baseline, same way" if p == "baseline"
        else PEERS[p] for p in peers]
    rows = []
    for layout, size in columns:
        m = median[(layout, size)]
        for way in (w for w in ways if w in WAYS):
            row = [layout, f"{size:,}", WAYS[way]]
            for peer in peers:
                against = "base-" + way if peer == "baseline" else peer
                row.append(cell(m[way] / m[against] if against in m else 0, layout, against, 2))
            rows.append(row)
    out.append(table(header, rows, align_first=3))

    if floors:
        out.append("\n#### Each command's time divided by the floor's\n")
        rows = []
        for command in (c for c in order if c not in FLOORS):
            rows.append([label(command), label(floor_of(command))] + [
                cell(median[c][command] / median[c][floor_of(command)]
                     if command in commands[c[0]] else 0, c[0], command, 2) for c in columns])
        for command in floors:
            rows.append([label(command), PEERS["cat"]] + [
                f"{median[c][command] / median[c]['cat']:.2f}" for c in columns])
        out.append(table(["command", "divided by"] + column_names, rows, align_first=2))
        out.append("\nEach way is divided by the floor's time the same way; the terminal by the "
                   "floor's to /dev/null (the terminal's time is the stopwatch's, in the pane), "
                   "the LF input's rows by the floor's on the CR LF input, and the peers, which "
                   "write no stream, by the floor's to /dev/null.")

    out.append("\n#### Peak resident memory, MiB (GNU time %M, summed over a pipeline)\n")
    rows = []
    for command in order:
        rows.append([label(command)] + [
            cell(rss_mib(work, l, s, command) if command in commands[l] else 0, l, command, 1)
            for l, s in columns])
    out.append(table(["command"] + column_names, rows))

    out.append("\n#### Targets (medians of this run)\n")
    for goal, verdicts in targets(work, sizes, median, commands, lf_ways, ways):
        out.append(f"{goal}\n")
        for text, held in verdicts:
            out.append(f"- {text}" if held is None else
                       f"- {'met' if held else 'MISSED'}: {text}")
        out.append("")
    out.pop()
    return "\n".join(out) + "\n"


def put_into_readme(readme, report_path):
    with open(readme) as page:
        text = page.read()
    with open(report_path) as new:
        body = new.read()
    start, end = text.index(BEGIN) + len(BEGIN), text.index(END)
    with open(readme, "w") as page:
        page.write(text[:start] + "\n\n" + body + "\n" + text[end:])


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--readme":
        put_into_readme(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 2:
        sys.stdout.write(report(sys.argv[1]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
