#!/usr/bin/env bash
# The Windows program's serve mode under Wine, against the fake Douyin: it answers
# GetStreamers over HTTP, adds a streamer by its link, and saves the data file as the
# program does everywhere.
# Usage: tests/windows/serve_smoke.sh PROGRAM.exe FAKE_DOUYIN_SERVER
set -euo pipefail
exe="$1"
fake="$2"
fail() {
  echo "serve smoke: $*" >&2
  [[ -f "${dir:-}/err" ]] && tail -20 "$dir/err" >&2
  exit 1
}
[[ -x "$fake" ]] || fail "no fake Douyin at $fake (build the Linux tests first)"

dir="$(mktemp -d)"
fake_pid=""
serve_pid=""
cleanup() {
  [[ -n "$serve_pid" ]] && kill -KILL "$serve_pid" 2>/dev/null
  [[ -n "$fake_pid" ]] && kill "$fake_pid" 2>/dev/null
  wineserver -k 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT

# The fake serves until its standard input closes: a pipe that this script holds.
mkfifo "$dir/fake-in"
"$fake" <"$dir/fake-in" >"$dir/fake-out" &
fake_pid=$!
exec 7>"$dir/fake-in"
for _ in $(seq 1 300); do [[ -s "$dir/fake-out" ]] && break; sleep 0.1; done
ready="$(head -1 "$dir/fake-out")"
field() { node -e 'process.stdout.write(String(JSON.parse(process.argv[1])[process.argv[2]]))' "$ready" "$1"; }

# A copy in a folder of its own, as an unpacked archive is: it writes beside itself.
cp "$exe" "$dir/ombrix-recorder.exe"
printf '[network]\nconnect_to = %s\nca_file = %s\n' "$(field connectTo)" "$(winepath -w "$(field caFile)")" \
  >"$dir/config.ini"
(cd "$dir" && OMBRIX_CHROME_CANDIDATES= exec wine ./ombrix-recorder.exe serve --listen 127.0.0.1:0 \
  >"$dir/out" 2>"$dir/err") &
serve_pid=$!
url=""
for _ in $(seq 1 1200); do
  url="$(sed -n 's/^Ombrix serve: \(http[^[:space:]]*\).*/\1/p' "$dir/out" | tr -d '\r')"
  [[ -n "$url" ]] && break
  kill -0 "$serve_pid" 2>/dev/null || fail "serve ended before it listened"
  sleep 0.1
done
[[ -n "$url" ]] || fail "serve never listened"
token="$(tr -d '\r\n' <"$dir/data/serve-token")"
call() {
  curl -fsS --noproxy '*' -X POST -H "X-Ombrix-Token: $token" -H 'Content-Type: application/json' \
    --data "$2" "${url}api/$1"
}

answer="$(call GetStreamers '[]')"
[[ "$answer" == '{"ok":true,"result":[]}' ]] || fail "GetStreamers answered $answer"
answer="$(call AddStreamer '["https://live.douyin.com/7300000001"]')"
node -e '
  const a = JSON.parse(process.argv[1]);
  if (!a.ok || a.result.name !== "夜读") { console.error("AddStreamer answered", process.argv[1]); process.exit(1); }
' "$answer" || fail "the streamer was not added"
node -e '
  const fs = require("fs");
  const text = fs.readFileSync(process.argv[1], "utf8");
  const data = JSON.parse(text);
  const s = data.streamers && data.streamers[0];
  const ok = data.streamers.length === 1 && s.url === "https://live.douyin.com/7300000001" &&
             s.name === "夜读" && s.platform === "douyin" && typeof s.id === "string" && s.id.length > 0;
  if (!ok) { console.error("data file:", text); process.exit(1); }
' "$dir/data/streamers.json" || fail "the data file is not in the program's form"
echo "serve smoke: serve.exe under Wine answered GetStreamers, added 夜读 by link and saved it"
