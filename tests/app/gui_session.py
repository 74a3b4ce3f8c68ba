# SPDX-License-Identifier: GPL-3.0-or-later
"""A private desktop for driving the real tallowin binary from outside.

GuiSession starts, in this order: Xvfb on a free display, a D-Bus session bus of its own
(with DISPLAY and a private XDG_RUNTIME_DIR in its environment), the accessibility bus
(at-spi-bus-launcher, enabled through org.a11y.Status), and gnome-keyring-daemon with an
unlocked login keyring; then the application, with its own HOME. The test reads the
application through AT-SPI (python3-gi, Atspi 2.0) and moves the pointer and types with
xdotool. Everything is stopped by process group and by the PIDs the buses report.

Use /usr/bin/python3: another Python does not see python3-gi.
"""

import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path
from typing import Callable, Dict, List, Optional

KEYRING_PASSWORD = "gui keyring"
TOOLS = ["Xvfb", "xdotool", "xclip", "oathtool", "dbus-daemon", "dbus-send", "gnome-keyring-daemon"]
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
# An account row's accessible name: service, code and seconds left.
ROW_NAME = re.compile(r"^(.*), code (\d+), (\d+) seconds left$")
SKIP = 77


def in_ci() -> bool:
    return os.environ.get("CI", "").lower() in ("true", "1", "yes")


def missing_tools() -> List[str]:
    missing = [tool for tool in TOOLS if shutil.which(tool) is None]
    if not os.access(BUS_LAUNCHER, os.X_OK):
        missing.append(BUS_LAUNCHER)
    try:
        import gi  # noqa: F401

        gi.require_version("Atspi", "2.0")
        import Xlib  # noqa: F401
    except (ImportError, ValueError):
        missing.append("python3-gi with gir1.2-atspi-2.0, python3-xlib")
    return missing


