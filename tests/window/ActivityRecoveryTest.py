"""Activity & Recovery on the real dozi over journals an earlier run left: two files moved to the
Trash with the Delete key, then, while dozi is closed, one receipt's item record cut short (as a
disk error or a sync tool leaves it), or both receipts left as an undo killed mid-way leaves them.
The sheet lists the other receipt, names the damaged record and sets it aside on request, its
bytes kept in the store; a restored file changed since is counted as restored, an undo stopped
before anything moved says so; the other file then comes back with Restore. Results are read on
disk and in the store. Screenshots in light and dark."""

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

    def completed(name):
        receipt = receipt_of(session, name)
        rows = store_rows(session, f"operations/{receipt}") if receipt else {}
        return any(json.loads(value).get("status") == "completed" for value in rows.values())
    wait_until(lambda: all(completed(name) for name in names), what="both receipts completed in the store")


def edit_record(session, key, change):
    """Rewrites one record's JSON while dozi is closed, as an earlier run left it."""
    connection = sqlite3.connect(os.path.join(session.data, "Dozi.sqlite"), timeout=5)
    try:
        (value,) = connection.execute("SELECT value FROM records WHERE key = ?", (key,)).fetchone()
        record = json.loads(bytes(value))
        change(record)
        connection.execute("UPDATE records SET value = ? WHERE key = ?", (json.dumps(record).encode(), key))
        connection.commit()
    finally:
        connection.close()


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


def test_undos_stopped_by_a_kill_are_told_as_they_ended(session):
    for name in ("first.txt", "second.txt"):
        with open(os.path.join(session.start, name), "w") as f:
            f.write(name + "\n")
    session.launch(DOZI_APPEARANCE="light")
    session.wait_for_items(start_listing(session), ["first.txt", "second.txt"])
    trash_with_delete(session, ["first.txt", "second.txt"])
    session.stop()

    # Both undos were killed once on record: first.txt's right after it left the Trash (its
    # Trash record still there), second.txt's before anything moved. first.txt is edited since.
    def undoing(record):
        record["status"] = "running"
        record["message"] = "Undo is in progress."
    for name in ("first.txt", "second.txt"):
        edit_record(session, "operations/" + receipt_of(session, name), undoing)
    first = os.path.join(session.start, "first.txt")
    os.rename(trash(session, "files", "first.txt"), first)
    with open(first, "a") as f:
        f.write("edited since\n")

    session.launch(DOZI_APPEARANCE="light")
    start_listing(session)
    open_activity(session)
    showing(session, lambda c: c.role == "label" and c.name.startswith("Nothing was restored: "),
            "the stopped undo that moved nothing says so")
    showing(session, lambda c: c.role == "label" and c.name == "Undone", "the undo that put its item back ended")
    wait_until(lambda: not os.path.exists(trash(session, "info", "first.txt.trashinfo")),
               what="first.txt's Trash record gone")
    session.screenshot("activity-stopped-undos-light")
    with open(first) as f:
        if f.read() != "first.txt\nedited since\n":
            raise TestFailure("first.txt changed")

    session.click(showing(session, lambda c: c.role in BUTTONS and c.name.startswith("Restore "), "the Restore button"))
    wait_until(lambda: os.path.exists(os.path.join(session.start, "second.txt"))
               and not os.path.exists(trash(session, "files", "second.txt"))
               and not os.path.exists(trash(session, "info", "second.txt.trashinfo")), what="second.txt restored")


def test_a_damaged_item_record_is_named_set_aside_and_undo_works_for_the_rest(session):
    damaged_record_case(session, "light", finish=True)


def test_a_damaged_item_record_in_dark(session):
    damaged_record_case(session, "dark", finish=False)
