"""Hostile traffic against a running pelnor-serverd, one attack after the other, while one well-behaved
terminal scans 20 codes a second and measures. For each attack it prints the measuring terminal's
answered, lost and p99, and how many bytes the service's log grew by.

usage: hostile_load.py PELNOR_TERMINAL PORT CODE_FILE LOGFILE... [--seconds S] [--only WORDS]

The attacks come from 127.0.0.2, the measuring terminal from 127.0.0.1.
"""
import os
import socket
import subprocess
import struct
import sys
import threading
import time

HELLO, WELCOME, QUERY, ANSWER, RESPONSE, KEEPALIVE, CLOSE = 1, 2, 3, 4, 9, 10, 11


def frame(kind, body=b""):
    return struct.pack("<I", len(body) + 1) + bytes([kind]) + body


def hello(name):
    return frame(HELLO, struct.pack("<H", 1) + name + b"\0")


def query(code):
    return frame(QUERY, code + b"\0")


class Reader:
    """Frames from a blocking socket."""

    def __init__(self, sock):
        self.sock = sock
        self.buffer = b""

    def next(self):
        while True:
            if len(self.buffer) >= 4:
                length = struct.unpack("<I", self.buffer[:4])[0]
                if len(self.buffer) >= 4 + length:
                    kind = self.buffer[4]
                    body = self.buffer[5:4 + length]
                    self.buffer = self.buffer[4 + length:]
                    return kind, body
            data = self.sock.recv(65536)
            if not data:
                raise ConnectionError("closed")
            self.buffer += data


# The hostile peer has an address of its own, as it would in a shop: loopback answers on all of 127/8.
HOSTILE = ("127.0.0.2", 0)


def connect(port, name=None, timeout=5.0, source=HOSTILE):
    sock = socket.create_connection(("127.0.0.1", port), timeout=timeout, source_address=source)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    if name is not None:
        sock.sendall(hello(name))
        reader = Reader(sock)
        kind, _ = reader.next()
        if kind != WELCOME:
            raise ConnectionError("refused")
        return sock, reader
    return sock, None


def measure(terminal, port, code_file, seconds):
    """The shop's honest terminal, in a process of its own: pelnor-terminal load, one terminal scanning
    20 codes a second, each waiting 5 s at most for its answer."""
    result = subprocess.run([terminal, "load", "--host", "127.0.0.1", "--port", str(port), "--terminals", "1",
                             "--queries", str(int(seconds * 20)), "--rate", "20", "--codes", code_file,
                             "--timeout", "5"], capture_output=True, text=True)
    return result.stdout.strip() or result.stderr.strip()


def until(stop, body):
    while not stop.is_set():
        try:
            body()
        except OSError:
            time.sleep(0.01)


def response_flood(port, stop):
    """Response frames as fast as the socket takes them; reads nothing."""
    burst = frame(RESPONSE, struct.pack("<ii", 392, 0)) * 4096
    def body():
        sock, _ = connect(port, b"flooder")
        while not stop.is_set():
            sock.sendall(burst)
        sock.close()
    until(stop, body)


def queries_in_flight(port, stop, code):
    """Sixteen queries always in flight (the most one terminal may have waiting)."""
    def body():
        sock, reader = connect(port, b"busy")
        sock.sendall(query(code) * 16)
        while not stop.is_set():
            kind, _ = reader.next()
            if kind == ANSWER:
                sock.sendall(query(code))
        sock.close()
    until(stop, body)


def churn(port, stop, code):
    """Connect, hello, 16 queries, reset; again and again."""
    linger = struct.pack("ii", 1, 0)
    def body():
        sock = socket.create_connection(("127.0.0.1", port), timeout=5.0, source_address=HOSTILE)
        sock.sendall(hello(b"churn") + query(code) * 16)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, linger)
        sock.close()
    until(stop, body)


def hold_without_hello(port, stop):
    """As many connections as the server takes, none saying hello, opened again as they are dropped."""
    held = []
    while not stop.is_set():
        try:
            while len(held) < 1100 and not stop.is_set():
                sock = socket.create_connection(("127.0.0.1", port), timeout=1.0, source_address=HOSTILE)
                held.append(sock)
        except OSError:
            pass
        time.sleep(0.05)
        alive = []
        for sock in held:
            sock.setblocking(False)
            try:
                if sock.recv(1, socket.MSG_PEEK) == b"":
                    sock.close()
                    continue
            except BlockingIOError:
                pass
            except OSError:
                sock.close()
                continue
            alive.append(sock)
        held = alive
    for sock in held:
        sock.close()


def hostile_texts(port, stop):
    """Names and codes that try to forge log lines or steer a console."""
    def body():
        sock, reader = connect(port, b'x"\nFORGED \\x0A\x1b[2J\x81\xe3')
        sock.sendall(query(b"1\n#FORGED") + query(b"2\\x0A#FORGED"))
        for _ in range(2):
            reader.next()
        sock.close()
        time.sleep(0.02)
    until(stop, body)


def log_bytes(files):
    return sum(os.path.getsize(f) for f in files if os.path.exists(f))


def options(args):
    """--seconds S (8) and --only WORDS taken out of args; the rest left in it, in order."""
    seconds, only = 8.0, None
    if "--only" in args:
        i = args.index("--only")
        only = args[i + 1]
        del args[i:i + 2]
    if "--seconds" in args:
        i = args.index("--seconds")
        seconds = float(args[i + 1])
        del args[i:i + 2]
    return seconds, only


def main():
    args = sys.argv[1:]
    seconds, only = options(args)
    terminal, port, code_file, logs = args[0], int(args[1]), args[2], args[3:]
    with open(code_file, "rb") as f:
        code = f.readline().strip()
    attacks = [
        ("no attack (reference)", 1, None),
        ("response flood", 1, lambda stop: response_flood(port, stop)),
        ("40 terminals with 16 queries in flight", 40, lambda stop: queries_in_flight(port, stop, code)),
        ("connect, hello, 16 queries, reset", 2, lambda stop: churn(port, stop, code)),
        ("places held without hello", 1, lambda stop: hold_without_hello(port, stop)),
        ("names and codes that forge log lines", 1, lambda stop: hostile_texts(port, stop)),
    ]
    for name, threads, attack in attacks:
        if only and only not in name:
            continue
        stop = threading.Event()
        workers = [threading.Thread(target=attack, args=(stop,), daemon=True) for _ in range(threads)] if attack else []
        before = log_bytes(logs)
        for worker in workers:
            worker.start()
        time.sleep(0.5)  # the attack is under way before the measuring terminal comes in
        measured = measure(terminal, port, code_file, seconds)
        stop.set()
        for worker in workers:
            worker.join(timeout=10)
        time.sleep(1.5)  # the log's summaries of the attack
        grown = log_bytes(logs) - before
        print("%s: %s; log %d bytes (%.0f bytes/s)" % (name, measured, grown, grown / (seconds + 2.0)), flush=True)
        time.sleep(1.0)


if __name__ == "__main__":
    main()
