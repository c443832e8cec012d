#!/usr/bin/env bash
# Whole-program measurements on a 10,000-item vault with the default key
# derivation (Argon2id 64 MiB, t 3, p 4), each the median of five runs:
#   cli   "tavlik-cli list --json", start to exit;
#   start the app (under Xvfb) from launch to its first painted frame, the
#         vault locked;
#   rss   the app's resident memory once unlocked with the list shown, and its
#         peak (the Argon2 memory is returned right after the derivation).
# Usage: scripts/speed.sh [BUILD_DIR]   (default build/main, built here with
# the benchmark tools; another folder is used as it is, e.g. an older build).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-}"
if [ -z "$build" ]; then
  TAVLIK_BUILD_BENCH=ON ./scripts/build.sh tavlik tavlik-cli tavlik_make_big_vault >/dev/null
  build=build/main
fi
maker=build/main/bench/tavlik_make_big_vault
[ -x "$maker" ] || TAVLIK_BUILD_BENCH=ON ./scripts/build.sh tavlik_make_big_vault >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/home/.config"
export XDG_DATA_HOME="$work/home/.local/share" LANG=en_US.UTF-8 LANGUAGE=en
unset DBUS_SESSION_BUS_ADDRESS
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME/Tavlik"
chmod 700 "$XDG_RUNTIME_DIR"
vault="$XDG_DATA_HOME/Tavlik/vault.json"
"$maker" "$vault"
echo pw >"$work/pw"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

for _ in 1 2 3 4 5; do
  start=$(date +%s%N)
  "$build/src/tavlik-cli" --vault "$vault" --password-stdin list --json <"$work/pw" >/dev/null 2>&1
  echo $(( ($(date +%s%N) - start) / 1000000 ))
done | median | xargs printf 'cli list --json, 10,000 items: %s ms\n'

# The app under a virtual display of its own; unlocked by typing, as a person.
cat >"$work/app.sh" <<'APP'
set -euo pipefail
tavlik="$1"; out="$2"
export QT_QPA_PLATFORM=xcb TAVLIK_REPORT_FIRST_FRAME=1
start=$(date +%s%N)
coproc APP { exec "$tavlik" 2>&1; }
pid=$APP_PID
framed=
while read -r -t 30 line <&"${APP[0]}"; do
  [ "$line" = "tavlik: first frame" ] && { framed=1; break; }
done
[ -n "$framed" ] || { echo "speed: the app showed no frame" >&2; kill "$pid"; exit 1; }
echo "start $(( ($(date +%s%N) - start) / 1000000 ))" >>"$out"
xdotool search --sync --onlyvisible --name '^Tavlik$' windowfocus --sync >/dev/null 2>&1 || true
sleep 0.5
xdotool type --delay 20 pw
xdotool key Return
# Unlocked once the home shell's navigation rail (white at 100,400 of the
# window centred on the screen) is shown, then a moment for the list.
for _ in $(seq 1 120); do
  sleep 0.5
  colour=$(import -window root png:- | convert - -format "%[hex:p{100,400}]" info:)
  [ "$colour" = FFFFFF ] && break
done
[ "$colour" = FFFFFF ] || { echo "speed: the vault did not unlock" >&2; kill "$pid"; exit 1; }
sleep 2
awk '/^VmRSS/ {rss=$2} /^VmHWM/ {hwm=$2} END {print "rss " int(rss/1024) " " int(hwm/1024)}' "/proc/$pid/status" >>"$out"
kill "$pid"; wait "$pid" 2>/dev/null || true
APP
for _ in 1 2 3 4 5; do
  xvfb-run -a -s "-screen 0 1400x900x24" bash "$work/app.sh" "$build/src/tavlik" "$work/app.txt"
done
grep '^start' "$work/app.txt" | awk '{print $2}' | median | xargs printf 'app start to first frame: %s ms\n'
grep '^rss' "$work/app.txt" | awk '{print $2}' | median | xargs printf 'app unlocked, 10,000 items, resident: %s MiB\n'
grep '^rss' "$work/app.txt" | awk '{print $3}' | median | xargs printf 'app peak resident: %s MiB\n'
