#pragma once

#include "exception/exception.h"

#include <cstdint>
#include <string>
#include <string_view>

// Placeholder: the INI object is being written.
