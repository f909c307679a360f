"""The system menus on a host run (scripts/run) with the real programs behind them: the broker,
the settings manager, the gui, peripheral-hub and pan-link on the Bluetooth service's stand-in.
Each test walks from the main page: the page key opens the main menu, the joystick (its shared
fields, as the motor controller writes them) and the soft keys (gui-inject) lead to the system
menu and on; what the programs do is read from shared memory, the root and the screen, which
fb2png reads and gui-render draws for comparison.

usage: systemmenus_program_test.py SCRIPTS_RUN GEN_DIR GUI_INJECT FB2PNG GUI_RENDER INTROSPECT PROGRAM...
"""

import os
import re
import signal
import struct
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(TESTS, "support"))
sys.path.insert(0, os.path.join(TESTS, "peers"))
import guikeys  # noqa: E402
import guirun  # noqa: E402
import scriptsrun  # noqa: E402
from bluetoothbus import BluetoothBus  # noqa: E402
from pngfile import read_png  # noqa: E402

RUN, GEN_DIR, GUI_INJECT, FB2PNG, GUI_RENDER, INTROSPECT = sys.argv[1:7]
PROGRAMS = sys.argv[7:]

PAGE_KEY, SOFT_LL, SOFT_LR = 139, 0x103, 0x105
# The engine's trace words (engine/include/widget-engine/Trace.h): list selections, page entries.
TRACE_LISTS, TRACE_PAGES = (8, 0x10), (12, 0x1)
TOLERANCE = 8
SELECTION = (0x00, 0x60, 0xAC)
ZONE_TABLE = "/usr/share/zoneinfo/zone1970.tab"
# The rows of the system menu.
SETTINGS, BLUETOOTH, TIME_DATE, SYSTEM_INFO, LOGFILES = 0, 4, 5, 6, 8


def zone_names():
    """The zones of the host's table as the hardware controller reads them: (region, rest)."""
    names = []
    with open(ZONE_TABLE) as f:
        for line in f:
            words = line.split()
            if line.startswith("#") or len(words) < 3 or "/" not in words[2]:
                continue
            names.append(tuple(words[2].split("/", 1)))
    return names


