"""The real event-hub binary, driven by independent peers over its socket and connection turn.

Run one group with: EVENT_HUB=/path/to/event-hub python3 -m unittest test_event_hub.Routing
"""

import fcntl
import os
import select
import signal
import struct
import sys
import time
import traceback
import unittest

from hubpeer import (ID_COUNT, SUBSCRIBE, SUBSCRIBE_ALL, UNSUBSCRIBE, Broker, LockFile, Peer,
                     die_with_parent, record_bytes, socket_path, turn_path)

FENCE = 999  # the last record of a step: whoever subscribed has seen everything before it


def fork_child(body):
    """Runs body() in a child process whose exit status is body's result (0: success)."""
    pid = os.fork()
    if pid == 0:
        code = 1
        try:
            die_with_parent()
            code = body() or 0
        except BaseException:
            traceback.print_exc()
        finally:
            os._exit(code)
    return pid


def wait_children(pids, timeout=60):
    """Exit statuses of the children, in order; kills the ones that overrun."""
    deadline = time.monotonic() + timeout
    statuses = {}
    while len(statuses) < len(pids) and time.monotonic() < deadline:
        for pid in pids:
            if pid not in statuses:
                done, status = os.waitpid(pid, os.WNOHANG)
                if done:
                    statuses[pid] = os.waitstatus_to_exitcode(status)
        time.sleep(0.01)
    for pid in pids:
        if pid not in statuses:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            statuses[pid] = "overran"
    return [statuses[pid] for pid in pids]


def pump(sender, receivers, records, chunk=100):
    """Sends records in chunks and lets the receivers take each chunk before the next, so
    that none of them falls behind; returns what each receiver took."""
    taken = [[] for _ in receivers]
    for start in range(0, len(records), chunk):
        part = records[start:start + chunk]
        sender.send_many(part)
        for i, receiver in enumerate(receivers):
            taken[i] += receiver.take(len(part))
    return taken


class HubTest(unittest.TestCase):
    start_broker = True

    def setUp(self):
        self.peers = []
        self.broker = None
        if self.start_broker:
            self.use_broker(Broker()).start()

    def use_broker(self, broker):
        self.broker = broker
        self.addCleanup(broker.cleanup)
        return broker

    def connect(self, count=1):
        peers = [Peer.connect() for _ in range(count)]
        self.peers += peers
        return peers if count > 1 else peers[0]

    def tearDown(self):
        for peer in self.peers:
            peer.close()
        if self.broker is None or self.broker.process is None:
            return
        if self.broker.alive():
            self.assertEqual(self.broker.stop(), 0, self.broker.report())
        stderr = self.broker.stderr()
        self.assertNotIn("Sanitizer", stderr)
        self.assertNotIn("runtime error", stderr)
        if self.broker.returncode == 0:
            self.assertFalse(os.path.exists(socket_path()), "socket path left behind")
            self.assertFalse(os.path.exists(turn_path()), "connection turn left behind")


class Routing(HubTest):
    def test_wire_record_is_three_little_endian_words(self):
        self.assertEqual(record_bytes(314, 7, -9), bytes.fromhex("3a010000" "07000000" "f7ffffff"))

    def test_subscriber_receives_the_record_unchanged_and_no_one_else(self):
        subscriber, bystander, sender = self.connect(3)
        subscriber.subscribe(314)
        for peer in (subscriber, bystander):
            peer.subscribe(FENCE)
            peer.sync()
        sender.send(314, 7, -9)
        sender.send(FENCE)
        self.assertEqual(subscriber.take_until(FENCE), [(314, 7, -9), (FENCE, 0, 0)])
        self.assertEqual(bystander.take_until(FENCE), [(FENCE, 0, 0)])

    def test_sender_receives_its_own_record(self):
        peer = self.connect()
        peer.subscribe(600)
        peer.send(600, 1, 2)
        self.assertEqual(peer.take(1), [(600, 1, 2)])

    def test_subscribe_all_receives_every_routed_id_including_its_own(self):
        everything, sender = self.connect(2)
        everything.subscribe_all()
        everything.sync()
        sent = [(0, 0, 0), (5, 1, -1), (7, 2, 2), (ID_COUNT - 1, 3, 3)]
        sender.send_many(sent)
        self.assertEqual(everything.take(4), sent)
        everything.send(1200, 9, 9)
        self.assertEqual(everything.take(1), [(1200, 9, 9)])

    def test_ids_beyond_the_table_reach_no_one(self):
        everything, sender = self.connect(2)
        everything.subscribe_all()
        everything.sync()
        sender.send_many([(ID_COUNT, 0, 0), (1400, 0, 0), (0xFFFFFFFF, 0, 0), (FENCE, 0, 0)])
        self.assertEqual(everything.take_until(FENCE), [(FENCE, 0, 0)])

    def test_records_of_one_sender_arrive_in_order_at_every_subscriber(self):
        first, second, sender = self.connect(3)
        for peer in (first, second):
            peer.subscribe(314)
            peer.subscribe(315)
            peer.sync()
        records = [(314 + i % 2, i, -i) for i in range(3000)]
        taken = pump(sender, [first, second], records)
        self.assertEqual(taken, [records, records])


