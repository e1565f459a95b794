/* key-to-frame: how long a window takes to show a key press, on a real X server.

     key-to-frame [options] PID KEY...

   Finds the largest shown window of process PID, gives it the keyboard focus, waits until it
   is idle (nothing drawn and no processor time used for --idle-ms), then sends each KEY with
   XTest and follows what the window draws (DAMAGE). For each KEY it prints

     KEY first_ms frame_ms settled_ms main_thread_ms

   first_ms: from the press to the first drawing into the window; frame_ms: to the last drawing
   before a pause longer than --frame-gap-ms, the end of the first frame that shows the key;
   settled_ms: to the last drawing before the window stays still for --quiet-ms (animations
   included); main_thread_ms: what the process's main thread ran from the press until then.

   A KEY written "!KEY" is sent untimed (a view switch before the timed keys) and followed by
   an idle wait. KEY is an X keysym name, with "ctrl+" and/or "shift+" before it if need be;
   "click:X,Y" clicks the window at X,Y (from its top left corner) and parks the pointer again:
   untimed ("!click:X,Y", a list that needs a click to take the keys), or timed from the press,
   the pointer brought there and the window idle first.

   A timed KEY the window draws nothing for within --nothing-ms (the timeout unless given)
   prints -1 for each time: another application may show no change for it.

   Options: --verbose 1 (each drawing's rectangle to stderr), --idle-ms N (1500), --frame-gap-ms N (4), --quiet-ms N (40), --timeout-s N (120), --nothing-ms N,
   --size WxH (resize the window first), --pointer X,Y (park the pointer there, outside the
   window). */

#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static Display* display;
static int damageEvent;
static int verbose;
static double frameGapMs = 4, quietMs = 40, idleMs = 1500, timeoutS = 120, nothingMs = -1;

static double nowMs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static void fail(const char* what)
{
    fprintf(stderr, "key-to-frame: %s\n", what);
    exit(1);
}

/* Time the process's main thread has run, in nanoseconds (the scheduler's own account); -1
   if it cannot be read. */
static long long mainThreadNs(int pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/task/%d/schedstat", pid, pid);
    FILE* f = fopen(path, "r");
    if (!f)
        return -1;
    long long ns = -1;
    if (fscanf(f, "%lld", &ns) != 1)
        ns = -1;
    fclose(f);
    return ns;
}

/* Processor time of the process (all its threads), in clock ticks; -1 once it has ended. */
static long long cpuTicks(int pid)
{
    char path[64], text[4096];
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE* f = fopen(path, "r");
    if (!f)
        return -1;
    size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = 0;
    /* The command name may hold spaces and parentheses: fields count from the last ')'. */
    char* p = strrchr(text, ')');
    if (!p)
        return -1;
    unsigned long long utime = 0, stime = 0;
    int field = 2;
    for (char* word = strtok(p + 1, " "); word; word = strtok(NULL, " ")) {
        ++field;
        if (field == 14)
            utime = strtoull(word, NULL, 10);
        else if (field == 15) {
            stime = strtoull(word, NULL, 10);
            break;
        }
    }
    return (long long)(utime + stime);
}

static long windowPid(Window w)
{
    static Atom pidAtom = None;
    if (pidAtom == None)
        pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = NULL;
    long pid = -1;
    if (XGetWindowProperty(display, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
            == Success
        && data && count == 1 && format == 32)
        pid = (long)*(unsigned long*)data;
    if (data)
        XFree(data);
    return pid;
}

/* The largest viewable window of pid anywhere in the tree (a window manager reparents). */
static void findLargest(Window w, long pid, Window* best, long* bestArea)
{
    XWindowAttributes a;
    if (w != DefaultRootWindow(display) && XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable
        && windowPid(w) == pid && (long)a.width * a.height > *bestArea) {
        *best = w;
        *bestArea = (long)a.width * a.height;
    }
    Window root, parent, *children = NULL;
    unsigned int n = 0;
    if (!XQueryTree(display, w, &root, &parent, &children, &n))
        return;
    for (unsigned int i = 0; i < n; ++i)
        findLargest(children[i], pid, best, bestArea);
    if (children)
        XFree(children);
}

static int ignoreErrors(Display* d, XErrorEvent* e)
{
    (void)d;
    (void)e;
    return 0;
}

/* Waits at most waitMs for the window to draw; the time it was seen drawing, or -1. */
static double nextDamage(Damage damage, double waitMs)
{
    double until = nowMs() + waitMs;
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == damageEvent + XDamageNotify) {
                XDamageSubtract(display, damage, None, None);
                if (verbose) {
                    const XDamageNotifyEvent* d = (const XDamageNotifyEvent*)&event;
                    fprintf(stderr, "  drawn %.3f: %dx%d+%d+%d\n", nowMs(), d->area.width, d->area.height, d->area.x,
                            d->area.y);
                }
                return nowMs();
            }
        }
        double left = until - nowMs();
        if (left <= 0)
            return -1;
        struct pollfd p = {ConnectionNumber(display), POLLIN, 0};
        int r = poll(&p, 1, (int)(left + 0.999));
        if (r < 0 && errno != EINTR)
            fail("poll failed");
        if (r == 0)
            return -1;
    }
}

