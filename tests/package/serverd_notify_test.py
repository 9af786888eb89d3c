#!/usr/bin/python3
"""Runs pelnor-serverd the way its systemd unit does and checks what it tells systemd.

A datagram socket of our own stands in for systemd's NOTIFY_SOCKET. On a demo database the service
must send READY=1 only once it answers price queries from the loaded table; RELOADING=1 then READY=1
around a SIGHUP reload; STOPPING=1 at SIGTERM; WATCHDOG=1 while WATCHDOG_USEC is set. Each message
must come from the service's own process, as the unit's NotifyAccess=main demands.

With --user the service runs as that user (root needed), in its settings directory, with the
unit's environment: PELNOR_HOME, FIREBIRD_LOCK and nothing else but PATH and the locale (and the
sanitizers' options, when set).
"""
import argparse
import os
import pwd
import random
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

WAIT = 120  # seconds for any one step on a busy machine


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def free_port():
    # Below the range the system gives out for port-0 binds and outgoing connections, so that no other
    # test's connection can take the port before the service binds it.
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            range_low = int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        range_low = 32768
    high = range_low - 1 if range_low - 1 > 11000 else 30999
    for _ in range(200):
        port = random.randint(10000, high)
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port
    fail("no free loopback port")


class NotifySocket:
    def __init__(self, path):
        self.path = path
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_PASSCRED, 1)
        self.sock.bind(path)
        os.chmod(path, 0o777)  # the service's user must be able to send
        self.messages = []  # (pid, uid, lines)

    def receive(self, deadline):
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            return None
        self.sock.settimeout(remaining)
        try:
            data, ancillary, _, _ = self.sock.recvmsg(4096, socket.CMSG_SPACE(12))
        except socket.timeout:
            return None
        pid = uid = None
        for level, kind, payload in ancillary:
            if level == socket.SOL_SOCKET and kind == socket.SCM_CREDENTIALS:
                pid, uid, _ = struct.unpack("iII", payload[:12])
        message = (pid, uid, data.decode("utf-8", "replace").split("\n"))
        self.messages.append(message)
        print("notify from %s: %s" % (pid, " | ".join(message[2])))
        return message

    def wait_for(self, line, deadline, process):
        """Messages up to and including the first that holds line."""
        seen = []
        while True:
            if process.poll() is not None:
                fail("the service ended (status %s) while waiting for %s" % (process.returncode, line))
            message = self.receive(min(deadline, time.monotonic() + 1))
            if message is None:
                if time.monotonic() >= deadline:
                    fail("no %s within %d s; got %s" % (line, WAIT, [m[2] for m in seen]))
                continue
            seen.append(message)
            if line in message[2]:
                return seen


def status_of(message):
    for line in message[2]:
        if line.startswith("STATUS="):
            return line
    return ""


