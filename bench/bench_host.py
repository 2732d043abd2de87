#!/usr/bin/env python3
"""The benchmark's host: one page whose first script reports back.

Appends "EVENT MONOTONIC_NS PID" lines to the file named by LUMENFOLD_BENCH_LOG: "listening" once it listens,
"page" for each request of the page, "first-script" when the page's first script runs. Writes its port to
launcher.port in the install directory (the parent of its own folder, or LUMENFOLD_BENCH_INSTALL) the way a
host for the launcher does: a temporary file renamed into place.
"""

import http.server
import os
import pathlib
import tempfile
import time

LOG = os.environ["LUMENFOLD_BENCH_LOG"]
INSTALL = pathlib.Path(os.environ.get("LUMENFOLD_BENCH_INSTALL") or pathlib.Path(__file__).resolve().parent.parent)

PAGE = b"""<!doctype html>
<html><head><meta charset="utf-8"><title>Lumenfold bench</title>
<script>fetch("/first-script", {cache: "no-store"});</script>
</head><body style="font: 20px sans-serif; background: #f4f1de">
<h1>Lumenfold bench</h1><p>One page, the same for every program.</p></body></html>
"""


def note(event):
    with open(LOG, "a") as log:
        log.write(f"{event} {time.monotonic_ns()} {os.getpid()}\n")


class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/":
            note("page")
            body, kind = PAGE, "text/html; charset=utf-8"
        elif self.path == "/first-script":
            note("first-script")
            body, kind = b"", "text/plain"
        else:
            body, kind = b"", "text/plain"
        self.send_response(200 if body or self.path == "/first-script" else 404)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *arguments):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
server.daemon_threads = True
note("listening")
fd, temporary = tempfile.mkstemp(prefix=".launcher.port.", dir=INSTALL)
with os.fdopen(fd, "w") as port_file:
    port_file.write(f"{server.server_address[1]}\n")
os.replace(temporary, INSTALL / "launcher.port")
server.serve_forever()
