"""Whole-program timings of memopack on generated call-logging databases.

For every size and layout, the tools are run in turns (one run of each, then the next round), so
that the load of a shared machine falls on all of them alike:

  memopack      the packer, on a fresh copy of the generated files each run (the copy is made and
                flushed to disk before the clock starts), stdin from /dev/null, stdout to a file,
                run under memopack-measure, which reads its own peak resident set (VmHWM) and its
                I/O counters (/proc/PID/io) at its exit;
  memopack --check  the same, with --check: it reads the three files and writes nothing (the
                note gives the bytes read, rchar, and written, wchar: its standard output only);
  copy limit    copying the three generated files and flushing the copies to disk (read/write in
                1 MiB pieces and fsync, in this process): what any pass that writes new files
                cannot beat by much;
  io limit      reading the three files once and writing exactly as many bytes as the pack leaves
                (both tables and the new memo file, sized from memopack's run of the same set),
                each written file fsynced: the physical floor of the job;
  python3-dbf   the pack of Debian's python3-dbf module (peer_pack.py), small sizes only;
  journal write the undo journal's bytes (as the recorded pack wrote them) written in 1 MiB pieces
                to a new file and fsynced: the journal at the sequential write rate;
  far replay    the pack's own far reads, recorded (untimed) once per set by memopack-far-reads,
                replayed as direct random reads at queue depth 32, each widened to the 4096-byte
                page: by fio (its iolog) when installed, otherwise by memopack-replay.

The floor of a pack is io limit + journal write + far replay (their medians), each printed; every
row gives its ratio to it beside those to the io limit and the copy limit.

Cold runs: before every timed run the page cache is dropped (sync; echo 3 >
/proc/sys/vm/drop_caches) when this process may do so; otherwise the output says why and marks
the figures warm.

Layouts: "ordered", the generator's own order (each call's live memo shortly after its stale
ones, so live memos follow the record order); "reopened", a share of the calls reopened long
after newer ones (their live memo anywhere later in the file, out of record order); "shuffled",
every live memo up to a few MiB later than in record order (out of order within that distance)
and the marked records at the front; "front", the ordered layout with the marked records at the
front. Marked records are scattered otherwise.

Before a tool is run at a size, its time there is estimated from its times at smaller sizes
(probing at a tenth of the size when there are none); a run estimated past the budget is skipped
and reported, never waited for. A run that still overruns is killed at twice the budget.

Configuration comes from the command line (see run.sh, which maps the BENCH_* variables onto it).
Only the standard library is used; run it with /usr/bin/python3.
"""

import argparse
import json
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
BYTES_PER_RECORD_GUESS = 3800  # for two stale versions, until a generated set tells better
DISK_FACTOR = 2.6           # generated set + working copy + new memo file, with room to spare
DISK_MARGIN = 256 << 20
DROP_CACHES = "/proc/sys/vm/drop_caches"
LAYOUTS = ("ordered", "reopened", "shuffled", "front")
REPLAY_DEPTH = 32
REPLAY_ALIGNMENT = 4096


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


def files_size(directory):
    return sum(os.path.getsize(os.path.join(directory, n)) for n in DATA_FILES)


class PageCache:
    """Drops the page cache before each timed run, or says why it cannot."""

    def __init__(self, allow):
        self.reason = None
        if not allow:
            self.reason = "BENCH_WARM=1"
        else:
            try:
                self.drop()
            except OSError as error:
                self.reason = "cannot write %s (%s)" % (DROP_CACHES, error.strerror)

    @property
    def cold(self):
        return self.reason is None

    def drop(self):
        os.sync()
        with open(DROP_CACHES, "w") as f:
            f.write("3\n")

    def before_run(self):
        if self.cold:
            self.drop()


def copy_and_flush(source_dir, target_dir, limits=None):
    """Copies the three data files with plain reads and writes and fsyncs each copy. With
    `limits` (name -> bytes), only that many bytes of each file are written, the rest is read."""
    os.makedirs(target_dir)
    buffer = bytearray(COPY_PIECE)
    view = memoryview(buffer)
    for name in DATA_FILES:
        left = None if limits is None else limits[name]
        source = os.open(os.path.join(source_dir, name), os.O_RDONLY)
        target = os.open(os.path.join(target_dir, name), os.O_WRONLY | os.O_CREAT | os.O_TRUNC,
                         0o644)
        try:
            while True:
                got = os.readv(source, [buffer])
                if got == 0:
                    break
                take = got if left is None else min(got, left)
                done = 0
                while done < take:
                    done += os.write(target, view[done:take])
                if left is not None:
                    left -= take
            if left:
                os.write(target, bytes(left))  # an output larger than its input
            os.fsync(target)
        finally:
            os.close(source)
            os.close(target)


