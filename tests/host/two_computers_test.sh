#!/usr/bin/env bash
# Two computers and one sync service, as a person with two computers uses
# them. Each computer is a real tavlik process with its own HOME,
# XDG_RUNTIME_DIR and Xvfb display; the service is a real tavlik-server on
# loopback whose e-mail codes are read from its log. Driven with xdotool:
#   first:  create a vault, add an item, type the service address in the
#           settings, create an account (the code typed from the log);
#   second: "I already have an account", the address under "Advanced",
#           sign in with the e-mail code; the item is in its list;
#   second: edit the item; first: press the sync button; the change is there.
# Screenshots of each step stay in ARTIFACTS, with both apps' and the
# service's logs.
#
# Usage: two_computers_test.sh TAVLIK TAVLIK_SERVER ARTIFACTS
set -euo pipefail
tavlik="$1"
server="$2"
artifacts="$3"
rm -rf "$artifacts"
mkdir -p "$artifacts"
work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "two computers: $*" >&2; exit 1; }

email='alice@example.org'
password='Correct-Horse-Battery-Staple-42'
item_password='Forum-Secret-77'

# --- the service, on a free loopback port
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
address="http://127.0.0.1:$port"
service_log="$artifacts/service.log"
"$server" --listen "127.0.0.1:$port" --data "$work/service" 2>"$service_log" &
pids+=($!)
for _ in $(seq 1 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
(exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || fail "the service did not start"

# The newest e-mail code the service wrote for the address, once there are
# more than $1 of them.
codes_sent() { grep -c "e-mail code for $email:" "$service_log" || true; }
code_after() {
  for _ in $(seq 1 100); do
    if [ "$(codes_sent)" -gt "$1" ]; then
      grep -o "e-mail code for $email: [0-9]*" "$service_log" | tail -1 | awk '{print $NF}'
      return
    fi
    sleep 0.1
  done
  fail "no e-mail code arrived"
}

# --- one display per computer
declare -A displays
start_display() {
  local file="$work/$1.display"
  Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp 3>"$file" 2>>"$artifacts/xvfb.log" &
  pids+=($!)
  for _ in $(seq 1 100); do [ -s "$file" ] && break; sleep 0.1; done
  [ -s "$file" ] || fail "Xvfb did not start for $1"
  displays[$1]="$(head -1 "$file")"
}

# Every command after `on NAME` goes to that computer's display.
on() { export DISPLAY=":${displays[$1]}"; computer="$1"; }

start_app() {
  local home="$work/$computer"
  mkdir -p "$home/run" "$home/.config/Tavlik"
  chmod 700 "$home/run"
  # The clipboard keeps what is copied long enough to be read back.
  printf '[General]\nclipboardSeconds=60\n' >"$home/.config/Tavlik/Tavlik.ini"
  env -u DBUS_SESSION_BUS_ADDRESS HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/.config" \
    XDG_DATA_HOME="$home/.local/share" QT_QPA_PLATFORM=xcb LANG=en_US.UTF-8 LANGUAGE=en \
    "$tavlik" >>"$artifacts/$computer.log" 2>&1 &
  pids+=($!)
  timeout 30 xdotool search --sync --onlyvisible --name '^Tavlik$' >/dev/null || fail "$computer: no window"
  sleep 1.5
}

# Saves a screenshot of the current step; prints the colour at x,y.
shot() {
  # Runs in a subshell ($(...)): the step number comes from the files so far.
  local step file
  step=$(( $(find "$artifacts" -name '*.png' | wc -l) + 1 ))
  file="$artifacts/$(printf '%02d' "$step")-$computer-$1.png"
  import -window root "$file"
  convert "$file" -format "%[hex:p{${2:-700},${3:-400}}]" info:
}
clipboard() { xclip -o -selection clipboard 2>/dev/null || true; }
click() { xdotool mousemove "$1" "$2" click 1; sleep "${3:-1}"; }

# The window is 1280 x 820, centred on the 1400 x 900 screen (x 60, y 40):
# (100, 400) lies in the home shell's rail (white) and elsewhere on the
# window background.
rail_x=100
rail_y=400
background=EDF0F3
surface=FFFFFF

# Finds an item by search and copies its password (Ctrl+C).
copy_found_item() {
  xdotool key ctrl+f
  xdotool key ctrl+a
  xdotool type --delay 15 "$1"
  sleep 0.5
  xdotool key Down ctrl+c
  sleep 0.5
}

start_display first
start_display second

# --- first computer: a vault with one item
on first
start_app
[ "$(shot welcome $rail_x $rail_y)" = $background ] || fail "first: no welcome screen"
xdotool key space                      # "Create a vault"
sleep 1
xdotool type --delay 15 "$password"
xdotool key Tab
xdotool type --delay 15 "$password"
xdotool key Return
sleep 3
xdotool key Tab Tab space              # the kit: "I saved my recovery key"
sleep 1
[ "$(shot vault $rail_x $rail_y)" = $surface ] || fail "first: the vault did not open"
xdotool key ctrl+n
sleep 1
xdotool key Down Down Return           # Website
sleep 1
xdotool type --delay 15 "Forum"
xdotool key Tab
xdotool type --delay 15 "https://forum.example"
xdotool key Tab
xdotool type --delay 15 "alice"
xdotool key Tab
xdotool type --delay 15 "$item_password"
xdotool key ctrl+s
sleep 1.5
shot item-saved >/dev/null

# --- first computer: the service address, then an account
click 107 288                          # "Settings" in the rail
shot settings >/dev/null
click 740 666                 # "Sync service"
xdotool key ctrl+a
xdotool type --delay 10 "$address"
xdotool key Return
sleep 1
shot address-set >/dev/null
click 740 606                # "Account"
shot account >/dev/null
sent="$(codes_sent)"
xdotool type --delay 15 "$email"       # the e-mail field has the focus
xdotool key Tab
xdotool type --delay 15 "$password"
xdotool key Tab space                  # "Create an account"
code="$(code_after "$sent")"
sleep 1
shot verify-code >/dev/null
xdotool type --delay 30 "$code"        # the code field has the focus
xdotool key Return
sleep 4
shot linked >/dev/null
grep -q '"account_email"' "$work/first/.local/share/Tavlik/vault.json" || fail "first: the vault is not linked"

# --- second computer: the same account on a new installation
on second
start_app
[ "$(shot welcome $rail_x $rail_y)" = $background ] || fail "second: no welcome screen"
xdotool key Tab space                  # "I already have an account"
sleep 1
shot adopt >/dev/null
click 711 673                          # "Advanced"
shot adopt-advanced >/dev/null
click 699 700                          # the service row (the column moved up)
xdotool type --delay 10 "$address"     # the address field has the focus
xdotool key Return
sleep 1
shot adopt-address >/dev/null
click 699 388 0.5                      # the e-mail field
sent="$(codes_sent)"
xdotool type --delay 15 "$email"
xdotool key Tab
xdotool type --delay 15 "$password"
xdotool key Return
code="$(code_after "$sent")"
sleep 1
shot adopt-code >/dev/null
xdotool type --delay 30 "$code"        # the e-mail code field has the focus
xdotool key Return
sleep 5
[ "$(shot adopted $rail_x $rail_y)" = $surface ] || fail "second: the vault did not open"
copy_found_item forum
[ "$(clipboard)" = "$item_password" ] || fail "second: the item from the first computer is not there"

# --- second computer: the item renamed
click 1109 101                         # the pencil of the item's pane
click 699 251 0.5                      # the name field
xdotool key ctrl+a
xdotool type --delay 15 "Forum renamed"
xdotool key ctrl+s
sleep 4                                # the change goes out after 2 s
shot renamed >/dev/null

# --- first computer: the sync button, then the change is there
on first
click 89 69                            # the account screen's back arrow
click 107 90                           # "Vault"
click 107 783 3                  # the sync state in the rail: sync now
shot synced >/dev/null
copy_found_item renamed
[ "$(clipboard)" = "$item_password" ] || fail "first: the renamed item did not arrive"
shot found-renamed >/dev/null
echo "two computers: passed ($(find "$artifacts" -name '*.png' | wc -l) screenshots in $artifacts)"
