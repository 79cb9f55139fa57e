#!/usr/bin/env bash
# Installs every Debian package that building, testing and demonstrating Lumetra needs.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

PACOTES=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  zlib1g-dev libdeflate-dev libjpeg62-turbo-dev libjpeg-turbo-progs
  unixodbc unixodbc-dev libsqliteodbc odbc-postgresql sqlite3
  postgresql
  libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  python3 imagemagick libxpm-dev
  xvfb xdotool x11-utils fonts-wine
)

faltam=()
for p in "${PACOTES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || faltam+=("$p")
done

if [ "${#faltam[@]}" -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${faltam[@]}"
fi
