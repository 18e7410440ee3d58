"""Counts the files renamed onto one name in a folder, through inotify: each
settings save of either program ends with such a rename (Wine's too, on the
host's file system)."""
import ctypes
import os
import struct
import threading
import time

IN_MOVED_TO = 0x80


class Renames:
    """Every rename onto `name` in `folder` from now on, with the moment it
    was seen (time.monotonic)."""

    def __init__(self, folder, name):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(os.O_CLOEXEC)
        if self.fd < 0 or libc.inotify_add_watch(self.fd, folder.encode(), IN_MOVED_TO) < 0:
            raise OSError(ctypes.get_errno(), "inotify on " + folder)
        self.name = name.encode()
        self.times = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            try:
                data = os.read(self.fd, 1 << 16)
            except OSError:
                return
            seen = time.monotonic()
            offset = 0
            while offset < len(data):
                _, _, _, length = struct.unpack_from("iIII", data, offset)
                if data[offset + 16:offset + 16 + length].rstrip(b"\0") == self.name:
                    self.times.append(seen)
                offset += 16 + length

    def close(self):
        os.close(self.fd)
