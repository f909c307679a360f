"""Two lenses programmed in a row on a host run with the real programs (lenswizardrun.py), as a
camera assistant maps a zoom lens and then a prime, with a focus, an iris and a zoom motor on
the bus:

  - the zoom lens in feet, its focus motor told it wears a 50-tooth gear (the motor's family has
    60, which the teeth step shows first); a save before any scale is refused with its reason,
    its iris and zoom scales are programmed, a save without a name is refused with its reason,
    and the file is saved; "Yes" to another lens;
  - the prime: the brand step offers the lens manager's brand, the unit step the run's metres,
    not the zoom lens's feet; on the focus page the focus motor leaves the bus after infinity is
    set: "Add" asks nothing and a request the lens manager gets anyway is refused with its
    reason; the motor comes back, finds its own gear, and the close-focus mark goes in; saved,
    "No".

Both files are read by the independent peer (tests/peers/tabfile.py) and checked field by field:
the description (name, serial, brand, focal length, unit) and every entry of every table, against
the tables the lens manager held when each was saved; the prime holds neither the zoom lens's
range nor its tables.

usage: lens_two_lenses_program_test.py SCRIPTS_RUN GEN_DIR INTROSPECT GUI_INJECT PROGRAM...
"""

import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "peers"))
import tabfile  # noqa: E402
from lenswizardrun import LOWER_LEFT, LOWER_RIGHT, WIZARD, LensWizardRun, hostrun, motordevice  # noqa: E402

INFINITY = "\u221e"


