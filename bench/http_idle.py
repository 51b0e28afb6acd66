#!/usr/bin/env python3
"""Opens COUNT idle TCP connections to 127.0.0.1:PORT and holds them until killed.

Prints "ready" once every connection is open."""
import signal
import socket
import sys
import time

port, count = int(sys.argv[1]), int(sys.argv[2])
held = []
for _ in range(count):
    # Blocking connects one after another: the listener's short backlog is not flooded.
    s = socket.create_connection(("127.0.0.1", port), timeout=60)
    held.append(s)
print("ready", flush=True)
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
while True:
    time.sleep(3600)
