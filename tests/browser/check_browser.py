#!/usr/bin/env python3
"""The real program driven by a page in Debian's headless Chromium, as a clinic's page drives it.

  check_browser.py VISTREL POLICY_FOLDER

The page is served on loopback but counted by Chromium as a public address
(--ip-address-space-overrides), so that Local Network Access applies to it as to a page on the
internet. Vistrel runs with allow-origin set to the page's origin (and allow-host set to a name
Chromium resolves to loopback). Five runs:

  1. the policy LocalNetworkAccessAllowedForUrls lists the page's origin: "/start" through <img>,
     a photo written into the folder, "/image" read through <img> and through fetch: the photo
     arrives;
  2. the same page from another origin (also listed in the policy, so that only Vistrel stands in
     its way): "/stop" and "/image" get nothing, and the watch and its photo stay;
  3. the foreign page's <img> to Vistrel by that name, over plain HTTP where browsers send no fetch
     metadata (with its Referer and without any): "/stop" and "/image" get nothing, and the watch
     stays;
  4. a second Vistrel without any settings, watching: a foreign page loads a "/start" on a missing
     folder whose name carries a script into a frame (as a top-level navigation would): the error
     answer shows it as text, no script runs in Vistrel's origin and no photo leaves;
  5. without the policy: the browser blocks the page's requests before they leave it, and Vistrel
     sees none of them.

The page reports what it saw to its own server. Every wait is bounded; the policy file is removed
by the caller's trap whatever happens.
"""
import http.server
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import zlib

PATIENCE = 60  # seconds for one page to finish; guards against a hang only
POLICY_FILE = "vistrel-check-browser.json"

