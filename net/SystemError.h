// The operating system's text for an error code that a socket or the client kept.
#pragma once

#include <string>

namespace icq {

/// The system's English text for an errno value ("Connection refused" for ECONNREFUSED);
/// empty for 0, which stands for "no system cause".
std::string SystemErrorText(int Code);

/// Message followed by the system's text in parentheses when Code names a cause:
/// "Cannot connect: no rote to host. (Connection refused)"; Message alone for 0.
std::string MessageWithCause(const std::string& Message, int Code);

}  // namespace icq