def query(terminal, port, code):
    result = subprocess.run([terminal, "query", "--host", "127.0.0.1", "--port", str(port), code],
                            capture_output=True, text=True, timeout=WAIT)
    if result.returncode != 0:
        fail("pelnor-terminal query failed: %s %s" % (result.stdout, result.stderr))
    return result.stdout.strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--serverd", required=True)
    parser.add_argument("--terminal", required=True)
    parser.add_argument("--demodb", required=True)
    parser.add_argument("--user", help="run the service and make the database as this user")
    parser.add_argument("--settings-from", help="a settings directory to copy (the installed /etc/pelnor)")
    parser.add_argument("--database", help="where to make the demo database (default: in the work directory)")
    args = parser.parse_args()
    for name in ("serverd", "terminal", "demodb"):
        setattr(args, name, os.path.abspath(getattr(args, name)))

    work = tempfile.mkdtemp(prefix="pelnor-notify-")
    os.chmod(work, 0o755)
    process = None
    try:
        account = pwd.getpwnam(args.user) if args.user else None
        home = os.path.join(work, "etc")  # stands in for /etc/pelnor
        if args.settings_from:
            shutil.copytree(args.settings_from, home)
        else:
            os.mkdir(home)
        run = os.path.join(work, "run")  # stands in for the unit's RuntimeDirectory /run/pelnor
        data = os.path.join(work, "data")
        for folder in (run, data):
            os.mkdir(folder, 0o750)
            if account:
                os.chown(folder, account.pw_uid, account.pw_gid)
        database = args.database or os.path.join(data, "demo.fdb")

        as_user = []
        if account:
            as_user = ["setpriv", "--reuid=%d" % account.pw_uid, "--regid=%d" % account.pw_gid, "--init-groups", "--"]
        environment = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "FIREBIRD_LOCK": run, "PELNOR_HOME": home}
        # A sanitizer build's programs keep its options (suppressions, where reports go).
        for key in ("TSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if key in os.environ:
                environment[key] = os.environ[key]
        made = subprocess.run(as_user + [args.demodb, database, "--products", "500"], env=environment,
                              cwd=work, capture_output=True, text=True, timeout=WAIT)
        if made.returncode != 0:
            fail("pelnor-demodb failed: %s %s" % (made.stdout, made.stderr))

        port = free_port()
        with open(os.path.join(home, "caminho.ini"), "w") as f:
            f.write("[DATABASEESTOQUE]\r\nCAMINHO=%s\r\nUSUARIO=SYSDBA\r\nSENHA=masterkey\r\n" % database)
        # Edited the way a technician edits the shipped file: the commented keys switched on.
        library_ini = os.path.join(home, "qx730pel.ini")
        lines = open(library_ini).read().splitlines() if os.path.exists(library_ini) else ["[SERVER]"]
        edited = []
        for line in lines:
            if line.startswith(";Port="):
                line = "Port=%d" % port
            elif line.startswith(";BindAddress="):
                line = "BindAddress=127.0.0.1"
            edited.append(line)
        if not any(line.startswith("Port=") for line in edited):
            edited += ["Port=%d" % port, "BindAddress=127.0.0.1"]
        with open(library_ini, "w") as f:
            f.write("\n".join(edited) + "\n")

        notify = NotifySocket(os.path.join(work, "notify.sock"))
        environment.update({"NOTIFY_SOCKET": notify.path, "WATCHDOG_USEC": "200000"})
        process = subprocess.Popen(as_user + [args.serverd], env=environment, cwd=home,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        os.set_blocking(process.stdout.fileno(), False)
        os.set_blocking(process.stderr.fileno(), False)

        deadline = time.monotonic() + WAIT
        before_ready = notify.wait_for("READY=1", deadline, process)
        ready = before_ready[-1]
        # What the service wrote before it sent READY=1 is in its pipes by now, in its own order.
        log = (process.stdout.read() or b"").decode("utf-8", "replace")
        messages = (process.stderr.read() or b"").decode("utf-8", "replace")
        print(log + messages)
        if "Server started successfully." not in log:
            fail("READY=1 came before the terminal server listened: %r" % log)
        if "loading price table: 100%" not in messages:
            fail("READY=1 came before the price table was loaded: %r" % messages)
        # The moment READY=1 is sent, the port listens and the table is in: a query is answered from it.
        answer = query(args.terminal, port, "7890000000042")
        if "Produto Inexistente" in answer or "\tR$" not in answer:
            fail("the first query after READY=1 was not answered from the table: %r" % answer)
        if not status_of(ready).startswith("STATUS=Price table: ") or " done at " not in status_of(ready):
            fail("READY=1 without the table's status: %r" % status_of(ready))
        rows = int(status_of(ready).split()[2])
        if rows < 500:
            fail("READY=1 reports %d rows of a 500-product table" % rows)
        for message in notify.messages:
            if message[0] != process.pid:
                fail("a message came from process %s, not the service's %d" % (message[0], process.pid))
            if account and message[1] != account.pw_uid:
                fail("a message came from user id %s, not %s's" % (message[1], args.user))

        # A second service (or the window) on the same port cannot start; it says why after the alert.
        second_home = os.path.join(work, "etc2")
        shutil.copytree(home, second_home)
        second_database = os.path.join(data, "second.fdb")
        made = subprocess.run(as_user + [args.demodb, second_database, "--products", "10"], env=environment,
                              cwd=work, capture_output=True, text=True, timeout=WAIT)
        if made.returncode != 0:
            fail("pelnor-demodb failed: %s %s" % (made.stdout, made.stderr))
        with open(os.path.join(second_home, "caminho.ini"), "w") as f:
            f.write("[DATABASEESTOQUE]\r\nCAMINHO=%s\r\nUSUARIO=SYSDBA\r\nSENHA=masterkey\r\n" % second_database)
        second_environment = {k: v for k, v in environment.items() if k not in ("NOTIFY_SOCKET", "WATCHDOG_USEC")}
        second_environment["PELNOR_HOME"] = second_home
        second = subprocess.run(as_user + [args.serverd], env=second_environment,
                                cwd=second_home, capture_output=True, text=True, timeout=WAIT)
        expected = "Fail starting server.\ncannot listen on 127.0.0.1:%d: " % port
        if second.returncode == 0 or expected not in second.stdout:
            fail("a second service on a held port: status %d, log %r" % (second.returncode, second.stdout))

        process.send_signal(signal.SIGHUP)
        reload_messages = notify.wait_for("RELOADING=1", time.monotonic() + WAIT, process)
        if any("READY=1" in m[2] for m in reload_messages):
            fail("READY=1 came before RELOADING=1 after SIGHUP")
        after = notify.wait_for("READY=1", time.monotonic() + WAIT, process)[-1]
        if "(signal) done" not in status_of(after):
            fail("the reload's READY=1 does not report the signal's load: %r" % status_of(after))

        if not any("WATCHDOG=1" in m[2] for m in notify.messages):
            notify.wait_for("WATCHDOG=1", time.monotonic() + WAIT, process)

        process.send_signal(signal.SIGTERM)
        notify.wait_for("STOPPING=1", time.monotonic() + WAIT, process)
        os.set_blocking(process.stdout.fileno(), True)
        os.set_blocking(process.stderr.fileno(), True)
        try:
            process.communicate(timeout=WAIT)
            status = process.returncode
        except subprocess.TimeoutExpired:
            fail("the service did not end after SIGTERM")
        if status != 0:
            fail("the service ended with status %d after SIGTERM" % status)
        process = None
        print("ok: READY=1 after the table was in, RELOADING=1/READY=1 around SIGHUP, WATCHDOG=1, STOPPING=1")
    finally:
        if process is not None and process.poll() is None:
            process.kill()
            process.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
