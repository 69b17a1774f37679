#!/usr/bin/env python3
"""The README's demux benchmark tables, from the programs' outputs.

  demux_table.py DIR

DIR holds one output per program and run, named <fmt>-<run>.txt (as
bench/demux_runs.sh writes them). Prints two Markdown tables:

- the files of about 1 Mb/s and less (every file but the 20 Mb/s one):
  each cell gives libavformat's time over ours on the 10 min 1 Mb/s file in
  each run, then the range over all runs and those files; the faults, bytes
  per seek, landings, frames and bytes are the first run's on that file;
- the 20 Mb/s file: each cell gives the ratio in each run.

Each row ends with the machine's one-minute load average over its runs
(from uptime before and after each, as bench/demux_runs.sh records it) and
what a page fault cost in them (the programs measure it each round).

A row that a program refused (its two sides delivered different frames or
bytes) gives its reason instead of ratios.
"""
import os
import re
import sys

KEY_FILE = "10 min, 1 Mb/s"
HIGH_RATE = "10 min, 20 Mb/s"
FILE_LABEL = re.compile(r"^(\d+ min, [^(]*?) \(\d+ MB\)(?:, (.*))?$")


def parse(path):
    """{(container, mode): {file: row}} of one program's output."""
    rows = {}
    title = None
    heap = False
    notes = []
    loads = []
    faults = []
    for line in open(path, encoding="utf-8", errors="replace"):
        line = line.rstrip("\n")
        m = re.match(r"^load (?:before|after): .*load average: ([0-9.]+)", line)
        if m:
            loads.append(float(m.group(1)))
            continue
        m = re.match(r"^fault cost: ([0-9.]+)-([0-9.]+) us", line)
        if m:
            faults.extend(float(v) for v in m.groups())
            continue
        m = re.match(r"^== (.*) ==$", line)
        if m:
            title = re.sub(r" \(.*\)$", "", m.group(1))
            heap = False
            continue
        if line.startswith("Warm and handed back"):
            heap = True
            continue
        if line.startswith("note: "):
            notes.append(line[6:])
            continue
        if not re.match(r"^\d+ min", line) or "|" not in line:
            continue
        parts = line.split("|")
        m = FILE_LABEL.match(parts[0].strip())
        if not m:
            continue
        file, mode = m.group(1), m.group(2) or ""
        groups = [p.split() for p in parts[1:]]
        row = rows.setdefault((title, mode), {}).setdefault(file, {})
        if heap:
            ours, oflt, lavf, lflt, ratio = groups[0]
            row.update(open_warm=ratio, open_warm_faults=(oflt, lflt))
            row["read_faults_warm"] = tuple(groups[1])
            ours, oflt, lavf, lflt, ratio, floor = groups[2]
            row.update(read_back=ratio, read_back_faults=(oflt, lflt), read_back_floor=floor)
            if len(groups) > 3:  # the full read in a fresh process
                ours, oflt, lavf, lflt, ratio, floor = groups[3]
                row.update(read_fresh=ratio, read_fresh_faults=(oflt, lflt), read_fresh_floor=floor)
        else:
            o = groups[0]
            row.update(open=o[8], open_faults=(o[1], o[5]), open_probe=o[10])
            f = groups[1]
            row.update(first_seek=f[4])
            s = groups[2]
            row.update(seeks=s[6], seek_kb=(s[1], s[4]), landings=(s[7], s[8]))
            r = groups[3]
            row.update(read=r[2], floor_ratio=r[4])
            d = groups[4]
            row.update(frames=(d[0], d[1]), bytes=(d[2], d[3]))
    for note in notes:
        m = re.match(r"^(.*?): refused: (.*)$", note)
        if not m:
            continue
        lm = FILE_LABEL.match(m.group(1))
        if lm:
            for (t, mode), files in rows.items():
                if mode == (lm.group(2) or "") and lm.group(1) in files:
                    files[lm.group(1)]["refused"] = m.group(2)
    for files in rows.values():
        files["loads"] = loads
        files["fault_us"] = faults
    return rows


def number(text):
    try:
        return float(text)
    except ValueError:
        return None


def cell(runs, field, key_file, range_files):
    """'r1, r2 (lo–hi)': the key file's value in each run, the range over
    every run and file of the range."""
    firsts = [r.get(key_file, {}).get(field, "-") for r in runs]
    values = [number(r.get(f, {}).get(field, "-")) for r in runs for f in range_files]
    values = [v for v in values if v is not None]
    text = ", ".join(firsts)
    if len(values) > 1:
        text += " (%.2f–%.2f)" % (min(values), max(values))
    return text


def pair(run, key_file, field):
    v = run.get(key_file, {}).get(field)
    return "%s / %s" % v if v else "-"


