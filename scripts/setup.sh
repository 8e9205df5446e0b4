#!/usr/bin/env bash
# Installs the Debian packages that the given use needs:
#   setup.sh run    building the program and running it (under Xvfb when there is no display)
#   setup.sh test   all of the above, and the test tools
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail
use=${1:-run}

# package | why
run_packages=(
  "build-essential|C++ compiler and make"
  "cmake|build configuration"
  "pkg-config|finds Xft and fontconfig"
  "libx11-dev|windows, input and the X error trap"
  "libxft-dev|text in the message box and the password dialogs"
  "libfontconfig1-dev|font lookup for that text"
  "fonts-liberation|a font for that text"
  "libgl1-mesa-dev|OpenGL and GLX"
  "libglu1-mesa-dev|GLU (perspective and camera)"
  "libgl1-mesa-dri|Mesa's renderer"
  "libjpeg62-turbo-dev|decoding the stored pictures"
  "libcrypt-dev|hashing the screen-saver password"
  "libpng-dev|the screenshot tool used when there is no display"
  "xvfb|a virtual X server when there is no display"
  "x11-utils|xdpyinfo, to tell whether a display answers"
)
test_packages=(
  "googletest|the test framework (sources)"
  "libgtest-dev|the test framework (library)"
  "libxtst-dev|tests inject keys and pointer moves with XTest"
  "libxfixes-dev|tests read the cursor image"
  "openbox|tests run the program under a window manager"
  "x11-xserver-utils|tests change the screen's size with xrandr"
)

case $use in
  run) wanted=("${run_packages[@]}") ;;
  test) wanted=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac

missing=()
for entry in "${wanted[@]}"; do
  p=${entry%%|*}
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$entry")
done
[ ${#missing[@]} -eq 0 ] && exit 0

names=()
echo "Debian packages missing for '$use', and what each is for:"
for entry in "${missing[@]}"; do
  names+=("${entry%%|*}")
  printf '  %-22s %s\n' "${entry%%|*}" "${entry#*|}"
done

install_line="apt-get install -y --no-install-recommends ${names[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "not root and no sudo: as root, run" >&2
    echo "  apt-get update && $install_line" >&2
    exit 1
  fi
  sudo_cmd=(sudo)
fi
apt=("${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
echo "installing them with apt-get"
"${apt[@]}" update
"${apt[@]}" install -y --no-install-recommends "${names[@]}"
