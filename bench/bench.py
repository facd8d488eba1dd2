"""Whole-program timings of memopack on generated call-logging databases.

For every size and layout of marked records, the tools are run in turns (one run of each, then the
next round), so that the load of a shared machine falls on all of them alike:

  memopack      the packer, on a fresh copy of the generated files each run (the copy is made and
                flushed to disk before the clock starts), stdin from /dev/null, stdout to a file;
  copy limit    copying the three generated files and flushing the copies to disk (read/write in
                1 MiB pieces and fsync, in this process): what any pass that writes new files
                cannot beat by much;
  python3-dbf   the pack of Debian's python3-dbf module (peer_pack.py), small sizes only.

Before a tool is run at a size, its time there is estimated from its times at smaller sizes
(probing at a tenth of the size when there are none); a run estimated past the budget is skipped
and reported, never waited for. A run that still overruns is killed at twice the budget.

Configuration comes from the command line (see run.sh, which maps the BENCH_* variables onto it).
Only the standard library is used; run it with /usr/bin/python3.
"""

import argparse
import math
import os
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time

MEMO_FILE = "Q5MEMO.DBT"
TABLE_FILES = ("Q5MAIN.DBF", "Q5MEMO.DBF")
DATA_FILES = TABLE_FILES + (MEMO_FILE,)
COPY_PIECE = 1 << 20
PROBE_FLOOR = 1000          # smallest probe; sizes up to this are run without an estimate
BYTES_PER_RECORD_GUESS = 4000  # for two stale versions, until a generated set tells better
DISK_FACTOR = 2.6           # generated set + working copy + new memo file, with room to spare
DISK_MARGIN = 256 << 20


def log(text):
    sys.stderr.write(text + "\n")
    sys.stderr.flush()


def fmt_seconds(s):
    if s >= 100:
        return "%.0f" % s
    if s >= 10:
        return "%.1f" % s
    if s >= 1:
        return "%.2f" % s
    return "%.3f" % s


def fmt_bytes(n):
    if n is None:
        return "-"
    return "%.1f MB" % (n / 1e6)


