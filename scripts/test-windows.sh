#!/usr/bin/env bash
# Runs the Windows test programs under Wine (every test of the core and the platform
# layer, but those named in tests/windows/skipped.txt), then a smoke run of the Windows
# program's serve mode against the fake Douyin of the Linux build.
# Usage: scripts/test-windows.sh [WINDOWS_BUILD_DIR]   (default: build-windows)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build-windows}" && pwd)"
linux_build="${OMBRIX_LINUX_BUILD:-$root/build}"
cache="${OMBRIX_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ombrix-windows}"

# A Wine prefix of our own, kept between runs (making one takes half a minute), without
# the Gecko and Mono installers a new prefix would otherwise ask for.
export WINEPREFIX="${OMBRIX_WINE_PREFIX:-$cache/wine}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
mkdir -p "$WINEPREFIX"
wineboot --init >/dev/null 2>&1 || true
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy

# The skips: a gtest pattern and its reason per line.
skips="$root/tests/windows/skipped.txt"
filter=""
while IFS= read -r line; do
  [[ -z "$line" || "$line" == \#* ]] && continue
  pattern="${line%%[[:space:]]*}"
  reason="$(sed 's/^[^[:space:]]*[[:space:]]*//' <<<"$line")"
  echo "skipped on Windows: $pattern — $reason"
  filter+="${filter:+:}$pattern"
done <"$skips"

# A program that crashes under Wine goes to Wine's debugger, whose exit status can be 0:
# a run counts only when it exits 0 and its last word is GoogleTest's "PASSED" line.
status=0
for program in platform_tests core_tests; do
  echo "== $program.exe under Wine"
  output="$build/tests/$program.wine.log"
  code=0
  (cd "$build/tests" && wine "$program.exe" --gtest_brief=1 ${filter:+--gtest_filter="-$filter"}) \
    >"$output" 2>&1 || code=$?
  grep -E '^\[(  FAILED  |  PASSED  |==========)\]' "$output" || true
  if ((code != 0)) || ! grep -q '^\[  PASSED  \]' "$output" || grep -q '^\[  FAILED  \]' "$output" ||
     grep -q 'Unhandled exception\|Unhandled page fault' "$output"; then
    tail -60 "$output"
    echo "test-windows: $program.exe failed under Wine (output: $output)" >&2
    status=1
  fi
done
((status == 0)) || exit 1

bash "$root/tests/windows/serve_smoke.sh" "$build/ombrix-recorder.exe" "$linux_build/tests/page/fake_douyin_server"
