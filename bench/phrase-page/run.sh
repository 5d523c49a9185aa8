#!/usr/bin/env bash
# Phrase → page in the real app (inside scripts/test-env.sh): a scripted speech stand-in's finals
# against the moments the live session page handles them.
exec "$(dirname "$0")/../app-bench.sh" bench/phrase-page/phrase-page.mjs
