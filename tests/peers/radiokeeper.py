"""The radio keeper as far as the GUI's radio pages and the module's update rely on it; on the
unit it lies outside this system. A broker peer over the shared blocks.

What it does:
- SuspendRadioKeeper set or cleared (firmware-loader's handshake before and after it takes the
  module's serial line): RadioKeeperIsSuspended follows it.
- While PerformRadioRssiScan is true it "scans" the band: every half second it publishes one
  level per channel, 0.0 to 1.0, in RadioRssiScanResultsCh0 to RadioRssiScanResultsCh13, read
  from the root's file "radio-scan.in" (14 numbers, in channel order; a missing or short file
  gives 0.0 for the channels it lacks), values outside 0.0 to 1.0 clamped.

Usage: radiokeeper.py serve   (HU_ROOT and HU_IPC_PREFIX as for every program; prints "ready"
once it listens and runs until the broker goes or SIGTERM comes)
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import hubpeer  # noqa: E402
from focusbugvalues import Fields, FocusBugValues  # noqa: E402

CHANNELS = 14
WATCHED = ("SuspendRadioKeeper", "PerformRadioRssiScan")


def scan_levels(root):
    """The levels of the scan file, clamped, 0.0 for what it lacks."""
    try:
        with open(os.path.join(root, "radio-scan.in")) as f:
            words = f.read().split()
    except OSError:
        words = []
    levels = []
    for i in range(CHANNELS):
        try:
            level = float(words[i])
        except (IndexError, ValueError):
            level = 0.0
        levels.append(min(max(level, 0.0), 1.0))
    return levels


class RadioKeeper:
    # Set if changed, then post.
    write = FocusBugValues.write

    def __init__(self, peer, fields, root):
        self.peer, self.fields, self.root = peer, fields, root
        self.by_id = {fields.event(name): name for name in WATCHED}

    def handle(self, name):
        if name == "SuspendRadioKeeper":
            self.write("RadioKeeperIsSuspended", self.fields.load(name))

    def publish(self):
        if self.fields.load("PerformRadioRssiScan"):
            for channel, level in enumerate(scan_levels(self.root)):
                self.write("RadioRssiScanResultsCh%d" % channel, level)

    def serve(self, timeout=0.5):
        """Answers what has arrived and scans; False once the broker is gone."""
        alive, ids = hubpeer.arrived(self.peer, timeout)
        for i in ids:
            self.handle(self.by_id.get(i))
        self.publish()
        return alive


def main(argv):
    peer = hubpeer.serve_command(argv, __doc__)
    if peer is None:
        return 2
    keeper = RadioKeeper(peer, Fields(os.environ.get("HU_IPC_PREFIX", "")), os.environ.get("HU_ROOT", "/"))
    return hubpeer.run_service(peer, keeper, lambda: keeper.handle("SuspendRadioKeeper"))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
