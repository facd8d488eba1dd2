#!/usr/bin/env bash
# Packs a small generated sample database (its memos ended by the pair 0x1A 0x1A, the generator's
# default, as dBASE III writes them) with BUILD_DIR/memopack, in a fresh scratch directory under
# the repository, and shows the data files' sizes before and after.
#   usage: tools/demo.sh BUILD_DIR
# MEMOPACK_DEMO_SCRATCH names another directory for the scratch directories (default scratch/).
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
sample="$build/tools/memopack-sample"
packer="$build/memopack"
for program in "$sample" "$packer"; do
  if [ ! -x "$program" ]; then
    echo "$0: $program is not built" >&2
    exit 1
  fi
done

scratch=${MEMOPACK_DEMO_SCRATCH:-$repo/scratch}
mkdir -p "$scratch"
dir=$(mktemp -d "$scratch/demo-XXXXXX")

size_of() { if [ -e "$dir/$1" ]; then stat -c %s "$dir/$1"; else echo -; fi; }

show_sizes() {
  local name
  for name in Q5MAIN.DBF Q5MEMO.DBF Q5MEMO.DBT Q5MEMO.BAK; do
    if [ -e "$dir/$name" ]; then
      printf '  %-10s %10d bytes\n' "$name" "$(stat -c %s "$dir/$name")"
    fi
  done
}

"$sample" --records 40 --seed 1994 --marked-percent 25 --stale 2 "$dir"
declare -A before
for name in Q5MAIN.DBF Q5MEMO.DBF Q5MEMO.DBT; do before[$name]=$(size_of "$name"); done
echo
echo "Before the pack:"
show_sizes
echo
echo "Running $packer in $dir"
echo
status=0
(cd "$dir" && "$packer") || status=$?
echo
echo "memopack exited with code $status."
echo "File sizes in bytes, before and after the pack:"
for name in Q5MAIN.DBF Q5MEMO.DBF Q5MEMO.DBT; do
  printf '  %-10s %10s -> %10s\n' "$name" "${before[$name]}" "$(size_of "$name")"
done
printf '  %-10s %10s -> %10s\n' Q5MEMO.BAK - "$(size_of Q5MEMO.BAK)"
echo
echo "The files are in $dir"
