#!/usr/bin/env python3
"""Demo host app for the Lumenfold launcher (Python standard library only).

Listens on a loopback port, then writes the port to launcher.port in the install directory (a temporary file
renamed into place, so a reader never sees half a number). It takes the port of its previous run again when
that port is free, so that the page keeps its origin, and with it its stored data, from run to run; the port is
kept in launcher.last-port. Asked to stop with SIGTERM, it stops serving and removes launcher.port. Serves a page
that plays a short generated tone without any click and reports that it loaded and whether playback started (GET
/status tells both), links to a second page that opens in a new window, and offers a small file to download.
Without --no-browser it opens the page in the default browser instead of waiting for the launcher's window. A
failed start writes its reason to launcher-error.txt in the install directory.
"""

import argparse
import http.server
import json
import os
import signal
import socket
import sys
import tempfile
import threading
import traceback
import webbrowser
from pathlib import Path

# The script lies in scripts/ (or launcher/) under the install directory.
INSTALL_DIR = Path(__file__).resolve().parent.parent
PORT_FILE = "launcher.port"
ERROR_FILE = "launcher-error.txt"
LAST_PORT_FILE = "launcher.last-port"

PAGE = """<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Lumenfold demo</title>
<style>
  body { font: 18px/1.5 sans-serif; margin: 0; background: #14213d; color: #f7f7f7; }
  main { max-width: 46em; margin: 12vh auto; padding: 0 2em; }
  h1 { font-size: 2.4em; margin: 0 0 .3em; color: #fca311; }
  .badge { display: inline-block; padding: .2em .8em; border-radius: 1em; background: #2b3a5f; }
  #playback.playing { background: #2a9d8f; }
  #playback.blocked { background: #c1121f; }
  a { color: #fca311; }
</style>
</head>
<body>
<main>
  <h1>Lumenfold demo</h1>
  <p id="where">__WHERE__</p>
  <p>Served by the demo host on port <strong>__PORT__</strong>.</p>
  <p>Tone: <span id="playback" class="badge">starting&hellip;</span></p>
  <p>Opened <strong id="visits">once</strong> in this browser profile.</p>
  <p><a href="/second" target="_blank">Open the second page in a new window</a> &middot;
     <a href="/notes.txt">Download notes.txt</a></p>
</main>
<script>
"use strict";
// A 440 Hz tone of 0.6 s as a 16-bit mono WAV, made here so the page needs nothing else.
function toneWav(seconds, frequency) {
  const rate = 22050, count = Math.floor(rate * seconds);
  const view = new DataView(new ArrayBuffer(44 + count * 2));
  const text = (at, s) => { for (let i = 0; i < s.length; i++) view.setUint8(at + i, s.charCodeAt(i)); };
  text(0, "RIFF"); view.setUint32(4, 36 + count * 2, true); text(8, "WAVE");
  text(12, "fmt "); view.setUint32(16, 16, true); view.setUint16(20, 1, true); view.setUint16(22, 1, true);
  view.setUint32(24, rate, true); view.setUint32(28, rate * 2, true); view.setUint16(32, 2, true);
  view.setUint16(34, 16, true); text(36, "data"); view.setUint32(40, count * 2, true);
  for (let i = 0; i < count; i++) {
    const fade = Math.min(1, i / 400, (count - i) / 400);
    view.setInt16(44 + i * 2, Math.sin(2 * Math.PI * frequency * i / rate) * 12000 * fade, true);
  }
  return new Blob([view], { type: "audio/wav" });
}

// Kept in the page's storage, which stays from run to run while the host keeps its port.
const visits = Number(localStorage.getItem("visits") || 0) + 1;
localStorage.setItem("visits", String(visits));
document.getElementById("visits").textContent = visits === 1 ? "once" : visits + " times";

function post(status) {
  fetch("/status", { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(status) });
}

// The page is there at once; the tone waits for the sound system to start.
post({ page: "loaded", visits: visits });

function report(state, detail) {
  const badge = document.getElementById("playback");
  badge.textContent = state + (detail ? " (" + detail + ")" : "");
  badge.className = "badge " + state;
  post({ playback: state, detail: detail || "", visits: visits });
}

const audio = new Audio(URL.createObjectURL(toneWav(0.6, 440)));
audio.play().then(() => report("playing"), error => report("blocked", error.name));
</script>
</body>
</html>
"""


SECOND_PAGE = """<!doctype html>
<html lang="en">
<head><meta charset="utf-8"><title>Lumenfold demo, second page</title>
<style>body { font: 18px/1.5 sans-serif; margin: 12vh auto; max-width: 40em; background: #14213d; color: #f7f7f7; }
button { font: inherit; }</style></head>
<body>
<h1>A second window</h1>
<p>This page of the demo app opened in a window of its own. Closing it leaves the main window open.</p>
<p><button onclick="window.close()">Close this window</button></p>
</body>
</html>
"""

