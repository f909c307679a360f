"""When the gui takes the user's keys again. A page that comes in without the user asking for it
(a timer, a program's result) keeps the keys of its first moments from it, as those were pressed
before the user could see it; the gui logs "<page> came unasked: keys of its first N ms are kept
from it". A test that presses a key, moves the joystick or touches the screen waits until that
time has passed, as a user looks before pressing. An input made before the screen showed what
it shows acts on none of it either: a test that waits for an editor, a question or a panel waits
until the screen shows it (screen_shows) before it presses its keys. Nor does one made in the
first moments after the display showed something new that no one could have read yet: what came
unasked and a question take no input then, and what a key (a tap) brought takes not that key (a
tap) again; the gui logs "What the screen shows came ... (asks a question): ... of its first N ms
are kept from it"."""

import os
import re
import struct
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


HELD = re.compile(r"^\[\s*([0-9]+\.[0-9]+)\][^\n]* What the screen shows (?:came )?(unasked|of a tap|of [^\n]*?|asks a question): "
                  r"[^\n]* first ([0-9]+) ms are kept from it$", re.M)


def screen_takes_at(log_text, command=None):
    """The monotonic time from which the screen shown last takes an input of the command ("key",
    "tap", ...; None: any input): what came unasked and a question hold every input, what a key
    brought holds keys, what a tap brought holds touches."""
    # A hold of a screen shown before the last one ended before it, or waits a little long.
    touch = command not in (None, "key")
    until = 0.0
    for match in HELD.finditer(log_text):
        how = match.group(2)
        if how in ("unasked", "asks a question") or command is None or how.startswith("of a tap") == touch:
            until = max(until, float(match.group(1)) + int(match.group(3)) / 1000.0)
    return until


def wait_until_keys_reach_page(log_text, command=None):
    """Returns once the gui's page and screen take the input (of the command, as screen_takes_at);
    log_text() reads the gui's log."""
    while True:
        text = log_text()
        if time.monotonic() >= max(keys_reach_page_at(text), screen_takes_at(text, command)):
            return
        time.sleep(0.01)


def command_of(args):
    """The gui-inject command among the arguments (after --no-wait and --at SECONDS)."""
    args = [str(a) for a in args]
    while args and args[0].startswith("--"):
        args = args[2:] if args[0] == "--at" else args[1:]
    return args[0] if args else None


# The host framebuffer's header: its last word counts the refreshes, each frame as it is shown.
FB_HEADER = struct.Struct("<4s7I")


def refreshes(env):
    """The gui's refreshes so far (None without a host framebuffer)."""
    try:
        with open(os.path.join(env["HU_ROOT"], "dev/fb0"), "rb") as f:
            return FB_HEADER.unpack(f.read(FB_HEADER.size))[-1]
    except (OSError, KeyError, struct.error):
        return None


def after_two_refreshes(env, bound=10.0):
    """Returns once the gui has shown two more frames: what its state holds when this is called
    (a question a test saw in its variables) is then on the display, and its hold in the log."""
    start, deadline = refreshes(env), time.monotonic() + bound
    while start is not None and time.monotonic() < deadline:
        now = refreshes(env)
        if now is None or (now - start) % 2**32 >= 2:
            return
        time.sleep(0.005)


def inject(gui_inject, env, log_text, *args):
    """gui-inject with the arguments once the page and the screen take them (a tap may press a key
    too); its completed process."""
    after_two_refreshes(env)
    wait_until_keys_reach_page(log_text, command_of(args))
    return subprocess.run([gui_inject, *map(str, args)], env=env, capture_output=True, timeout=30)


def made_at(gui_inject, env, at, *args):
    """gui-inject with the arguments as a finger makes them at the monotonic time at: once that time
    has come, stamped with it (--no-wait --at), however late the process then writes them; at
    itself."""
    while time.monotonic() < at:
        time.sleep(0.001)
    done = subprocess.run([gui_inject, "--no-wait", "--at", "%.6f" % at, *map(str, args)], env=env, capture_output=True,
                          timeout=30)
    if done.returncode != 0:
        raise RuntimeError("gui-inject %s: %s" % (" ".join(map(str, args)), done.stderr.decode(errors="replace")))
    return at


def made_now(gui_inject, env, log_text, *args):
    """gui-inject with the arguments made once the screen takes them (wait_until_keys_reach_page),
    stamped with that moment; the moment."""
    after_two_refreshes(env)
    wait_until_keys_reach_page(log_text, command_of(args))
    return made_at(gui_inject, env, time.monotonic(), *args)
