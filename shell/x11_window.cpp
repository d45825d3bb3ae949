// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#include "shell/x11_window.h"

#include <QGuiApplication>
#include <QWidget>

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace shell {

namespace {

// Other platforms may offer the X11 interface too (offscreen does, without a connection), but
// their windows are no X11 windows.
QNativeInterface::QX11Application *x11Application()
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    return x11;
}

} // namespace

std::optional<QPoint> outerTopLeft(const QWidget &window)
{
    auto *x11 = x11Application();
    if (!x11 || !window.windowHandle())
        return std::nullopt;
    xcb_connection_t *connection = x11->connection();
    const auto free = [](void *reply) { std::free(reply); };
    // A window manager reparents the window into its frame: the corner is that of the ancestor
    // that is a direct child of the root window.
    auto current = static_cast<xcb_window_t>(window.winId());
    for (int depth = 0; depth < 16; ++depth) {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(free)> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, current), nullptr), free);
        if (!tree)
            return std::nullopt;
        if (tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
            break;
        current = tree->parent;
    }
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(free)> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, current), nullptr), free);
    if (!geometry)
        return std::nullopt;
    return QPoint(geometry->x, geometry->y);
}

std::optional<QSize> configuredClientSize(
    const QByteArray &eventType, const void *event, const QWidget &window)
{
    if (eventType != "xcb_generic_event_t")
        return std::nullopt;
    // Every X11 event starts with its type.
    const auto *configure = static_cast<const xcb_configure_notify_event_t *>(event);
    if ((configure->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY
        || configure->window != window.internalWinId())
        return std::nullopt;
    return QSize(configure->width, configure->height);
}

void setIconName(const QWidget &window, const QString &name)
{
    auto *x11 = x11Application();
    if (!x11 || !window.windowHandle())
        return;
    const QByteArray text = name.toLatin1();
    xcb_change_property(x11->connection(), XCB_PROP_MODE_REPLACE,
        static_cast<xcb_window_t>(window.winId()), XCB_ATOM_WM_ICON_NAME, XCB_ATOM_STRING, 8,
        static_cast<std::uint32_t>(text.size()), text.constData());
    xcb_flush(x11->connection());
}

} // namespace shell
