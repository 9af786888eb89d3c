#!/usr/bin/python3
"""Runs pelnor-serverd with its standard output and error on a journal stream, as systemd starts it, and
reads what it sends to the journal.

A datagram socket of our own stands in for the journal's: the service runs in a mount namespace of its
own, where our socket is bound over /run/systemd/journal/socket (root needed; without it the test is
skipped). JOURNAL_STREAM names the pipe the service writes to, as systemd names its stream. On a demo
database: each line must come with its priority and our fields, a bad setting once, a reload by SIGHUP
as one summary line, and no progress lines; nothing of that may come down the stream as plain text.
"""
import argparse
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serverd_notify_test import WAIT, fail, free_port, query  # noqa: E402

SKIP = 77


def parse_entry(data):
    """The journal's native protocol: KEY=value lines, or KEY, a newline, a 64-bit length and the bytes."""
    fields = {}
    at = 0
    while at < len(data):
        end = data.find(b"\n", at)
        if end < 0:
            end = len(data)
        line = data[at:end]
        if b"=" in line:
            key, value = line.split(b"=", 1)
            at = end + 1
        else:
            key = line
            (length,) = struct.unpack("<Q", data[end + 1:end + 9])
            value = data[end + 9:end + 9 + length]
            at = end + 9 + length + 1
        fields[key.decode()] = value.decode("utf-8", "replace")
    return fields


class Journal:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind(path)
        os.chmod(path, 0o666)
        self.entries = []

    def wait_for(self, message_start, deadline, process):
        """Entries up to the first whose MESSAGE starts with message_start."""
        while True:
            for entry in self.entries:
                if entry.get("MESSAGE", "").startswith(message_start):
                    return entry
            if process.poll() is not None:
                fail("the service ended (status %s) while waiting for %r" % (process.returncode, message_start))
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                fail("no %r within %d s; got %s" % (message_start, WAIT, [e.get("MESSAGE") for e in self.entries]))
            self.sock.settimeout(min(remaining, 1))
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                continue
            entry = parse_entry(data)
            print("journal: %s" % entry)
            self.entries.append(entry)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--serverd", required=True)
    parser.add_argument("--terminal", required=True)
    parser.add_argument("--demodb", required=True)
    args = parser.parse_args()
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        print("skipped: needs root and unshare to stand in for the journal's socket")
        sys.exit(SKIP)

    work = tempfile.mkdtemp(prefix="pelnor-journal-")
    process = None
    try:
        home = os.path.join(work, "etc")
        run = os.path.join(work, "run")
        for folder in (home, run):
            os.mkdir(folder)
        environment = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "FIREBIRD_LOCK": run, "PELNOR_HOME": home}
        for key in ("TSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if key in os.environ:
                environment[key] = os.environ[key]
        database = os.path.join(work, "demo.fdb")
        made = subprocess.run([args.demodb, database, "--products", "500"], env=environment, cwd=work,
                              capture_output=True, text=True, timeout=WAIT)
        if made.returncode != 0:
            fail("pelnor-demodb failed: %s %s" % (made.stdout, made.stderr))
        port = free_port()
        with open(os.path.join(home, "caminho.ini"), "w") as f:
            f.write("[DATABASEESTOQUE]\nCAMINHO=%s\nUSUARIO=SYSDBA\nSENHA=masterkey\n" % database)
        with open(os.path.join(home, "qx730pel.ini"), "w") as f:
            f.write("[SERVER]\nPort=%d\nBindAddress=127.0.0.1\n" % port)
        bad_setting = 'pelnor.ini: [RELOAD] Settle="soon" is not a number of seconds from 0 to 3600; using 2'
        with open(os.path.join(home, "pelnor.ini"), "w") as f:
            f.write("[RELOAD]\nSettle=soon\n[STATUS]\nPort=0\n")

        journal = Journal(os.path.join(work, "journal.socket"))
        # One pipe for both streams, as systemd gives a service one stream for both.
        reader, writer = os.pipe()
        stream = os.fstat(writer)
        environment["JOURNAL_STREAM"] = "%d:%d" % (stream.st_dev, stream.st_ino)
        stand_in = ("mount -t tmpfs tmpfs /run && mkdir -p /run/systemd/journal && "
                    "touch /run/systemd/journal/socket && mount --bind \"$0\" /run/systemd/journal/socket && "
                    "exec \"$1\"")
        process = subprocess.Popen(
            ["unshare", "-m", "--propagation", "private", "sh", "-c", stand_in,
             os.path.join(work, "journal.socket"), args.serverd],
            env=environment, cwd=home, stdout=writer, stderr=writer)
        os.close(writer)

        deadline = time.monotonic() + WAIT
        try:
            started = journal.wait_for("Server started successfully.", deadline, process)
        except SystemExit:
            # What the service said on its stream before it ended: the reason is there.
            if process.poll() is not None:
                with os.fdopen(reader, "rb") as pipe:
                    print("on the stream:\n" + pipe.read().decode("utf-8", "replace"), file=sys.stderr)
            raise
        if started.get("PRIORITY") != "5" or started.get("SYSLOG_IDENTIFIER") != "pelnor-serverd":
            fail("the start's line: %s" % started)
        if "CODE_FILE" in started:
            fail("lines name the sending code's place, which says nothing of where they came from: %s" % started)
        # Wait until the table is in: a known product answers.
        while "Produto Inexistente" in query(args.terminal, port, "7890000000042"):
            if time.monotonic() > deadline:
                fail("the price table never came in")
            time.sleep(0.2)
        query(args.terminal, port, "7890000000000")
        found = journal.wait_for("#7890000000042", deadline, process)
        missing = journal.wait_for("#7890000000000", deadline, process)
        for entry, result in ((found, "found"), (missing, "not-found")):
            if entry.get("PRIORITY") != "6" or entry.get("PELNOR_RESULT") != result or \
                    not entry.get("PELNOR_TERMINAL", "").isdigit() or \
                    entry.get("PELNOR_CODE") != entry["MESSAGE"][1:]:
                fail("a query's line: %s" % entry)

        process.send_signal(signal.SIGHUP)
        reloaded = journal.wait_for("Price table reloaded (signal): ", deadline, process)
        if reloaded.get("PRIORITY") != "5" or reloaded.get("PELNOR_TRIGGER") != "signal" or \
                not reloaded.get("PELNOR_ROWS", "").isdigit():
            fail("the reload's summary: %s" % reloaded)

        process.send_signal(signal.SIGTERM)
        try:
            status = process.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            fail("the service did not end after SIGTERM")
        process = None
        with os.fdopen(reader, "rb") as pipe:
            plain = pipe.read().decode("utf-8", "replace")
        print("plain on the stream:\n" + plain)
        if status != 0:
            fail("the service ended with status %d" % status)

        warnings = [e for e in journal.entries if e.get("MESSAGE") == bad_setting]
        if len(warnings) != 1 or warnings[0].get("PRIORITY") != "4":
            fail("the bad setting must be one warning: %s" % warnings)
        for text in ("loading price table", "Settle=\"soon\"", "#7890000000042", "Server started"):
            if text in plain:
                fail("%r came down the stream as plain text as well" % text)
        if any("loading price table" in e.get("MESSAGE", "") for e in journal.entries):
            fail("progress lines in the journal, where nobody watches them")
        print("ok: priorities and fields in the journal, the bad setting once, one line per reload, no progress")
    finally:
        if process is not None and process.poll() is None:
            process.kill()
            process.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