def fmt_size(n):
    if n % 1000000 == 0:
        return "%dM" % (n // 1000000)
    if n % 1000 == 0:
        return "%dk" % (n // 1000)
    return str(n)


def remove_tree(path):
    if os.path.lexists(path):
        shutil.rmtree(path)


def copy_and_flush(source_dir, target_dir):
    """Copies the three data files with plain reads and writes and fsyncs each copy."""
    os.makedirs(target_dir)
    buffer = bytearray(COPY_PIECE)
    view = memoryview(buffer)
    for name in DATA_FILES:
        source = os.open(os.path.join(source_dir, name), os.O_RDONLY)
        target = os.open(os.path.join(target_dir, name), os.O_WRONLY | os.O_CREAT | os.O_TRUNC,
                         0o644)
        try:
            while True:
                got = os.readv(source, [buffer])
                if got == 0:
                    break
                done = 0
                while done < got:
                    done += os.write(target, view[done:got])
            os.fsync(target)
        finally:
            os.close(source)
            os.close(target)


def header_record_count(path):
    with open(path, "rb") as f:
        head = f.read(8)
    return int.from_bytes(head[4:8], "little") if len(head) == 8 else None


class RunResult:
    def __init__(self, seconds, peak_kib=None, memo_after=None, failure=None):
        self.seconds = seconds
        self.peak_kib = peak_kib
        self.memo_after = memo_after
        self.failure = failure


def run_timed(command, cwd, timeout_s, out_path):
    """Runs `command` in `cwd` and returns (wall seconds, exit status, peak RSS KiB, killed)."""
    with open(os.devnull, "rb") as stdin, open(out_path, "wb") as out:
        start = time.perf_counter()
        process = subprocess.Popen(command, cwd=cwd, stdin=stdin, stdout=out,
                                   stderr=subprocess.STDOUT, start_new_session=True)
        killed = []

        def kill():
            killed.append(True)
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

        timer = threading.Timer(timeout_s, kill)
        timer.start()
        try:
            _, status, usage = os.wait4(process.pid, 0)
        except BaseException:
            kill()
            os.wait4(process.pid, 0)
            raise
        finally:
            timer.cancel()
        seconds = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
    return seconds, process.returncode, usage.ru_maxrss, bool(killed)


class Database:
    """A generated set of the three files in its own directory."""

    def __init__(self, path, records, marked):
        self.path = path
        self.records = records
        self.marked = marked
        self.memo_bytes = os.path.getsize(os.path.join(path, MEMO_FILE))
        self.total_bytes = sum(os.path.getsize(os.path.join(path, n)) for n in DATA_FILES)


class Tool:
    name = ""
    exponent = 2.0     # growth assumed when only one smaller time is known
    measures_memory = True

    def available(self, records):
        """None, or the reason why the tool is not run at this size."""
        return None

    def run(self, db, work_dir, timeout_s):
        raise NotImplementedError


class CopyLimit(Tool):
    name = "copy limit"
    exponent = 1.0
    measures_memory = False

    def run(self, db, work_dir, timeout_s):
        remove_tree(work_dir)
        start = time.perf_counter()
        copy_and_flush(db.path, work_dir)
        seconds = time.perf_counter() - start
        remove_tree(work_dir)
        return RunResult(seconds, memo_after=db.memo_bytes)


class PackerTool(Tool):
    """A program that packs the database in its working directory in place."""

    def command(self):
        raise NotImplementedError

    def run(self, db, work_dir, timeout_s):
        remove_tree(work_dir)
        copy_and_flush(db.path, work_dir)  # fresh, flushed copy; not part of the timing
        out_path = work_dir + ".out"
        seconds, code, peak_kib, killed = run_timed(self.command(), work_dir, timeout_s, out_path)
        failure = None
        if killed:
            failure = "killed after %s s" % fmt_seconds(seconds)
        elif code != 0:
            with open(out_path, "rb") as f:
                tail = f.read()[-300:].decode("latin-1").strip().replace("\n", " | ")
            failure = "exit code %d: %s" % (code, tail)
        else:
            failure = self.check(db, work_dir)
        memo_after = None
        memo_path = os.path.join(work_dir, MEMO_FILE)
        if failure is None and os.path.exists(memo_path):
            memo_after = os.path.getsize(memo_path)
        remove_tree(work_dir)
        os.remove(out_path)
        return RunResult(seconds, peak_kib, memo_after, failure)

    def check(self, db, work_dir):
        live = db.records - db.marked
        for name in TABLE_FILES:
            count = header_record_count(os.path.join(work_dir, name))
            if count != live:
                return "%s holds %s records, %d expected" % (name, count, live)
        return None


class Memopack(PackerTool):
    name = "memopack"

    def __init__(self, binary):
        self.binary = binary

    def command(self):
        return [self.binary]

    def check(self, db, work_dir):
        if not os.path.exists(os.path.join(work_dir, "Q5MEMO.BAK")):
            return "no Q5MEMO.BAK after exit code 0"
        return PackerTool.check(self, db, work_dir)


class PythonDbf(PackerTool):
    name = "python3-dbf"

    def __init__(self, script, max_records, unavailable):
        self.script = script
        self.max_records = max_records
        self.unavailable = unavailable

    def available(self, records):
        if self.unavailable:
            return self.unavailable
        if records > self.max_records:
            return "peer run up to %s records only (it is quadratic)" % fmt_size(self.max_records)
        return None

    def command(self):
        return ["/usr/bin/python3", "-W", "ignore", self.script]


class Cell:
    """One row of the table: a tool at a size and layout."""

    def __init__(self, records, layout, tool):
        self.records = records
        self.layout = layout
        self.tool = tool
        self.results = []
        self.skip = None
        self.estimate = None
        self.planned_runs = 0
        self.db = None

    def median(self):
        times = [r.seconds for r in self.results if r.failure is None]
        return statistics.median(times) if times else None

    def failure(self):
        failed = [r.failure for r in self.results if r.failure is not None]
        return failed[0] if failed else None


class Bench:
    def __init__(self, args):
        self.args = args
        self.scratch = args.scratch
        self.tools = [Memopack(args.memopack), CopyLimit(),
                      PythonDbf(args.peer_script, args.peer_max, args.peer_unavailable)]
        self.points = {}  # (tool name, layout) -> {records: seconds}
        self.bytes_per_record = BYTES_PER_RECORD_GUESS * (args.stale + 1) / 3.0
        self.cells = []
        self.probes = {}  # (layout, records) -> Database, kept until the size is measured

    # Databases.

    def marked_count(self, records):
        return (records * self.args.marked_percent + 50) // 100

    def generate(self, records, layout, name):
        path = os.path.join(self.scratch, name)
        remove_tree(path)
        command = [self.args.sample, "--quiet", "--records", str(records),
                   "--seed", str(self.args.seed), "--marked-percent", str(self.args.marked_percent),
                   "--stale", str(self.args.stale)]
        if layout == "front":
            command.append("--clustered")
        start = time.perf_counter()
        subprocess.run(command + [path], check=True, stdin=subprocess.DEVNULL)
        db = Database(path, records, self.marked_count(records))
        log("  generated %s %s in %s s: %s" % (fmt_size(records), layout,
                                                fmt_seconds(time.perf_counter() - start),
                                                fmt_bytes(db.total_bytes)))
        self.bytes_per_record = db.total_bytes / max(records, 1)
        return db

    def disk_shortfall(self, records):
        need = DISK_FACTOR * self.bytes_per_record * records + DISK_MARGIN
        free = shutil.disk_usage(self.scratch).free
        if free < need:
            return "needs about %.1f GB of scratch space, %.1f GB free" % (need / 1e9, free / 1e9)
        return None

    # Estimates.

    def estimate(self, tool, layout, records):
        known = sorted((n, t) for n, t in self.points.get((tool.name, layout), {}).items()
                       if n < records)
        if not known:
            return None
        n1, t1 = known[-1]
        exponent = tool.exponent
        if len(known) >= 2:
            n0, t0 = known[-2]
            if t0 > 0 and t1 > 0:
                exponent = min(2.0, max(1.0, math.log(t1 / t0) / math.log(n1 / n0)))
        return t1 * (records / n1) ** exponent

    def record_point(self, tool, layout, records, seconds):
        self.points.setdefault((tool.name, layout), {})[records] = seconds

    def ensure_estimate(self, tool, layout, records):
        """Probes at a tenth of the size (recursively) until the tool's time can be estimated."""
        if records <= PROBE_FLOOR or self.estimate(tool, layout, records) is not None:
            return
        probe = max(PROBE_FLOOR, records // 10)
        self.ensure_estimate(tool, layout, probe)
        guess = self.estimate(tool, layout, probe)
        if guess is not None and guess > self.args.budget:
            return  # the probe itself would overrun; the estimate comes from below it
        db = self.probes.get((layout, probe))
        if db is None:
            db = self.generate(probe, layout, "probe-%s-%d" % (layout, probe))
            self.probes[(layout, probe)] = db
        result = tool.run(db, os.path.join(self.scratch, "work"), 2 * self.args.budget)
        log("  probe %s %s %s: %s s%s" % (tool.name, fmt_size(probe), layout,
                                          fmt_seconds(result.seconds),
                                          "" if result.failure is None
                                          else "  FAILED: " + result.failure))
        if result.failure is None:
            self.record_point(tool, layout, probe, result.seconds)

    # The measurement of one size and layout.

    def measure(self, records, layout):
        cells = [Cell(records, layout, tool) for tool in self.tools]
        self.cells.extend(cells)
        shortfall = self.disk_shortfall(records)
        for cell in cells:
            cell.skip = cell.tool.available(records) or shortfall
        for cell in cells:
            if cell.skip:
                continue
            self.ensure_estimate(cell.tool, layout, records)
            cell.estimate = self.estimate(cell.tool, layout, records)
            if records > PROBE_FLOOR and cell.estimate is None:
                cell.skip = "no estimate: a smaller probe would already overrun the budget"
            elif cell.estimate is not None and cell.estimate > self.args.budget:
                cell.skip = "estimated %s s per run > budget %s s" % (
                    fmt_seconds(cell.estimate), fmt_seconds(self.args.budget))
        for db in self.probes.values():
            remove_tree(db.path)
        self.probes.clear()
        active = [c for c in cells if not c.skip]
        if not active:
            return
        db = self.generate(records, layout, "db-%s-%d" % (layout, records))
        for cell in cells:
            cell.db = db
        work = os.path.join(self.scratch, "work")
        round_number = 0
        while True:
            todo = [c for c in active
                    if round_number == 0 or (len(c.results) < c.planned_runs and not c.failure())]
            if not todo:
                break
            for cell in todo:
                result = cell.tool.run(db, work, 2 * self.args.budget)
                cell.results.append(result)
                log("  %-11s %4s %-9s run %d: %s s%s" % (
                    cell.tool.name, fmt_size(records), layout, len(cell.results),
                    fmt_seconds(result.seconds),
                    "" if result.failure is None else "  FAILED: " + result.failure))
                if round_number == 0:
                    fit = int(self.args.budget // max(result.seconds, 1e-6))
                    cell.planned_runs = max(1, min(self.args.runs, fit))
            round_number += 1
        for cell in active:
            if cell.median() is not None:
                self.record_point(cell.tool, layout, records, cell.median())
        remove_tree(db.path)

    # The table.

    def table(self):
        copy_medians = {(c.records, c.layout): c.median() for c in self.cells
                        if isinstance(c.tool, CopyLimit)}
        header = ("records", "layout", "tool", "runs", "median s", "x copy", "peak MiB",
                  "memo before", "memo after", "note")
        rows = []
        for c in self.cells:
            limit = copy_medians.get((c.records, c.layout))
            note = ""
            runs = median = ratio = peak = before = after = "-"
            if c.skip:
                note = "skipped: " + c.skip
                if c.estimate is not None and limit:
                    note += " (ratio about %.0f)" % (c.estimate / limit)
            else:
                runs = str(len(c.results))
                before = fmt_bytes(c.db.memo_bytes)
                m = c.median()
                if m is None:
                    note = "FAILED: " + c.failure()
                else:
                    median = fmt_seconds(m)
                    ratio = "%.2f" % (m / limit) if limit else "-"
                    good = [r for r in c.results if r.failure is None]
                    if c.tool.measures_memory:
                        peak = "%.1f" % (max(r.peak_kib for r in good) / 1024.0)
                    after = fmt_bytes(good[-1].memo_after)
                    if c.failure():
                        note = "some runs FAILED: " + c.failure()
                if isinstance(c.tool, PythonDbf):
                    note = (note + "; " if note else "") + "memo file never compacted, no fsync"
            rows.append((fmt_size(c.records), c.layout, c.tool.name, runs, median, ratio, peak,
                         before, after, note))
        widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
        lines = []
        for i, row in enumerate([header] + rows):
            cols = [str(v).rjust(widths[j]) if j in (3, 4, 5, 6, 7, 8) else str(v).ljust(widths[j])
                    for j, v in enumerate(row)]
            lines.append("  ".join(cols).rstrip())
            if i == 0:
                lines.append("  ".join("-" * w for w in widths))
        return "\n".join(lines)


def stop_on_signal(number, frame):
    raise SystemExit(128 + number)


def main():
    # A stop of the bench unwinds through run_timed, which kills the program it is running.
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, stop_on_signal)
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--memopack", required=True)
    parser.add_argument("--sample", required=True)
    parser.add_argument("--peer-script", required=True)
    parser.add_argument("--peer-unavailable", default="")
    parser.add_argument("--peer-max", type=int, default=10000)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--sizes", default="10000 100000 1000000")
    parser.add_argument("--layouts", default="scattered front")
    parser.add_argument("--budget", type=float, default=120.0)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--marked-percent", type=int, default=10)
    parser.add_argument("--stale", type=int, default=2)
    parser.add_argument("--table-out", default="")
    args = parser.parse_args()

    sizes = sorted(int(s) for s in args.sizes.split())
    layouts = args.layouts.split()
    for layout in layouts:
        if layout not in ("scattered", "front"):
            parser.error("unknown layout %s (scattered or front)" % layout)
    bench = Bench(args)
    for records in sizes:
        for layout in layouts:
            log("%s records, %d%% marked, %s:" % (fmt_size(records), args.marked_percent, layout))
            bench.measure(records, layout)
    table = bench.table()
    notes = [
        "Median wall time of the runs; x copy = median / median of the copy limit of the same",
        "size and layout, measured in the same rounds. Peak memory: maximum resident set of the",
        "process (getrusage). Files warm in the page cache; every memopack and python3-dbf run",
        "works on a fresh copy, flushed to disk before its clock starts. Copy limit: the three",
        "files copied with 1 MiB reads and writes, each copy fsynced. python3-dbf: the records",
        "marked in Q5MEMO.DBF are marked in Q5MAIN.DBF too (the generator marks both alike) and",
        "both tables packed; it leaves Q5MEMO.DBT as it was and does not flush to disk.",
        "%d%% of the records marked, %d stale versions per memo, seed %d; budget %s s per run,"
        % (args.marked_percent, args.stale, args.seed, fmt_seconds(args.budget)),
        "up to %d runs per row, as many as fit the budget." % args.runs,
    ]
    text = table + "\n\n" + "\n".join(notes) + "\n"
    sys.stdout.write("\n" + text)
    if args.table_out:
        with open(args.table_out, "w") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
