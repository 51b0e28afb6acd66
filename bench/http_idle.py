#!/usr/bin/env python3
"""Opens COUNT idle TCP connections to 127.0.0.1:PORT and holds them until killed.

Prints "ready" once every connection is open. Connections are opened one after another with a
short pause between them: a server with a short listen backlog (Vistrel's is 15) accepts them as
they come, where a burst would overflow its queue and leave most handshakes to the client's
retransmissions, a second and more each, so that opening a thousand would take about a minute."""
import signal
import socket
import sys
import time

port, count = int(sys.argv[1]), int(sys.argv[2])
held = []
for _ in range(count):
    s = socket.create_connection(("127.0.0.1", port), timeout=60)
    held.append(s)
    time.sleep(0.001)
print("ready", flush=True)
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
while True:
    time.sleep(3600)
