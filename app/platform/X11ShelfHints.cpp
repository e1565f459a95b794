/*
 * Writes window manager hints straight onto a window's X11 properties and asks the X server about
 * compositing and the pointer. Each public call first fetches Qt's own xcb connection and stops
 * early without one. Reads wait for the server's reply; writes are only queued, so apply ends with
 * a flush.
 */
#include "platform/X11ShelfHints.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace dozi {

namespace {

xcb_connection_t* connection()
{
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    // The 0 asks the server to create a name it does not know yet. xcb replies are allocated with
    // malloc, so free releases them here and below.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::vector<xcb_atom_t> atoms(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property)
{
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_ATOM, 0, 1024), nullptr),
        &std::free);
    std::vector<xcb_atom_t> values;
    // A missing property comes back with type none and format 0, and so yields an empty list.
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_ATOM)
        return values;
    const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 8 bytes hold 2 atoms.
    values.assign(data, data + xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t)));
    return values;
}

// Window managers keep the members of an application's group together: openbox and xfwm4
// raise a group's utility windows with its main window, above their own BELOW layer. A shelf
// leaves the group (WM_HINTS without a window group) and names no client leader.
void leaveApplicationGroup(xcb_connection_t* c, xcb_window_t window)
{
    constexpr uint32_t windowGroupHint = 1u << 6;
    constexpr uint32_t hintFields = 9;
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, hintFields),
                               nullptr),
        &std::free);
    // A window without WM_HINTS belongs to no group through them, so nothing is written.
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply.get()) >= int(sizeof(uint32_t))) {
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
        std::vector<uint32_t> hints(data, data + xcb_get_property_value_length(reply.get()) / int(sizeof(uint32_t)));
        // An older, shorter property is padded with zeros, so index 8 exists and all nine fields
        // can be written back.
        hints.resize(hintFields, 0);
        // The flag says whether the group field, the last one, counts; both are cleared and the
        // other hints survive. Flags of 67 (64 + 3) become 3.
        hints[0] &= ~windowGroupHint;
        hints[8] = 0;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, hintFields,
                            hints.data());
    }
    xcb_delete_property(c, window, atom(c, "WM_CLIENT_LEADER"));
}

// The X screen of DISPLAY (":0.1" is screen 1).
int screenNumber()
{
    const QByteArray display = qgetenv("DISPLAY");
    const int colon = display.lastIndexOf(':');
    // The search starts at the colon, so dots in a host name are skipped: "a.b:0" gives 0. An
    // unset DISPLAY gives 0 as well.
    const int dot = display.indexOf('.', colon < 0 ? 0 : colon);
    return dot < 0 ? 0 : display.mid(dot + 1).toInt();
}

} // namespace

void X11ShelfHints::apply(WId id)
{
    xcb_connection_t* c = connection();
    if (!c || !id)
        return;
    const auto window = xcb_window_t(id);
    const xcb_atom_t utility = atom(c, "_NET_WM_WINDOW_TYPE_UTILITY");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                        &utility);
    xcb_delete_property(c, window, XCB_ATOM_WM_TRANSIENT_FOR);
    leaveApplicationGroup(c, window);

    const xcb_atom_t stateProperty = atom(c, "_NET_WM_STATE");
    // The list is read first because the write below replaces the whole property; states set by
    // others would be lost otherwise.
    std::vector<xcb_atom_t> state = atoms(c, window, stateProperty);
    for (const char* name : {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                             "_NET_WM_STATE_SKIP_PAGER"}) {
        const xcb_atom_t wanted = atom(c, name);
        // Keeps repeated calls from adding the same atom twice.
        if (std::find(state.begin(), state.end(), wanted) == state.end())
            state.push_back(wanted);
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, stateProperty, XCB_ATOM_ATOM, 32, uint32_t(state.size()),
                        state.data());

    const uint32_t everyDesktop = 0xFFFFFFFF;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                        &everyDesktop);
    // Without this the last requests could sit in xcb's buffer, and the window might be shown
    // before the server has them.
    xcb_flush(c);
}

bool X11ShelfHints::compositing()
{
    xcb_connection_t* c = connection();
    if (!c)
        return false;
    // Screen 0 asks for _NET_WM_CM_S0. If no one used that name before, the atom is created and
    // has no owner, which reads as false.
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screenNumber());
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> reply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom(c, name.constData())), nullptr), &std::free);
    return reply && reply->owner != XCB_NONE;
}

std::optional<bool> X11ShelfHints::primaryButtonDown()
{
    xcb_connection_t* c = connection();
    if (!c)
        return std::nullopt;
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (!screens.rem)
        return std::nullopt;
    // Any root will do, since the button mask describes the pointer and not a screen. The call
    // waits for a round trip to the server.
    std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> reply(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, screens.data->root), nullptr), &std::free);
    // A failed query is nothing rather than false, so callers can tell "unknown" from "released".
    if (!reply)
        return std::nullopt;
    return (reply->mask & XCB_BUTTON_MASK_1) != 0;
}

} // namespace dozi
