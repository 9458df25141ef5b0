#!/usr/bin/env bash
# Installs the Debian packages Ombrix needs; safe to run again.
# Usage: scripts/install-deps.sh [run|test]
set -euo pipefail
mode="${1:-run}"

pkgs=(g++ cmake ninja-build pkg-config
      libcurl4-openssl-dev zlib1g-dev libre2-dev nlohmann-json3-dev libspdlog-dev libfmt-dev
      libgtk-3-dev libwebkit2gtk-4.1-dev libcpp-httplib-dev libssl-dev
      chromium ffmpeg)
if [[ "$mode" == test ]]; then
  pkgs+=(libgtest-dev libgmock-dev libbenchmark-dev libprotobuf-dev protobuf-compiler xvfb xauth imagemagick openssl dbus-daemon
         fonts-noto-cjk fonts-noto-color-emoji g++-mingw-w64-x86-64-posix
         dpkg-dev desktop-file-utils curl  # the package test: dependencies, menu entry, page
         tinyproxy microsocks  # real HTTP and SOCKS5 proxies on loopback for the proxy tests
         gstreamer1.0-libav gstreamer1.0-plugins-good gstreamer1.0-plugins-bad  # the window's player test: H.264/AAC decoders, demuxers, h264parse
         ccache)  # keeps compiled objects between runs, outside the clone
fi
# The build fetches the page's player with npm (and the page tests run on Node.js); take
# Debian's only where none is present.
command -v npm >/dev/null 2>&1 || pkgs+=(nodejs npm)

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
