#!/usr/bin/env bash
# Change to shelf: from the commit of a price change to a terminal's new answer, over CHANGES (100) changes
# committed one by one at PRODUCTS (1000000) products, with the change log of docs/price-events.sql (the
# service applies what changed) and, in the same run, with triggers that only announce (the service reads
# the whole table, as before the change log): a private Firebird server, pelnor-serverd, a terminal.
# Each with its default Settle (0.25 s with the change log, 2 s without). Ends with the line
#   change to shelf at 1000000 products: incremental p50 A ms p99 B ms; full p50 C ms p99 D ms
# and before it the rows the database read per change.
#
# CHAIN=20 instead: 20 services, each a shop, on the one server; one change a second for SECONDS (60):
# the Firebird server's CPU seconds and the shops' staleness p99, incremental against full.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${BUILD_DIR:-$root/build}/bin
products=${PRODUCTS:-1000000}
if [ -n "${CHAIN:-}" ]; then
  exec "$bin/pelnor-change-bench" --products "$products" --chain "$CHAIN" --seconds "${SECONDS_OF_CHANGES:-60}"
fi
exec "$bin/pelnor-change-bench" --products "$products" --changes "${CHANGES:-100}"
