# SPDX-License-Identifier: GPL-3.0-or-later
"""The real tallowin binary under Xvfb, in a private D-Bus session with gnome-keyring,
driven from outside through the accessibility tree and the pointer.

Usage: /usr/bin/python3 test_app_end_to_end.py --app PATH --cli PATH
Exit codes: 0 passed, 1 failed, 77 skipped (a tool is missing; in CI that is a failure).
"""

import shutil
import struct
import subprocess
import sys
import threading
import time
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import gui_session  # noqa: E402
from gui_session import ROW_NAME, DesktopTestCase, GuiSession, wait_until  # noqa: E402

APP = ""
CLI = ""
MASTER = "Gui Master 42 passw0rd!"
WRONG = "not my password"
CREATE_TITLE = "Create a master password"
UNLOCK_TITLE = "Unlock your vault"
EMPTY_LIST = "No accounts yet"
WRONG_PASSWORD = "Incorrect password. Please try again."
PASSWORD_LABELS = {"Master password", "Confirm master password", "Password"}
# name, link, (algorithm, digits, period) for oathtool
ACCOUNTS = [
    ("GitHub", "otpauth://totp/GitHub:me@example.com?secret=JBSWY3DPEHPK3PXP&issuer=GitHub",
     "JBSWY3DPEHPK3PXP", ("sha1", 6, 30)),
    ("Example", "otpauth://totp/Example:you?secret=GEZDGNBVGY3TQOJQ&issuer=Example"
     "&algorithm=SHA256&digits=8&period=60", "GEZDGNBVGY3TQOJQ", ("sha256", 8, 60)),
    ("Gitea", "otpauth://totp/Gitea:dev?secret=MFRGGZDFMZTWQ2LK&issuer=Gitea",
     "MFRGGZDFMZTWQ2LK", ("sha1", 6, 30)),
]


class ScreenReads:
    """Every GetImage request any client sends to the X server, seen through the RECORD
    extension: (drawable, x, y, width, height)."""

    GET_IMAGE = 73

    def __init__(self, display_name: str):
        from Xlib import display
        from Xlib.ext import record

        self.record = record
        self.control = display.Display(display_name)
        self.data = display.Display(display_name)
        self.root = self.control.screen().root.id
        self.requests = []
        self.context = self.control.record_create_context(0, [record.AllClients], [{
            "core_requests": (self.GET_IMAGE, self.GET_IMAGE), "core_replies": (0, 0),
            "ext_requests": (0, 0, 0, 0), "ext_replies": (0, 0, 0, 0),
            "delivered_events": (0, 0), "device_events": (0, 0), "errors": (0, 0),
            "client_started": False, "client_died": False}])
        self.control.sync()  # the context exists before the other connection enables it
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        self.data.record_enable_context(self.context, self._take)

    def _take(self, reply):
        if reply.category != self.record.FromClient or len(reply.data) < 20:
            return
        opcode, _, _, drawable, x, y, width, height = struct.unpack("<BBHIhhHH", reply.data[:16])
        if opcode == self.GET_IMAGE:
            self.requests.append((drawable, x, y, width, height))

    def of_root(self):
        return [r for r in self.requests if r[0] == self.root]

    def stop(self):
        self.control.record_disable_context(self.context)
        self.control.flush()
        self.thread.join(timeout=10)
        self.control.record_free_context(self.context)
        self.control.close()


def oathtool(secret: str, parameters, unix_time: float) -> str:
    algorithm, digits, period = parameters
    return subprocess.run(["oathtool", f"--totp={algorithm}", "-d", str(digits), "-s",
                           f"{period}s", "-N", f"@{int(unix_time)}", "-b", secret],
                          capture_output=True, text=True, check=True, timeout=10).stdout.strip()


