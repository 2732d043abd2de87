"""The example app as a one-module Django project: sign-in that lasts (Django's session in a signed cookie),
notes saved when the host stops, file upload and download, and a live clock as server-sent events."""

import os
import secrets
import time
from pathlib import Path

import django
from django.conf import settings
from django.http import HttpResponse, StreamingHttpResponse
from django.middleware.csrf import get_token
from django.shortcuts import redirect
from django.urls import path
from django.views.decorators.http import require_POST

# Each control has a fixed place, so that the page looks the same in every window (and the tests can click it).
PAGE = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Django example</title>
<style>
  body { font: 16px sans-serif; margin: 0; background: #eef3ea; color: #222; }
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
<h1>Django example</h1>
<form method="post" action="/sign-in">__CSRF__<input type="hidden" name="name" value="Ada">
  <button class="control" id="sign-in">__SIGN_IN__</button></form>
<form method="post" action="/upload" enctype="multipart/form-data">__CSRF__
  <label class="control" id="upload">Upload a file<input type="file" name="file" hidden
         onchange="this.form.submit()"></label></form>
<a class="control" id="export" href="/export">Download the notes</a>
<form method="post" action="/notes">__CSRF__
  <textarea id="notes" name="notes">__NOTES__</textarea>
  <button class="control" id="save">Keep the notes</button></form>
<div id="status">
  <div>__WHO__</div>
  <div>Uploaded: <span id="uploads">__UPLOADS__</span></div>
  <div>Live: <span id="live">connecting</span></div>
</div>
<script>
const live = new EventSource("/live");
live.onmessage = event => { document.getElementById("live").textContent = event.data; };
</script>
</body></html>
"""

state = None
log = None
notes = {"text": ""}


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")


def uploads():
    return state / "uploads"


def page(request):
    name = request.session.get("name")
    log.info("page for %s", name or "a visitor")
    csrf = f'<input type="hidden" name="csrfmiddlewaretoken" value="{get_token(request)}">'
    listed = ", ".join(sorted(item.name for item in uploads().iterdir())) or "nothing yet"
    return HttpResponse(PAGE.replace("__CSRF__", csrf).replace("__SIGN_IN__", "Signed in" if name else "Sign in as Ada")
                        .replace("__WHO__", f"Signed in as {escape(name)}." if name else "Not signed in.")
                        .replace("__UPLOADS__", escape(listed)).replace("__NOTES__", escape(notes["text"])))


@require_POST
def sign_in(request):
    request.session["name"] = request.POST.get("name", "")
    log.info("signed in %s", request.session["name"])
    return redirect("/")


@require_POST
def upload(request):
    received = request.FILES.get("file")
    if received:
        name = Path(received.name).name or "upload"
        with open(uploads() / name, "wb") as file:
            for chunk in received.chunks():
                file.write(chunk)
        log.info("uploaded %s", name)
    return redirect("/")


@require_POST
def keep_notes(request):
    notes["text"] = request.POST.get("notes", "")
    return redirect("/")


def export(request):
    response = HttpResponse(notes["text"], content_type="text/plain; charset=utf-8")
    response["Content-Disposition"] = 'attachment; filename="notes.txt"'
    return response


def live(request):
    log.info("live clock connected")

    def clock():
        while True:
            yield f"data: {time.strftime('%H:%M:%S')}\n\n"
            time.sleep(1)

    response = StreamingHttpResponse(clock(), content_type="text/event-stream")
    response["Cache-Control"] = "no-store"
    return response


urlpatterns = [
    path("", page),
    path("sign-in", sign_in),
    path("upload", upload),
    path("notes", keep_notes),
    path("export", export),
    path("live", live),
]


def set_up(folder, logger):
    """Configures Django for the app, keeping what lasts in folder (the user's folder for it)."""
    global state, log
    state, log = folder, logger
    uploads().mkdir(exist_ok=True)
    notes_file = state / "notes.txt"
    if notes_file.exists():
        notes["text"] = notes_file.read_text(encoding="utf-8")
    # The key that signs the session cookie stays from run to run, or every restart would sign the user out.
    key_file = state / "secret-key.txt"
    try:
        with os.fdopen(os.open(key_file, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "w") as file:
            file.write(secrets.token_urlsafe(50))
    except FileExistsError:
        pass
    settings.configure(
        DEBUG=False,
        SECRET_KEY=key_file.read_text(encoding="ascii"),
        ALLOWED_HOSTS=["127.0.0.1"],
        ROOT_URLCONF=__name__,
        INSTALLED_APPS=["django.contrib.sessions"],
        MIDDLEWARE=["django.contrib.sessions.middleware.SessionMiddleware",
                    "django.middleware.csrf.CsrfViewMiddleware"],
        # "Stay signed in": a signed session cookie for 30 days, which the launcher's profile keeps.
        SESSION_ENGINE="django.contrib.sessions.backends.signed_cookies",
        SESSION_COOKIE_AGE=30 * 86400,
        LOGGING_CONFIG=None,
    )
    django.setup()


def save():
    """The host is being stopped: what the user wrote is kept."""
    if state is not None:
        (state / "notes.txt").write_text(notes["text"], encoding="utf-8")
        log.info("notes saved")
