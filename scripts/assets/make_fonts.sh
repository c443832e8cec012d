#!/usr/bin/env bash
# Produces the fonts under src/ui/theme/fonts from the npm registry. Run by
# hand when the fonts change; the output is committed. Needs npm and Debian's
# python3-fonttools and python3-brotli.
#
# Qt 6.4 registers only the default instance of a variable font and fakes
# bold, so the app ships static instances: Atkinson Hyperlegible Next and
# Mono as published, and Archivo cut from its variable file at the (width,
# weight) points the theme uses.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../../src/ui/theme/fonts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

npm pack --silent @expo-google-fonts/atkinson-hyperlegible-next@0.4.1 \
  @expo-google-fonts/atkinson-hyperlegible-mono@0.4.1 @fontsource-variable/archivo@5.3.0 >/dev/null
for f in *.tgz; do mkdir -p "${f%.tgz}" && tar xzf "$f" -C "${f%.tgz}"; done

next=expo-google-fonts-atkinson-hyperlegible-next-0.4.1/package
mono=expo-google-fonts-atkinson-hyperlegible-mono-0.4.1/package
archivo=fontsource-variable-archivo-5.3.0/package
for weight in 400Regular 500Medium 600SemiBold 700Bold; do
  cp "$next/$weight/AtkinsonHyperlegibleNext_$weight.ttf" "$out/"
  cp "$mono/$weight/AtkinsonHyperlegibleMono_$weight.ttf" "$out/"
done
cp "$next/LICENSE_FONT" "$out/OFL-AtkinsonHyperlegibleNext.txt"
cp "$mono/LICENSE_FONT" "$out/OFL-AtkinsonHyperlegibleMono.txt"
cp "$archivo/LICENSE" "$out/OFL-Archivo.txt"

/usr/bin/python3 "$here/cut_archivo.py" "$archivo/files/archivo-latin-wdth-normal.woff2" "$out"

# The resource file lists every font.
{
  echo '<RCC>'
  echo '  <qresource prefix="/tavlik/fonts">'
  for f in "$out"/*.ttf; do n="$(basename "$f")"; echo "    <file alias=\"$n\">fonts/$n</file>"; done
  echo '  </qresource>'
  echo '</RCC>'
} > "$out/../tavlik_fonts.qrc"