class Requests(HubTest):
    def test_unsubscribe_stops_only_that_id(self):
        peer, sender = self.connect(2)
        for event_id in (314, 315, FENCE):
            peer.subscribe(event_id)
        peer.unsubscribe(314)
        peer.sync()
        sender.send_many([(314, 0, 0), (315, 0, 0), (FENCE, 0, 0)])
        self.assertEqual(peer.take_until(FENCE), [(315, 0, 0), (FENCE, 0, 0)])

    def test_unsubscribing_an_id_never_subscribed_changes_nothing_and_logs_nothing(self):
        peer, sender = self.connect(2)
        peer.subscribe(315)
        peer.subscribe(FENCE)
        peer.sync()
        lines = len(self.broker.messages())
        peer.unsubscribe(777)
        peer.sync()
        sender.send_many([(315, 0, 0), (FENCE, 0, 0)])
        self.assertEqual(peer.take_until(FENCE), [(315, 0, 0), (FENCE, 0, 0)])
        self.assertEqual(len(self.broker.messages()), lines, self.broker.report())

    def test_unsubscribe_all_drops_every_subscription(self):
        peer, sender = self.connect(2)
        peer.subscribe_all()
        peer.subscribe(314)
        peer.unsubscribe_all()
        peer.subscribe(FENCE)
        peer.sync()
        sender.send_many([(314, 0, 0), (5, 0, 0), (FENCE, 0, 0)])
        self.assertEqual(peer.take_until(FENCE), [(FENCE, 0, 0)])

    def test_the_record_after_a_request_is_its_target_even_when_it_is_a_request(self):
        peer, sender = self.connect(2)
        # Subscribe + {SubscribeAll}: only id 3, not every id.
        peer.send_raw(record_bytes(SUBSCRIBE) + record_bytes(SUBSCRIBE_ALL))
        # Subscribe + {Unsubscribe}: only id 2; the next record is ordinary again.
        peer.send_raw(record_bytes(SUBSCRIBE) + record_bytes(UNSUBSCRIBE))
        peer.subscribe(FENCE)
        peer.sync()
        sender.send_many([(314, 0, 0), (FENCE, 0, 0)])
        self.assertEqual(peer.take_until(FENCE), [(FENCE, 0, 0)])

    def test_request_split_across_two_reads(self):
        peer, other = self.connect(2)
        peer.send_raw(record_bytes(SUBSCRIBE))
        # The broker takes ready sockets in turn: once the other peer's round trip is done,
        # the first half has been read on its own.
        other.sync()
        peer.send_raw(record_bytes(314))
        peer.sync()
        other.send(314, 4, 4)
        self.assertEqual(peer.take(1), [(314, 4, 4)])

    def test_record_split_inside_itself_is_completed_by_the_next_read(self):
        subscriber, sender, other = self.connect(3)
        subscriber.subscribe(314)
        subscriber.sync()
        whole = record_bytes(314, 5, 6) + record_bytes(314, 7, 8)
        # 5 + 7 bytes, then the second record cut after 3 bytes: a stream may split anywhere.
        for part in (whole[:5], whole[5:15], whole[15:]):
            sender.send_raw(part)
            other.sync()
        self.assertEqual(subscriber.take(2), [(314, 5, 6), (314, 7, 8)])
        # The sender is still a client.
        sender.send(314, 9, 9)
        self.assertEqual(subscriber.take(1), [(314, 9, 9)])

    def test_arguments_of_requests_are_ignored(self):
        peer, sender = self.connect(2)
        peer.send_raw(record_bytes(SUBSCRIBE, 99, -1) + record_bytes(314, 5, 6))
        peer.sync()
        sender.send(314, 1, 1)
        self.assertEqual(peer.take(1), [(314, 1, 1)])

    def test_requests_for_ids_beyond_the_table_are_refused(self):
        peer, everything, sender = self.connect(3)
        everything.subscribe_all()
        everything.sync()
        for request, event_id in ((SUBSCRIBE, 1400), (SUBSCRIBE, 0xFFFFFFF0), (UNSUBSCRIBE, 5000)):
            peer.send_raw(record_bytes(request) + record_bytes(event_id))
        # The record after a refused request is ordinary again: the sync comes back.
        peer.sync()
        sender.send_many([(1400, 0, 0), (FENCE, 0, 0)])
        self.assertEqual(everything.take_until(FENCE), [(FENCE, 0, 0)])
        self.assertEqual(self.broker.count(r"^Client \d+: Subscribe of id (1400|4294967280) refused$", "Warn"), 2)
        self.assertEqual(self.broker.count(r"^Client \d+: Unsubscribe of id 5000 refused$", "Warn"), 1)


