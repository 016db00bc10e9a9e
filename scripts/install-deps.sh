#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test. Idempotent: packages
# already present are skipped, so a second run costs one dpkg query.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql libgl-dev libxcb1-dev qt6-translations-l10n
  libcpp-httplib-dev libboost1.74-dev libpq-dev libssl-dev zlib1g-dev libbrotli-dev libsqlite3-dev libqpdf-dev
  libsodium-dev libxlsxwriter-dev
  fonts-liberation2 fontconfig
  libgtest-dev libgmock-dev libbenchmark-dev poppler-utils postgresql haproxy python3-openpyxl sqlite3
  xvfb xauth x11-apps imagemagick
  clang libclang-rt-14-dev valgrind
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
