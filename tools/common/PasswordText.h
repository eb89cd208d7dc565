// A typed password as the Windows-1252 bytes the service compares, and why it cannot be sent.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace icq::common {

enum class TPasswordProblem {
  None,
  /// The new-account request cannot carry that many bytes in one frame.
  TooLong,
  /// A character has no Windows-1252 form.
  Unencodable,
};

struct TPasswordBytes {
  TPasswordProblem Problem = TPasswordProblem::None;
  /// The Windows-1252 bytes (meaningful only when Problem is None).
  std::string Bytes;
};

/// Whether Text is well-formed UTF-8: no stray or missing continuation bytes, no overlong
/// form, no surrogate, nothing above U+10FFFF.
bool IsUtf8(std::string_view Text);

/// The password as Windows-1252 bytes, so that a password typed in one program matches the
/// same password typed in another. UTF-8 is converted; bytes that are not UTF-8 are taken
/// as Windows-1252 already. Unencodable when a character has no Windows-1252 form (U+FFFD,
/// which stands for what could not be decoded, included).
TPasswordBytes PasswordToAnsi(std::string_view Typed);
/// The same for text typed into a widget; an unpaired surrogate is Unencodable.
TPasswordBytes PasswordToAnsi(const QString& Typed);

/// Whether the new-account request can carry Ansi in one frame.
bool FitsRegistrationRequest(const std::string& Ansi);

}  // namespace icq::common
