#!/usr/bin/env bash
# Installs every Debian package that building, running and testing need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  libx11-dev libxft-dev libxtst-dev libxfixes-dev libfontconfig1-dev fonts-liberation
  libgl1-mesa-dev libglu1-mesa-dev libgl1-mesa-dri mesa-utils
  libjpeg62-turbo-dev libpng-dev libcrypt-dev
  xvfb x11-utils openbox
  googletest libgtest-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
