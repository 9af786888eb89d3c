#!/usr/bin/env bash
# pelnor-terminal load against pelnor-serverd on a large demo database: TERMINALS connections (1000),
# QUERIES queries (3000) paced at RATE per second (50: half of the one answer per 10 ms tick),
# codes taken from the database. Prints the load's summary line. PRODUCTS sets the size (1000000).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${BUILD_DIR:-$root/build}/bin
products=${PRODUCTS:-1000000}
terminals=${TERMINALS:-1000}
queries=${QUERIES:-3000}
rate=${RATE:-50}

work=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ] && kill -0 "$server" 2>/dev/null; then kill -TERM "$server"; wait "$server" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
ulimit -n 4096

echo "creating $products demo products"
"$bin/pelnor-demodb" "$work/shop.fdb" --products "$products" >/dev/null
# Codes that exist, read before the service opens the file (the embedded engine keeps it for one process).
printf "connect '%s' user 'SYSDBA';\nset heading off;\nselect first 20000 Referencia from Produto where Ativo = 'S' and Referencia <> '';\n" \
  "$work/shop.fdb" > "$work/codes.sql"
isql-fb -q -i "$work/codes.sql" | sed -e 's/[[:space:]]*$//' -e '/^$/d' > "$work/codes.txt"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
printf '[SERVER]\nPort=%s\nBindAddress=127.0.0.1\nIdleTimeout=600\n' "$port" > "$work/qx730pel.ini"
printf '[DATABASEESTOQUE]\nCAMINHO=%s\nUSUARIO=SYSDBA\nSENHA=x\n' "$work/shop.fdb" > "$work/caminho.ini"

start=$(date +%s%N)
PELNOR_HOME="$work" "$bin/pelnor-serverd" > "$work/out" 2> "$work/err" &
server=$!
# A query sent while the first load runs waits in the library and is answered right after it.
until grep -q 'Server started successfully.' "$work/out" 2>/dev/null; do
  kill -0 "$server" 2>/dev/null || { cat "$work/err"; exit 1; }
  sleep 0.1
done
"$bin/pelnor-terminal" query --host 127.0.0.1 --port "$port" --timeout 600 "$(head -n 1 "$work/codes.txt")" >/dev/null
echo "service answering, table of $products products loaded, after $(( ($(date +%s%N) - start) / 1000000 )) ms"

# Reference in the same run: how late a plain 10 ms sleep loop wakes on this machine meanwhile. The
# service answers on a 10 ms tick, so its latency cannot be better than the machine's timer.
python3 - "$(( queries / rate + 2 ))" > "$work/reference" <<'PY' &
import sys, time
end = time.monotonic() + float(sys.argv[1])
late = []
while time.monotonic() < end:
    start = time.monotonic()
    time.sleep(0.010)
    late.append((time.monotonic() - start) * 1000)
late.sort()
print("reference 10 ms sleep loop: p50 %.3f ms p99 %.3f ms max %.3f ms" % (late[len(late) // 2], late[int(len(late) * 0.99)], late[-1]))
PY
reference=$!
"$bin/pelnor-terminal" load --host 127.0.0.1 --port "$port" --terminals "$terminals" --queries "$queries" \
  --rate "$rate" --codes "$work/codes.txt" --timeout 30
wait "$reference"
cat "$work/reference"
