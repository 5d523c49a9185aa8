#!/usr/bin/env bash
# A long live interview in the real app (inside scripts/test-env.sh): memory of the app and its
# web processes, audio lost on the way to the speech service, finals delivered against phrases
# spoken. Runs by hand: scripts/bench.sh soak (KELVANE_SOAK_MINUTES, default 20).
exec "$(dirname "$0")/../app-bench.sh" bench/soak/soak.mjs
