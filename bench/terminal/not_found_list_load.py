"""The answer path timed under reads of the codes-not-found list: one well-behaved terminal scans 20 codes
a second (pelnor-terminal load) against a running pelnor-serverd, first with the console left alone, then
while READERS clients read GET /api/not-found (JSON, the first page of 100, and CSV pages of 1000 at
growing offsets) one request after the other. Prints the terminal's answered, lost and p99 for both, and
how many list reads were answered, with their median and slowest time. Last, the same terminal while
the terminal scans codes that are not in the table, so that the store has a batch to write, first as it
is, then while another process holds the store's file locked for writing (BEGIN EXCLUSIVE).

usage: not_found_list_load.py PELNOR_TERMINAL PORT CONSOLE_PORT CODE_FILE STORE_FILE MISSING_CODE_FILE
       [--seconds S] [--readers N]
"""
import http.client
import sqlite3
import statistics
import subprocess
import sys
import threading
import time


def measure(terminal, port, code_file, seconds):
    result = subprocess.run([terminal, "load", "--host", "127.0.0.1", "--port", str(port), "--terminals", "1",
                             "--queries", str(int(seconds * 20)), "--rate", "20", "--codes", code_file,
                             "--timeout", "5"], capture_output=True, text=True)
    return result.stdout.strip() or result.stderr.strip()


def reader(console_port, stop, times, statuses, index):
    connection = http.client.HTTPConnection("127.0.0.1", console_port, timeout=60)
    offset = 0
    n = 0
    while not stop.is_set():
        path = "/api/not-found" if (n + index) % 2 == 0 else f"/api/not-found?format=csv&limit=1000&offset={offset}"
        offset = (offset + 1000) % 50000
        n += 1
        started = time.monotonic()
        try:
            connection.request("GET", path)
            response = connection.getresponse()
            response.read()
        except OSError:
            connection.close()
            connection = http.client.HTTPConnection("127.0.0.1", console_port, timeout=60)
            continue
        times.append(time.monotonic() - started)
        statuses[response.status] = statuses.get(response.status, 0) + 1


def main():
    terminal, port, console_port, code_file = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    store_file, missing_file = sys.argv[5], sys.argv[6]
    seconds = float(sys.argv[sys.argv.index("--seconds") + 1]) if "--seconds" in sys.argv else 30.0
    readers = int(sys.argv[sys.argv.index("--readers") + 1]) if "--readers" in sys.argv else 4

    print(f"without reads of the list:   {measure(terminal, port, code_file, seconds)}", flush=True)

    stop = threading.Event()
    times, statuses = [], {}
    threads = [threading.Thread(target=reader, args=(console_port, stop, times, statuses, i)) for i in range(readers)]
    for t in threads:
        t.start()
    time.sleep(1.0)  # the readers under way before the measuring starts
    line = measure(terminal, port, code_file, seconds)
    stop.set()
    for t in threads:
        t.join()
    print(f"while {readers} clients read: {line}")
    if times:
        print(f"list reads answered: {len(times)} ({statuses}), median {statistics.median(times) * 1000:.0f} ms, "
              f"slowest {max(times) * 1000:.0f} ms")

    print(f"codes not found:                  {measure(terminal, port, missing_file, seconds)}", flush=True)
    holder = sqlite3.connect(store_file, timeout=30, isolation_level=None)
    holder.execute("BEGIN EXCLUSIVE")
    line = measure(terminal, port, missing_file, seconds)
    holder.execute("ROLLBACK")
    holder.close()
    print(f"codes not found, store file locked: {line}")


if __name__ == "__main__":
    main()
