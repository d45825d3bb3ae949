// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#include "shell/recorded_geometry.h"

#include "shell/x11_window.h"

#include <QCoreApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace shell {

namespace {

// X11 coordinates are 16-bit, and a window never needs to be larger than the desktop: beyond
// these the native window is clamped while the recorded value keeps what was assigned.
constexpr int nativePositionLimit = 30000;

int nativePosition(int value)
{
    return std::clamp(value, -nativePositionLimit, nativePositionLimit);
}

int nativeSize(int value, int desktop)
{
    return std::clamp(value, 1, std::max(desktop, 1));
}

// The window system answers a geometry request within this time; a report that differs from the
// request after it is the user's.
constexpr qint64 answerTimeoutMs = 2000;

} // namespace

RecordedGeometry::RecordedGeometry(QWidget &window)
    : m_window(window)
{
    qApp->installNativeEventFilter(this); // and removed by the filter's own destructor
}

bool RecordedGeometry::nativeEventFilter(const QByteArray &type, void *message, qintptr *)
{
    const std::optional<QSize> clientSize = configuredClientSize(type, message, m_window);
    if (!clientSize)
        return false;
    // The window system has carried out a request; where the window now is what the program
    // asked for, nothing is awaited any more.
    if (m_size.value == std::array<int, 2> { clientSize->width(), clientSize->height() })
        m_size.awaitingAnswer = false;
    if (m_position.awaitingAnswer) {
        const std::array<int, 4> native = nativeGeometry();
        if (m_position.value == std::array<int, 2> { native[LeftField], native[TopField] })
            m_position.awaitingAnswer = false;
    }
    return false;
}

int RecordedGeometry::recorded(Field field) const
{
    if (m_pinned[field])
        return m_values[field];
    if (m_minimised)
        return m_snapshot[field];
    return nativeGeometry()[field];
}

void RecordedGeometry::assign(Field field, int value)
{
    if (field == WidthField || field == HeightField)
        value = std::max(value, 0);
    m_values[field] = value;
    m_pinned[field] = true;

    const auto current
        = [&](Field other, int native) { return m_pinned[other] ? m_values[other] : native; };
    const QSize desktop = m_window.screen() ? m_window.screen()->virtualSize() : QSize(1, 1);
    ++m_applying;
    if (field == LeftField || field == TopField) {
        const QPoint at = m_window.pos();
        const std::array<int, 2> wanted { nativePosition(current(LeftField, at.x())),
            nativePosition(current(TopField, at.y())) };
        expectAnswer(m_position, wanted, { at.x(), at.y() });
        m_window.move(wanted[0], wanted[1]);
    } else {
        const std::array<int, 2> wanted { nativeSize(current(WidthField, m_window.width()),
                                              desktop.width()),
            nativeSize(current(HeightField, m_window.height()), desktop.height()) };
        expectAnswer(m_size, wanted, { m_window.width(), m_window.height() });
        m_window.resize(wanted[0], wanted[1]);
    }
    --m_applying;
}

void RecordedGeometry::expectAnswer(
    NativeRequest &request, std::array<int, 2> value, std::array<int, 2> current)
{
    request.value = value;
    // A request for what the window already has gets no answer.
    if (value != current || !m_window.isVisible()) {
        request.awaitingAnswer = true;
        request.since.start();
    }
}

std::array<int, 4> RecordedGeometry::nativeGeometry() const
{
    QPoint outer = m_window.frameGeometry().topLeft();
    if (m_window.isVisible() || m_window.testAttribute(Qt::WA_WState_Created))
        outer = shell::outerTopLeft(m_window).value_or(outer);
    return { outer.x(), outer.y(), m_window.width(), m_window.height() };
}

void RecordedGeometry::nativeGeometryChanged(bool moved, bool resized)
{
    if (m_applying > 0 || m_minimised || !m_window.isVisible())
        return;
    const std::array<int, 4> native = nativeGeometry();
    const auto followUser = [&](NativeRequest &request, std::array<int, 2> reported, Field first,
                                Field second) {
        if (reported == request.value) {
            request.awaitingAnswer = false; // the answer: the window is where the program put it
            return;
        }
        // Until the answer has come, a different report is the window system on its way there or
        // adjusting the request to its own limits; the record keeps what the program assigned.
        if (request.awaitingAnswer && request.since.elapsed() < answerTimeoutMs)
            return;
        request.awaitingAnswer = false;
        request.value = reported;
        m_pinned[first] = m_pinned[second] = false;
    };
    if (moved)
        followUser(m_position, { native[LeftField], native[TopField] }, LeftField, TopField);
    if (resized)
        followUser(m_size, { native[WidthField], native[HeightField] }, WidthField, HeightField);
}

void RecordedGeometry::windowStateChanged()
{
    const bool minimised = m_window.windowState() & Qt::WindowMinimized;
    if (minimised && !m_minimised)
        m_snapshot = { recorded(LeftField), recorded(TopField), recorded(WidthField),
            recorded(HeightField) };
    m_minimised = minimised;
}

} // namespace shell
