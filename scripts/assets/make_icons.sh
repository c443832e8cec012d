#!/usr/bin/env bash
# Copies the app's icons (Material Symbols, outlined, weight 400, Apache-2.0)
# from the npm registry into src/ui/theme/icons. Run by hand when the list
# changes; the output is committed. Icons are single-path SVGs tinted at run
# time from the colour tokens.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../../src/ui/theme/icons"
icons=(
  # categories
  terminal mail language key confirmation_number account_balance_wallet edit_note
  # actions and states
  visibility visibility_off content_copy lock lock_open check close add search delete
  delete_forever restore_from_trash star star-fill settings health_and_safety password
  shield_lock cloud chevron_right info print download qr_code_2 refresh grid_view
  more_vert fingerprint arrow_back warning error check_circle upload_file edit
  sync autorenew logout devices dark_mode light_mode translate timer help
  hourglass_empty verified_user gpp_bad cloud_off person open_in_new
  shield shield-fill monitor_heart monitor_heart-fill settings-fill
  computer mobile account_circle cloud_done sync_problem
)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent @material-symbols/svg-400@0.48.2 >/dev/null && tar xzf ./*.tgz)
rm -f "$out"/*.svg
for icon in "${icons[@]}"; do cp "$work/package/outlined/$icon.svg" "$out/"; done
cp "$work/package/LICENSE" "$out/LICENSE-MaterialSymbols.txt"

# The resource file lists every icon.
{
  echo '<RCC>'
  echo '  <qresource prefix="/tavlik/icons">'
  for f in "$out"/*.svg; do n="$(basename "$f")"; echo "    <file alias=\"$n\">icons/$n</file>"; done
  echo '  </qresource>'
  echo '</RCC>'
} > "$out/../tavlik_icons.qrc"
