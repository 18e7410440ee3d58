"""A busy disk of our own: rewrites one bounded file on the given folder's
file system with durable writes until it is ended (by its PID)."""
import os
import sys

CHUNK = b"\xa5" * (1 << 20)
BOUND = 256 << 20  # bytes on disk at most
SYNC_EVERY = 4  # chunks between flushes

path = os.path.join(sys.argv[1], "busy-disk.bin")
fd = os.open(path, os.O_WRONLY | os.O_CREAT, 0o600)
written = 0
try:
    while True:
        os.write(fd, CHUNK)
        written += len(CHUNK)
        if written % (SYNC_EVERY * len(CHUNK)) == 0:
            os.fsync(fd)
        if written >= BOUND:
            os.lseek(fd, 0, os.SEEK_SET)
            written = 0
finally:
    os.close(fd)
