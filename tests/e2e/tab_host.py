#!/usr/bin/env python3
"""A host for the tests of what a browser tab does in the launcher window.

Serves a page whose parts sit at fixed places, so that a test can click them like a person: links to a page of
the app in a new window, window.open, links to other sites and programs, a download, and permission requests.
Every page reports what it sees to /report, and every request of the main page is noted; both go to
events.txt in the install directory, a line each. Writes its port to launcher.port the way a host does.
"""

import http.server
import os
import pathlib
import tempfile
import threading
import time
import urllib.parse

INSTALL = pathlib.Path(__file__).resolve().parent.parent
LOCK = threading.Lock()

# Each control: id, label, left, top. 300 x 60 pixels each, at 100 % zoom. The main page's background is its
# own, so that a window in front of it can be told from it.
CONTROLS = """
<style>body { background: #fdf0e0; }</style>
<a id="second" href="/second" target="_blank" style="left:20px;top:20px">second page, new window</a>
<button id="open" style="left:20px;top:100px" onclick="openSecond()">window.open</button>
<a id="site" href="https://example.org/docs" style="left:20px;top:180px">another site</a>
<a id="mail" href="mailto:someone@example.org?subject=Report" style="left:20px;top:260px">mail</a>
<a id="download" href="/report.csv" style="left:20px;top:340px">download</a>
<button id="notify" style="left:20px;top:420px" onclick="askNotifications()">notifications</button>
<button id="locate" style="left:20px;top:500px" onclick="askLocation()">location</button>
<a id="site-window" href="https://example.org/new" target="_blank" style="left:340px;top:20px">another site, new window</a>
<a id="program" href="lumenfold-test://open/this" style="left:340px;top:100px">another program</a>
<button id="close" style="left:340px;top:180px" onclick="report('main asks to close'); setTimeout(closeThenTurnBlue, 300)">close</button>
<a id="same" href="/next" style="left:340px;top:260px">next page</a>
<a id="broken" href="/broken.csv" style="left:340px;top:340px">download that breaks off</a>
<a id="slow" href="/slow.csv" style="left:340px;top:420px">slow download</a>
<button id="open-sized" style="left:980px;top:20px" onclick="window.open('/second?from=sized', '', 'left=60,top=50,width=400,height=300')">window.open 400 x 300 at 60, 50</button>
<button id="open-huge" style="left:980px;top:100px" onclick="window.open('/second?from=huge', '', 'width=5000,height=4000')">window.open 5000 x 4000</button>
<a id="long-name" href="/long-name.csv" style="left:660px;top:20px">download with a long name</a>
<a id="download-window" href="/report.csv" target="_blank" style="left:660px;top:180px">download, new window</a>
<button id="many" style="left:660px;top:260px" onclick="openMany()">window.open 200 times</button>
<button id="print" style="left:660px;top:340px" onclick="window.print(); report('print returned')">print</button>
<a id="elsewhere" href="/elsewhere" style="left:660px;top:420px">a page that goes elsewhere</a>
<a id="no-program" href="lumenfold-none://open/this" style="left:660px;top:500px">a program nobody has</a>
<textarea id="note" style="left:20px;top:580px" oninput="unsaved()">notes</textarea>
<a id="reach" href="/reach" style="left:980px;top:180px">requests to another port</a>
<button id="download-blank" style="left:980px;top:340px" onclick="const w = window.open(''); w.location = '/report.csv?through=empty-window';">download through an empty window</button>
<a id="find" href="/find" style="left:340px;top:500px">a long page to find in</a>
<a id="sign-in" href="/login" style="left:340px;top:580px">sign in</a>
<a id="find-own" href="/find?own" style="left:980px;top:420px">a long page with its own Ctrl+F</a>
<button id="busy" style="left:660px;top:580px" onclick="work(1200)">a computation of 1.2 s</button>
<button id="hang" style="left:980px;top:500px" onclick="work(600000)">a computation that never ends</button>
<button id="open-edge" style="left:980px;top:260px" onclick="window.open('/second?from=edge', '', 'left=0,top=50,width=400,height=300')">window.open 400 x 300 at 0, 50</button>
"""

