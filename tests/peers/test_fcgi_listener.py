"""The FastCGI listener (in fcgi-test-server) driven over TCP by the independent peer of
fcgipeer.py and by Debian's cgi-fcgi.

Run one group with:
    FCGI_TEST_SERVER=/path/to/fcgi-test-server python3 -m unittest test_fcgi_listener.Records
"""

import errno
import json
import os
import select
import shutil
import signal
import socket
import struct
import subprocess
import time
import unittest

from fcgipeer import (ABORT_REQUEST, AUTHORIZER, DATA, END_REQUEST, FILTER, GET_VALUES, PARAMS,
                      STDERR, STDIN, STDOUT, UNKNOWN_TYPE, begin_request, echo_params, encode_pairs, fnv1a,
                      pattern, record, request_bytes, stream, Service)


class ServiceTest(unittest.TestCase):
    options = ()
    nofile = None

    def setUp(self):
        self.service = Service(*self.options, nofile=self.nofile)
        self.addCleanup(self.service.cleanup)
        self.service.start()
        self.connections = []

    def tearDown(self):
        for c in self.connections:
            c.close()
        if self.service.alive():
            code = self.service.stop()
            self.assertEqual(code, 0, self.service.report())
        else:
            self.fail("the service ended by itself (%s):\n%s" % (self.service.process.poll(), self.service.report()))

    def connect(self):
        c = self.service.connect()
        self.connections.append(c)
        return c

    def assert_echo(self, response, params, body=b""):
        answer = response.json()
        self.assertEqual(answer["params"], params)
        self.assertEqual(answer["bodyLength"], len(body))
        self.assertEqual(answer["bodyHash"], fnv1a(body))
        return answer