class SystemMenus(unittest.TestCase):
    def setUp(self):
        self.run_ = scriptsrun.ScriptsRun(self, RUN, PROGRAMS)
        process = self.run_.process
        self.addCleanup(lambda: process.poll() is None and os.killpg(process.pid, signal.SIGKILL))
        self.addCleanup(self.stop)
        self.run_.wait_until(self, lambda text: "Ctrl-C stops them" in text)
        self.root = self.run_.line_value("run: root")
        self.prefix = self.run_.line_value("run: ipc prefix")
        self.env = dict(os.environ, HU_ROOT=self.root, HU_IPC_PREFIX=self.prefix, HU_LOG="-")
        self.layout = guirun.Layout(GEN_DIR)
        for offset, bit in (TRACE_LISTS, TRACE_PAGES):
            at = self.layout.offset("MemGuiLocal", "TRACE_INFO_VARIABLE") + offset
            self.store("MemGuiLocal", at, "I", self.load("MemGuiLocal", at, "I") | bit)
        self.wait_for("the main page", lambda: self.field("MemPersistent", "B", "GuiDesignIsNightStyle") is not None)

    def stop(self):
        process = self.run_.process
        if process.poll() is None:
            process.send_signal(signal.SIGINT)
            process.wait(timeout=60)
        self.assertNotIn("removing leftover shared memory", self.run_.output())

    # ---- the unit

    def load(self, block, offset, fmt):
        memory = guirun.map_block(self.prefix, block)
        try:
            return struct.unpack_from("<" + fmt, memory, 4 + offset)[0]
        finally:
            memory.close()

    def store(self, block, offset, fmt, value):
        memory = guirun.map_block(self.prefix, block)
        try:
            struct.pack_into("<" + fmt, memory, 4 + offset, value)
        finally:
            memory.close()

    def field(self, block, fmt, name):
        return self.load(block, self.layout.offset(block, name), fmt)

    def text(self, block, name, size=64):
        raw = self.load(block, self.layout.offset(block, name), "%ds" % size)
        return raw.split(b"\0", 1)[0].decode()

    def introspect(self, *args):
        done = subprocess.run([INTROSPECT, *args], env=self.env, capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def log(self):
        with open(os.path.join(self.root, "hu.log"), errors="replace") as f:
            return f.read()

    def wait_for(self, what, condition, limit=30):
        deadline = time.monotonic() + limit
        while not condition():
            self.assertIsNone(self.run_.process.poll(), self.run_.output()[-3000:])
            self.assertLess(time.monotonic(), deadline, "%s never came\n%s" % (what, self.log()[-4000:]))
            time.sleep(0.05)

    def wait_log(self, pattern, since=0, what=None):
        self.wait_for(what or pattern, lambda: re.search(pattern, self.log()[since:], re.M))

    # ---- the user

    def key(self, code):
        done = guikeys.inject(GUI_INJECT, self.env, self.log, "key", code, "click")
        self.assertEqual(done.returncode, 0, done.stderr)

    def enter(self, page, code=SOFT_LR):
        """A key that opens the page (None: joystick right), and its entry."""
        mark = len(self.log())
        if code is None:
            self.stick("JoystickX", 0.3, "Event_JoystickRight")
        else:
            self.key(code)
        self.wait_log(r"PAGE\(enter\) '%s'" % page, mark)

    def stick(self, axis, value, event):
        """The joystick deflected a little and let go, as the motor controller reports it: one
        event. The gui reads the fields once a frame, and only once it has the joystick (a stick
        deflected before counts only after it was centred); the stick rests in the centre for
        some frames before the next deflection."""
        self.wait_for("the joystick handed to the menus", lambda: self.field("MemDynamic", "B", "JoystickControlsGui") == 1)
        pressed = r"USER: Pressed %s" % event
        for _ in range(5):
            mark = len(self.log())
            self.introspect("-sMemDynamic.%s=%s" % (axis, value))
            deadline = time.monotonic() + 3
            while not re.search(pressed, self.log()[mark:]) and time.monotonic() < deadline:
                time.sleep(0.05)
            # A centre the gui did not see leaves the next deflection uncounted: centred again.
            self.introspect("-sMemDynamic.%s=0" % axis)
            time.sleep(0.2)
            if re.search(pressed, self.log()[mark:]):
                return
        self.fail("%s never came\n%s" % (pressed, self.log()[-3000:]))

    def down_to(self, row):
        """Joystick down until the shown list has selected the row."""
        for _ in range(row + 3):
            mark = len(self.log())
            self.stick("JoystickY", -0.2, "Event_JoystickDown")
            self.wait_log(r"LIST\(select", mark)
            if re.search(r"LIST\(select\) @ %d$" % row, self.log()[mark:], re.M):
                return
        self.fail("the list never selected row %d\n%s" % (row, self.log()[-3000:]))

    def to_system_menu(self):
        self.enter("Menu_Root", PAGE_KEY)
        self.down_to(7)
        # The main menu has no soft keys: joystick right chooses.
        self.enter("Menu_System", None)

    # ---- the screen

    def screen_shows(self, page, args):
        """The screen as gui-render draws the page, freshly entered, with these values (or the
        values a function gives each time, for values that move)."""
        want = os.path.join(self.root, "want.png")
        shot = os.path.join(self.root, "screen.png")

        def matches():
            night = self.field("MemPersistent", "B", "GuiDesignIsNightStyle")
            state = self.field("MemCamera", "I", "CamState")
            done = subprocess.run([GUI_RENDER, "--page", page, "--out", want, "CamState=%d" % state]
                                  + (args() if callable(args) else args) + (["--night"] if night else []),
                                  capture_output=True, text=True, timeout=60, env=self.env)
            self.assertEqual(done.returncode, 0, done.stderr)
            if subprocess.run([FB2PNG, shot], env=self.env, capture_output=True, timeout=30).returncode != 0:
                return False
            expected, got = read_png(want)[2], read_png(shot)[2]
            return all(abs(p - q) <= TOLERANCE for a, b in zip(got, expected) for p, q in zip(a, b))

        self.wait_for("the screen of %s" % page, matches)

    def highlighted_rows(self):
        """The menu rows (61 pixels each below the 34-pixel title) whose right end shows the
        selection's colour."""
        shot = os.path.join(self.root, "screen.png")
        if subprocess.run([FB2PNG, shot], env=self.env, capture_output=True, timeout=30).returncode != 0:
            return None
        rows = read_png(shot)[2]
        return [n for n in range(5) if rows[34 + 61 * n + 5][3 * 230:3 * 231] == bytes(SELECTION)]

    def clock(self):
        """The clock's values as the hardware controller and the settings hold them."""
        values = ["%s=%d" % (name, self.field("MemHwControl", "i", name))
                  for name in ("DateDay", "DateMonth", "DateYear", "DateHour", "DateHour12", "DateMinute")]
        return values + ["ClockAmPm=%d" % self.field("MemGuiLocal", "I", "ClockAmPm"),
                         "ClockFormat=%d" % self.field("MemPersistent", "I", "ClockFormat"),
                         "DateTimezone=" + self.text("MemHwControl", "DateTimezone")]

    # ---- the tests

    def test_stealth_mode_dims_the_display_and_the_time_zone_and_clock_are_set_by_the_hardware_controller(self):
        self.to_system_menu()
        # Light: stealth mode on and off again, which peripheral-hub applies to the display.
        self.enter("Menu_Settings")
        self.enter("Menu_Backlight")
        lights = {name: os.path.join(self.root, "sys", "class", "leds", name, "brightness") for name in ("display", "key-top")}

        def brightness(name):
            with open(lights[name]) as f:
                text = f.read().strip()
            return int(text) if text else None

        # Both drivers are inverted: 255 is dark.
        self.wait_for("the lights", lambda: None not in (brightness("display"), brightness("key-top")))
        display, keys = brightness("display"), brightness("key-top")
        self.key(SOFT_LR)
        self.wait_for("stealth mode", lambda: self.field("MemPersistent", "B", "StealthMode") == 1)
        self.wait_for("the display dimmed, the keys dark", lambda: display < brightness("display") < 255
                      and brightness("key-top") == 255)
        self.key(SOFT_LR)
        self.wait_for("the lights back", lambda: (brightness("display"), brightness("key-top")) == (display, keys))
        self.enter("Menu_Settings", SOFT_LL)
        self.enter("Menu_System", SOFT_LL)

        # Time zone: the region's zones come from peripheral-hub, the chosen one relinks the root's local time.
        self.down_to(TIME_DATE)
        self.enter("Menu_Time_Date")
        self.wait_for("the live clock", lambda: self.field("MemHwControl", "B", "DateUpdate") == 1)
        self.down_to(1)
        self.enter("Menu_Timezone")
        names = zone_names()
        regions = sorted({region[:19] for region, _ in names})[:20]
        europe = sorted(rest[:29] for region, rest in names if region == "Europe")[:200]
        self.down_to(regions.index("Europe"))
        self.key(SOFT_LR)
        self.wait_for("the region", lambda: self.text("MemHwControl", "DateTimezoneContinent", 20) == "Europe")
        self.wait_for("its zones", lambda: self.field("MemHwControl", "i", "DateTimezoneCountryListSize") == len(europe))
        cells = ["DateTimezoneContinentList.count=%d" % len(regions)]
        cells += ["DateTimezoneContinentList[0][%d]=%s" % (i, name) for i, name in enumerate(regions)]
        cells += ["DateTimezoneCountryList.count=%d" % len(europe)]
        cells += ["DateTimezoneCountryList[0][%d]=%s" % (i, name) for i, name in enumerate(europe)]
        self.screen_shows("Menu_Timezone", cells + ["--event", "Event_JoystickDown"] * regions.index("Europe")
                          + ["--event", "Event_ButtonSoftLRPressed"])
        self.down_to(europe.index("Berlin"))
        self.enter("Menu_Time_Date")
        link = os.path.join(self.root, "etc", "localtime")
        self.wait_for("the local time linked", lambda: os.readlink(link).endswith("/zoneinfo/Europe/Berlin"))
        self.wait_for("the zone shown", lambda: self.text("MemHwControl", "DateTimezone") == "Berlin")

        # The clock: the hour one up and set; peripheral-hub sets the host's clock and its RTC file.
        self.stick("JoystickY", 0.2, "Event_JoystickUp")
        self.enter("Menu_Time_Set")
        self.wait_for("the clock stopped", lambda: self.field("MemHwControl", "B", "DateUpdate") == 0)
        hour = self.field("MemHwControl", "i", "DateHour")
        self.stick("JoystickX", -0.3, "Event_JoystickLeft")
        mark = len(self.log())
        self.stick("JoystickY", 0.2 if hour == 23 else -0.2, "Event_JoystickUp" if hour == 23 else "Event_JoystickDown")
        wanted = hour - 1 if hour == 23 else hour + 1
        self.wait_log(r"Setting system time to \d{4}-\d\d-\d\d %02d:" % wanted, mark, "peripheral-hub setting the clock")
        self.enter("Menu_Time_Date")
        self.wait_for("the clock running again", lambda: self.field("MemHwControl", "B", "DateUpdate") == 1)
        self.assertEqual(self.field("MemHwControl", "i", "DateHour"), wanted)
        self.screen_shows("Menu_Time_Date", self.clock)
        with open(os.path.join(self.root, "dev", "rtc")) as f:
            self.assertRegex(f.read(), r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")

        # "set" pressed twice by a hurried finger, each press stamped when made: a second press 50,
        # 80 or 150 ms after the first is no press on the clock page the first brought back (it
        # would open the clock again); one 300 ms after it, that page read (later where it came
        # late), is.
        kept_line = "Event_ButtonSoftLRPressed kept from the screen"
        for gap in (0.05, 0.08, 0.15, 0.3):
            with self.subTest(gap=gap):
                self.enter("Menu_Time_Set")
                mark, kept = len(self.log()), self.log().count(kept_line)
                first = guikeys.made_now(GUI_INJECT, self.env, self.log, "key", SOFT_LR, "click")
                if gap < 0.3:
                    guikeys.made_at(GUI_INJECT, self.env, first + gap, "key", SOFT_LR, "click")
                    self.wait_for("the second set kept", lambda: self.log().count(kept_line) > kept)
                    self.wait_log(r"PAGE\(enter\) 'Menu_Time_Date'", mark)
                    self.assertNotIn("PAGE(enter) 'Menu_Time_Set'", self.log()[mark:])
                else:
                    self.wait_for("the clock page shown", lambda: guikeys.screen_shows(self.log(), "Menu_Time_Date"))
                    guikeys.made_at(GUI_INJECT, self.env, max(first + gap, guikeys.screen_takes_at(self.log(), "key")),
                                    "key", SOFT_LR, "click")
                    self.wait_log(r"PAGE\(enter\) 'Menu_Time_Set'", mark)
                    self.enter("Menu_Time_Date")

    def test_bluetooth_power_reaches_the_adapter_and_the_devices_are_listed(self):
        bus = BluetoothBus(self.root)
        set_adapter = "Set /org/bluez/hci0 org.bluez.Adapter1."
        self.wait_for("pan-link", lambda: self.field("MemBluetooth", "B", "BluetoothAdapterAvailable") == 1)
        self.to_system_menu()
        self.down_to(BLUETOOTH)
        self.enter("Menu_Bluetooth")
        self.wait_for("discoverable", lambda: set_adapter + "Discoverable True" in bus.calls())
        # The power row: off, and on again.
        for power in (0, 1):
            calls = len(bus.calls())
            self.key(SOFT_LR)
            self.wait_for("BluetoothPower %d" % power, lambda: self.field("MemPersistent", "B", "BluetoothPower") == power)
            self.wait_for("the adapter powered %d" % power,
                          lambda: set_adapter + "Powered %s" % bool(power) in bus.calls()[calls:])
        # Two devices connect; the device page searches and shows them.
        devices = [("AA:BB:CC:DD:EE:01", "Headset"), ("AA:BB:CC:DD:EE:02", "Tablet")]
        for address, name in devices:
            bus.add_device(address, name)
            bus.mock("ConnectDevice", "hci0", address)
        self.wait_for("the devices", lambda: self.field("MemBluetooth", "i", "BluetoothDeviceListSize") == 2)
        self.down_to(1)
        self.enter("Menu_Bluetooth_Devices")
        self.wait_for("the search", lambda: "StartDiscovery" in bus.calls())
        self.screen_shows("Menu_Bluetooth_Devices", ["BluetoothDeviceList.count=2"] + [
            "BluetoothDeviceList[1][%d]=%s" % (i, name) for i, (_, name) in enumerate(devices)])
        self.enter("Menu_Bluetooth", SOFT_LL)
        self.wait_for("the search stopped", lambda: self.field("MemBluetooth", "B", "BluetoothScan") == 0)

    def test_log_files_are_exported_to_the_stick_and_cleared_and_the_unit_shows_its_identity(self):
        logs = os.path.join(self.root, "var", "log")
        with open(os.path.join(logs, "messages"), "w") as f:
            f.write("a log line\n")
        self.to_system_menu()
        # System information: the factory data of the host unit.
        self.down_to(SYSTEM_INFO)
        self.enter("Menu_System_Info")
        serial = self.text("MemStatic", "ProductSerial", 50)
        version = self.text("MemPersistent", "ProductVersion", 20)
        self.assertEqual(serial, "10342")
        self.screen_shows("Menu_System_Info", ["ProductSerial=" + serial, "ProductVersion=" + version,
                                               "ProductLastCommit=" + self.text("MemStatic", "ProductLastCommit", 50),
                                               "ModemType=%d" % self.field("MemStatic", "I", "ModemType"),
                                               "RadioState=%d" % self.field("MemDynamic", "I", "RadioState"),
                                               "RadioRegion=%d" % self.field("MemDynamic", "I", "RadioRegion")])
        self.enter("Menu_System", SOFT_LL)

        # Without a stick the export row is greyed: the selection starts on "Clear Logfiles".
        self.down_to(LOGFILES)
        self.enter("Menu_Logfiles")
        self.screen_shows("Menu_Logfiles", ["UsbState=0"])
        mark = len(self.log())
        self.key(SOFT_LR)
        self.wait_log(r'Showing message "ClearLogFiles"', mark, "the clearing question")
        # The user answers the question once it is on the screen.
        self.wait_for("the clearing question shown", lambda: guikeys.screen_shows(self.log(), "global_OverlayMessage"))
        self.assertTrue(os.path.exists(os.path.join(logs, "messages")))
        mark = len(self.log())
        self.key(SOFT_LR)
        self.wait_log(r"Removing log files older than 0 day", mark, "peripheral-hub clearing the logs")
        self.wait_for("the request set back", lambda: self.field("MemServiceMode", "I", "RemoveLogFiles") == 0)
        self.assertFalse(os.path.exists(os.path.join(logs, "messages")))
        self.assertEqual(self.log()[mark:].count('Showing message "ClearLogFiles"'), 0, "the confirmation asks again")

        # A stick mounts (as the media owner reports it): the export row, and the logs on the stick.
        self.introspect("-sMemMedia.UsbState=Connected")
        self.stick("JoystickY", 0.2, "Event_JoystickUp")
        self.key(SOFT_LR)
        exported = os.path.join(self.root, "media", "usb", "KOVA", self.text("MemPersistent", "ProductName", 20), "LOG",
                                "hu.log")
        self.wait_for("the exported log", lambda: os.path.exists(exported))
        self.wait_for("the request set back", lambda: self.field("MemHwControl", "B", "ExportLogFiles") == 0)

        # The stick pulled: the export row greyed keeps the selection, and shows it, by night and by day.
        self.introspect("-sMemMedia.UsbState=NotConnected")
        for night in (1, 0):
            self.introspect("-sMemPersistent.GuiDesignIsNightStyle=%s" % ("true" if night else "false"))
            self.wait_for("the greyed export row highlighted", lambda: self.highlighted_rows() == [0])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
