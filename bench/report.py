"""The benchmark's report: the table of every measure, and the goals, each checked in the same run."""

import datetime
import os
import platform
import shutil
import statistics
import subprocess
import tempfile

LUMENFOLD = "Lumenfold"
FLOOR = "floor (GTK + WebKitGTK)"
PYWEBVIEW = "pywebview (GTK)"
CHROMIUM = "chromium --app"
LOADED = "on screen, the other core busy"
WAYLAND = "on screen, Wayland (headless sway)"


def spread(values):
    return min(values), statistics.median(values), max(values)


def version_of(command):
    try:
        return subprocess.run(command, capture_output=True, text=True, timeout=30).stdout.strip().splitlines()[0]
    except (OSError, IndexError, subprocess.TimeoutExpired):
        return "unknown"


def source_version(root):
    """The commit measured, marked dirty when the sources differ from it (this script's own results aside)."""
    commit = version_of(["git", "-C", str(root), "describe", "--always"])
    changed = subprocess.run(["git", "-C", str(root), "diff", "--quiet", "HEAD", "--", ".",
                              ":(exclude)bench/results.md"], check=False).returncode != 0
    return commit + ("-dirty" if changed else "")


def stripped_size(path):
    if not path.exists():
        return None
    with tempfile.TemporaryDirectory() as folder:
        copy = os.path.join(folder, path.name)
        shutil.copy(path, copy)
        subprocess.run(["strip", "--strip-all", copy], check=False, stderr=subprocess.DEVNULL)
        return os.path.getsize(copy)


class Goal:
    """One goal: a median of Lumenfold's, alone or over the same median of a peer's, at most limit. Its label is
    made from what it compares."""

    def __init__(self, measure, series, key, limit, peer=None, peer_series="attach", peer_key=None, unit=""):
        self.measure, self.series, self.key, self.limit = measure, series, key, limit
        self.peer, self.peer_series, self.peer_key, self.unit = peer, peer_series, peer_key or key, unit

    def label(self):
        if self.peer == LUMENFOLD:
            return f"{self.measure}: Lumenfold's {self.series} / its {self.peer_series} <= {self.limit:.2f}"
        if self.peer:
            return f"{self.measure}: Lumenfold / {self.peer} <= {self.limit:.2f}"
        return f"{self.measure}: Lumenfold's median <= {self.limit:g} {self.unit}"

    def value(self, results):
        own = statistics.median(r[self.key] for r in results[self.series][LUMENFOLD])
        if not self.peer:
            return own
        return own / statistics.median(r[self.peer_key] for r in results[self.peer_series][self.peer])


GOALS = [
    Goal("attach: exec to first script", "attach", "first_script_ms", 1.00, peer=FLOOR),
    Goal("attach: exec to first script", "attach", "first_script_ms", 0.70, peer=PYWEBVIEW),
    Goal("cold, host ready before the engine: exec to first script", "cold", "cold_first_script_ms", 1.00,
         peer=LUMENFOLD, peer_key="first_script_ms"),
    Goal("cold, host listening after 1.5 s: host listening to first script", "slow_cold",
         "listening_to_first_script_ms", 150, unit="ms"),
    Goal("memory, own process PSS", "attach", "pss_kib", 1.00, peer=FLOOR),
    Goal("memory, own process PSS", "attach", "pss_kib", 0.85, peer=PYWEBVIEW),
    Goal("memory, own process PSS", "attach", "pss_kib", 1.00, peer=CHROMIUM),
    Goal("memory, process tree PSS", "attach", "tree_pss_kib", 1.00, peer=FLOOR),
    Goal("memory, process tree PSS", "attach", "tree_pss_kib", 1.00, peer=PYWEBVIEW),
    Goal("memory, process tree PSS", "attach", "tree_pss_kib", 1.00, peer=CHROMIUM),
    Goal("close request to exit (attach)", "attach", "close_ms", 1.00, peer=PYWEBVIEW),
    Goal("close request to exit (attach)", "attach", "close_ms", 1.00, peer=CHROMIUM),
    Goal("cold: close request to launcher exit", "cold", "close_to_exit_ms", 200, unit="ms"),
    Goal("on screen: exec to the page's pixels", "screen", "page_on_screen_ms", 0.60, peer=FLOOR,
         peer_series="screen"),
    Goal("on screen: a window showing no page", "screen", "blank_ms", 50, unit="ms"),
    Goal(f"{LOADED}: exec to the page's pixels", "screen_loaded", "page_on_screen_ms", 0.60, peer=FLOOR,
         peer_series="screen_loaded"),
    Goal(f"{LOADED}: a window showing no page", "screen_loaded", "blank_ms", 50, unit="ms"),
    Goal(f"{WAYLAND}: a window showing no page", "wayland_screen", "blank_ms", 50, unit="ms"),
]
EXE_LIMIT_KIB = 1024
WINDOWS_COLD_LIMIT = 1.10
WINDOWS_COLD_GOAL = ("Windows under Wine, test runtime and host (a ratio only: it says nothing of real Windows' "
                     "times): cold exec to page request / the slower of host listening and the engine's attach "
                     f"<= {WINDOWS_COLD_LIMIT:.2f}")