# A page three screens long with a word twice, far apart: it reports which of the two is in view as it
# scrolls, and the keys it hears. With ?own it answers Ctrl+F itself, as an app with its own search does.
FIND_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>find test</title></head>
<body style="margin: 0; font: 16px sans-serif">
<p>the top of a long page</p>
<p id="first" style="margin-top: 3000px">the first needle</p>
<p id="second" style="margin-top: 3000px">the second needle</p>
<div style="height: 2000px"></div>
<script>
function report(text) { fetch("/report?" + encodeURIComponent(text), {cache: "no-store"}); }
function inView(id) {
  const box = document.getElementById(id).getBoundingClientRect();
  return box.top >= 0 && box.bottom <= innerHeight;
}
let showing = "";
setInterval(() => {
  const now = inView("first") ? "first" : inView("second") ? "second" : "none";
  if (now !== showing) { showing = now; report("find showing " + now); }
}, 50);
document.addEventListener("keydown", event => {
  if (OWN_FIND && event.ctrlKey && event.key === "f") {
    event.preventDefault();
    report("find: the page's own search");
  } else if (event.key.length === 1 && !event.ctrlKey) {
    report("find key " + event.key);
  }
});
</script>
</body></html>
"""

PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>tab test</title>
<style>
  body { margin: 0; font: 16px sans-serif; }
  a, button, textarea { position: absolute; width: 300px; height: 60px; display: block; box-sizing: border-box;
              border: 1px solid #888; background: #eef; font: 16px sans-serif; }
</style>
<script>
"use strict";
function report(text) { fetch("/report?" + encodeURIComponent(text), {cache: "no-store"}); }
// A window's close request goes to the launcher before the page's next frame: the new colour on screen shows
// that the launcher has had it. (A report would not do: a page that asked to close sends no more requests.)
function closeThenTurnBlue() {
  window.close();
  document.body.style.background = "#e0f0fd";
}
let opened = null;
function openSecond() {
  opened = window.open("/second?from=open");
  report("window.open returned " + (opened ? "a window" : "null"));
  if (opened) opened.addEventListener("load", () => report("opened window title " + opened.document.title));
}
function openMany() {
  let count = 0;
  for (let i = 0; i < 200; ++i) if (window.open("/second?n=" + i)) ++count;
  report("window.open gave " + count + " windows");
}
// Unsaved work: leaving asks, as notebooks and forms do.
function unsaved() {
  if (window.onbeforeunload) return;
  window.onbeforeunload = (event) => { event.preventDefault(); event.returnValue = ""; return ""; };
  report("PAGE has unsaved work");
}
// Work on the page's own thread, as a notebook's long cell or a dashboard's big redraw keeps it busy.
function work(milliseconds) {
  const end = Date.now() + milliseconds;
  while (Date.now() < end) {}
}
function askNotifications() { Notification.requestPermission().then(p => report("notifications " + p)); }
function askLocation() {
  navigator.geolocation.getCurrentPosition(() => report("location given"), e => report("location error " + e.code));
}
window.addEventListener("load", () => report("PAGE loaded history " + history.length + " width " + innerWidth));
window.addEventListener("load", () => report("PAGE cookie " + (document.cookie || "none")));
window.addEventListener("resize", () => report("PAGE width " + innerWidth));
window.addEventListener("pageshow", () => report("PAGE shown history " + history.length));
// Before the page goes, once a navigation away (or its window's close) has been let through; the request
// outlives the page.
window.addEventListener("beforeunload", () => fetch("/report?" + encodeURIComponent("PAGE leaving"), {cache: "no-store", keepalive: true}));
</script></head>
<body>BODY</body></html>
"""

