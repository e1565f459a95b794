"""Smart Downloads in the real window: a Downloads folder grouped by kind, a chip that filters
the pane, the breakdown in the inspector, and the tidy sheet moving files into kind folders,
checked on disk."""

import os

from harness import Control, find_named, put_record, wait_until, xdotool

IMAGES = [f"photo {n}.png" for n in range(1, 8)]
DOCUMENTS = ["invoice.pdf", "manual.pdf", "paper.pdf"]


def showing(session, role, name):
    return session.find_all(role, name, showing=True)


def find_showing(session, role, name):
    return wait_until(lambda: next(iter(showing(session, role, name)), None), what=f"{role} '{name}' showing")


def make_downloads(session):
    downloads = os.path.join(session.home, "Downloads")
    os.makedirs(os.path.join(downloads, "Projects"))
    for name in IMAGES + DOCUMENTS + ["setup.part"]:
        with open(os.path.join(downloads, name), "w") as f:
            f.write(f"contents of {name}\n")
    return downloads


def tidy_downloads(session, suffix):
    downloads = make_downloads(session)
    session.launch(DOZI_START_DIRECTORY=downloads)
    listing = find_showing(session, "list", "Files in Downloads")
    everything = IMAGES + DOCUMENTS + ["setup.part", "Projects"]
    session.wait_for_items(listing, everything)
    # Sort menu › Group › Kind (None, Kind, Date Added); Qt's popup menus are walked by key.
    session.click(find_showing(session, "push button", "Sort: Name"))
    for key in ("Down", "Down", "Down", "Right", "Down", "Return"):
        session.key(key)
    find_showing(session, "label", "Groups by Kind")
    images = find_showing(session, "push button", "Images, 7 items, virtual group")
    find_showing(session, "push button", "Documents, 3 items, virtual group")
    find_showing(session, "push button", "Folders in this location, 1 item, physical folders")
    session.screenshot("group-bar" + suffix)

    session.click(images)
    session.wait_for_items(listing, IMAGES)
    find_showing(session, "push button", "All Downloads")
    session.screenshot("group-bar-chosen" + suffix)
    session.click(find_showing(session, "push button", "Images, 7 items, virtual group"))
    session.wait_for_items(listing, everything)

    session.click(find_showing(session, "push button", "Breakdown"))
    review = find_showing(session, "push button", "Review Tidy Plan…")
    session.screenshot("breakdown" + suffix)
    session.click(review)
    move = find_showing(session, "push button", "Move 10 Files")
    wait_until(lambda: "enabled" in move.states(), what="Move enabled once the sources are fingerprinted")
    session.screenshot("tidy-sheet" + suffix)
    session.click(move)

    wait_until(lambda: sorted(os.listdir(os.path.join(downloads, "Images"))) == sorted(IMAGES)
               if os.path.isdir(os.path.join(downloads, "Images")) else False,
               what="the seven images in Images/")
    wait_until(lambda: sorted(os.listdir(os.path.join(downloads, "Documents"))) == sorted(DOCUMENTS)
               if os.path.isdir(os.path.join(downloads, "Documents")) else False,
               what="the three PDFs in Documents/")
    assert os.path.isdir(os.path.join(downloads, "Projects"))
    assert os.path.isfile(os.path.join(downloads, "setup.part"))
    wait_until(lambda: not showing(session, "push button", "Move 10 Files"), what="the tidy sheet closed")
    find_named(session, "Moved 10 files into kind folders", showing=True)
    session.wait_for_items(listing, ["Documents", "Images", "Projects", "setup.part"])
    session.screenshot("after-tidy" + suffix)
    return downloads, listing


def allow_suggestion_memory(session):
    """Turns the local suggestion memory on for the home folder before dozi starts, as Settings would."""
    put_record(session, "suggestions/preferences",
                {"enabled": True, "suggestionsEnabled": True, "allowedRoots": ["file://" + session.home + "/"],
                 "excludedRoots": [], "retentionDays": 30})


def test_group_filter_breakdown_and_tidy(session):
    tidy_downloads(session, "-light")


def test_group_filter_breakdown_and_tidy_in_dark(session):
    session.environment["DOZI_APPEARANCE"] = "dark"
    tidy_downloads(session, "-dark")


def test_tidied_moves_are_learned_and_the_inspector_suggests_them(session):
    allow_suggestion_memory(session)
    downloads, listing = tidy_downloads(session, "-learning")
    with open(os.path.join(downloads, "photo 8.png"), "w") as f:
        f.write("contents of photo 8.png\n")
    session.click(session.item(listing, "photo 8.png"))
    # The inspector is still open from the breakdown; one image selected asks the memory.
    find_named(session, "Based on 7 file organisation choices", prefix=True, showing=True)
    review = find_showing(session, "push button", "Review Move…")
    inspector = find_named(session, "Inspector", showing=True)
    named = []

    def visit(node, depth):
        if node is None or depth > 40:
            return
        try:
            if node.name == "Images":
                named.append(Control(node))
            count = node.childCount
        except Exception:
            return
        for i in range(count):
            visit(node.getChildAtIndex(i), depth + 1)

    visit(inspector.accessible, 0)
    # The kind row reads "Images" too; the suggestion's name stands above its Review Move… button.
    if not any(c.extents()[1] > named[0].extents()[1] and c.extents()[1] < review.extents()[1] for c in named):
        raise AssertionError("no suggested Images folder in the inspector")
    session.screenshot("inspector-suggests-images")


def test_tidy_never_moves_a_listed_file_swapped_for_a_folder(session):
    downloads = make_downloads(session)
    session.launch(DOZI_START_DIRECTORY=downloads)
    listing = find_showing(session, "list", "Files in Downloads")
    session.wait_for_items(listing, IMAGES + DOCUMENTS + ["setup.part", "Projects"])
    review = session.click_until(find_showing(session, "push button", "Breakdown"),
                                 lambda: next(iter(showing(session, "push button", "Review Tidy Plan…")), None),
                                 "push button 'Review Tidy Plan…' showing")
    # The folder is made beside, swapped in with two calls and the sheet opened at once: the
    # pane still lists invoice.pdf as a file when the sheet plans from its listing.
    swapped = os.path.join(downloads, "invoice.pdf")
    replacement = os.path.join(session.home, "replacement")
    os.mkdir(replacement)
    with open(os.path.join(replacement, "inside.txt"), "w") as f:
        f.write("kept where it is\n")
    x, y = review.centre()
    xdotool("mousemove", x, y)
    os.remove(swapped)
    os.rename(replacement, swapped)
    xdotool("click", 1)
    move = find_showing(session, "push button", "Move 9 Files")
    wait_until(lambda: "enabled" in move.states(), what="Move enabled once the sources are fingerprinted")
    session.screenshot("tidy-swapped-folder")
    session.click(move)

    wait_until(lambda: sorted(os.listdir(os.path.join(downloads, "Documents"))) == ["manual.pdf", "paper.pdf"]
               if os.path.isdir(os.path.join(downloads, "Documents")) else False,
               what="the two PDFs in Documents/")
    wait_until(lambda: os.path.isdir(os.path.join(downloads, "Images")) and
               sorted(os.listdir(os.path.join(downloads, "Images"))) == sorted(IMAGES),
               what="the seven images in Images/")
    assert os.path.isdir(swapped) and not os.path.islink(swapped)
    with open(os.path.join(swapped, "inside.txt")) as f:
        assert f.read() == "kept where it is\n"
    assert not os.path.exists(os.path.join(downloads, "Documents", "invoice.pdf"))
