#!/usr/bin/env bash
# What the attached window costs: one demo database of PRODUCTS (1000000) products; the window with its own
# core first (no service running), then pelnor-serverd on the same database and the window attached to it.
# Each run prints start-up time (until the grid's first page shows with all rows), memory, and the time
# per page of the grid over PAGES (200) scrolls to random places.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${BUILD_DIR:-$root/build}/bin
products=${PRODUCTS:-1000000}
pages=${PAGES:-200}
work=${WORK:-/var/tmp/pelnor-attach-bench}
mkdir -p "$work"
if [ ! -f "$work/shop-$products.fdb" ]; then
  echo "attach_cost: creating a demo database of $products products"
  "$bin/pelnor-demodb" "$work/shop-$products.fdb" --products "$products" --seed 7 >/dev/null
fi
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
terminal_port=$(free_port)
console_port=$(free_port)
printf '[DATABASEESTOQUE]\nCAMINHO=%s\nUSUARIO=SYSDBA\nSENHA=x\n' "$work/shop-$products.fdb" > "$work/caminho.ini"
printf '[SERVER]\nPort=%s\nBindAddress=127.0.0.1\n' "$terminal_port" > "$work/qx730pel.ini"
printf '[STATUS]\nPort=%s\n' "$console_port" > "$work/pelnor.ini"
export PELNOR_HOME=$work

"$bin/pelnor-attach-bench" in-process "$pages"

"$bin/pelnor-serverd" > "$work/serverd.out" 2>&1 &
serverd=$!
trap 'kill $serverd 2>/dev/null || true; wait 2>/dev/null || true' EXIT
for _ in $(seq 1 600); do
  python3 -c 'import sys, urllib.request; urllib.request.urlopen(sys.argv[1], timeout=1)' \
    "http://127.0.0.1:$console_port/healthz" 2>/dev/null && break
  sleep 0.2
done
"$bin/pelnor-attach-bench" attached "http://127.0.0.1:$console_port/" "$pages"
echo "pelnor-serverd meanwhile: VmRSS $(awk '/VmRSS/ {printf "%.1f MiB", $2/1024}' /proc/$serverd/status)"
