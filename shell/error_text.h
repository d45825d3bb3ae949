#pragma once

#include <string>
#include <string_view>

namespace shell {

// The error dialog's text: the message with a full stop added when it has none (an empty message
// stays empty), an empty line, then the two instructions; lines separated by CR LF.
std::string ComposeErrorText(std::string_view message);

} // namespace shell
