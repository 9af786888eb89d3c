"""Attacks on the web console of a running pelnor-serverd by a stranger without its token, one after the
other, while one well-behaved terminal scans 20 codes a second and measures. After each attack (while its
connections are still held where it holds them) a new terminal asks one code, and /healthz and the operator's
login are tried from the operator's address: what the shop still has.

usage: console_attack.py PELNOR_TERMINAL PORT CODE_FILE http|https CONSOLE_PORT TOKEN [--seconds S] [--only WORDS]

The stranger comes from 127.0.0.2 (and 127.0.0.3 ... where an attack uses several addresses); the measuring
terminal and the operator from 127.0.0.1.
"""
import concurrent.futures
import resource
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

from hostile_load import measure, options  # the measuring terminal and the options, as that bench has them

OPERATOR = "127.0.0.1"


def stranger(i=0):
    return "127.0.0.%d" % (2 + i)


def new_terminal(terminal, port, code):
    started = time.monotonic()
    result = subprocess.run([terminal, "query", "--host", "127.0.0.1", "--port", str(port), "--timeout", "5", code],
                            capture_output=True, text=True)
    took = (time.monotonic() - started) * 1000
    return "new terminal %s in %.0f ms" % ("answered" if result.returncode == 0 else "FAILED", took)


class Console:
    def __init__(self, scheme, port, token):
        self.scheme, self.port, self.token = scheme, port, token
        self.tls = ssl.create_default_context()
        self.tls.check_hostname = False
        self.tls.verify_mode = ssl.CERT_NONE

    def connect(self, source=OPERATOR, timeout=5.0, handshake=True):
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=timeout, source_address=(source, 0))
        if self.scheme == "https" and handshake:
            sock = self.tls.wrap_socket(sock, server_hostname="localhost")
        return sock

    def request(self, sock, method, path, body=b"", headers=""):
        head = "%s %s HTTP/1.1\r\nHost: localhost:%d\r\n%sContent-Length: %d\r\n\r\n" % (
            method, path, self.port, headers, len(body))
        sock.sendall(head.encode() + body)
        return read_response(sock)

    def probe(self, method, path, body=b"", headers=""):
        """One request on a connection of its own from the operator's address: status and milliseconds."""
        started = time.monotonic()
        try:
            with self.connect() as sock:
                status = self.request(sock, method, path, body, headers)
        except OSError as error:
            return "%s (%s)" % (type(error).__name__, error), (time.monotonic() - started) * 1000
        return status or "closed without an answer", (time.monotonic() - started) * 1000

    def login_body(self, token):
        return urllib.parse.urlencode({"token": token}).encode()

    def after(self):
        healthz, healthz_ms = self.probe("GET", "/healthz")
        login, login_ms = self.probe("POST", "/login", self.login_body(self.token),
                                     "Content-Type: application/x-www-form-urlencoded\r\n")
        return "/healthz %s in %.0f ms; operator's login %s in %.0f ms" % (healthz, healthz_ms, login, login_ms)