def windows_cold_over_slower(windows):
    """A cold start's page request over the slower of its parts: the host's start, and the launcher's start with
    its browser (an attach). 1 when the two overlap wholly; their sum, as when one waits for the other, is far
    above 1."""
    slower = max(statistics.median(r["cold_listening_ms"] for r in windows),
                 statistics.median(r["attach_page_ms"] for r in windows))
    return statistics.median(r["cold_page_ms"] for r in windows) / slower

COLD_ROWS = [("exec_to_listening_ms", "exec to host listening"),
             ("probe_delay_ms", "host listening to the launcher's probe"),
             ("discovery_delay_ms", "host listening to page request"),
             ("listening_to_first_script_ms", "host listening to first script"),
             ("cold_first_script_ms", "exec to first script"),
             ("close_to_exit_ms", "close request to launcher exit"),
             ("close_to_host_gone_ms", "close request to host gone")]
SCREEN_ROWS = [("page_on_screen_ms", "on screen: exec to the page's pixels"),
               ("blank_ms", "on screen: a window showing no page")]
# The start's steps, in the order they come, from the screen runs of the programs with the timeline library.
TIMELINE_ROWS = [("gtk_up_ms", "GTK up"), ("engine_loaded_ms", "engine loaded"),
                 ("web_process_up_ms", "web process up"), ("page_request_ms", "page request"),
                 ("first_script_ms", "first script"), ("window_on_screen_ms", "a window on screen"),
                 ("page_on_screen_ms", "the page on screen")]
ATTACH_ROWS = [("close_ms", "close request to exit (attach)", "ms", 1),
               ("rss_kib", "memory, own process RSS", "MiB", 1024), ("pss_kib", "memory, own process PSS", "MiB", 1024),
               ("tree_rss_kib", "memory, process tree RSS", "MiB", 1024),
               ("tree_pss_kib", "memory, process tree PSS", "MiB", 1024)]


def timeline_table(peers, results):
    """The medians of each step of the start, from exec, for the programs with the timeline library, quiet and
    with the other core busy, side by side."""
    timed = [peer for peer in peers if peer.timeline]
    columns = [(series, peer, f"{peer.name}{', other core busy' if series == 'screen_loaded' else ''}")
               for series in ("screen", "screen_loaded") for peer in timed]
    lines = ["", "Timeline of a start on screen (median ms from exec; the timeline library preloaded into each):",
             "", "| step | " + " | ".join(name for _, _, name in columns) + " |",
             "|---|" + "---|" * len(columns)]
    for key, step in TIMELINE_ROWS:
        cells = []
        for series, peer, _ in columns:
            values = [r[key] for r in results[series][peer.name] if key in r]
            cells.append(f"{statistics.median(values):.0f}" if values else "-")
        lines.append(f"| {step} | " + " | ".join(cells) + " |")
    return lines


