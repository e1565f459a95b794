"""The running Dozi as other programs and the desktop reach it: a second launch hands its
paths over, the file-manager interface on the session bus, windows closing without quitting,
and quitting only when no operation is running."""

import os
import subprocess
import time

from harness import ITEM_ROLES, TestFailure, item_name, wait_until, write_random_file

BUS_NAME = "org.freedesktop.FileManager1"


# -- helpers ---------------------------------------------------------------------------

def write(path, text="x\n"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def launch_again(session, *arguments, cwd=None, **environment):
    """A second `dozi` as a person starts it from a terminal; its exit code and stderr."""
    env = dict(session.environment, **environment)
    done = subprocess.run([session.dozi, *arguments], env=env, cwd=cwd or session.start,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
    return done.returncode, done.stderr.decode(errors="replace")


def frames(session):
    """The file windows: the application's top-level windows (each named after its folder)
    other than the settings window."""
    return [c for c in session.application().children()
            if c.role in ("frame", "filler") and c.name != "Dozi Settings"]


def selected_items(listing):
    return sorted(item_name(c) for c in listing.children()
                  if c.role in ITEM_ROLES and "selected" in c.states())


def wait_for_selection(session, folder, expected):
    def shown():
        for listing in session.find_all("list", f"Files in {folder}"):
            if selected_items(listing) == expected:
                return listing
        return None
    return wait_until(shown, what=f"'{folder}' showing {expected} selected")


def close_window(session):
    """What the frame's close button does: WM_DELETE_WINDOW to dozi's window."""
    from Xlib import X, display, protocol
    screen = display.Display()
    ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(session.process.pid)],
                         stdout=subprocess.PIPE, text=True).stdout.split()
    if not ids:
        raise TestFailure("no window to close")
    protocols = screen.intern_atom("WM_PROTOCOLS")
    delete = screen.intern_atom("WM_DELETE_WINDOW")
    # Every visible window of the process: which one xdotool lists last is not fixed.
    for found in ids:
        window = screen.create_resource_object("window", int(found))
        event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=X.NoEventMask)
    screen.flush()
    screen.close()


def skip_introduction(session):
    """A user who finished the first-run introduction before."""
    folder = os.path.join(session.environment["XDG_CONFIG_HOME"], "Dozi")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "Dozi.conf"), "w") as f:
        f.write("[General]\nonboarding.completed.v1=true\n")


def start(session, *arguments):
    skip_introduction(session)
    session.launch(*arguments)
    return session.find("list", "Files in Start")


def gdbus(*arguments):
    return subprocess.run(["gdbus", "call", "--session", *arguments], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, timeout=20)


def show_items(uri):
    return gdbus("--dest", BUS_NAME, "--object-path", "/org/freedesktop/FileManager1",
                 "--method", "org.freedesktop.FileManager1.ShowItems", f"['{uri}']", "")


def bus_owner_pid():
    reply = gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                  "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", BUS_NAME)
    if reply.returncode != 0:
        return None
    return int(reply.stdout.strip().strip("(),").split()[-1].rstrip("u,)"))


def alive_for(process, seconds):
    """Still running after `seconds` (an exit within them is a failure)."""
    try:
        process.wait(seconds)
        return False
    except subprocess.TimeoutExpired:
        return True


# -- open requests from a second launch ------------------------------------------------

def test_second_launch_shows_the_file_selected_in_the_running_window(session):
    write(os.path.join(session.start, "SUB", "file.txt"))
    write(os.path.join(session.start, "SUB", "other.txt"))
    start(session)
    code, errors = launch_again(session, "SUB/file.txt")
    if code != 0:
        raise TestFailure(f"the second dozi ended with {code}: {errors}")
    wait_for_selection(session, "SUB", ["file.txt"])
    if len(frames(session)) != 1:
        raise TestFailure(f"expected the running window only, found {len(frames(session))}")


def test_two_urls_in_one_launch_apply_in_order(session):
    write(os.path.join(session.start, "A", "one.txt"))
    write(os.path.join(session.start, "B", "two.txt"))
    start(session)
    code, errors = launch_again(session, "A/one.txt", f"dozi://open?path={session.start}/B/two.txt")
    if code != 0:
        raise TestFailure(f"the second dozi ended with {code}: {errors}")
    wait_for_selection(session, "B", ["two.txt"])
    time.sleep(0.5)  # nothing later may take the window back to A
    if session.find_all("list", "Files in A"):
        raise TestFailure("the window went back to the first request's folder")


def test_launch_without_arguments_opens_a_second_window(session):
    start(session)
    code, errors = launch_again(session)
    if code != 0:
        raise TestFailure(f"the second dozi ended with {code}: {errors}")
    wait_until(lambda: len(frames(session)) == 2, what="two file windows")


