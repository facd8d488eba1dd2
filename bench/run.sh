#!/usr/bin/env bash
# Whole-program benchmark of memopack: builds the release binaries into build-bench, generates
# sample databases in a scratch directory under it, times memopack and memopack --check against
# the io limit, the copy limit, the floor (the io limit, the journal written at the sequential
# rate and the pack's own far reads replayed as direct random reads) and the pack of python3-dbf,
# with the page cache dropped before every timed run when it can be (bench.py does the timing),
# prints the table and removes the scratch files.
#
# Settings (environment):
#   BENCH_SIZES      record counts to measure (default "10000 100000 1000000 3000000"; a size
#                    whose data sets do not fit the free disk is reported as skipped)
#   BENCH_LAYOUTS    "ordered" (live memos in record order), "reopened" (a share of the calls
#                    reopened long after, their live memos out of record order), "shuffled"
#                    (every live memo up to BENCH_SHUFFLE_MIB later than in record order, the
#                    marked records at the front), "front" (marked records at the front); default
#                    "ordered reopened shuffled"
#   BENCH_SHUFFLE_MIB  how far the shuffled layout moves the live memos (default 4)
#   BENCH_REPLAY     "fio" or "own": which replays the far reads (default: fio when installed,
#                    otherwise the bench's own memopack-replay; the table says which)
#   BENCH_REOPENED_PERCENT  share of reopened calls in the reopened layout (default 20)
#   BENCH_BUDGET_S   longest run, in seconds, that is waited for; longer ones are estimated and
#                    skipped (default 120)
#   BENCH_RUNS       rounds per row (default 3, at least 3 unless set lower)
#   BENCH_WARM=1     do not drop the page cache (figures then marked warm)
#   BENCH_PEER_MAX   largest size at which python3-dbf is run (default 10000)
#   BENCH_SCRATCH    directory that holds the scratch directory (default build-bench; keep it on
#                    the file system the data would live on)
#   BENCH_NO_PEER=1  do not install or run python3-dbf
#   BENCH_TERMINATOR the generator's --terminator (default single: one 0x1A after each memo, as
#                    the call-logging program writes, so that the figures compare with earlier
#                    runs; the generator's own default is the pair)
# python3-dbf (and python3 itself) are installed with apt-get when missing: they are needed by the
# benchmark only, never by memopack.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$repo/build-bench"
python=/usr/bin/python3
jobs="${JOBS:-$(nproc)}"

say() { printf '%s\n' "$*" >&2; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"
  elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then sudo "$@"
  else return 1
  fi
}

apt_install() {
  command -v apt-get >/dev/null 2>&1 || return 1
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$@" >&2 && return 0
  as_root apt-get update -q >&2 && as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$@" >&2
}

# The release build.
cmake_args=(-DCMAKE_BUILD_TYPE=Release -DMEMOPACK_TESTS=OFF)
command -v ninja >/dev/null 2>&1 && cmake_args+=(-G Ninja)
say "== building release binaries in $build"
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt"; then
  say "build-bench is not a release build; reconfiguring it"
  rm -f "$build/CMakeCache.txt"
fi
cmake -S "$repo" -B "$build" "${cmake_args[@]}" >&2
cmake --build "$build" -j "$jobs" --target memopack memopack-sample memopack-far-reads \
  memopack-replay >&2
memopack="$build/memopack"
sample="$build/tools/memopack-sample"
far_reads="$build/bench/memopack-far-reads"
replay="$build/bench/memopack-replay"
for tool in "$memopack" "$sample" "$far_reads" "$replay"; do
  [ -x "$tool" ] || { say "$tool was not built"; exit 1; }
