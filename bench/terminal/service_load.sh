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

source "$root/bench/terminal/serverd_fixture.sh"
start_serverd 20000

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
