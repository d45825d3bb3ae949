#pragma once

// The shell's texts are UTF-8 bytes; the toolkit's are QString.

#include <QString>

#include <string>
#include <string_view>

namespace shell {

inline QString fromBytes(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string toBytes(const QString &text)
{
    return text.toUtf8().toStdString();
}

} // namespace shell
