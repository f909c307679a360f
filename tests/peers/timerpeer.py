"""The hardware controller's timer and stopwatch as the GUI meets them, for tests: a peer of the
event broker that carries out the GUI's requests in shared memory and counts the time.

- TimerStart set true: the count starts (TimerActive true) and TimerStart goes back to false.
- TimerStop set true: the count stops (TimerActive false) and TimerStop goes back to false.
- TimerReset set true: TimerCurrentValue becomes 0 for the stopwatch or the preset
  (TimerMinSet * 60 + TimerSecSet) for the timer; TimerReset and TimerActive go back to false.
- While TimerActive, TimerCurrentValue follows the elapsed whole seconds, up for the stopwatch,
  down for the timer; a count-down that reaches 0 stops and sets TimerAlertActive.
- PlaySound set true: the sound is played (counted here) and PlaySound goes back to false.

Every value is written as its owner writes it: stored, then the variable's event posted. The
peer runs in the test's own loop: call serve() while waiting for a condition.
"""

import time

TIMER, STOPWATCH = 0, 1
REQUESTS = ("TimerStart", "TimerStop", "TimerReset", "PlaySound")


class TimerController:
    def __init__(self, peer, load, store, event):
        """peer: a hubpeer.Peer subscribed to every event; load(name) and store(name, value) read
        and write a shared field; event(name) is the id of the variable's change event."""
        self.peer, self.load, self.store, self.event = peer, load, store, event
        self.by_id = {event(name): name for name in REQUESTS}
        self.active = False
        self.last_tick = 0.0
        self.done = []  # the requests carried out, in order
        self.sounds = 0

    def write(self, name, value):
        self.store(name, value)
        self.peer.send(self.event(name))

    def serve(self):
        """Answers what has arrived and counts the seconds that have passed."""
        self.peer.read_available()
        while self.peer.pending:
            name = self.by_id.get(self.peer.pending.popleft()[0])
            if name and self.load(name):
                self.carry_out(name)
        if self.active and time.monotonic() - self.last_tick >= 1.0:
            self.last_tick += 1.0
            self.tick()

    def carry_out(self, name):
        self.done.append(name)
        if name == "TimerStart":
            self.active, self.last_tick = True, time.monotonic()
            self.write("TimerActive", 1)
        elif name == "TimerStop":
            self.active = False
            self.write("TimerActive", 0)
        elif name == "TimerReset":
            self.active = False
            preset = 0
            if self.load("TimerFunction") == TIMER:
                preset = self.load("TimerMinSet") * 60 + self.load("TimerSecSet")
            self.write("TimerCurrentValue", preset)
            self.write("TimerActive", 0)
        else:
            self.sounds += 1
        self.write(name, 0)

    def tick(self):
        value = self.load("TimerCurrentValue")
        if self.load("TimerFunction") == STOPWATCH:
            self.write("TimerCurrentValue", min(value + 1, 5940))
            return
        value = max(value - 1, 0)
        self.write("TimerCurrentValue", value)
        if value == 0:
            self.active = False
            self.write("TimerActive", 0)
            self.write("TimerAlertActive", 1)
