// The operating system's text for an error code that a socket or the client kept.
#pragma once

#include <string>

namespace icq {

/// The system's English text for an errno value ("Connection refused" for ECONNREFUSED);
/// empty for 0, which stands for "no system cause".
std::string SystemErrorText(int Code);

}  // namespace icq
