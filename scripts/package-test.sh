#!/usr/bin/env bash
# Builds the Debian package from a build folder, installs it with apt-get and checks the
# installed copy: its files and dependencies, --version, and the user service's command
# (`serve`) started on a free loopback port in a fresh home and stopped with SIGTERM.
# Usage: scripts/package-test.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
packages="$build/package"
prefix=/usr
program="$prefix/bin/ombrix-recorder"
unit="$prefix/lib/systemd/user/ombrix-serve.service"
entry="$prefix/share/applications/ombrix-recorder.desktop"

fail() {
  echo "package test: $*" >&2
  exit 1
}

rm -rf "$packages"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$packages" >/dev/null
debs=("$packages"/ombrix_*.deb)
deb="${debs[0]}"
[[ -f "$deb" ]] || fail "no package in $packages"
echo "package test: $(basename "$deb")"

depends="$(dpkg-deb -f "$deb" Depends)"
for wanted in chromium ffmpeg libgtk-3-0 libwebkit2gtk-4.1-0 libcurl4 libre2; do
  [[ "$depends" == *"$wanted"* ]] || fail "Depends lacks $wanted: $depends"
done

sudo_cmd=()
[[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
# --reinstall: a second run of the same version still installs what was just built.
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --reinstall --no-install-recommends "$deb" >/dev/null

for file in "$program" "$unit" "$entry" "$prefix/share/icons/hicolor/scalable/apps/ombrix.svg" \
            "$prefix/share/icons/hicolor/256x256/apps/ombrix.png" "$prefix/share/doc/ombrix/README.md"; do
  dpkg -S "$file" >/dev/null 2>&1 || fail "$file is not in the package"
done
grep -qx 'Name=Ombrix' "$entry" || fail "the menu entry is not named Ombrix"
desktop-file-validate "$entry"
# Unit files are read the same way for a user manager; no manager needs to run for this.
systemd-analyze verify "$unit"

version="$("$program" --version)"
[[ "$version" == "$("$build/ombrix-recorder" --version)" ]] || fail "--version says '$version'"

# The service's own command line, in a home of its own, on a free port instead of 8075.
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
read -r -a command <<<"$(sed -n 's/^ExecStart=//p' "$unit")"
[[ "${command[0]}" == "$program" ]] || fail "ExecStart runs ${command[0]}"
env -i HOME="$home" PATH=/usr/bin:/bin "${command[@]}" --listen 127.0.0.1:0 >"$home/out" 2>"$home/err" &
pid=$!
url=""
# The address line comes within a second; the limit is only a safety net.
for _ in $(seq 1 900); do
  url="$(sed -n 's/^Ombrix serve: //p' "$home/out")"
  [[ -n "$url" ]] && break
  kill -0 "$pid" 2>/dev/null || { cat "$home/err" >&2; fail "serve ended before it listened"; }
  sleep 0.1
done
[[ -n "$url" ]] || { kill -KILL "$pid"; fail "serve never listened"; }
curl -fsS --noproxy '*' "$url" | grep -q 'name="ombrix-token"' || { kill -KILL "$pid"; fail "no page at $url"; }
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
[[ $status -eq 0 ]] || { cat "$home/err" >&2; fail "serve exited with $status after SIGTERM"; }

data="$home/.local/share/ombrix"
[[ -d "$data/data" ]] || fail "no data folder in $data"
[[ ! -e "$data/data/serve-token" ]] || fail "the session token was left behind"
compgen -G "$home/.local/state/ombrix/logs/app_*.log" >/dev/null || fail "no log in $home/.local/state/ombrix/logs"
leftovers="$(ls -d "$prefix/bin/logs" "$prefix/bin/"ombrix-recorder-error-* 2>/dev/null || true)"
[[ -z "$leftovers" ]] || fail "the installed program wrote beside itself: $leftovers"
echo "package test: installed, --version, serve started and stopped cleanly"