class Records(ServiceTest):
    def test_request_in_one_send_is_answered_with_stdout_and_end_request(self):
        params = echo_params(QUERY_STRING="a=1&b=2", HTTP_USER_AGENT="peer")
        response = self.connect().request(params, b"body bytes", request_id=7)
        self.assert_echo(response, params, b"body bytes")
        self.assertEqual([r.type for r in response.records[-1:]], [END_REQUEST])
        for r in response.records:
            self.assertEqual((r.version, r.request_id), (1, 7))
            self.assertEqual(r.padding_bytes, b"\0" * r.padding)
            self.assertEqual((len(r.content) + r.padding) % 8, 0)
        # END_REQUEST: appStatus 0, REQUEST_COMPLETE, no padding; no empty STDOUT closes the stream.
        self.assertEqual(response.end.content, b"\0" * 8)
        self.assertEqual(response.end.padding, 0)
        self.assertTrue(all(len(r.content) > 0 for r in response.records if r.type == STDOUT))

    def test_a_record_split_across_two_sends_is_completed(self):
        params = echo_params()
        body = bytes(range(256)) * 40 + b"xyz"  # padded with 5 bytes
        data = request_bytes(params, body)
        begin = len(begin_request())
        # Inside the first header, inside the PARAMS content, inside the STDIN header, inside
        # the STDIN content and inside its padding (before the closing empty STDIN record).
        stdin_at = data.index(record(STDIN, 1, body)[:8])
        for cut in (3, begin + 12, stdin_at + 5, stdin_at + 4000, len(data) - 8 - 2):
            with self.subTest(cut=cut):
                c = self.connect()
                c.send_pieces(data, [cut])
                self.assert_echo(c.read_response(), params, body)

    def test_a_request_sent_byte_by_byte_is_answered(self):
        params = echo_params(PATH_INFO="/x")
        data = request_bytes(params, b"0123456789abcdef!")
        c = self.connect()
        for i in range(len(data)):
            c.send(data[i:i + 1])
        self.assert_echo(c.read_response(), params, b"0123456789abcdef!")

    def test_a_parameter_pair_split_across_records_is_joined(self):
        long_value = "v" * 300  # four-byte value length
        params = {"SCRIPT_NAME": "/echo", "LONG": long_value, "Z": "last"}
        pairs = encode_pairs(params)
        long_at = pairs.index(b"LONG") - 5  # its name length, then four value length bytes
        # Between the two lengths, inside the four-byte length, inside the name, inside the
        # value, and inside the first pair.
        for cut in (long_at + 1, long_at + 3, long_at + 7, long_at + 5 + 4 + 100, 1):
            with self.subTest(cut=cut):
                data = (begin_request() + record(PARAMS, 1, pairs[:cut]) + record(PARAMS, 1, pairs[cut:])
                        + record(PARAMS) + stream(STDIN, b""))
                self.assert_echo(self._send(data), params)

    def _send(self, data):
        c = self.connect()
        c.send(data)
        return c.read_response()

    def test_parameter_stream_in_many_small_records(self):
        params = {"SCRIPT_NAME": "/echo", "HTTP_COOKIE": "c" * 5000, "": "empty name", "EMPTY": ""}
        response = self.connect().request(params, params_chunk=7)
        self.assert_echo(response, params)

    def test_a_name_sent_twice_keeps_the_last_value_and_a_cut_last_pair_is_dropped(self):
        pairs = encode_pairs([("SCRIPT_NAME", "/echo"), ("A", "first"), ("A", "second")])
        cut_pair = encode_pairs([("B", "never complete")])[:-4]
        data = begin_request() + record(PARAMS, 1, pairs + cut_pair) + record(PARAMS) + stream(STDIN, b"")
        self.assert_echo(self._send(data), {"SCRIPT_NAME": "/echo", "A": "second"})
        self.service.wait_for_log(r"last parameter was cut short", "Warn")

    def test_records_the_service_does_not_act_on_leave_the_request_alone(self):
        # ABORT_REQUEST, END_REQUEST, STDOUT, STDERR, DATA, GET_VALUES, type 0 and the
        # other roles change nothing: the request is still answered, in order.
        params = echo_params()
        for extra in (ABORT_REQUEST, END_REQUEST, STDOUT, STDERR, DATA, GET_VALUES, 0):
            for role in (1, AUTHORIZER, FILTER, 77):
                with self.subTest(record_type=extra, role=role):
                    data = (begin_request(role=role) + record(extra, 1, b"ignored!") + stream(PARAMS, encode_pairs(params))
                            + record(extra) + stream(STDIN, b"x"))
                    self.assert_echo(self._send(data), params, b"x")

    def test_get_values_gets_no_answer(self):
        c = self.connect()
        c.send(record(GET_VALUES, 0, encode_pairs({"FCGI_MAX_CONNS": "", "FCGI_MPXS_CONNS": ""})))
        self.assertTrue(c.nothing_arrives())

    def test_abort_request_of_a_waiting_request_changes_nothing(self):
        c = self.connect()
        c.send(request_bytes(echo_params("/wait"), request_id=3))
        c.send(record(ABORT_REQUEST, 3))
        self.assertTrue(c.nothing_arrives())
        self.service.request(echo_params("/release"))
        response = c.read_response()
        self.assertEqual(response.json(), {"waited": 3})
        self.assertTrue(c.closed_by_server())

    def test_an_unknown_record_type_drops_the_connection(self):
        for rtype in (UNKNOWN_TYPE, 12, 255):
            with self.subTest(record_type=rtype):
                c = self.connect()
                # Announced with a long content that never comes: the header alone decides.
                c.send(begin_request() + struct.pack(">BBHHBB", 1, rtype, 1, 60000, 0, 0))
                self.assertTrue(c.closed_by_server())
        self.service.wait_for_log(r"REQUEST   drop\(\d+, record type 11\)", "Warn")
        self.assert_echo(self.service.request(echo_params()), echo_params())
        self.service.wait_status(connections=0)

    def test_an_answer_leaves_in_records_of_at_most_65528_bytes_padded_to_8(self):
        # answer length: the content lengths and paddings of its STDOUT records
        cases = {
            0: [],
            10: [(10, 6)],
            16: [(16, 0)],
            65528: [(65528, 0)],
            65529: [(65528, 0), (1, 7)],
            200000: [(65528, 0), (65528, 0), (65528, 0), (3416, 0)],
        }
        for size, layout in cases.items():
            with self.subTest(size=size):
                response = self.service.request(echo_params("/big", QUERY_STRING="bytes=%d&whole&raw" % size))
                self.assertEqual(response.stdout, pattern(size))
                stdout = [(len(r.content), r.padding) for r in response.records if r.type == STDOUT]
                self.assertEqual(stdout, layout)
                self.assertEqual(response.records[-1].type, END_REQUEST)

    def test_an_answer_written_in_pieces_leaves_while_it_is_written(self):
        response = self.service.request(echo_params("/big", QUERY_STRING="bytes=200000"))
        self.assertEqual(response.split()[1], pattern(200000))
        stdout = [r for r in response.records if r.type == STDOUT]
        # Each time more than 8192 bytes are buffered they leave, the header with the first.
        self.assertGreater(len(stdout), 20)
        self.assertTrue(stdout[0].content.startswith(b"Content-type: application/octet-stream\r\n\r\n"))
        self.assertTrue(all(8192 < len(r.content) <= 9192 for r in stdout[:-1]), stdout)

    def test_the_version_byte_and_request_id_of_the_last_record_are_answered_with(self):
        data = begin_request(request_id=300) + stream(PARAMS, encode_pairs(echo_params()), 300) + stream(STDIN, b"", 300)
        response = self._send(data)
        self.assertEqual({(r.version, r.request_id) for r in response.records}, {(1, 300)})


