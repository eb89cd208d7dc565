// The typed password as the bytes of the registration request, and why it cannot be sent.
#pragma once

#include <QString>

#include <string>

namespace icq::app {

enum class TPasswordProblem {
  None,
  /// The registration request cannot carry that many bytes in one frame.
  TooLong,
  /// A character has no Windows-1252 form.
  Unencodable,
};

struct TPasswordBytes {
  TPasswordProblem Problem = TPasswordProblem::None;
  /// The Windows-1252 bytes (meaningful only when Problem is None).
  std::string Bytes;
};

/// The password as Windows-1252 bytes, refused when a character has no such form or when
/// the new-account request could not carry it.
TPasswordBytes PasswordToAnsi(const QString& Text);

}  // namespace icq::app
