#pragma once

#include <string>
#include <system_error>

#include "core/error.hpp"

// The system's own descriptions of its failures ("No such file or directory",
// "Unknown error 4242", ...), read in a way that is safe while other threads
// do the same.
namespace tess {

// The description of an errno value.
std::string errno_text(int err);

// The description behind an error code: the system's for errno values (the
// generic and system categories), the category's own for any other.
std::string error_code_text(const std::error_code& ec);

// An Error whose root cause is the description of `err`.
Error os_error(int err);

}  // namespace tess
