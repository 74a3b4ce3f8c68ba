# SPDX-License-Identifier: GPL-3.0-or-later
"""The edit sheet, the settings sheet and the pages reached from it, in the real tallowin
binary under Xvfb, driven from outside through the accessibility tree and the pointer; what
they did is checked with tallowin-cli.

Usage: /usr/bin/python3 test_app_screens.py --app PATH --cli PATH
Exit codes: 0 passed, 1 failed, 77 skipped (a tool is missing; in CI that is a failure).
"""

import json
import os
import re
import stat
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import gui_session  # noqa: E402
from gui_session import ROW_NAME, DesktopTestCase, wait_until  # noqa: E402

APP = ""
CLI = ""
MASTER = "Gui Master 42 passw0rd!"
NEW_MASTER = "Another Master 43 passw0rd?"
BACKUP_PASSWORD = "Backup 44 passw0rd!"
PASSWORD_LABELS = {"Master password", "Current master password", "New master password",
                   "Confirm new password", "Backup password", "Confirm password"}
LINKS = [
    "otpauth://totp/GitHub:me@example.com?secret=JBSWY3DPEHPK3PXP&issuer=GitHub",
    "otpauth://totp/Example:you?secret=GEZDGNBVGY3TQOJQ&issuer=Example",
    "otpauth://totp/Gitea:dev?secret=MFRGGZDFMZTWQ2LK&issuer=Gitea",
]
VERSION_NAME = re.compile(r"\d\d:\d\d")


