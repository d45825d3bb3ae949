#pragma once

#include "exception/exception.h"

// The failures of the state file. Each message is complete; the name is quoted exactly as the
// caller passed it.

// "Unable to open file \"NAME\"": a file exists but cannot be read.
class EFOpenError : public Exception
{
public:
    using Exception::Exception;
};

// "Unable to create file \"NAME\"": the file may not be written; it is left as it was.
class EFCreateError : public Exception
{
public:
    using Exception::Exception;
};

// "Stream write error": the text could not be written in full (a full disk, a quota, a file
// size limit); the file keeps its old content.
class EWriteError : public Exception
{
public:
    using Exception::Exception;
};
