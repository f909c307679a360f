"""The processes of the machine as /proc shows them: those a test looks for (a program's child, a
run's group) and, for the message of a run that did not end, what each one waits in, which says
where it hangs when its own output is gone."""

import os


def processes():
    """(pid, fields) of each process, fields being those of /proc/<pid>/stat after the name:
    state, parent, group, session, ..."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(") ", 1)[1].split()
        except (OSError, IndexError):
            continue  # it ended between the listing and the read
        yield int(entry), fields


def shown(select):
    """A line per process whose fields select takes: pid, name, state, what it waits in, command
    line."""
    rows = []
    for pid, fields in processes():
        if not select(fields):
            continue
        try:
            with open("/proc/%d/comm" % pid) as f:
                name = f.read().strip()
            with open("/proc/%d/wchan" % pid) as f:
                wchan = f.read()
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        rows.append("%d %s %s %s %s" % (pid, name, fields[0], wchan or "-", command[:200]))
    return "\n".join(rows) or "none"


def of_root(root):
    """The pids of the processes whose environment names HU_ROOT as root or a folder below it:
    the programs and peers of a run, whichever session they are in."""
    found = []
    marks = (("HU_ROOT=" + root).encode(), ("HU_ROOT=" + root.rstrip("/") + "/").encode())
    for pid, _ in processes():
        try:
            with open("/proc/%d/environ" % pid, "rb") as f:
                variables = f.read().split(b"\0")
        except OSError:
            continue
        if any(v == marks[0] or v.startswith(marks[1]) for v in variables):
            found.append(pid)
    return found
