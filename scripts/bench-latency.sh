#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The server benchmarks through a network's latency: a computer's open, a
# coach's add, edit and delete each with the reload after it, the sign-in
# with its first list, and the reload after a notice, each on loopback and
# through the bench's delaying proxy at 5 and 20 ms round trips. Prints the
# fastest repetition of each with its round trips and bytes per action.
#
#   scripts/bench-latency.sh [BENCH [OUT.json]]
#
# BENCH defaults to build-release/zelvora-bench (a Release build:
# cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release &&
# cmake --build build-release --target zelvora-bench); OUT.json, the whole
# run, to latency.json. REPETITIONS (default 3) sets the repetitions; FILTER
# narrows the benchmarks further (a regular expression of their names, e.g.
# FILTER='rtt_ms:20$' for 20 ms alone).
set -euo pipefail

bench=${1:-build-release/zelvora-bench}
out=${2:-latency.json}
[ -x "$bench" ] || { echo "bench-latency: no $bench (build zelvora-bench first)" >&2; exit 1; }

"$bench" \
  --benchmark_filter="^BM_Server(Open|ChangeAdd|ChangeEdit|ChangeDelete|SignInAndFirstList|Reload)/${FILTER:+.*$FILTER}" \
  --benchmark_repetitions="${REPETITIONS:-3}" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_out="$out" --benchmark_out_format=json
"$(dirname "$0")/bench-fastest.py" "$out"
