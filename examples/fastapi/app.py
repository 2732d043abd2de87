"""The example app: sign-in that lasts, notes saved when the host stops, file upload and download, and a live
clock over a WebSocket."""

import asyncio
import json
import secrets
import time
from pathlib import Path

from fastapi import FastAPI, File, Form, Request, UploadFile, WebSocket
from fastapi.responses import HTMLResponse, PlainTextResponse, RedirectResponse

# Each control has a fixed place, so that the page looks the same in every window (and the tests can click it).
PAGE = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>FastAPI example</title>
<style>
  body { font: 16px sans-serif; margin: 0; background: #f4f1ea; color: #222; }
  h1 { position: absolute; left: 40px; top: 20px; margin: 0; font-size: 28px; }
  .control { position: absolute; width: 280px; height: 56px; box-sizing: border-box; font: 16px sans-serif;
             border: 1px solid #777; background: #dde6f0; display: flex; align-items: center;
             justify-content: center; color: #222; text-decoration: none; cursor: pointer; }
  #sign-in { left: 40px; top: 100px; } #upload { left: 40px; top: 180px; } #export { left: 40px; top: 260px; }
  #notes { position: absolute; left: 360px; top: 100px; width: 400px; height: 136px; font: 16px sans-serif; }
  #save { left: 360px; top: 260px; }
  #status { position: absolute; left: 40px; top: 350px; line-height: 1.6; }
</style></head>
<body>
<h1>FastAPI example</h1>
<form method="post" action="/sign-in"><input type="hidden" name="name" value="Ada">
  <button class="control" id="sign-in">__SIGN_IN__</button></form>
<form method="post" action="/upload" enctype="multipart/form-data">
  <label class="control" id="upload">Upload a file<input type="file" name="file" hidden
         onchange="this.form.submit()"></label></form>
<a class="control" id="export" href="/export">Download the notes</a>
<form method="post" action="/notes">
  <textarea id="notes" name="notes">__NOTES__</textarea>
  <button class="control" id="save">Keep the notes</button></form>
<div id="status">
  <div>__WHO__</div>
  <div>Uploaded: <span id="uploads">__UPLOADS__</span></div>
  <div>Live: <span id="live">connecting</span></div>
</div>
<script>
const live = new WebSocket("ws://" + location.host + "/live");
live.onmessage = event => { document.getElementById("live").textContent = event.data; };
live.onclose = () => { document.getElementById("live").textContent = "closed"; };
</script>
</body></html>
"""


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def make_app(state, log):
    """The app, keeping what lasts in state (the user's folder for it)."""
    app = FastAPI()
    uploads = state / "uploads"
    uploads.mkdir(exist_ok=True)
    sessions_file = state / "sessions.json"
    notes_file = state / "notes.txt"
    sessions = json.loads(sessions_file.read_text()) if sessions_file.exists() else {}
    notes = {"text": notes_file.read_text(encoding="utf-8") if notes_file.exists() else ""}

    @app.on_event("shutdown")
    def save():
        # The host is being stopped (SIGTERM, as when the window closes): what the user wrote is kept.
        notes_file.write_text(notes["text"], encoding="utf-8")
        log.info("notes saved")

    def user(request):
        return sessions.get(request.cookies.get("session", ""))

    @app.get("/", response_class=HTMLResponse)
    def page(request: Request):
        name = user(request)
        log.info("page for %s", name or "a visitor")
        listed = ", ".join(sorted(path.name for path in uploads.iterdir())) or "nothing yet"
        return (PAGE.replace("__SIGN_IN__", "Signed in" if name else "Sign in as Ada")
                .replace("__WHO__", f"Signed in as {escape(name)}." if name else "Not signed in.")
                .replace("__UPLOADS__", escape(listed)).replace("__NOTES__", escape(notes["text"])))

    @app.post("/sign-in")
    def sign_in(name: str = Form(...)):
        token = secrets.token_urlsafe(24)
        sessions[token] = name
        sessions_file.write_text(json.dumps(sessions))
        log.info("signed in %s", name)
        response = RedirectResponse("/", status_code=303)
        # "Stay signed in": a cookie for 30 days, which the launcher's profile keeps between runs.
        response.set_cookie("session", token, max_age=30 * 86400, httponly=True, samesite="lax")
        return response

    @app.post("/upload")
    async def upload(file: UploadFile = File(...)):
        name = Path(file.filename or "upload").name or "upload"
        (uploads / name).write_bytes(await file.read())
        log.info("uploaded %s", name)
        return RedirectResponse("/", status_code=303)

    @app.post("/notes")
    def keep_notes(notes_text: str = Form("", alias="notes")):
        notes["text"] = notes_text
        return RedirectResponse("/", status_code=303)

    @app.get("/export")
    def export():
        return PlainTextResponse(notes["text"], headers={"Content-Disposition": 'attachment; filename="notes.txt"'})

    @app.websocket("/live")
    async def clock(socket: WebSocket):
        await socket.accept()
        log.info("live clock connected")
        try:
            while True:
                await socket.send_text(time.strftime("%H:%M:%S"))
                await asyncio.sleep(1)
        except Exception:  # the page went away (closed, reloaded or navigated): the clock stops
            pass

    return app
