#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian 12 packages that building, running and testing need,
# skipping what is already there. Uses sudo when not run as root.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config dpkg-dev file
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n
  libsqlcipher-dev sqlcipher
  libxlsxwriter-dev
  libbenchmark-dev
  postgresql postgresql-common libpq-dev openssl
  clang libclang-rt-14-dev clang-format
  fonts-dejavu-core
  xvfb xauth imagemagick
  desktop-file-utils
  unzip
)
if [ "${ZELVORA_EXTRA_PACKAGES:-}" ]; then
  read -r -a extra <<<"$ZELVORA_EXTRA_PACKAGES"
  packages+=("${extra[@]}")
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
