#!/usr/bin/env bash
# Installs what is missing, builds Ombrix and launches the desktop window.
# Safe to run again; extra arguments go to the program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh" run
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBRIX_BUILD_TESTS=OFF
cmake --build "$root/build" --target ombrix-recorder
exec "$root/build/ombrix-recorder" "$@"
