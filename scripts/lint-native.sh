#!/usr/bin/env bash
# clang-tidy with the repository's .clang-tidy over the C++ sources of src/ changed since the
# merge base with main ($KELVANE_LINT_BASE), or over all of src/ with --all or when there is no
# such base. Needs a configured build directory (compile_commands.json): build/ or $KELVANE_BUILD_DIR.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${KELVANE_BUILD_DIR:-$root/build}
cd "$root"
[ -f "$dir/compile_commands.json" ] || { echo "no $dir/compile_commands.json: run scripts/build.sh first" >&2; exit 2; }

all=$(git ls-files 'src/*.cpp')
files=$all
base_ref=${KELVANE_LINT_BASE:-main}
if [ "${1:-}" != --all ] && base=$(git merge-base HEAD "$base_ref" 2>/dev/null) && [ "$base" != "$(git rev-parse HEAD)" ]; then
  files=$( (git diff --name-only --diff-filter=d "$base" -- 'src/*.cpp'; git ls-files --others --exclude-standard 'src/*.cpp') | sort -u)
  # A changed header is checked through the sources that include it.
  for header in $(git diff --name-only --diff-filter=d "$base" -- 'src/*.hpp'); do
    files+=$'\n'$(grep -rlF "\"${header#src/}\"" src --include='*.cpp' || true)
  done
  files=$(sort -u <<<"$files" | sed '/^$/d')
fi
# Only sources the build compiles (the fuzzers and benchmarks have their own options).
files=$(for f in $files; do grep -qF "\"$root/$f\"" "$dir/compile_commands.json" && echo "$f"; done || true)
if [ -z "$files" ]; then
  echo "clang-tidy: no C++ source to check"
  exit 0
fi
echo "clang-tidy on $(wc -w <<<"$files") source(s)"
# GCC-only flags in the compile database are dropped for clang's front end.
run-clang-tidy -quiet -p "$dir" -j "$(nproc)" -extra-arg=-Wno-unknown-warning-option \
  -extra-arg=-Wno-ignored-optimization-argument $files
