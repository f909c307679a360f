"""The processes of a test's run as /proc shows them, for the message of a run that did not end:
what each one waits in says where it hangs when its own output is gone."""

import os


def shown(select):
    """A line per process whose /proc stat fields (after the name: state, parent, group, session,
    ...) select takes: pid, name, state, what it waits in, command line."""
    rows = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
            with open("/proc/%s/wchan" % entry) as f:
                wchan = f.read()
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        name, fields = stat[stat.index("(") + 1:stat.rindex(")")], stat[stat.rindex(")") + 2:].split()
        if select(fields):
            rows.append("%s %s %s %s %s" % (entry, name, fields[0], wchan or "-", command[:200]))
    return "\n".join(rows) or "none"
