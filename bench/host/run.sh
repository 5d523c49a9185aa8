#!/usr/bin/env bash
# Host benchmarks, inside scripts/test-env.sh:
#  - start-up: process start -> first window's page load-finished (median of 10) and idle RSS of
#    the process tree, against the stock WebKitGTK MiniBrowser loading the same UI from a loopback
#    HTTP server (its "loaded" is the last request of the initial load, the closest outside view);
#  - invoke round trip page -> native inline command -> page, median and p99 of 10,000 calls.
# Targets: both start-up ratios <= 1.2. Exits non-zero when a target is missed.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KELVANE_BENCH_BUILD:-$root/build-bench}
bench=$build/bench/host/host_bench
[ -x "$bench" ] || { echo "host_bench not built in $build" >&2; exit 2; }
: "${DISPLAY:?run inside scripts/test-env.sh}"
runs=${KELVANE_BENCH_RUNS:-10}
minibrowser=/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser
dist=$root/ui/dist
[ -f "$dist/index.html" ] || dist=$root/tools/placeholder_ui

work=$(mktemp -d /tmp/kelvane-bench-host.XXXXXX)
server_pid=""
browser_pid=""
cleanup() {
  [ -n "$browser_pid" ] && kill "$browser_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

descendants() { local p; for p in $(pgrep -P "$1" || true); do echo "$p"; descendants "$p"; done; }
tree_rss() { # pid -> KiB of the process and its descendants (the WebKit processes)
  local total=0 pid r
  for pid in $1 $(descendants "$1"); do
    r=$(awk '/^VmRSS/ {print $2}' /proc/"$pid"/status 2>/dev/null || true)
    total=$((total + ${r:-0}))
  done
  echo "$total"
}

echo "== host start-up ($runs runs, UI from $dist)"
: >"$work/app_load"; : >"$work/app_rss"
for _ in $(seq "$runs"); do
  out=$("$bench" startup)
  awk '/^load_ms/ {print $2}' <<<"$out" >>"$work/app_load"
  awk '/^rss_kib/ {print $2}' <<<"$out" >>"$work/app_rss"
done
app_load=$(median <"$work/app_load")
app_rss=$(median <"$work/app_rss")
echo "kelvane host: load ${app_load} ms, idle RSS $((app_rss / 1024)) MiB"

status=0
if [ -x "$minibrowser" ]; then
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  cat >"$work/server.py" <<'PY'
import http.server, os, sys, time
root, port, log = sys.argv[1], int(sys.argv[2]), sys.argv[3]
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **k): super().__init__(*a, directory=root, **k)
    def send_head(self):
        path = self.translate_path(self.path)
        if not os.path.exists(path): self.path = '/index.html'  # routes of the single-page UI
        with open(log, 'a') as f: f.write(f"{time.clock_gettime(time.CLOCK_MONOTONIC)}\n")
        return super().send_head()
    def end_headers(self):
        self.send_header('Cache-Control', 'no-store')  # every run loads everything, as the app does
        super().end_headers()
    def log_message(self, *a): pass
http.server.ThreadingHTTPServer(('127.0.0.1', port), Handler).serve_forever()
PY
  python3 "$work/server.py" "$dist" "$port" "$work/requests" & server_pid=$!
  sleep 0.5
  : >"$work/mb_load"; : >"$work/mb_rss"
  now() { python3 -c 'import time; print(time.clock_gettime(time.CLOCK_MONOTONIC))'; }
  # The initial load is over once requests stop for 1.5 s (the first run also starts the
  # desktop portal, so it is a warm-up and not counted).
  for run in $(seq 0 "$runs"); do
    : >"$work/requests"
    start=$(python3 -c 'import time; print(time.clock_gettime(time.CLOCK_MONOTONIC))')
    "$minibrowser" "http://127.0.0.1:$port/auth/mac" >/dev/null 2>&1 & browser_pid=$!
    for _ in $(seq 300); do
      sleep 0.1
      last=$(tail -n 1 "$work/requests")
      [ -n "$last" ] && awk -v n="$(now)" -v l="$last" 'BEGIN {exit !(n - l > 1.5)}' && break
    done
    sleep 1.5
    [ -n "${KELVANE_BENCH_DEBUG:-}" ] && echo "run $run: start $start last ${last:-none} requests $(wc -l <"$work/requests")"
    if [ "$run" -gt 0 ]; then
      awk -v s="$start" -v l="$last" 'BEGIN {printf "%.1f\n", (l - s) * 1000}' >>"$work/mb_load"
      tree_rss "$browser_pid" >>"$work/mb_rss"
    fi
    kill "$browser_pid"; wait "$browser_pid" 2>/dev/null || true; browser_pid=""
  done
  mb_load=$(median <"$work/mb_load")
  mb_rss=$(median <"$work/mb_rss")
  echo "MiniBrowser:  load ${mb_load} ms, idle RSS $((mb_rss / 1024)) MiB"
  load_ratio=$(awk -v a="$app_load" -v b="$mb_load" 'BEGIN {printf "%.2f", a / b}')
  rss_ratio=$(awk -v a="$app_rss" -v b="$mb_rss" 'BEGIN {printf "%.2f", a / b}')
  echo "ratios: start-up $load_ratio, idle RSS $rss_ratio (target <= 1.2 each)"
  awk -v r="$load_ratio" 'BEGIN {exit !(r > 1.2)}' && { echo "MISSED: start-up ratio"; status=1; }
  awk -v r="$rss_ratio" 'BEGIN {exit !(r > 1.2)}' && { echo "MISSED: idle RSS ratio"; status=1; }
else
  echo "MiniBrowser not installed: no comparison"
fi

echo "== invoke round trip"
"$bench" invoke 10000
exit $status