def header_record_count(path):
    with open(path, "rb") as f:
        head = f.read(8)
    return int.from_bytes(head[4:8], "little") if len(head) == 8 else None


class RunResult:
    def __init__(self, seconds, failure=None):
        self.seconds = seconds
        self.failure = failure
        self.peak_kib = None       # the program's own peak resident set
        self.io = {}               # /proc/PID/io at its exit
        self.output_bytes = None   # of the three files it leaves
        self.memo_after = None
        self.cpu_seconds = None    # user + system time of the program
        self.user_seconds = None
        self.sys_seconds = None


def run_measured(measure, command, cwd, timeout_s, out_path, report_path):
    """Runs `command` under memopack-measure; returns (its report as a dict, killed)."""
    with open(os.devnull, "rb") as stdin, open(out_path, "wb") as out:
        process = subprocess.Popen([measure, report_path] + command, cwd=cwd, stdin=stdin,
                                   stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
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
            process.wait()
        except BaseException:
            kill()
            process.wait()
            raise
        finally:
            timer.cancel()
    report = {}
    if os.path.exists(report_path):
        with open(report_path) as f:
            for pair in f.read().split():
                key, _, value = pair.partition("=")
                report[key] = value
        os.remove(report_path)
    return report, bool(killed)


class Database:
    """A generated set of the three files in its own directory."""

    def __init__(self, path, records, marked):
        self.path = path
        self.records = records
        self.marked = marked
        self.memo_bytes = os.path.getsize(os.path.join(path, MEMO_FILE))
        self.total_bytes = files_size(path)
        self.output_sizes = None  # name -> bytes, as memopack left them
        self.far = None           # the recorded pack's summary (memopack-far-reads), or None
        self.far_failure = None
        self.far_list = os.path.join(os.path.dirname(path), os.path.basename(path) + ".far")
        self.far_iolog = self.far_list + ".iolog"


class Tool:
    name = ""
    exponent = 2.0     # growth assumed when only one smaller time is known
    probes = True      # estimated from smaller sizes before it is run
    is_limit = False

    def available(self, records):
        """None, or the reason why the tool is not run at this size."""
        return None

    def run(self, db, work_dir, timeout_s, cache):
        raise NotImplementedError


class CopyLimit(Tool):
    name = "copy limit"
    exponent = 1.0
    probes = False
    is_limit = True

    def run(self, db, work_dir, timeout_s, cache):
        remove_tree(work_dir)
        cache.before_run()
        start = time.perf_counter()
        copy_and_flush(db.path, work_dir)
        result = RunResult(time.perf_counter() - start)
        result.output_bytes = db.total_bytes
        remove_tree(work_dir)
        return result


class IoLimit(Tool):
    name = "io limit"
    exponent = 1.0
    probes = False
    is_limit = True

    def run(self, db, work_dir, timeout_s, cache):
        if db.output_sizes is None:
            return RunResult(0.0, "no memopack run to size the writes")
        remove_tree(work_dir)
        cache.before_run()
        start = time.perf_counter()
        copy_and_flush(db.path, work_dir, db.output_sizes)
        result = RunResult(time.perf_counter() - start)
        result.output_bytes = sum(db.output_sizes.values())
        remove_tree(work_dir)
        return result


class JournalWrite(Tool):
    """The undo journal's bytes written sequentially and flushed: its term of the floor."""
    name = "journal write"
    exponent = 1.0
    probes = False
    is_limit = True

    def run(self, db, work_dir, timeout_s, cache):
        if db.far is None:
            return RunResult(0.0, db.far_failure or "no recorded pack to size the journal")
        remove_tree(work_dir)
        os.makedirs(work_dir)
        left = db.far["journal_bytes"]
        piece = bytes(COPY_PIECE)
        cache.before_run()
        start = time.perf_counter()
        target = os.open(os.path.join(work_dir, "Q5PACK.NEW"), os.O_WRONLY | os.O_CREAT, 0o600)
        try:
            while left > 0:
                left -= os.write(target, piece[:min(left, COPY_PIECE)])
            os.fsync(target)
        finally:
            os.close(target)
        result = RunResult(time.perf_counter() - start)
        result.output_bytes = db.far["journal_bytes"]
        remove_tree(work_dir)
        return result


class FarReplay(Tool):
    """The recorded pack's far reads replayed as direct random reads at queue depth 32."""
    name = "far replay"
    exponent = 1.0
    probes = False
    is_limit = True

    def __init__(self, replay, fio):
        self.replay = replay
        self.fio = fio  # the fio binary, or "" for the bench's own replay

    def run(self, db, work_dir, timeout_s, cache):
        if db.far is None:
            return RunResult(0.0, db.far_failure or "no recorded pack")
        if db.far["far"] == 0:
            result = RunResult(0.0)
            result.io = {"syscr": 0, "read_bytes": 0}
            return result
        memo = os.path.join(db.path, MEMO_FILE)
        if self.fio:
            command = [self.fio, "--name=far", "--read_iolog=" + db.far_iolog,
                       "--ioengine=libaio", "--direct=1", "--iodepth=%d" % REPLAY_DEPTH,
                       "--replay_no_stall=1", "--output-format=json"]
        else:
            command = [self.replay, memo, db.far_list, "--threads", str(REPLAY_DEPTH),
                       "--alignment", str(REPLAY_ALIGNMENT)]
        cache.before_run()
        try:
            done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                                  timeout=timeout_s, check=False)
        except subprocess.TimeoutExpired:
            return RunResult(float("nan"), "killed after the timeout")
        if done.returncode != 0:
            tail = (done.stderr or done.stdout)[-300:].decode("latin-1").strip()
            return RunResult(float("nan"), "exit code %d: %s" % (done.returncode, tail))
        result = RunResult(0.0)
        if self.fio:
            report = json.loads(done.stdout[done.stdout.find(b"{"):])
            job = report["jobs"][0]
            result.seconds = job["read"]["runtime"] / 1000.0
            result.io = {"syscr": job["read"]["total_ios"], "read_bytes": job["read"]["io_bytes"]}
        else:
            fields = dict(pair.split("=", 1) for pair in done.stdout.decode().split())
            result.seconds = float(fields["seconds"])
            result.io = {"syscr": int(fields["reads"]), "read_bytes": int(fields["bytes"])}
        if result.io["syscr"] < db.far["far"]:
            result.failure = "%d reads replayed of %d" % (result.io["syscr"], db.far["far"])
        return result


