#!/usr/bin/env bash
# pelnor-serverd on a demo database (PRODUCTS, 100000) under each kind of hostile terminal traffic, one
# attack at a time, while one well-behaved terminal (pelnor-terminal load) scans 20 codes a second and
# measures (bench/terminal/hostile_load.py). Afterwards, checks that no log line was forged.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${BUILD_DIR:-$root/build}/bin
products=${PRODUCTS:-100000}

source "$root/bench/terminal/serverd_fixture.sh"
start_serverd 1

python3 "$root/bench/terminal/hostile_load.py" "$bin/pelnor-terminal" "$port" "$work/codes.txt" "$work/out" "$work/err" "$@"
[ -n "${KEEP_LOG:-}" ] && cp "$work/out" "$work/err" "$KEEP_LOG"/
forged=$(cat "$work/out" "$work/err" | grep -c -e '^FORGED' -e '^#FORGED' || true)
echo "log lines forged: $forged"
