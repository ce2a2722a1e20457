#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a source file includes one of a layer it may not use: a lower
# layer including a higher one, a window folder including another, the admin
# tool including the windows, or a file outside the store including a database
# engine's header. The libraries' link lines catch most of these as link
# errors; this also catches the header-only ones and says which line.
#
#   scripts/check-layers.sh TABLE
#
# TABLE is build/layers.txt, which configuring the build writes from the file
# lists of the targets (cmake/layers.cmake, called in tests/CMakeLists.txt):
# one line "layer path" per file. So a file's layer is that of the library that
# builds it, whatever its folder; the window library is split by folder here.
# Every file of src/, tools/ and fuzz/ must be in one list, so a new file is
# placed on purpose.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 LAYER_TABLE (build/layers.txt, written by configuring the build)" >&2
  exit 2
fi
table=$(realpath -m -- "$1")
cd "$(dirname "$0")/.."
if [ ! -f "$table" ]; then
  echo "check-layers: no layer table $1; configure the build first" >&2
  exit 2
fi

failures=0
fail() {
  echo "check-layers: $*" >&2
  failures=$((failures + 1))
}

# What each layer may include besides itself. rules sits on Qt Core alone;
# the three window folders sit side by side on the shell and never include
# each other; only the application controller knows them all.
declare -A may_use=(
  [rules]=""
  [store]="rules"
  [admin]="rules store"
  [shell]="rules store"
  [accounts]="rules store shell"
  [evaluation]="rules store shell"
  [register]="rules store shell"
  [app]="rules store shell accounts evaluation register"
  [screenshots]="rules store admin shell accounts evaluation register app"
  [fuzz]="rules"
)

# The layers of the table, by file. The window library holds the shell and the
# three window folders, which are layers of their own to the check.
window_folders="shell accounts evaluation register"
declare -A layer_by_file=()
while read -r layer path; do
  [ -n "$layer" ] || continue
  if [ "$layer" = windows ]; then
    folder=${path#src/}
    folder=${folder%%/*}
    if [[ $path != src/*/* || " $window_folders " != *" $folder "* ]]; then
      fail "$path: in the windows' library but in none of its folders (src/{${window_folders// /,}}/)"
      continue
    fi
    layer=$folder
  fi
  if [ -z "${may_use[$layer]+known}" ]; then
    fail "$path: layer \"$layer\" is not in the may_use table of scripts/check-layers.sh"
    continue
  fi
  if [ -n "${layer_by_file[$path]:-}" ] && [ "${layer_by_file[$path]}" != "$layer" ]; then
    fail "$path: in the file lists of two layers, ${layer_by_file[$path]} and $layer"
    continue
  fi
  layer_by_file[$path]=$layer
done <"$table"

# The layer of a file, or nothing when no target lists it.
layer_of() {
  printf '%s' "${layer_by_file[$1]:-}"
}

# The file an #include "name" of file means: beside it, then under the
# include folders; a form's generated ui_name.h is the form name.ui. Nothing
# for a file the build makes (moc output).
resolve() {
  local file=$1 name=$2 dir
  dir=$(dirname "$file")
  if [[ $name == *.moc || $name == moc_* ]]; then
    return
  fi
  if [[ $(basename "$name") == ui_*.h ]]; then
    local form
    form=$(basename "$name" .h)
    name=$(dirname "$name")/${form#ui_}.ui
    name=${name#./}
  fi
  local candidate
  for candidate in "$dir/$name" "src/$name" "tools/$name" "fuzz/$name"; do
    if [ -f "$candidate" ]; then
      printf '%s' "${candidate#./}"
      return
    fi
  done
  # A form's header names the form without its folder.
  if [[ $name == *.ui ]]; then
    candidate=$(find src -name "$(basename "$name")" -print -quit)
    [ -n "$candidate" ] && printf '%s' "$candidate"
  fi
}

# The database engines are the store's own: the store links them privately,
# and no other layer includes their headers (the system's plain sqlite3.h
# would even compile there). So does the spreadsheet library of the exports.
engine_layer=store
engine_headers='sqlite3[.]h|libpq-fe[.]h|xlsxwriter[.]h'
missing="in the file list of no target (src/, tools/ or fuzz/CMakeLists.txt)"

while IFS= read -r file; do
  from=$(layer_of "$file")
  if [ -z "$from" ]; then
    fail "$file: $missing"
    continue
  fi
  while IFS=: read -r line name; do
    target=$(resolve "$file" "$name")
    if [ -z "$target" ]; then
      [[ $name == *.moc || $name == moc_* ]] && continue
      fail "$file:$line: #include \"$name\" names no file of the tree"
      continue
    fi
    to=$(layer_of "$target")
    if [ -z "$to" ]; then
      fail "$target: $missing"
      continue
    fi
    [ "$to" = "$from" ] && continue
    if [[ " ${may_use[$from]} " != *" $to "* ]]; then
      fail "$file:$line: $from includes $to (\"$name\")"
    fi
  done < <(awk '/^[ \t]*#[ \t]*include[ \t]*"/ {
                 match($0, /"[^"]*"/); print FNR ":" substr($0, RSTART + 1, RLENGTH - 2) }' "$file")
  [ "$from" = "$engine_layer" ] && continue
  while IFS=: read -r line name; do
    fail "$file:$line: $from includes <$name>, the header of a library that only the $engine_layer links"
  done < <(awk -v engines="^($engine_headers)\$" '/^[ \t]*#[ \t]*include[ \t]*[<"]/ {
                 match($0, /[<"][^>"]*[>"]/); name = substr($0, RSTART + 1, RLENGTH - 2)
                 base = name; sub(/.*\//, "", base)
                 if (base ~ engines) print FNR ":" name }' "$file")
done < <(git ls-files --cached --others --exclude-standard -- 'src/*' 'tools/*' 'fuzz/*' |
           grep -E '\.(h|cpp)$' | sort)

if ((failures > 0)); then
  echo "check-layers: $failures file(s) or include(s) against the layers" >&2
  exit 1
fi
echo "check-layers: every include goes down or stays in its layer"
