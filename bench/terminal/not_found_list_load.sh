#!/usr/bin/env bash
# The answer path timed under reads of the codes-not-found list: pelnor-serverd on a demo database
# (PRODUCTS, 100000) with STORED (50000) distinct codes not found in its store, written over DAYS (3)
# days, and one measuring terminal at 20 codes a second, first alone, then while clients read the list
# through the console, then scanning codes not found, alone and while another process holds the store's
# file locked (SECONDS_PER_PHASE, 30;
# READERS, 4; bench/terminal/not_found_list_load.py).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${BUILD_DIR:-$root/build}/bin
products=${PRODUCTS:-100000}
stored=${STORED:-50000}
days=${DAYS:-3}

source "$root/bench/terminal/serverd_fixture.sh"
console_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
printf '[STATUS]\nPort=%s\nRetentionDays=0\n' "$console_port" > "$work/pelnor.ini"
# The store as the service writes it: one row per code and UTC day.
python3 - "$work/pelnor-notfound.sqlite" "$stored" "$days" <<'PY'
import sqlite3, sys, time
file, stored, days = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
db = sqlite3.connect(file)
db.execute("PRAGMA journal_mode=WAL")
db.execute("CREATE TABLE not_found (code TEXT NOT NULL, day INTEGER NOT NULL, count INTEGER NOT NULL,"
           " first_ms INTEGER NOT NULL, last_ms INTEGER NOT NULL, last_terminal INTEGER NOT NULL,"
           " PRIMARY KEY (code, day))")
now = int(time.time() * 1000)
today = now // 86400000
db.executemany("INSERT INTO not_found VALUES (?, ?, ?, ?, ?, ?)",
               ((f"9{i:012d}", today - d, 1 + (i * 7 + d) % 13, now - d * 86400000, now - d * 86400000, 1 + i % 50)
                for i in range(stored) for d in range(days)))
db.commit()
db.close()
PY
echo "store: $stored codes over $days days"
start_serverd 1
until grep -q 'Web console on ' "$work/out"; do sleep 0.1; done

seq 7890000000001 7890000000400 > "$work/missing.txt"
python3 "$root/bench/terminal/not_found_list_load.py" "$bin/pelnor-terminal" "$port" "$console_port" "$work/codes.txt" \
  "$work/pelnor-notfound.sqlite" "$work/missing.txt" \
  --seconds "${SECONDS_PER_PHASE:-30}" --readers "${READERS:-4}"
grep -e 'Codes not found' "$work/out" || true
