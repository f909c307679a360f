"""A broker client for the introspect tests, speaking the wire through tests/peers/hubpeer.

    peer.py watch ID...   subscribe the ids and the marker 5, print "ready" once the broker
                          has the subscriptions, then "id a b" for every record received,
                          until the marker record {5, 0, 0} ends the watch
    peer.py post ID A B   post the record {ID, A, B} and return once the broker has it; no
                          sync record of its own, which a tool watching every id would show
"""
import sys

import hubpeer

MARKER = (5, 0, 0)


def watch(ids):
    peer = hubpeer.Peer.connect()
    for event_id in ids + [MARKER[0]]:
        peer.subscribe(event_id)
    peer.sync()
    print("ready", flush=True)
    while True:
        (record,) = peer.take(1, timeout=120)
        if record == MARKER:
            return
        print("%d %d %d" % record, flush=True)


def post(event_id, a, b):
    peer = hubpeer.Peer.connect()
    peer.send(event_id, a, b)
    # The broker closes its end once it has read ours to the end, the record included.
    peer.shutdown_write()
    if not peer.closed_by_broker():
        sys.exit("the broker never closed the connection")


def main():
    mode, numbers = sys.argv[1], [int(n) for n in sys.argv[2:]]
    if mode == "watch":
        watch(numbers)
    elif mode == "post" and len(numbers) == 3:
        post(*numbers)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
