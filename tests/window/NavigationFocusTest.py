"""After every way of getting to a folder the keys act on the files shown, under openbox: a
sidebar place, a path-bar crumb, Back, the Go menu, a workspace reference and Ctrl+L with
Return each leave the folder's list with the keyboard focus, so Ctrl+V pastes a copied file
into that folder, Ctrl+A selects its items and Ctrl+Z undoes the paste (checked on disk).
Alt+Up, Alt+Left and Alt+Right go to the enclosing folder, back and forward."""

import os
import subprocess

from harness import TestFailure, WindowManager, find_named, put_record, showing_controls, wait_until


def make_folders(session):
    for folder, inner in (("Alpha", "a.txt"), ("Beta", "b.txt")):
        os.makedirs(os.path.join(session.start, folder))
        with open(os.path.join(session.start, folder, inner), "w") as f:
            f.write(inner)
    work = os.path.join(session.home, "Work")
    os.makedirs(work)
    with open(os.path.join(work, "w.txt"), "w") as f:
        f.write("w")
    put_record(session, "workspace/0C6F0B47-6A55-4F59-9E3A-5A8E2B8C0D11",
               {"id": "0C6F0B47-6A55-4F59-9E3A-5A8E2B8C0D11", "name": "Desk", "references": ["file://" + work],
                "color": "blue", "createdAt": 700000000.0})
    copied = os.path.join(session.work, "copied.txt")
    with open(copied, "w") as f:
        f.write("copied")
    return copied


def listing_of(session, name):
    title = f"Files in {name}"
    return wait_until(lambda: next(iter(showing_controls(session, lambda c: c.role == "list" and c.name == title)),
                                   None), what=f"the list '{title}' showing")


def files_take_the_keys(session, name, folder, copied):
    """The list of `folder` holds the keyboard focus, and Ctrl+V, Ctrl+A and Ctrl+Z act on it."""
    listing = listing_of(session, name)
    wait_until(lambda: "focused" in listing.states(),
               what=lambda: f"the keyboard focus on '{listing.name}' (its states: {sorted(listing.states())})")
    pasted = os.path.join(folder, os.path.basename(copied))
    session.key("ctrl+v")
    wait_until(lambda: os.path.exists(pasted), what=f"Ctrl+V pasting into {name}")
    expected = sorted(n for n in os.listdir(folder) if not n.startswith("."))
    session.wait_for_items(listing, expected)
    session.key("ctrl+a")

    def all_selected():
        items = [c for c in listing.children() if c.role == "push button"]
        return len(items) == len(expected) and all("selected" in c.states() for c in items)
    wait_until(all_selected, what=f"Ctrl+A selecting the items of {name}")
    session.key("ctrl+z")
    wait_until(lambda: not os.path.exists(pasted), what=f"Ctrl+Z taking the paste out of {name}")


def click_showing(session, name, roles):
    session.click(find_named(session, name, roles, showing=True))


def test_every_navigation_leaves_the_keys_on_the_files_shown(session):
    copied = make_folders(session)
    subprocess.run(["xclip", "-selection", "clipboard", "-t", "text/uri-list", "-i"],
                   input=f"file://{copied}\n", text=True, check=True)
    beta = os.path.join(session.start, "Beta")
    work = os.path.join(session.home, "Work")
    with WindowManager("openbox", session.work):
        session.launch()
        session.wait_for_items(listing_of(session, "Start"), ["Alpha", "Beta"])
        session.focus_window()
        buttons = ("push button",)

        def by_crumb():
            session.double_click(session.item(listing_of(session, "Start"), "Alpha"))
            session.wait_for_items(listing_of(session, "Alpha"), ["a.txt"])
            click_showing(session, "Start", buttons)

        def by_menu():
            session.click(session.find("menu item", "Go"))
            click_showing(session, "Enclosing Folder", ("menu item",))

        def by_workspace():
            click_showing(session, "Desk", ("push button", "toggle button"))
            session.double_click(find_named(session, "Reference to Work, ", prefix=True, showing=True))

        def by_path():
            session.key("ctrl+l")
            field = find_named(session, "Path", ("text",), showing=True)
            wait_until(lambda: "focused" in field.states(), what="the path field focused")
            session.key("ctrl+a")
            session.type_text(beta)
            session.key("Return")

        # Each navigation starts where the one before left the focus.
        cases = (
            ("sidebar place", lambda: click_showing(session, "Home", buttons), "home", session.home),
            ("Back", lambda: click_showing(session, "Back", buttons), "Start", session.start),
            ("crumb", by_crumb, "Start", session.start),
            ("Go menu", by_menu, "home", session.home),
            ("workspace reference", by_workspace, "Work", work),
            ("Ctrl+L and Return", by_path, "Beta", beta),
        )
        for kind, navigate, name, folder in cases:
            navigate()
            try:
                files_take_the_keys(session, name, folder, copied)
            except TestFailure as failure:
                raise TestFailure(f"after a {kind}: {failure}") from None

        # The Linux keys for the enclosing folder, back and forward, from the files.
        for key, name in (("alt+Up", "Start"), ("alt+Left", "Beta"), ("alt+Right", "Start")):
            session.key(key)
            listing = listing_of(session, name)
            wait_until(lambda: "focused" in listing.states(), what=f"the files of {name} focused after {key}")
