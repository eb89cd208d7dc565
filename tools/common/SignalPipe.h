// SIGINT and SIGTERM turned into calls on the event loop (self-pipe).
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>

class QSocketNotifier;

namespace icq::common {

/// While it lives, the given signals are caught: the handler only writes the signal's
/// number into a pipe, and OnSignal runs later from the event loop. One object at a time.
/// The destructor puts back the previous handling of the signals.
class TSignalPipe {
 public:
  TSignalPipe(std::initializer_list<int> Signals, std::function<void(int Signal)> OnSignal);
  ~TSignalPipe();
  TSignalPipe(const TSignalPipe&) = delete;
  TSignalPipe& operator=(const TSignalPipe&) = delete;

 private:
  void Drain();

  int ReadFd = -1;
  std::function<void(int)> OnSignal;
  std::unique_ptr<QSocketNotifier> Notifier;
  struct TSaved;
  std::unique_ptr<TSaved> Saved;
};

}  // namespace icq::common