class PackerTool(Tool):
    """A program that packs the database in its working directory in place."""

    def __init__(self, measure):
        self.measure = measure

    def command(self):
        raise NotImplementedError

    def run(self, db, work_dir, timeout_s, cache):
        remove_tree(work_dir)
        copy_and_flush(db.path, work_dir)  # fresh, flushed copy; not part of the timing
        cache.before_run()
        out_path = work_dir + ".out"
        report, killed = run_measured(self.measure, self.command(), work_dir, timeout_s,
                                      out_path, work_dir + ".report")
        seconds = float(report.get("seconds", "nan"))
        code = int(report.get("exit", "-1"))
        failure = None
        if killed:
            failure = "killed after the timeout"
        elif not report:
            failure = "memopack-measure wrote no report"
        elif code != 0:
            with open(out_path, "rb") as f:
                tail = f.read()[-300:].decode("latin-1").strip().replace("\n", " | ")
            failure = "exit code %d: %s" % (code, tail)
        else:
            failure = self.check(db, work_dir)
        result = RunResult(seconds, failure)
        if failure is None:
            sizes = {n: os.path.getsize(os.path.join(work_dir, n)) for n in DATA_FILES}
            result.output_bytes = sum(sizes.values())
            result.memo_after = sizes[MEMO_FILE]
            self.outcome(db, sizes)
            kib = int(report.get("vmhwm_kib", "0"))
            result.peak_kib = kib if kib > 0 else None
            if "user_s" in report and "sys_s" in report:
                result.user_seconds = float(report["user_s"])
                result.sys_seconds = float(report["sys_s"])
                result.cpu_seconds = result.user_seconds + result.sys_seconds
            result.io = {k: int(report[k])
                         for k in ("rchar", "wchar", "syscr", "syscw", "read_bytes", "write_bytes")
                         if int(report.get(k, "-1")) >= 0}
        remove_tree(work_dir)
        os.remove(out_path)
        return result

    def outcome(self, db, sizes):
        pass

    def check(self, db, work_dir):
        live = db.records - db.marked
        for name in TABLE_FILES:
            count = header_record_count(os.path.join(work_dir, name))
            if count != live:
                return "%s holds %s records, %d expected" % (name, count, live)
        return None


class Memopack(PackerTool):
    name = "memopack"

    def __init__(self, measure, binary):
        PackerTool.__init__(self, measure)
        self.binary = binary

    def command(self):
        return [self.binary]

    def outcome(self, db, sizes):
        if db.output_sizes is None:
            db.output_sizes = sizes

    def check(self, db, work_dir):
        if not os.path.exists(os.path.join(work_dir, "Q5MEMO.BAK")):
            return "no Q5MEMO.BAK after exit code 0"
        return PackerTool.check(self, db, work_dir)


