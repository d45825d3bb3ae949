// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#include "shell/error_text.h"

namespace shell {

namespace {

constexpr std::string_view instructions
    = "\r\n\r\nPress OK to ignore and risk data corruption.\r\nPress Abort to kill the program.";

const std::string fallbackText
    = "An error occurred, and its report could not be built." + std::string(instructions);

} // namespace

const std::string &FallbackErrorText() noexcept
{
    return fallbackText;
}

std::string ComposeErrorText(std::string_view message)
{
    std::string text;
    if (message.size() > maxShownMessage) {
        std::size_t head = maxShownMessage;
        // Never split a UTF-8 sequence: back up to the first byte of a character.
        while (head > 0 && (static_cast<unsigned char>(message[head]) & 0xC0) == 0x80)
            --head;
        text.assign(message.substr(0, head));
        text += "\xE2\x80\xA6 [cut here: the message is " + std::to_string(message.size())
            + " bytes long]";
    } else {
        text.assign(message);
        if (!text.empty() && text.back() != '.')
            text += '.';
    }
    text += instructions;
    return text;
}

} // namespace shell
