#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Creates a demo database in the given program folder (default build/):
# the account "Administrador" with a password made at random and printed
# once, and a handful of evaluated swimmers. Never touches an existing file.
set -euo pipefail
cd "$(dirname "$0")/.."
folder="${1:-build}"
"$folder/zelvora-admin" demo
