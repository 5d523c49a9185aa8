#!/usr/bin/env bash
# Inside scripts/test-env.sh: the installed app refuses a broken user configuration, then with none
# opens the sign-in window, titled and painted. Usage: sign-in-window.sh WORK_DIR SHOT_DIR
set -euo pipefail
work=$1 shots=$2
say() { printf '[package] %s\n' "$*"; }
fail() { printf '[package] FAILED: %s\n' "$*" >&2; [ -f "$work/app.log" ] && sed 's/^/[app] /' "$work/app.log" >&2; exit 1; }

# A user's config.json is read: a broken one stops the start and is named.
conf=$XDG_CONFIG_HOME/kelvane/config.json
mkdir -p "$(dirname "$conf")"
echo '{"services": ' >"$conf"
status=0
timeout 20 /usr/bin/kelvane >"$work/app.log" 2>&1 || status=$?
[ $status = 1 ] && grep -q "$conf" "$work/app.log" || fail "a broken $conf gave status $status"
rm "$conf"

/usr/bin/kelvane >"$work/app.log" 2>&1 &
app=$!
trap 'kill $app 2>/dev/null || true; wait $app 2>/dev/null || true' EXIT

# The sign-in window: the product's title, the sign-in size, the identifier as its class.
wid=""
for _ in $(seq 120); do
  kill -0 $app 2>/dev/null || fail "the app exited"
  wid=$(xdotool search --onlyvisible --name '^Kelvane$' 2>/dev/null | head -1 || true)
  [ -n "$wid" ] && break
  sleep 0.5
done
[ -n "$wid" ] || fail "no visible window titled Kelvane within 60 s"
eval "$(xdotool getwindowgeometry --shell "$wid")"
say "window $wid \"$(xdotool getwindowname "$wid")\" ${WIDTH}x${HEIGHT} at $X,$Y, $(xprop -id "$wid" WM_CLASS)"
[ "${WIDTH}x${HEIGHT}" = 950x550 ] || fail "the window is ${WIDTH}x${HEIGHT}, not the sign-in window's 950x550"
xprop -id "$wid" WM_CLASS | grep -q '"dev.kelvane.desktop"' || fail "the window's class is not the desktop entry's"

# Painted: the page draws text and pictures, so the grab holds many colours, not a blank fill.
colours=0
for _ in $(seq 60); do
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$shots/package-sign-in.png"
  colours=$(identify -format '%k' "$shots/package-sign-in.png")
  [ "$colours" -ge 200 ] && break
  sleep 0.5
done
say "sign-in window grab: $colours colours ($shots/package-sign-in.png)"
[ "$colours" -ge 200 ] || fail "the sign-in window stays blank ($colours colours)"
kill -0 $app 2>/dev/null || fail "the app exited after opening its window"
