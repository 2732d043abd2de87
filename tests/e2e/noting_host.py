#!/usr/bin/env python3
"""A host for the launcher's end-to-end tests that notes what happens to it in the install directory: its
process id in hosts.txt when it starts (and, with NOTE_ENVIRONMENT=1 in its environment, that environment in
environment-PID.txt), and the path of every request in served.txt. It writes its port the way
a host should, a temporary file renamed into place; with TWO_STEP_PORT_FILE=1 in its environment it writes the
port file in two steps instead, the first two digits and the rest 0.8 s later. HOST_DELAY_SECONDS in its
environment makes it wait that long before it listens, like a host that is slow to start; with
LISTEN_AFTER_LINES=PATH:N it also waits (up to 30 s) until the file at PATH has N lines, so that a test can hold
it back until it has seen what the slow start is for. WORKERS=N starts N
worker processes first, as a notebook starts kernels, with their process ids in workers.txt. A number of
seconds in next-start-delay.txt makes the next start that slow, once, as a restart on a busy machine. With
HAND_OVER=1 it hands over as some apps' launch scripts do: a child of its own serves, and the host ends with 0
once the child has written the port. With ANSWER_AFTER_FILE=PATH it answers each request only once the file at
PATH exists (up to 30 s), as a server busy with something else answers late; PAGE_BACKGROUND=#RRGGBB gives its
page that background. Asked to stop with SIGTERM it saves its state (saved.txt), removes its port
file and ends."""

import http.server
import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import time

INSTALL = pathlib.Path(__file__).resolve().parent.parent


class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(INSTALL / "served.txt", "a") as record:
            record.write(self.path + "\n")
        if os.environ.get("ANSWER_AFTER_FILE"):
            deadline = time.monotonic() + 30
            while not os.path.exists(os.environ["ANSWER_AFTER_FILE"]) and time.monotonic() < deadline:
                time.sleep(0.02)
        background = os.environ.get("PAGE_BACKGROUND", "")
        style = f"<style>html {{ background: {background} }}</style>" if background else ""
        body = f"<!doctype html><title>noted</title>{style}served".encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *arguments):
        pass


def stop(*_):
    (INSTALL / "saved.txt").write_text("saved\n")
    try:
        (INSTALL / "launcher.port").unlink()
    except FileNotFoundError:
        pass
    os._exit(0)


signal.signal(signal.SIGTERM, stop)
workers = [subprocess.Popen([sys.executable, "-c", "import time; time.sleep(600)"])
           for _ in range(int(os.environ.get("WORKERS", "0")))]
if workers:
    (INSTALL / "workers.txt").write_text("".join(f"{worker.pid}\n" for worker in workers))
time.sleep(float(os.environ.get("HOST_DELAY_SECONDS", "0")))
if os.environ.get("LISTEN_AFTER_LINES"):
    watched, lines = os.environ["LISTEN_AFTER_LINES"].rsplit(":", 1)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        try:
            if len(pathlib.Path(watched).read_text().splitlines()) >= int(lines):
                break
        except FileNotFoundError:
            pass
        time.sleep(0.05)
try:
    delay = (INSTALL / "next-start-delay.txt").read_text()
    (INSTALL / "next-start-delay.txt").unlink()
    time.sleep(float(delay))
except FileNotFoundError:
    pass
if os.environ.get("HAND_OVER") == "1" and os.fork() != 0:
    while not (INSTALL / "launcher.port").exists():
        time.sleep(0.05)
    os._exit(0)
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
if os.environ.get("NOTE_ENVIRONMENT") == "1":
    (INSTALL / f"environment-{os.getpid()}.txt").write_text(
        "".join(f"{name}={value}\n" for name, value in sorted(os.environ.items())))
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