class KeepConnection(ServiceTest):
    def test_two_requests_in_sequence_on_one_kept_connection(self):
        c = self.connect()
        first = c.request(echo_params(QUERY_STRING="n=1"), b"one", request_id=1, keep=True).json()
        self.assertTrue(c.nothing_arrives(0.2))  # still open after END_REQUEST
        second = c.request(echo_params(QUERY_STRING="n=2"), b"two!", request_id=2, keep=True).json()
        self.assertEqual(first["connection"], second["connection"])
        self.assertEqual((first["requestId"], second["requestId"]), (1, 2))
        self.assertEqual(second["params"]["QUERY_STRING"], "n=2")  # nothing left of the first
        self.assertEqual(second["bodyLength"], 4)
        self.service.wait_status(connections=1, requests=1)

    def test_without_keep_connection_the_socket_is_closed_after_end_request(self):
        c = self.connect()
        c.request(echo_params(), keep=False)
        self.assertTrue(c.closed_by_server())
        self.service.wait_status(connections=0, requests=0)

    def test_pipelined_requests_are_answered_in_order_behind_a_large_answer(self):
        c = self.connect()
        big = request_bytes(echo_params("/big", QUERY_STRING="bytes=3000000"), request_id=1, keep=True)
        small = request_bytes(echo_params(QUERY_STRING="n=2"), request_id=2, keep=True)
        last = request_bytes(echo_params(QUERY_STRING="n=3"), request_id=3, keep=False)
        c.send(big + small + last)
        time.sleep(0.3)  # the service now holds the rest of the big answer and the next requests
        first = c.read_response()
        self.assertEqual(first.split()[1], pattern(3000000))
        self.assertEqual(c.read_response().json()["params"]["QUERY_STRING"], "n=2")
        self.assertEqual(c.read_response().json()["params"]["QUERY_STRING"], "n=3")
        self.assertTrue(c.closed_by_server())


