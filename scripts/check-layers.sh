#!/usr/bin/env bash
# Fails when a file under src/ includes a room above its own. The rooms, lowest first: a
# room may include its own files and those of rooms listed before it, never after.
rooms=(
  core/error.h
  platform
  core/log
  core/utils
  core/metrics
  core/config
  core/http
  core/storage
  core/naming
  core/media
  core/recordings
  core/history
  core/scheduler
  core/browser
  core/service
  core/chat
  core/notify
  core/detector
  core/app
  frontends/bridge
  frontends/page
  frontends/serve
  frontends/desktop
  frontends/cli
  frontends/app_window
  main.cpp
)
set -euo pipefail
src="$(cd "$(dirname "$0")/../src" && pwd)"

# The room of a path relative to src/ (its place in the list), or nothing for none.
room_of() {
  local path="$1" i
  for i in "${!rooms[@]}"; do
    if [[ "$path" == "${rooms[$i]}" || "$path" == "${rooms[$i]}"/* ]]; then
      echo "$i"
      return
    fi
  done
}

failed=0
cd "$src"
while IFS= read -r file; do
  file="${file#./}"
  own="$(room_of "$file")"
  if [[ -z "$own" ]]; then
    echo "check-layers: $file is in no room; add its room to scripts/check-layers.sh" >&2
    failed=1
    continue
  fi
  while IFS= read -r included; do
    theirs="$(room_of "$included")"
    [[ -z "$theirs" ]] && continue  # a file of its own folder, or generated
    if ((theirs > own)); then
      echo "check-layers: $file (${rooms[$own]}) includes $included (${rooms[$theirs]}), a room above it" >&2
      failed=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find . -type f \( -name '*.h' -o -name '*.cpp' \) | sort)

if ((failed)); then
  exit 1
fi
echo "check-layers: every include of src/ goes down or stays in its room"
