#!/usr/bin/python3
"""Runs window tests against the real dozi, the way a person uses it.

    /usr/bin/python3 harness.py DOZI TEST_FILE WORK_DIR [CASE...]

Outside a display session it starts one: an X server and a session bus
(xvfb-run + dbus-run-session), then the accessibility bus, and runs the test file's
cases (functions named test_*) one after the other, each on a fresh dozi with its own
HOME, XDG_* and DOZI_*_DIRECTORY folders under WORK_DIR. Stops them in reverse order.

A case receives a Session: it finds controls in the accessibility tree by role and
accessible name, acts on them with xdotool at the centre of their extents, saves
screenshots, and checks the disk. Controls are never found by position.
"""

import importlib.util
import json
import os
import shutil
import signal
import sqlite3
import struct
import subprocess
import sys
import time
import traceback
import zlib

INSIDE = "DOZI_WINDOW_TEST_SESSION"
SCREEN = "1600x1000x24"
# No reset when the last client leaves: the accessibility bus launcher connects and disconnects
# while dozi starts, and a client that connects during the reset is dropped ("could not connect
# to display").
# No key repeat: the server repeats a key the XTest keyboard holds for 660 ms, and a busy machine
# can hold xdotool that long between a press and its release (one Return that commits a rename
# became a second one that opened the renamed file).
SERVER_ARGS = f"-screen 0 {SCREEN} -noreset -r"


# The one limit of every wait, in seconds. What a test waits for often comes from background work
# (listings, folder insights, thumbnails, suggestions) that a busy machine delays, so the limit is
# generous and no test sets a shorter one: a wait ends as soon as its result is there.
# DOZI_WINDOW_WAIT_SECONDS overrides it.
WAIT_SECONDS = float(os.environ.get("DOZI_WINDOW_WAIT_SECONDS", "60"))


# The longest rest between two looks of a wait.
MOST_REST_SECONDS = 1.0


# Longer than the double-click interval of Qt (400 ms unless the desktop sets another).
DOUBLE_CLICK_SECONDS = 0.8
# The longest wait for a folder's git badge before a window's first click (git answers within
# its own three seconds; a loaded machine starts it late).
GIT_BADGE_SECONDS = 8.0


class TestFailure(Exception):
    pass


def wait_until(condition, *, interval=0.05, what="condition", seconds=None):
    """Polls condition() until it gives something true, for at most `seconds` (WAIT_SECONDS);
    its value, or a failure."""
    deadline = time.monotonic() + (seconds or WAIT_SECONDS)
    last_error = None
    while True:
        began = time.monotonic()
        try:
            value = condition()
            if value:
                return value
        except Exception as error:  # the tree changes under us while it is read
            last_error = error
        now = time.monotonic()
        if now >= deadline:
            detail = f" (last error: {last_error})" if last_error else ""
            raise TestFailure(f"timed out waiting for {describe(what)}{detail}")
        # A look that walks the tree costs dozi and the buses as much as it took: rest at least as
        # long before the next, so a wait keeps them busy half the time at most.
        time.sleep(max(interval, min(now - began, MOST_REST_SECONDS)))


def describe(what):
    """`what` may be a function, called only once a wait has failed: what it reads (the
    accessibility tree) may change under it while the wait goes on."""
    if not callable(what):
        return what
    try:
        return what()
    except Exception as error:
        return f"<not described: {error}>"