/* Reads what is drawn for waitMs; the time of the last drawing, or -1. */
static double drainDamage(Damage damage, double waitMs)
{
    double until = nowMs() + waitMs, last = -1;
    for (;;) {
        double drawn = nextDamage(damage, until - nowMs());
        if (drawn < 0)
            return last;
        last = drawn;
    }
}

/* Waits until nothing is drawn and the process uses (almost) no processor time for idleMs. */
static void waitIdle(Damage damage, int pid)
{
    double deadline = nowMs() + timeoutS * 1e3;
    long ticksPerSecond = sysconf(_SC_CLK_TCK);
    for (;;) {
        long long before = cpuTicks(pid);
        double drawn = drainDamage(damage, idleMs);
        long long after = cpuTicks(pid);
        if (before < 0 || after < 0)
            fail("the process ended");
        /* Under 5% of one processor over the wait counts as idle (timers, the clock). */
        double busyMs = (double)(after - before) * 1e3 / (double)ticksPerSecond;
        if (drawn < 0 && busyMs <= idleMs * 0.05)
            return;
        if (nowMs() > deadline)
            fail("the window did not go idle in time");
    }
}

/* The key of keyText and its modifiers (at most two: ctrl and shift). */
static void keyOf(const char* keyText, KeyCode modifiers[2], KeyCode* key)
{
    modifiers[0] = modifiers[1] = 0;
    const char* name = keyText;
    for (int held = 0; held < 2; ++held) {
        if (strncmp(name, "ctrl+", 5) == 0) {
            modifiers[held] = XKeysymToKeycode(display, XK_Control_L);
            name += 5;
        } else if (strncmp(name, "shift+", 6) == 0) {
            modifiers[held] = XKeysymToKeycode(display, XK_Shift_L);
            name += 6;
        }
    }
    KeySym sym = XStringToKeysym(name);
    if (sym == NoSymbol)
        fail("unknown key name");
    *key = XKeysymToKeycode(display, sym);
    if (*key == 0)
        fail("the key has no key code");
}

/* Presses and releases a key; the time the press was sent. */
static double sendKey(const char* keyText)
{
    KeyCode modifiers[2], key;
    keyOf(keyText, modifiers, &key);
    for (int held = 0; held < 2; ++held) {
        if (modifiers[held]) {
            XTestFakeKeyEvent(display, modifiers[held], True, CurrentTime);
            XSync(display, False);
        }
    }
    double sent = nowMs();
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XFlush(display);
    return sent;
}

static void releaseKey(const char* keyText)
{
    KeyCode modifiers[2], key;
    keyOf(keyText, modifiers, &key);
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    for (int held = 1; held >= 0; --held) {
        if (modifiers[held])
            XTestFakeKeyEvent(display, modifiers[held], False, CurrentTime);
    }
    XFlush(display);
}

/* Moves the pointer to X,Y of the window. */
static void pointAt(Window window, const char* at)
{
    int x, y, rootX, rootY;
    Window child;
    if (sscanf(at, "%d,%d", &x, &y) != 2)
        fail("click takes X,Y");
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
    XSync(display, False);
}

static void park(int parkX, int parkY)
{
    if (parkX >= 0)
        XTestFakeMotionEvent(display, -1, parkX, parkY, CurrentTime);
    XSync(display, False);
}

/* Presses the button where the pointer is; the time the press was sent. The release follows
   at once when `release` is set. */
static double pressButton(int release)
{
    double sent = nowMs();
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    if (release)
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    return sent;
}

static void click(Window window, const char* at, int parkX, int parkY)
{
    /* Paced like a hand: a motion that reaches the window after the press starts a drag. */
    pointAt(window, at);
    usleep(100000);
    pressButton(0);
    usleep(80000);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    usleep(300000);
    park(parkX, parkY);
}

