#!/usr/bin/env python3
"""What floods of connections cost the real program, and when a stalled one ends.

  connections.py PID PORT WATCHED COUNT

COUNT connections each send a request line and every header the server keeps (Host,
Content-Length, Transfer-Encoding, Expect, Authorization, X-HTTP-Method-Override, Origin,
Referer, Sec-Fetch-Site) as a line of the longest length allowed, and then stay silent. Prints the
program's resident size before, at its peak, once all of them have sent, and after they have
closed; then starts a watch on WATCHED, lets a wide photo of noise be converted, asks for it on a
connection that never reads, and prints the time until the program has closed that connection.
"""
import concurrent.futures
import os
import socket
import struct
import sys
import threading
import time
import zlib

PORT = 56789  # set from the command line


def get(target):
    with socket.create_connection(("127.0.0.1", PORT), timeout=60) as s:
        s.sendall(b"GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % target.encode())
        answer = b""
        while chunk := s.recv(1 << 20):
            answer += chunk
    return answer.partition(b"\r\n\r\n")[2]

LINE = 16384  # the longest line the server reads, without its CR LF
KEPT = ["Host", "Content-Length", "Transfer-Encoding", "Expect", "Authorization",
        "X-HTTP-Method-Override", "Origin", "Referer", "Sec-Fetch-Site"]


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def sockets_of(pid):
    count = 0
    for name in os.listdir(f"/proc/{pid}/fd"):
        try:
            if os.readlink(f"/proc/{pid}/fd/{name}").startswith("socket:"):
                count += 1
        except OSError:
            pass
    return count


def files_of(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def wait_until(done, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if done():
            return True
        time.sleep(0.05)
    return done()


def flood_head():
    head = b"GET /image?index=0 HTTP/1.1\r\n"
    for name in KEPT:
        start = name.encode() + b": "
        head += start + b"v" * (LINE - len(start)) + b"\r\n"
    return head


def flood(pid, count):
    head = flood_head()
    before = rss_kb(pid)
    peak = [before]
    stop = threading.Event()

    def sample():
        while not stop.is_set():
            peak[0] = max(peak[0], rss_kb(pid))
            time.sleep(0.02)

    sampler = threading.Thread(target=sample)
    sampler.start()
    began = time.monotonic()
    def connect(_):
        s = socket.create_connection(("127.0.0.1", PORT), timeout=60)
        try:
            s.sendall(head)
        except OSError:
            pass  # closed by the server to make room: fine
        return s

    # Several at a time, so that all of them arrive well within a request's time.
    with concurrent.futures.ThreadPoolExecutor(max_workers=32) as pool:
        clients = list(pool.map(connect, range(count)))
    # Everything sent has been read once no connection has unread octets on the program's side.
    wait_until(lambda: unread_octets() == 0, 60)
    seconds = time.monotonic() - began
    time.sleep(1)
    during = rss_kb(pid)
    held = sockets_of(pid) - 1  # less the listener
    for s in clients:
        s.close()
    wait_until(lambda: sockets_of(pid) == 1, 60)
    time.sleep(1)
    after = rss_kb(pid)
    stop.set()
    sampler.join()
    return before, peak[0], during, held, after, seconds


def unread_octets():
    total = 0
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    fields = line.split()
                    local_port = int(fields[1].split(":")[1], 16)
                    if local_port == PORT:
                        total += int(fields[4].split(":")[1], 16)
        except FileNotFoundError:
            pass
    return total


def noise_png(path, width, height):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    raw = b"".join(b"\0" + os.urandom(width * 3) for _ in range(height))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 1)))
        f.write(chunk(b"IEND", b""))


def never_reader(pid, watched):
    get("/start?dir=" + watched)
    staged = os.path.join(os.path.dirname(watched.rstrip("/")), "wide.png")
    noise_png(staged, 9000, 1080)
    os.rename(staged, os.path.join(watched, "wide.png"))
    photo = b""
    deadline = time.monotonic() + 120
    while len(photo) < 100000 and time.monotonic() < deadline:
        photo = get("/image?index=0")
        time.sleep(0.2)
    if len(photo) < 100000:
        raise SystemExit("the photo was not converted")
    base = files_of(pid)
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.connect(("127.0.0.1", PORT))
    s.sendall(b"GET /image?index=0 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
    began = time.monotonic()
    wait_until(lambda: files_of(pid) > base, 10)
    closed = wait_until(lambda: files_of(pid) <= base, 150)
    seconds = time.monotonic() - began
    s.close()
    return len(photo), seconds if closed else None


def main():
    global PORT
    pid, PORT, watched, count = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
    time.sleep(1)
    before, peak, during, held, after, flood_seconds = flood(pid, count)
    size, seconds = never_reader(pid, watched)
    mb = lambda kb: kb / 1024
    print(f"\n{count} connections, each sending the {len(KEPT)} kept headers as "
          f"{LINE}-octet lines and then nothing ({flood_seconds:.0f} s to send them all; a request "
          f"has 60 s, and at most 2,048 connections stay open)")
    print(f"{'':40} {'resident MB':>12} {'growth MB':>10}")
    print(f"{'before':40} {mb(before):12.1f} {'':>10}")
    print(f"{'peak while they came':40} {mb(peak):12.1f} {mb(peak - before):+10.1f}")
    print(f"{f'all sent, {held} still open':40} {mb(during):12.1f} {mb(during - before):+10.1f}")
    print(f"{'after they closed':40} {mb(after):12.1f} {mb(after - before):+10.1f}")
    print(f"goal: growth at most 64 MB during, at most 16 MB after: "
          f"{'met' if peak - before <= 64 * 1024 and after - before <= 16 * 1024 else 'MISSED'}")
    shown = "not closed within 150 s" if seconds is None else f"closed after {seconds:.1f} s"
    print(f"a client that never reads a {size / 1e6:.1f} MB photo: {shown}")
    return 0 if seconds is not None else 1


if __name__ == "__main__":
    sys.exit(main())
