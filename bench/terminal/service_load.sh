#!/usr/bin/env bash
# pelnor-serverd under 1000 terminals on a large demo database (PRODUCTS, 1000000), codes taken from the
# database. Prints, each as pelnor-terminal load's summary line:
#   steady at 50 and at 200 queries per second,
#   reload under load: a SIGHUP reload of the whole table while 100 queries per second go on,
#   burst: every terminal connected, then all send one query at the same moment,
# and the reference measured in the same run: how late a plain 10 ms sleep loop wakes on this machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${BUILD_DIR:-$root/build}/bin
products=${PRODUCTS:-1000000}
terminals=${TERMINALS:-1000}
seconds=${SECONDS_PER_RUN:-20}

work=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ] && kill -0 "$server" 2>/dev/null; then kill -TERM "$server"; wait "$server" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
ulimit -n 8192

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
until grep -q 'Server started successfully.' "$work/out" 2>/dev/null; do
  kill -0 "$server" 2>/dev/null || { cat "$work/err"; exit 1; }
  sleep 0.1
done
echo "window of the service: terminal server up after $(( ($(date +%s%N) - start) / 1000000 )) ms"
# A query sent while the first load runs waits in the library and is answered right after it.
"$bin/pelnor-terminal" query --host 127.0.0.1 --port "$port" --timeout 600 "$(head -n 1 "$work/codes.txt")" >/dev/null
echo "service answering, table of $products products loaded, after $(( ($(date +%s%N) - start) / 1000000 )) ms"

load() {  # RATE QUERIES [more options]
  local rate=$1 queries=$2
  shift 2
  "$bin/pelnor-terminal" load --host 127.0.0.1 --port "$port" --terminals "$terminals" --queries "$queries" \
    --rate "$rate" --codes "$work/codes.txt" --timeout 30 "$@" || true
}

# Reference in the same run: how late a plain 10 ms sleep loop wakes on this machine meanwhile.
python3 - "$(( 2 * seconds ))" > "$work/reference" <<'PY' &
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
echo "steady 50/s: $(load 50 $(( 50 * seconds )))"
echo "steady 200/s: $(load 200 $(( 200 * seconds )))"
wait "$reference"

# The reload under load: a SIGHUP a few seconds in; the run lasts until the reload is over.
loads_before=$(grep -c 'loading price table: 100%' "$work/err" || true)
( sleep 3; kill -HUP "$server" ) &
echo "reload under load: $(load 100 $(( 100 * seconds )))"
if [ "$(grep -c 'loading price table: 100%' "$work/err" || true)" -gt "$loads_before" ]; then
  echo "  (the reload ran and ended within the run of $seconds s)"
else
  echo "  (the reload had not ended when the run did: raise SECONDS_PER_RUN)"
fi

echo "burst: $(load 0 "$terminals" --burst)"
cat "$work/reference"
