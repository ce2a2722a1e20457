#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes docs/screenshots/<window>.png, one picture of each window, from the
# program's own windows with demo data, on a virtual X display (xvfb-run).
# Builds first; extra arguments go to the build's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests
scripts/build.sh "$@"
out=docs/screenshots
mkdir -p "$out"
# A screen of ordinary size, Qt's own style and no desktop theme, so that the
# pictures look the same on every machine (the clock in UTC).
env -u QT_QPA_PLATFORM -u QT_STYLE_OVERRIDE QT_QPA_PLATFORMTHEME= TZ=UTC \
  xvfb-run --auto-servernum --server-args="-screen 0 1280x800x24" \
  build/zelvora-screenshots "$out"
