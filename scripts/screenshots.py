#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Screenshots of the application for the README, made under Xvfb on a fresh vault.

Usage: scripts/screenshots.py [BUILD_DIR]   (default: build; writes docs/screenshots/*.png)
Needs what the end-to-end tests need (scripts/setup.sh installs it) and ImageMagick's import.
"""

import re
import subprocess
import sys
import time
from pathlib import Path

root = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(root / "tests" / "app"))
from gui_session import GuiSession, Tree, wait_until  # noqa: E402

PASSWORD = "Screenshot Master 42!"
# Accounts for the list, added with the command line while the window is open.
LINKS = [
    "otpauth://totp/GitHub:octocat@example.com?secret=JBSWY3DPEHPK3PXP&issuer=GitHub",
    "otpauth://totp/Google:jane.doe@gmail.com?secret=GEZDGNBVGY3TQOJQ&issuer=Google",
    "otpauth://totp/Amazon%20Web%20Services:admin?secret=MFRGGZDFMZTWQ2LK&issuer=Amazon%20Web%20Services",
    "otpauth://totp/Dropbox:jane@example.com?secret=KRSXG5CTMVRXEZLU&issuer=Dropbox",
    "otpauth://totp/Stripe:billing?secret=ORSXG5DJNZTWC4DQ&issuer=Stripe&digits=8",
    "otpauth://totp/Mastodon:@jane@example.social?secret=NBSWY3DPO5XXE3DE&issuer=Mastodon",
    "otpauth://totp/Bank%20of%20Example?secret=MZXW6YTBOI======&issuer=Bank%20of%20Example&period=60",
]


# Stand-in service icons (simple marks, not the services' logos), put in the icon cache as the
# application stores them: 128 x 128 PNG files named after each account's service domain. Fresh
# files are shown and not fetched again, so the session needs no network. Some fill their tile
# edge to edge, the others sit inset on it.
ICONS = {
    "github.com": ["-fill", "#24292f", "-draw", "circle 64,64 64,8",
                   "-fill", "white", "-draw", "circle 64,70 64,38"],
    "google.com": ["-fill", "none", "-strokewidth", "22", "-stroke", "#4285f4",
                   "-draw", "arc 20,20 108,108 -40,50", "-stroke", "#34a853",
                   "-draw", "arc 20,20 108,108 50,140", "-stroke", "#fbbc05",
                   "-draw", "arc 20,20 108,108 140,220", "-stroke", "#ea4335",
                   "-draw", "arc 20,20 108,108 220,320"],
    "aws.amazon.com": ["-fill", "#232f3e", "-draw", "rectangle 0,0 127,127",
                       "-fill", "none", "-stroke", "#ff9900", "-strokewidth", "10",
                       "-draw", "arc 24,40 104,100 20,160"],
    "dropbox.com": ["-fill", "#0061ff", "-draw", "polygon 64,18 98,40 64,62 30,40",
                    "-draw", "polygon 64,66 98,88 64,110 30,88"],
    "stripe.com": ["-fill", "#635bff", "-draw", "rectangle 0,0 127,127",
                   "-fill", "white", "-draw", "roundrectangle 40,34 88,50 8,8",
                   "-draw", "roundrectangle 40,56 88,72 8,8", "-draw", "roundrectangle 40,78 88,94 8,8"],
}


def put_icons(session: GuiSession) -> None:
    folder = Path(session.env["XDG_DATA_HOME"]) / "Tallowin" / "Icons"
    folder.mkdir(parents=True, exist_ok=True)
    for domain, drawing in ICONS.items():
        subprocess.run(["convert", "-size", "128x128", "xc:none", *drawing,
                        f"png32:{folder / (domain + '.png')}"], check=True, timeout=30)


def shoot(session: GuiSession, tree: Tree, target: Path) -> None:
    frame = next(n for n in tree.nodes() if tree.role_of(n) == "frame")
    extents = frame.get_extents(tree.Atspi.CoordType.SCREEN)
    # Park the pointer outside the window so that no control shows its hover state.
    session.xdotool("mousemove", "1000", "760")
    subprocess.run(["import", "-window", "root", "-crop",
                    f"{extents.width}x{extents.height}+{extents.x}+{extents.y}", "+repage",
                    str(target)], env=session.env, check=True, timeout=30)
    print(f"wrote {target.relative_to(root)}")


def shoot_menu(session: GuiSession, tree: Tree, target: Path) -> None:
    """The window with a menu open: the pointer stays where it opened the menu."""
    frame = next(n for n in tree.nodes() if tree.role_of(n) == "frame")
    extents = frame.get_extents(tree.Atspi.CoordType.SCREEN)
    subprocess.run(["import", "-window", "root", "-crop",
                    f"{extents.width}x{extents.height}+{extents.x}+{extents.y}", "+repage",
                    str(target)], env=session.env, check=True, timeout=30)
    print(f"wrote {target.relative_to(root)}")


def click(session: GuiSession, tree: Tree, node) -> None:
    x, y = tree.centre(node)
    session.xdotool("mousemove", str(x), str(y), "click", "1")


def press(session: GuiSession, tree: Tree, name: str) -> None:
    """Clicks a button, wheeling the sheet until it is in the window."""
    frame = next(n for n in tree.nodes() if tree.role_of(n) == "frame")
    window = frame.get_extents(tree.Atspi.CoordType.SCREEN)
    for _ in range(40):
        node = tree.find(name, "push button")
        if node is not None:
            box = node.get_extents(tree.Atspi.CoordType.SCREEN)
            if box.y >= window.y and box.y + box.height <= window.y + window.height:
                click(session, tree, node)
                return
        session.xdotool("mousemove", str(window.x + window.width // 2),
                        str(window.y + window.height // 2), "click", "5")
    raise RuntimeError(f"no button {name!r}")


def shoot_sheets(session: GuiSession, tree: Tree, out: Path) -> None:
    """The edit sheet, the settings sheet and the pages reached from it."""
    rows = [n for n in tree.nodes() if tree.role_of(n) == "list item"]
    x, y = tree.centre(rows[0])
    session.xdotool("mousemove", str(x), str(y), "click", "3")
    click(session, tree, tree.wait_for("Edit", "menu item"))
    tree.wait_for("Edit Account", "label")
    website = tree.wait_for("Add a site, such as example.com", "text")
    click(session, tree, website)
    session.xdotool("type", "--delay", "10", "github.com")
    session.xdotool("key", "Return")
    tree.wait_for("Remove github.com", "push button")
    shoot(session, tree, out / "edit-account.png")
    press(session, tree, "Cancel")

    # One account in Recently Deleted.
    x, y = tree.centre(rows[3])
    session.xdotool("mousemove", str(x), str(y), "click", "3")
    click(session, tree, tree.wait_for("Delete", "menu item"))
    click(session, tree, tree.wait_for("Move to Recently Deleted", "push button"))
    wait_until(lambda: tree.find("Move to Recently Deleted", "push button") is None, 10,
               "the confirmation to close")

    press(session, tree, "Settings")
    tree.wait_for("Done", "push button")
    shoot(session, tree, out / "settings.png")
    press(session, tree, "Version History")
    tree.wait_for("Version History", "list")
    versions = wait_until(lambda: [n for n in tree.nodes() if tree.role_of(n) == "push button"
                                   and re.search(r"\d\d:\d\d", tree.name_of(n))], 10,
                          "the versions")
    click(session, tree, versions[min(1, len(versions) - 1)])  # before the deletion
    tree.wait_for("Restore This Version", "push button")
    shoot(session, tree, out / "version.png")
    press(session, tree, "Back")
    press(session, tree, "Back")
    press(session, tree, "Recently Deleted")
    tree.wait_for("Deleted accounts stay here for 30 days.", "label")
    shoot(session, tree, out / "recently-deleted.png")
    press(session, tree, "Back")
    press(session, tree, "Export Encrypted Backup…")
    fields = wait_until(lambda: [n for n in tree.nodes() if tree.role_of(n) == "password text"],
                        10, "the backup password fields")
    click(session, tree, fields[0])
    session.xdotool("type", "--delay", "10", "Backup Pass 2026")
    shoot(session, tree, out / "export-backup.png")
    session.xdotool("key", "Escape")
    press(session, tree, "Done")


def main() -> int:
    build = Path(sys.argv[1]) if len(sys.argv) > 1 else root / "build"
    app_binary = build / "src" / "app" / "tallowin"
    cli_binary = build / "src" / "cli" / "tallowin-cli"
    out = root / "docs" / "screenshots"
    out.mkdir(parents=True, exist_ok=True)
    with GuiSession() as session:
        put_icons(session)
        app = session.start_app(str(app_binary))
        tree = Tree()
        tree.wait_for("Create a master password", "label")
        fields = sorted((n for n in tree.nodes() if tree.role_of(n) == "password text"),
                        key=lambda n: tree.centre(n)[1])
        for field in fields:
            click(session, tree, field)
            session.xdotool("type", "--delay", "10", PASSWORD)
        wait_until(lambda: tree.find("Create Vault", "push button").get_state_set().contains(
            tree.Atspi.StateType.ENABLED), 10, "Create Vault enabled")
        session.xdotool("mousemove", "1000", "760")
        shoot(session, tree, out / "create-vault.png")
        tree.press(tree.find("Create Vault", "push button"))
        tree.wait_for("No accounts yet", "label")
        shoot(session, tree, out / "account-list-empty.png")
        added = session.run([str(cli_binary), "add", "--password-stdin", "-"],
                            input_text=PASSWORD + "\n" + "\n".join(LINKS) + "\n")
        if added.returncode != 0:
            raise RuntimeError(added.stderr)
        wait_until(lambda: sum(tree.role_of(n) == "list item" for n in tree.nodes())
                   >= len(LINKS), 30, "the added accounts")
        first = next(n for n in tree.nodes() if tree.role_of(n) == "list item")
        click(session, tree, first)  # shows "Copied"
        shoot(session, tree, out / "account-list.png")
        rows = [n for n in tree.nodes() if tree.role_of(n) == "list item"]
        x, y = tree.centre(rows[2])
        session.xdotool("mousemove", str(x), str(y), "click", "3")
        tree.wait_for("Delete", "menu item")
        shoot_menu(session, tree, out / "account-menu.png")
        click(session, tree, tree.find("Delete", "menu item"))
        tree.wait_for("Move to Recently Deleted", "push button")
        shoot(session, tree, out / "delete-account.png")
        click(session, tree, tree.find("Cancel", "push button"))
        shoot_sheets(session, tree, out)
        # The add sheet, its Enter Key form with a live code, and the loupe finding a code on
        # another program's window.
        session.xdotool("mousemove", "200", "300", "key", "ctrl+n")
        tree.wait_for("Scan the Screen", "push button")
        shoot(session, tree, out / "add-account.png")
        tree.press(tree.find("Enter Key", "page tab"))
        for name, text in (("Service", "Example"), ("Account", "jane@example.com"),
                           ("Setup key", "jbsw y3dp ehpk 3pxp")):
            click(session, tree, tree.wait_for(name, "text"))
            session.xdotool("type", "--delay", "10", text)
        tree.wait_for("Current code", "label")
        shoot(session, tree, out / "add-account-key.png")
        tree.press(tree.find("Scan QR", "page tab"))
        code = session.root / "code.png"
        subprocess.run(["qrencode", "-o", str(code), "-s", "4", "otpauth://totp/Fastmail:"
                        "jane@example.com?secret=KRUGS4ZANFZSAYJA&issuer=Fastmail"], check=True)
        side = int(subprocess.run(["identify", "-format", "%w", str(code)], capture_output=True,
                                  text=True, check=True).stdout)
        # The lens opens in the middle of the 1024 x 768 screen, its hole centred on (512, 384).
        session.launch("display", "-geometry", f"+{512 - side // 2}+{384 - 9 - side // 2}",
                       str(code))
        # The picture's window first, so that it lies beneath the loupe.
        wait_until(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--class",
                                           "Display"], env=session.env,
                                          capture_output=True).returncode == 0,
                   30, "the picture's window")
        tree.press(tree.wait_for("Scan the Screen", "push button"))
        tree.wait_for("Adding account…", "label")
        time.sleep(0.3)  # "Code found" is drawn in the hole, which closes once scanning ends
        lens = tree.find("QR scanner", "image")
        box = lens.get_extents(tree.Atspi.CoordType.SCREEN)
        subprocess.run(["import", "-window", "root", "-crop",
                        f"{box.width + 240}x{box.height + 200}+{box.x - 120}+{box.y - 60}",
                        "+repage", str(out / "loupe.png")], env=session.env, check=True,
                       timeout=30)
        print(f"wrote {(out / 'loupe.png').relative_to(root)}")
        tree.wait_for("Added 1 account", "label")
        session.xdotool("key", "ctrl+shift+l")
        tree.wait_for("Unlock your vault", "label")
        shoot(session, tree, out / "lock-screen.png")
        app.terminate()
        app.wait(timeout=30)
    return 0


if __name__ == "__main__":
    sys.exit(main())
