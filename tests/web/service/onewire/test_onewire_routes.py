"""modemdata.cgi and premarkeddata.cgi through nginx with the real service, broker and
settings manager: a stand-in for w1-util on the search path under the root notes its
arguments and standard input and ends as the test tells it; an independent broker peer sees
the events of the service-mode variables, introspect reads them.
"""

import json
import os
import time
import unittest

from hubpeer import Peer
from webservice import WebService

TOOL = """#!/bin/sh
# w1-util stand-in: notes how it was called, then ends as $HU_ROOT/w1-end says.
printf '%s|' "$@" > "$HU_ROOT/w1-args"
cat > "$HU_ROOT/w1-input"
end=0
[ -f "$HU_ROOT/w1-end" ] && read end < "$HU_ROOT/w1-end"
case $end in
  hang) echo $$ > "$HU_ROOT/w1-pid"; exec sleep 600 ;;
  signal) kill -KILL $$ ;;
  *) echo "w1-util stand-in: done"; exit "$end" ;;
esac
"""

WRITING = "VarServiceModeWritingToRing1WireChanged"
RING_LABEL = "VarServiceMode1WireRingLabelChanged"
MODEM_LABEL = "VarServiceMode1WireModemLabelChanged"
MODEM_TYPE = "VarServiceModeConnectedModemTypeChanged"
AUTO_DETECT = "VarPreMarkedRingAutoDetChanged"


def sign_date():
    now = time.localtime()
    return "%d" % (100 * (now.tm_year - 2000) + int(time.strftime("%U", now)))


