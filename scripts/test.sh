#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds and runs every test headless: the normal
# build, a Release build (compiled only), the whole suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer (any report fails), and each
# fuzz target for a short while (ZELVORA_FUZZ_SECONDS each, 20 by default).
set -euo pipefail
cd "$(dirname "$0")/.."
# What building and running need, and what the tests need on top.
scripts/install-deps.sh --tests
# Warnings fail here, not in a user's build. The tests are asked for by name,
# since a build/ that scripts/run.sh made has them turned off.
scripts/build.sh -DZELVORA_WERROR=ON -DBUILD_TESTING=ON
# Every source as .clang-format says, so that an editor's format-on-save
# rewrites nothing but the lines a change touches.
cmake --build build --target format-check
ctest --test-dir build --output-on-failure --no-tests=error -j"$(nproc)"

# The Release build that packagers and CPack make: gcc warns at -O3 of things
# it does not see at -O2.
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELVORA_WERROR=ON >/dev/null
cmake --build build-release -j"$(nproc)"

# The sanitizers write their reports to files, so that one from a child
# process that a test starts (and whose failure the test might not see) still
# fails the run.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELVORA_SANITIZE=address,undefined -DZELVORA_BENCH=OFF -DZELVORA_WERROR=ON >/dev/null
cmake --build build-asan -j"$(nproc)"
reports="$PWD/build-asan/sanitizer-reports"
rm -rf "$reports" && mkdir -p "$reports"
# The leak check's tracking of dynamically loaded libraries' thread-local
# blocks misreads, now and then, a block's start on this C library and
# crashes at exit ("Tracer caught signal 11", a range such as
# 0x2192e-0x800022a30): off, those blocks are still found through the
# thread's own storage, and the suite no longer fails at random.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:intercept_tls_get_addr=0:log_path=$reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
set +e
ctest --test-dir build-asan --output-on-failure --no-tests=error -j"$(nproc)"
suite=$?
set -e
unset ASAN_OPTIONS UBSAN_OPTIONS
if compgen -G "$reports/*" >/dev/null; then
  echo "Sanitizer reports:"
  cat "$reports"/*
  exit 1
fi
[ "$suite" -eq 0 ] || exit "$suite"

scripts/fuzz.sh "${ZELVORA_FUZZ_SECONDS:-20}"
