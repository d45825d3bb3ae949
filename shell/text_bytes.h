// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

// The shell's texts are UTF-8 bytes; the toolkit's are QString.

#include <QString>
#include <QStringDecoder>

#include <string>
#include <string_view>

namespace shell {

inline QString fromBytes(std::string_view text)
{
    // Not QString::fromUtf8, which drops a leading EF BB BF: a term that starts with those bytes
    // must reach the field, and the recompute, as U+FEFF.
    QStringDecoder decoder(QStringDecoder::Utf8,
        QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    return decoder(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
}

inline std::string toBytes(const QString &text)
{
    return text.toUtf8().toStdString();
}

} // namespace shell