def xdotool(*args):
    args = [str(a) for a in args]
    # "mousemove --sync" waits for the pointer to move, which never happens when it already sits
    # at the target: xdotool then stalls for seconds (an item that took the place of the one
    # clicked before, a button clicked again).
    if args[:2] == ["mousemove", "--sync"] and len(args) == 4 and pointer_location() == (args[2], args[3]):
        return
    subprocess.run(["xdotool", *args], check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def pointer_location():
    out = subprocess.run(["xdotool", "getmouselocation", "--shell"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, text=True).stdout
    fields = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return fields.get("X"), fields.get("Y")


# Items of a list: rows of an item view, or the painted items of a file collection (buttons).
ITEM_ROLES = ("list item", "push button")


def item_name(control):
    """An item's name: a file collection's item reads "name, kind, detail" and describes itself
    by its path, so it is named by the path's last component."""
    if control.role == "push button":
        description = control.accessible.description
        if description:
            return os.path.basename(description)
    return control.name


def point_below_items(listing, gap, left=None, inset=12):
    """A point inside a file collection below its last item: `gap` pixels under it, `left`
    pixels from the collection's left edge (else its middle). The items are made anew whenever
    the folder reloads, and one may go while it is read: the point comes from a whole read."""
    def point():
        x, y, width, height = listing.extents()
        bottoms = [c.extents()[1] + c.extents()[3] for c in listing.children() if c.role == "push button"]
        lowest = max(bottoms) if bottoms else y
        return x + (width // 2 if left is None else left), min(y + height - inset, lowest + gap)
    return wait_until(point, what="the collection's items read whole")


ACCESSIBLE = "org.a11y.atspi.Accessible"
# Longer than any answer of a busy dozi; a walk that meets a dozi busier than this is a failed
# look, and the wait around it looks again.
CALL_SECONDS = 10.0
_bus = []


def accessibility_bus():
    """A connection of our own to the accessibility bus: walks read the tree over it, one call per
    property and one per node's list of children (libatspi asks for each child separately)."""
    if not _bus:
        import dbus
        address = dbus.SessionBus().call_blocking("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                  "GetAddress", "", ())
        _bus.append(dbus.bus.BusConnection(str(address)))
    return _bus[0]


def _state_names():
    import pyatspi
    from gi.repository import Atspi
    names = {}
    for bit in range(64):
        try:
            name = pyatspi.stateToString(Atspi.StateType(bit))
        except ValueError:
            continue
        if name:
            names[bit] = name
    return names


class StateNames(set):
    """A node's states by name; contains() takes a pyatspi state, as a pyatspi state set does."""

    def contains(self, state):
        import pyatspi
        return pyatspi.stateToString(state) in self


class Node:
    """One accessible object of dozi, read over the accessibility bus: its bus name, object path
    and the child indices that lead to it from the application. Anything else a test asks of it
    (queryAction, queryValue, ...) goes to the pyatspi object at the same place."""

    READ_DIRECTLY = True
    STATE_NAMES = None

    def __init__(self, application, bus_name, path, trail=()):
        self.application = application  # the pyatspi application, to reach the pyatspi object
        self.bus_name = bus_name
        self.path = path
        self.trail = trail
        self._children = None
        self._pyatspi = None
        self.shown = False  # read as showing by the walk that found it

    def call(self, interface, method, signature="", *arguments):
        return accessibility_bus().call_blocking(self.bus_name, self.path, interface, method, signature,
                                                 arguments, timeout=CALL_SECONDS)

    def read(self, name):
        return self.call("org.freedesktop.DBus.Properties", "Get", "ss", ACCESSIBLE, name)

    @property
    def name(self):
        return str(self.read("Name"))

    @property
    def description(self):
        return str(self.read("Description"))

    def getRoleName(self):
        from gi.repository import Atspi
        role = int(self.call(ACCESSIBLE, "GetRole"))
        if 0 <= role < int(Atspi.Role.LAST_DEFINED) and role != int(Atspi.Role.EXTENDED):
            return Atspi.role_get_name(role)
        return str(self.call(ACCESSIBLE, "GetRoleName"))

    def state_names(self):
        if Node.STATE_NAMES is None:
            Node.STATE_NAMES = _state_names()
        words = self.call(ACCESSIBLE, "GetState")
        bits = int(words[0]) | (int(words[1]) << 32)
        return StateNames(name for bit, name in Node.STATE_NAMES.items() if bits & (1 << bit))

    def getState(self):
        return self.state_names()

    def child_nodes(self):
        """The children, in one call."""
        self._children = [Node(self.application, str(bus_name), str(path), self.trail + (index,))
                          for index, (bus_name, path) in enumerate(self.call(ACCESSIBLE, "GetChildren"))]
        return self._children

    @property
    def childCount(self):
        return len(self.child_nodes())

    def getChildAtIndex(self, index):
        """A child as last listed by childCount (the way pyatspi's callers go through them)."""
        children = self._children if self._children is not None else self.child_nodes()
        return children[index] if 0 <= index < len(children) else None

    def text(self):
        """The whole text of a text control, or None for a control without text."""
        import dbus
        try:
            count = self.call("org.freedesktop.DBus.Properties", "Get", "ss", "org.a11y.atspi.Text", "CharacterCount")
        except dbus.exceptions.DBusException as error:
            if error.get_dbus_name() == "org.freedesktop.DBus.Error.UnknownInterface":
                return None
            raise
        return str(self.call("org.a11y.atspi.Text", "GetText", "ii", 0, int(count)))

    def extents(self):
        """x, y, width and height on the screen."""
        return tuple(int(v) for v in self.call("org.a11y.atspi.Component", "GetExtents", "u", 0))

    def pyatspi(self):
        """The pyatspi object at this place: reached through the same child indices and checked by
        its path; when the tree has changed since, the path is looked for again."""
        if self._pyatspi is None:
            found = self._follow(self.trail)
            if found is None:
                trail = self._trail_now()
                found = self._follow(trail) if trail is not None else None
            if found is None:
                raise LookupError(f"the accessible object {self.path} is gone")
            self._pyatspi = found
        return self._pyatspi

    def _follow(self, trail):
        node = self.application
        for index in trail:
            node = node.getChildAtIndex(index) if node is not None else None
        return node if node is not None and node.path == self.path else None

    def _trail_now(self):
        root = Node(self.application, self.bus_name, self.application.path)
        pending = [root]
        while pending:
            node = pending.pop()
            if node.path == self.path:
                return node.trail
            try:
                pending.extend(node.child_nodes())
            except Exception:
                continue
        return None

    def __getattr__(self, attribute):
        if attribute.startswith("_"):
            raise AttributeError(attribute)
        return getattr(self.pyatspi(), attribute)

    def __eq__(self, other):
        return direct(other) and (self.bus_name, self.path) == (other.bus_name, other.path)

    def __hash__(self):
        return hash((self.bus_name, self.path))


def direct(accessible):
    """Whether the object is a Node (the harness module may be loaded twice: as the program and as
    the tests' import)."""
    return getattr(type(accessible), "READ_DIRECTLY", False)


class Control:
    """One accessible object: its role, name, extents, states and children. With `refind`, a
    function that finds it again: a list's items are made anew whenever the list reloads."""

    def __init__(self, accessible, refind=None):
        self.accessible = accessible
        self.refind = refind

    @property
    def role(self):
        return self.accessible.getRoleName()

    @property
    def name(self):
        return self.accessible.name

    def extents(self):
        if direct(self.accessible):
            return self.accessible.extents()
        import pyatspi
        box = self.accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return box.x, box.y, box.width, box.height

    def centre(self):
        """The centre of the control once it is on screen and holds still: a view just shown or
        filled can be laid out again, and a click at where it was lands elsewhere."""
        seen = []

        def still():
            try:
                seen.append(self.extents())
            except Exception:
                if self.refind is None:
                    raise
                self.accessible = self.refind().accessible
                seen.clear()
                return False
            width, height = seen[-1][2:]
            return width > 0 and height > 0 and len(seen) > 1 and seen[-2] == seen[-1]
        wait_until(still, interval=0.1,
                   what=lambda: f"{self.role} '{self.name}' on screen and still (extents {seen[-3:]})")
        x, y, width, height = seen[-1]
        return x + width // 2, y + height // 2

    def states(self):
        if direct(self.accessible):
            return set(self.accessible.state_names())
        import pyatspi
        state_set = self.accessible.getState()
        return {pyatspi.stateToString(s) for s in state_set.getStates()}

    def children(self):
        if direct(self.accessible):
            return [Control(child) for child in self.accessible.child_nodes()]
        return [Control(self.accessible.getChildAtIndex(i)) for i in range(self.accessible.childCount)]

    def text(self):
        if direct(self.accessible):
            text = self.accessible.text()
            return self.name if text is None else text
        try:
            text = self.accessible.queryText()
            return text.getText(0, text.characterCount)
        except NotImplementedError:
            return self.name

    def __repr__(self):
        return f"<{self.role} '{self.name}'>"


def find_named(session, name, roles=None, *, prefix=False, showing=False):
    """The first control whose accessible name is `name` (or, with `prefix`, starts with it), of
    any role or one of `roles`; with `showing`, only one on screen."""

    def matches(node):
        text = node.name or ""
        if not (text.startswith(name) if prefix else text == name):
            return False
        if roles is not None and node.getRoleName() not in roles:
            return False
        return not showing or node_showing(node)

    def search():
        found = []

        def take(node):
            if matches(node):
                found.append(node)
            return bool(found)
        if showing:
            walk_showing(session, take)
        else:
            walk_controls(session, take)
        return found[0] if found else None
    # A view laid out anew (a page filled in after a check) makes its controls anew: found
    # again by the same name when the one found is gone.
    return Control(wait_until(search, what=f"a control named '{name}'"),
                   refind=lambda: find_named(session, name, roles, prefix=prefix, showing=showing))


def walk_controls(session, visit, showing_only=False):
    """Calls visit(node) on the application's accessible nodes, depth first and at most 40 levels
    down, until it returns true; a node whose interface fails is skipped with what is below it.
    With `showing_only`, a node that is not on screen is skipped with what is below it: nothing
    under a hidden window, page or panel is on screen, and each node read is a round trip over the
    accessibility bus."""
    if showing_only:
        walk_showing(session, lambda node: node_showing(node) and visit(node))
    else:
        walk_nodes(session.application().accessible, visit)


def walk_nodes(root, visit, hidden=None, largest=None):
    """Calls visit(node) on root and the nodes below it, depth first and at most 40 levels down,
    until it returns true; that node, or None. A node whose interface fails is skipped with what
    is below it. With a list `hidden`, a node with children that is not on screen is put on it,
    and left, with what is below it, for the caller to walk later. With `largest`, the children
    of a node that has more are not read (see WALKED_CHILDREN)."""
    def walk(node, depth):
        if node is None or depth > 40:
            return None
        try:
            if hidden is None:
                if visit(node):
                    return node
                children = child_list(node, largest)
            else:
                children = child_list(node, largest)
                if children and depth:
                    if "showing" not in Control(node).states():
                        hidden.append(node)
                        return None
                    if direct(node):
                        node.shown = True
                if visit(node):
                    return node
        except Exception:
            return None
        return next((found for found in (walk(child, depth + 1) for child in children) if found is not None), None)
    return walk(root, 0)


def child_list(node, largest=None):
    if largest is not None and (int(node.read("ChildCount")) if direct(node) else node.childCount) > largest:
        return []
    return node.child_nodes() if direct(node) else [node.getChildAtIndex(i) for i in range(node.childCount)]


def walk_showing(session, visit, largest=None):
    """Like walk_controls with `showing_only`, but a node without children is passed to visit()
    before its states are read: visit() checks node_showing() itself where it matters, which
    spares a call for each leaf that does not match."""
    walk_nodes(session.application().accessible, visit, hidden=[], largest=largest)


def node_showing(node):
    """Whether the node is on screen; a walk of showing nodes has read it already."""
    return (direct(node) and node.shown) or "showing" in Control(node).states()


def showing_controls(session, wanted, largest=None):
    """Every showing control for which wanted(control) holds; with `largest`, none among the
    children of a node that has more."""
    found = []

    def visit(node):
        control = Control(node)
        if wanted(control) and node_showing(node):
            found.append(control)
        return False
    walk_showing(session, visit, largest)
    return found


def write_random_file(path, mebibytes):
    """Writes a file of random bytes, large enough for a copy of it to take a while."""
    with open(path, "wb") as f:
        chunk = os.urandom(1 << 20)
        for _ in range(mebibytes):
            f.write(chunk)


def put_record(session, key, value):
    """Writes one record into dozi's store before it starts, as another process could; bytes
    are written as they are (a damaged record), anything else as JSON."""
    os.makedirs(session.data, exist_ok=True)
    connection = sqlite3.connect(os.path.join(session.data, "Dozi.sqlite"))
    try:
        connection.execute("PRAGMA journal_mode=WAL")
        connection.execute("CREATE TABLE IF NOT EXISTS records(key TEXT PRIMARY KEY NOT NULL,value BLOB NOT NULL,"
                           "updated_at REAL NOT NULL) WITHOUT ROWID")
        connection.execute("PRAGMA user_version=1")
        connection.execute("INSERT INTO records(key, value, updated_at) VALUES(?, ?, 0)",
                           (key, value if isinstance(value, bytes) else json.dumps(value).encode()))
        connection.commit()
    finally:
        connection.close()


def journal_values(session, where, parameters=()):
    """The values of dozi's store records that match `where` (SQL over `key`), decoded; none
    while the store is not there or is locked."""
    path = os.path.join(session.data, "Dozi.sqlite")
    if not os.path.exists(path):
        return []
    try:
        connection = sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=30)
        try:
            rows = connection.execute(f"SELECT value FROM records WHERE {where} ORDER BY key", parameters).fetchall()
        finally:
            connection.close()
    except sqlite3.OperationalError:
        return []
    return [json.loads(value) for (value,) in rows]


def operation_receipts(session):
    """Every operation receipt record in dozi's journal, as its own fields (items are records of
    their own, see operation_items)."""
    return journal_values(session, "key LIKE 'operations/%'")


def operation_items(session, receipt_id):
    """The item records of one receipt in dozi's journal, in item order."""
    prefix = f"operationItems/{receipt_id}/"
    return journal_values(session, "key >= ? AND key < ?", (prefix, prefix + "\x7f"))


def operations_ended(session):
    """Whether dozi's journal holds operation receipts and none of them is queued or running:
    what the status line shows once the last operation has ended. Ctrl+Z pressed before then
    undoes the newest operation that had ended, or is told another operation still runs."""
    receipts = operation_receipts(session)
    return bool(receipts) and all(r.get("status") not in ("queued", "running") for r in receipts)


# A list with more children than this is not walked by shallow_find: reading them all would make
# an accessible object per item in dozi, which is not what a screen reader does.
WALKED_CHILDREN = 200


def shallow_find(session, role, name, within=None):
    """The first control of that role and name (or whose name `name` accepts, when it is a
    function), found without reading the children of a large list; None when there is none."""
    matches = name if callable(name) else (lambda found: found == name)
    pending = [(within or session.application()).accessible]
    while pending:
        node = pending.pop(0)
        try:
            if node.getRoleName() == role and matches(node.name):
                return Control(node)
            pending.extend(child_list(node, WALKED_CHILDREN))
        except Exception:
            continue
    return None


class MainThreadPauses:
    """The longest time dozi's main thread left a window manager's ping unanswered while this
    runs (window_pauses.py, a process of its own)."""

    def __init__(self, session):
        self.probe = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(os.path.dirname(os.path.abspath(__file__)), "window_pauses.py"),
             str(session.process.pid)], stdout=subprocess.PIPE, text=True)

    def stop(self):
        """The longest pause in milliseconds, the number of pings answered, and when the longest
        began (seconds from the start)."""
        self.probe.send_signal(signal.SIGTERM)
        out = self.probe.communicate(timeout=60)[0].strip()
        figures = dict(pair.split("=") for pair in out.split())
        return float(figures["longest_ms"]), int(figures["pings"]), float(figures["longest_at_s"])


def settings_value(session, key):
    """A key's value in Dozi's settings file, or None."""
    path = os.path.join(session.work, "config", "Dozi", "Dozi.conf")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        for line in f:
            if line.strip().startswith(key + "="):
                return line.strip()[len(key) + 1:]
    return None


class Session:
    """One dozi process with folders of its own."""

    def __init__(self, dozi, work):
        self.dozi = dozi
        self.work = work
        self.home = os.path.join(work, "home")
        self.data = os.path.join(work, "data")
        self.start = os.path.join(self.home, "Start")
        self.shots = os.path.join(work, "screenshots")
        self.process = None
        self.applications = {}  # pyatspi application by process id
        self.settled_process = None  # the dozi whose git badge was waited for
        self.last_press = None  # where and when the last click pressed
        for folder in (self.home, self.start, self.shots, os.path.join(work, "runtime"),
                       os.path.join(work, "config"), os.path.join(work, "share"),
                       os.path.join(self.home, "Desktop")):
            os.makedirs(folder, exist_ok=True)
        os.chmod(os.path.join(work, "runtime"), 0o700)
        self.environment = dict(os.environ)
        self.environment.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(work, "config"),
            "XDG_DATA_HOME": os.path.join(work, "share"),
            "XDG_CACHE_HOME": os.path.join(work, "cache"),
            "XDG_RUNTIME_DIR": os.path.join(work, "runtime"),
            "DOZI_DATA_DIRECTORY": self.data,
            "DOZI_START_DIRECTORY": self.start,
            "DOZI_DESKTOP_DIRECTORY": os.path.join(self.home, "Desktop"),
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_QPA_PLATFORM": "xcb",
            "QT_ACCESSIBILITY": "1",
            "NO_AT_BRIDGE": "0",
        })

    # -- the process --------------------------------------------------------------------

    def launch(self, *arguments, **environment):
        self.environment.update(environment)
        os.makedirs(self.work, exist_ok=True)
        # The first-run introduction has been seen, unless a test asks for a fresh start.
        if not self.environment.get("DOZI_FRESH_CONFIG"):
            settings = os.path.join(self.work, "config", "Dozi", "Dozi.conf")
            if not os.path.exists(settings):
                os.makedirs(os.path.dirname(settings), exist_ok=True)
                with open(settings, "w") as f:
                    f.write("[General]\nonboarding.completed.v1=true\n")
        log = open(os.path.join(self.work, "dozi.log"), "wb")
        self.process = subprocess.Popen([self.dozi, *arguments], env=self.environment,
                                        stdout=log, stderr=subprocess.STDOUT)
        return self

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def application(self):
        """The application's root, found on the accessibility bus once per dozi process."""
        import pyatspi

        def find():
            if self.process.poll() is not None:
                raise TestFailure(f"dozi ended with {self.process.returncode}; see {self.work}/dozi.log")
            if self.process.pid in self.applications:
                return self.applications[self.process.pid]
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                try:
                    if app and app.get_process_id() == self.process.pid:
                        self.applications[self.process.pid] = app
                        return app
                except Exception:
                    continue
            return None
        app = wait_until(find, what="dozi on the accessibility bus")
        return Control(Node(app, app.app.bus_name, app.path))

    # -- the tree -----------------------------------------------------------------------

    def find_all(self, role, name=None, within=None, showing=False):
        """Every control of that role (and name), depth first; with `showing`, every one on
        screen, found without reading what lies under hidden windows, pages and panels."""
        root = (within or self.application()).accessible
        found = []

        def visit(node):
            if node.getRoleName() == role and (name is None or node.name == name) and \
                    (not showing or node_showing(node)):
                found.append(Control(node))
            return False
        walk_nodes(root, visit, hidden=[] if showing else None)
        return found

    def find_first(self, role, name=None, within=None):
        """A control of that role (and name): the first on screen, depth first, else the first
        of those hidden. What is on screen is looked through first, the hidden windows, pages and
        panels after it: a control a test wants is nearly always on screen, and the hidden ones
        are most of the tree."""
        root = (within or self.application()).accessible
        hidden = []
        hidden_leaves = []

        def matches(node):
            return node.getRoleName() == role and (name is None or node.name == name)

        def visit(node):
            if not matches(node):
                return False
            if node is root or node_showing(node):
                return True
            hidden_leaves.append(node)
            return False
        match = walk_nodes(root, visit, hidden)
        if match is None and hidden_leaves:
            match = hidden_leaves[0]
        while match is None and hidden:
            match = walk_nodes(hidden.pop(0), matches)
        return Control(match) if match is not None else None

    def find(self, role, name=None, within=None):
        what = f"{role} '{name}'" if name is not None else role
        return wait_until(lambda: self.find_first(role, name, within), what=what)

    def item_names(self, list_control):
        return [item_name(c) for c in list_control.children() if c.role in ITEM_ROLES]

    def item(self, list_control, name):
        """The item of the list named `name` (see item_name), found again when the list reloads."""
        found = wait_until(lambda: next((c for c in list_control.children()
                                         if c.role in ITEM_ROLES and item_name(c) == name), None),
                           what=f"item '{name}'")
        found.refind = lambda: self.item(list_control, name)
        return found

    def wait_for_items(self, list_control, expected):
        """Waits until the list's items are exactly `expected` (in any order)."""
        expected = sorted(expected)
        return wait_until(lambda: sorted(self.item_names(list_control)) == expected,
                          what=lambda: f"items {expected} (now {sorted(self.item_names(list_control))})")

    # -- input --------------------------------------------------------------------------

    def visible_windows(self):
        """dozi's windows on the display, popup menus included, oldest first."""
        return subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid)],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout.split()

    def focus_window(self):
        """No window manager runs: give dozi's window the keyboard focus."""
        def focused():
            # A window found here may be closing (a sheet or settings window just dismissed) and
            # gone before it is focused: look again.
            out = self.visible_windows()
            return bool(out) and subprocess.run(["xdotool", "windowfocus", "--sync", out[-1]],
                                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
        wait_until(focused, what=lambda: "dozi's window on the display, focused (visible windows "
                   f"{self.visible_windows()}, dozi {'running' if self.process.poll() is None else 'ended'}; "
                   f"{self.window_report()})")

    def window_report(self):
        """What the display knows of dozi's windows, shown or not, and of a window manager: for a
        window that never shows."""
        ids = subprocess.run(["xdotool", "search", "--pid", str(self.process.pid)], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True).stdout.split()
        states = []
        for window in ids[-6:]:
            info = subprocess.run(["xwininfo", "-id", window], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  text=True).stdout
            state = next((line.split(":", 1)[1].strip() for line in info.splitlines() if "Map State" in line), "?")
            wm = subprocess.run(["xprop", "-id", window, "WM_STATE"], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True).stdout
            wm = wm.split("window state:", 1)[1].split()[0] if "window state:" in wm else "none"
            states.append(f"{window} {state} WM_STATE {wm}")
        manager = "a window manager runs" if root_property("_NET_SUPPORTING_WM_CHECK") else "no window manager"
        return f"{len(ids)} windows of dozi ({'; '.join(states)}), {manager}"

    def settle_git_badge(self):
        """Once per dozi process, before its first click: the test folders lie in the project's
        git work tree, and a pane's header grows when its git badge first answers, moving all
        below it, so a click made just before lands elsewhere. Waits a while for the badge, and
        never fails on it: a window that is not the active one asks git nothing."""
        if self.settled_process == self.process.pid:
            return
        self.settled_process = self.process.pid
        inside = subprocess.run(["git", "-C", self.start, "rev-parse", "--is-inside-work-tree"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout.strip()
        if inside != "true":
            return
        # Only the active window asks git.
        self.focus_window()
        deadline = time.monotonic() + GIT_BADGE_SECONDS
        while time.monotonic() < deadline:
            # Not among a list's items: reading those of a large folder would make dozi build an
            # accessible object for each, which no screen reader asks for.
            if showing_controls(self, lambda c: (c.name or "").startswith("Git "), largest=WALKED_CHILDREN):
                return
            time.sleep(0.1)

    def click(self, control, button=1, repeat=1):
        self.settle_git_badge()
        x, y = control.centre()
        self.focus_window()
        xdotool("mousemove", "--sync", x, y)
        # A press where the last one was, within the double-click time, would pair with it
        # (the first item of a folder just opened by a double-click stands where it was).
        if self.last_press is not None and self.last_press[0] == (x, y):
            time.sleep(max(0.0, DOUBLE_CLICK_SECONDS - (time.monotonic() - self.last_press[1])))
        xdotool("click", "--repeat", repeat, "--delay", 80, button)
        self.last_press = ((x, y), time.monotonic())

    def select(self, list_control, name, again_after=10.0):
        """Selects the item with a click, clicking again if the click was lost (one that reached
        a view still laying out a folder just opened), and returns once it shows as selected: a
        key sent for the selection before then acts on nothing."""
        item = self.item(list_control, name)
        self.click_until(item, lambda: "selected" in self.fresh_states(item),
                         what=f"{name} selected", again_after=again_after)

    def click_until(self, control, condition, what, again_after=15.0):
        """Clicks the control and waits for what the click brings; a click that reached a window
        still busy with its first layout is lost on a loaded machine, so the control is clicked
        again when nothing came of it for a while. Returns what the condition answered."""
        return self.again_until(lambda: self.click(control), condition, what, again_after)

    def key_until(self, keys, condition, what, again_after=15.0):
        """Presses the keys and waits for what they bring, pressing them again when nothing came
        of them for a while (a key that reached a window still busy with a closing one is lost on
        a loaded machine). Only for keys whose second press does no more than the first, such as
        one that opens a window. Returns what the condition answered."""
        def press():
            self.focus_window()
            self.key(keys)
        return self.again_until(press, condition, what, again_after)

    @staticmethod
    def again_until(act, condition, what, again_after):
        """Does act() and waits for condition(), doing act() again whenever nothing came of it for
        again_after seconds."""
        last = [time.monotonic()]
        act()

        def came():
            answer = condition()
            if not answer and time.monotonic() - last[0] > again_after:
                act()
                last[0] = time.monotonic()
            return answer
        return wait_until(came, what=what)

    def ctrl_click(self, control):
        """Adds the control to the selection, as a ctrl-click does."""
        x, y = control.centre()
        xdotool("mousemove", "--sync", x, y)
        xdotool("keydown", "ctrl")
        xdotool("click", 1)
        xdotool("keyup", "ctrl")

    def double_click(self, control):
        """Opens the control as a double-click does. A press that reaches a window still laying
        out is lost on a loaded machine, and a double-click half lost cannot be told from one that
        worked, so it is never sent again: a selectable item is first selected with single clicks
        until it shows as selected, which proves the view takes clicks where the item is drawn,
        and only then double-clicked, once."""
        states = self.fresh_states(control)
        if "selectable" in states and "selected" not in states:
            self.click_until(control, lambda: "selected" in self.fresh_states(control),
                             what=lambda: f"{control.role} '{control.name}' selected by a click")
            # Two presses within this of each other make a double-click: the selecting click
            # must not pair with the first press that follows it.
            time.sleep(DOUBLE_CLICK_SECONDS)
        self.click(control, repeat=2)

    @staticmethod
    def fresh_states(control):
        """The control's states, found again first when its list has made its items anew."""
        try:
            return control.states()
        except Exception:
            if control.refind is None:
                raise
            control.accessible = control.refind().accessible
            return control.states()

    def right_click(self, control):
        self.click(control, button=3)

    def open_menu(self, press, again_after=10.0):
        """Does press() (a right-click, a click on a menu button) until a menu is on screen:
        keys sent before it is up go to the window behind it. A popup menu is a window of its
        own, not always in the accessibility tree."""
        before = len(self.visible_windows())
        self.again_until(press, lambda: len(self.visible_windows()) > before, what="the menu open",
                         again_after=again_after)

    def drag(self, source, target):
        sx, sy = source.centre()
        tx, ty = target.centre()
        self.focus_window()
        xdotool("mousemove", "--sync", sx, sy)
        xdotool("mousedown", 1)
        for step in range(1, 11):
            xdotool("mousemove", "--sync", sx + (tx - sx) * step // 10, sy + (ty - sy) * step // 10)
            time.sleep(0.02)
        xdotool("mouseup", 1)

    def key(self, *keys):
        for k in keys:
            xdotool("key", "--clearmodifiers", k)

    def type_text(self, text):
        xdotool("type", "--delay", 20, text)

    def screenshot(self, name):
        path = os.path.join(self.shots, name + ".png")
        try:
            return grab_screen(path)
        except Exception:
            subprocess.run(["import", "-window", "root", path], check=True)
            return path


_display = []


def grab_screen(path):
    """Saves the whole screen as a PNG, read straight from the X server: starting ImageMagick for
    each picture costs ten times more than the picture."""
    from Xlib import X, display
    if not _display:
        _display.append(display.Display())
    screen = _display[0].screen()
    width, height = screen.width_in_pixels, screen.height_in_pixels
    data = screen.root.get_image(0, 0, width, height, X.ZPixmap, 0xFFFFFFFF).data
    if screen.root_depth != 24 or len(data) != width * height * 4:
        raise ValueError(f"a screen of depth {screen.root_depth} and {len(data)} bytes")
    rgb = bytearray(width * height * 3)  # the server gives blue, green, red and a spare byte
    rgb[0::3] = data[2::4]
    rgb[1::3] = data[1::4]
    rgb[2::3] = data[0::4]
    stride = width * 3
    rows = b"".join(b"\0" + rgb[y * stride:(y + 1) * stride] for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 1)))
        f.write(chunk(b"IEND", b""))
    return path


def screenshot_pixels(path, x, y, width, height):
    """The RGB values of a rectangle of a screenshot, row by row, cut to the picture as
    ImageMagick's -crop does. A picture of grab_screen's is read here; any other by convert."""
    picture = read_grabbed(path)
    if picture is not None:
        full_width, full_height, rgb = picture
        left, top = max(x, 0), max(y, 0)
        right, bottom = min(x + width, full_width), min(y + height, full_height)
        if left < right and top < bottom:
            return [tuple(rgb[i:i + 3]) for row in range(top, bottom)
                    for i in range((row * full_width + left) * 3, (row * full_width + right) * 3, 3)]
    out = subprocess.run(["convert", path, "-crop", f"{width}x{height}+{x}+{y}", "+repage", "-depth", "8",
                          "rgb:-"], stdout=subprocess.PIPE, check=True).stdout
    return [tuple(out[i:i + 3]) for i in range(0, len(out) - 2, 3)]


def read_grabbed(path):
    """Width, height and RGB bytes of a PNG as grab_screen writes it (8-bit RGB, rows without a
    filter), or None for any other."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    at, header, packed = 8, None, []
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            packed.append(body)
        at += 12 + length
    if header is None or header[2:] != (8, 2, 0, 0, 0):
        return None
    width, height = header[:2]
    rows = zlib.decompress(b"".join(packed))
    stride = width * 3 + 1
    if len(rows) != stride * height or any(rows[row * stride] for row in range(height)):
        return None
    return width, height, b"".join(rows[row * stride + 1:(row + 1) * stride] for row in range(height))


# -- a real window manager ----------------------------------------------------------------
# Xvfb alone decides no stacking: a case that needs it starts openbox or xfwm4 on the
# harness's display and reads the manager's own record of the order.

WINDOW_MANAGERS = {
    "openbox": ["openbox", "--sm-disable"],
    "xfwm4": ["xfwm4", "--compositor=off", "--sm-client-disable"],
}


def root_property(name):
    """A property of the root window as xprop prints it ("NAME(TYPE) = ..."), or ""."""
    reply = subprocess.run(["xprop", "-root", name], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return reply.stdout if reply.returncode == 0 and "not found" not in reply.stdout else ""


def window_ids(text):
    """The window ids in an xprop line, as integers."""
    return [int(word.rstrip(","), 16) for word in text.split("#", 1)[-1].split() if word.startswith("0x")]


class WindowManager:
    """One window manager on the display, stopped on leaving a `with` block:

        with WindowManager("openbox", session.work) as manager:
            manager.stacking()        # bottom to top, as _NET_CLIENT_LIST_STACKING says
    """

    def __init__(self, name, work):
        self.name = name
        self.log = os.path.join(work, name + ".log")
        self.process = None

    def __enter__(self):
        # A manager that ran before may have left its mark on the root window.
        subprocess.run(["xprop", "-root", "-remove", "_NET_SUPPORTING_WM_CHECK"], stderr=subprocess.DEVNULL)
        log = open(self.log, "wb")
        self.process = subprocess.Popen(WINDOW_MANAGERS[self.name], stdout=log, stderr=subprocess.STDOUT)

        def ready():
            if self.process.poll() is not None:
                raise TestFailure(f"{self.name} ended with {self.process.returncode}; see {self.log}")
            return bool(root_property("_NET_SUPPORTING_WM_CHECK")) and bool(root_property("_NET_NUMBER_OF_DESKTOPS"))
        wait_until(ready, interval=0.1, what=f"{self.name} managing the display")
        return self

    def __exit__(self, *exception):
        if exception[0] is not None:
            ended = self.process.poll()
            with open(self.log, errors="replace") as log:
                print(f"  {self.name} {'running' if ended is None else f'ended with {ended}'}; its log ends: "
                      f"{log.read()[-2000:]!r}", flush=True)
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return False

    def stacking(self):
        """The managed windows from bottom to top."""
        return window_ids(root_property("_NET_CLIENT_LIST_STACKING"))

    def desktop(self):
        return int(root_property("_NET_CURRENT_DESKTOP").split("=")[-1])

    def switch_desktop(self, number):
        xdotool("set_desktop", number)
        wait_until(lambda: self.desktop() == number, interval=0.1, what=f"workspace {number} shown")


def resize_screen(width, height):
    """Makes the X screen `width` x `height` (no larger than it started) through RandR, as a
    laptop's screen or a monitor unplugged: a mode of that size on the one output, then the
    screen's size. Programs started afterwards see the new screen."""
    from Xlib import display
    # The screenshots' connection knows the screen's size from when it was made.
    while _display:
        _display.pop().close()
    from Xlib.ext import randr
    connection = display.Display()
    try:
        root = connection.screen().root
        resources = randr.get_screen_resources(root)
        mode = next((m.id for m in resources.modes if (m.width, m.height) == (width, height)), None)
        if mode is None:
            name = f"{width}x{height}"
            info = dict(id=0, width=width, height=height, dot_clock=60 * width * height, h_sync_start=width,
                        h_sync_end=width, h_total=width, h_skew=0, v_sync_start=height, v_sync_end=height,
                        v_total=height, name_length=len(name), flags=0)
            mode = randr.create_mode(root, info, name).mode
            randr.add_output_mode(connection, resources.outputs[0], mode)
            resources = randr.get_screen_resources(root)
        randr.set_crtc_config(connection, resources.crtcs[0], resources.config_timestamp, 0, 0, mode,
                              randr.Rotate_0, resources.outputs)
        randr.set_screen_size(root, width, height, max(1, width * 254 // 960), max(1, height * 254 // 960))
        connection.sync()
    finally:
        connection.close()

    def resized():
        check = display.Display()
        try:
            return (check.screen().width_in_pixels, check.screen().height_in_pixels) == (width, height)
        finally:
            check.close()
    wait_until(resized, interval=0.1, what=f"a {width}x{height} screen")


def start_accessibility_bus():
    launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def ready():
        reply = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                                "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return reply.returncode == 0
    wait_until(ready, what="the accessibility bus")
    return launcher


def read_text(path):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return "?"


def task_state(stat_path):
    """The state letter (R, S, D, T, Z...) in a /proc stat file of a process or thread, or None
    when it cannot be read (the task is gone)."""
    try:
        with open(stat_path, "rb") as f:
            line = f.read()
    except OSError:
        return None
    after = line.rindex(b")") + 2  # the name, in parentheses, may hold anything
    return line[after:after + 1].decode()


def describe_threads(session):
    """Where a dozi still running at a failure is: a line per thread (its name, state and the
    kernel call it waits in), and every thread's stack from gdb where it is installed, into
    threads.txt beside the case's log. A wait that ran out may be dozi stuck rather than slow."""
    process = getattr(session, "process", None)
    if not process or process.poll() is not None:
        return
    tasks = f"/proc/{process.pid}/task"
    try:
        ids = sorted(os.listdir(tasks), key=int)
    except OSError:
        return
    print(f"  dozi ({process.pid}) is still running; its threads:", flush=True)
    for tid in ids:
        state = task_state(f"{tasks}/{tid}/stat") or "?"
        print(f"    {tid} {read_text(f'{tasks}/{tid}/comm')}: {state} in "
              f"{read_text(f'{tasks}/{tid}/wchan') or '-'}", flush=True)
    if not shutil.which("gdb"):
        return
    path = os.path.join(session.work, "threads.txt")
    with open(path, "w") as out:
        subprocess.run(["gdb", "-batch", "-nx", "-p", str(process.pid), "-ex", "thread apply all bt 40"],
                       stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, timeout=120)
    print(f"  stacks: {path}", flush=True)


def load_cases(test_file):
    spec = importlib.util.spec_from_file_location("window_cases", test_file)
    module = importlib.util.module_from_spec(spec)
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    spec.loader.exec_module(module)
    return [(name, getattr(module, name)) for name in sorted(vars(module))
            if name.startswith("test_") and callable(getattr(module, name))]


def run_inside(dozi, test_file, work, wanted):
    launcher = start_accessibility_bus()
    failures = 0
    try:
        for name, case in load_cases(test_file):
            if wanted and name not in wanted:
                continue
            case_work = os.path.join(work, name)
            shutil.rmtree(case_work, ignore_errors=True)
            os.makedirs(case_work)
            session = Session(dozi, case_work)
            began = time.monotonic()
            try:
                case(session)
                print(f"PASS {name} ({time.monotonic() - began:.1f} s)", flush=True)
            except Exception:
                failures += 1
                print(f"FAIL {name} ({time.monotonic() - began:.1f} s)", flush=True)
                traceback.print_exc()
                try:
                    print(f"  screenshot: {session.screenshot('failure')}", flush=True)
                except Exception:
                    pass
                try:
                    describe_threads(session)
                except Exception as error:
                    print(f"  no thread report: {error}", flush=True)
            finally:
                session.stop()
    finally:
        launcher.send_signal(signal.SIGTERM)
        try:
            launcher.wait(5)
        except subprocess.TimeoutExpired:
            launcher.kill()
    return 1 if failures else 0


def show_inside(dozi, screenshot):
    """Starts dozi as the user would, waits until its window lists a folder, saves a
    screenshot and stops it."""
    launcher = start_accessibility_bus()
    session = Session.__new__(Session)
    session.dozi, session.work = dozi, os.path.dirname(screenshot)
    session.environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb")
    session.process = None
    session.applications = {}
    try:
        session.launch()

        def shown_listing():
            # The folder listing on screen, found anew each time: a listing behind an error
            # page, or one replaced by a later navigation, still carries a folder's name.
            return next((c for c in session.find_all("list")
                         if c.name.startswith("Files in ") and "showing" in c.states()), None)
        wait_until(shown_listing, what="a folder's listing on screen")
        seen = []

        def settled():
            listing = shown_listing()
            seen.append((listing.name, len(listing.children())) if listing else None)
            return len(seen) > 5 and seen[-1] is not None and len(set(seen[-6:])) == 1
        wait_until(settled, interval=0.1, what="the listing to settle")
        subprocess.run(["import", "-window", "root", screenshot], check=True)
        name, count = seen[-1]
        if any("showing" in c.states() for c in session.find_all("label", "Can’t open this folder")):
            folder = name[len("Files in "):]
            print(f"Dozi could not open '{folder}' and shows its error page; screenshot: {screenshot}")
            return 1
        print(f"Dozi showed '{name}' with {count} items; screenshot: {screenshot}")
        return 0
    finally:
        session.stop()
        launcher.terminate()


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--show":
        dozi, screenshot = (os.path.abspath(a) for a in sys.argv[2:4])
        if os.environ.get(INSIDE) == "1":
            return show_inside(dozi, screenshot)
        environment = dict(os.environ, **{INSIDE: "1"})
        return subprocess.run(["xvfb-run", "-a", "-s", SERVER_ARGS, "dbus-run-session", "--",
                               "/usr/bin/python3", os.path.abspath(__file__), "--show", dozi, screenshot],
                              env=environment).returncode
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    dozi, test_file, work = (os.path.abspath(a) for a in sys.argv[1:4])
    wanted = set(sys.argv[4:])
    os.makedirs(work, exist_ok=True)
    if os.environ.get(INSIDE) == "1":
        return run_inside(dozi, test_file, work, wanted)
    environment = dict(os.environ, **{INSIDE: "1"})
    environment.pop("DISPLAY", None)
    environment.pop("WAYLAND_DISPLAY", None)
    command = ["xvfb-run", "-a", "-e", os.path.join(work, "xvfb.log"), "-s", SERVER_ARGS, "dbus-run-session", "--",
               "/usr/bin/python3", os.path.abspath(__file__), dozi, test_file, work, *wanted]
    return subprocess.run(command, env=environment).returncode


if __name__ == "__main__":
    sys.exit(main())
