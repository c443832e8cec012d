#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tavlik. Arguments go to the app.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh tavlik
app=build/main/src/tavlik
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "tavlik: no display available (DISPLAY and WAYLAND_DISPLAY are unset);" \
       "starting under xvfb-run, so the window will not be visible." >&2
  exec xvfb-run -a "$app" "$@"
fi
exec "$app" "$@"
