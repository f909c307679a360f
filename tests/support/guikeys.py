"""When the gui takes the user's keys again. A page that comes in without the user asking for it
(a timer, a program's result) keeps the keys of its first moments from it, as those were pressed
before the user could see it; the gui logs "<page> came unasked: keys of its first N ms are kept
from it". A test that presses a key, moves the joystick or touches the screen waits until that
time has passed, as a user looks before pressing. An input made before the screen showed what
it shows acts on none of it either: a test that waits for an editor, a question or a panel waits
until the screen shows it (screen_shows) before it presses its keys."""

import re
import subprocess
import time

# The gui names what its screen shows once a frame that shows something new is on the display:
# "USER Screen: <page> + <overlay page>(<its visible layers>) ...". An input made before that
# does not act on what came new (an editor, a question): a test waits until the screen shows
# it, as a user looks before pressing.
SCREEN = re.compile(r"^[^\n]* USER Screen: ([^\n]*)$", re.M)


def screen_shown(log_text):
    """What the screen the log names last shows ("" before the first frame)."""
    last = None
    for last in SCREEN.finditer(log_text):
        pass
    return last.group(1) if last else ""


def _has(shown, parts):
    return all(re.search(r"(^|[ (])%s($|[ ()])" % re.escape(part.rstrip("(")), shown) for part in parts)


def screen_shows(log_text, *parts):
    """Whether the screen shown last shows all the parts (page names, "overlay(" or layer names)."""
    return _has(screen_shown(log_text), parts)


def screen_showed(log_text, *parts):
    """Whether any screen the log names showed all the parts (one that came and went)."""
    return any(_has(shown, parts) for shown in SCREEN.findall(log_text))

UNASKED = re.compile(r"^\[\s*([0-9]+\.[0-9]+)\][^\n]* came unasked: keys of its first ([0-9]+) ms are kept from it$", re.M)


def keys_reach_page_at(log_text):
    """The monotonic time from which keys reach the page the log last names as come unasked."""
    last = None
    for last in UNASKED.finditer(log_text):
        pass
    return float(last.group(1)) + int(last.group(2)) / 1000.0 if last else 0.0


def wait_until_keys_reach_page(log_text):
    """Returns once the gui's page takes keys; log_text() reads the gui's log."""
    while time.monotonic() < keys_reach_page_at(log_text()):
        time.sleep(0.01)


def inject(gui_inject, env, log_text, *args):
    """gui-inject with the arguments once the page takes keys (a tap may press a key too); its
    completed process."""
    wait_until_keys_reach_page(log_text)
    return subprocess.run([gui_inject, *map(str, args)], env=env, capture_output=True, timeout=30)
