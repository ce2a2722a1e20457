#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# The fastest repetition of each benchmark in a Google Benchmark JSON file
# (--benchmark_out=run.json with --benchmark_repetitions), with its memory
# counters and, for the server's benchmarks through the delaying proxy, its
# round trips, bytes and server time per action: on a shared machine the
# fastest run is the one least disturbed.
import json
import sys

best = {}
with open(sys.argv[1]) as run:
    for b in json.load(run)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        name = b["run_name"]
        if name not in best or b["real_time"] < best[name]["real_time"]:
            best[name] = b
counters = ("shown_MB", "peak_MB", "after_MB", "peak_ratio",
            "round_trips", "bytes_to_server", "bytes_from_server", "server_ms")
for name in sorted(best):
    b = best[name]
    shown = " ".join(f"{k}={b[k]:.3f}" for k in counters if k in b)
    print(f"{name:40s} {b['real_time']:9.2f} {b['time_unit']}  {shown}")
