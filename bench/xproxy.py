"""An X11 connection proxy that can lose input events on purpose.

The overlay reaches the X server through it (DISPLAY=127.0.0.1:N, inside the
benchmark's own network namespace); armed, it drops the XInput2 raw key
events of one key code in one direction, as a listener that missed an edge
would. Everything else passes unchanged, in order.
"""
import socket
import struct
import threading

RAW_KEY_PRESS = 13
RAW_KEY_RELEASE = 14
GENERIC_EVENT = 35


class XProxy:
    def __init__(self, display, xinput_opcode):
        self.target = "/tmp/.X11-unix/X" + display.lstrip(":").split(".")[0]
        self.opcode = xinput_opcode
        self.lock = threading.Lock()
        self.drop = None  # (evtype, keycode) while armed
        self.dropped = 0
        self.listener = None
        for number in range(50, 100):
            try:
                self.listener = socket.create_server(("127.0.0.1", 6000 + number))
                self.display = "127.0.0.1:%d" % number
                break
            except OSError:
                continue
        if self.listener is None:
            raise RuntimeError("no free X display port for the proxy")
        threading.Thread(target=self._accept, daemon=True).start()

    def arm(self, press, keycode):
        with self.lock:
            self.drop = (RAW_KEY_PRESS if press else RAW_KEY_RELEASE, keycode)
            self.dropped = 0

    def disarm(self):
        with self.lock:
            self.drop = None
            return self.dropped

    def close(self):
        self.listener.close()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            server = socket.socket(socket.AF_UNIX)
            try:
                server.connect("\0" + self.target)  # the abstract name, as Xlib tries first
            except OSError:
                server.connect(self.target)
            threading.Thread(target=self._copy, args=(client, server), daemon=True).start()
            threading.Thread(target=self._filter, args=(server, client), daemon=True).start()

    @staticmethod
    def _copy(source, sink):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                sink.sendall(data)
        except OSError:
            pass
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def _filter(self, source, sink):
        """Server to client: the set-up reply, then 32-byte units (errors,
        events) and replies and generic events with their own length."""
        buffer = b""
        started = False
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                buffer += data
                out = []
                while True:
                    if not started:
                        if len(buffer) < 8:
                            break
                        size = 8 + 4 * struct.unpack_from("<H", buffer, 6)[0]
                    else:
                        if len(buffer) < 32:
                            break
                        kind = buffer[0] & 0x7F
                        size = 32 + (4 * struct.unpack_from("<I", buffer, 4)[0] if kind in (1, GENERIC_EVENT) else 0)
                    if len(buffer) < size:
                        break
                    message, buffer = buffer[:size], buffer[size:]
                    if started and not self._dropped(message):
                        out.append(message)
                    elif not started:
                        out.append(message)
                        started = True
                if out:
                    sink.sendall(b"".join(out))
        except OSError:
            pass
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def _dropped(self, message):
        if message[0] & 0x7F != GENERIC_EVENT or message[1] != self.opcode:
            return False
        evtype = struct.unpack_from("<H", message, 8)[0]
        detail = struct.unpack_from("<I", message, 16)[0]
        with self.lock:
            if self.drop == (evtype, detail):
                self.dropped += 1
                return True
        return False
