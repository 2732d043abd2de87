#!/usr/bin/env python3
"""The benchmark's host: one page whose first script reports back.

Appends "EVENT MONOTONIC_NS PID" lines to the file named by LUMENFOLD_BENCH_LOG: "listening" once it listens,
"connection" for each connection (stamped when its handshake completed, which the kernel keeps even when this
process accepts late), "page" for each request of the page, "first-script" when the page's first script runs. The page's background is
#14213d over nearly all of it, so that a look at the screen tells when it is there.
Writes its port to launcher.port in the install directory (the parent of its own folder, or
LUMENFOLD_BENCH_INSTALL) the way a host for the launcher does: a temporary file renamed into place.
LUMENFOLD_BENCH_HOST_DELAY (seconds) makes it start listening that much later, like an application that
takes its time to start.
"""

import http.server
import os
import pathlib
import socket
import struct
import tempfile
import time

LOG = os.environ["LUMENFOLD_BENCH_LOG"]
INSTALL = pathlib.Path(os.environ.get("LUMENFOLD_BENCH_INSTALL") or pathlib.Path(__file__).resolve().parent.parent)

PAGE = b"""<!doctype html>
<html><head><meta charset="utf-8"><title>Lumenfold bench</title>
<script>fetch("/first-script", {cache: "no-store"});</script>
</head><body style="font: 20px sans-serif; margin: 0; background: #14213d; color: #f7f7f7">
<h1>Lumenfold bench</h1><p>One page, the same for every program.</p>
<script>
// Like many apps, the page plays a short tone as it opens (0.3 s at 440 Hz, a WAV made here).
const rate = 22050, count = rate * 0.3, wav = new DataView(new ArrayBuffer(44 + count * 2));
const text = (at, s) => { for (let i = 0; i < s.length; i++) wav.setUint8(at + i, s.charCodeAt(i)); };
text(0, "RIFF"); wav.setUint32(4, 36 + count * 2, true); text(8, "WAVEfmt "); wav.setUint32(16, 16, true);
wav.setUint16(20, 1, true); wav.setUint16(22, 1, true); wav.setUint32(24, rate, true);
wav.setUint32(28, rate * 2, true); wav.setUint16(32, 2, true); wav.setUint16(34, 16, true); text(36, "data");
wav.setUint32(40, count * 2, true);
for (let i = 0; i < count; i++) wav.setInt16(44 + i * 2, Math.sin(2 * Math.PI * 440 * i / rate) * 8000, true);
new Audio(URL.createObjectURL(new Blob([wav], {type: "audio/wav"}))).play().catch(() => {});
</script></body></html>
"""

def note(event, stamp=None):
    with open(LOG, "a") as log:
        log.write(f"{event} {stamp or time.monotonic_ns()} {os.getpid()}\n")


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


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def get_request(self):
        connection, address = super().get_request()
        # tcp_info's tcpi_last_ack_recv: milliseconds since the peer's last ACK, here the handshake's.
        info = connection.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 64)
        since_handshake_ms = struct.unpack_from("I", info, 56)[0]
        note("connection", time.monotonic_ns() - since_handshake_ms * 1_000_000)
        return connection, address


time.sleep(float(os.environ.get("LUMENFOLD_BENCH_HOST_DELAY", "0")))
server = Server(("127.0.0.1", 0), Page)
note("listening")
fd, temporary = tempfile.mkstemp(prefix=".launcher.port.", dir=INSTALL)
with os.fdopen(fd, "w") as port_file:
    port_file.write(f"{server.server_address[1]}\n")
os.replace(temporary, INSTALL / "launcher.port")
server.serve_forever()
