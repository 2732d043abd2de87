"""The benchmark's runs: a program attaching to a host that already serves, the same watched on screen, and
Lumenfold starting its own host."""

import contextlib
import os
import shutil
import subprocess
import tempfile
import time

from processes import gone, kill_tree, memory_kib, now, reap_children, tree


class Peer:
    def __init__(self, name, title, command, environment=None, fresh_profile=None, timeline=None):
        self.name, self.title, self.command = name, title, command
        self.environment = environment or {}
        self.fresh_profile = fresh_profile
        # The timeline library preloaded into the program on screen runs (the launcher and the floor).
        self.timeline = timeline


@contextlib.contextmanager
def running(peer, desktop, timeline=False):
    """The peer's program started on the desktop (with a fresh profile where it takes one, and the timeline
    library when asked and the peer has it), and the monotonic time of its start; afterwards whatever is left of
    it is ended and its profile removed."""
    profile = tempfile.mkdtemp(prefix="lumenfold-bench-profile-") if peer.fresh_profile else None
    command = [part.replace("{profile}", profile or "") for part in peer.command]
    environment = desktop.environment({**os.environ, **peer.environment})
    if timeline and peer.timeline:
        environment["LD_PRELOAD"] = str(peer.timeline)
    started = now()
    process = subprocess.Popen(command, env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        yield process, started
    finally:
        if process.poll() is None:
            kill_tree(tree(process.pid))
        process.wait()
        reap_children()
        if profile:
            shutil.rmtree(profile, ignore_errors=True)


def attach_run(peer, desktop, log):
    """From exec to the page's request and to its first script with the host already serving; then memory once
    the page has settled, and close."""
    result = {}
    with running(peer, desktop) as (process, started):
        first_script, _ = log.wait("first-script", started)
        result["first_script_ms"] = (first_script - started) / 1e6
        result["page_ms"] = (log.events("page", started)[0][0] - started) / 1e6
        window = desktop.window(peer.title)
        time.sleep(3)
        members = tree(process.pid)
        own = memory_kib(process.pid)
        whole = [memory_kib(pid) for pid in members]
        result["rss_kib"], result["pss_kib"] = own
        result["tree_rss_kib"] = sum(rss for rss, _ in whole)
        result["tree_pss_kib"] = sum(pss for _, pss in whole)
        close_requested = now()
        desktop.close(window)
        process.wait(timeout=20)
        result["close_ms"] = (now() - close_requested) / 1e6
        time.sleep(0.2)
        kill_tree(members)
    return result


# The bench page's background, over nearly all of it.
PAGE_COLOUR = "14213d"

# The steps of a start that the timeline library and the host log, each the first after exec, by their keys.
TIMELINE_EVENTS = [("gtk_up_ms", "gtk-up"), ("engine_loaded_ms", "engine-loaded"),
                   ("web_process_up_ms", "web-process-up"), ("page_request_ms", "page"),
                   ("first_script_ms", "first-script")]


def screen_run(peer, desktop, log):
    """What a person sees when the program attaches to a host that already serves, looked at every 20 ms the same
    way for every program: from exec to the page's pixels on screen, and how long a window was on screen with no
    page in it yet; with the steps of the start before it where the program has the timeline library."""
    watcher = desktop.watch_page(PAGE_COLOUR)
    try:
        with running(peer, desktop, timeline=True) as (process, started):
            output, _ = watcher.communicate(timeout=40)
            if watcher.returncode != 0:
                raise TimeoutError(f"{peer.name}: the page never showed")
            shown, page = (int(stamp) for stamp in output.split())
            log.wait("first-script", started)
            result = {"page_on_screen_ms": (page - started) / 1e6, "blank_ms": (page - shown) / 1e6,
                      "window_on_screen_ms": (shown - started) / 1e6}
            for key, event in TIMELINE_EVENTS:
                found = log.events(event, started)
                if found:
                    result[key] = (found[0][0] - started) / 1e6
            members = tree(process.pid)
            desktop.close(desktop.window(peer.title))
            process.wait(timeout=20)
            time.sleep(0.2)
            kill_tree(members)
            return result
    finally:
        if watcher.poll() is None:
            watcher.kill()
            watcher.wait()


def cold_run(install, desktop, log, environment):
    """Lumenfold starts the host itself: exec to listening, listening to the launcher's probe, to the page request
    and to the first script, exec to first script, and from the close request to the launcher's exit and to the
    host being gone."""
    (install / "launcher.port").unlink(missing_ok=True)
    started = now()
    process = subprocess.Popen([str(install / "lumenfold")], env={**os.environ, **environment,
                               "DISPLAY": desktop.display}, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        listening, host = log.wait("listening", started)
        page, _ = log.wait("page", started)
        # The first connection after the host listens is the launcher's probe: the engine learns the port later.
        probe, _ = log.events("connection", listening)[0]
        first_script, _ = log.wait("first-script", started)
        window = desktop.window("Lumenfold")
        close_requested = now()
        desktop.close(window)
        process.wait(timeout=20)
        exited = now()
        while not gone(host) and now() - close_requested < 10e9:
            time.sleep(0.001)
        host_gone = now()
        return {"exec_to_listening_ms": (listening - started) / 1e6,
                "discovery_delay_ms": (page - listening) / 1e6,
                "listening_to_first_script_ms": (first_script - listening) / 1e6,
                "probe_delay_ms": (probe - listening) / 1e6,
                "cold_first_script_ms": (first_script - started) / 1e6,
                "close_to_exit_ms": (exited - close_requested) / 1e6,
                "close_to_host_gone_ms": (host_gone - close_requested) / 1e6}
    finally:
        if process.poll() is None:
            kill_tree(tree(process.pid))
        process.wait()
        reap_children()
