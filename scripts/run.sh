#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing for building and running (not the tests' tools),
# builds the program without its tests, creates a demo database when there
# is none and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh -DBUILD_TESTING=OFF
[ -e build/dravel.mdb ] || scripts/make-demo.sh build
exec build/zelvora