done
# The replay of the far reads: fio from the distribution when installed, else the bench's own.
fio=""
case "${BENCH_REPLAY:-}" in
  own) say "== far reads replayed by memopack-replay (BENCH_REPLAY=own)" ;;
  ""|fio)
    if command -v fio >/dev/null 2>&1; then
      fio="$(command -v fio)"
    else
      say "== fio is not installed: the far reads are replayed by memopack-replay instead"
      [ "${BENCH_REPLAY:-}" = fio ] && { say "BENCH_REPLAY=fio needs fio"; exit 1; }
    fi ;;
  *) say "BENCH_REPLAY must be fio or own"; exit 2 ;;
esac
# The runner that reads memopack's own peak memory and I/O counters at its exit.
measure="$build/memopack-measure"
if [ ! -x "$measure" ] || [ "$repo/bench/measure_run.cc" -nt "$measure" ]; then
  "${CXX:-c++}" -O2 -std=c++20 -Wall -Wextra -Werror "$repo/bench/measure_run.cc" -o "$measure" >&2
fi

if [ ! -x "$python" ]; then
  say "== installing python3 (the timing script needs it)"
  apt_install python3 || { say "cannot install python3: $python is missing"; exit 1; }
fi

peer_unavailable=""
if [ "${BENCH_NO_PEER:-0}" = 1 ]; then
  peer_unavailable="BENCH_NO_PEER=1"
elif ! "$python" -c 'import dbf' 2>/dev/null; then
  say "== installing python3-dbf (the peer, for the benchmark only)"
  if ! apt_install python3-dbf || ! "$python" -c 'import dbf' 2>/dev/null; then
    peer_unavailable="python3-dbf could not be installed"
  fi
fi

scratch_base="${BENCH_SCRATCH:-$build}"
mkdir -p "$scratch_base"
scratch="$(mktemp -d "$scratch_base/scratch.XXXXXX")"
cleanup() { rm -rf -- "$scratch"; }
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

terminator="${BENCH_TERMINATOR:-single}"
fs_type="$(df -PT "$scratch" | awk 'NR==2 {print $2}')"
{
  echo "memopack benchmark, $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "cores (nproc): $(nproc)"
  echo "cpu: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -1)"
  echo "kernel: $(uname -sr); scratch file system: $fs_type," \
       "$(df -Ph "$scratch" | awk 'NR==2 {print $4}') free"
  echo "memopack: $(git -C "$repo" describe --always --dirty 2>/dev/null || echo unknown)"
  echo "sample databases: memopack-sample --terminator $terminator"
  if [ -n "$fio" ]; then echo "far reads replayed by: $("$fio" --version) ($fio)"
  else echo "far reads replayed by: memopack-replay (fio not installed, or BENCH_REPLAY=own)"
  fi
  echo
} | tee "$build/bench-table.txt"

"$python" "$repo/bench/bench.py" \
  --memopack "$memopack" \
  --sample "$sample" \
  --measure "$measure" \
  --machine "$(nproc) cores, $fs_type" \
  --peer-script "$repo/bench/peer_pack.py" \
  --peer-unavailable "$peer_unavailable" \
  --peer-max "${BENCH_PEER_MAX:-10000}" \
  --scratch "$scratch" \
  --sizes "${BENCH_SIZES:-10000 100000 1000000 3000000}" \
  --layouts "${BENCH_LAYOUTS:-ordered reopened shuffled}" \
  --reopened-percent "${BENCH_REOPENED_PERCENT:-20}" \
  --shuffle-mib "${BENCH_SHUFFLE_MIB:-4}" \
  --far-reads "$far_reads" \
  --replay "$replay" \
  --fio "$fio" \
  --terminator "$terminator" \
  --budget "${BENCH_BUDGET_S:-120}" \
  --runs "${BENCH_RUNS:-3}" \
  --min-runs 3 \
  $([ "${BENCH_WARM:-0}" = 1 ] && echo --warm) \
  --table-out "$scratch/table.txt"
cat "$scratch/table.txt" >> "$build/bench-table.txt"
echo
echo "(table also in $build/bench-table.txt)"
