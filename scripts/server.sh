#!/usr/bin/env bash
# Installs what is missing, builds, and starts the sync service on SQLite,
# listening on 127.0.0.1:8787 with its data in ~/.local/share/tavlik-server.
# Arguments go to tavlik-server (see --help).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh tavlik-server
data="${XDG_DATA_HOME:-$HOME/.local/share}/tavlik-server"
has_data=false
for argument in "$@"; do
  case "$argument" in --data|--config|--help|-h) has_data=true ;; esac
done
if $has_data; then
  exec build/main/server/tavlik-server "$@"
fi
case "${1:-}" in
  backup|restore) exec build/main/server/tavlik-server "$1" "${2:-}" --data "$data" "${@:3}" ;;
esac
exec build/main/server/tavlik-server --data "$data" "$@"
