#!/usr/bin/env python3
"""Runs a command so that every process it starts ends with it.

  subreaper.py COMMAND [ARG...]

This process becomes the child subreaper of what it starts (prctl PR_SET_CHILD_SUBREAPER), so a
process whose parent ends (a test killed at its time-out, a daemon that forked away, a run in a
session of its own) is handed to it instead of to init. SIGTERM, SIGINT and SIGHUP are passed on
to the command. Once the command has ended, by itself or by a signal (or the grace period
after a signal has passed), every process still below this one gets SIGTERM, the grace period
to end (scripts/run stops its programs on it), then SIGKILL. The exit status is the command's, or 128 + the number of the signal that stopped it.
"""

import ctypes
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import proctable  # noqa: E402

PR_SET_CHILD_SUBREAPER = 36
GRACE = 20.0  # seconds for what is left to end after SIGTERM


def descendants(pid):
    """The pids below pid, read from /proc (parent links)."""
    children = {}
    for child, fields in proctable.processes():
        if fields[0] != "Z":
            children.setdefault(int(fields[1]), []).append(child)
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


ENDED = {}  # pid -> wait status, of the children reaped


def reap():
    """Reaps every ended child without waiting."""
    while True:
        try:
            pid, status = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return
        ENDED[pid] = status


def end_all(grace):
    me = os.getpid()
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, 5.0)):
        for pid in descendants(me):
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline:
            reap()
            if not descendants(me):
                return
            time.sleep(0.05)


def main(argv):
    if not argv:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        print("subreaper.py: prctl: %s" % os.strerror(ctypes.get_errno()), file=sys.stderr)
        return 1
    child = os.fork()
    if child == 0:
        try:
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    stopped = []
    stopped_at = [0.0]

    def pass_on(sig, _frame):
        if not stopped:
            stopped_at[0] = time.monotonic()
        stopped.append(sig)
        try:
            os.kill(child, sig)
        except ProcessLookupError:
            pass

    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, pass_on)
    while child not in ENDED:
        if stopped and time.monotonic() > stopped_at[0] + GRACE:
            # A command that outlives the signal it was given (a shell waiting on a child that
            # ignored SIGINT) is ended with the rest.
            end_all(GRACE)
        # Polled: a blocking wait goes on after a signal's handler has run.
        reap()
        time.sleep(0.05)
    end_all(GRACE)
    status = ENDED[child]
    if stopped:
        return 128 + stopped[0]
    return 128 + os.WTERMSIG(status) if os.WIFSIGNALED(status) else os.WEXITSTATUS(status)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