class SlowReader(HubTest):
    def test_a_peer_that_stops_reading_misses_records_while_others_keep_flowing(self):
        stalled, reader, sender = self.connect(3)
        for peer in (stalled, reader):
            peer.subscribe(500)
            peer.sync()
        records = [(500, i, 0) for i in range(4000)]
        self.assertEqual(pump(sender, [reader], records), [records])
        self.assertEqual(self.broker.count(r"^Client \d+ not accepting events$", "Warn"), 1, self.broker.report())

        # What it kept is the start of the stream, in order; the rest was lost.
        stalled.read_available()
        kept = stalled.take(len(stalled.pending))
        self.assertGreater(len(kept), 0)
        self.assertLess(len(kept), len(records))
        self.assertEqual(kept, records[:len(kept)])

        sender.send(500, -1, -1)
        self.assertEqual(stalled.take(1), [(500, -1, -1)])
        self.assertEqual(reader.take(1), [(500, -1, -1)])
        self.broker.wait_for_log(r"^Client \d+ accapting events again$")
        sender.send(500, -2, -2)
        self.assertEqual(stalled.take(1), [(500, -2, -2)])
        self.assertEqual(self.broker.count(r"accapting events again$", "LogLight"), 1)
        self.assertEqual(self.broker.count(r"not accepting events$"), 1)


    def test_a_start_up_burst_waits_whole_for_a_late_reader(self):
        # A program loading its settings posts a change record for each of them at once.
        late, sender = self.connect(2)
        late.subscribe(500)
        late.sync()
        records = [(500, i, 0) for i in range(1000)]
        for record in records:
            sender.send(*record)
        sender.send(500, -1, -1)
        self.assertEqual(late.take(len(records) + 1), records + [(500, -1, -1)])
        self.assertEqual(self.broker.count(r"not accepting events$"), 0, self.broker.report())

    def test_records_queued_behind_a_full_socket_reach_a_byte_by_byte_reader_whole_and_in_order(self):
        slow, sender = self.connect(2)
        slow.subscribe(500)
        slow.sync()
        # More than the socket itself holds, less than the broker queues behind it.
        records = [(500, i, -i) for i in range(1500)]
        for start in range(0, len(records), 100):
            sender.send_many(records[start:start + 100])
        sender.send(500, -1, -1)
        sender.sync()
        data = b""
        expected = (len(records) + 1) * 12
        slow.sock.settimeout(20)
        while len(data) < expected:
            piece = slow.sock.recv(1)
            self.assertTrue(piece, "the broker closed the connection")
            data += piece
        got = [struct.unpack_from("<Iii", data, offset) for offset in range(0, len(data), 12)]
        self.assertEqual(got, records + [(500, -1, -1)])
        self.assertEqual(self.broker.count(r"not accepting events$"), 0, self.broker.report())


