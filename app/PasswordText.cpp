// Conversion of the typed password into request bytes, with its two refusals.
#include "app/PasswordText.h"

#include "icqworks/PacketBuffer.h"
#include "icqworks/SignOnRequests.h"
#include "icqworks/TextHelpers.h"

#include <QByteArray>
#include <QList>

#include <memory>

namespace icq::app {

TPasswordBytes PasswordToAnsi(const QString& Text) {
  TPasswordBytes result;
  // An unpaired surrogate would turn into "?" on the way to UTF-8 and pass the round trip
  // below; in code points it is U+FFFD, which Windows-1252 has no form for either.
  for (const char32_t c : Text.toUcs4()) {
    if (c == 0xFFFD) {
      result.Problem = TPasswordProblem::Unencodable;
      return result;
    }
  }
  const QByteArray utf8 = Text.toUtf8();
  const std::string_view typed(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  result.Bytes = Utf8ToAnsi(typed);
  // A character without a Windows-1252 form comes back as "?": the round trip shows it.
  if (AnsiToUtf8(result.Bytes) != typed) {
    result.Problem = TPasswordProblem::Unencodable;
    return result;
  }
  // The request's own builder decides what fits in one frame.
  auto scratch = std::make_unique<TPacketBuffer>();
  std::uint16_t seq = 0;
  if (!BuildRegistrationRequest(*scratch, result.Bytes, seq)) result.Problem = TPasswordProblem::TooLong;
  return result;
}

}  // namespace icq::app
