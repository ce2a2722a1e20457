#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a source file includes one of a layer it may not use: a lower
# layer including a higher one, a window folder including another, the admin
# tool including the windows. The libraries' link lines catch most of these
# as link errors; this also catches the header-only ones and says which line.
#
# Every file of src/, tools/ and fuzz/ must have a layer in the table below,
# so a new folder or file is placed on purpose.
set -euo pipefail
cd "$(dirname "$0")/.."

# Which files belong to which layer: a folder (ending in /) or a file name
# without its extension (.h, .cpp and .ui alike). The longest match wins, so a
# file can sit in a folder of a higher layer and still belong to a lower one.
# The layers are the libraries of src/CMakeLists.txt and tools/CMakeLists.txt:
# rules is zelvora_rules, store zelvora_store, shell and the three window
# folders together zelvora_windows, app zelvora_app, admin zelvora_admin.
layer_table='
src/evaluation/evaluation       rules
src/accounts/birthdate          rules
src/shell/clock                 rules
src/shell/conversions           rules
src/shell/coredumps             rules
src/shell/shorttexts            rules
src/store/records               rules
src/register/listexport         rules
src/register/swimmerlistmodel   rules
src/store/                      store
src/shell/                      shell
src/accounts/                   accounts
src/evaluation/                 evaluation
src/register/                   register
src/app/                        app
src/main                        app
tools/accountcommands           admin
tools/admin                     admin
tools/admincommands             admin
tools/adminsession              admin
tools/databasecommands          admin
tools/rekey                     admin
tools/admin_main                admin
tools/demo                      admin
tools/screenshots_main          screenshots
fuzz/                           fuzz
'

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

# The layer of a path, or nothing when the table does not place it.
layer_of() {
  local path=${1%.*} best="" best_length=0 pattern layer
  while read -r pattern layer; do
    [ -n "$pattern" ] || continue
    if [[ $pattern == */ ]]; then
      [[ $path == "$pattern"* ]] || continue
    else
      [[ $path == "$pattern" ]] || continue
    fi
    if ((${#pattern} > best_length)); then
      best=$layer
      best_length=${#pattern}
    fi
  done <<<"$layer_table"
  printf '%s' "$best"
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

failures=0
fail() {
  echo "check-layers: $*" >&2
  failures=$((failures + 1))
}

while IFS= read -r file; do
  from=$(layer_of "$file")
  if [ -z "$from" ]; then
    fail "$file: no layer in the table of scripts/check-layers.sh"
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
      fail "$target: no layer in the table of scripts/check-layers.sh"
      continue
    fi
    [ "$to" = "$from" ] && continue
    if [[ " ${may_use[$from]} " != *" $to "* ]]; then
      fail "$file:$line: $from includes $to (\"$name\")"
    fi
  done < <(awk '/^[ \t]*#[ \t]*include[ \t]*"/ {
                 match($0, /"[^"]*"/); print FNR ":" substr($0, RSTART + 1, RLENGTH - 2) }' "$file")
done < <(git ls-files --cached --others --exclude-standard -- 'src/*' 'tools/*' 'fuzz/*' |
           grep -E '\.(h|cpp)$' | sort)

if ((failures > 0)); then
  echo "check-layers: $failures include(s) against the layers" >&2
  exit 1
fi
echo "check-layers: every include goes down or stays in its layer"