def load(runs):
    """The range of the one-minute load average over the runs, and of what a
    page fault cost."""
    values = [v for r in runs for v in r.get("loads", [])]
    faults = [v for r in runs for v in r.get("fault_us", [])]
    text = "%.0f–%.0f" % (min(values), max(values)) if values else "-"
    if faults:
        text += "; fault %.0f–%.0f us" % (min(faults), max(faults))
    return text


def row_name(container, mode):
    return container + (", " + mode if mode else "")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    directory = sys.argv[1]
    by_fmt = {}
    for name in sorted(os.listdir(directory)):
        m = re.match(r"^([a-z0-9]+)-(\d+)\.txt$", name)
        if m:
            by_fmt.setdefault(m.group(1), []).append((int(m.group(2)), os.path.join(directory, name)))
    order = ["ts", "mpg", "mkv", "mp4", "avi", "flv", "ogg", "ape"]
    fmts = [f for f in order if f in by_fmt] + sorted(f for f in by_fmt if f not in order)
    table = []  # (name, [run rows])
    for fmt in fmts:
        parsed = [parse(path) for _, path in sorted(by_fmt[fmt])]
        for key in parsed[0]:
            table.append((row_name(*key), [p.get(key, {}) for p in parsed]))

    refusals = []
    print("| container | open + first frame, fresh process | page faults of that open, ours / lavf | "
          "open + first frame, warm by its own full read | first seek of an open | seeks on one open | "
          "read all, warm | page faults of that read, ours / lavf | read all, heap handed back | "
          "read all, ours over the floor | read all, fresh process | page faults of that read, ours / lavf | "
          "read all in a fresh process, ours over the floor | KB per seek, ours / lavf | "
          "at or before target, ours / lavf | frames, ours / lavf | bytes, ours / lavf | load; fault cost |")
    print("|---" * 18 + "|")
    for name, runs in table:
        files = [f for f in runs[0] if f not in (HIGH_RATE, "loads", "fault_us")]
        for run in runs:
            for f, row in run.items():
                if f not in ("loads", "fault_us") and "refused" in row:
                    refusals.append("%s, %s: %s" % (name, f, row["refused"]))
        first = runs[0]
        cells = [cell(runs, "open", KEY_FILE, files), pair(first, KEY_FILE, "open_faults"),
                 cell(runs, "open_warm", KEY_FILE, files), cell(runs, "first_seek", KEY_FILE, files),
                 cell(runs, "seeks", KEY_FILE, files), cell(runs, "read", KEY_FILE, files),
                 pair(first, KEY_FILE, "read_faults_warm"), cell(runs, "read_back", KEY_FILE, files),
                 cell(runs, "floor_ratio", KEY_FILE, files), cell(runs, "read_fresh", KEY_FILE, files),
                 pair(first, KEY_FILE, "read_fresh_faults"), cell(runs, "read_fresh_floor", KEY_FILE, files),
                 pair(first, KEY_FILE, "seek_kb"),
                 pair(first, KEY_FILE, "landings"), pair(first, KEY_FILE, "frames"), pair(first, KEY_FILE, "bytes"),
                 load(runs)]
        print("| %s | %s |" % (name, " | ".join(cells)))

    if any(HIGH_RATE in runs[0] for _, runs in table):
        print()
        print("| container, 20 Mb/s | open + first frame, fresh process | page faults of that open, ours / lavf | "
              "open + first frame, warm by its own full read | first seek of an open | seeks on one open | "
              "read all, warm | page faults of that read, ours / lavf | read all, heap handed back | "
              "read all, ours over the floor | read all, fresh process | page faults of that read, ours / lavf | "
              "read all in a fresh process, ours over the floor | frames, ours / lavf | bytes, ours / lavf | "
              "load; fault cost |")
        print("|---" * 16 + "|")
        for name, runs in table:
            if HIGH_RATE not in runs[0]:
                continue
            first = runs[0]
            cells = [cell(runs, "open", HIGH_RATE, []), pair(first, HIGH_RATE, "open_faults")]
            cells += [cell(runs, f, HIGH_RATE, []) for f in ("open_warm", "first_seek", "seeks", "read")]
            cells.append(pair(first, HIGH_RATE, "read_faults_warm"))
            cells += [cell(runs, f, HIGH_RATE, []) for f in ("read_back", "floor_ratio", "read_fresh")]
            cells.append(pair(first, HIGH_RATE, "read_fresh_faults"))
            cells.append(cell(runs, "read_fresh_floor", HIGH_RATE, []))
            cells += [pair(first, HIGH_RATE, "frames"), pair(first, HIGH_RATE, "bytes"), load(runs)]
            print("| %s | %s |" % (name, " | ".join(cells)))
    for r in refusals:
        print("\nrefused: " + r)


if __name__ == "__main__":
    main()
