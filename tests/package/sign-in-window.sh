#!/usr/bin/env bash
# Inside scripts/test-env.sh: the installed app refuses a broken user configuration, opens the
# sign-in window (titled, sized, painted), and shows what a user's config.json says.
# Usage: sign-in-window.sh WORK_DIR SHOT_DIR
set -euo pipefail
work=$1 shots=$2
say() { printf '[package] %s\n' "$*"; }
fail() { printf '[package] FAILED: %s\n' "$*" >&2; [ -f "$work/app.log" ] && sed 's/^/[app] /' "$work/app.log" >&2; exit 1; }
app=""
stop_app() { if [ -n "$app" ]; then kill "$app" 2>/dev/null || true; wait "$app" 2>/dev/null || true; app=""; fi; }
trap stop_app EXIT

# Pixels that differ between the right columns of two grabs (text and buttons) in rows y..y+height;
# the fuzz ignores the background's slow glow.
differ() { compare -metric AE -fuzz 10% -crop "470x$4+480+$3" "$1" "$2" null: 2>&1 || true; }

# Starts the installed app, waits for its sign-in window and grabs it into $1 once painted.
sign_in_window() {
  local shot=$1 wid="" colours=0
  /usr/bin/kelvane >"$work/app.log" 2>&1 &
  app=$!
  for _ in $(seq 120); do
    kill -0 "$app" 2>/dev/null || fail "the app exited"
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
  for _ in $(seq 60); do
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$shot"
    colours=$(identify -format '%k' "$shot")
    [ "$colours" -ge 200 ] && break
    sleep 0.5
  done
  [ "$colours" -ge 200 ] || fail "the sign-in window stays blank ($colours colours)"
  # Settled: the entrance transitions are over when the right column of two grabs half a second
  # apart agree (the left one is a carousel, the background glows).
  for _ in $(seq 30); do
    sleep 0.5
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$work/next.png"
    [ "$(differ "$shot" "$work/next.png" 0 550)" = 0 ] && break
    mv "$work/next.png" "$shot"
  done
  say "sign-in window grab: $(identify -format '%k' "$shot") colours ($shot)"
  kill -0 "$app" 2>/dev/null || fail "the app exited after opening its window"
  stop_app
}


# A user's config.json is read: a broken one stops the start and is named.
conf=$XDG_CONFIG_HOME/kelvane/config.json
mkdir -p "$(dirname "$conf")"
echo '{"services": ' >"$conf"
status=0
timeout 20 /usr/bin/kelvane >"$work/app.log" 2>&1 || status=$?
{ [ $status = 1 ] && grep -q "$conf" "$work/app.log"; } || fail "a broken $conf gave status $status"

# A good one reaches the page: the sign-in window's support address is taken from it (one about as
# long as the built-in one, so the layout stays and only that line differs).
echo '{"services": {"supportEmail": "help.desk@config.example"}}' >"$conf"
sign_in_window "$shots/package-sign-in-configured.png"
rm "$conf"
sign_in_window "$shots/package-sign-in.png"
heading=$(differ "$shots/package-sign-in.png" "$shots/package-sign-in-configured.png" 150 60)
support=$(differ "$shots/package-sign-in.png" "$shots/package-sign-in-configured.png" 400 30)
say "configured vs built-in grab: $heading pixels differ in the heading, $support in the support line"
[ "${support%%.*}" -gt 300 ] || fail "the support line does not show the user's configuration"
[ "${heading%%.*}" -lt 20 ] || fail "the heading differs too: the grabs are not comparable"
