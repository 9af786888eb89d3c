#!/usr/bin/env bash
# A stranger on the shop's network against the web console, without its token: idle connections by the
# thousand, heads that never end, wrong logins as fast as one connection takes them, and (over HTTPS) TLS
# connections that never shake hands. pelnor-serverd runs on a demo database (PRODUCTS, 20000) with the
# descriptor limit of the packaged unit (4096) and its console's defaults; one well-behaved terminal scans
# 20 codes a second and measures, and after each attack a new terminal, /healthz and the operator's own
# login show whether the console and the terminal port still serve (bench/terminal/console_attack.py).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${BUILD_DIR:-$root/build}/bin
products=${PRODUCTS:-20000}
token=$(openssl rand -base64 24)

source "$root/bench/terminal/serverd_fixture.sh"
console_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')

serve() {  # SCHEME [STATUS lines...]
  printf '[STATUS]\nPort=%s\nBindAddress=0.0.0.0\nToken=%s\n' "$console_port" "$token" > "$work/pelnor.ini"
  if [ "$1" = https ]; then
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30 -subj /CN=localhost \
      -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
    printf 'Certificate=%s\nKey=%s\n' "$work/cert.pem" "$work/key.pem" >> "$work/pelnor.ini"
  fi
  # The service gets the packaged unit's LimitNOFILE; the attacker keeps the shell's higher one.
  ulimit -Sn 4096
  start_serverd 1
  ulimit -Sn 8192
  until grep -q 'Web console on ' "$work/out"; do sleep 0.1; done
}

stop_serverd() {
  kill -TERM "$server"
  wait "$server" || true
  server=""
}

serve http
python3 "$root/bench/terminal/console_attack.py" "$bin/pelnor-terminal" "$port" "$work/codes.txt" http "$console_port" \
  "$token" "$@"
stop_serverd
rm -f "$work/shop.fdb"
serve https
python3 "$root/bench/terminal/console_attack.py" "$bin/pelnor-terminal" "$port" "$work/codes.txt" https "$console_port" \
  "$token" "$@"
echo "console lines in the log of the HTTPS run: $(grep -c 'Web console' "$work/out" || true)"
grep 'Web console' "$work/out" | sed -e 's/^/  /' | head -n 20
