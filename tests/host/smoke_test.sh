#!/usr/bin/env bash
# Smoke test of the real tavlik executable under Xvfb, driven like a user with
# xdotool: a fresh home shows the welcome screen, a vault is created by typing
# and clicking, a website is added through the new-item chooser and the
# editor, found by search and its password copied (read back with xclip, then
# cleared after the 10 s set in the preferences); the app is restarted and
# unlocked and the item is still there; a CSV file is imported through the
# settings and Qt's file dialog, and its item is found. Screenshots of each
# step stay in ARTIFACTS.
#
# Usage: smoke_test.sh TAVLIK ARTIFACTS   (run inside xvfb-run)
set -euo pipefail
tavlik="$1"
artifacts="$2"
rm -rf "$artifacts"
mkdir -p "$artifacts"
work="$(mktemp -d)"
trap 'if [ -n "${pid:-}" ]; then kill "$pid" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/home/.config"
export XDG_DATA_HOME="$work/home/.local/share" LANG=en_US.UTF-8 LANGUAGE=en
unset DBUS_SESSION_BUS_ADDRESS
export QT_QPA_PLATFORM=xcb   # a real X window, whatever the test runner set
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
vault="$XDG_DATA_HOME/Tavlik/vault.json"
password='Correct-Horse-Battery-Staple-42'
item_password='Smoke-Test-Secret-93'
# The clipboard is cleared 10 s after a copy.
mkdir -p "$XDG_CONFIG_HOME/Tavlik"
printf '[General]\nclipboardSeconds=10\n' >"$XDG_CONFIG_HOME/Tavlik/Tavlik.ini"
clipboard() { xclip -o -selection clipboard 2>/dev/null || true; }
fail() { echo "smoke test: $*" >&2; exit 1; }

start_app() {
  "$tavlik" >>"$artifacts/tavlik.log" 2>&1 &
  pid=$!
  timeout 30 xdotool search --sync --onlyvisible --name '^Tavlik$' >/dev/null || fail "no window"
  sleep 1.5
}

stop_app() {
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
}

# Saves a screenshot of the current step and prints the colour at x,y.
shot() {
  # Runs in a subshell ($(...)): the step number comes from the files so far.
  local step file
  step=$(( $(find "$artifacts" -name '*.png' | wc -l) + 1 ))
  file="$artifacts/$(printf '%02d' "$step")-$1.png"
  import -window root "$file"
  convert "$file" -format "%[hex:p{$2,$3}]" info:
}

# The window is 1280 x 820, centred on the 1400 x 900 screen (x 60, y 40):
# (100, 400) lies in the home shell's navigation rail (surface, white) and
# elsewhere on the window background (#EDF0F3).
rail_x=100
rail_y=400
background=EDF0F3
surface=FFFFFF

start_app
[ "$(shot welcome $rail_x $rail_y)" = $background ] || fail "the welcome screen is not shown"
xdotool key space                      # "Create a vault" has the focus
sleep 1
xdotool type --delay 15 "$password"
xdotool key Tab
xdotool type --delay 15 "$password"
shot create-filled 700 400 >/dev/null
xdotool key Return
for _ in $(seq 1 100); do [ -s "$vault" ] && break; sleep 0.2; done
[ -s "$vault" ] || fail "no vault was written"
sleep 1
[ "$(shot recovery-kit $rail_x $rail_y)" = $background ] || fail "the recovery kit is not shown"
xdotool key space                      # the key has the focus: nothing happens
sleep 1
[ "$(shot recovery-kit-kept $rail_x $rail_y)" = $background ] || fail "a key press dismissed the recovery kit"
xdotool key Tab Tab space              # "Print or save as PDF", then "I saved my recovery key"
sleep 1
[ "$(shot home-shell $rail_x $rail_y)" = $surface ] || fail "the home shell is not shown after creation"

# A website through the chooser and the editor, typed as a person would.
xdotool key ctrl+n
sleep 1
shot chooser 700 400 >/dev/null
xdotool key Down Down Return           # SSH server, Mail account, Website
sleep 1
xdotool type --delay 15 "Forum"        # the name has the focus
xdotool key Tab
xdotool type --delay 15 "https://forum.example"
xdotool key Tab
xdotool type --delay 15 "me@example.org"
xdotool key Tab
xdotool type --delay 15 "$item_password"
shot editor 700 400 >/dev/null
xdotool key ctrl+s
sleep 1.5
shot saved 700 400 >/dev/null

# Found by search; Ctrl+C copies its password, which goes after 10 s.
copy_found_item() {
  xdotool key ctrl+f
  xdotool type --delay 15 "${1:-forum}"
  sleep 0.5
  xdotool key Down ctrl+c
  sleep 0.5
}
copy_found_item
shot copied 700 400 >/dev/null
[ "$(clipboard)" = "$item_password" ] || fail "Ctrl+C did not copy the item's password"
sleep 11
[ "$(clipboard)" != "$item_password" ] || fail "the clipboard was not cleared after 10 s"
stop_app

start_app
[ "$(shot unlock $rail_x $rail_y)" = $background ] || fail "the unlock screen is not shown"
xdotool type --delay 15 "$password"
xdotool key Return
sleep 2
[ "$(shot unlocked $rail_x $rail_y)" = $surface ] || fail "the vault did not unlock"
copy_found_item
[ "$(clipboard)" = "$item_password" ] || fail "the item is not there after a restart"

# An import: the settings' import row, a path typed into the file dialog,
# the import screen's button, then the item is in the vault.
import_password='Imported-Secret-57'
printf 'name,url,username,password\nImported Shop,https://shop.example,ada,%s\n' "$import_password" >"$work/passwords.csv"
xdotool mousemove 107 288 click 1      # "Settings" in the rail
sleep 1
xdotool mousemove 740 600
for _ in $(seq 1 30); do xdotool click 5; done   # down to the data section
sleep 1
shot settings-data 700 400 >/dev/null
xdotool mousemove 740 483 click 1  # "Import"
sleep 1.5
shot file-dialog 700 400 >/dev/null
xdotool type --delay 15 "$work/passwords.csv"
xdotool key Return
sleep 1.5
shot import-screen 700 400 >/dev/null
xdotool mousemove 1175 828 click 1     # "Import selection (1)"
sleep 1.5
shot imported 700 400 >/dev/null
xdotool mousemove 1240 828 click 1     # "Close" (narrower)
sleep 1
xdotool mousemove 107 90 click 1       # "Vault" in the rail
sleep 1
copy_found_item shop
[ "$(clipboard)" = "$import_password" ] || fail "the imported item is not in the vault"
xdotool key ctrl+l
sleep 1
[ "$(shot locked-again $rail_x $rail_y)" = $background ] || fail "Ctrl+L did not lock"
xdotool type --delay 15 "$password"
xdotool key Return
sleep 2
[ "$(shot unlocked-again $rail_x $rail_y)" = $surface ] || fail "the vault did not unlock after Ctrl+L"
copy_found_item
[ "$(clipboard)" = "$item_password" ] || fail "the item is not there after lock and unlock"
stop_app
echo "smoke test: passed ($(find "$artifacts" -name '*.png' | wc -l) screenshots in $artifacts)"
