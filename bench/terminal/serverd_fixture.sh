# Sourced by the service benchmarks: a demo database of $products products in a temporary folder, the
# first $1 of its active codes in $work/codes.txt, and pelnor-serverd on it (log in $work/out, messages
# in $work/err) on a free loopback port ($port), ended and cleaned up when the script exits.
# Needs root, bin and products set; the codes are read before the service opens the file (the embedded
# engine keeps it for one process).
work=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ] && kill -0 "$server" 2>/dev/null; then kill -TERM "$server"; wait "$server" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
ulimit -n 8192

start_serverd() {  # CODES
  echo "creating $products demo products"
  "$bin/pelnor-demodb" "$work/shop.fdb" --products "$products" >/dev/null
  printf "connect '%s' user 'SYSDBA';\nset heading off;\nselect first %s Referencia from Produto where Ativo = 'S' and Referencia <> '';\n" \
    "$work/shop.fdb" "$1" > "$work/codes.sql"
  isql-fb -q -i "$work/codes.sql" | sed -e 's/[[:space:]]*$//' -e '/^$/d' > "$work/codes.txt"

  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  printf '[SERVER]\nPort=%s\nBindAddress=127.0.0.1\nIdleTimeout=600\n' "$port" > "$work/qx730pel.ini"
  printf '[DATABASEESTOQUE]\nCAMINHO=%s\nUSUARIO=SYSDBA\nSENHA=x\n' "$work/shop.fdb" > "$work/caminho.ini"
  started=$(date +%s%N)
  PELNOR_HOME="$work" "$bin/pelnor-serverd" > "$work/out" 2> "$work/err" &
  server=$!
  until grep -q 'Server started successfully.' "$work/out" 2>/dev/null; do
    kill -0 "$server" 2>/dev/null || { cat "$work/err"; exit 1; }
    sleep 0.1
  done
  echo "terminal server up after $(( ($(date +%s%N) - started) / 1000000 )) ms"
  # A query sent while the first load runs waits in the library and is answered right after it.
  "$bin/pelnor-terminal" query --host 127.0.0.1 --port "$port" --timeout 600 "$(head -n 1 "$work/codes.txt")" >/dev/null
  echo "service answering, table of $products products loaded, after $(( ($(date +%s%N) - started) / 1000000 )) ms"
}