def write_solid_png(path: Path, side: int, rgba) -> None:
    """A square PNG of one colour."""
    def chunk(kind: bytes, data: bytes) -> bytes:
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(b"\x00" + bytes(rgba) * side for _ in range(side))
    path.write_bytes(b"\x89PNG\r\n\x1a\n"
                     + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0))
                     + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def close_window(session: GuiSession, pid: int) -> None:
    """What a window manager does for the close button: WM_DELETE_WINDOW to the window."""
    from Xlib import X, display, protocol

    screen = display.Display(session.env["DISPLAY"])
    try:
        root = screen.screen().root
        pid_atom = screen.intern_atom("_NET_WM_PID")
        protocols = screen.intern_atom("WM_PROTOCOLS")
        delete = screen.intern_atom("WM_DELETE_WINDOW")
        for window in root.query_tree().children:
            owner = window.get_full_property(pid_atom, X.AnyPropertyType)
            if owner is None or pid not in owner.value:
                continue
            attributes = window.get_attributes()
            if attributes.map_state != X.IsViewable:
                continue
            event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                                 data=(32, [delete, X.CurrentTime, 0, 0, 0]))
            window.send_event(event)
        # A round trip before the connection closes: the server drops requests of a client
        # that hung up before it read them, so a plain flush could lose the message.
        screen.sync()
    finally:
        screen.close()


def app_windows(session: GuiSession, pid: int) -> str:
    """The top-level windows of a process: name, whether mapped, geometry."""
    from Xlib import X, display

    screen = display.Display(session.env["DISPLAY"])
    try:
        pid_atom = screen.intern_atom("_NET_WM_PID")
        lines = []
        for window in screen.screen().root.query_tree().children:
            owner = window.get_full_property(pid_atom, X.AnyPropertyType)
            if owner is None or pid not in owner.value:
                continue
            geometry = window.get_geometry()
            mapped = window.get_attributes().map_state == X.IsViewable
            lines.append(f"{window.get_wm_name()!r} {'mapped' if mapped else 'unmapped'} "
                         f"{geometry.width}x{geometry.height}+{geometry.x}+{geometry.y}")
        return "\n".join(lines)
    finally:
        screen.close()


