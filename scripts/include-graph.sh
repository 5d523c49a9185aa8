#!/usr/bin/env bash
# Checks the layering of src/: the include graph between its areas (src/<area>/) has no
# cycle, platform/ includes nothing but core/ and itself, and the link graph of the kelvane_*
# libraries (from cmake --graphviz on a configured build directory) has no cycle either.
# Usage: scripts/include-graph.sh [build dir]   (without one, the link graph is skipped)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:+$(cd "$1" && pwd)}
cd "$root/src"
status=0

# "area included-area" for every quoted include between two areas of src/.
edges=$(grep -rHoE '^#include "[a-z_]+/' --include='*.cpp' --include='*.hpp' . |
  sed -E 's#^\./([a-z_]+)/[^:]*:\#include "([a-z_]+)/#\1 \2#; s#^\./[^/:]+:\#include "([a-z_]+)/#main \1#' |
  awk '$1 != $2' | sort -u)

echo "== include graph of src/ (area -> areas it includes)"
awk '{deps[$1] = deps[$1] " " $2} END {for (a in deps) print a ":" deps[a]}' <<<"$edges" | sort

if ! tsort <<<"$edges" >/dev/null 2>/tmp/include-graph.$$; then
  echo "FAIL: the include graph has a cycle:"; cat /tmp/include-graph.$$; status=1
else
  echo "ok: no cycle between areas"
fi
rm -f /tmp/include-graph.$$

upward=$(awk '$1 == "platform" && $2 != "core"' <<<"$edges")
if [ -n "$upward" ]; then
  echo "FAIL: platform/ includes areas above it:"
  grep -rnE '^#include "[a-z_]+/' platform | grep -vE '#include "(platform|core)/'
  status=1
else
  echo "ok: platform/ includes only core/"
fi

if [ -n "$build" ]; then
  dot_dir=$(mktemp -d)
  trap 'rm -rf "$dot_dir"' EXIT
  (cd "$dot_dir" && cmake --graphviz="$dot_dir/graph.dot" "$build" >/dev/null)
  # Each edge line ends with a comment "// from -> to"; keep the project's own libraries.
  links=$(sed -nE 's#.*// (kelvane[^ ]*) -> (kelvane[^ ]*)$#\1 \2#p' "$dot_dir/graph.dot" |
    grep -vE '_(options|warnings)$' | sort -u || true)
  echo "== link graph of the kelvane_* libraries"
  awk '{deps[$1] = deps[$1] " " $2} END {for (a in deps) print a ":" deps[a]}' <<<"$links" | sort
  if ! tsort <<<"$links" >/dev/null 2>"$dot_dir/err"; then
    echo "FAIL: the link graph has a cycle:"; cat "$dot_dir/err"; status=1
  else
    echo "ok: no cycle between libraries"
  fi
fi
exit $status
