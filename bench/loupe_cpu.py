#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The loupe's share of one core on a 1920 x 1080 Xvfb screen (goal: under 10%).

Measures the application's CPU time (user + system, from /proc) over the same span in three
states of one run: the account list at rest (the baseline), the loupe searching over an empty
area, and the loupe held over a QR code that is not a setup code (a code decoded every
round).

Usage: bench/loupe_cpu.py [BUILD_DIR] [SECONDS]   (defaults: build, 10)
"""

import os
import subprocess
import sys
import time
from pathlib import Path

root = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(root / "tests" / "app"))
from gui_session import GuiSession, Tree, wait_until  # noqa: E402

PASSWORD = "Loupe Bench Master 42!"
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid: int) -> float:
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def share(pid: int, seconds: float) -> float:
    start_cpu, start = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return 100.0 * (cpu_seconds(pid) - start_cpu) / (time.monotonic() - start)


def main() -> int:
    build = Path(sys.argv[1]) if len(sys.argv) > 1 else root / "build"
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    app_binary = build / "src" / "app" / "tallowin"
    cli_binary = build / "src" / "cli" / "tallowin-cli"
    with GuiSession(screen="1920x1080x24") as session:
        init = session.run([str(cli_binary), "init", "--password-stdin"],
                           input_text=f"{PASSWORD}\n{PASSWORD}\n")
        if init.returncode != 0:
            raise RuntimeError(init.stderr)
        session.env.update(dict(x.split("=", 1) for x in os.environ.get("LOUPE_BENCH_ENV", "").split() if "=" in x))
        app = session.start_app(str(app_binary))
        tree = Tree()
        tree.wait_for("No accounts yet", "label")
        session.xdotool("mousemove", "1900", "1060")
        time.sleep(1.0)  # start-up work settles
        baseline = share(app.pid, seconds)

        tree.press(tree.wait_for("Add Account", "push button"))
        tree.press(tree.wait_for("Scan the Screen", "push button"))
        tree.wait_for("Drag over a QR code", "label")
        time.sleep(1.0)
        searching = share(app.pid, seconds)

        # A code that is not a setup code, under the lens (the panel opens centred).
        picture = session.root / "not-setup.png"
        subprocess.run(["qrencode", "-o", str(picture), "-s", "4",
                        "https://example.com/not-a-setup-code"], check=True)
        width = int(subprocess.run(["identify", "-format", "%w", str(picture)],
                                   capture_output=True, text=True, check=True).stdout)
        lens = tree.wait_for("QR scanner", "image")
        extents = lens.get_extents(tree.Atspi.CoordType.SCREEN)
        cx, cy = extents.x + extents.width // 2, extents.y + extents.height // 2
        viewer = session.launch("display", "-geometry",
                                f"+{cx - width // 2}+{cy - width // 2}", str(picture))
        tree.wait_for("Not a 2FA setup code", "label", timeout=30)
        # The viewer is above the panel now, so raise nothing: the panel is always on top
        # with a window manager; here the code shows through the hole either way.
        time.sleep(1.0)
        decoding = share(app.pid, seconds)
        viewer.terminate()
        app.terminate()
        app.wait(timeout=30)

    print(f"Loupe CPU share of one core on 1920x1080 over {seconds:.0f} s:")
    print(f"  account list at rest (baseline): {baseline:5.1f} %")
    print(f"  loupe searching:                 {searching:5.1f} %")
    print(f"  loupe over a code every round:   {decoding:5.1f} %")
    print("  goal: loupe under 10 %")
    return 0


if __name__ == "__main__":
    sys.exit(main())
