#!/usr/bin/env bash
# The Debian package, as a person installs it: built from this build tree, unpacked into a
# temporary root, its program run on a fixture home, its desktop entry and metainfo validated by
# their own tools, and lintian with no errors.
# usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -G DEB -B "$work/out" >/dev/null)
deb=$(ls "$work"/out/pocavel_*.deb)
root="$work/root"
dpkg-deb -x "$deb" "$root"

fail() { echo "package test: $*" >&2; exit 1; }

version=$("$root/usr/bin/pocavel" --version)
[ "$version" = "$("$build/pocavel" --version)" ] || fail "--version says '$version'"

# The window module ships as a private file, and the unpacked program finds it there: without a
# display its start gets as far as the display instead of stopping at a missing module.
module=$(find "$root/usr/lib" -name pocavel-window.so)
[ -s "$module" ] && [[ "$module" == */pocavel/pocavel-window.so ]] || fail "missing the window module: '$module'"
status=0
desktop=$(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work" "$root/usr/bin/pocavel" 2>&1) || status=$?
[ "$status" = 101 ] && [[ "$desktop" == *"cannot open the display"* ]] ||
  fail "the unpacked program did not reach the display ($status): $desktop"

home="$work/home"
mkdir -p "$home/.cache/pip"
head -c 200000 /dev/zero > "$home/.cache/pip/blob"
scan=$(env -u XDG_CACHE_HOME -u XDG_DATA_HOME HOME="$home" POCAVEL_HOME_LAYOUT=xdg "$root/usr/bin/pocavel" scan --json)
python3 -c 'import json, sys; items = json.loads(sys.argv[1]); assert any(i["path"].endswith("/.cache/pip") and i["safety"] == "safe" for i in items), items' "$scan" ||
  fail "scan --json did not find the fixture's cache: $scan"

for f in usr/share/man/man1/pocavel.1.gz usr/share/bash-completion/completions/pocavel \
         usr/share/zsh/vendor-completions/_pocavel usr/share/fish/vendor_completions.d/pocavel.fish \
         usr/share/icons/hicolor/scalable/apps/com.pocavel.app.svg usr/share/icons/hicolor/256x256/apps/com.pocavel.app.png \
         usr/share/doc/pocavel/copyright; do
  [ -s "$root/$f" ] || fail "missing $f"
done
# The completions know the person commands and every command `call` runs.
grep -q "clean" "$root/usr/share/bash-completion/completions/pocavel" || fail "bash completion lacks clean"
grep -q "scan_caches" "$root/usr/share/bash-completion/completions/pocavel" || fail "bash completion lacks scan_caches"
bash -n "$root/usr/share/bash-completion/completions/pocavel" || fail "bash completion does not parse"

desktop-file-validate "$root/usr/share/applications/com.pocavel.app.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/com.pocavel.app.metainfo.xml" >/dev/null ||
  fail "$(appstreamcli validate --no-net "$root/usr/share/metainfo/com.pocavel.app.metainfo.xml")"
# Lintian refuses to run as root without this; its errors fail the test, warnings are shown.
lintian --allow-root --fail-on error "$deb"
echo "package test: $(basename "$deb") passes"