class ScreensTest(DesktopTestCase):
    # The vault, the application and the command line ---------------------------------------

    def cli(self, *arguments: str, password: str = MASTER, input_text: str = ""):
        return self.session.run([CLI, *arguments, "--password-stdin"],
                                input_text=f"{password}\n{input_text}")

    def listed(self):
        result = self.cli("list", "--json")
        self.assertEqual(result.returncode, 0, result.stderr)
        return json.loads(result.stdout)

    def start_with_accounts(self):
        """A vault with the three accounts, made with the command line; the application
        opens it quietly with the command line's unlock session."""
        init = self.session.run([CLI, "init", "--password-stdin"],
                                input_text=f"{MASTER}\n{MASTER}\n")
        self.assertEqual(init.returncode, 0, init.stderr)
        added = self.cli("add", "-", input_text="".join(link + "\n" for link in LINKS))
        self.assertEqual(added.returncode, 0, added.stderr)
        app = self.session.start_app(APP)
        self.addCleanup(self.stop_app, app)
        wait_until(lambda: len(self.rows()) == len(LINKS), 30, "the account rows")
        return app

    @staticmethod
    def stop_app(app) -> None:
        if app.poll() is None:
            app.terminate()
            try:
                app.wait(timeout=30)
            except Exception:
                app.kill()
                app.wait(timeout=30)

    # Reading and driving the screen -----------------------------------------------------

    def click(self, node) -> None:
        """Clicks the middle of the control once it stands still (the settings pages slide
        in and out)."""
        last = [None]

        def still():
            box = node.get_extents(self.tree.Atspi.CoordType.SCREEN)
            now = (box.x, box.y, box.width, box.height)
            settled = now == last[0] and box.width > 0 and box.height > 0
            last[0] = now
            return settled

        wait_until(still, 10, f"{self.tree.name_of(node)!r} to stand still", interval=0.1)
        x, y = self.tree.centre(node)
        self.session.xdotool("mousemove", str(x), str(y), "click", "1")

    def window_extents(self):
        frame = next(n for n in self.tree.nodes() if self.tree.role_of(n) == "frame")
        return frame.get_extents(self.tree.Atspi.CoordType.SCREEN)

    def reveal(self, name: str, role: str = "push button"):
        """The control, scrolled into the window with the mouse wheel where needed."""
        window = self.window_extents()

        def inside(node) -> bool:
            box = node.get_extents(self.tree.Atspi.CoordType.SCREEN)
            return box.y >= window.y and box.y + box.height <= window.y + window.height

        for _ in range(40):
            node = self.tree.find(name, role)
            if node is not None and inside(node):
                return node
            self.session.xdotool("mousemove", str(window.x + window.width // 2),
                                 str(window.y + window.height // 2), "click", "5")
        raise TimeoutError(f"{role} {name!r} did not come into the window")

    def press(self, name: str, role: str = "push button") -> None:
        node = self.reveal(name, role)
        self.wait_enabled(node)
        self.click(node)

    def type_into(self, field, text: str) -> None:
        """Clicks the field (keys go to the window under the pointer) and types."""
        self.click(field)
        wait_until(lambda: field.get_state_set().contains(self.tree.Atspi.StateType.FOCUSED),
                   10, "the field's focus")
        self.session.xdotool("type", "--delay", "15", text)

    def fill_passwords(self, *texts: str) -> None:
        fields = wait_until(lambda: len(self.password_fields()) >= len(texts)
                            and self.password_fields(), 10, "the password fields")
        for field, text in zip(fields, texts):
            self.type_into(field, text)
        self.assert_no_password_in_tree(texts)

    def assert_no_password_in_tree(self, typed) -> None:
        for node in self.tree.nodes(showing_only=False):
            for value in self.tree.texts_of(node):
                if self.tree.role_of(node) == "password text":
                    self.assertIn(value, PASSWORD_LABELS | {""},
                                  f"a password field exposes {value!r}")
                else:
                    for text in typed:
                        self.assertNotIn(text, value, "a password appears in the tree")

    def open_settings(self) -> None:
        self.press("Settings")
        self.tree.wait_for("Done", "push button")

    def save_in_dialog(self, title: str) -> None:
        """The desktop's save dialog, as it shows here, accepted with its default name."""
        self.tree.wait_for(title, "dialog")
        self.press("Save")
        wait_until(lambda: self.tree.find(title, "dialog") is None, 10, "the dialog to close")

    @staticmethod
    def mode_of(path: Path) -> int:
        return stat.S_IMODE(os.stat(path).st_mode)

    # Cases --------------------------------------------------------------------------------

    def test_encrypted_backup_is_saved_and_imports_with_the_command_line(self):
        self.start_with_accounts()
        try:
            self.open_settings()
            self.press("Export Encrypted Backup…")
            self.tree.wait_for("Encrypted Backup", "dialog")
            self.fill_passwords(BACKUP_PASSWORD, BACKUP_PASSWORD)
            self.press("Export")
            self.save_in_dialog("Export Encrypted Backup")
            self.reveal("Exported 3 accounts.", "label")
        except (AssertionError, TimeoutError) as error:
            self.fail_with_log(error)
        (backup,) = self.session.home.glob("Tallowin Backup ????-??-??")
        self.assertEqual(self.mode_of(backup), 0o600)

        # Into a vault of another home, with the command line.
        self.session.use_home("restored")
        init = self.session.run([CLI, "init", "--password-stdin"],
                                input_text=f"{NEW_MASTER}\n{NEW_MASTER}\n")
        self.assertEqual(init.returncode, 0, init.stderr)
        imported = self.cli("import", str(backup), password=NEW_MASTER,
                            input_text=f"{BACKUP_PASSWORD}\n")
        self.assertEqual(imported.returncode, 0, imported.stderr + imported.stdout)
        listed = self.cli("list", "--json", password=NEW_MASTER)
        self.assertEqual(sorted(entry["issuer"] for entry in json.loads(listed.stdout)),
                         ["Example", "GitHub", "Gitea"])

    def test_setup_links_hold_one_link_per_live_account_privately(self):
        self.start_with_accounts()
        gitea = next(entry["id"] for entry in self.listed() if entry["issuer"] == "Gitea")
        deleted = self.cli("delete", gitea)
        self.assertEqual(deleted.returncode, 0, deleted.stderr)
        try:
            wait_until(lambda: len(self.rows()) == 2, 30, "the deleted row to go")
            self.open_settings()
            self.press("Export Setup Links…")
            self.tree.wait_for("Export Setup Links", "dialog")
            # A wrong master password keeps the sheet, with the store's message.
            self.fill_passwords("not my password")
            self.press("Export")
            self.tree.wait_for("Incorrect password. Please try again.", "label")
            (field,) = self.password_fields()
            self.click(field)
            self.session.xdotool("key", "ctrl+a", "BackSpace")
            self.fill_passwords(MASTER)
            self.press("Export")
            self.save_in_dialog("Export Setup Links")
            self.reveal("Exported 2 accounts.", "label")
        except (AssertionError, TimeoutError) as error:
            self.fail_with_log(error)
        links = self.session.home / "Tallowin Setup Links"
        self.assertEqual(self.mode_of(links), 0o600)
        lines = links.read_text().split("\n")
        self.assertEqual(lines[-1], "", "one line feed at the end")
        self.assertEqual(len(lines[:-1]), 2)
        self.assertTrue(all(line.startswith("otpauth://totp/") for line in lines[:-1]))
        self.assertEqual(sorted(line.split("issuer=")[1] for line in lines[:-1]),
                         ["Example", "GitHub"])

    def test_changed_master_password_opens_the_vault_and_the_old_one_does_not(self):
        self.start_with_accounts()
        try:
            self.open_settings()
            self.press("Change Master Password")
            self.tree.wait_for("Change Password", "push button")
            self.fill_passwords(MASTER, NEW_MASTER, NEW_MASTER)
            self.press("Change Password")
            self.tree.wait_for("Password changed", "label")
        except (AssertionError, TimeoutError) as error:
            self.fail_with_log(error)
        self.assertEqual(self.session.run([CLI, "lock"]).returncode, 0)
        refused = self.session.run([CLI, "unlock", "--password-stdin"],
                                   input_text=f"{MASTER}\n")
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn("Incorrect password", refused.stderr)
        opened = self.session.run([CLI, "unlock", "--password-stdin"],
                                  input_text=f"{NEW_MASTER}\n")
        self.assertEqual(opened.returncode, 0, opened.stderr)

    def test_a_history_version_brings_back_a_deleted_account(self):
        self.start_with_accounts()
        github = next(entry["id"] for entry in self.listed() if entry["issuer"] == "GitHub")
        # History versions are named by the second: the deletion goes into a version of its
        # own, not over the one that still holds GitHub.
        second = int(time.time())
        wait_until(lambda: int(time.time()) > second, 3, "the next second")
        self.assertEqual(self.cli("delete", github).returncode, 0)
        self.assertEqual(self.cli("delete-now", github).returncode, 0)
        try:
            wait_until(lambda: len(self.rows()) == 2, 30, "the deleted row to go")
            self.open_settings()
            self.press("Version History")
            self.tree.wait_for("Version History", "list")
            # From the newest, the first version in which GitHub is there.
            for index in range(20):
                # A version's button is named by its date and time.
                versions = wait_until(lambda: [n for n in self.tree.nodes()
                                               if self.tree.role_of(n) == "push button"
                                               and VERSION_NAME.search(self.tree.name_of(n))],
                                      10, "the versions")
                self.assertLess(index, len(versions), "no version holds GitHub")
                self.click(versions[index])
                self.tree.wait_for("Accounts in this version", "label")
                wait_until(lambda: self.tree.find("Loading") is None, 10, "the version")
                if self.tree.find("GitHub", "label") is not None:
                    break
                self.press("Back")
            self.assertIsNotNone(self.tree.find("Missing now"))
            self.press("Restore This Version")
            self.tree.wait_for("Restored 1 account", "label")
        except (AssertionError, TimeoutError) as error:
            self.fail_with_log(error)
        wait_until(lambda: any(entry["issuer"] == "GitHub" for entry in self.listed()), 30,
                   "GitHub in the vault again")
        code = self.cli("code", "github")
        self.assertEqual(code.returncode, 0, code.stderr)

    def test_deleted_account_comes_back_from_recently_deleted(self):
        self.start_with_accounts()
        try:
            x, y = self.tree.centre(self.row_named("Example"))
            self.session.xdotool("mousemove", str(x), str(y), "click", "3")
            self.click(self.tree.wait_for("Delete", "menu item"))
            self.press("Move to Recently Deleted")
            wait_until(lambda: len(self.rows()) == 2, 10, "the row to go")

            self.open_settings()
            self.press("Recently Deleted")
            self.tree.wait_for("Deleted accounts stay here for 30 days.", "label")
            self.tree.wait_for("30 days left", "label")
            restore = next(n for n in self.tree.nodes() if self.tree.name_of(n) == "Restore"
                           and n.get_description() == "Example")
            self.tree.press(restore)  # the screen reader's "Press"
            self.tree.wait_for("No recently deleted accounts.", "label")
            self.press("Back")
            self.press("Done")
            wait_until(lambda: self.row_named("Example"), 10, "Example back in the list")
        except (AssertionError, TimeoutError) as error:
            self.fail_with_log(error)
        self.assertIn("Example", [entry["issuer"] for entry in self.listed()])
        deleted = self.cli("deleted")
        self.assertNotIn("Example", deleted.stdout)

    def test_renamed_account_with_a_website(self):
        self.start_with_accounts()
        try:
            x, y = self.tree.centre(self.row_named("Gitea"))
            self.session.xdotool("mousemove", str(x), str(y), "click", "3")
            self.click(self.tree.wait_for("Edit", "menu item"))
            self.tree.wait_for("Edit Account", "label")
            service = self.tree.wait_for("Service", "text")
            self.click(service)
            self.session.xdotool("key", "ctrl+a")
            self.session.xdotool("type", "--delay", "15", "Forgejo")
            website = self.reveal("Add a site, such as example.com", "text")
            self.click(website)
            self.session.xdotool("type", "--delay", "15", "https://www.Codeberg.org/login")
            self.session.xdotool("key", "Return")
            self.reveal("Remove codeberg.org")
            self.press("Save")
            wait_until(lambda: self.row_named("Forgejo"), 10, "the renamed row")
        except (AssertionError, TimeoutError) as error:
            self.fail_with_log(error)
        entry = next(e for e in self.listed() if e["label"] == "dev")
        self.assertEqual(entry["issuer"], "Forgejo")
        self.assertEqual(entry["websites"], ["codeberg.org"])


def main() -> int:
    def use(app: str, cli: str) -> None:
        global APP, CLI
        APP, CLI = app, cli

    return gui_session.run_cases(use)


if __name__ == "__main__":
    sys.exit(main())
