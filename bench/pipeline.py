#!/usr/bin/env python3
"""Drives a running Vistrel (port 56789) the way the web page does and times the whole road.

  pipeline.py delay WATCHED TEMP PHOTO COUNT
                                          one photo a second; prints per photo
                                          "close_to_available_ms close_to_pass_ms pass_to_converted_ms"
                                          (TEMP: the program's working folder)
  pipeline.py burst WATCHED STAGED        copies every file of STAGED in at once while a client
                                          asks "/image" for the next index every 5 ms; prints
                                          "count seconds p50_ms p99_ms requests": the time until the
                                          last one is served and the latency of those requests
  pipeline.py poll COUNT                  that client, on its own: prints each request's latency
                                          in ms, one a line
  pipeline.py prepare WATCHED PHOTO OUT   starts on WATCHED, lets PHOTO be converted, writes the
                                          converted bytes to OUT

The pass's start for a photo is seen as the first time anyone opens the photo after our writer
closed it (inotify IN_OPEN): the lock test opens it first. Nothing else opens the watched files.
The photo is converted once its converted copy is renamed into place in the working folder
(IN_MOVED_TO of a name that does not start with a dot).
"""
import ctypes
import os
import select
import shutil
import socket
import struct
import subprocess
import sys
import time

PORT = 56789
IN_OPEN = 0x20
IN_MOVED_TO = 0x80
libc = ctypes.CDLL("libc.so.6", use_errno=True)


def get(target):
    with socket.create_connection(("127.0.0.1", PORT), timeout=60) as s:
        s.sendall(b"GET %s HTTP/1.1\r\nHost: bench\r\n\r\n" % target.encode())
        chunks = []
        while True:
            chunk = s.recv(1 << 20)
            if not chunk:
                break
            chunks.append(chunk)
    raw = b"".join(chunks)
    return raw[raw.find(b"\r\n\r\n") + 4:]


def jpeg_size(body):
    at = 2
    while at + 9 < len(body):
        if body[at] != 0xFF:
            return None
        marker = body[at + 1]
        length = struct.unpack(">H", body[at + 2:at + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            height, width = struct.unpack(">HH", body[at + 5:at + 9])
            return width, height
        at += 2 + length
    return None


def await_index(index, step=0.005, patience=600):
    deadline = time.monotonic() + patience
    while time.monotonic() < deadline:
        body = get("/image?index=%d" % index)
        if jpeg_size(body) not in (None, (1, 1)):
            return time.monotonic(), body
        time.sleep(step)
    raise SystemExit("index %d never arrived" % index)


def start(watched):
    if jpeg_size(get("/start?dir=" + watched)) != (3, 1):
        raise SystemExit("start failed")


def events(fd):
    """The (watch, mask, name) of the inotify records that can be read now."""
    buffer = os.read(fd, 65536)
    at = 0
    while at + 16 <= len(buffer):
        wd, mask, _, length = struct.unpack("iIII", buffer[at:at + 16])
        name = buffer[at + 16:at + 16 + length].rstrip(b"\0").decode(errors="replace")
        yield wd, mask, name
        at += 16 + length


def delay(watched, temp, photo, count):
    start(watched)
    data = open(photo, "rb").read()
    fd = libc.inotify_init1(os.O_CLOEXEC)
    outputs = libc.inotify_add_watch(fd, temp.encode(), IN_MOVED_TO)
    for index in range(count):
        began = time.monotonic()
        path = os.path.join(watched, "photo-%03d.jpg" % index)
        with open(path, "wb") as f:
            f.write(data)
            wd = libc.inotify_add_watch(fd, path.encode(), IN_OPEN)
            # Opens while we still write are lock tests that find the photo held: not the pass.
            # Read before the close, since the pass may open the photo a moment after it.
            while select.select([fd], [], [], 0)[0]:
                for _ in events(fd):
                    pass
        closed = time.monotonic()
        opened = None
        converted = None
        deadline = closed + 600
        while converted is None:
            if not select.select([fd], [], [], 1)[0]:
                if time.monotonic() > deadline:
                    raise SystemExit("photo %d was never converted" % index)
                continue
            now = time.monotonic()
            for watch, mask, name in events(fd):
                if watch == wd and mask & IN_OPEN and opened is None:
                    opened = now
                elif watch == outputs and mask & IN_MOVED_TO and not name.startswith("."):
                    converted = now
        available, _ = await_index(index)
        libc.inotify_rm_watch(fd, wd)
        if opened is None:  # the probe and the conversion were read in one go
            opened = converted
        print("%.1f %.1f %.1f" % ((available - closed) * 1000, (opened - closed) * 1000,
                                  (converted - opened) * 1000), flush=True)
        time.sleep(max(0.0, began + 1.0 - time.monotonic()))


def poll(count, step=0.005, patience=600):
    """Asks for the next index every step seconds until index count - 1 is served."""
    deadline = time.monotonic() + patience
    index = 0
    while index < count:
        if time.monotonic() > deadline:
            raise SystemExit("index %d never arrived" % index)
        asked = time.monotonic()
        body = get("/image?index=%d" % index)
        answered = time.monotonic()
        print("%.2f" % ((answered - asked) * 1000), flush=False)
        if jpeg_size(body) not in (None, (1, 1)):
            index += 1
        time.sleep(max(0.0, asked + step - time.monotonic()))
    sys.stdout.flush()


def burst(watched, staged):
    start(watched)
    names = sorted(os.listdir(staged))
    # A process of its own, so that the copying here does not hold up its requests.
    client = subprocess.Popen([sys.executable, os.path.abspath(__file__), "poll", str(len(names))],
                              stdout=subprocess.PIPE, text=True)
    began = time.monotonic()
    for name in names:
        shutil.copyfile(os.path.join(staged, name), os.path.join(watched, name))
    output, _ = client.communicate()
    finished = time.monotonic()
    if client.returncode != 0:
        raise SystemExit("the polling client failed")
    latencies = sorted(float(line) for line in output.split())
    def percentile(share):
        return latencies[min(len(latencies) - 1, max(0, int(share * len(latencies) + 0.999) - 1))]
    print("%d %.2f %.1f %.1f %d" % (len(names), finished - began, percentile(0.5),
                                    percentile(0.99), len(latencies)))


def prepare(watched, photo, out):
    start(watched)
    shutil.copyfile(photo, os.path.join(watched, "photo.jpg"))
    _, body = await_index(0)
    with open(out, "wb") as f:
        f.write(body)
    print("converted photo served: %d bytes, %d x %d" % ((len(body),) + jpeg_size(body)),
          file=sys.stderr)


if __name__ == "__main__":
    command, args = sys.argv[1], sys.argv[2:]
    if command == "delay":
        delay(args[0], args[1], args[2], int(args[3]))
    elif command == "burst":
        burst(args[0], args[1])
    elif command == "poll":
        poll(int(args[0]))
    elif command == "prepare":
        prepare(*args)
    else:
        raise SystemExit(__doc__)
