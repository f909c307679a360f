"""The gui's frame check in the tests that start it: with HU_FRAME_CHECK=1 every frame is compared
with a full repaint of what it shows and its texts and indicators with their ground, and a fault
is an Error record of the gui's log ("Frame check failed: ..." or "Contrast check failed: ...")."""

import re

ENVIRONMENT = {"HU_FRAME_CHECK": "1"}
FAILED = re.compile(r"(?:Frame|Contrast) check failed: [^\n]*")


def failures(log):
    """The records of the failed checks in a log's text."""
    return FAILED.findall(log)


def check(test, log, where):
    """Fails the test with every failed check the log holds."""
    found = failures(log)
    if found:
        test.fail("the gui's frame check failed in %s:\n%s" % (where, "\n".join(found)))
