// Conversion of a typed password into request bytes: UTF-8 check, Windows-1252 form, size.
#include "tools/common/PasswordText.h"

#include "icqworks/PacketBuffer.h"
#include "icqworks/SignOnRequests.h"
#include "icqworks/TextHelpers.h"

#include <QByteArray>
#include <QList>

#include <memory>

namespace icq::common {

bool IsUtf8(std::string_view Text) {
  std::size_t i = 0;
  while (i < Text.size()) {
    const auto b = static_cast<unsigned char>(Text[i]);
    std::size_t extra = 0;
    char32_t c = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
      c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      c = b & 0x07;
    } else {
      return false;
    }
    if (Text.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto n = static_cast<unsigned char>(Text[i + k]);
      if ((n & 0xC0) != 0x80) return false;
      c = (c << 6) | (n & 0x3F);
    }
    const char32_t least = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

TPasswordBytes PasswordToAnsi(std::string_view Typed) {
  TPasswordBytes result;
  if (!IsUtf8(Typed)) {
    result.Bytes = std::string(Typed);
    return result;
  }
  result.Bytes = Utf8ToAnsi(Typed);
  // A character without a Windows-1252 form comes back as "?": the round trip shows it.
  if (AnsiToUtf8(result.Bytes) != Typed) {
    result.Problem = TPasswordProblem::Unencodable;
    result.Bytes.clear();
  }
  return result;
}

TPasswordBytes PasswordToAnsi(const QString& Typed) {
  // An unpaired surrogate would turn into "?" on the way to UTF-8 and pass the round trip;
  // in code points it is U+FFFD, which Windows-1252 has no form for either.
  for (const char32_t c : Typed.toUcs4()) {
    if (c == 0xFFFD) {
      TPasswordBytes result;
      result.Problem = TPasswordProblem::Unencodable;
      return result;
    }
  }
  const QByteArray utf8 = Typed.toUtf8();
  return PasswordToAnsi(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

bool FitsRegistrationRequest(const std::string& Ansi) {
  // The request's own builder decides what fits in one frame.
  auto scratch = std::make_unique<TPacketBuffer>();
  std::uint16_t seq = 0;
  return BuildRegistrationRequest(*scratch, Ansi, seq);
}

}  // namespace icq::common
