"""Pulls or plugs the cable of a host run's CAN stand-in from a shell, as a user would:
unplugged, the device leaves the bus; plugged again, it starts as at power-up.

usage: cable.py ROOT DEVICE unplug|plug|state   (DEVICE: camera or motors)
Prints the stand-in's answer ("ok plugged N", N the frames it heard since, or "ok unplugged");
status 0 on "ok".
"""

import sys

from motordevice import tell_cable

DEVICES = ("camera", "motors")
REQUESTS = ("unplug", "plug", "state")


def main(arguments):
    if len(arguments) != 3 or arguments[1] not in DEVICES or arguments[2] not in REQUESTS:
        sys.stderr.write("usage: cable.py ROOT camera|motors unplug|plug|state\n")
        return 2
    try:
        reply = tell_cable(*arguments)
    except OSError as error:
        sys.stderr.write("cable.py: no %s on the run of %s: %s\n" % (arguments[1], arguments[0], error))
        return 1
    print(reply)
    return 0 if reply.startswith("ok") else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
