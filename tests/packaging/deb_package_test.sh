#!/usr/bin/env bash
# The Debian package of a build, as a person would install it: cpack makes
# the .deb from the build's install rules (it builds nothing), then the
# package is unpacked into a scratch root and checked:
#   - it holds exactly the product's files, no more, no less;
#   - the control fields (name, version, a Depends computed from the
#     libraries);
#   - the programs run from the scratch root, tavlik on its private library;
#   - metainfo, desktop entry and manual pages pass their validators;
#   - lintian reports no error.
#
# Usage: deb_package_test.sh BUILD_DIR VERSION
set -euo pipefail
build="$1"
version="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "deb package: $*" >&2; exit 1; }

for tool in cpack dpkg-deb dpkg-shlibdeps lintian appstreamcli desktop-file-validate man ldd; do
  command -v "$tool" >/dev/null || fail "$tool is missing (./scripts/setup.sh --test installs it)"
done

# --- the package
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack failed"
fi
debs=("$work"/out/*.deb)
if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then fail "expected one .deb, found: ${debs[*]}"; fi
deb="${debs[0]}"
[ "$(basename "$deb")" = "tavlik_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "unexpected file name $(basename "$deb")"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = tavlik ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the project's is $version"
# dpkg-shlibdeps ran: the C library and Qt are among the dependencies.
depends="$(field Depends)"
for dependency in libc6 libqt6core6 libqt6widgets6 libsodium23 libqt6sql6-sqlite; do
  grep -q "\b$dependency\b" <<<"$depends" || fail "Depends lacks $dependency: $depends"
done

# --- exactly the product's files
root="$work/root"
dpkg-deb --extract "$deb" "$root"
# The app's library is private: a directory of its own beside the system's.
private_library="usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/tavlik/libtavlik-app.so"
expected="$private_library
usr/bin/tavlik
usr/bin/tavlik-cli
usr/bin/tavlik-server
usr/lib/systemd/system/tavlik-server.service
usr/share/applications/tavlik.desktop
usr/share/doc/tavlik/changelog.gz
usr/share/doc/tavlik/copyright
usr/share/doc/tavlik/examples/tavlik-server.ini.example
usr/share/icons/hicolor/scalable/apps/tavlik.svg
usr/share/man/man1/tavlik-cli.1.gz
usr/share/man/man1/tavlik-server.1.gz
usr/share/man/man1/tavlik.1.gz
usr/share/metainfo/org.tavlik.Tavlik.metainfo.xml
usr/share/polkit-1/actions/org.tavlik.unlock.policy"
actual="$(cd "$root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)"
if [ "$actual" != "$(LC_ALL=C sort <<<"$expected")" ]; then
  diff <(LC_ALL=C sort <<<"$expected") <(echo "$actual") >&2 || true
  fail "the package's files differ from the expected ones (< missing, > unexpected)"
fi

# --- the programs run from the package
cli_version="$("$root/usr/bin/tavlik-cli" --version)" || fail "tavlik-cli --version failed"
[ "$cli_version" = "tavlik-cli $version" ] || fail "tavlik-cli --version says '$cli_version'"
server_help="$("$root/usr/bin/tavlik-server" --help)" || fail "tavlik-server --help failed"
grep -q '^Usage: tavlik-server' <<<"$server_help" || fail "tavlik-server --help says: $server_help"
# The app finds its private library beside itself, not in the build folder.
libraries="$(ldd "$root/usr/bin/tavlik")"
app_library="$(awk '$1 == "libtavlik-app.so" {print $3}' <<<"$libraries")"
if [ -z "$app_library" ] || [ "$(realpath "$app_library")" != "$root/$private_library" ]; then
  fail "tavlik loads libtavlik-app.so from '$app_library'"
fi
if grep -q 'not found' <<<"$libraries"; then fail "tavlik misses a library: $libraries"; fi

# --- desktop integration and documentation
share="$root/usr/share"
grep -qx 'MimeType=x-scheme-handler/tavlik;' "$share/applications/tavlik.desktop" ||
  fail "the desktop entry does not register the tavlik:// scheme"
# Debian 12's validator knows desktop entries up to version 1.4; SingleMainWindow
# came with 1.5 (lintian knows it), so that one complaint is not an error here.
desktop_errors="$(desktop-file-validate --no-hints "$share/applications/tavlik.desktop" 2>&1 |
  grep -v 'file contains key "SingleMainWindow"' || true)"
[ -z "$desktop_errors" ] || fail "desktop-file-validate: $desktop_errors"

metainfo="$share/metainfo/org.tavlik.Tavlik.metainfo.xml"
appstream() {
  if ! appstreamcli "$@" >"$work/appstream.log" 2>&1 || grep -Eq '^\s*[EW]:' "$work/appstream.log"; then
    cat "$work/appstream.log" >&2
    fail "appstreamcli $1 reports errors or warnings"
  fi
}
# The file alone, then the tree: its desktop entry must be there too.
appstream validate --no-net "$metainfo"
appstream validate-tree --no-net "$root"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"
grep -q '<launchable type="desktop-id">tavlik.desktop</launchable>' "$metainfo" ||
  fail "the metainfo does not name the desktop entry"

for page in tavlik tavlik-cli tavlik-server; do
  file="$share/man/man1/$page.1.gz"
  gzip --test "$file" || fail "$page.1.gz is not a valid gzip file"
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "man $page: $warnings"
  text="$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$file" 2>/dev/null)"
  grep -q "^NAME" <<<"$text" || fail "$page.1.gz renders no NAME section"
done
# The pages follow the programs: every command and option the CLI's help
# lists, every option, setting and variable the service's help names.
page_source() { zcat "$share/man/man1/$1.1.gz" | sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g'; }
cli_page="$(page_source tavlik-cli)"
cli_help="$("$root/usr/bin/tavlik-cli" --help)"
commands="$(sed -n 's/^  \([a-z]\+\( [a-z]\+\)*\)\( .*\)\?$/\1/p' <<<"$cli_help")"
[ "$(wc -l <<<"$commands")" -ge 20 ] || fail "cannot read the commands of tavlik-cli --help: $commands"
while read -r command; do
  grep -Eq "^\.BI? \"?$command( |\"|\$)" <<<"$cli_page" || fail "tavlik-cli.1 does not describe '$command'"
done <<<"$commands"
while read -r option; do
  grep -q -- "$option" <<<"$cli_page" || fail "tavlik-cli.1 does not mention $option"
done < <(grep -o -- '--[a-z][a-z-]*' <<<"$cli_help" | sort -u)
server_page="$(page_source tavlik-server)"
while read -r name; do
  grep -q -- "$name" <<<"$server_page" || fail "tavlik-server.1 does not mention $name"
done < <(grep -oE -- '--[a-z][a-z-]*|[a-z]+(_[a-z]+)+|TAVLIK_[A-Z_]+' <<<"$server_help" | sort -u)
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  "$share/doc/tavlik/copyright" || fail "the copyright file is not machine-readable"

# --- Debian's own checks
if ! lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1; then
  cat "$work/lintian.log" >&2
  fail "lintian reports errors"
fi
# Shown in the test's output: the warnings that remain.
cat "$work/lintian.log"
echo "deb package: $(basename "$deb") is fine"
