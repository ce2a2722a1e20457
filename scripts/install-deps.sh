#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian 12 packages that are missing, using sudo when not run
# as root. Without arguments: what building and running the program need.
# With --tests: also what the test command needs (the throw-away PostgreSQL
# server, clang and its fuzzing runtime, the virtual X display and
# ImageMagick of the screenshots, the package tools, lintian, appstream and
# man-db of the install test, unzip to read the exported workbooks back,
# Google Benchmark). --list prints the packages
# instead of installing them.
set -euo pipefail

build_and_run=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-translations-l10n
  libsqlcipher-dev libpq-dev libxlsxwriter-dev
  fonts-dejavu-core
)
tests=(
  dpkg-dev file adduser lintian appstream man-db desktop-file-utils
  libbenchmark-dev sqlcipher
  postgresql postgresql-common openssl
  clang libclang-rt-14-dev clang-format
  xvfb xauth imagemagick
  unzip
)

packages=("${build_and_run[@]}")
list=false
for arg in "$@"; do
  case "$arg" in
  --tests) packages+=("${tests[@]}") ;;
  --list) list=true ;;
  *) echo "usage: $0 [--tests] [--list]" >&2; exit 2 ;;
  esac
done
if [ "${ZELVORA_EXTRA_PACKAGES:-}" ]; then
  read -r -a extra <<<"$ZELVORA_EXTRA_PACKAGES"
  packages+=("${extra[@]}")
fi
if $list; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