class TwoLenses(LensWizardRun):
    # ---- what the lens manager holds and what the files say

    def records(self, name):
        with open(self.lens_file(name), "rb") as f:
            decoded = tabfile.decode_file(f.read())
        self.assertEqual(len(decoded["chunks"]), 1)
        records = decoded["chunks"][0]["records"]
        for record in records:
            self.assertTrue(record["crc_ok"], record)
        return records

    def expect_table(self, record, table, what):
        """The record's entries are the table's: the bounds at both ends (the upper one as the
        table's bound, not its entry), each mark at its encoder value with its flags and text."""
        entries = record["entries"]
        self.assertEqual(len(entries), len(table["entries"]), what)
        self.assertEqual((entries[0]["tag"], entries[0]["abs"]), (0xF0, table["lower"]), what)
        self.assertEqual((entries[-1]["tag"], entries[-1]["abs"]), (0xF0, table["upper"]), what)
        for got, (flags, encoder, text) in zip(entries[1:-1], table["entries"][1:-1]):
            with self.subTest(what=what, encoder=encoder):
                self.assertEqual(got["abs"], encoder)
                self.assertEqual(got["text"].rstrip(), text)
                if text in (INFINITY, "CL"):
                    self.assertEqual(got["tag"], (0xF8 if text == INFINITY else 0xFA) | (flags & 1))
                else:
                    self.assertEqual(got["tag"], 0xF0 | (flags & 7))
                    self.assertNotEqual(got["tag"], 0xF0)

    def gear(self):
        motor = "FocusMotor"
        return (bool(self.field("MemMotors", "B", motor, "Motor", "GearTeethAuto")),
                self.field("MemMotors", "i", motor, "Motor", "GearTeethAct"))

    # ---- the hand

    def plug_focus_motor(self):
        bus = motordevice.CanBus(self.root)
        self.addCleanup(bus.close)
        self.motor = motordevice.MotorDevice(bus)
        self.motors.insert(0, self.motor)
        self.until(lambda: self.field("MemMotors", "I", "FocusMotor", "Motor", "ConnectState") == 2,
                   "the focus motor back on the bus")

    def unplug_focus_motor(self):
        self.motors.remove(self.motor)
        self.motor.bus.close()
        self.until(lambda: self.field("MemMotors", "I", "FocusMotor", "Motor", "ConnectState") == 0,
                   "the focus motor off the bus")

    def test_a_zoom_lens_then_a_prime_with_the_focus_motor_unplugged_on_the_way(self):
        self.add_iris_and_zoom_motors()
        self.until(lambda: self.shown("Home_QXW"), "the main page")
        # The motor's own gear, as the teeth step shows it: "Auto" and its family's teeth.
        self.until(lambda: self.gear() == (True, self.motor.teeth), "the focus motor's own gear")
        self.assertEqual(self.motor.teeth, 60)

        # ---- the zoom lens, in feet, its focus motor on a 50-tooth gear
        self.walk_to_the_axis_step(0, "Zoom", unit_rows=1, teeth_rows=2, teeth=50)
        self.until(lambda: self.gear() == (False, 50), "the focus motor's teeth as chosen")
        self.assertEqual(self.read("LensProgrammingUnit"), "Feet")
        # Nothing programmed yet: the save says why it writes nothing.
        self.save_as("EMPTY")
        self.failure_shown("No scale of the lens is programmed: nothing is saved.")
        self.assertFalse(os.path.exists(self.lens_file("EMPTY")))
        # The gui lets the name go when it handles the panel's NoResult, a turn after it is stored.
        self.until(lambda: self.read("EditVariable_Local") != "LensFileSave", "the file name let go")

        self.program_axis("Iris", 1, "LensTableIris")
        self.program_axis("Zoom", 2, "LensTableZoom")
        zoom_lens = {t: self.table(t) for t in ("LensTableIris", "LensTableZoom")}
        zoom_entries = zoom_lens["LensTableZoom"]["entries"]
        wide, tele = zoom_entries[1][2], zoom_entries[-2][2]
        serial = self.read("LensProgrammingSerialNumber")
        zoom_name = "Zeiss CP %s-%s %s" % (wide, tele, serial)
        self.assertEqual(self.read("LensFileSave"), zoom_name[:28])
        # A name left empty says so too.
        self.save_as("")
        self.failure_shown("The lens file has no name: nothing is saved.")
        self.save_as("ZOOMA")
        self.until(lambda: os.path.exists(self.lens_file("ZOOMA")), "the zoom lens's file")
        self.until(lambda: self.read("LensProgrammingRepeat") and self.read("EditErrorIsVisible_Local"),
                   "the question whether to map another lens")
        self.leads_to(WIZARD + "2_Select_Brand", LOWER_RIGHT)   # "Yes"

        # ---- the prime: the lens manager's brand and metres, the focus motor unplugged midway
        self.until(lambda: not self.read("LensProgrammingPrepare") and not self.read("LensProgrammingActive"),
                   "the next lens prepared")
        self.assertEqual(self.read("LensProgrammingBrand"), "KOVA")
        self.walk_from_the_brand_step("KOVA", 22, "mm50", 0, 0, 50)
        self.assertEqual(self.read("LensProgrammingUnit"), "Meter")
        # The motor that stayed keeps the gear it was told of.
        self.assertEqual(self.gear(), (False, 50))
        prime_serial = self.read("LensProgrammingSerialNumber")
        self.assertNotEqual(prime_serial, serial)

        self.joystick_up(3)
        self.leads_to(WIZARD + "7_Program_Focus", LOWER_RIGHT)   # "Select" on the focus row
        self.until(lambda: self.read("LensProgrammingActiveAxis") == "Focus" and self.read("LensProgrammingValueVisible"),
                   "the focus programming started")
        low, high = hostrun.knob_travel()
        self.add_focus_mark(low + (high - low) // 4, 0)
        infinity_only = self.table("LensTableFocusMeter")
        self.assertEqual([e[2] for e in infinity_only["entries"]], ["", INFINITY, ""])

        self.unplug_focus_motor()
        # "Add" asks nothing of the lens manager; a request it gets anyway is refused, with why.
        self.key(LOWER_RIGHT)
        self.pause(0.5)
        self.assertFalse(self.read("LensProgrammingSetButtonPressed"))
        self.set("LensProgrammingSetButtonPressed", "true")
        self.failure_shown("The focus motor is not connected: no mark is added.")
        self.assertEqual(self.table("LensTableFocusMeter"), infinity_only)

        self.plug_focus_motor()
        # A motor plugged again finds its own gear.
        self.until(lambda: self.gear() == (True, self.motor.teeth), "the replugged motor's own gear")
        self.add_focus_mark(low + 3 * (high - low) // 4, 3)
        self.finish("Focus")
        prime = self.table("LensTableFocusMeter")
        self.assertEqual(len(prime["entries"]), 4)
        encoders = [e[1] for e in prime["entries"]]
        self.assertEqual(encoders, sorted(encoders))
        self.assertEqual((encoders[0], encoders[-1] - 1), (prime["lower"], prime["upper"]))
        self.save_as("PRIME")
        self.until(lambda: os.path.exists(self.lens_file("PRIME")), "the prime's file")
        self.until(lambda: self.read("LensProgrammingRepeat") and self.read("EditErrorIsVisible_Local"),
                   "the question after the prime")
        self.leads_to("Home_QXW", LOWER_LEFT)   # "No"

        # ---- both files, field by field
        records = self.records("ZOOMA")
        self.assertEqual([r["type"] for r in records], [9, 3, 5])
        description = records[0]
        self.assertEqual((description["name"], description["serial"], description["brand"]), (zoom_name, serial, "Zeiss"))
        self.assertEqual((description["focal"], description["feet"]), (0, True))
        self.expect_table(records[1], zoom_lens["LensTableIris"], "the zoom lens's iris")
        self.expect_table(records[2], zoom_lens["LensTableZoom"], "the zoom lens's zoom")

        records = self.records("PRIME")
        self.assertEqual([r["type"] for r in records], [9, 1])
        description = records[0]
        self.assertEqual((description["name"], description["serial"], description["brand"]),
                         ("KOVA CP 50 %s" % prime_serial, prime_serial, "KOVA"))
        self.assertEqual((description["focal"], description["feet"]), (50, False))
        self.assertNotIn("%s-%s" % (wide, tele), description["name"])
        self.expect_table(records[1], prime, "the prime's focus")
        self.assertIsNone(re.search(r"  Error {3,}", self.log()), self.log()[-6000:])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
