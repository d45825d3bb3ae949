#include "shell/error_text.h"

namespace shell {

std::string ComposeErrorText(std::string_view message)
{
    std::string text(message);
    if (!text.empty() && text.back() != '.')
        text += '.';
    text += "\r\n\r\nPress OK to ignore and risk data corruption.\r\nPress Abort to kill the "
            "program.";
    return text;
}

} // namespace shell
