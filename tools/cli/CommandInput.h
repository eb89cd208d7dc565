// Standard input of caldrin-cli login after the password: bytes cut into lines, read
// without blocking the event loop.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QSocketNotifier;

namespace icq::cli {

/// Longest command line kept; the rest of a longer line is dropped and the line reported
/// as too long.
inline constexpr std::size_t MaxCommandLine = 64 * 1024;

/// Cuts a byte stream into lines whatever the pieces it arrives in. A line ends with LF
/// (a CR before it is dropped); at the end of the stream an unterminated last line counts.
class TLineSplitter {
 public:
  /// Called for each complete line, without its line end; TooLong when the line was cut at
  /// MaxCommandLine bytes.
  std::function<void(std::string Line, bool TooLong)> OnLine;

  void Feed(std::string_view Bytes);
  /// The stream has ended: hands over a pending unterminated line.
  void Finish();

 private:
  void Emit();
  std::string Pending;
  bool Overlong = false;
};

/// Reads Fd (standard input) from the event loop: each readable notification reads once,
/// so the loop never waits on the stream. Lines go to OnLine, then OnEnd fires once when
/// the stream ends or fails. Handlers must not destroy the object.
class TCommandInput {
 public:
  /// Initial holds bytes already read from Fd (what followed the password).
  TCommandInput(int Fd, std::string_view Initial);
  ~TCommandInput();
  TCommandInput(const TCommandInput&) = delete;
  TCommandInput& operator=(const TCommandInput&) = delete;

  std::function<void(std::string Line, bool TooLong)> OnLine;
  std::function<void()> OnEnd;

  /// Hands the initial bytes over and starts watching Fd; from the event loop.
  void Start();

 private:
  void Read();
  void End();

  int Fd;
  std::string Initial;
  TLineSplitter Splitter;
  std::unique_ptr<QSocketNotifier> Notifier;
  bool Ended = false;
};

}  // namespace icq::cli
