#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test Velotrek.
# Quick when everything is already there: it only calls apt-get when a package is missing.
set -euo pipefail

PACKAGES=(
  libsdl2-dev libopengl-dev libegl-dev libegl-mesa0 libgl1-mesa-dri libgl-dev xvfb xauth
  libstb-dev libpng-dev liblua5.1-0-dev libtolua++5.1-dev libbullet-dev libssl-dev
  libavformat-dev libavcodec-dev libswscale-dev ffmpeg ninja-build ccache pkg-config libgtest-dev libgmock-dev
  libbenchmark-dev cmake g++ clang libclang-rt-14-dev libfreetype-dev libfontconfig-dev
  fonts-dejavu-core fonts-vlgothic zlib1g-dev libasound2-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