class OneWireRoutes(unittest.TestCase):
    def setUp(self):
        self.web = WebService()
        self.addCleanup(self.web.cleanup)
        self.web.start()
        tool = os.path.join(self.web.root, "usr", "bin", "w1-util.py")
        os.makedirs(os.path.dirname(tool), exist_ok=True)
        with open(tool, "w") as f:
            f.write(TOOL)
        os.chmod(tool, 0o755)
        self.peer = Peer.connect()
        self.addCleanup(self.peer.close)
        self.ids = {name: WebService.event_id(name) for name in (WRITING, RING_LABEL, MODEM_LABEL, MODEM_TYPE,
                                                                  AUTO_DETECT)}
        for event in self.ids.values():
            self.peer.subscribe(event)
        self.peer.sync()

    def tearDown(self):
        self.assertTrue(self.web.alive(), self.web.report())
        self.assertEqual(self.web.stop(), 0, self.web.report())

    def root_file(self, name):
        return os.path.join(self.web.root, name)

    def read_root_file(self, name):
        try:
            with open(self.root_file(name)) as f:
                return f.read()
        except FileNotFoundError:
            return None

    def tool_ends(self, how):
        with open(self.root_file("w1-end"), "w") as f:
            f.write(how + "\n")
        for name in ("w1-args", "w1-input"):
            if os.path.exists(self.root_file(name)):
                os.unlink(self.root_file(name))

    def events(self):
        """The names of the events the routes posted, in order, up to now."""
        self.peer.sync()
        names = {number: name for name, number in self.ids.items()}
        taken = [names[r[0]] for r in self.peer.pending]
        self.peer.pending.clear()
        return taken

    def post(self, script, body):
        return self.web.fetch_json("/api/v1/" + script, body.encode())

    def get(self, name):
        return self.web.get("MemServiceMode." + name)

    def test_a_premarked_ring_reaches_the_tool_as_three_lines_and_is_announced(self):
        self.tool_ends("0")
        # A label left by an earlier ring, so that setting "-" is seen.
        self.web.introspect("-sMemServiceMode.ServiceMode1WireRingLabel=Ring 7 written")
        self.assertEqual(self.events(), [RING_LABEL])
        answer = self.post("premarkeddata.cgi", '{"ringType": "Iris", "irisValue": "2.8", "focusCloseValue": "9"}')
        self.assertEqual(answer, {"result": 1})
        self.assertEqual(self.read_root_file("w1-args"), "-e|-m|knob|")
        self.assertEqual(self.read_root_file("w1-input"), sign_date() + "\n4\n2.8\n\n")
        self.assertEqual(self.events(), [WRITING, RING_LABEL, AUTO_DETECT, WRITING])
        self.assertEqual(self.get("ServiceModeWritingToRing1Wire"), "false")
        self.assertEqual(self.get("ServiceMode1WireRingLabel"), "-")
        self.web.wait_for_log(r"Premarked-ring encryption successful$")
        self.assertIn("w1-util stand-in: done", self.read_root_file("dev/kmsg") or "")

        # Characters a shell would act on reach the tool as they are; the label is "-" already.
        value = "1'2; $(touch x) `y` \"z\" \\"
        answer = self.post("premarkeddata.cgi", '{"ringType": "Focus Imperial Reverse", "focusCloseValue": %s}'
                           % json.dumps(value))
        self.assertEqual(answer, {"result": 1})
        self.assertEqual(self.read_root_file("w1-input"), sign_date() + "\n9\n" + value + "\n\n")
        self.assertEqual(self.events(), [WRITING, AUTO_DETECT, WRITING])

    def test_a_tool_that_fails_is_reported_with_how_it_ended(self):
        for end, reason in (("1", "w1-util exited with status 1"), ("3", "w1-util exited with status 3"),
                            ("signal", "w1-util was ended by signal 9")):
            with self.subTest(end=end):
                self.tool_ends(end)
                answer = self.post("premarkeddata.cgi", '{"ringType": "Focus Custom", "focusCloseValue": "0.3m"}')
                self.assertEqual(answer["result"], 0)
                self.assertIn("Error during calling w1-util (%s)" % reason, answer["error"])
                self.assertEqual(self.read_root_file("w1-input"), sign_date() + "\n3\n0.3m\n\n")
                self.assertNotIn(AUTO_DETECT, self.events())
                self.assertEqual(self.get("ServiceModeWritingToRing1Wire"), "false")
        self.web.wait_for_log(r"Error during calling w1-util$", 3)
        self.web.wait_for_log(r"Writing to the premarked ring's 1Wire failed$", 3)

    def test_bodies_without_a_ring_or_its_value_never_start_the_tool(self):
        cases = (
            ('{"ringType": "Focus Metric", "irisValue": "2.8"}', "Key: 'focusCloseValue' is missing"),
            ('{"ringType": "focus metric", "focusCloseValue": "1m"}', "Unit has an invalid value: focus metric\n"),
            ('{"ringType": "Iris", "irisValue": 2.8}', "type_error"),
            ('{"ringType": "Iris", ', "parse_error"),
            ('', "parse_error"),
        )
        self.tool_ends("0")
        for body, reason in cases:
            with self.subTest(body=body):
                answer = self.post("premarkeddata.cgi", body)
                self.assertEqual(answer["result"], 0)
                self.assertTrue(answer["error"].startswith("Writing to the premarked ring's 1Wire failed: "),
                                answer["error"])
                self.assertIn(reason, answer["error"])
                self.assertIsNone(self.read_root_file("w1-args"))
                events = [e for e in self.events() if e != RING_LABEL]
                self.assertEqual(events, [WRITING, WRITING])
                self.assertEqual(self.get("ServiceModeWritingToRing1Wire"), "false")

    def test_a_tool_that_hangs_is_killed_and_the_service_goes_on(self):
        self.tool_ends("hang")
        answer = self.post("premarkeddata.cgi", '{"ringType": "Iris Custom", "irisValue": "4"}')
        self.assertEqual(answer["result"], 0)
        self.assertIn("did not end within 10000 ms and was killed", answer["error"])
        pid = int(self.read_root_file("w1-pid"))
        with self.assertRaises(ProcessLookupError):
            os.kill(pid, 0)
        self.assertEqual(self.get("ServiceModeWritingToRing1Wire"), "false")
        self.assertIn("MemServiceMode", self.web.fetch_json("/api/v1/all.cgi")["variables"])

    def test_the_modem_type_comes_from_the_first_letter(self):
        for dev_type, value in (("A1", "Telx"), ("B", "Halo"), ("D7", "Dune")):
            with self.subTest(devType=dev_type):
                self.assertEqual(self.post("modemdata.cgi", '{"devType": "%s"}' % dev_type), {"result": 1})
                self.assertEqual(self.get("ServiceModeConnectedModemType"), value)
                self.assertEqual(self.get("ServiceMode1WireModemLabel"), "Modem encryption started ...")
        self.events()
        # The same again changes nothing, so nothing is posted.
        self.assertEqual(self.post("modemdata.cgi", '{"devType": "D7"}'), {"result": 1})
        self.assertEqual(self.events(), [])

        for dev_type in ("C", ""):
            with self.subTest(devType=dev_type):
                answer = self.post("modemdata.cgi", '{"devType": "%s"}' % dev_type)
                self.assertEqual(answer, {"result": 0, "error": "Unknown Modem type connected"})
                self.assertEqual(self.get("ServiceMode1WireModemLabel"), "Unknown Modem type connected")
                self.assertEqual(self.get("ServiceModeConnectedModemType"), "Dune")
        self.post("modemdata.cgi", '{"devType": "A"}')
        self.events()

        for body in ('{"devType": 7}', '{"type": "A"}', "devType"):
            with self.subTest(body=body):
                answer = self.post("modemdata.cgi", body)
                self.assertEqual(answer["result"], 0)
                self.assertTrue(answer["error"].startswith("Writing to the modem's 1Wire failed: "), answer["error"])
                self.assertEqual(self.events(), [])
                self.assertEqual(self.get("ServiceModeConnectedModemType"), "Telx")
        self.web.wait_for_log(r"Writing to the modem's 1Wire failed$", 3)


if __name__ == "__main__":
    unittest.main()