NOTES = "Notes from the Lumenfold demo app.\nDownloads go to your download folder, and never replace a file.\n"


class DemoHandler(http.server.BaseHTTPRequestHandler):
    server_version = "LumenfoldDemo/1"

    def do_GET(self):
        if self.path == "/":
            self.send(200, "text/html; charset=utf-8", self.server.page.encode())
        elif self.path == "/second":
            self.send(200, "text/html; charset=utf-8", SECOND_PAGE.encode())
        elif self.path == "/notes.txt":
            self.send(200, "text/plain; charset=utf-8", NOTES.encode(),
                      {"Content-Disposition": 'attachment; filename="notes.txt"'})
        elif self.path == "/status":
            with self.server.lock:
                body = json.dumps(self.server.status).encode()
            self.send(200, "application/json", body)
        else:
            self.send(404, "text/plain", b"not found\n")

    def do_POST(self):
        if self.path != "/status":
            self.send(404, "text/plain", b"not found\n")
            return
        length = min(int(self.headers.get("Content-Length", "0")), 4096)
        try:
            report = json.loads(self.rfile.read(length) or b"{}")
        except ValueError:
            self.send(400, "text/plain", b"bad report\n")
            return
        # A report changes only what it names: the page's and the tone's come in either order.
        with self.server.lock:
            for name in self.server.status:
                if name in report:
                    self.server.status[name] = str(report[name])
        self.send(204, None, b"")

    def send(self, code, content_type, body, headers=None):
        self.send_response(code)
        if content_type:
            self.send_header("Content-Type", content_type)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def write_whole(name, text):
    """Writes a file so that a reader only ever sees the whole of it."""
    fd, temporary = tempfile.mkstemp(prefix=f".{name}.", dir=INSTALL_DIR)
    try:
        with os.fdopen(fd, "w", encoding="ascii") as file:
            file.write(text)
        os.replace(temporary, INSTALL_DIR / name)
    except BaseException:
        Path(temporary).unlink(missing_ok=True)
        raise


def previous_port():
    try:
        port = int((INSTALL_DIR / LAST_PORT_FILE).read_text(encoding="ascii").strip())
    except (OSError, ValueError):
        return 0
    return port if 0 < port < 65536 else 0


class DemoServer(http.server.ThreadingHTTPServer):
    """Takes its previous port again at once after a quick restart. On Linux that needs SO_REUSEADDR: the last
    run's connections still hold the port in TIME_WAIT. On Windows SO_REUSEADDR would let another program take
    the port from this one, so the port is held exclusively there."""

    allow_reuse_address = os.name != "nt"

    def server_bind(self):
        if os.name == "nt":
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_EXCLUSIVEADDRUSE, 1)
        super().server_bind()


def listen():
    """The previous run's port when it is free, else any free one."""
    port = previous_port()
    if port:
        try:
            return DemoServer(("127.0.0.1", port), DemoHandler)
        except OSError:
            pass
    return DemoServer(("127.0.0.1", 0), DemoHandler)


def start(in_launcher):
    server = listen()
    server.daemon_threads = True
    server.lock = threading.Lock()
    server.status = {"page": "not loaded", "playback": "not reported", "detail": "", "visits": ""}
    port = server.server_address[1]
    where = ("This page runs inside the Lumenfold launcher window." if in_launcher
             else "This page was opened in your default browser.")
    server.page = PAGE.replace("__WHERE__", where).replace("__PORT__", str(port))
    write_whole(PORT_FILE, f"{port}\n")
    write_whole(LAST_PORT_FILE, f"{port}\n")
    return server


def stop_on_sigterm(server):
    """SIGTERM: no new requests, the port file goes, and the process ends."""
    def stop(*_):
        (INSTALL_DIR / PORT_FILE).unlink(missing_ok=True)
        threading.Thread(target=server.shutdown, daemon=True).start()
    signal.signal(signal.SIGTERM, stop)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--no-browser", action="store_true", help="serve for the launcher's window only")
    options = parser.parse_args()
    try:
        server = start(options.no_browser)
    except Exception:
        (INSTALL_DIR / ERROR_FILE).write_text("The demo host could not start:\n" + traceback.format_exc(),
                                              encoding="utf-8")
        return 1
    stop_on_sigterm(server)
    if not options.no_browser:
        webbrowser.open(f"http://127.0.0.1:{server.server_address[1]}/")
    server.serve_forever()
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
