"""A WebSocket on loopback for the page's clock pings: the fastest way into
and out of the page, so that the bounds on its clock's origin are narrow.

The host sends "ping ID"; the page answers "pong ID STAMP" with its
performance.now() at once. Each answer bounds the page clock's origin on the
host's monotonic clock: sent <= STAMP + origin <= received.
"""
import base64
import hashlib
import socket
import struct
import threading
import time

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


class ClockLink:
    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.cond = threading.Condition()
        self.peer = None
        self.answers = {}
        threading.Thread(target=self._accept, daemon=True).start()

    @property
    def url(self):
        return "ws://127.0.0.1:%d/" % self.port

    def _accept(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        request = b""
        while b"\r\n\r\n" not in request:
            chunk = conn.recv(4096)
            if not chunk:
                return
            request += chunk
        key = next(line.split(b":", 1)[1].strip() for line in request.split(b"\r\n")
                   if line.lower().startswith(b"sec-websocket-key:"))
        accept = base64.b64encode(hashlib.sha1(key + GUID).digest())
        conn.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")
        with self.cond:
            self.peer = conn
            self.cond.notify_all()
        reader = conn.makefile("rb")
        while True:
            head = reader.read(2)
            if len(head) < 2:
                return
            received = time.monotonic_ns()
            length = head[1] & 0x7F
            if length == 126:
                length = struct.unpack(">H", reader.read(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", reader.read(8))[0]
            mask = reader.read(4)  # a browser always masks its frames
            payload = bytes(b ^ mask[i % 4] for i, b in enumerate(reader.read(length)))
            if head[0] & 0x0F == 8:  # close
                return
            words = payload.decode().split()
            if len(words) == 3 and words[0] == "pong":
                with self.cond:
                    self.answers[words[1]] = (float(words[2]), received)
                    self.cond.notify_all()

    def wait_peer(self, timeout):
        with self.cond:
            return self.cond.wait_for(lambda: self.peer is not None, timeout)

    def ping(self, token, timeout=5.0):
        """Returns (sent ns, page stamp ms, received ns)."""
        data = ("ping " + token).encode()
        frame = bytes([0x81, len(data)]) + data
        sent = time.monotonic_ns()
        self.peer.sendall(frame)
        with self.cond:
            if not self.cond.wait_for(lambda: token in self.answers, timeout):
                raise RuntimeError("the page did not answer a clock ping")
            stamp, received = self.answers.pop(token)
        return sent, stamp, received

    def close(self):
        self.listener.close()
        if self.peer:
            self.peer.close()