class MemopackCheck(PackerTool):
    """memopack --check: reads the three files once and writes nothing."""
    name = "memopack --check"
    exponent = 1.0

    def __init__(self, measure, binary):
        PackerTool.__init__(self, measure)
        self.binary = binary

    def command(self):
        return [self.binary, "--check"]

    def run(self, db, work_dir, timeout_s, cache):
        result = PackerTool.run(self, db, work_dir, timeout_s, cache)
        if result.failure is None:
            result.output_bytes = 0  # it writes no file
            result.memo_after = None
        return result

    def check(self, db, work_dir):
        names = sorted(os.listdir(work_dir))
        if names != sorted(DATA_FILES):
            return "the directory holds %s after --check" % " ".join(names)
        for name in DATA_FILES:
            if os.path.getsize(os.path.join(work_dir, name)) != os.path.getsize(
                    os.path.join(db.path, name)):
                return "%s changed size under --check" % name
        with open(work_dir + ".out", "rb") as f:
            if b"A pack would succeed." not in f.read():
                return "--check does not say that a pack would succeed"
        return None


class PythonDbf(PackerTool):
    name = "python3-dbf"

    def __init__(self, measure, script, max_records, unavailable):
        PackerTool.__init__(self, measure)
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

    def good(self):
        return [r for r in self.results if r.failure is None]

    def times(self):
        return [r.seconds for r in self.good()]

    def median(self):
        times = self.times()
        return statistics.median(times) if times else None

    def median_io(self, key):
        values = [r.io[key] for r in self.good() if key in r.io]
        return statistics.median(values) if values else None

    def failure(self):
        failed = [r.failure for r in self.results if r.failure is not None]
        return failed[0] if failed else None


def fit_exponent(points):
    """Least-squares slope of log(time) over log(records); None for fewer than two sizes."""
    pts = [(math.log(n), math.log(t)) for n, t in points if t and t > 0]
    if len(pts) < 2:
        return None
    mx = sum(x for x, _ in pts) / len(pts)
    my = sum(y for _, y in pts) / len(pts)
    sxx = sum((x - mx) ** 2 for x, _ in pts)
    if sxx == 0:
        return None
    return sum((x - mx) * (y - my) for x, y in pts) / sxx