int main(int argc, char** argv)
{
    int width = 0, height = 0, pointerX = -1, pointerY = -1;
    int i = 1;
    for (; i < argc && strncmp(argv[i], "--", 2) == 0; i += 2) {
        if (i + 1 >= argc)
            fail("an option lacks its value");
        if (strcmp(argv[i], "--idle-ms") == 0)
            idleMs = atof(argv[i + 1]);
        else if (strcmp(argv[i], "--verbose") == 0)
            verbose = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--frame-gap-ms") == 0)
            frameGapMs = atof(argv[i + 1]);
        else if (strcmp(argv[i], "--quiet-ms") == 0)
            quietMs = atof(argv[i + 1]);
        else if (strcmp(argv[i], "--timeout-s") == 0)
            timeoutS = atof(argv[i + 1]);
        else if (strcmp(argv[i], "--nothing-ms") == 0)
            nothingMs = atof(argv[i + 1]);
        else if (strcmp(argv[i], "--size") == 0) {
            if (sscanf(argv[i + 1], "%dx%d", &width, &height) != 2)
                fail("--size takes WxH");
        } else if (strcmp(argv[i], "--pointer") == 0) {
            if (sscanf(argv[i + 1], "%d,%d", &pointerX, &pointerY) != 2)
                fail("--pointer takes X,Y");
        } else
            fail("unknown option");
    }
    if (argc - i < 1)
        fail("usage: key-to-frame [options] PID KEY...");
    int pid = atoi(argv[i++]);

    display = XOpenDisplay(NULL);
    if (!display)
        fail("cannot open the display");
    XSetErrorHandler(ignoreErrors);
    int damageError, major, minor, xtestEvent, xtestError;
    if (!XDamageQueryExtension(display, &damageEvent, &damageError))
        fail("the X server has no DAMAGE");
    if (!XTestQueryExtension(display, &xtestEvent, &xtestError, &major, &minor))
        fail("the X server has no XTEST");

    Window window = None;
    double deadline = nowMs() + timeoutS * 1e3;
    while (window == None) {
        long area = 0;
        findLargest(DefaultRootWindow(display), pid, &window, &area);
        if (window != None && area < 200 * 200)
            window = None; /* a splash or a helper window */
        if (window == None) {
            if (cpuTicks(pid) < 0)
                fail("the process ended");
            if (nowMs() > deadline)
                fail("no window of the process appeared");
            usleep(50000);
        }
    }

    if (width > 0) {
        XResizeWindow(display, window, (unsigned)width, (unsigned)height);
        XSync(display, False);
    }
    if (pointerX >= 0) {
        XTestFakeMotionEvent(display, -1, pointerX, pointerY, CurrentTime);
        XSync(display, False);
    }
    XRaiseWindow(display, window);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);

    Damage damage = XDamageCreate(display, window, verbose ? XDamageReportRawRectangles : XDamageReportNonEmpty);
    XSync(display, False);
    waitIdle(damage, pid);

    for (; i < argc; ++i) {
        const char* keyText = argv[i];
        int timed = keyText[0] != '!';
        if (!timed)
            ++keyText;
        int clicked = strncmp(keyText, "click:", 6) == 0;
        if (clicked && !timed) {
            click(window, keyText + 6, pointerX, pointerY);
            waitIdle(damage, pid);
            continue;
        }
        if (clicked) {
            /* What the pointer's arrival draws (a hover) is not part of the click's time. */
            pointAt(window, keyText + 6);
            waitIdle(damage, pid);
        }
        drainDamage(damage, 0);
        long long cpuBefore = mainThreadNs(pid);
        double sent = clicked ? pressButton(1) : sendKey(keyText);
        double first = -1, frame = -1, settled = -1;
        if (timed) {
            /* The first drawing after the press; the frame ends at the first pause in drawing
               longer than frameGapMs, the window settles when it draws nothing for quietMs. */
            first = nextDamage(damage, nothingMs >= 0 ? nothingMs : timeoutS * 1e3);
            if (first < 0 && nothingMs < 0)
                fail("the window drew nothing after a key");
            frame = settled = first;
            int inFrame = 1;
            for (; first >= 0;) {
                double drawn = nextDamage(damage, inFrame ? frameGapMs : quietMs - (nowMs() - settled));
                if (drawn < 0) {
                    if (!inFrame)
                        break;
                    inFrame = 0;
                    if (nowMs() - settled >= quietMs)
                        break;
                    continue;
                }
                if (inFrame)
                    frame = drawn;
                settled = drawn;
            }
        }
        if (!clicked)
            releaseKey(keyText);
        if (timed) {
            long long cpuAfter = mainThreadNs(pid);
            if (first < 0)
                printf("%s -1 -1 -1 -1\n", keyText);
            else
                printf("%s %.3f %.3f %.3f %.3f\n", keyText, first - sent, frame - sent, settled - sent,
                       cpuBefore >= 0 && cpuAfter >= 0 ? (double)(cpuAfter - cpuBefore) / 1e6 : -1.0);
            fflush(stdout);
            /* What the release draws, if anything, is not part of the next key's time. */
            drainDamage(damage, quietMs);
            if (clicked) {
                park(pointerX, pointerY);
                waitIdle(damage, pid);
            }
        } else
            waitIdle(damage, pid);
    }
    XDamageDestroy(display, damage);
    XCloseDisplay(display);
    return 0;
}
