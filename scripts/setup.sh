#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
# Idempotent: packages already present are skipped; apt is touched only when
# something is missing. With --test it also installs what only the tests use
# (a throw-away GNOME Keyring for the real keychain round trip, the formatter
# the style check uses, the Debian package's checkers); with --package what
# making the Debian package needs.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git python3
  # Qt 6
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  qt6-svg-dev qt6-httpserver-dev qt6-websockets-dev qt6-translations-l10n
  libqt6sql6-sqlite libqt6sql6-psql libgl-dev
  # libraries
  qcoro-qt6-dev qtkeychain-qt6-dev libsodium-dev libargon2-dev libqrencode-dev
  libhpdf-dev libquazip1-qt6-dev zlib1g-dev nlohmann-json3-dev libsimdjson-dev
  libcurl4-openssl-dev
  # tests and benchmarks
  googletest libbenchmark-dev
  # running and looking at the app without a desktop
  xvfb xauth x11-utils imagemagick zbar-tools poppler-utils
)
# making the Debian package (scripts/package.sh): dpkg-shlibdeps computes
# its Depends, lintian checks the result
package_tools=(dpkg-dev lintian)
if [ "${1:-}" = "--test" ]; then
  packages+=(gnome-keyring dbus-daemon xdotool xclip clang-format-14)
  # a throw-away PostgreSQL cluster and a self-signed certificate for the
  # service's tests
  packages+=(postgresql openssl)
  # the Debian package's test: its checkers and the manual page reader
  packages+=("${package_tools[@]}" appstream desktop-file-utils man-db)
elif [ "${1:-}" = "--package" ]; then
  packages+=("${package_tools[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "tavlik setup: installing ${missing[*]}" >&2
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
