#!/usr/bin/env bash
# Question → first answer chunk on the answer socket, the services' own share with a model whose
# first token comes at 300 ms (loopback only, in its own namespace).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root/devstack"
unshare -n bash -c "ip link set lo up && node --import tsx '$root/bench/answers/answers.bench.mts'"
