#!/usr/bin/env bash
# Installs the Debian 12 packages the shell and its tests need. Idempotent:
# runs apt-get update once and installs only what is missing.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config ccache clang
  # lint (scripts/lint.sh)
  clang-format clang-tidy shellcheck flake8
  libclang-rt-14-dev  # libFuzzer and the sanitizer runtimes for clang (fuzz/)
  # libraries
  libgtk-3-dev libwebkit2gtk-4.1-dev libicu-dev nlohmann-json3-dev
  libsodium-dev libarchive-dev libsoup-3.0-dev
  libgtest-dev libgmock-dev
  # end-to-end and tooling
  xvfb xauth openbox xdotool x11-utils dbus dbus-x11 at-spi2-core
  python3 python3-gi gir1.2-gtk-3.0 gir1.2-soup-3.0 gir1.2-atspi-2.0 python3-dbus
  python3-dbusmock  # the desktop's D-Bus services in the end-to-end tests
  minisign openssl librsvg2-bin icnsutils imagemagick
  gdb  # stops the program at chosen points of an update install (test_faults)
  desktop-file-utils appstream
  # the Debian package: built with debhelper, checked with lintian
  dpkg-dev debhelper lintian
  fonts-dejavu-core
  hunspell-nl  # Dutch spell checking in the page's text fields (also in the end-to-end tests)
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
fi