class Bench:
    def __init__(self, args):
        self.args = args
        self.scratch = args.scratch
        self.cache = PageCache(not args.warm)
        self.tools = [Memopack(args.measure, args.memopack),
                      MemopackCheck(args.measure, args.memopack), CopyLimit(), IoLimit(),
                      JournalWrite(), FarReplay(args.replay, args.fio),
                      PythonDbf(args.measure, args.peer_script, args.peer_max,
                                args.peer_unavailable)]
        self.points = {}  # (tool name, layout) -> {records: seconds}
        self.bytes_per_record = BYTES_PER_RECORD_GUESS * (args.stale + 1) / 3.0
        self.cells = []
        self.skipped_sizes = []  # (records, reason)
        self.probes = {}  # (layout, records) -> Database, kept until the size is measured

    # Databases.

    def marked_count(self, records):
        return (records * self.args.marked_percent + 50) // 100

    def generate(self, records, layout, name):
        path = os.path.join(self.scratch, name)
        remove_tree(path)
        command = [self.args.sample, "--quiet", "--records", str(records),
                   "--seed", str(self.args.seed), "--marked-percent", str(self.args.marked_percent),
                   "--stale", str(self.args.stale), "--terminator", self.args.terminator]
        if layout in ("front", "shuffled"):
            command.append("--clustered")
        if layout == "shuffled":
            command += ["--shuffle", str(self.args.shuffle_mib)]
        if layout == "reopened":
            command += ["--reopened", str(self.args.reopened_percent)]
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

    def record_far_reads(self, db):
        """Packs a copy of the set once through memopack-far-reads (untimed), which writes the
        far reads for the replay and tells the journal's bytes."""
        work = os.path.join(self.scratch, "work")
        remove_tree(work)
        copy_and_flush(db.path, work)
        command = [self.args.far_reads, work, db.far_list, "--iolog", db.far_iolog,
                   "--iolog-path", os.path.join(db.path, MEMO_FILE),
                   "--alignment", str(REPLAY_ALIGNMENT)]
        start = time.perf_counter()
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, check=False)
        remove_tree(work)
        if done.returncode != 0:
            db.far_failure = "memopack-far-reads: exit code %d: %s" % (
                done.returncode, done.stderr[-300:].decode("latin-1").strip())
            log("  " + db.far_failure)
            return
        db.far = {k: int(v) for k, v in
                  (pair.split("=", 1) for pair in done.stdout.decode().split())}
        log("  recorded the pack's reads in %s s: %d reads of the memo file, %d far (%s), "
            "journal %s" % (fmt_seconds(time.perf_counter() - start), db.far["reads"],
                            db.far["far"], fmt_bytes(db.far["far_bytes"]),
                            fmt_bytes(db.far["journal_bytes"])))

    def remove_set(self, db):
        remove_tree(db.path)
        for path in (db.far_list, db.far_iolog):
            if os.path.exists(path):
                os.remove(path)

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
        result = tool.run(db, os.path.join(self.scratch, "work"), 2 * self.args.budget,
                          self.cache)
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
        if shortfall and layout == self.args.layouts[0]:
            self.skipped_sizes.append((records, shortfall))
        for cell in cells:
            cell.skip = cell.tool.available(records) or shortfall
        for cell in cells:
            if cell.skip or not cell.tool.probes:
                continue
            self.ensure_estimate(cell.tool, layout, records)
            cell.estimate = self.estimate(cell.tool, layout, records)
            if records > PROBE_FLOOR and cell.estimate is None:
                cell.skip = "no estimate: a smaller probe would already overrun the budget"
            elif cell.estimate is not None and cell.estimate > self.args.budget:
                cell.skip = "estimated %s s per run > budget %s s" % (
                    fmt_seconds(cell.estimate), fmt_seconds(self.args.budget))
        memopack_cell = cells[0]
        if memopack_cell.skip:
            for cell in cells:
                if isinstance(cell.tool, (IoLimit, JournalWrite, FarReplay)) and not cell.skip:
                    cell.skip = "memopack not run, so the bytes to write are not known"
        for db in self.probes.values():
            self.remove_set(db)
        self.probes.clear()
        active = [c for c in cells if not c.skip]
        if not active:
            return
        db = self.generate(records, layout, "db-%s-%d" % (layout, records))
        for cell in cells:
            cell.db = db
        if any(isinstance(c.tool, (JournalWrite, FarReplay)) for c in active):
            self.record_far_reads(db)
        work = os.path.join(self.scratch, "work")
        round_number = 0
        while True:
            todo = [c for c in active
                    if round_number == 0 or (len(c.results) < c.planned_runs and not c.failure())]
            if not todo:
                break
            for cell in todo:
                result = cell.tool.run(db, work, 2 * self.args.budget, self.cache)
                cell.results.append(result)
                log("  %-11s %4s %-9s run %d: %s s%s" % (
                    cell.tool.name, fmt_size(records), layout, len(cell.results),
                    fmt_seconds(result.seconds),
                    "" if result.failure is None else "  FAILED: " + result.failure))
                if round_number == 0:
                    fit = int(self.args.budget // max(result.seconds, 1e-6))
                    cell.planned_runs = max(1, min(self.args.runs, max(self.args.min_runs, fit)))
            round_number += 1
        for cell in active:
            if cell.median() is not None:
                self.record_point(cell.tool, layout, records, cell.median())
        self.remove_set(db)

    # The table.

    def limit_medians(self, kind):
        return {(c.records, c.layout): c.median() for c in self.cells if isinstance(c.tool, kind)}

    def floors(self):
        """(records, layout) -> (floor, io limit, journal write, far replay) in seconds, where
        all three terms were measured."""
        io = self.limit_medians(IoLimit)
        journal = self.limit_medians(JournalWrite)
        replay = self.limit_medians(FarReplay)
        floors = {}
        for key, io_s in io.items():
            terms = (io_s, journal.get(key), replay.get(key))
            if all(t is not None for t in terms):
                floors[key] = (sum(terms),) + terms
        return floors

    def floor_note(self, db, terms, journal_cell, replay_cell):
        _, io_s, journal_s, replay_s = terms
        note = "io limit %s s + journal %s s (%s at %.0f MB/s) + far reads %s s" % (
            fmt_seconds(io_s), fmt_seconds(journal_s), fmt_bytes(db.far["journal_bytes"]),
            db.far["journal_bytes"] / 1e6 / journal_s if journal_s > 0 else 0,
            fmt_seconds(replay_s))
        note += " (%d reads, %d of them past the bytes the sweep had read, %s as issued, %s from "
        "storage; %s, direct, depth %d)" % (
            db.far["far"], db.far.get("far_ahead", -1), fmt_bytes(db.far["far_bytes"]),
            fmt_bytes(replay_cell.median_io("read_bytes")),
            "fio" if self.args.fio else "memopack-replay", REPLAY_DEPTH)
        if replay_s > 0:
            note += ", %.0f reads/s" % (db.far["far"] / replay_s)
        return note

    def table(self):
        io_medians = self.limit_medians(IoLimit)
        copy_medians = self.limit_medians(CopyLimit)
        floors = self.floors()
        header = ("records", "layout", "tool", "runs", "median s", "min-max s", "user/sys s",
                  "x io", "x copy", "x floor", "in MB", "out MB", "read/in", "written/out",
                  "disk read/in", "reads", "writes", "peak MiB", "note")
        numeric = set(range(3, 18))
        rows = []
        by_key = {(c.records, c.layout, type(c.tool)): c for c in self.cells}
        for c in self.cells:
            io_limit = io_medians.get((c.records, c.layout))
            copy_limit = copy_medians.get((c.records, c.layout))
            floor = floors.get((c.records, c.layout))
            note = ""
            values = ["-"] * 15
            if c.skip:
                note = "skipped: " + c.skip
                if c.estimate is not None and io_limit:
                    note += " (about %.0fx the io limit)" % (c.estimate / io_limit)
            else:
                good = c.good()
                values[0] = str(len(c.results))
                values[7] = "%.0f" % (c.db.total_bytes / 1e6)
                m = c.median()
                if m is None:
                    note = "FAILED: " + c.failure()
                else:
                    times = c.times()
                    values[1] = fmt_seconds(m)
                    values[2] = "%s-%s" % (fmt_seconds(min(times)), fmt_seconds(max(times)))
                    user = [r.user_seconds for r in good if r.user_seconds is not None]
                    system = [r.sys_seconds for r in good if r.sys_seconds is not None]
                    if user and system:
                        values[3] = "%s/%s" % (fmt_seconds(statistics.median(user)),
                                               fmt_seconds(statistics.median(system)))
                    values[4] = "%.2f" % (m / io_limit) if io_limit else "-"
                    values[5] = "%.2f" % (m / copy_limit) if copy_limit else "-"
                    values[6] = "%.2f" % (m / floor[0]) if floor and floor[0] > 0 else "-"
                    out = good[-1].output_bytes
                    values[8] = "%.0f" % (out / 1e6) if out is not None else "-"
                    rchar = c.median_io("rchar")
                    wchar = c.median_io("wchar")
                    if rchar is not None:
                        values[9] = "%.2f" % (rchar / c.db.total_bytes)
                    if wchar is not None and out:
                        values[10] = "%.2f" % (wchar / out)
                    disk = c.median_io("read_bytes")
                    if disk is not None and self.cache.cold:
                        values[11] = "%.2f" % (disk / c.db.total_bytes)
                    for k, key in ((12, "syscr"), (13, "syscw")):
                        count = c.median_io(key)
                        if count is not None:
                            values[k] = "%d" % count
                    peaks = [r.peak_kib for r in good if r.peak_kib is not None]
                    if peaks:
                        values[14] = "%.1f" % (max(peaks) / 1024.0)
                    if c.failure():
                        note = "some runs FAILED: " + c.failure()
                if isinstance(c.tool, MemopackCheck) and c.median_io("rchar") is not None:
                    wrote = c.median_io("wchar")
                    note = (note + "; " if note else "") + (
                        "read %.1f MB; wrote %d bytes, its report on standard output" % (
                            c.median_io("rchar") / 1e6, wrote if wrote is not None else -1))
                if isinstance(c.tool, PythonDbf):
                    note = (note + "; " if note else "") + "memo file never compacted, no fsync"
                if isinstance(c.tool, FarReplay) and c.db.far is not None and m is not None:
                    note = (note + "; " if note else "") + "%d far reads of %d, %s, %s" % (
                        c.db.far["far"], c.db.far["reads"], fmt_bytes(c.db.far["far_bytes"]),
                        "fio" if self.args.fio else "memopack-replay (fio not installed)")
                if isinstance(c.tool, JournalWrite) and c.db.far is not None and m:
                    note = (note + "; " if note else "") + "%s at %.0f MB/s" % (
                        fmt_bytes(c.db.far["journal_bytes"]), c.db.far["journal_bytes"] / 1e6 / m)
            rows.append([fmt_size(c.records), c.layout, c.tool.name] + values + [note])
            if isinstance(c.tool, FarReplay):
                # The floor, right after its last term.
                row = ["-"] * 15
                row_note = "not measured: " + (c.skip or c.failure() or "a term is missing")
                if floor:
                    row[1] = fmt_seconds(floor[0])
                    row_note = self.floor_note(
                        c.db, floor, by_key.get((c.records, c.layout, JournalWrite)), c)
                    if io_limit:
                        row[4] = "%.2f" % (floor[0] / io_limit)
                    if copy_limit:
                        row[5] = "%.2f" % (floor[0] / copy_limit)
                    row[6] = "1.00"
                rows.append([fmt_size(c.records), c.layout, "floor"] + row + [row_note])
        widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
        lines = []
        for i, row in enumerate([header] + rows):
            cols = [str(v).rjust(widths[j]) if j in numeric else str(v).ljust(widths[j])
                    for j, v in enumerate(row)]
            lines.append("  ".join(cols).rstrip())
            if i == 0:
                lines.append("  ".join("-" * w for w in widths))
        return "\n".join(lines)

    def exponents(self):
        lines = ["Cost growth: least-squares slope of log(median time) over log(records)."]
        sizes = sorted({c.records for c in self.cells})
        spans = []
        if len(sizes) >= 2:
            spans.append((sizes[0], sizes[-1]))
            below = [n for n in sizes if n <= 1000000]
            if len(below) >= 2 and below[-1] != sizes[-1]:
                spans.insert(0, (below[0], below[-1]))
        for tool in self.tools:
            for layout in self.args.layouts:
                known = self.points.get((tool.name, layout), {})
                parts = []
                for low, high in spans:
                    pts = [(n, t) for n, t in known.items() if low <= n <= high]
                    slope = fit_exponent(pts)
                    if slope is not None:
                        parts.append("%.2f over %s-%s (%d sizes)" % (
                            slope, fmt_size(min(n for n, _ in pts)),
                            fmt_size(max(n for n, _ in pts)), len(pts)))
                if parts:
                    lines.append("  %-11s %-9s %s" % (tool.name, layout, "; ".join(parts)))
        for records, reason in self.skipped_sizes:
            lines.append("  %s records not run: %s" % (fmt_size(records), reason))
        return "\n".join(lines)

    def closing(self, records=1000000):
        """The rows of one size in words, for quoting."""
        by_key = {(c.records, c.layout, c.tool.name): c for c in self.cells}
        floors = self.floors()
        lines = []
        for layout in self.args.layouts:
            cell = by_key.get((records, layout, "memopack"))
            io_cell = by_key.get((records, layout, "io limit"))
            copy_cell = by_key.get((records, layout, "copy limit"))
            if cell is None or cell.median() is None:
                continue
            m = cell.median()
            text = "%s %s: memopack %s s" % (fmt_size(records), layout, fmt_seconds(m))
            for name, limit_cell in (("io limit", io_cell), ("copy limit", copy_cell)):
                if limit_cell is not None and limit_cell.median():
                    text += ", %.2fx the %s (%s s)" % (m / limit_cell.median(), name,
                                                       fmt_seconds(limit_cell.median()))
            floor = floors.get((records, layout))
            if floor and floor[0] > 0:
                text += ", %.2fx the floor (%s s = %s + journal %s + far reads %s)" % (
                    m / floor[0], fmt_seconds(floor[0]), fmt_seconds(floor[1]),
                    fmt_seconds(floor[2]), fmt_seconds(floor[3]))
            user = [r.user_seconds for r in cell.good() if r.user_seconds is not None]
            system = [r.sys_seconds for r in cell.good() if r.sys_seconds is not None]
            if user and system:
                text += "; cpu %s s user, %s s sys" % (fmt_seconds(statistics.median(user)),
                                                     fmt_seconds(statistics.median(system)))
            rchar = cell.median_io("rchar")
            wchar = cell.median_io("wchar")
            out = cell.good()[-1].output_bytes
            if rchar is not None:
                text += "; read %.2fx the input" % (rchar / cell.db.total_bytes)
            disk = cell.median_io("read_bytes")
            if disk is not None and self.cache.cold:
                text += " (%.2fx from storage)" % (disk / cell.db.total_bytes)
            if wchar is not None and out:
                text += ", wrote %.2fx the output" % (wchar / out)
            calls = (cell.median_io("syscr"), cell.median_io("syscw"))
            if None not in calls:
                text += "; %d reads, %d writes" % calls
            peaks = [r.peak_kib for r in cell.good() if r.peak_kib is not None]
            if peaks:
                text += "; peak RSS %.1f MiB" % (max(peaks) / 1024.0)
            lines.append(text)
        return lines


def stop_on_signal(number, frame):
    raise SystemExit(128 + number)


def main():
    # A stop of the bench unwinds through run_measured, which kills the program it is running.
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, stop_on_signal)
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--memopack", required=True)
    parser.add_argument("--sample", required=True)
    parser.add_argument("--measure", required=True)
    parser.add_argument("--peer-script", required=True)
    parser.add_argument("--peer-unavailable", default="")
    parser.add_argument("--peer-max", type=int, default=10000)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--sizes", default="10000 100000 1000000 3000000")
    parser.add_argument("--layouts", default="ordered reopened shuffled")
    parser.add_argument("--reopened-percent", type=int, default=20)
    parser.add_argument("--shuffle-mib", type=int, default=4)
    parser.add_argument("--far-reads", required=True)
    parser.add_argument("--replay", required=True)
    parser.add_argument("--fio", default="", help="the fio binary; empty: the bench's own replay")
    parser.add_argument("--budget", type=float, default=120.0)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--min-runs", type=int, default=3)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--marked-percent", type=int, default=10)
    parser.add_argument("--stale", type=int, default=2)
    # One 0x1A after each memo, as the call-logging program writes: the figures stay comparable
    # with the runs made before the generator's default became the pair.
    parser.add_argument("--terminator", default="single")
    parser.add_argument("--warm", action="store_true")
    parser.add_argument("--machine", default="")
    parser.add_argument("--table-out", default="")
    args = parser.parse_args()

    sizes = sorted(int(s) for s in args.sizes.split())
    args.layouts = args.layouts.split()
    for layout in args.layouts:
        if layout not in LAYOUTS:
            parser.error("unknown layout %s (%s)" % (layout, ", ".join(LAYOUTS)))
    args.runs = max(args.runs, 1)
    args.min_runs = max(1, min(args.min_runs, args.runs))
    bench = Bench(args)
    if bench.cache.cold:
        log("page cache dropped before every timed run: cold figures")
    else:
        log("page cache NOT dropped (%s): every figure is WARM" % bench.cache.reason)
    for records in sizes:
        for layout in args.layouts:
            log("%s records, %d%% marked, %s:" % (fmt_size(records), args.marked_percent, layout))
            bench.measure(records, layout)
    cache_line = ("COLD: the page cache was dropped (sync; echo 3 > %s) before every timed run."
                  % DROP_CACHES if bench.cache.cold else
                  "WARM: the page cache could not be dropped (%s); every figure is warm."
                  % bench.cache.reason)
    replay_line = ("far replay: the recorded far reads replayed by fio (%s), libaio, direct, "
                   "iodepth %d, no stalls" % (args.fio, REPLAY_DEPTH) if args.fio else
                   "far replay: fio is not installed; the far reads were replayed by "
                   "memopack-replay (%d threads, direct preads)" % REPLAY_DEPTH)
    notes = [
        cache_line,
        "median and min-max of the wall times over alternating rounds (one run of each tool per",
        "round); user/sys s: median user and system time of the program; x io, x copy, x floor =",
        "median / median of the io limit, of the copy limit and of the floor of the same size and",
        "layout. io limit: the three files read once and exactly the bytes the pack leaves written",
        "(both tables and the new memo file), each fsynced. copy limit: the three files copied",
        "with 1 MiB reads and writes, each copy fsynced. floor = io limit + journal write + far",
        "replay (their medians): journal write = the undo journal's bytes, as the recorded pack",
        "wrote them, written in 1 MiB pieces and fsynced (the sequential write rate); far replay =",
        "the pack's own reads of the old memo file away from its sweep, recorded untimed by",
        "memopack-far-reads (offsets and lengths as the pass issued them), each widened to %d"
        % REPLAY_ALIGNMENT,
        "bytes and read direct, %d at a time (reads: those replayed; disk read/in: the bytes"
        % REPLAY_DEPTH,
        "they took over the input).",
        replay_line + ".",
        "in/out MB: the three files before and after. read/in: rchar of /proc/PID/io over the",
        "input bytes; written/out: wchar over the output bytes; disk read/in: read_bytes (what",
        "storage delivered, cold runs only) over the input bytes; reads, writes: syscr and syscw",
        "(read and write calls), all read at the program's exit; peak MiB: the program's own",
        "VmHWM at its exit (medians and the highest peak over the runs). memopack's writes include",
        "its undo journal.",
        "python3-dbf: the records marked in Q5MEMO.DBF are marked in Q5MAIN.DBF too (the",
        "generator marks both alike) and both tables packed; it leaves Q5MEMO.DBT as it was.",
        "layouts: ordered = live memos in record order; reopened = %d%% of the calls reopened"
        % args.reopened_percent,
        "long after newer ones, their live memo anywhere later in the file; shuffled = every live",
        "memo up to %d MiB later than in record order (--shuffle %d) and the marked records at the"
        % (args.shuffle_mib, args.shuffle_mib),
        "front; front = marked at the front. %d%% of the records marked, %d stale versions per memo,"
        % (args.marked_percent, args.stale),
        "seed %d; budget %s s per run, %d to %d rounds; memos generated with --terminator %s."
        % (args.seed, fmt_seconds(args.budget), args.min_runs, args.runs, args.terminator),
    ]
    closing = bench.closing()
    if closing:
        notes += ["", "At 1M records (%s; %s):" % (args.machine or "this machine",
                                                   "cold" if bench.cache.cold else "WARM")]
        notes += ["  " + line for line in closing]
    text = (bench.table() + "\n\n" + bench.exponents() + "\n\n" + "\n".join(notes) + "\n")
    sys.stdout.write("\n" + text)
    if args.table_out:
        with open(args.table_out, "w") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