def wait_until(condition: Callable[[], object], timeout: float, what: str,
               interval: float = 0.05):
    """Polls `condition` until it returns something true; fails after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out waiting for {what}")
        time.sleep(interval)


def _session_members(leader: int) -> List[int]:
    """Processes still in the session that `leader` started (start_new_session)."""
    members = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[3]) == leader and int(entry.name) != os.getpid():
            members.append(int(entry.name))
    return members


class GuiSession:
    def __init__(self, root: Optional[Path] = None, screen: str = "1024x768x24"):
        self.screen = screen
        self._own_root = root is None
        self.root = Path(tempfile.mkdtemp(prefix="tallowin-gui-")) if root is None else root
        self.home = self.root / "home"
        self.runtime = self.root / "run"
        self.env: Dict[str, str] = {}
        self.processes: List[subprocess.Popen] = []
        self.extra_pids: List[int] = []
        self.logs = []
        self.app: Optional[subprocess.Popen] = None

    # Start-up -----------------------------------------------------------------------------

    def start(self, timeout: float = 30.0) -> "GuiSession":
        self.home.mkdir(parents=True, exist_ok=True)
        self.runtime.mkdir(mode=0o700, parents=True, exist_ok=True)
        base = {k: v for k, v in os.environ.items()
                if k in ("PATH", "LANG", "LC_ALL", "ASAN_OPTIONS", "UBSAN_OPTIONS",
                         "LSAN_OPTIONS")}
        self.env = dict(base, HOME=str(self.home), XDG_RUNTIME_DIR=str(self.runtime),
                        XDG_DATA_HOME=str(self.home / ".local/share"),
                        XDG_CONFIG_HOME=str(self.home / ".config"),
                        XDG_CACHE_HOME=str(self.home / ".cache"),
                        LC_ALL=base.get("LC_ALL", "C.UTF-8"))
        self._start_x(timeout)
        self._start_session_bus(timeout)
        self._start_accessibility_bus(timeout)
        self._start_keyring(timeout)
        # The test process reads the tree through the same buses.
        os.environ.update({k: self.env[k] for k in
                           ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")})
        return self

    def _spawn(self, argv: List[str], name: str, **streams) -> subprocess.Popen:
        log = open(self.root / f"{name}.log", "ab")
        self.logs.append(log)
        process = subprocess.Popen(argv, env=self.env,
                                   stdin=streams.get("stdin", subprocess.DEVNULL),
                                   stdout=streams.get("stdout", log), stderr=log,
                                   start_new_session=True)
        self.processes.append(process)
        return process

    def log(self, name: str) -> str:
        try:
            return (self.root / f"{name}.log").read_text(errors="replace")[-4000:]
        except OSError:
            return ""

    def _start_x(self, timeout: float) -> None:
        """Xvfb on the first display number from a per-process start that no other server
        holds (several sessions may start at once: a server that lost the race exits, and
        the next number is tried)."""
        deadline = time.monotonic() + timeout
        first = 20 + os.getpid() % 200
        for number in range(first, first + 100):
            if Path(f"/tmp/.X{number}-lock").exists():
                continue
            xvfb = self._spawn(["Xvfb", f":{number}", "-screen", "0", self.screen,
                                "-nolisten", "tcp", "-noreset"], "xvfb")
            socket = Path(f"/tmp/.X11-unix/X{number}")
            while xvfb.poll() is None and not socket.exists():
                if time.monotonic() > deadline:
                    raise RuntimeError(f"Xvfb did not start: {self.log('xvfb')}")
                time.sleep(0.02)
            if xvfb.poll() is not None:
                self.processes.remove(xvfb)
                continue
            self.env["DISPLAY"] = f":{number}"
            probe = lambda: subprocess.run(["xdotool", "getmouselocation"], env=self.env,
                                           capture_output=True, timeout=10).returncode == 0
            if wait_until(lambda: probe() or xvfb.poll() is not None, timeout, "Xvfb") and \
                    xvfb.poll() is None:
                self._turn_off_key_repeat()
                return
            self.processes.remove(xvfb)
        raise RuntimeError(f"no display for Xvfb: {self.log('xvfb')}")

    def _turn_off_key_repeat(self) -> None:
        """A key that xdotool holds down longer than the repeat delay (0.66 s, easily reached
        on a busy machine between its press and its release) would otherwise type twice."""
        from Xlib import X, display

        screen = display.Display(self.env["DISPLAY"])
        try:
            screen.change_keyboard_control(auto_repeat_mode=X.AutoRepeatModeOff)
            screen.sync()
        finally:
            screen.close()

    def _start_session_bus(self, timeout: float) -> None:
        config = self.root / "session.conf"
        config.write_text(
            '<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"\n'
            ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
            "<busconfig>\n  <type>session</type>\n"
            f"  <listen>unix:path={self.runtime / 'bus'}</listen>\n"
            "  <auth>EXTERNAL</auth>\n"
            '  <policy context="default">\n'
            '    <allow send_destination="*" eavesdrop="true"/>\n'
            '    <allow eavesdrop="true"/>\n    <allow own="*"/>\n  </policy>\n'
            "</busconfig>\n")
        bus = self._spawn(["dbus-daemon", f"--config-file={config}", "--nofork",
                           "--print-address=1"], "session-bus", stdout=subprocess.PIPE)
        ready, _, _ = select.select([bus.stdout], [], [], timeout)
        address = bus.stdout.readline().decode().strip() if ready else ""
        if not address:
            raise RuntimeError(f"dbus-daemon did not start: {self.log('session-bus')}")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def dbus_send(self, *arguments: str) -> str:
        reply = subprocess.run(["dbus-send", "--session", "--print-reply", *arguments],
                               env=self.env, capture_output=True, timeout=10)
        return reply.stdout.decode(errors="replace")

    def _start_accessibility_bus(self, timeout: float) -> None:
        self._spawn([BUS_LAUNCHER, "--launch-immediately"], "a11y")
        wait_until(lambda: "string" in self.dbus_send(
            "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"),
            timeout, "the accessibility bus")
        self.dbus_send("--dest=org.a11y.Bus", "/org/a11y/bus",
                       "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                       "string:IsEnabled", "variant:boolean:true")

    def _start_keyring(self, timeout: float) -> None:
        keyring = self._spawn(["gnome-keyring-daemon", "--foreground", "--components=secrets",
                               "--unlock"], "keyring", stdin=subprocess.PIPE)
        keyring.stdin.write(KEYRING_PASSWORD.encode())
        keyring.stdin.close()

        def registered() -> bool:
            if keyring.poll() is not None:
                raise RuntimeError(f"gnome-keyring-daemon stopped: {self.log('keyring')}")
            return "boolean true" in self.dbus_send(
                "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets")

        wait_until(registered, timeout, "gnome-keyring-daemon on the session bus")

    def use_home(self, name: str) -> Path:
        """A fresh home folder for the processes started from now on (the buses, the
        keyring and the display stay)."""
        home = self.root / name
        home.mkdir(parents=True)
        self.home = home
        self.env.update(HOME=str(home), XDG_DATA_HOME=str(home / ".local/share"),
                        XDG_CONFIG_HOME=str(home / ".config"),
                        XDG_CACHE_HOME=str(home / ".cache"))
        return home

    # The application ----------------------------------------------------------------------

    def app_env(self) -> Dict[str, str]:
        return dict(self.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")

    def launch(self, binary: str, *arguments: str, cwd=None) -> subprocess.Popen:
        process = subprocess.Popen([binary, *arguments], env=self.app_env(), cwd=cwd,
                                   stdin=subprocess.DEVNULL,
                                   stdout=open(self.root / "app.log", "ab"),
                                   stderr=subprocess.STDOUT, start_new_session=True)
        self.processes.append(process)
        return process

    def start_app(self, binary: str, *arguments: str) -> subprocess.Popen:
        self.app = self.launch(binary, *arguments)
        return self.app

    def run(self, argv: List[str], input_text: Optional[str] = None,
            timeout: float = 60) -> subprocess.CompletedProcess:
        return subprocess.run(argv, env=self.env, input=input_text, capture_output=True,
                              text=True, timeout=timeout)

    def xdotool(self, *arguments: str) -> None:
        subprocess.run(["xdotool", *arguments], env=self.env, check=True, timeout=30,
                       capture_output=True)

    # Tear-down ----------------------------------------------------------------------------

    def _bus_pids(self) -> List[int]:
        """The processes that the buses report: the a11y bus daemon and the registry
        outlive the session bus, and are stopped by these PIDs, never by name."""
        pids = []
        for process in self.processes:
            pids.extend(_session_members(process.pid))
        return pids

    def stop(self) -> None:
        leftovers = set(self._bus_pids())
        for process in reversed(self.processes):
            for sig, grace in ((signal.SIGTERM, 5.0), (signal.SIGKILL, 5.0)):
                if process.poll() is not None:
                    break
                try:
                    os.killpg(process.pid, sig)
                except ProcessLookupError:
                    break
                try:
                    process.wait(timeout=grace)
                except subprocess.TimeoutExpired:
                    continue
        for pid in leftovers | set(self._bus_pids()):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for log in self.logs:
            log.close()
        self.logs = []
        if self._own_root and not os.environ.get("TALLOWIN_KEEP_GUI_LOGS"):
            shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self) -> "GuiSession":
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()


class Tree:
    """The application's accessibility tree, read through AT-SPI."""

    def __init__(self, app_name: str = "Tallowin"):
        import gi

        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi

        self.Atspi = Atspi
        self.app_name = app_name
        self._listener = None

    def application(self):
        desktop = self.Atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            child = desktop.get_child_at_index(index)
            if child is not None and (child.get_name() or "").lower() == self.app_name.lower():
                return child
        return None

    def nodes(self, showing_only: bool = True):
        app = self.application()
        if app is None:
            return []
        found = []
        stack = [app]
        while stack:
            node = stack.pop()
            try:
                states = node.get_state_set()
                count = node.get_child_count()
            except Exception:  # the object went away while we read it
                continue
            if showing_only and node is not app and not states.contains(
                    self.Atspi.StateType.SHOWING):
                continue
            found.append(node)
            for index in range(count - 1, -1, -1):
                try:
                    child = node.get_child_at_index(index)
                except Exception:
                    child = None
                if child is not None:
                    stack.append(child)
        return found

    def role_of(self, node) -> str:
        try:
            return node.get_role_name()
        except Exception:
            return ""

    def name_of(self, node) -> str:
        try:
            return node.get_name() or ""
        except Exception:
            return ""

    def find(self, name: str, role: Optional[str] = None):
        for node in self.nodes():
            if self.name_of(node) == name and (role is None or self.role_of(node) == role):
                return node
        return None

    def wait_for(self, name: str, role: Optional[str] = None, timeout: float = 30.0):
        return wait_until(lambda: self.find(name, role), timeout,
                          f"{role or 'object'} {name!r} on screen")

    # Short-lived texts ----------------------------------------------------------------------

    HEARD_EVENTS = ("object:state-changed:showing", "object:property-change:accessible-name")

    def watch(self) -> None:
        """Listens from now on, as a screen reader does, for objects that start showing or get
        a new name. A toast or a "Copied" mark that is gone again before a walk of the tree
        reaches it is still heard (a walk of a busy sanitizer build can take longer than a
        toast stays)."""
        if self._listener is not None:
            return
        self.heard: List[tuple] = []
        self._recording = True

        def on_event(event) -> None:
            if not self._recording:
                return
            try:
                if event.type.startswith("object:state-changed:") and event.detail1 != 1:
                    return
                self.heard.append((event.source.get_name() or "",
                                   event.source.get_role_name()))
            except Exception:  # the object went away before we asked
                pass

        self._listener = self.Atspi.EventListener.new(on_event)
        for kind in self.HEARD_EVENTS:
            self._listener.register(kind)

    def close(self) -> None:
        """Stops listening."""
        if self._listener is not None:
            for kind in self.HEARD_EVENTS:
                self._listener.deregister(kind)
            self._listener = None

    def _pump(self) -> None:
        from gi.repository import GLib

        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)

    def mark(self) -> int:
        """Now, in what was heard: `wait_heard` looks only at what comes after it. What
        arrived before is dropped unread."""
        self.watch()
        self._recording = False
        self._pump()
        self._recording = True
        return len(self.heard)

    def wait_heard(self, name: str, role: Optional[str], since: int, timeout: float = 30.0):
        """Waits until an object with this name (and role) showed up after the mark `since`,
        heard as an event or found on screen."""
        def heard() -> bool:
            self._pump()
            if any(n == name and (role is None or r == role) for n, r in self.heard[since:]):
                return True
            return self.find(name, role) is not None

        wait_until(heard, timeout, f"{role or 'object'} {name!r} shown")

    def centre(self, node):
        extents = node.get_extents(self.Atspi.CoordType.SCREEN)
        return extents.x + extents.width // 2, extents.y + extents.height // 2

    def texts_of(self, node) -> List[str]:
        """Everything a client can read from one object: name, description, its text and
        its value."""
        texts = [self.name_of(node)]
        try:
            texts.append(node.get_description() or "")
        except Exception:
            pass
        try:
            text = node.get_text_iface()
            if text is not None:
                texts.append(text.get_text(0, -1) or "")
        except Exception:
            pass
        try:
            value = node.get_value_iface()
            if value is not None:
                texts.append(str(value.get_current_value()))
        except Exception:
            pass
        return texts

    def press(self, node) -> None:
        """The AT-SPI "Press" action, as a screen reader uses it."""
        action = node.get_action_iface()
        for index in range(action.get_n_actions()):
            if action.get_action_name(index) in ("press", "Press", "click"):
                action.do_action(index)
                return
        raise AssertionError(f"{self.name_of(node)!r} has no press action")


