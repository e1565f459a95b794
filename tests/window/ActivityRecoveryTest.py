"""Activity & Recovery on the real dozi over a journal with one damaged item record: two files
moved to the Trash with the Delete key, one receipt's item record cut short while dozi is closed
(as a disk error or a sync tool leaves it). The sheet lists the other receipt, names the damaged
record and sets it aside on request, its bytes kept in the store; the other file then comes back
with Restore. Results are read on disk and in the store. Screenshots in light and dark."""

import json
import os
import sqlite3

from harness import TestFailure, showing_controls, wait_until

BUTTONS = {"push button"}


def store_rows(session, prefix):
    """Every record under `prefix`, key to bytes as stored."""
    connection = sqlite3.connect(os.path.join(session.data, "Dozi.sqlite"), timeout=5)
    try:
        rows = connection.execute("SELECT key, value FROM records WHERE substr(key, 1, length(?1)) = ?1",
                                  (prefix,)).fetchall()
    finally:
        connection.close()
    return {key: bytes(value) for key, value in rows}


def trash(session, *parts):
    return os.path.join(session.work, "share", "Trash", *parts)


def showing(session, wanted, what):
    return wait_until(lambda: next(iter(showing_controls(session, wanted)), None), what=what)


def start_listing(session):
    return showing(session, lambda c: c.role == "list" and c.name == "Files in Start", "the Start list")


def receipt_of(session, name):
    """The id of the receipt whose item's source is `name` in Start."""
    for key, value in store_rows(session, "operationItems/").items():
        item = json.loads(value)
        if item.get("source", "").endswith("/Start/" + name):
            return key.split("/")[1]
    return None


def trash_with_delete(session, names):
    for name in names:
        listing = start_listing(session)
        session.select(listing, name)
        session.key("Delete")
        wait_until(lambda: os.path.exists(trash(session, "files", name))
                   and not os.path.exists(os.path.join(session.start, name)), what=f"{name} in the Trash")
    wait_until(lambda: all(receipt_of(session, name) for name in names), what="both receipts in the store")


def open_activity(session):
    session.click(session.find("menu item", "Files"))
    session.click(showing(session, lambda c: c.role == "menu item" and c.name == "Activity & Recovery…",
                          "Activity & Recovery…"))


def damaged_record_case(session, appearance, finish):
    for name in ("first.txt", "second.txt"):
        with open(os.path.join(session.start, name), "w") as f:
            f.write(name + "\n")
    session.launch(DOZI_APPEARANCE=appearance)
    session.wait_for_items(start_listing(session), ["first.txt", "second.txt"])
    trash_with_delete(session, ["first.txt", "second.txt"])
    session.stop()

    damaged = receipt_of(session, "first.txt")
    key = "operations/" + damaged
    connection = sqlite3.connect(os.path.join(session.data, "Dozi.sqlite"), timeout=5)
    try:
        connection.execute("UPDATE records SET value = ? WHERE key = ?",
                           (b'{"id": "cut sh', f"operationItems/{damaged}/0000000000"))
        connection.commit()
    finally:
        connection.close()
    before = {**store_rows(session, key), **store_rows(session, f"operationItems/{damaged}/")}

    session.launch(DOZI_APPEARANCE=appearance)
    start_listing(session)
    open_activity(session)
    # The damaged record is named; the other receipt is listed and can be restored.
    showing(session, lambda c: c.name == "Damaged operation records" and key in c.accessible.description,
            f"the damaged record {key} named")
    showing(session, lambda c: c.role in BUTTONS and c.name.startswith("Restore "), "the Restore button")
    if any("couldn’t be loaded" in (c.name or "") for c in showing_controls(session, lambda c: c.role == "label")):
        raise TestFailure("Activity says it could not be loaded")
    session.screenshot(f"activity-damaged-record-{appearance}")
    if not finish:
        return

    # Asked first; Cancel keeps the record as it is.
    removing = showing(session, lambda c: c.role in BUTTONS and c.name == "Remove Damaged Record…",
                       "Remove Damaged Record…")
    session.click(removing)
    showing(session, lambda c: key in (c.name or "") + (c.text() or "") and c.role == "label", "the record in the question")
    session.screenshot(f"activity-remove-damaged-{appearance}")
    session.key("Escape")
    wait_until(lambda: not showing_controls(session, lambda c: c.role in BUTTONS and c.name == "Remove"),
               what="the question closed")
    if store_rows(session, key) != {key: before[key]}:
        raise TestFailure("Cancel changed the damaged record")

    session.click(removing)
    session.click(showing(session, lambda c: c.role in BUTTONS and c.name == "Remove", "Remove"))
    wait_until(lambda: not store_rows(session, key) and not store_rows(session, f"operationItems/{damaged}/"),
               what="the damaged receipt's records gone from their keys")
    aside = {k.split("/", 2)[2]: v for k, v in store_rows(session, "damaged/").items()}
    if aside != before:
        raise TestFailure(f"the records set aside differ from the damaged ones: {sorted(aside)} vs {sorted(before)}")
    wait_until(lambda: not showing_controls(session, lambda c: c.name == "Damaged operation records"),
               what="the damaged row gone")

    # Undo works for everything else: second.txt comes back, and its Trash record goes.
    session.click(showing(session, lambda c: c.role in BUTTONS and c.name.startswith("Restore "), "the Restore button"))
    wait_until(lambda: os.path.exists(os.path.join(session.start, "second.txt"))
               and not os.path.exists(trash(session, "files", "second.txt"))
               and not os.path.exists(trash(session, "info", "second.txt.trashinfo")), what="second.txt restored")
    with open(os.path.join(session.start, "second.txt")) as f:
        if f.read() != "second.txt\n":
            raise TestFailure("second.txt came back changed")
    if not os.path.exists(trash(session, "files", "first.txt")):
        raise TestFailure("first.txt left the Trash")


def test_a_damaged_item_record_is_named_set_aside_and_undo_works_for_the_rest(session):
    damaged_record_case(session, "light", finish=True)


def test_a_damaged_item_record_in_dark(session):
    damaged_record_case(session, "dark", finish=False)
