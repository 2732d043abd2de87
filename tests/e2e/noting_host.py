#!/usr/bin/env python3
"""A host for the launcher's end-to-end tests that notes what happens to it in the install directory: its
process id in hosts.txt when it starts, and the path of every request in served.txt. It writes its port the way
a host should, a temporary file renamed into place; with TWO_STEP_PORT_FILE=1 in its environment it writes the
port file in two steps instead, the first two digits and the rest 0.8 s later. HOST_DELAY_SECONDS in its
environment makes it wait that long before it listens, like a host that is slow to start."""

import http.server
import os
import pathlib
import tempfile
import time

INSTALL = pathlib.Path(__file__).resolve().parent.parent


class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(INSTALL / "served.txt", "a") as record:
            record.write(self.path + "\n")
        body = b"<!doctype html><title>noted</title>served"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *arguments):
        pass


time.sleep(float(os.environ.get("HOST_DELAY_SECONDS", "0")))
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
with open(INSTALL / "hosts.txt", "a") as record:
    record.write(f"{os.getpid()}\n")
port = str(server.server_address[1])
if os.environ.get("TWO_STEP_PORT_FILE") == "1":
    with open(INSTALL / "launcher.port", "w") as port_file:
        port_file.write(port[:2])
        port_file.flush()
        time.sleep(0.8)
        port_file.write(port[2:] + "\n")
else:
    fd, temporary = tempfile.mkstemp(dir=INSTALL)
    with os.fdopen(fd, "w") as port_file:
        port_file.write(port + "\n")
    os.replace(temporary, INSTALL / "launcher.port")
server.serve_forever()
