#!/usr/bin/env bash
# Screenshot benchmark: capture + PNG + base64 of a 1920x1080 screen (the session's Xvfb) and
# a 2880x1800 one (an Xvfb started and ended here), each covered with the same kind of
# mixed picture (code text and a photo-like area), against ImageMagick's `import`.
# Runs inside scripts/test-env.sh (DISPLAY set). Exits non-zero when a target is missed.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KELVANE_BENCH_BUILD:-$root/build-bench}
bench=$build/bench/capture/capture_bench
[ -x "$bench" ] || { echo "capture_bench not built in $build" >&2; exit 2; }
: "${DISPLAY:?run inside scripts/test-env.sh}"
# The real ImageMagick, not a stand-in that may come first on PATH.
magick=/usr/bin/convert

work=$(mktemp -d /tmp/kelvane-bench-capture.XXXXXX)
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A screen as people have it: an editor full of code, with a photo-like picture in one corner.
picture() { # width height out.bgra
  local w=$1 h=$2 pw=$(($1 / 2)) ph=$(($2 / 2))
  for _ in 1 2 3 4 5 6; do cat "$root"/src/capture/capture.cpp; done >"$work/code-all.txt"
  head -n $((h / 22)) "$work/code-all.txt" >"$work/code.txt"
  "$magick" -size "${w}x${h}" xc:'#1e1e1e' \
    -font DejaVu-Sans-Mono -pointsize 16 -fill '#d4d4d4' -annotate +16+24 "$(sed 's/%/%%/g' "$work/code.txt")" \
    \( -seed 7 -size "${pw}x${ph}" plasma:fractal -blur 0x1 \) -geometry "+$((w - pw))+0" -composite \
    -depth 8 "BGRA:$3"
}

status=0
picture 1920 1080 "$work/1920.bgra"
"$bench" --paint "$work/1920.bgra" --settings "$@" || status=$?

Xvfb -displayfd 3 -screen 0 2880x1800x24 -nolisten tcp +extension MIT-SHM 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
picture 2880 1800 "$work/2880.bgra"
DISPLAY=":$(cat "$work/display")" "$bench" --paint "$work/2880.bgra" "$@" || status=$?
exit $status
