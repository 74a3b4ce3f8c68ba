#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The open account list at rest, against a minimal Qt Quick window in the same run, under
Xvfb with a private session bus, accessibility bus and keyring (as the end-to-end tests):

1. CPU of the idle, unlocked window with 200 accounts over 60 s (goal: under 1 % of one
   core), and of the baseline window over the same time;
2. resident memory with 200 and with 1,000 accounts, and of the baseline window.

Usage: bench/account_list_idle.py [BUILD_DIR] [--seconds S]
"""

import argparse
import base64
import os
import sys
import time
from pathlib import Path

root = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(root / "tests" / "app"))
from gui_session import GuiSession, Tree, wait_until  # noqa: E402

MASTER = "Benchmark Master 42!"
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid: int) -> float:
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime + stime


def resident_mib(pid: int) -> float:
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024
    return 0.0


def idle_cpu_percent(pid: int, seconds: float) -> float:
    before, start = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return 100 * (cpu_seconds(pid) - before) / (time.monotonic() - start)


def links(first: int, count: int):
    return "".join(
        f"otpauth://totp/Service%20{i}:user{i}@example.com?issuer=Service%20{i}&secret="
        f"{base64.b32encode(os.urandom(20)).decode().rstrip('=')}\n"
        for i in range(first, first + count))


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=str(root / "build"))
    parser.add_argument("--seconds", type=float, default=60)
    arguments = parser.parse_args()
    build = Path(arguments.build)
    app = str(build / "src" / "app" / "tallowin")
    baseline = str(build / "bench" / "tallowin_quick_baseline")
    cli = str(build / "src" / "cli" / "tallowin-cli")

    with GuiSession() as session:
        def run_cli(*argv, text=""):
            done = session.run([cli, *argv, "--password-stdin"], input_text=f"{MASTER}\n{text}",
                               timeout=300)
            if done.returncode != 0:
                raise RuntimeError(done.stderr)

        init = session.run([cli, "init", "--password-stdin"], input_text=f"{MASTER}\n{MASTER}\n")
        if init.returncode != 0:
            print(init.stderr, file=sys.stderr)
            return 1
        run_cli("add", "-", text=links(0, 200))
        tree = Tree()

        tree.app_name = "QuickBaseline"
        process = session.launch(baseline)
        wait_until(lambda: tree.find("Ready", "label"), 60, "the baseline window")
        time.sleep(3)
        baseline_cpu = idle_cpu_percent(process.pid, arguments.seconds)
        baseline_rss = resident_mib(process.pid)
        process.terminate()
        process.wait(timeout=30)

        tree.app_name = "Tallowin"
        process = session.launch(app)  # the command line's unlock session opens the vault
        wait_until(lambda: sum(tree.role_of(n) == "list item" for n in tree.nodes()) >= 8, 60,
                   "the account list")
        time.sleep(3)
        app_cpu = idle_cpu_percent(process.pid, arguments.seconds)
        rss_200 = resident_mib(process.pid)

        run_cli("add", "-", text=links(200, 800))
        # The window sees the saved copy and rebuilds its list; that pass takes a moment.
        time.sleep(8)
        rss_1000 = resident_mib(process.pid)
        cpu_1000 = idle_cpu_percent(process.pid, min(20.0, arguments.seconds))
        process.terminate()
        process.wait(timeout=30)

    print(f"idle CPU over {arguments.seconds:.0f} s, 200 accounts: {app_cpu:.2f} % of one core "
          f"(goal < 1 %); minimal Qt Quick window: {baseline_cpu:.2f} %")
    print(f"idle CPU with 1,000 accounts (20 s): {cpu_1000:.2f} %")
    print(f"resident memory: 200 accounts {rss_200:.0f} MiB, 1,000 accounts {rss_1000:.0f} MiB; "
          f"baseline window {baseline_rss:.0f} MiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
