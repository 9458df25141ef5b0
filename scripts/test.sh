#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test suite.
# Safe to run again. Exits non-zero when anything fails.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
bash "$root/scripts/install-deps.sh" test

# A compiler cache outside the clone: a fresh clone of a known tree compiles from it.
# Paths are taken relative to the clone so that any clone's objects match.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBRIX_BUILD_TESTS=ON \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
cmake --build "$build"
mkdir -p "$build/artifacts"
# Loopback only: keep any proxy settings of the caller away from the local test servers.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy
ctest --test-dir "$build" --output-on-failure --timeout 600 -j2

# The Debian package: built, installed with apt-get, started and stopped as installed.
bash "$root/scripts/package-test.sh" "$build"

# The page in the machine's Chromium against the real program in serve mode and the fake
# Douyin (tests/page). The lock file pins the one npm package, fetched from the npm registry.
page_tests="$root/tests/page"
(cd "$page_tests" && npm ci --no-audit --no-fund)
(cd "$page_tests" && OMBRIX_BUILD_DIR="$build" npm test)

# The Windows program: cross-built with MinGW-w64, its core and platform tests and a smoke
# run of serve under Wine (against this build's fake Douyin), and its zip checked.
OMBRIX_LINUX_BUILD="$build" bash "$root/scripts/build-windows.sh" --test --package
