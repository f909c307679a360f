"""The web service's v1 interface through nginx: the real service with the real broker and
settings manager (webservice.WebService), driven over HTTP like the web client, with
introspect and an independent broker peer on the side. Every JSON answer must parse, with no
key repeated inside an object.
"""

import os
import re
import select
import unittest

from hubpeer import Peer
from webservice import WebService, strict_json

BLOCKS = ["MemPersistent", "MemSemiPersistent", "MemDynamic", "MemDistanceMeasure", "MemCamera", "MemStatic",
          "MemLens", "MemLensMarkers", "MemExternalDevices", "MemMotors", "MemHwControl", "MemBluetooth",
          "MemGuiLocal", "MemServiceMode", "MemDeviceState", "MemMedia", "MemUserSetups", "MemLensProgramming",
          "MemTestautomation", "MemDebug", "MemScalePlanner", "MemDiopter", "MemApp"]


class ServiceTest(unittest.TestCase):
    def setUp(self):
        self.web = WebService()
        self.addCleanup(self.web.cleanup)
        self.web.start()

    def tearDown(self):
        # Whatever a test sent, the service is still there and stops cleanly.
        self.assertTrue(self.web.alive(), self.web.report())
        self.assertEqual(self.web.stop(), 0, self.web.report())

    def all_variables(self):
        return self.web.fetch_json("/api/v1/all.cgi")["variables"]

    def set_variable(self, body):
        return self.web.fetch_json("/api/v1/set.cgi", body.encode() if isinstance(body, str) else body)


class AllVariables(ServiceTest):
    def test_every_block_with_every_variable(self):
        answer = self.web.fetch_json("/api/v1/all.cgi", headers={"User-Agent": "peer/1"})
        self.assertIsInstance(answer["id"], int)
        variables = answer["variables"]
        self.assertEqual(list(variables), BLOCKS)
        for block in BLOCKS:
            listed = re.findall(r"^\s*(\w+) = ", self.web.introspect("-v" + block), re.M)
            self.assertEqual(sorted(variables[block]), sorted(listed), block)
        self.assertEqual(variables["MemApp"]["AppServiceLogLevel"]["type"], "LogLevel")
        self.assertIn("Warn", variables["MemApp"]["AppServiceLogLevel"]["textid"])
        devices = variables["MemExternalDevices"]["VLinkDeviceList"]
        self.assertEqual(len(devices), 16)
        self.assertIn("VLinkSerNumber", devices[0])
        self.web.wait_for_log(r"Request .* from 127\.0\.0\.1 to 127\.0\.0\.1 by peer/1")

    def test_texts_of_variables_arrive_escaped(self):
        # A double quote, a backslash and a tab in a string variable and in a text field of a
        # record; the body's parser takes a backslash as "the next character as it is".
        text = 'say "hi" \\ now\ttab'
        body = '{"MemPersistent": {"ActiveRingFileName": "%s"}}' % text.replace("\\", "\\\\").replace('"', '\\"')
        self.assertEqual(self.set_variable(body), {"result": 1})
        answer = self.set_variable('{"MemExternalDevices": {"Index": 2, "VLinkDeviceList": '
                                   '{"VLinkDeviceName": "lens \\"A\\" \\\\ 1"}}}')
        self.assertEqual(answer, {"result": 1})
        variables = self.all_variables()
        self.assertEqual(variables["MemPersistent"]["ActiveRingFileName"]["value"], text)
        device = variables["MemExternalDevices"]["VLinkDeviceList"][2]
        self.assertEqual(device["VLinkDeviceName"]["value"], 'lens "A" \\ 1')


class Routing(ServiceTest):
    def test_unknown_scripts_answer_their_name_and_the_service_goes_on(self):
        for path, script in [("/api/v1/nothing.cgi", "/api/v1/nothing.cgi"),
                             ("/api/v1/all.cgi/", "/api/v1/all.cgi/"),
                             ("/api/v1/ALL.cgi", "/api/v1/ALL.cgi"),
                             ("/api/v2/all.cgi", "/api/v2/all.cgi"),
                             ("/api/v1/%22q%5c.cgi", '/api/v1/"q\\.cgi'),
                             ("/api/v1/tab%09cr%0d.cgi", "/api/v1/tab\tcr\r.cgi"),
                             ("/api/v1/%01%7f.cgi", "/api/v1/\x01\x7f.cgi"),
                             ("/api/v1/%c3%a9t%c3%a9.cgi", "/api/v1/\u00e9t\u00e9.cgi"),
                             ("/api/v1/%ff.cgi", "/api/v1/\ufffd.cgi")]:
            with self.subTest(path=path):
                answer = self.web.fetch_json(path)
                self.assertEqual(answer, {"result": 0, "error": "Unknown script: '%s'" % script})
        self.assertEqual(list(self.all_variables()), BLOCKS)

    def test_the_zrmapp_and_one_wire_routes_reach_their_handlers(self):
        for path in ("/zrmapp/v1/device/info", "/zrmapp/v2/device/info", "/api/v1/modemdata.cgi",
                     "/api/v1/premarkeddata.cgi"):
            with self.subTest(path=path):
                status, headers, data = self.web.fetch(path, b"{}")
                self.assertEqual(status, 200, data)
                self.assertNotIn(b"Unknown script", data)
