#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Whole-process figures of the application, each against a baseline in the same run, under
Xvfb with a private session bus, accessibility bus and keyring (as the end-to-end tests):

1. cold start to the lock screen's first frame, against a minimal Qt Quick window: from
   the launch until the accessibility tree shows the screen's title (the same observer for
   both programs; goal: at most 1.5 times the baseline);
2. Return pressed in the master-password field until the account list shows, against
   PBKDF2-HMAC-SHA256 with the vault's iteration count in this process (goal: at most
   1.2 times plus 30 ms);
3. resident memory of the idle lock screen (and of the baseline window).

Usage: bench/app_startup.py [BUILD_DIR] [--runs N]
"""

import argparse
import hashlib
import statistics
import sys
import time
from pathlib import Path

root = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(root / "tests" / "app"))
from gui_session import GuiSession, Tree, wait_until  # noqa: E402

MASTER = "Benchmark Master 42!"
ITERATIONS = 600_000  # the vault's key derivation rounds


def resident_mib(pid: int) -> float:
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024
    return 0.0


def time_to_show(session: GuiSession, tree: Tree, argv, app_name: str, label: str):
    tree.app_name = app_name
    start = time.monotonic()
    process = session.launch(*argv)
    wait_until(lambda: tree.find(label, "label"), 60, f"{label!r}", interval=0.002)
    return time.monotonic() - start, process


def stop(process) -> None:
    process.terminate()
    process.wait(timeout=30)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=str(root / "build"))
    parser.add_argument("--runs", type=int, default=5)
    arguments = parser.parse_args()
    build = Path(arguments.build)
    app = str(build / "src" / "app" / "tallowin")
    baseline = str(build / "bench" / "tallowin_quick_baseline")
    cli = str(build / "src" / "cli" / "tallowin-cli")

    with GuiSession() as session:
        init = session.run([cli, "init", "--password-stdin"], input_text=f"{MASTER}\n{MASTER}\n")
        if init.returncode != 0:
            print(init.stderr, file=sys.stderr)
            return 1
        tree = Tree()
        starts, baselines, unlocks, derivations = [], [], [], []
        app_rss = baseline_rss = 0.0
        for run in range(arguments.runs):
            session.run([cli, "lock"])
            seconds, process = time_to_show(session, tree, [baseline], "QuickBaseline", "Ready")
            baselines.append(seconds)
            time.sleep(1)  # idle
            baseline_rss = resident_mib(process.pid)
            stop(process)

            seconds, process = time_to_show(session, tree, [app], "Tallowin",
                                            "Unlock your vault")
            starts.append(seconds)
            time.sleep(1)  # idle on the lock screen
            app_rss = resident_mib(process.pid)

            field = next(n for n in tree.nodes() if tree.role_of(n) == "password text")
            x, y = tree.centre(field)
            session.xdotool("mousemove", str(x), str(y), "click", "1")
            session.xdotool("type", "--delay", "5", MASTER)
            begin = time.monotonic()
            session.xdotool("key", "Return")
            wait_until(lambda: tree.find("No accounts yet", "label"), 60, "the account list",
                       interval=0.002)
            unlocks.append(time.monotonic() - begin)
            stop(process)

            begin = time.monotonic()
            hashlib.pbkdf2_hmac("sha256", MASTER.encode(), b"0123456789abcdef", ITERATIONS)
            derivations.append(time.monotonic() - begin)

    def ms(values):
        return statistics.median(values) * 1000

    start, base = ms(starts), ms(baselines)
    unlock, derive = ms(unlocks), ms(derivations)
    print(f"runs: {arguments.runs} (medians)")
    print(f"start to lock screen: {start:.0f} ms; minimal Qt Quick window: {base:.0f} ms; "
          f"ratio {start / base:.2f} (goal <= 1.50)")
    print(f"password to account list: {unlock:.0f} ms; raw PBKDF2 ({ITERATIONS} rounds): "
          f"{derive:.0f} ms; goal <= {1.2 * derive + 30:.0f} ms "
          f"({'met' if unlock <= 1.2 * derive + 30 else 'missed'})")
    print(f"resident memory, idle lock screen: {app_rss:.0f} MiB; baseline window: "
          f"{baseline_rss:.0f} MiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
