"""Exchanges two names (renameat2 RENAME_EXCHANGE: a folder and a link, say) again and again, as a
local process could while a test runs what must not be turned aside; prints "s" once they were
exchanged the first time, and ends when its parent goes or after 120 s.

usage: nameswapper.py A B"""

import ctypes
import os
import sys
import time

AT_FDCWD, RENAME_EXCHANGE = -100, 2

libc = ctypes.CDLL(None, use_errno=True)
a, b = sys.argv[1].encode(), sys.argv[2].encode()
parent = os.getppid()
if libc.renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) != 0:
    sys.exit(1)
os.write(1, b"s")
os.close(1)
end = time.monotonic() + 120
while time.monotonic() < end and os.getppid() == parent:
    for _ in range(1000):
        libc.renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE)