class DesktopTestCase(unittest.TestCase):
    """One private desktop for all cases of a class (the AT-SPI client of this process stays
    bound to the accessibility bus it first met); each case has its own home folder and
    listens from its start as a screen reader does, so the application must also end
    cleanly with one listening."""

    session: GuiSession

    @classmethod
    def setUpClass(cls):
        cls.session = GuiSession().start()

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def setUp(self):
        self.session.use_home(self.id().rsplit(".", 1)[-1])
        self.tree = Tree()
        self.tree.watch()
        self.addCleanup(self.tree.close)

    # Reading the screen ------------------------------------------------------------------

    def rows(self):
        return [n for n in self.tree.nodes() if self.tree.role_of(n) == "list item"
                and ROW_NAME.match(self.tree.name_of(n))]

    def row_named(self, name: str):
        return next((n for n in self.rows()
                     if ROW_NAME.match(self.tree.name_of(n)).group(1) == name), None)

    def password_fields(self):
        fields = [n for n in self.tree.nodes() if self.tree.role_of(n) == "password text"]
        return sorted(fields, key=lambda node: self.tree.centre(node)[1])

    def wait_enabled(self, node):
        wait_until(lambda: node.get_state_set().contains(self.tree.Atspi.StateType.ENABLED),
                   10, f"{self.tree.name_of(node)!r} enabled")

    def fail_with_log(self, error: Exception):
        shown = "\n".join(f"{self.tree.role_of(n)}: {self.tree.name_of(n)!r}"
                          for n in self.tree.nodes())
        # The keyring says nothing unless something went wrong there (a client it choked on).
        keyring = self.session.log("keyring")
        raise AssertionError(f"{error}\n--- on screen ---\n{shown}\n"
                             f"--- application output ---\n{self.session.log('app')}"
                             + (f"\n--- keyring ---\n{keyring}" if keyring else ""))


def run_cases(use_programs: Callable[[str, str], None]) -> int:
    """The command line of a desktop test: --app PATH --cli PATH and unittest's own
    arguments. Exit codes: 0 passed, 1 failed, 77 skipped (a tool is missing; in CI that is
    a failure)."""
    import argparse

    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--cli", required=True)
    arguments, rest = parser.parse_known_args()
    use_programs(str(Path(arguments.app).resolve()), str(Path(arguments.cli).resolve()))
    missing = missing_tools()
    if missing:
        print(f"missing: {', '.join(missing)}", file=sys.stderr)
        return 1 if in_ci() else SKIP
    program = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1
