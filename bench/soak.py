#!/usr/bin/env python3
"""A long run of the real program, driven as a clinic and a hostile network would drive it.

  soak.py PID WATCHED PHOTO SECONDS

For SECONDS: one photo a second is written into WATCHED (every tenth one into a folder that is
renamed right after, as a camera does when an exam is done); a client polls "/image" for the next
index like the web page; and a few hostile clients keep at it: connections that send header lines
and never finish, sockets that connect and stay silent, a client that asks for a photo and never
reads it, and a folder renamed back and forth. Prints the program's resident size and open
descriptors at the start and at the end, and the photos written and listed.
"""
import os
import shutil
import socket
import sys
import threading
import time

from pipeline import PORT, get


def status_kb(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def is_marker(body):
    # The 1 x 1 marker is a few hundred bytes; a converted photo is far larger.
    return len(body) < 2000


class Hostile:
    def __init__(self, watched, stop):
        self.watched = watched
        self.stop = stop
        self.sockets = []

    def header_flood(self, count=20, lines=1000, length=16000):
        line = b"X-Flood: " + b"\xff" * (length - 11) + b"\r\n"
        for _ in range(count):
            s = socket.create_connection(("127.0.0.1", PORT))
            s.sendall(b"GET /image?index=0 HTTP/1.1\r\n")
            try:
                for _ in range(lines):
                    s.sendall(line)
            except OSError:
                pass  # closed by the server: fine
            self.sockets.append(s)

    def silent(self, count=500):
        for _ in range(count):
            try:
                self.sockets.append(socket.create_connection(("127.0.0.1", PORT)))
            except OSError:
                break

    def never_reads(self, count=5):
        for _ in range(count):
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.connect(("127.0.0.1", PORT))
            s.sendall(b"GET /image?index=0 HTTP/1.1\r\nHost: soak\r\n\r\n")
            self.sockets.append(s)

    def rename_storm(self):
        folder = os.path.join(self.watched, "storm")
        os.makedirs(folder, exist_ok=True)
        while not self.stop.is_set():
            moved = folder + "-moved"
            os.rename(folder, moved)
            os.rename(moved, folder)
            time.sleep(0.01)

    def close(self):
        for s in self.sockets:
            s.close()


def main():
    pid, watched, photo, seconds = int(sys.argv[1]), sys.argv[2], sys.argv[3], float(sys.argv[4])
    get("/start?dir=" + watched)
    time.sleep(1)
    rss_start, fds_start = status_kb(pid, "VmRSS"), descriptors(pid)
    stop = threading.Event()
    hostile = Hostile(watched, stop)
    storm = threading.Thread(target=hostile.rename_storm)
    storm.start()
    hostile.header_flood()
    hostile.silent()
    hostile.never_reads()
    rss_peak = status_kb(pid, "VmRSS")

    written = 0
    listed = 0
    began = time.monotonic()
    next_photo = began
    while time.monotonic() - began < seconds:
        now = time.monotonic()
        if now >= next_photo:
            if written % 10 == 9:
                exam = os.path.join(watched, f"exam{written}")
                os.makedirs(exam)
                shutil.copyfile(photo, os.path.join(exam, "p.jpg"))
                os.rename(exam, exam + "-done")
            else:
                shutil.copyfile(photo, os.path.join(watched, f"photo{written}.jpg"))
            written += 1
            next_photo += 1
        if not is_marker(get(f"/image?index={listed}")):
            listed += 1
        rss_peak = max(rss_peak, status_kb(pid, "VmRSS"))
        time.sleep(0.1)
    # The last photos need a moment to be converted.
    deadline = time.monotonic() + 30
    while listed < written and time.monotonic() < deadline:
        if not is_marker(get(f"/image?index={listed}")):
            listed += 1
        else:
            time.sleep(0.2)
    stop.set()
    storm.join()
    rss_busy, fds_busy = status_kb(pid, "VmRSS"), descriptors(pid)
    hostile.close()
    time.sleep(2)
    rss_end, fds_end = status_kb(pid, "VmRSS"), descriptors(pid)

    print(f"\nSoak of {seconds:.0f} s: a photo a second, a polling client, hostile clients")
    print(f"{'':38} {'resident MB':>12} {'descriptors':>12}")
    print(f"{'at start':38} {rss_start / 1024:12.1f} {fds_start:12d}")
    print(f"{'peak during the run':38} {rss_peak / 1024:12.1f} {'':>12}")
    print(f"{'at the end, hostile clients connected':38} {rss_busy / 1024:12.1f} {fds_busy:12d}")
    print(f"{'after they closed':38} {rss_end / 1024:12.1f} {fds_end:12d}")
    print(f"photos written {written}, listed by /image {listed}"
          f" ({'all' if listed == written else 'MISSING ' + str(written - listed)})")
    return 0 if listed == written else 1


if __name__ == "__main__":
    sys.exit(main())