class Peers(ServiceTest):
    """Peers that go away, read slowly or never read."""

    def test_a_client_that_disappears_mid_request_is_forgotten(self):
        full = request_bytes(echo_params(), b"b" * 5000)
        stages = {
            "inside a header": full[:5],
            "inside a record": full[:30],
            "after the parameters": full[:full.index(record(STDIN, 1, b"b" * 5000)[:8])],
            "inside the body": full[:-100],
        }
        for name, data in stages.items():
            for how in ("close", "reset"):
                with self.subTest(stage=name, how=how):
                    c = self.service.connect()
                    c.send(data)
                    time.sleep(0.05)
                    getattr(c, how)()
        # While its request waits for the handler, and while its answer is still leaving.
        c = self.service.connect()
        c.send(request_bytes(echo_params("/wait")))
        time.sleep(0.05)
        c.close()
        for keep in (False, True):
            c = self.service.connect()
            c.send(request_bytes(echo_params("/big", QUERY_STRING="bytes=20000000"), keep=keep))
            c.read_record()
            c.reset()
        self.service.wait_status(connections=0, requests=0)
        self.service.wait_for_log(r"REQUEST   drop\(\d+, closed by the peer\)", "LogLight")
        self.assert_echo(self.service.request(echo_params()), echo_params())

    def test_a_client_that_never_reads_does_not_hold_up_the_others(self):
        # An answer made while it leaves, as a file is: far larger than what a connection
        # may leave unread, it waits in the read-ahead of its source.
        slow = self.connect()
        size = 20 * 1000 * 1000
        slow.send(request_bytes(echo_params("/big", QUERY_STRING="bytes=%d&stream" % size)))
        time.sleep(0.3)
        for n in range(5):
            self.assert_echo(self.service.request(echo_params(QUERY_STRING="n=%d" % n)),
                             echo_params(QUERY_STRING="n=%d" % n))
        # The slow reader gets every byte in order once it reads.
        response = slow.read_response(timeout=60)
        self.assertEqual(response.split()[1], pattern(size))
        self.assertTrue(slow.closed_by_server())


class OutputLimit(ServiceTest):
    options = ("--max-output", 1000000)

    def test_an_unread_answer_over_the_limit_drops_the_connection(self):
        slow = self.connect()
        slow.send(request_bytes(echo_params("/big", QUERY_STRING="bytes=%d" % 30000000)))
        self.service.wait_for_log(r"REQUEST   drop\(\d+, over \d+ bytes of the answer unread\)", "Warn")
        self.assertTrue(slow.closed_by_server())
        self.assert_echo(self.service.request(echo_params()), echo_params())


# The service's default connection limit.
LIMIT = 64


class Limits(ServiceTest):
    options = ("--max-params", 4096, "--max-body", 10000, "--upload-body", 300000)

    def test_idle_connections_beyond_the_limit_are_refused_cleanly(self):
        # The loop registers its write watch and the listening socket, then each connection.
        adds = self.service.count(r"Add new client")
        idle = [self.connect() for _ in range(LIMIT)]
        self.service.wait_for_count(r"Add new client", adds + LIMIT)
        extra = [self.service.connect() for _ in range(5)]
        for c in extra:
            self.assertTrue(c.closed_by_server(), "a connection over the limit was kept")
            c.close()
        self.service.wait_for_log(r"Refusing connections: connection limit reached", "Warn")
        self.assertEqual(self.service.count(r"Refusing connections"), 1)  # once per episode
        # The idle ones are still served, and room made by closing them is used again.
        self.assert_echo(idle[0].request(echo_params()), echo_params())
        for c in idle[1:]:
            c.close()
        self.connections = []
        self.service.wait_status(connections=0)
        self.assert_echo(self.service.request(echo_params()), echo_params())

    def test_parameters_over_the_limit_drop_the_connection(self):
        cases = {
            "many records": request_bytes({"SCRIPT_NAME": "/echo", "BIG": "x" * 5000}, params_chunk=1000),
            "one announced pair": begin_request() + record(PARAMS, 1, b"\x01\xff\xff\xff\xf0A"),
        }
        for name, data in cases.items():
            with self.subTest(name):
                c = self.connect()
                c.send(data)
                self.assertTrue(c.closed_by_server())
        self.service.wait_for_log(r"REQUEST   drop\(\d+, parameters over 4096 bytes\)", "Warn")
        params = {"SCRIPT_NAME": "/echo", "BIG": "x" * 3000}
        self.assert_echo(self.service.request(params), params)

    def test_a_body_over_its_route_limit_is_answered_413_and_not_dispatched(self):
        c = self.connect()
        response = c.request(echo_params(), b"y" * 10001, keep=True)
        head, body = response.split()
        self.assertTrue(head.startswith("Status: 413"), head)
        self.assertEqual(response.json()["result"], 0)
        self.service.wait_for_log(r"body over 10000 bytes refused", "Warn")
        # The connection is usable for the next request; the body limit is per route.
        self.assert_echo(c.request(echo_params(), b"y" * 10000, keep=True), echo_params(), b"y" * 10000)
        upload = echo_params("/upload")
        self.assert_echo(c.request(upload, b"u" * 300000, keep=True), upload, b"u" * 300000)
        self.assertIn("413", c.request(upload, b"u" * 300001).split()[0])


