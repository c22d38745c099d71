#!/usr/bin/python3
"""Holds N event streams (GET /events) open on a keyfinch-server, for bench/server/run_event_streams.sh.

    hold_streams.py PORT N

Opens the streams, reads each one's head and first event, then prints "open N". After that it
keeps reading (heartbeats, events); each line "change" on standard input makes it time how long
until every stream has heard one more version, printed as "heard N in MS ms". Ends at end of input.
"""
import os
import selectors
import socket
import sys
import time

port, count = int(sys.argv[1]), int(sys.argv[2])
request = b"GET /events HTTP/1.1\r\nHost: bench\r\nAccept: text/event-stream\r\n\r\n"
selector = selectors.DefaultSelector()
events = {}  # socket -> versions heard
pending = b""

for _ in range(count):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(request)
    s.setblocking(False)
    events[s] = 0
    selector.register(s, selectors.EVENT_READ)
selector.register(sys.stdin, selectors.EVENT_READ)


def pump(timeout):
    """Reads what is there; answers whether stdin has a line."""
    for key, _ in selector.select(timeout):
        if key.fileobj is sys.stdin:
            return True
        s = key.fileobj
        try:
            data = s.recv(65536)
        except BlockingIOError:
            continue
        if not data:
            sys.exit(f"stream closed by the server after {events[s]} events")
        events[s] += data.count(b"\ndata: ") + (1 if data.startswith(b"data: ") else 0)
    return False


while min(events.values()) < 1:
    if pump(1.0):
        break
print(f"open {count}", flush=True)
while True:
    if pump(1.0):
        line = sys.stdin.readline()
        if not line:
            break
        if line.strip() == "change":
            floor = min(events.values())
            started = time.monotonic()
            while min(events.values()) <= floor:
                pump(0.1)
            print(f"heard {count} in {(time.monotonic() - started) * 1000:.0f} ms", flush=True)
