#!/usr/bin/env bash
# `make install` and `make uninstall`. install puts BUILD_DIR's binary, manual page and bash
# completion under DESTDIR/PREFIX with cmake --install and records what it put there; uninstall
# removes exactly that: each recorded file that still holds what was installed, then each
# directory the install created, when it is empty. A directory that was there before is left.
#   usage: tools/install.sh install|uninstall BUILD_DIR    (PREFIX and DESTDIR from the environment)
# The record of an install to one DESTDIR and PREFIX is BUILD_DIR/installed/KEY/ (KEY made from
# both): files (checksum and path of each installed file, without DESTDIR), dirs (the directories
# that did not exist before, deepest first) and where (the DESTDIR and the PREFIX).
set -euo pipefail

if [ $# -ne 2 ] || { [ "$1" != install ] && [ "$1" != uninstall ]; }; then
  echo "usage: $0 install|uninstall BUILD_DIR" >&2
  exit 2
fi
action=$1
build=$2
prefix=${PREFIX:-/usr/local}
destdir=${DESTDIR:-}
key=$(printf '%s\n%s\n' "$destdir" "$prefix" | sha256sum | cut -c1-16)
record="$build/installed/$key"

if [ "$action" = install ]; then
  # The files the install rules put in place, from a throw-away install into a scratch tree.
  scratch=$(mktemp -d)
  trap 'rm -rf -- "$scratch"' EXIT
  DESTDIR="$scratch" cmake --install "$build" --prefix "$prefix" >/dev/null
  mapfile -t files < "$build/install_manifest.txt"
  # Every directory above those files that does not exist yet is one the install creates.
  declare -A created=()
  for file in "${files[@]}"; do
    dir=$(dirname -- "$file")
    while [ "$dir" != / ] && [ "$dir" != . ]; do
      [ -e "$destdir$dir" ] || [ -L "$destdir$dir" ] || created["$dir"]=1
      dir=$(dirname -- "$dir")
    done
  done

  DESTDIR="$destdir" cmake --install "$build" --prefix "$prefix"

  mkdir -p "$record"
  : > "$record/files.new"
  # cmake's list of what it installed (its last line has no line break).
  mapfile -t files < "$build/install_manifest.txt"
  for file in "${files[@]}"; do
    sum=$(sha256sum < "$destdir$file" | cut -d' ' -f1)
    printf '%s  %s\n' "$sum" "$file" >> "$record/files.new"
  done
  # Directories created by an earlier install to the same place stay recorded as created.
  [ ! -f "$record/dirs" ] || while IFS= read -r dir; do created["$dir"]=1; done < "$record/dirs"
  if [ ${#created[@]} -gt 0 ]; then
    printf '%s\n' "${!created[@]}" | LC_ALL=C sort -r > "$record/dirs"
  else
    : > "$record/dirs"
  fi
  printf 'DESTDIR=%s\nPREFIX=%s\n' "$destdir" "$prefix" > "$record/where"
  mv -f -- "$record/files.new" "$record/files"
  exit 0
fi

if [ ! -f "$record/files" ]; then
  echo "$0: no install to DESTDIR='$destdir' PREFIX='$prefix' is recorded in $build/installed" >&2
  echo "$0: (make uninstall takes the DESTDIR and PREFIX that make install was given)" >&2
  exit 1
fi
status=0
while IFS= read -r line; do
  sum=${line%%  *}
  file=${line#*  }
  target="$destdir$file"
  if [ -L "$target" ] || { [ -e "$target" ] && [ ! -f "$target" ]; }; then
    echo "-- Left in place (no longer the installed file): $target"
    status=1
  elif [ ! -e "$target" ]; then
    echo "-- Already gone: $target"
  elif [ "$(sha256sum < "$target" | cut -d' ' -f1)" != "$sum" ]; then
    echo "-- Left in place (changed since make install): $target"
    status=1
  else
    rm -f -- "$target"
    echo "-- Removed: $target"
  fi
done < "$record/files"
while IFS= read -r dir; do
  target="$destdir$dir"
  if [ -d "$target" ] && [ ! -L "$target" ]; then
    rmdir --ignore-fail-on-non-empty -- "$target"
    [ -d "$target" ] || echo "-- Removed: $target/"
  fi
done < "$record/dirs"
[ "$status" -ne 0 ] || rm -rf -- "$record"
exit "$status"
