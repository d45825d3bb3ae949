// SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
//
// SPDX-License-Identifier: MIT

#pragma once

#include "exception/exception.h"

#include <string>

// The failures of the state file. Each message is complete; the name is quoted exactly as the
// caller passed it. Raise them through the factories below, which hold the messages.

// A file exists but cannot be read.
class EFOpenError : public Exception
{
public:
    using Exception::Exception;
};

// The file may not be written; it is left as it was.
class EFCreateError : public Exception
{
public:
    using Exception::Exception;
};

// The text could not be written in full (a full disk, a quota, a file size limit, an I/O error);
// the file keeps its old content.
class EWriteError : public Exception
{
public:
    using Exception::Exception;
};

inline EFOpenError openError(const std::string &fileName)
{
    return EFOpenError("Unable to open file \"" + fileName + "\"");
}

inline EFCreateError createError(const std::string &fileName)
{
    return EFCreateError("Unable to create file \"" + fileName + "\"");
}

inline EWriteError writeError()
{
    return EWriteError("Stream write error");
}