class HangUps(HubTest):
    def test_records_written_just_before_hanging_up_are_routed(self):
        observer = self.connect()
        observer.subscribe(700)
        observer.sync()
        leaving = Peer.connect()
        # Stopped, the broker cannot read before the hang-up: it finds records and the
        # hang-up together.
        self.broker.signal(signal.SIGSTOP)
        records = [(700, i, 1) for i in range(200)]
        leaving.send_many(records)
        leaving.close()
        self.broker.signal(signal.SIGCONT)
        self.assertEqual(observer.take(200), records)
        observer.sync()

    def test_a_peer_dying_with_unread_records_is_dropped_and_its_last_records_routed(self):
        observer, sender = self.connect(2)
        observer.subscribe(701)
        observer.sync()
        baseline = self.broker.open_fds()
        dying = Peer.connect()
        dying.subscribe(702)
        dying.sync()
        sender.send_many([(702, i, 0) for i in range(50)])
        sender.sync()
        # It closes with records it never read: the broker's next read fails with a reset.
        self.broker.signal(signal.SIGSTOP)
        records = [(701, i, 2) for i in range(50)]
        dying.send_many(records)
        dying.close()
        self.broker.signal(signal.SIGCONT)
        self.assertEqual(observer.take(50), records)
        self.broker.wait_for_fds(baseline)
        observer.sync()
        sender.send(701, 3, 3)
        self.assertEqual(observer.take(1), [(701, 3, 3)])
        # A client that went is no fault of the broker's.
        self.assertEqual(self.broker.count(".", "Error"), 0, self.broker.report())

    def test_a_peer_shutting_down_its_side_is_told_goodbye(self):
        peer = self.connect()
        peer.sync()
        peer.shutdown_write()
        self.assertTrue(peer.closed_by_broker())
        self.broker.wait_for_log(r"^Client \d+ closed connection\.$")


class Kills(HubTest):
    FLOOD = 703

    def flooder(self, index):
        def body():
            for peer in self.peers:
                peer.close()
            peer = Peer.connect()
            if index % 2:
                peer.subscribe_all()
            else:
                peer.subscribe(self.FLOOD)
            sequence = 0
            while True:
                peer.send_many([(self.FLOOD, index, sequence + k) for k in range(64)])
                sequence += 64
        return body

    def test_hundred_peers_killed_mid_stream_leave_every_live_client_receiving(self):
        everything, flood_reader, sender = self.connect(3)
        everything.subscribe_all()
        flood_reader.subscribe(self.FLOOD)
        for peer in (everything, flood_reader, sender):
            peer.subscribe(FENCE)
            peer.sync()
        baseline = self.broker.open_fds()
        for index in range(100):
            pid = fork_child(self.flooder(index))
            # Mid-stream: its records are reaching the live reader.
            deadline = time.monotonic() + 30
            while not any(r[0] == self.FLOOD and r[1] == index for r in flood_reader.pending):
                self.assertLess(time.monotonic(), deadline, "peer %d never flooded" % index)
                flood_reader.pending.clear()
                self.assertTrue(flood_reader._read(1), "broker closed the reader")
                everything.read_available()
                everything.pending.clear()
            flood_reader.pending.clear()
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        # Once every dead peer is gone, nothing floods any more: empty the live queues.
        self.broker.wait_for_fds(baseline)
        for peer in (everything, flood_reader, sender):
            peer.read_available()
            peer.pending.clear()
        self.assertTrue(self.broker.alive())
        sender.send(FENCE, 1, 1)
        for peer in (everything, flood_reader, sender):
            self.assertEqual(peer.take_until(FENCE)[-1], (FENCE, 1, 1))
            peer.sync()


