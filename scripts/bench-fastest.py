#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# The fastest repetition of each benchmark in a Google Benchmark JSON file
# (--benchmark_out=run.json with --benchmark_repetitions), with its memory
# counters: on a shared machine the fastest run is the one least disturbed.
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
for name in sorted(best):
    b = best[name]
    memory = " ".join(f"{k}={b[k]:.3f}" for k in ("shown_MB", "peak_MB", "after_MB", "peak_ratio") if k in b)
    print(f"{name:40s} {b['real_time']:9.2f} {b['time_unit']}  {memory}")
