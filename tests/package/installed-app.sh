#!/usr/bin/env bash
# Packs the build, checks the package (contents, desktop entry, lintian), installs it with apt,
# starts the installed /usr/bin/kelvane in a private desktop session and checks the sign-in window
# is on screen and painted. The package is purged again, even on failure.
#   tests/package/installed-app.sh [BUILD_DIR]   (default build/, already built)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
say() { printf '[package] %s\n' "$*"; }
fail() { printf '[package] FAILED: %s\n' "$*" >&2; exit 1; }

deb=$("$root/scripts/package.sh" --build-dir "$build")
say "built $deb ($(du -h "$deb" | cut -f1))"

work=$(mktemp -d /tmp/kelvane-package.XXXXXX)
installed=0
cleanup() {
  if [ $installed = 1 ]; then
    # Exactly what this run added: the package and anything apt pulled in for it.
    mapfile -t added < <(dpkg-query -W -f='${Package}\n' | sort | comm -13 "$work/before" - | grep -vx kelvane)
    say "purging: kelvane ${added[*]:-}"
    apt-get -o DPkg::Lock::Timeout=900 purge -y -qq kelvane "${added[@]}" >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# What the package holds, where.
dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
for f in /usr/bin/kelvane /usr/share/applications/kelvane.desktop \
  /usr/share/icons/hicolor/48x48/apps/kelvane.png /usr/share/icons/hicolor/128x128/apps/kelvane.png \
  /usr/share/icons/hicolor/256x256/apps/kelvane.png /usr/share/icons/hicolor/scalable/apps/kelvane.svg \
  /usr/share/doc/kelvane/copyright /usr/share/man/man1/kelvane.1.gz; do
  grep -qx "$f" "$work/files" || fail "$f is not in the package"
done
depends=$(dpkg-deb --field "$deb" Depends)
say "Depends: $depends"
for lib in libwebkit2gtk-4.1-0 libgtk-3-0 libsecret-1-0 libpulse0; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib"
done
dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/kelvane.desktop"
for size in 48 128 256; do
  got=$(identify -format '%wx%h' "$work/root/usr/share/icons/hicolor/${size}x${size}/apps/kelvane.png")
  [ "$got" = "${size}x${size}" ] || fail "the ${size}px icon is $got"
done

say "lintian:"
lintian --info "$deb" | tee "$work/lintian" || true
if grep -q '^E: ' "$work/lintian"; then fail "lintian reports errors"; fi

if dpkg-query -W -f='${db:Status-Status}' kelvane 2>/dev/null | grep -qx installed; then
  fail "kelvane is already installed on this machine; this check installs and purges it itself"
fi
dpkg-query -W -f='${Package}\n' | sort >"$work/before"
installed=1
DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq "$deb" >/dev/null
dpkg-query -W -f='${Package}\n' | sort >"$work/after"
say "apt installed: $(comm -13 "$work/before" "$work/after" | tr '\n' ' ')"
[ "$(command -v kelvane)" = /usr/bin/kelvane ] || fail "kelvane is not /usr/bin/kelvane on PATH"
version=$(dpkg-deb --field "$deb" Version)
[ "$(/usr/bin/kelvane --version)" = "Kelvane $version" ] || fail "kelvane --version printed '$(/usr/bin/kelvane --version)'"

# The window checks run in a private session from a folder without a .env.
cd "$work"
"$root/scripts/test-env.sh" "$root/tests/package/sign-in-window.sh" "$work" "$build"
say "ok"