class Descriptors(ServiceTest):
    """Running out of descriptors never ends the service."""
    options = ("--max-connections", 500)
    nofile = 24

    def test_accept_failures_for_lack_of_descriptors_are_survived(self):
        held = []
        for _ in range(40):
            try:
                held.append(self.service.connect(timeout=2))
            except OSError:
                break
        self.service.wait_for_log(r"Refusing connections: Too many open files", "Warn")
        self.assertTrue(self.service.alive())
        for c in held:
            c.close()
        self.assert_echo(self.service.request(echo_params()), echo_params())
        self.service.wait_status(connections=0)


class Listening(ServiceTest):
    def test_the_port_listens_on_the_loopback_address_only(self):
        self.assertEqual(self.service.listening_addresses(), ["127.0.0.1"])

    def test_a_burst_of_connections_is_established_while_the_service_is_busy(self):
        # As many connections as the service takes, opened at once while its loop does not
        # accept (here: stopped): the kernel completes each of them, none waits for a retry.
        self.service.process.send_signal(signal.SIGSTOP)
        self.addCleanup(self.service.process.send_signal, signal.SIGCONT)
        pending = []
        for _ in range(64):
            sock = socket.socket()
            self.addCleanup(sock.close)
            sock.setblocking(False)
            self.assertIn(sock.connect_ex(("127.0.0.1", self.service.port)), (0, errno.EINPROGRESS))
            pending.append(sock)
        established = []
        deadline = time.monotonic() + 20
        while pending and time.monotonic() < deadline:
            _, writable, _ = select.select([], pending, [], 0.5)
            for sock in writable:
                pending.remove(sock)
                self.assertEqual(sock.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR), 0)
                established.append(sock)
        self.assertEqual((len(established), len(pending)), (64, 0))
        self.service.process.send_signal(signal.SIGCONT)
        for sock in established:
            sock.close()
        self.service.wait_status(connections=0)


class CgiFcgi(ServiceTest):
    """Debian's cgi-fcgi as an independent real client."""

    def run_cgi_fcgi(self, env, body=b""):
        tool = shutil.which("cgi-fcgi")
        self.assertIsNotNone(tool, "cgi-fcgi is missing: scripts/install-deps installs libfcgi-bin")
        result = subprocess.run([tool, "-bind", "-connect", "127.0.0.1:%d" % self.service.port],
                                env=env, input=body, capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def test_get_and_post_through_cgi_fcgi(self):
        env = {"SCRIPT_NAME": "/echo", "REQUEST_METHOD": "GET", "QUERY_STRING": "q=1"}
        out = self.run_cgi_fcgi(env)
        head, _, body = out.partition(b"\r\n\r\n")
        self.assertEqual(head, b"Content-type: application/json")
        self.assertEqual(json.loads(body)["params"], env)
        body = os.urandom(150000)
        env = {"SCRIPT_NAME": "/upload", "REQUEST_METHOD": "POST", "CONTENT_LENGTH": str(len(body))}
        answer = json.loads(self.run_cgi_fcgi(env, body).partition(b"\r\n\r\n")[2])
        self.assertEqual((answer["bodyLength"], answer["bodyHash"]), (len(body), fnv1a(body)))

    def test_a_large_answer_through_cgi_fcgi(self):
        out = self.run_cgi_fcgi({"SCRIPT_NAME": "/big", "QUERY_STRING": "bytes=1000000"})
        self.assertEqual(out.partition(b"\r\n\r\n")[2], pattern(1000000))


if __name__ == "__main__":
    unittest.main()
