// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QSize>

#include <array>

class QWidget;

namespace shell {

// A top-level window's geometry as the program sees it: left and top of the outer corner, frame
// included, and the client size, in device pixels. What the program assigns is kept as the
// recorded value even where the window system shows something else, until the user moves or
// resizes the window. It follows the window system's answers to its requests as native events.
class RecordedGeometry : private QAbstractNativeEventFilter
{
public:
    enum Field { LeftField, TopField, WidthField, HeightField };

    explicit RecordedGeometry(QWidget &window);

    int recorded(Field field) const;
    void assign(Field field, int value);

    // The window's move, resize and state events.
    void nativeGeometryChanged(bool moved, bool resized);
    void windowStateChanged();

private:
    std::array<int, 4> nativeGeometry() const;
    struct NativeRequest;
    // Notes the request about to go to the native window, so that its answer is not taken for
    // the user's change.
    void expectAnswer(NativeRequest &request, std::array<int, 2> value, std::array<int, 2> current);
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override;

    QWidget &m_window;
    // Values the program assigned and that stand until the user moves or resizes the window.
    std::array<int, 4> m_values {};
    std::array<bool, 4> m_pinned { true, true, true, true };
    // What the record held the last time the window was not minimised.
    std::array<int, 4> m_snapshot {};
    bool m_minimised = false;
    int m_applying = 0;
    // The program's last request to the native window, for its position and for its size: a report
    // that differs from it is the user's change, unless the request is still awaiting its answer.
    struct NativeRequest
    {
        std::array<int, 2> value {};
        bool awaitingAnswer = false;
        QElapsedTimer since;
    };
    NativeRequest m_position;
    NativeRequest m_size;
};

} // namespace shell
