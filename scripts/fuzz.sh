#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the fuzz targets with clang into build-fuzz/ and runs each for a
# bounded time, starting from the corpus kept in tests/fuzz-corpus/<target>/.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [--update-corpus]
#
# SECONDS_PER_TARGET defaults to 60. With --update-corpus the kept corpus is
# replaced by a minimal set (libFuzzer's merge) of what it held and what this
# run found, inputs of at most 96 bytes; commit the result. Inputs kept under a
# name of their own (a failure once found, say) stay as they are. A failing
# input is written to build-fuzz/artifacts/ and ends the script with an error.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
update=0
for arg in "$@"; do
  case "$arg" in
    --update-corpus) update=1 ;;
    *[!0-9]*|"") echo "usage: $0 [SECONDS_PER_TARGET] [--update-corpus]" >&2; exit 2 ;;
    *) seconds="$arg" ;;
  esac
done

cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DZELVORA_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)" >/dev/null

mkdir -p build-fuzz/artifacts
export QT_QPA_PLATFORM=offscreen
status=0
for target in conversions evaluation birthdate; do
  kept="tests/fuzz-corpus/$target"
  work="build-fuzz/corpus/$target"
  mkdir -p "$kept" "$work"
  log="build-fuzz/$target.log"
  if ! "build-fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=96 -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$target-" \
      "$work" "$kept" >"$log" 2>&1; then
    echo "fuzz $target: FAILED"
    grep -E "^$target: |SUMMARY|Test unit written" "$log" || tail -n 30 "$log"
    status=1
    continue
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz $target: ${seconds} s, ${runs:-?} executions, no failure"
  if [ "$update" -eq 1 ]; then
    fresh="build-fuzz/merged/$target"
    rm -rf "$fresh" && mkdir -p "$fresh"
    "build-fuzz/fuzz_$target" -merge=1 -max_len=96 "$fresh" "$kept" "$work" >>"$log" 2>&1
    find "$kept" -maxdepth 1 -type f -regextype posix-extended -regex '.*/[0-9a-f]{40}' -delete
    cp "$fresh"/* "$kept"/
    echo "fuzz $target: kept corpus now $(ls "$kept" | wc -l) inputs"
  fi
done
exit $status