MAIN = PAGE.replace("PAGE", "main").replace("BODY", CONTROLS)
SECOND = PAGE.replace("PAGE", "second").replace("BODY", """
<button id="close-me" style="left:20px;top:20px" onclick="window.close()">close me</button>
<textarea id="note" style="left:20px;top:100px" oninput="unsaved()">notes</textarea>
<script>report("second opener " + (window.opener ? "yes" : "no"));</script>
""")
NEXT = PAGE.replace("PAGE", "next").replace("BODY", "<p>next</p>")
SIGNED_IN = PAGE.replace("PAGE", "signed in").replace("BODY", "<p>signed in</p>")
# Sends its window to the address in target.txt by every way a page has: a frame, a script, and a script to
# the app's /redirect, which the host answers with a redirect there.
ELSEWHERE = PAGE.replace("PAGE", "elsewhere").replace("BODY", """
<p>elsewhere</p>
<script>
fetch("/target").then(r => r.text()).then(target => {
  const frame = document.createElement("iframe");
  frame.src = target;
  document.body.appendChild(frame);
  setTimeout(() => { location.href = target; }, 1000);
  setTimeout(() => { location.href = "/redirect"; }, 2000);
  setTimeout(() => report("elsewhere stayed"), 4000);
});
</script>
""")
# Sends a request of every kind a page has to the address in target.txt (a port of this machine that is not
# the app's), with the credentials a page may ask for: an image (also with a user name in its address), a
# stylesheet, a script, fetch, XHR, a
# WebSocket, an EventSource, a beacon, media, a worker's fetch and a service worker's; and one fetch to the
# app itself, which must carry the app's cookie.
REACH = PAGE.replace("PAGE", "reach").replace("BODY", """
<p>reach</p>
<script>
fetch("/target").then(r => r.text()).then(base => {
  const add = (tag, properties) => document.head.appendChild(Object.assign(document.createElement(tag), properties));
  add("link", {rel: "stylesheet", href: base + "style"});
  add("script", {src: base + "script"});
  new Image().src = base + "image";
  new Image().src = base.replace("://", "://someone@") + "named";
  fetch(base + "fetch", {credentials: "include", mode: "no-cors"}).catch(() => {});
  const xhr = new XMLHttpRequest();
  xhr.open("GET", base + "xhr");
  xhr.withCredentials = true;
  xhr.send();
  try { new WebSocket(base.replace("http", "ws") + "socket"); } catch (error) { report("reach socket " + error); }
  new EventSource(base + "events", {withCredentials: true});
  navigator.sendBeacon(base + "beacon", "x");
  add("audio", {src: base + "media", preload: "auto"});
  new Worker("/worker.js");
  navigator.serviceWorker.register("/service-worker.js").catch(error => report("reach service worker " + error));
  fetch("/own-request", {credentials: "include"});
  setTimeout(() => report("reach done"), 4000);
});
</script>
""")
WORKER = b"""fetch("/target").then(r => r.text()).then(base => fetch(base + "worker", {credentials: "include", mode: "no-cors"}));"""
SERVICE_WORKER = b"""self.addEventListener("install", event => event.waitUntil(
  fetch("/target").then(r => r.text()).then(base => fetch(base + "service-worker", {credentials: "include", mode: "no-cors"})).catch(() => {})));"""
# A file name of 300 bytes, as some apps suggest for exports.
LONG_NAME = "quarterly report " + "x" * 279 + ".csv"


def target():
    try:
        return (INSTALL / "target.txt").read_text(encoding="utf-8").strip()
    except OSError:
        return "about:blank"


