#pragma once

#include <memory>
#include <string>

class QApplication;

namespace shell {

// The exit code when the windowing layer cannot come up.
inline constexpr int exitCannotStart = 217;

// Chooses the windowing platform and brings the toolkit up. When that fails the process ends
// with exitCannotStart and one line on standard error that starts with the program name.
std::unique_ptr<QApplication> StartWindowing(const std::string &programName);

} // namespace shell