def report(root, build, smoke, runs, peers, results, slow_host_delay):
    """The table of every measure and, unless this is the smoke run, the goals; printed, and written to
    bench/results.md after a full run."""
    lines = []
    cpu = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo") if line.startswith("model name")),
               platform.processor())
    lines.append(f"# Lumenfold benchmark, {datetime.date.today().isoformat()}")
    lines.append("")
    lines.append(f"Machine: {cpu}, {os.cpu_count()} cores. Runs per program: {runs}. Under Xvfb (and a headless "
                 "sway), one page and host.")
    versions = {"Lumenfold": source_version(root),
                "WebKitGTK (4.1)": version_of(["pkg-config", "--modversion", "webkit2gtk-4.1"])}
    if not smoke:
        versions["pywebview"] = version_of(["dpkg-query", "-W", "-f", "${Version}", "python3-webview"])
        versions["WebKitGTK (4.0, pywebview's)"] = version_of(["dpkg-query", "-W", "-f", "${Version}",
                                                               "gir1.2-webkit2-4.0"])
        versions["chromium"] = version_of(["chromium", "--version"])
    lines.append("Versions: " + "; ".join(f"{name} {value}" for name, value in versions.items()) + ".")
    lines.append("Memory: sampled in every run, 3 s after the window appeared. On screen: the screen looked at every "
                 "20 ms by a separate process, the same way for every program; the page is on screen once half of "
                 "the program's window shows its background, and a window showing no page is on screen from the "
                 "first look that finds it until then. Screen runs are made twice: quiet, and with a process keeping "
                 "one core busy; and once more on a headless Wayland compositor (sway) for the GTK programs, "
                 "looked at with grim, each look taking 30-60 ms.")
    lines.append("")
    lines.append("| measure | program | min | median | max |")
    lines.append("|---|---|---|---|---|")

    def row(measure, program, values, unit, scale=1):
        low, middle, high = (value / scale for value in spread(values))
        lines.append(f"| {measure} | {program} | {low:.0f} {unit} | {middle:.0f} {unit} | {high:.0f} {unit} |")

    for key, measure in [("first_script_ms", "attach: exec to first script"),
                         ("page_ms", "attach: exec to page request")]:
        for peer in peers:
            row(measure, peer.name, [r[key] for r in results["attach"][peer.name]], "ms")
    for series, label in [("screen", None), ("screen_loaded", LOADED), ("wayland_screen", WAYLAND)]:
        for key, measure in SCREEN_ROWS:
            for peer in peers:
                if peer.name in results.get(series, {}):
                    row(measure.replace("on screen", label) if label else measure, peer.name,
                        [r[key] for r in results[series][peer.name]], "ms")
    for series, label in [("cold", "cold"), ("slow_cold", f"cold, host listening after {slow_host_delay} s")]:
        for key, measure in COLD_ROWS:
            row(f"{label}: {measure}", LUMENFOLD, [r[key] for r in results[series][LUMENFOLD]], "ms")
    for peer in peers:
        for key, measure, unit, scale in ATTACH_ROWS:
            row(measure, peer.name, [r[key] for r in results["attach"][peer.name]], unit, scale)
    windows = results.get("windows", [])
    for key, measure in [("attach_page_ms", "attach: exec to page request"),
                         ("cold_listening_ms", "cold: exec to host listening"),
                         ("cold_page_ms", "cold: exec to page request")]:
        if windows:
            row(f"Windows under Wine, test runtime and host: {measure}", LUMENFOLD, [r[key] for r in windows], "ms")
    linux_size = stripped_size(build / "lumenfold")
    windows_size = stripped_size(root / "build" / "windows" / "Lumenfold.exe")
    lines.append(f"| size, stripped | build/linux/lumenfold | | {linux_size / 1024:.0f} KiB | |")
    if windows_size:
        lines.append(f"| size, stripped | build/windows/Lumenfold.exe | | {windows_size / 1024:.0f} KiB | |")

    lines.extend(timeline_table(peers, results))
    if not smoke:
        lines.append("")
        lines.append("| goal | measured | met |")
        lines.append("|---|---|---|")
        checked = [(goal.label(), goal.value(results), goal.limit) for goal in GOALS]
        if windows_size:
            checked.append((f"size of Lumenfold.exe <= {EXE_LIMIT_KIB} KiB", windows_size / 1024, EXE_LIMIT_KIB))
        if windows:
            checked.append((WINDOWS_COLD_GOAL, windows_cold_over_slower(windows), WINDOWS_COLD_LIMIT))
        for label, value, limit in checked:
            lines.append(f"| {label} | {value:.2f} | {'yes' if value <= limit else 'no'} |")

    text = "\n".join(lines) + "\n"
    print(text)
    if not smoke:
        (root / "bench" / "results.md").write_text(text)
