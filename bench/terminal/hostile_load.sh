#!/usr/bin/env bash
# pelnor-serverd on a demo database (PRODUCTS, 100000) under each kind of hostile terminal traffic, one
# attack at a time, while one well-behaved terminal (pelnor-terminal load) scans 20 codes a second and
# measures (bench/terminal/hostile_load.py). Afterwards, checks that no log line was forged.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${BUILD_DIR:-$root/build}/bin
products=${PRODUCTS:-100000}

work=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ] && kill -0 "$server" 2>/dev/null; then kill -TERM "$server"; wait "$server" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
ulimit -n 8192

"$bin/pelnor-demodb" "$work/shop.fdb" --products "$products" >/dev/null
printf "connect '%s' user 'SYSDBA';\nset heading off;\nselect first 1 Referencia from Produto where Ativo = 'S' and Referencia <> '';\n" \
  "$work/shop.fdb" > "$work/code.sql"
isql-fb -q -i "$work/code.sql" | sed -e 's/[[:space:]]*$//' -e '/^$/d' | head -n 1 > "$work/code.txt"
code=$(cat "$work/code.txt")

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
printf '[SERVER]\nPort=%s\nBindAddress=127.0.0.1\nIdleTimeout=600\n' "$port" > "$work/qx730pel.ini"
printf '[DATABASEESTOQUE]\nCAMINHO=%s\nUSUARIO=SYSDBA\nSENHA=x\n' "$work/shop.fdb" > "$work/caminho.ini"
PELNOR_HOME="$work" "$bin/pelnor-serverd" > "$work/out" 2> "$work/err" &
server=$!
until grep -q 'Server started successfully.' "$work/out" 2>/dev/null; do
  kill -0 "$server" 2>/dev/null || { cat "$work/err"; exit 1; }
  sleep 0.1
done
"$bin/pelnor-terminal" query --host 127.0.0.1 --port "$port" --timeout 120 "$code" >/dev/null
echo "pelnor-serverd answering on $products products"

python3 "$root/bench/terminal/hostile_load.py" "$bin/pelnor-terminal" "$port" "$work/code.txt" "$work/out" "$work/err" "$@"
[ -n "${KEEP_LOG:-}" ] && cp "$work/out" "$work/err" "$KEEP_LOG"/
forged=$(cat "$work/out" "$work/err" | grep -c -e '^FORGED' -e '^#FORGED' || true)
echo "log lines forged: $forged"
