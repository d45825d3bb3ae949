// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

namespace test_files {

// The state file's name as the program passes it: relative, without a directory part.
inline constexpr const char *stateFile = "IniFileDemoIni.txt";

} // namespace test_files
