// Standard input cut into command lines, read from the event loop.
#include "tools/cli/CommandInput.h"

#include <QSocketNotifier>

#include <cerrno>
#include <unistd.h>

namespace icq::cli {

// Takes the bytes up to the next LF, or all that remain; without an LF they wait in Pending for
// the next Feed.
void TLineSplitter::Feed(std::string_view Bytes) {
  while (!Bytes.empty()) {
    const auto end = Bytes.find('\n');
    const std::string_view piece = Bytes.substr(0, end);
    // Pending never grows past MaxCommandLine, so room cannot wrap. With 65530 bytes pending and a
    // 10-byte piece, room is 6: 6 bytes are kept and the line is marked too long.
    const std::size_t room = MaxCommandLine - Pending.size();
    if (piece.size() > room) Overlong = true;
    Pending.append(piece.substr(0, room));
    if (end == std::string_view::npos) return;
    Emit();
    Bytes.remove_prefix(end + 1);
  }
}

void TLineSplitter::Finish() {
  if (!Pending.empty() || Overlong) Emit();
}

void TLineSplitter::Emit() {
  std::string line = std::move(Pending);
  const bool tooLong = Overlong;
  Pending.clear();
  Overlong = false;
  // A cut line's last byte is not its real end, so a CR is only dropped from whole lines.
  if (!tooLong && !line.empty() && line.back() == '\r') line.pop_back();
  if (OnLine) OnLine(std::move(line), tooLong);
}

TCommandInput::TCommandInput(int Fd, std::string_view Initial) : Fd(Fd), Initial(Initial) {
  Splitter.OnLine = [this](std::string Line, bool TooLong) {
    if (OnLine) OnLine(std::move(Line), TooLong);
  };
}

TCommandInput::~TCommandInput() = default;

void TCommandInput::Start() {
  Splitter.Feed(Initial);
  Initial.clear();
  Notifier = std::make_unique<QSocketNotifier>(static_cast<qintptr>(Fd), QSocketNotifier::Read);
  QObject::connect(Notifier.get(), &QSocketNotifier::activated, Notifier.get(), [this] { Read(); });
}

void TCommandInput::Read() {
  char chunk[4096];
  const ssize_t n = ::read(Fd, chunk, sizeof chunk);
  // These two return and wait for the next notification; end of stream (0) or any other error ends
  // input.
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    End();
    return;
  }
  Splitter.Feed(std::string_view(chunk, static_cast<std::size_t>(n)));
}

void TCommandInput::End() {
  if (Ended) return;
  Ended = true;
  Notifier->setEnabled(false);
  Splitter.Finish();
  if (OnEnd) OnEnd();
}

}  // namespace icq::cli