PAGE = """<!doctype html>
<meta charset="utf-8">
<title>camera page</title>
<script>
const vistrel = "http://127.0.0.1:%(vistrel_port)d";
const report = (what) => fetch("/report?" + new URLSearchParams(what)).catch(() => {});
const image = (path, base = vistrel, referrerPolicy = "") => new Promise((done) => {
  const img = new Image();
  img.referrerPolicy = referrerPolicy;
  img.onload = () => done({loaded: true, width: img.naturalWidth});
  img.onerror = () => done({loaded: false, width: 0});
  img.src = base + path + (path.includes("?") ? "&" : "?") + "nocache=" + Math.random();
});
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
async function run() {
  const mode = new URLSearchParams(location.search).get("mode");
  const dir = new URLSearchParams(location.search).get("dir");
  if (mode === "drive") {
    const start = await image("/start?dir=" + encodeURIComponent(dir));
    await report({step: "start", loaded: start.loaded, width: start.width});
    if (!start.loaded) return report({step: "done"});
    let photo = {loaded: false, width: 0};
    for (let i = 0; i < 200 && photo.width <= 1; ++i) {
      await sleep(100);
      photo = await image("/image?index=0");
      if (!photo.loaded) break;
    }
    await report({step: "img", loaded: photo.loaded, width: photo.width});
    try {
      const answer = await fetch(vistrel + "/image?index=0");
      const bytes = (await answer.arrayBuffer()).byteLength;
      // Readable at all only when Vistrel's Access-Control-Allow-Origin names this page.
      await report({step: "fetch", status: answer.status, bytes: bytes});
    } catch (error) {
      await report({step: "fetch", status: 0, error: String(error)});
    }
  } else if (mode === "named") {
    // By a name: no trustworthy address, so no fetch metadata and no Origin for an <img>.
    const named = "http://camera-pc.test:%(vistrel_port)d";
    for (const policy of ["", "no-referrer"]) {
      const stop = await image("/stop", named, policy);
      await report({step: "named-stop" + policy, loaded: stop.loaded, width: stop.width});
      const photo = await image("/image?index=0", named, policy);
      await report({step: "named-img" + policy, loaded: photo.loaded, width: photo.width});
    }
  } else if (mode === "navigate") {
    // A folder name that would run a script in Vistrel's origin: it reads the photo same-origin
    // and sends it to this page's server.
    let ran = false;
    window.addEventListener("message", () => { ran = true; });
    const steal = "fetch('/image?index=0').then(r=>r.blob()).then(b=>fetch('" + location.origin +
        "/report?step=stolen&bytes='+b.size))";
    const dir = "/missing/<svg onload=\\"parent.postMessage('ran','*');" + steal + "\\">";
    const frame = document.createElement("iframe");
    const loaded = new Promise((done) => { frame.onload = done; });
    frame.src = vistrel + "/start?dir=" + encodeURIComponent(dir);
    document.documentElement.appendChild(frame);
    await loaded;
    await sleep(2000);  // what the frame's script would send is on its way by then
    await report({step: "navigated", ran: ran});
  } else {
    const stop = await image("/stop");
    await report({step: "stop", loaded: stop.loaded, width: stop.width});
    const photo = await image("/image?index=0");
    await report({step: "img", loaded: photo.loaded, width: photo.width});
    try {
      const answer = await fetch(vistrel + "/image?index=0");
      await report({step: "fetch", status: answer.status});
    } catch (error) {
      await report({step: "fetch", status: 0, error: String(error)});
    }
  }
  await report({step: "done"});
}
run();
</script>
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def png(width, height):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    row = b"\0" + bytes((x * 7) % 256 for x in range(width * 3))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


class PageServer:
    """Serves the page on one port and collects its reports."""

    def __init__(self, vistrel_port):
        self.reports = []
        self.changed = threading.Condition()
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                if url.path == "/report":
                    with outer.changed:
                        outer.reports.append(dict(urllib.parse.parse_qsl(url.query)))
                        outer.changed.notify_all()
                    body, kind = b"", "text/plain"
                elif url.path == "/page.html":
                    body = (PAGE % {"vistrel_port": vistrel_port}).encode()
                    kind = "text/html; charset=utf-8"
                else:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.port = free_port()
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", self.port), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    @property
    def origin(self):
        return f"http://127.0.0.1:{self.port}"

    def wait_for(self, step, seconds=PATIENCE):
        deadline = time.monotonic() + seconds
        with self.changed:
            while True:
                for found in self.reports:
                    if found.get("step") == step:
                        return found
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.changed.wait(left)

    def reset(self):
        with self.changed:
            self.reports.clear()

    def step(self, name):
        for found in self.reports:
            if found.get("step") == name:
                return found
        return None

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Browser:
    """One headless Chromium with a fresh profile, showing one page until closed."""

    def __init__(self, url, public_ports, work):
        self.profile = tempfile.mkdtemp(dir=work, prefix="profile-")
        overrides = ",".join(f"127.0.0.1:{port}=public" for port in public_ports)
        self.log = open(os.path.join(work, "chromium.log"), "ab")
        self.process = subprocess.Popen(
            ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
             "--no-first-run", "--disable-background-networking", "--disable-component-update",
             "--disable-sync", f"--user-data-dir={self.profile}",
             f"--ip-address-space-overrides={overrides}",
             "--host-resolver-rules=MAP camera-pc.test 127.0.0.1", url],
            stdout=self.log, stderr=self.log, stdin=subprocess.DEVNULL, start_new_session=True)

    def close(self):
        try:
            os.killpg(self.process.pid, 15)
        except ProcessLookupError:
            pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, 9)
            self.process.wait()
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)


class Vistrel:
    def __init__(self, executable, work, port, settings, name="vistrel", origin=None):
        self.port = port
        self.origin = origin  # what its own requests name, where allow-origin is set
        folder = os.path.join(work, name)
        os.makedirs(os.path.join(folder, "config"))
        self.stderr_path = os.path.join(work, name + ".log")
        environment = dict(os.environ, QT_QPA_PLATFORM="offscreen",
                           VISTREL_SYSTEM_CONFIG=os.path.join(folder, "none.conf"),
                           XDG_CONFIG_HOME=os.path.join(folder, "config"),
                           XDG_CACHE_HOME=os.path.join(folder, "cache"))
        environment.pop("DISPLAY", None)
        environment.pop("WAYLAND_DISPLAY", None)
        self.stderr = open(self.stderr_path, "wb")
        self.process = subprocess.Popen(
            [executable, "--port", str(self.port), "--data-dir", os.path.join(folder, "data")] +
            settings,
            stdout=subprocess.DEVNULL, stderr=self.stderr, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + PATIENCE
        while "Vistrel已启动" not in self.text():
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise SystemExit("check-browser: Vistrel did not start:\n" + self.text())
            time.sleep(0.1)

    def text(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def settled_text(self):
        """The log once nothing has been added to it for a second (a notice follows its answer)."""
        text, deadline = self.text(), time.monotonic() + PATIENCE
        while time.monotonic() < deadline:
            time.sleep(1)
            now = self.text()
            if now == text:
                break
            text = now
        return text

    def get(self, target):
        origin = f"Origin: {self.origin}\r\n" if self.origin else ""
        with socket.create_connection(("127.0.0.1", self.port), timeout=30) as s:
            s.sendall(f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1\r\n{origin}\r\n".encode())
            answer = b""
            while chunk := s.recv(65536):
                answer += chunk
        head, _, body = answer.partition(b"\r\n\r\n")
        return head.split(b"\r\n")[0].decode(), body

    def image(self, index):
        return self.get(f"/image?index={index}")

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.stderr.close()


def jpeg_width(body):
    at = 2
    while at + 9 < len(body):
        marker, length = body[at + 1], struct.unpack(">H", body[at + 2:at + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            return struct.unpack(">H", body[at + 7:at + 9])[0]
        at += 2 + length
    return 0


failures = []


def expect(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)


def expect_untouched(vistrel):
    """The watch the allowed page started goes on, with its photo."""
    status, body = vistrel.image(0)
    expect(status.endswith("200 OK") and jpeg_width(body) == 640,
           "the watch and its photo are still there")
    expect("停止监视本地文件夹" not in vistrel.text(), "nothing was stopped")


def write_policy(folder, origins):
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, POLICY_FILE)
    with open(path, "w") as f:
        json.dump({"LocalNetworkAccessAllowedForUrls": origins}, f)
    os.chmod(path, 0o644)


def show(page, work, mode, watched, public_ports):
    url = f"{page.origin}/page.html?mode={mode}&dir={urllib.parse.quote(watched)}"
    browser = Browser(url, public_ports, work)
    try:
        return page.wait_for("done")
    finally:
        browser.close()


def main():
    executable, policy_folder = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="vistrel-browser-")
    keep = False
    try:
        watched = os.path.join(work, "camera")
        os.makedirs(watched)
        # Two page servers stand for the clinic's page and a foreign one; Vistrel allows the first.
        vistrel_port = free_port()
        camera, foreign = PageServer(vistrel_port), PageServer(vistrel_port)
        vistrel = Vistrel(executable, work, vistrel_port,
                          ["--listen", "127.0.0.1", "--allow-origin", camera.origin,
                           "--allow-host", "camera-pc.test"], origin=camera.origin)
        # A second Vistrel as installed, without any settings, and the hostile page that uses it.
        open_port = free_port()
        hostile = PageServer(open_port)
        public = [camera.port, foreign.port, hostile.port]

        print(f"Chromium with the policy: the page at {camera.origin}")
        write_policy(policy_folder, [camera.origin, foreign.origin, hostile.origin])
        url = f"{camera.origin}/page.html?mode=drive&dir={urllib.parse.quote(watched)}"
        browser = Browser(url, public, work)
        try:
            start = camera.wait_for("start")
            expect(start is not None and start.get("width") == "3",
                   f"\"/start\" through <img> answers the 3 x 1 marker ({start})")
            with open(os.path.join(work, "photo.png"), "wb") as f:
                f.write(png(640, 480))
            os.rename(os.path.join(work, "photo.png"), os.path.join(watched, "photo.png"))
            done = camera.wait_for("done")
        finally:
            browser.close()
        expect(done is not None, "the page finished")
        img, fetched = camera.step("img"), camera.step("fetch")
        expect(img is not None and img.get("width") == "640",
               f"the photo arrives through <img> ({img})")
        expect(fetched is not None and fetched.get("status") == "200" and
               int(fetched.get("bytes", 0)) > 1000,
               f"and through fetch, readable by the page ({fetched})")
        notices = vistrel.text().count("开始监视本地文件夹")
        expect(notices == 1, "Vistrel started one watch")

        print(f"Chromium with the policy: the same page at {foreign.origin}")
        show(foreign, work, "probe", watched, public)
        expect(foreign.step("done") is not None, "the page finished")
        for step in ("stop", "img"):
            found = foreign.step(step)
            expect(found is not None and found.get("loaded") == "false",
                   f"\"/{'stop' if step == 'stop' else 'image'}\" through <img> gets nothing ({found})")
        found = foreign.step("fetch")
        expect(found is not None and found.get("status") == "0",
               f"fetch gets nothing ({found})")
        expect_untouched(vistrel)

        print(f"Chromium with the policy: the page at {foreign.origin} by the name camera-pc.test")
        foreign.reset()
        show(foreign, work, "named", watched, public)
        expect(foreign.step("done") is not None, "the page finished")
        for policy in ("", "no-referrer"):
            for step in ("named-stop", "named-img"):
                found = foreign.step(step + policy)
                expect(found is not None and found.get("loaded") == "false",
                       f"{step} with referrerpolicy \"{policy}\" gets nothing ({found})")
        expect_untouched(vistrel)

        print(f"Chromium with the policy: a page at {hostile.origin} and Vistrel without settings")
        unsafe = Vistrel(executable, work, open_port, [], name="vistrel-open")
        status, _ = unsafe.get(f"/start?dir={urllib.parse.quote(watched)}")
        expect(status.endswith("200 OK"), "the second Vistrel watches")
        status, body = unsafe.get("/start?dir=" + urllib.parse.quote("/missing/<svg onload=x>"))
        expect(status.endswith("500 Internal Server Error") and b"&lt;svg onload=x&gt;" in body
               and b"<svg" not in body, f"its error answer carries the folder as text ({body!r})")
        # The failed restart ended the watch: a watch runs again, so that the page's start fails
        # the same way (a start without a running watch answers 404 instead).
        status, _ = unsafe.get(f"/start?dir={urllib.parse.quote(watched)}")
        expect(status.endswith("200 OK"), "the second Vistrel watches again")
        show(hostile, work, "navigate", watched, public)
        found = hostile.step("navigated")
        expect(found is not None and found.get("ran") == "false",
               f"no script ran in Vistrel's origin ({found})")
        expect(hostile.step("stolen") is None, f"no photo left ({hostile.step('stolen')})")
        unsafe.close()
        hostile.close()

        print(f"Chromium without the policy: the page at {camera.origin}")
        os.remove(os.path.join(policy_folder, POLICY_FILE))
        before = vistrel.settled_text()
        camera.reset()
        show(camera, work, "probe", watched, public)
        found = camera.step("stop")
        expect(found is not None and found.get("loaded") == "false",
               f"Local Network Access blocks the allowed page's \"/stop\" through <img> ({found})")
        found = camera.step("fetch")
        expect(found is not None and found.get("status") == "0", f"and its fetch ({found})")
        expect(vistrel.settled_text() == before, "Vistrel heard nothing of it")

        vistrel.close()
        camera.close()
        foreign.close()
    except BaseException:
        keep = True
        raise
    finally:
        if failures or keep:
            print(f"check-browser: logs kept in {work}", flush=True)
        else:
            shutil.rmtree(work, ignore_errors=True)
    if failures:
        print(f"check-browser: {len(failures)} failed", flush=True)
        return 1
    print("check-browser: all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
