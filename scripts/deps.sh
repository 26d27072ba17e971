#!/usr/bin/env bash
# Installs the Debian packages the project needs; only what is missing, without questions.
set -euo pipefail

packages=(
  build-essential clang libclang-rt-14-dev cmake ninja-build pkg-config ccache git
  qt6-base-dev qt6-base-dev-tools qt6-httpserver-dev qt6-declarative-dev
  qt6-speech-dev qt6-speech-flite-plugin libqt6svg6 qt6-translations-l10n
  # Recording and the device voice: Qt Multimedia over PulseAudio; tests run a null sink and source.
  qt6-multimedia-dev pulseaudio pulseaudio-utils
  qcoro-qt6-dev qtkeychain-qt6-dev
  libmpv-dev libsqlite3-dev libsimdjson-dev
  # The subtitle benchmark's anchors.
  libavformat-dev libass-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  fonts-noto-cjk fonts-noto-color-emoji fonts-material-design-icons-iconfont
  mpv libgl-dev libegl-dev
  ffmpeg gnome-keyring dbus dbus-x11 libsecret-tools xvfb xauth x11-utils imagemagick openssl
  # Keys held on a real X server: XTest sends them, xset shows the server's auto-repeat.
  libx11-dev libxtst-dev x11-xserver-utils
  # The window's class (xcb), the installed tree's checks and the Debian package (scripts/package.sh).
  libxcb1-dev desktop-file-utils appstream dpkg-dev
  # The screen reader's view, read through the accessibility bus as a client reads it.
  at-spi2-core python3-pyatspi
  # The screen reader itself, speaking through speech-dispatcher and espeak-ng (scripts/with-orca.sh).
  orca speech-dispatcher speech-dispatcher-espeak-ng espeak-ng python3-gi gir1.2-atspi-2.0
  # The Windows host: cross-built with mingw-w64, tested under Wine, its .exe checked with pefile.
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix wine64 python3-pefile
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q </dev/null
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
