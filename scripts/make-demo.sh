#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Creates a demo database in the given program folder (default build/ of the
# repository; a relative folder is taken from where the script is called):
# the account "Administrador" with a password made at random and printed
# once, and a handful of evaluated swimmers. Never touches an existing file.
set -euo pipefail
folder="${1:-$(dirname "$0")/../build}"
"$folder/zelvora-admin" demo