class AppTest(DesktopTestCase):
    # Helpers ------------------------------------------------------------------------------

    def click(self, node) -> None:
        x, y = self.tree.centre(node)
        self.session.xdotool("mousemove", str(x), str(y), "click", "1")

    def type_into(self, field, text: str) -> None:
        """Clicks the field (keys go to the window under the pointer) and types, checking
        after every few characters that no client can read what was typed."""
        self.click(field)
        wait_until(lambda: field.get_state_set().contains(self.tree.Atspi.StateType.FOCUSED),
                   10, "the field's focus")
        for start in range(0, len(text), 4):
            self.session.xdotool("type", "--delay", "15", text[start:start + 4])
            self.assert_no_password_in_tree(text[:start + 4])

    def assert_no_password_in_tree(self, typed: str) -> None:
        for node in self.tree.nodes(showing_only=False):
            texts = self.tree.texts_of(node)
            if self.tree.role_of(node) == "password text":
                # Nothing but the field's label: not one character of the password.
                for value in texts:
                    self.assertIn(value, PASSWORD_LABELS | {""},
                                  f"a password field exposes {value!r}")
            elif len(typed) >= 4:
                for value in texts:
                    self.assertNotIn(typed, value, "the password appears in the tree")

    def quit_by_closing(self, app) -> None:
        """Closes the window as the window manager's close button does; the application must
        end with status 0. One that does not end fails with its threads' stacks."""
        close_window(self.session, app.pid)
        try:
            status = app.wait(timeout=30)
        except subprocess.TimeoutExpired:
            windows = app_windows(self.session, app.pid)
            stacks = subprocess.run(["gdb", "-p", str(app.pid), "-batch", "-ex",
                                     "thread apply all bt"], capture_output=True, text=True,
                                    timeout=60).stdout[-20000:]
            self.fail(f"the application did not end after its window was closed\n"
                      f"--- its windows ---\n{windows}\n"
                      f"--- threads ---\n{stacks}\n--- output ---\n{self.session.log('app')}")
        self.assertEqual(status, 0, self.session.log("app"))

    def cli(self, *arguments: str):
        return self.session.run([CLI, *arguments])

    def start_app(self, *arguments: str):
        app = self.session.start_app(APP, *arguments)
        self.addCleanup(self.stop_app, app)
        return app

    @staticmethod
    def stop_app(app) -> None:
        if app.poll() is None:
            app.kill()
            app.wait(timeout=30)

    def create_vault(self):
        self.tree.wait_for(CREATE_TITLE, "label")
        master, confirm = self.password_fields()
        self.type_into(master, MASTER)
        self.type_into(confirm, MASTER)
        create = self.tree.wait_for("Create Vault", "push button")
        self.wait_enabled(create)
        self.tree.press(create)  # the screen reader's "Press"
        self.tree.wait_for(EMPTY_LIST, "label")

    def lock_from_menu(self):
        self.click(self.tree.wait_for("Vault", "menu bar"))
        self.click(self.tree.wait_for("Lock", "menu item"))
        self.tree.wait_for(UNLOCK_TITLE, "label")

    def unlock(self, password: str):
        (field,) = self.password_fields()
        self.type_into(field, password)
        self.session.xdotool("key", "Return")

    # Cases --------------------------------------------------------------------------------

    def test_create_lock_unlock_and_quit_by_closing(self):
        app = self.start_app()
        try:
            self.create_vault()
            listed = self.cli("list")
            self.assertEqual(listed.returncode, 0, listed.stderr)
            # It holds the vault key now: no core file may be written of it.
            limits = Path(f"/proc/{app.pid}/limits").read_text()
            self.assertRegex(limits, r"Max core file size\s+0\s+0\s")

            self.lock_from_menu()
            self.unlock(WRONG)
            self.tree.wait_for(WRONG_PASSWORD)
            wait_until(lambda: self.password_fields(), 10, "the password field")
            self.unlock(MASTER)
            self.tree.wait_for(EMPTY_LIST, "label")
        except (AssertionError, TimeoutError) as error:
            self.fail_with_log(error)

        self.quit_by_closing(app)

    def test_links_file_opened_by_a_second_launch_is_imported(self):
        links = self.session.home / "links.txt"
        links.write_text("otpauth://totp/GitHub:me@example.com?secret=JBSWY3DPEHPK3PXP\n"
                         "otpauth://totp/Example:you?secret=GEZDGNBVGY3TQOJQ&issuer=Example\n")
        self.init_vault()
        self.assertEqual(self.cli("lock").returncode, 0)

        app = self.start_app()
        try:
            self.tree.wait_for(UNLOCK_TITLE, "label")
            # `tallowin FILE` while the first one runs: it hands the file over and exits;
            # the file waits for the unlock.
            second = self.session.launch(APP, "links.txt", cwd=self.session.home)
            self.assertEqual(second.wait(timeout=60), 0, self.session.log("app"))
            self.assertIsNone(app.poll())
            since = self.tree.mark()
            self.unlock(MASTER)
            self.tree.wait_for("GitHub", "label")
            self.tree.wait_for("Example", "label")
            self.tree.wait_heard("Imported 2 accounts", "label", since)
        except (AssertionError, TimeoutError) as error:
            self.fail_with_log(error)
        self.assert_listed("GitHub", "Example")
        self.quit_by_closing(app)

    # The account list -------------------------------------------------------------------

    def init_vault(self):
        init = self.session.run([CLI, "init", "--password-stdin"],
                                input_text=f"{MASTER}\n{MASTER}\n")
        self.assertEqual(init.returncode, 0, init.stderr)

    def assert_listed(self, *names: str) -> None:
        """The command line lists these accounts."""
        listed = self.cli("list")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        for name in names:
            self.assertIn(name, listed.stdout)

    def cli_with_password(self, *arguments: str, input_text: str = ""):
        return self.session.run([CLI, *arguments, "--password-stdin"],
                                input_text=f"{MASTER}\n{input_text}")

    def clipboard(self) -> str:
        return self.session.run(["xclip", "-selection", "clipboard", "-o"]).stdout

    def tile_colour(self, name: str, across: float = 0.5):
        """The colour on screen inside a row's card, `across` of the way from its left edge."""
        from Xlib import X, display
        row = self.row_named(name)
        extents = row.get_extents(self.tree.Atspi.CoordType.SCREEN)
        x = extents.x + 10 + int(36 * across)  # the row's padding, then the 36-pixel card
        y = extents.y + extents.height // 2
        screen = display.Display(self.session.env["DISPLAY"])
        try:
            pixel = screen.screen().root.get_image(x, y, 1, 1, X.ZPixmap, 0xFFFFFFFF).data
        finally:
            screen.close()
        return pixel[2], pixel[1], pixel[0]

    def test_a_cached_service_icon_shows_on_its_row(self):
        # A fresh icon in the cache is shown as it is and not fetched again (no network here).
        icons = Path(self.session.env["XDG_DATA_HOME"]) / "Tallowin" / "Icons"
        icons.mkdir(parents=True)
        write_solid_png(icons / "github.com.png", 128, (230, 0, 0, 255))
        self.init_vault()
        app = self.start_app()
        try:
            self.tree.wait_for(EMPTY_LIST, "label")
            added = self.cli_with_password("add", "-",
                                           input_text=ACCOUNTS[0][1] + "\n" + ACCOUNTS[1][1] + "\n")
            self.assertEqual(added.returncode, 0, added.stderr)
            wait_until(lambda: len(self.rows()) == 2, 30, "the added rows")
            # GitHub's card is its icon, edge to edge (a solid square fills its tile);
            # Example has no service domain, so its monogram shows.
            seen = []

            def icon_shown():
                seen.append(self.tile_colour("GitHub"))
                return seen[-1] == (230, 0, 0)
            wait_until(icon_shown, 30, f"GitHub's icon (its card showed {seen[-1:]})")
            self.assertEqual(self.tile_colour("GitHub", 0.1), (230, 0, 0))
            self.assertNotEqual(self.tile_colour("Example"), (230, 0, 0))
            self.assertEqual(sorted(p.name for p in icons.iterdir()), ["github.com.png"])
        except (AssertionError, TimeoutError) as error:
            self.fail_with_log(error)
        self.quit_by_closing(app)

    def test_rows_codes_copy_search_and_delete(self):
        self.init_vault()
        app = self.start_app()
        try:
            # The command line's unlock session opens the vault quietly.
            self.tree.wait_for(EMPTY_LIST, "label")

            # Accounts added from a terminal while the window is open appear in it.
            added = self.cli_with_password("add", "-", input_text="".join(a[1] + "\n" for a in ACCOUNTS))
            self.assertEqual(added.returncode, 0, added.stderr)
            wait_until(lambda: len(self.rows()) == len(ACCOUNTS), 30, "the added rows")

            # Each row's name carries the code of this second (or of the one just before,
            # when the step changed between reading the row and asking oathtool).
            for name, _, secret, parameters in ACCOUNTS:
                row = self.row_named(name)
                now = time.time()
                shown = ROW_NAME.match(self.tree.name_of(row))
                self.assertIn(shown.group(2), {oathtool(secret, parameters, now),
                                               oathtool(secret, parameters, now - 1.5)}, name)
                self.assertLessEqual(int(shown.group(3)), parameters[2])
                self.assertEqual(row.get_description(), "Copies the code")

            # The list has the keyboard from the start: a letter starts a search.
            x, y = self.tree.centre(self.tree.find("Accounts", "list"))
            self.session.xdotool("mousemove", str(x), str(y))  # keys go under the pointer
            self.session.xdotool("type", "--delay", "20", "y")
            wait_until(lambda: len(self.rows()) == 1, 10, "the rows matching 'y'")
            self.session.xdotool("key", "Escape")
            wait_until(lambda: len(self.rows()) == len(ACCOUNTS), 10, "every row again")

            # The names follow the clock: the seconds left change within a few seconds.
            first = self.tree.name_of(self.row_named("GitHub"))
            wait_until(lambda: self.tree.name_of(self.row_named("GitHub")) != first, 5,
                       "the next tick")

            # A click puts the code on the clipboard.
            since = self.tree.mark()
            self.click(self.row_named("GitHub"))
            now = time.time()
            wait_until(self.clipboard, 10, "the copied code")
            self.assertIn(self.clipboard(), {oathtool(ACCOUNTS[0][2], ACCOUNTS[0][3], now),
                                             oathtool(ACCOUNTS[0][2], ACCOUNTS[0][3],
                                                      now - 1.5)})
            self.tree.wait_heard("Copied", "label", since)

            # The keyboard: Up selects the row above (rows are in name order: Example,
            # Gitea, GitHub), Return copies it.
            self.session.xdotool("key", "Up", "Return")
            gitea = ACCOUNTS[2]
            wait_until(lambda: self.clipboard() in {oathtool(gitea[2], gitea[3], time.time()),
                                                    oathtool(gitea[2], gitea[3],
                                                             time.time() - 1.5)},
                       10, "Gitea's code copied with Return")
            # Typing on the list starts a search with that letter; Escape ends it.
            self.session.xdotool("type", "--delay", "20", "y")
            wait_until(lambda: len(self.rows()) == 1, 10, "the rows matching 'y'")
            self.assertIsNotNone(self.row_named("Example"))
            self.session.xdotool("key", "Escape")
            wait_until(lambda: len(self.rows()) == len(ACCOUNTS), 10, "every row again")

            # Search narrows the rows; Escape brings them back.
            self.click(self.tree.wait_for("Search", "text"))
            self.session.xdotool("type", "--delay", "20", "git")
            wait_until(lambda: {ROW_NAME.match(self.tree.name_of(n)).group(1)
                                for n in self.rows()} == {"GitHub", "Gitea"}, 10,
                       "two matching rows")
            self.session.xdotool("type", "--delay", "20", "hu")
            wait_until(lambda: len(self.rows()) == 1, 10, "one matching row")
            self.session.xdotool("key", "Escape")
            wait_until(lambda: len(self.rows()) == len(ACCOUNTS), 10, "every row again")

            # Delete from the context menu: "Cancel" keeps the account, the second time
            # "Move to Recently Deleted" sends it to Recently Deleted.
            for answer in ("Cancel", "Move to Recently Deleted"):
                x, y = self.tree.centre(self.row_named("Example"))
                self.session.xdotool("mousemove", str(x), str(y), "click", "3")
                self.click(self.tree.wait_for("Delete", "menu item"))
                self.tree.wait_for("Delete Example?")
                if answer == "Cancel":
                    self.click(self.tree.wait_for("Cancel", "push button"))
                    wait_until(lambda: not self.tree.find("Delete Example?"), 10,
                               "the confirmation to close")
                    self.assertEqual(len(self.rows()), len(ACCOUNTS))
            self.click(self.tree.wait_for("Move to Recently Deleted", "push button"))
            wait_until(lambda: len(self.rows()) == len(ACCOUNTS) - 1, 10, "the row to go")
            deleted = self.cli_with_password("deleted")
            self.assertEqual(deleted.returncode, 0, deleted.stderr)
            self.assertIn("Example", deleted.stdout)
        except (AssertionError, TimeoutError) as error:
            self.fail_with_log(error)
        self.quit_by_closing(app)

    # The screen QR loupe -------------------------------------------------------------------

    def test_loupe_reads_a_code_off_another_programs_window(self):
        for tool in ("qrencode", "display", "convert"):
            if shutil.which(tool) is None:
                if gui_session.in_ci():
                    self.fail(f"{tool} is missing")
                self.skipTest(f"{tool} is missing")
        good = ACCOUNTS[0][1]
        bad = "https://example.com/this-is-no-setup-code"
        folder = self.session.home
        for name, text in (("good", good), ("bad", bad)):
            subprocess.run(["qrencode", "-o", str(folder / f"{name}.png"), "-s", "4", "-m", "2",
                            text], check=True, timeout=30)
        # Another program's window at (60, 440): the bad code's centre 200 pixels right of
        # the window's left edge plus its half, the good one 460 further right.
        side = int(subprocess.run(["identify", "-format", "%w", str(folder / "good.png")],
                                  capture_output=True, text=True, check=True).stdout)
        bad_side = int(subprocess.run(["identify", "-format", "%w", str(folder / "bad.png")],
                                      capture_output=True, text=True, check=True).stdout)
        subprocess.run(["convert", "-size", "900x300", "xc:white",
                        str(folder / "bad.png"), "-geometry", "+40+40", "-composite",
                        str(folder / "good.png"), "-geometry", "+500+40", "-composite",
                        str(folder / "codes.png")], check=True, timeout=30)
        window_x, window_y = 60, 440
        bad_centre = (window_x + 40 + bad_side // 2, window_y + 40 + bad_side // 2)
        good_centre = (window_x + 500 + side // 2, window_y + 40 + side // 2)

        self.init_vault()
        viewer = self.session.launch("display", "-geometry", f"+{window_x}+{window_y}",
                                     str(folder / "codes.png"))
        self.addCleanup(self.stop_app, viewer)
        reads = ScreenReads(self.session.env["DISPLAY"])
        self.addCleanup(reads.stop)
        app = self.start_app()
        try:
            self.tree.wait_for(EMPTY_LIST, "label")
            self.tree.press(self.tree.wait_for("Add Account", "push button"))
            self.tree.press(self.tree.wait_for("Scan the Screen", "push button"))
            self.tree.wait_for("Drag over a QR code", "label")
            wait_until(lambda: not self.tree.find("Scan the Screen", "push button"), 10,
                       "the application's window to step aside")
            lens = self.tree.wait_for("QR scanner", "image")
            extents = lens.get_extents(self.tree.Atspi.CoordType.SCREEN)
            # The lens is 224 square; its hole 196 square inside a 14-pixel ring.
            hole = (extents.x + extents.width // 2, extents.y + extents.height // 2)
            grip = (extents.x + 7, extents.y + extents.height // 2)  # on the ring

            def drag_hole_to(target, pressed_at):
                x, y = pressed_at
                dx, dy = target[0] - hole[0], target[1] - hole[1]
                for step in range(1, 11):
                    self.session.xdotool("mousemove", str(x + dx * step // 10),
                                         str(y + dy * step // 10))
                return x + dx, y + dy

            self.session.xdotool("mousemove", str(grip[0]), str(grip[1]), "mousedown", "1")
            pointer = drag_hole_to(bad_centre, grip)
            hole = bad_centre
            self.tree.wait_for("Not a 2FA setup code", "label")
            wait_until(lambda: lens.get_description() == "Codes turned down: 1", 5,
                       "one shake")
            # Held there, the lens shakes no more.
            held = time.monotonic() + 1.5
            while time.monotonic() < held:
                self.assertEqual(lens.get_description(), "Codes turned down: 1")
                time.sleep(0.1)

            since = self.tree.mark()
            drag_hole_to(good_centre, pointer)
            self.tree.wait_heard("Adding account…", "label", since)
            self.session.xdotool("mouseup", "1")
            # The payload reaches the add sheet: the account is added, the sheet closes,
            # the list shows the toast and the account.
            self.tree.wait_heard("Added 1 account", "label", since)
            wait_until(lambda: self.row_named("GitHub"), 10, "the new row")
        except (AssertionError, TimeoutError) as error:
            self.fail_with_log(error)
        self.assert_listed("GitHub")

        grabs = reads.of_root()
        self.assertTrue(grabs, "the loupe read the screen")
        limit = 2.6 * 196
        for _, _, _, width, height in grabs:
            self.assertLessEqual(width, limit)
            self.assertLessEqual(height, limit)
        self.quit_by_closing(app)

    # The add-account sheet ----------------------------------------------------------------

    def open_add_sheet(self):
        self.tree.press(self.tree.wait_for("Add Account", "push button"))
        self.tree.wait_for("Scan the Screen", "push button")

    def test_pasted_links_are_added(self):
        self.init_vault()
        app = self.start_app()
        try:
            self.tree.wait_for(EMPTY_LIST, "label")
            self.open_add_sheet()
            self.tree.press(self.tree.wait_for("Paste Links", "page tab"))
            self.tree.wait_for("Add Accounts", "push button")
            editor = self.tree.wait_for(
                "Paste one or more otpauth:// links, one per line, such as an exported list.",
                "text")
            self.click(editor)
            self.session.xdotool("type", "--delay", "2", ACCOUNTS[0][1])
            self.tree.wait_for("Add 1 Account", "push button")
            self.session.xdotool("key", "Return")
            self.session.xdotool("type", "--delay", "2", ACCOUNTS[1][1])
            since = self.tree.mark()
            self.tree.press(self.tree.wait_for("Add 2 Accounts", "push button"))
            self.tree.wait_heard("Added 2 accounts", "label", since)
            wait_until(lambda: self.row_named("GitHub") and self.row_named("Example"), 10,
                       "both rows")
            self.assertIsNone(self.tree.find("Paste Links", "page tab"), "the sheet closed")
        except (AssertionError, TimeoutError) as error:
            self.fail_with_log(error)
        self.assert_listed("GitHub", "Example")
        self.quit_by_closing(app)

    def test_backup_imported_through_the_file_dialog(self):
        # Another computer's vault exports the backup.
        shared = self.session.root / f"{self.id().rsplit('.', 1)[-1]}-backup.tlwvault"
        self.session.use_home(self.id().rsplit(".", 1)[-1] + "-source")
        self.init_vault()
        added = self.cli_with_password(
            "add", "-", input_text="".join(a[1] + "\n" for a in ACCOUNTS[:2]))
        self.assertEqual(added.returncode, 0, added.stderr)
        exported = self.session.run(
            [CLI, "export-backup", "--password-stdin", str(shared)],
            input_text=f"{MASTER}\nzq9Qx77keyword\nzq9Qx77keyword\n")
        self.assertEqual(exported.returncode, 0, exported.stderr)

        home = self.session.use_home(self.id().rsplit(".", 1)[-1] + "-target")
        shutil.copy(shared, home / "backup.tlwvault")
        self.init_vault()
        app = self.start_app()
        try:
            self.tree.wait_for(EMPTY_LIST, "label")
            self.open_add_sheet()
            self.tree.press(self.tree.wait_for("Import File…", "push button"))
            # Qt's own file dialog: its buttons answer the pointer, not the "Press" action.
            self.click(self.tree.wait_for("backup.tlwvault", "label"))
            self.click(self.tree.wait_for("Open", "push button"))
            self.tree.wait_for("Backup Password")
            (field,) = self.password_fields()
            self.type_into(field, "zq9Qx77keyword")
            since = self.tree.mark()
            self.tree.press(self.tree.wait_for("Import", "push button"))
            self.tree.wait_heard("Added 2 accounts", "label", since)
            wait_until(lambda: self.row_named("GitHub") and self.row_named("Example"), 10,
                       "both rows")
        except (AssertionError, TimeoutError) as error:
            self.fail_with_log(error)
        self.assert_listed("GitHub", "Example")
        self.quit_by_closing(app)

    def test_otpauth_link_opened_while_running_waits_for_confirmation(self):
        self.init_vault()
        app = self.start_app()
        try:
            self.tree.wait_for(EMPTY_LIST, "label")
            second = self.session.launch(APP, ACCOUNTS[2][1])
            self.assertEqual(second.wait(timeout=60), 0, self.session.log("app"))
            self.assertIsNone(app.poll())
            confirm = self.tree.wait_for("Add 1 Account", "push button")
            self.tree.wait_for("Paste Links", "page tab")
            self.assertNotIn("Gitea", self.cli("list").stdout, "nothing is added unasked")
            since = self.tree.mark()
            self.tree.press(confirm)
            self.tree.wait_heard("Added 1 account", "label", since)
            wait_until(lambda: self.row_named("Gitea"), 10, "the new row")
        except (AssertionError, TimeoutError) as error:
            self.fail_with_log(error)
        self.assert_listed("Gitea")
        self.quit_by_closing(app)

        # A link given to the first launch waits for the list too.
        link = "otpauth://totp/Mastodon:me?secret=NBSWY3DPO5XXE3DE&issuer=Mastodon"
        app = self.start_app(link)
        try:
            confirm = self.tree.wait_for("Add 1 Account", "push button")
            since = self.tree.mark()
            self.tree.press(confirm)
            self.tree.wait_heard("Added 1 account", "label", since)
        except (AssertionError, TimeoutError) as error:
            self.fail_with_log(error)
        self.assert_listed("Mastodon")
        self.quit_by_closing(app)


def main() -> int:
    def use(app: str, cli: str) -> None:
        global APP, CLI
        APP, CLI = app, cli

    return gui_session.run_cases(use)


if __name__ == "__main__":
    sys.exit(main())