def note(line):
    with LOCK, open(INSTALL / "events.txt", "a", encoding="utf-8") as events:
        events.write(line + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = urllib.parse.urlsplit(self.path)
        if path.path == "/":
            cache = self.headers.get("Cache-Control", "") + " " + self.headers.get("Pragma", "")
            note("request / " + ("no-cache" if "no-cache" in cache else "cached"))
            # The app signs the user in for a day, as "stay signed in" does.
            note("request / cookie " + self.headers.get("Cookie", "none"))
            signed_in = "session=" in self.headers.get("Cookie", "")
            cookie = {} if signed_in else {"Set-Cookie": f"session=s{os.getpid()}; Max-Age=86400; Path=/"}
            self.send(MAIN.encode(), "text/html; charset=utf-8", cookie)
        elif path.path == "/second":
            self.send(SECOND.encode(), "text/html; charset=utf-8")
        elif path.path == "/find":
            self.send(FIND_PAGE.replace("OWN_FIND", "true" if path.query == "own" else "false").encode(),
                      "text/html; charset=utf-8")
        elif path.path == "/next":
            self.send(NEXT.encode(), "text/html; charset=utf-8")
        elif path.path == "/elsewhere":
            self.send(ELSEWHERE.encode(), "text/html; charset=utf-8")
        elif path.path == "/reach":
            self.send(REACH.encode(), "text/html; charset=utf-8")
        elif path.path == "/worker.js":
            self.send(WORKER, "text/javascript")
        elif path.path == "/service-worker.js":
            self.send(SERVICE_WORKER, "text/javascript")
        elif path.path == "/own-request":
            note("own request cookie " + self.headers.get("Cookie", "none"))
            self.send(b"", "text/plain")
        elif path.path == "/target":
            self.send(target().encode(), "text/plain")
        elif path.path == "/login":
            # Sign-in through an identity provider, which sends the user back to /callback with a code.
            back = f"http://127.0.0.1:{self.server.server_address[1]}/callback"
            self.redirect(f"http://127.0.0.1:{own.server_address[1]}/sign-in?back=" + urllib.parse.quote(back))
        elif path.path == "/callback":
            note("callback " + path.query)
            self.redirect("/signed-in", {"Set-Cookie": "account=alice; Max-Age=86400; Path=/"})
        elif path.path == "/signed-in":
            self.send(SIGNED_IN.encode(), "text/html; charset=utf-8")
        elif path.path == "/redirect":
            self.send_response(302)
            self.send_header("Location", target())
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path.path == "/long-name.csv":
            self.send(b"a,b\n1,2\n", "text/csv", {"Content-Disposition": f'attachment; filename="{LONG_NAME}"'})
        elif path.path == "/report":
            note(urllib.parse.unquote(path.query))
            self.send(b"", "text/plain")
        elif path.path == "/report.csv":
            self.send(b"a,b\n1,2\n", "text/csv", {"Content-Disposition": 'attachment; filename="report.csv"'})
        elif path.path in ("/broken.csv", "/slow.csv"):
            # 10,000 bytes announced; the broken one stops after 1,000, the slow one takes 20 s.
            self.send_response(200)
            self.send_header("Content-Type", "text/csv")
            self.send_header("Content-Disposition", 'attachment; filename="report.csv"')
            self.send_header("Content-Length", "10000")
            self.end_headers()
            for _ in range(1 if path.path == "/broken.csv" else 10):
                self.wfile.write(b"x" * 1000)
                self.wfile.flush()
                time.sleep(2)
            self.close_connection = True
        else:
            self.send_error(404)

    def send(self, body, kind, headers=None):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def redirect(self, location, headers=None):
        self.send_response(302)
        self.send_header("Location", location)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *arguments):
        pass


class OwnService(http.server.BaseHTTPRequestHandler):
    """Another service of the user's own on this machine, as a second app or a notebook's proxy is; also the
    app's identity provider, which signs the user in at once and sends them back with a code."""

    def do_GET(self):
        note("own service request " + self.path)
        path = urllib.parse.urlsplit(self.path)
        if path.path == "/sign-in":
            back = urllib.parse.parse_qs(path.query).get("back", [""])[0]
            self.send_response(302)
            self.send_header("Location", back + "?code=c1")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body = b"<!doctype html><title>own service</title><p>own service</p>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *arguments):
        pass


own = http.server.ThreadingHTTPServer(("127.0.0.1", 0), OwnService)
own.daemon_threads = True
threading.Thread(target=own.serve_forever, daemon=True).start()
(INSTALL / "own-service-port.txt").write_text(f"{own.server_address[1]}\n")

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
fd, temporary = tempfile.mkstemp(dir=INSTALL)
with os.fdopen(fd, "w") as port_file:
    port_file.write(f"{server.server_address[1]}\n")
os.replace(temporary, INSTALL / "launcher.port")
server.serve_forever()
