"""Lumenfold.exe under Wine with the test runtime (build/windows/tests): does a cold start cost the slower of
host and engine, or their sum? The runtime makes its browser in ENGINE_MS and the stand-in host listens
HOST_DELAY_MS after its start, as a real app does once its modules are loaded. Wine and the stand-ins say
nothing of real Windows' absolute times; only the ratio of a cold start to its slower part means anything."""

import os
import pathlib
import shutil
import subprocess
import tempfile
import time

from processes import kill_tree, now, reap_children, tree

ENGINE_MS = 700  # environment and controller together
HOST_DELAY_MS = 600
# The stand-in's environment comes after this, its controller after 30 ms more than controller-delay.
RUNTIME_BEHAVIOUR = f"environment-delay {ENGINE_MS // 2}\ncontroller-delay {ENGINE_MS - ENGINE_MS // 2 - 30}\n"


def built(windows_build):
    """True when the Windows build has the launcher and the stand-ins these runs need."""
    return all((windows_build / name).exists() for name in
               ["Lumenfold.exe", "tests/fake_loader.dll", "tests/fake_host.exe", "tests/wintool.exe"])


def wine_path(path):
    return "Z:" + str(path).replace("/", "\\")


def wait_for(condition, timeout=60.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = condition()
        if found:
            return found
        time.sleep(0.002)
    raise TimeoutError("Lumenfold.exe under Wine did not get there")


class WineInstall:
    """A Wine prefix of its own and an install folder with the stand-in runtime beside the launcher."""

    def __init__(self, windows_build, display):
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="lumenfold-bench-wine-"))
        self.build = windows_build
        self.environment = {**os.environ, "WINEPREFIX": str(self.work / "prefix"), "WINEDEBUG": "-all",
                            "DISPLAY": display}
        subprocess.run([str(pathlib.Path(__file__).resolve().parent.parent / "tools" / "wine-prefix")],
                       env=self.environment, check=True)
        self.install = self.work / "install"
        (self.install / "python").mkdir(parents=True)
        (self.install / "scripts").mkdir()
        shutil.copy(windows_build / "Lumenfold.exe", self.install / "Lumenfold.exe")
        shutil.copy(windows_build / "tests" / "fake_loader.dll", self.install / "WebView2Loader.dll")
        shutil.copy(windows_build / "tests" / "fake_host.exe", self.install / "python" / "pythonw.exe")
        (self.install / "scripts" / "launcher_host.py").write_text(f"ready-after {HOST_DELAY_MS}\n")
        (self.install / "runtime-behaviour.txt").write_text(RUNTIME_BEHAVIOUR)

    def page_requested(self, port):
        log = self.install / "webview2-log.txt"
        wanted = f"navigate http://127.0.0.1:{port}/"
        return log.exists() and wanted in log.read_text(errors="replace").splitlines()

    def port(self):
        try:
            return int((self.install / "launcher.port").read_text())
        except (OSError, ValueError):
            return 0

    def run(self, serving_port=0):
        """One start of the launcher: exec to page request, and to the host listening when it started one."""
        for name in ["launcher.port", "webview2-log.txt", "hosts-started.txt", "host-command.txt"]:
            (self.install / name).unlink(missing_ok=True)
        if serving_port:
            (self.install / "launcher.port").write_text(f"{serving_port}\n")
        started = now()
        process = subprocess.Popen(["wine", str(self.install / "Lumenfold.exe")], env=self.environment,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            listening = serving_port and started
            if not serving_port:
                wait_for(self.port)
                listening = now()
            wait_for(lambda: self.page_requested(self.port()))
            page = now()
            return {"page_ms": (page - started) / 1e6, "listening_ms": (listening - started) / 1e6}
        finally:
            kill_tree(tree(process.pid))
            process.wait()
            reap_children()
            # The launcher's end takes its host with it (its job); the next start finds none.
            time.sleep(0.5)

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.environment, check=False)
        subprocess.run(["wineserver", "-w"], env=self.environment, check=False)
        shutil.rmtree(self.work, ignore_errors=True)


def windows_runs(windows_build, display, runs):
    """Per run: an attach to a host that serves already (the engine alone, with the launcher's own start) and a
    cold start on the slow stand-in host."""
    wine = WineInstall(windows_build, display)
    service = None
    try:
        port_file = wine.work / "service-port.txt"
        service = subprocess.Popen(["wine", str(windows_build / "tests" / "wintool.exe"), "listen",
                                    wine_path(port_file)], env=wine.environment, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        serving = wait_for(lambda: port_file.exists() and int(port_file.read_text() or 0))
        results = []
        wine.run()  # Wine's first start of a program loads more than the later ones do
        for _ in range(runs):
            attach = wine.run(serving)
            cold = wine.run()
            results.append({"attach_page_ms": attach["page_ms"], "cold_page_ms": cold["page_ms"],
                            "cold_listening_ms": cold["listening_ms"]})
        return results
    finally:
        if service:
            kill_tree(tree(service.pid))
            service.wait()
        wine.stop()
