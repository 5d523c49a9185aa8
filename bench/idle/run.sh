#!/usr/bin/env bash
# Idle CPU of the app tree on the welcome page and the main window (inside scripts/test-env.sh).
exec "$(dirname "$0")/../app-bench.sh" bench/idle/idle.mjs
