// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include <QValidator>

#include <algorithm>

namespace shell {

// A single-line field never holds a line break. Text the user inserts (pasting, dropping, an
// input method, assistive technology) is cut at its first break, as a single-line edit control
// does, and what stood after the caret stays. Breaks are CR and LF (so CR LF as well) and
// Unicode's other mandatory breaks: VT, FF, NEL, LS and PS. An assignment from code passes
// unchanged: a value from the state file holds no CR or LF, and its other characters must reach
// the recompute and go back into the file as they came.
class SingleLine : public QValidator
{
public:
    SingleLine(const bool &assigning, QObject *parent)
        : QValidator(parent)
        , m_assigning(assigning)
    { }

    State validate(QString &input, int &pos) const override
    {
        if (m_assigning)
            return Acceptable;
        const auto isBreak = [](QChar c) {
            const char16_t u = c.unicode();
            return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
        };
        for (;;) {
            const auto found = std::find_if(input.cbegin(), input.cend(), isBreak);
            if (found == input.cend())
                return Acceptable;
            const auto at = static_cast<int>(found - input.cbegin());
            // The insertion ends at the caret: its rest goes, the text after the caret stays.
            if (pos > at) {
                input.remove(at, pos - at);
                pos = at;
            } else {
                input.truncate(at);
            }
        }
    }

private:
    const bool &m_assigning;
};

} // namespace shell
