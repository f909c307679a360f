"""The command loop shared by the peers that hold the master of a pty as a device's line.

attach() makes the pty and points the subclass's `link` at its slave (the peer keeps a
descriptor of its own on the slave, `keeper`), hang_up() closes it and removes the link. A
subclass gives pump(timeout) (take what the program wrote) and command(words) (one command,
returning the reply text or None), and may give next_due()/due() for writes of its own time; "hangup" and "comeback" (a new pty: "ok <slave>") are
answered here. serve() prints "ready <slave>", then answers one command
per line of standard input with one line, "ok ..." or "error <reason>", while it keeps
taking the program's bytes, so the line never fills up and blocks the program's writes; it
ends, hanging up the line, at the end of its input.
"""

import os
import select
import signal
import sys
import time


class PtyPeer:
    link = None
    master = keeper = -1

    def attach(self):
        self.master, self.keeper = os.openpty()
        slave = os.ttyname(self.keeper)
        temporary = self.link + ".new"
        os.symlink(slave, temporary)
        os.replace(temporary, self.link)
        return slave

    def hang_up(self):
        os.unlink(self.link)
        os.close(self.keeper)
        os.close(self.master)
        self.master = self.keeper = -1

    def read_master(self, timeout):
        """What the program wrote, waiting up to `timeout` for the first of it; b"" for none."""
        if self.master < 0:
            time.sleep(timeout)
            return b""
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return b""
        try:
            return os.read(self.master, 4096)
        except OSError:  # the program's side is gone for now
            return b""

    def next_due(self):
        """Seconds until the subclass has something to write unasked, None for nothing."""
        return None

    def due(self):
        """Writes what is due by now (see next_due)."""

    def write(self, data):
        view = memoryview(data)
        while view:
            written = os.write(self.master, view)
            view = view[written:]

    def serve(self):
        print("ready", self.attach(), flush=True)
        pending = b""
        while True:
            readable = [0] + ([self.master] if self.master >= 0 else [])
            ready, _, _ = select.select(readable, [], [], self.next_due())
            self.due()
            if self.master in ready:
                self.pump(0)
            if 0 not in ready:
                continue
            data = os.read(0, 65536)
            if not data:
                if self.master >= 0:
                    self.hang_up()
                return
            pending += data
            while b"\n" in pending:
                text, pending = pending.split(b"\n", 1)
                words = text.decode().split()
                if words:
                    self.answer(words)

    def serve_until_stopped(self):
        """serve(), also ending as cleanly as at the end of its input on SIGTERM or SIGINT."""
        for stop in (signal.SIGTERM, signal.SIGINT):
            signal.signal(stop, lambda *_: sys.exit(0))
        # The link goes with the peer: left behind, it names a pty number the system soon gives
        # to another program's terminal, which the device's program would open as its line.
        try:
            self.serve()
        finally:
            if self.master >= 0:
                self.hang_up()

    def answer(self, words):
        try:
            if words[0] == "hangup":
                reply = self.hang_up()
            elif words[0] == "comeback":
                reply = self.attach()
            else:
                reply = self.command(words)
            print("ok" if reply is None else "ok " + reply, flush=True)
        except (ValueError, IndexError, OSError) as error:
            print("error", error, flush=True)
