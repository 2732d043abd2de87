"""What every Lumenfold host does, whatever framework serves its page.

Copy this file beside your launcher_host.py (in scripts/ of the install directory). It uses Python's standard
library only, and does the parts of the host contract that do not depend on the framework:

    log = start_logging("My App")      # your log file, and anything printed or raised, in the state folder
    sock = listen()                    # 127.0.0.1, the previous run's port when it is free
    announce(sock)                     # launcher.port written whole; a stale launcher-error.txt removed
    ... import the heavy parts of your app, and serve on sock ...
    withdraw()                         # when you stop: launcher.port goes

and fail(reason) when the app cannot start: the launcher shows the user launcher-error.txt.
"""

import logging
import logging.handlers
import os
import socket
import sys
import tempfile
from pathlib import Path

# The script lies in scripts/ (or launcher/) under the install directory.
INSTALL_DIR = Path(__file__).resolve().parent.parent
PORT_FILE = INSTALL_DIR / "launcher.port"
LAST_PORT_FILE = INSTALL_DIR / "launcher.last-port"
ERROR_FILE = INSTALL_DIR / "launcher-error.txt"


def state_folder(app_name):
    """The user's folder for the app's log and saved state: the install directory belongs to the app and its
    updates, and may serve every user of the machine.

    Linux: $XDG_STATE_HOME/APP (~/.local/state/APP). Windows: %LOCALAPPDATA%\\APP.
    """
    if os.name == "nt":
        base = Path(os.environ.get("LOCALAPPDATA") or Path.home() / "AppData" / "Local")
    else:
        base = Path(os.environ.get("XDG_STATE_HOME") or Path.home() / ".local" / "state")
    folder = base / app_name
    folder.mkdir(parents=True, exist_ok=True)
    return folder


def start_logging(app_name):
    """Logs to host.log in the state folder, and sends standard output and error there too.

    The launcher gives the host no console: without this, a traceback after the start is lost.
    """
    path = state_folder(app_name) / "host.log"
    handler = logging.handlers.RotatingFileHandler(path, maxBytes=1 << 20, backupCount=2, encoding="utf-8")
    handler.setFormatter(logging.Formatter("%(asctime)s %(name)s %(levelname)s %(message)s"))
    root = logging.getLogger()
    root.addHandler(handler)
    root.setLevel(logging.INFO)
    stream = open(path, "a", encoding="utf-8", buffering=1)
    sys.stdout = sys.stderr = stream
    return logging.getLogger(app_name)


def write_whole(path, text):
    """Writes a file so that a reader only ever sees the whole of it: a temporary file, renamed into place."""
    fd, temporary = tempfile.mkstemp(prefix=f".{path.name}.", dir=path.parent)
    try:
        with os.fdopen(fd, "w", encoding="ascii") as file:
            file.write(text)
        os.replace(temporary, path)
    except BaseException:
        Path(temporary).unlink(missing_ok=True)
        raise


def previous_port():
    try:
        port = int(LAST_PORT_FILE.read_text(encoding="ascii").strip())
    except (OSError, ValueError):
        return 0
    return port if 0 < port < 65536 else 0


def listen(backlog=128):
    """A listening socket on 127.0.0.1: the previous run's port when it is free, else any free one.

    The page's origin is http://127.0.0.1:PORT, and the browser keeps cookies and storage per origin. On Linux
    SO_REUSEADDR lets the port be taken again while the last run's connections wait out TIME_WAIT (a quick
    restart); on Windows, where SO_REUSEADDR would let another program take the port from you, the port is
    held exclusively instead.
    """
    port = previous_port()
    for candidate in ([port] if port else []) + [0]:
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if os.name == "nt":
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_EXCLUSIVEADDRUSE, 1)
        else:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            sock.bind(("127.0.0.1", candidate))
            sock.listen(backlog)
            return sock
        except OSError:
            sock.close()
            if candidate == 0:
                raise
    raise OSError("no port")


def announce(sock):
    """Tells the launcher where the page is: call it once the socket listens."""
    port = sock.getsockname()[1]
    ERROR_FILE.unlink(missing_ok=True)
    write_whole(PORT_FILE, f"{port}\n")
    write_whole(LAST_PORT_FILE, f"{port}\n")
    return port


def withdraw():
    """The page is no longer served here."""
    PORT_FILE.unlink(missing_ok=True)


def fail(reason):
    """The app cannot start: the launcher tells the user, and points at this file. Exit with a code other than 0
    after it."""
    ERROR_FILE.write_text(reason, encoding="utf-8")