def read_response(sock):
    """The status of one response, its body read by Content-Length; None when the connection closed."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            return None
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            length = int(value.strip())
    while len(rest) < length:
        chunk = sock.recv(65536)
        if not chunk:
            break
        rest += chunk
    return int(lines[0].split()[1])


def still_open(sockets):
    """How many of the attack's connections the console has not closed (an answer such as its 408 followed
    by the close counts as closed)."""
    count = 0
    for sock in sockets:
        sock.setblocking(False)
        try:
            while sock.recv(65536):
                pass
        except BlockingIOError:
            count += 1
        except OSError:
            pass
    return count


def open_many(console, count, addresses, handshake=False):
    def one(i):
        try:
            return console.connect(stranger(i % addresses), timeout=3.0, handshake=handshake)
        except OSError:
            return None
    with concurrent.futures.ThreadPoolExecutor(max_workers=64) as pool:
        return [s for s in pool.map(one, range(count)) if s is not None]


def idle_connections(console, count, addresses):
    def attack(stop, notes):
        sockets = open_many(console, count, addresses)
        notes.append("%d of %d connected" % (len(sockets), count))
        stop.wait()
        notes.append("%d still open" % still_open(sockets))
        return sockets
    return attack


def slow_heads(console, count, addresses):
    """Each connection starts a request head and adds a byte a second, never ending it."""
    def attack(stop, notes):
        sockets = open_many(console, count, addresses)
        for sock in sockets:
            try:
                sock.sendall(b"GET / HTTP/1.1\r\nHost: localhost\r\n")
            except OSError:
                pass
        started = time.monotonic()
        # Past the console's head time-out (10 s) even when the measurement ends first.
        while not stop.wait(1.0) or time.monotonic() - started < 12.0:
            for sock in sockets:
                try:
                    sock.sendall(b"X")
                except OSError:
                    pass
        notes.append("%d of %d still open after %.0f s" % (still_open(sockets), len(sockets),
                                                              time.monotonic() - started))
        return sockets
    return attack


def wrong_logins(console, token):
    """Wrong tokens as fast as one keep-alive connection takes them, the same length as the right one."""
    wrong = "x" * len(token)

    def attack(stop, notes):
        statuses, slowest = {}, 0.0
        sock = None
        while not stop.is_set():
            try:
                if sock is None:
                    sock = console.connect(stranger())
                started = time.monotonic()
                status = console.request(sock, "POST", "/login", console.login_body(wrong),
                                         "Content-Type: application/x-www-form-urlencoded\r\n")
                slowest = max(slowest, time.monotonic() - started)
                if status is None:
                    sock.close()
                    sock = None
                    continue
                statuses[status] = statuses.get(status, 0) + 1
            except OSError:
                if sock is not None:
                    sock.close()
                sock = None
                time.sleep(0.01)
        counted = ", ".join("%d with %d" % (count, status) for status, count in sorted(statuses.items()))
        notes.append("wrong logins answered: %s (401: the token checked and refused; 429: not checked, the address "
                     "waits); slowest answer %.0f ms" % (counted, slowest * 1000))
        return [sock] if sock else []
    return attack


def no_handshake(console, count, addresses, hold):
    """TLS connections that never say hello, held, then closed: the console must serve after them."""
    def attack(stop, notes):
        sockets = open_many(console, count, addresses, handshake=False)
        notes.append("%d of %d connected" % (len(sockets), count))
        time.sleep(hold)
        for sock in sockets:
            sock.close()
        status, took = console.probe("GET", "/healthz")
        notes.append("held %.0f s and closed; right after: /healthz %s in %.0f ms" % (hold, status, took))
        stop.wait()
        return []
    return attack


def main():
    args = sys.argv[1:]
    seconds, only = options(args)
    terminal, port, code_file, scheme, console_port, token = args[0], int(args[1]), args[2], args[3], int(args[4]), \
        args[5]
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    with open(code_file) as f:
        code = f.readline().strip()
    console = Console(scheme, console_port, token)
    if scheme == "http":
        attacks = [
            ("no attack (reference)", None),
            ("4100 idle connections from one address", idle_connections(console, 4100, 1)),
            ("4100 idle connections from 8 addresses", idle_connections(console, 4100, 8)),
            ("1000 heads never ended, a byte a second, from one address", slow_heads(console, 1000, 1)),
            ("wrong logins on one connection", wrong_logins(console, token)),
        ]
    else:
        attacks = [
            ("https: no attack (reference)", None),
            ("https: 60 connections without a handshake from one address, 6 s",
             no_handshake(console, 60, 1, 6.0)),
            ("https: 60 connections without a handshake from 8 addresses, 6 s",
             no_handshake(console, 60, 8, 6.0)),
            ("https: 4100 idle connections from one address", idle_connections(console, 4100, 1)),
        ]
    for name, attack in attacks:
        if only and only not in name:
            continue
        stop = threading.Event()
        notes, held = [], []
        worker = None
        if attack:
            worker = threading.Thread(target=lambda: held.extend(attack(stop, notes)), daemon=True)
            worker.start()
            time.sleep(1.0)  # the attack is under way before the measuring terminal comes in
        measured = measure(terminal, port, code_file, seconds)
        shop = "%s; %s" % (new_terminal(terminal, port, code), console.after())
        stop.set()
        if worker:
            worker.join(timeout=30)
        for sock in held:
            sock.close()
        print("%s: terminal %s; %s%s" % (name, measured, shop, "".join("; " + n for n in notes)), flush=True)
        time.sleep(2.0)


if __name__ == "__main__":
    main()
