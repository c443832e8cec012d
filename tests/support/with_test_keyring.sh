#!/usr/bin/env bash
# Runs a test inside its own D-Bus session with a fresh, unlocked GNOME
# Keyring in a temporary home, so it never sees the user's real keyring.
# Without gnome-keyring the test runs as is (and skips what needs it).
set -u
if ! command -v gnome-keyring-daemon >/dev/null || ! command -v dbus-run-session >/dev/null; then
  exec "$@"
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
exec 3>&1
dbus-run-session -- bash -c '
  export HOME="$1" XDG_DATA_HOME="$1/.local/share" XDG_CONFIG_HOME="$1/.config"
  shift
  echo -n tavlik-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
  TAVLIK_TEST_KEYRING=1 "$@"
' keyring "$home" "$@" 2> >(grep -v "Failed to set fd limit" >&2)