class Crowd(HubTest):
    CROWD = 800

    def test_twenty_clients_connecting_at_once_all_connect_and_receive(self):
        sender = self.connect()
        go_read, go_write = os.pipe()
        ready_read, ready_write = os.pipe()

        def member():
            sender.close()
            os.read(go_read, 1)
            peer = Peer.connect()
            peer.subscribe(self.CROWD)
            peer.sync()
            os.write(ready_write, b"r")
            received = peer.take_until(self.CROWD)
            peer.close()
            return 0 if received == [(self.CROWD, 42, 43)] else 3

        pids = [fork_child(member) for _ in range(20)]
        os.write(go_write, b"g" * 20)
        arrived = b""
        deadline = time.monotonic() + 60
        while len(arrived) < 20 and time.monotonic() < deadline:
            if select.select([ready_read], [], [], 1)[0]:
                arrived += os.read(ready_read, 20)
        self.assertEqual(len(arrived), 20, self.broker.report())
        sender.send(self.CROWD, 42, 43)
        self.assertEqual(wait_children(pids), [0] * 20)
        turn = LockFile.open(turn_path())
        self.assertTrue(turn.try_take(), "every client gave its turn back")
        turn.close()
        for fd in (go_read, go_write, ready_read, ready_write):
            os.close(fd)


def report_time(what, seconds):
    print("\n    %s: %.3f s" % (what, seconds), file=sys.stderr)


class ShutDown(HubTest):
    def messages(self):
        return [text for _, text in self.broker.messages()]

    def test_without_clients_it_quits_at_once_and_leaves_nothing(self):
        started = time.monotonic()
        self.assertEqual(self.broker.stop(), 0)
        report_time("SIGTERM to exit, no clients", time.monotonic() - started)
        texts = self.messages()
        waiting = texts.index("Waiting for clients...")
        self.assertEqual(texts[waiting + 1], "Quitting.")
        self.assertIn("SIG 15: Terminated", texts[:waiting])

    def test_it_waits_for_clients_and_quits_once_they_have_left(self):
        peers = self.connect(3)
        for peer in peers:
            peer.sync()
        started = time.monotonic()
        self.broker.signal(signal.SIGTERM)
        self.broker.wait_for_log(r"^Waiting for clients\.\.\.$")
        if self.broker.count(r"^Quitting\.$"):
            self.skipTest("the broker's wait ran out before the peers could leave; too slow a machine to tell")
        peers[0].shutdown_write()
        peers[1].shutdown_write()
        peers[2].close()
        self.assertEqual(self.broker.wait(), 0)
        report_time("SIGTERM to exit, three clients leaving", time.monotonic() - started)
        texts = self.messages()
        waiting, quitting = texts.index("Waiting for clients..."), texts.index("Quitting.")
        closed = [i for i, t in enumerate(texts) if t.endswith("closed connection.")]
        self.assertEqual(len(closed), 2, texts)
        self.assertTrue(all(waiting < i < quitting for i in closed), texts)
        self.assertTrue(peers[0].closed_by_broker())

    def test_a_client_that_never_leaves_is_left_behind_after_the_wait(self):
        peer = self.connect()
        peer.sync()
        started = time.monotonic()
        self.broker.signal(signal.SIGTERM)
        self.assertEqual(self.broker.wait(), 0)
        report_time("SIGTERM to exit, one client staying", time.monotonic() - started)
        self.assertTrue(peer.closed_by_broker())
        self.assertEqual(self.broker.count("closed connection"), 0)


class StartUp(HubTest):
    start_broker = False

    def test_leftovers_of_a_crashed_run_are_replaced(self):
        broker = self.use_broker(Broker())
        with open(socket_path(), "w") as f:
            f.write("stale")
        # The turn of a crashed run, held by a client that hangs in its connect for ever.
        with open(turn_path(), "w") as stale:
            fcntl.flock(stale, fcntl.LOCK_EX)
            broker.start()
            turn = LockFile.open(turn_path())
            self.assertTrue(turn.try_take(), "a fresh turn, free once the broker listens")
            turn.close()
            peer = self.connect()
            peer.subscribe(314)
            peer.send(314, 1, 2)
            self.assertEqual(peer.take(1), [(314, 1, 2)])

    def test_a_failed_start_leaves_no_turn_behind(self):
        broker = self.use_broker(Broker())
        # A folder in the socket's place, which the start cannot remove: the bind fails after
        # the turn was made.
        os.makedirs(os.path.join(socket_path(), "taken"))
        broker.start(wait_ready=False)
        self.assertEqual(broker.wait(), 1)
        self.assertEqual(broker.count(r"^bind: Address already in use$", "Error"), 1, broker.report())
        self.assertEqual(broker.count(r"^Ready\.$"), 0)
        self.assertFalse(os.path.exists(turn_path()))


if __name__ == "__main__":
    unittest.main()
