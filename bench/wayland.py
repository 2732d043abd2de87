#!/usr/bin/env python3
"""The benchmark's Wayland desktop: a headless sway of its own (software rendering, every window floating at
the size it asks for), started as "nobody" when the bench runs as root, since sway refuses root; root still
reaches its socket. Windows are found in sway's tree and closed by sway's own command; the screen is read with
grim.

  wayland.py watch SOCKET IPC RRGGBB SECONDS
      looks at the screen until the page shows and prints two monotonic times in ns: when a window of at least
      320 x 240 was first on screen (its place no longer the desktop's colour), and when half of it first
      showed the colour RRGGBB. A look (sway's tree,
      then grim's picture of the window) takes longer than the X11 watcher's 20 ms: about 30-60 ms here.
"""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

NOBODY = 65534
# The desktop's own colour where no window is: sway's clear colour, with no wallpaper program.
DESKTOP = 0x3F3F3F
CONFIG = """output HEADLESS-1 resolution 1600x1000
default_border none
default_floating_border none
for_window [app_id=".*"] floating enable
"""


def views(ipc):
    """Sway's windows, each as (id, title, x, y, width, height)."""
    result = subprocess.run(["swaymsg", "-s", ipc, "-t", "get_tree"], capture_output=True, text=True)
    found = []

    def walk(node):
        if node.get("pid") and node.get("name") is not None:
            r = node["rect"]
            found.append((node["id"], node["name"], r["x"], r["y"], r["width"], r["height"]))
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            walk(child)

    try:
        walk(json.loads(result.stdout))
    except json.JSONDecodeError:
        pass
    return found


def shares_of_colours(socket, view, colours):
    """For each colour (0xRRGGBB), the share of the window's pixels on screen, every 8th each way, within 8 of
    it."""
    _, _, x, y, width, height = view
    picture = subprocess.run(["grim", "-t", "ppm", "-g", f"{x},{y} {width}x{height}", "-"], capture_output=True,
                             env={**os.environ, "WAYLAND_DISPLAY": socket,
                                  "XDG_RUNTIME_DIR": str(pathlib.Path(socket).parent)}).stdout
    parts = picture.split(b"\n", 3)
    if len(parts) < 4 or parts[0] != b"P6":
        return [0.0 for _ in colours]
    columns, rows = (int(n) for n in parts[1].split())
    pixels = parts[3]
    wanted = [[(colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF] for colour in colours]
    looked, matched = 0, [0 for _ in colours]
    for row in range(0, rows, 8):
        for column in range(0, columns, 8):
            at = (row * columns + column) * 3
            looked += 1
            for index, want in enumerate(wanted):
                matched[index] += all(abs(pixels[at + i] - want[i]) <= 8 for i in range(3))
    return [count / looked if looked else 0.0 for count in matched]


def watch(socket, ipc, colour, seconds):
    """A window is on screen once its place no longer shows the desktop: sway lists a new window in its tree a
    moment before the screen shows it (its transaction waits for the window's answer to its size)."""
    shown = None
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        seen = time.monotonic_ns()
        large = [view for view in views(ipc) if view[4] >= 320 and view[5] >= 240]
        if large:
            page, desktop = shares_of_colours(socket, large[-1], [colour, DESKTOP])
            if desktop < 0.5:
                shown = shown or seen
            if page >= 0.5:
                print(shown or seen, seen, flush=True)
                return 0
        time.sleep(0.005)
    return 1


class WaylandDesktop:
    """A private headless sway."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="lumenfold-bench-wayland-")
        # The programs' own runtime folder, as a desktop session gives every program (Wayland's client library
        # wants one even for a socket named by its full path).
        self.runtime = tempfile.mkdtemp(prefix="lumenfold-bench-runtime-")
        pathlib.Path(self.folder, "config").write_text(CONFIG)
        as_root = os.getuid() == 0
        if as_root:
            for path in (self.folder, os.path.join(self.folder, "config")):
                os.chown(path, NOBODY, NOBODY)
        os.chmod(self.folder, 0o700)
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": self.folder,
                       "HOME": self.folder, "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman",
                       "WLR_LIBINPUT_NO_DEVICES": "1"}
        command = ["sway", "-c", os.path.join(self.folder, "config")]
        if as_root:
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + command
        self.sway = subprocess.Popen(command, env=environment, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        self.socket = os.path.join(self.folder, "wayland-1")
        self.ipc = None
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and self.sway.poll() is None:
            sockets = [name for name in os.listdir(self.folder) if name.startswith("sway-ipc.")]
            if sockets and os.path.exists(self.socket):
                self.ipc = os.path.join(self.folder, sockets[0])
                break
            time.sleep(0.02)
        if not self.ipc:
            self.stop()
            raise RuntimeError("sway did not start")

    def environment(self, base):
        """base as a program on this desktop sees it: the compositor's socket, and no X server."""
        changed = {**base, "WAYLAND_DISPLAY": self.socket, "XDG_RUNTIME_DIR": self.runtime}
        changed.pop("DISPLAY", None)
        changed.pop("GDK_BACKEND", None)
        return changed

    def window(self, title, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for view in views(self.ipc):
                if view[1] == title:
                    return view[0]
            time.sleep(0.02)
        raise TimeoutError(f"no window titled {title!r}")

    def watch_page(self, colour, timeout=30):
        return subprocess.Popen([sys.executable, __file__, "watch", self.socket, self.ipc, colour, str(timeout)],
                                stdout=subprocess.PIPE, text=True)

    def close(self, window):
        subprocess.run(["swaymsg", "-s", self.ipc, f"[con_id={window}] kill"], stdout=subprocess.DEVNULL,
                       check=True)

    def stop(self):
        if self.sway.poll() is None:
            self.sway.terminate()
            try:
                self.sway.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.sway.kill()
                self.sway.wait()
        shutil.rmtree(self.folder, ignore_errors=True)
        shutil.rmtree(self.runtime, ignore_errors=True)


if __name__ == "__main__" and len(sys.argv) == 6 and sys.argv[1] == "watch":
    sys.exit(watch(sys.argv[2], sys.argv[3], int(sys.argv[4], 16), float(sys.argv[5])))
