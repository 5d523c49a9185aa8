#!/usr/bin/env bash
# Installs every Debian and npm dependency that is missing. Idempotent; prints what it does.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

say() { printf '[setup] %s\n' "$*"; }

mapfile -t wanted < <(cat "$root"/scripts/deps/*.apt | sed 's/#.*//' | tr -s ' \t' '\n' | grep -v '^$' | sort -u)
missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing ${#missing[@]} Debian packages: ${missing[*]}"
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
else
  say "Debian packages: all ${#wanted[@]} present"
fi

command -v node >/dev/null || { say "Node.js 20 is required (not installing Debian's nodejs: it conflicts)"; exit 1; }

# npm projects: install from the committed lock file when node_modules is missing or stale.
for dir in ui devstack tests/app tests/speech-sdk; do
  [ -f "$root/$dir/package-lock.json" ] || continue
  stamp="$root/$dir/node_modules/.kelvane-lock"
  if [ -f "$stamp" ] && cmp -s "$stamp" "$root/$dir/package-lock.json"; then
    say "npm ($dir): up to date"
  else
    say "npm ($dir): npm ci"
    (cd "$root/$dir" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$root/$dir/package-lock.json" "$stamp"
  fi
done
say "done"