def test_another_data_folder_runs_its_own_instance(session):
    start(session)
    other = subprocess.Popen([session.dozi], env=dict(session.environment,
                                                      DOZI_DATA_DIRECTORY=os.path.join(session.work, "other")),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not alive_for(other, 3):
            raise TestFailure(f"the second instance ended with {other.returncode}")
        import pyatspi

        def its_window():
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                if app and app.get_process_id() == other.pid:
                    return any(app.getChildAtIndex(j).getRoleName() in ("frame", "filler")
                               for j in range(app.childCount))
            return False
        wait_until(its_window, what="the other instance's own window")
        if len(frames(session)) != 1:
            raise TestFailure("the first instance opened a window for the other data folder")
    finally:
        other.terminate()
        other.wait(10)


def test_closing_the_last_window_keeps_dozi_running(session):
    start(session)

    # Without a window manager a close request that reaches the window while it is still
    # settling can go unanswered: ask again, as a person clicks again.
    def closed():
        if frames(session):
            close_window(session)
        return not frames(session)
    wait_until(closed, interval=2, what="the window to close")
    if not alive_for(session.process, 1.5):
        raise TestFailure(f"dozi ended with {session.process.returncode} when its last window closed")
    code, errors = launch_again(session)
    if code != 0:
        raise TestFailure(f"the second dozi ended with {code}: {errors}")
    wait_until(lambda: len(frames(session)) == 1, what="a new window in the running dozi")


def test_an_instance_that_does_not_answer_does_not_keep_a_new_start_from_its_window(session):
    start(session)
    session.process.send_signal(19)  # SIGSTOP: the instance's socket takes the message; no answer comes
    log = open(os.path.join(session.work, "second.log"), "wb")
    second = subprocess.Popen([session.dozi], env=session.environment, cwd=session.start,
                              stdout=log, stderr=subprocess.STDOUT)
    try:
        def shown():
            if second.poll() is not None:
                raise TestFailure(f"the new dozi ended with {second.returncode}")
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(second.pid)],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            return found.stdout.split()
        wait_until(shown, what="the new dozi's own window")
        log.flush()
        with open(os.path.join(session.work, "second.log"), errors="replace") as f:
            said = f.read()
        if "did not answer" in said:
            raise TestFailure(f"the new dozi alarmed the user: {said!r}")
    finally:
        session.process.send_signal(18)  # SIGCONT
        second.terminate()
        try:
            second.wait(10)
        except subprocess.TimeoutExpired:
            second.kill()
            second.wait()


# -- quitting --------------------------------------------------------------------------

def test_ctrl_q_with_nothing_running_quits(session):
    start(session)
    session.focus_window()
    session.key("ctrl+q")
    code = session.process.wait(15)
    if code != 0:
        raise TestFailure(f"dozi ended with {code}")


def test_ctrl_q_while_a_large_copy_runs_keeps_dozi_open(session):
    big = os.path.join(session.start, "big.bin")
    write_random_file(big, 1024)
    os.makedirs(os.path.join(session.start, "Inbox"))
    listing = start(session)
    session.wait_for_items(listing, ["Inbox", "big.bin"])
    item = session.item(listing, "big.bin")
    session.click(item)
    session.key("ctrl+c")
    inbox = session.item(listing, "Inbox")
    session.double_click(inbox)
    session.find("list", "Files in Inbox")
    session.key("ctrl+v")
    # Right after the paste, once the copy has begun in the folder.
    wait_until(lambda: os.listdir(os.path.join(session.start, "Inbox")), interval=0.01, what="the copy to begin")
    session.key("ctrl+q")
    alert = session.find("alert", "Files are still being processed")
    session.find("label", "Keep Dozi open until the current operation finishes, or cancel it in Activity "
                          "before quitting.", within=alert)
    session.screenshot("quit-while-copying")
    session.click(session.find("push button", "Keep Dozi Open", within=alert))
    copy = os.path.join(session.start, "Inbox", "big.bin")
    wait_until(lambda: os.path.exists(copy) and os.path.getsize(copy) == 1 << 30,
               what="the copy complete on disk")
    if session.process.poll() is not None:
        raise TestFailure("dozi quit although the copy was running")


# -- the file-manager interface on the session bus -------------------------------------

def test_show_items_over_dbus_selects_the_item(session):
    write(os.path.join(session.start, "Docs", "a.txt"))
    write(os.path.join(session.start, "Docs", "b.txt"))
    start(session)
    wait_until(lambda: bus_owner_pid() == session.process.pid, what="dozi owning the bus name")
    reply = show_items("file://" + os.path.join(session.start, "Docs", "a.txt"))
    if reply.returncode != 0:
        raise TestFailure(f"ShowItems failed: {reply.stderr}")
    wait_for_selection(session, "Docs", ["a.txt"])

    # A web address is not a file: nothing changes.
    show_items("http://example.org/a.txt")
    time.sleep(0.5)
    wait_for_selection(session, "Docs", ["a.txt"])
    if len(frames(session)) != 1:
        raise TestFailure("a web URI opened a window")


def test_a_second_instance_does_not_take_the_bus_name(session):
    start(session)
    wait_until(lambda: bus_owner_pid() == session.process.pid, what="dozi owning the bus name")
    other = subprocess.Popen([session.dozi], env=dict(session.environment,
                                                      DOZI_DATA_DIRECTORY=os.path.join(session.work, "other")),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not alive_for(other, 3):
            raise TestFailure("the second instance ended")
        if bus_owner_pid() != session.process.pid:
            raise TestFailure("the second instance took the name")
    finally:
        other.terminate()
        other.wait(10)


# -- the "Dozi" menu and the settings window -------------------------------------------

def test_dozi_menu_and_settings_window(session):
    start(session)
    menu = session.find("menu item", "Dozi")
    session.click(menu)
    session.find("menu item", "Settings…")
    session.screenshot("dozi-menu")
    session.click(session.find("menu item", "Settings…"))
    settings = wait_until(lambda: next((c for c in session.application().children()
                                        if c.name == "Dozi Settings"), None), what="the settings window")
    x, y, width, height = settings.extents()
    if (width, height) != (720, 540):
        raise TestFailure(f"the settings window is {width}×{height}")
    wait_until(lambda: any("selected" in c.states() for c in session.find_all("page tab", "General", within=settings)),
               what="the General tab chosen")
    session.screenshot("settings")
