"""Processes, clocks and memory for the benchmark: the host's event log, process trees and their memory, and a
private X server with the window helper."""

import os
import pathlib
import signal
import subprocess
import time


def now():
    return time.monotonic_ns()


class Log:
    """The host's event lines: EVENT MONOTONIC_NS PID."""

    def __init__(self, path):
        self.path = path
        path.write_text("")

    def events(self, name, after=0):
        found = []
        for line in self.path.read_text().splitlines():
            event, stamp, pid = line.split()
            if event == name and int(stamp) >= after:
                found.append((int(stamp), int(pid)))
        return found

    def wait(self, name, after, timeout=30.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.events(name, after)
            if found:
                return found[0]
            time.sleep(0.005)
        raise TimeoutError(f"no {name} event within {timeout} s")


def children_map():
    children = {}
    for entry in pathlib.Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                text = (entry / "stat").read_text()
            except OSError:
                continue
            parent = int(text[text.rfind(")") + 2:].split()[1])
            children.setdefault(parent, []).append(int(entry.name))
    return children


def tree(pid):
    children = children_map()
    found, todo = [], [pid]
    while todo:
        current = todo.pop()
        found.append(current)
        todo.extend(children.get(current, []))
    return found


def memory_kib(pid):
    """Resident and proportional set size of one process, in KiB."""
    values = {"Rss:": 0, "Pss:": 0}
    try:
        for line in pathlib.Path(f"/proc/{pid}/smaps_rollup").read_text().splitlines():
            parts = line.split()
            if parts and parts[0] in values:
                values[parts[0]] = int(parts[1])
    except OSError:
        pass
    return values["Rss:"], values["Pss:"]


def gone(pid):
    try:
        text = pathlib.Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return True
    return text[text.rfind(")") + 2] in "ZX"


def kill_tree(pids):
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


def reap_children():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


class Desktop:
    """A private X server and the window helper."""

    def __init__(self, build):
        read, write = os.pipe()
        # No reset when the last program leaves, as on a desktop: a reset refuses the next program's
        # connection while it runs (one cold start in about fifty failed to open the display), and it threw
        # away what GDK keeps on the root window, so every program paid GDK's GL probe again.
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1600x1000x24",
                                      "-nolisten", "tcp", "-noreset"],
                                     pass_fds=[write], stderr=subprocess.DEVNULL)
        os.close(write)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read)
        self.display = ":" + number.decode().strip()
        self.xwin = str(build / "xwin")

    def environment(self, base):
        """base as a program on this desktop sees it."""
        return {**base, "DISPLAY": self.display}

    def window(self, title, timeout=30):
        result = subprocess.run([self.xwin, "wait", title, str(timeout)], env={**os.environ, "DISPLAY": self.display},
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise TimeoutError(f"no window titled {title!r}")
        return result.stdout.split()[0]

    def watch_page(self, colour, timeout=30):
        """The window helper watching the screen until the page (its background colour) shows; it prints when a
        window first showed and when the page did."""
        return subprocess.Popen([self.xwin, "page", colour, str(timeout)], env={**os.environ, "DISPLAY": self.display},
                                stdout=subprocess.PIPE, text=True)

    def close(self, window):
        subprocess.run([self.xwin, "close", window], env={**os.environ, "DISPLAY": self.display}, check=True)

    def stop(self):
        self.xvfb.kill()
        self.xvfb.wait()
