// The self-pipe of the signals: an async-signal-safe handler and a notifier on the loop.
#include "tools/common/SignalPipe.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace icq::common {

namespace {

// This is the write end of the pipe as the handler sees it; -1 means no pipe. Being a single
// global, it is why only one TSignalPipe may live at a time.
volatile sig_atomic_t WriteFd = -1;

// errno is saved and restored because write may change it while the interrupted code depends on
// its value.
extern "C" void WriteSignalNumber(int Signal) {
  const int saved = errno;
  // The signal number travels as one byte, and Drain hands that byte back to OnSignal.
  const auto byte = static_cast<unsigned char>(Signal);
  if (WriteFd >= 0) {
    // A full pipe already holds a pending wake-up: dropping this byte loses nothing.
    [[maybe_unused]] const ssize_t n = write(WriteFd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

struct TSignalPipe::TSaved {
  std::vector<std::pair<int, struct sigaction>> Actions;
  int WriteFd = -1;
};

TSignalPipe::TSignalPipe(std::initializer_list<int> Signals, std::function<void(int)> Handler)
    : OnSignal(std::move(Handler)), Saved(std::make_unique<TSaved>()) {
  int fds[2];
  // If the pipe cannot be made, no notifier or handler is installed and the signals keep their
  // previous handling.
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  ReadFd = fds[0];
  Saved->WriteFd = fds[1];
  // The global is set before any handler is installed, so the first signal already finds the pipe.
  WriteFd = fds[1];
  Notifier = std::make_unique<QSocketNotifier>(ReadFd, QSocketNotifier::Read);
  QObject::connect(Notifier.get(), &QSocketNotifier::activated, [this] { Drain(); });

  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = WriteSignalNumber;
  sigemptyset(&action.sa_mask);
  // SA_RESTART makes calls interrupted by these signals restart instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  for (int signal : Signals) {
    struct sigaction previous;
    // Only the signals whose action was actually replaced are recorded, so only those are
    // restored.
    if (sigaction(signal, &action, &previous) == 0) Saved->Actions.emplace_back(signal, previous);
  }
}

TSignalPipe::~TSignalPipe() {
  // The previous handlers come back before the write end is cleared and closed, so our handler
  // cannot write into a closed descriptor.
  for (const auto& [signal, previous] : Saved->Actions) sigaction(signal, &previous, nullptr);
  WriteFd = -1;
  Notifier.reset();
  if (ReadFd >= 0) close(ReadFd);
  if (Saved->WriteFd >= 0) close(Saved->WriteFd);
}

void TSignalPipe::Drain() {
  unsigned char bytes[16];
  ssize_t n;
  // The read end is non-blocking, so the loop stops once the pipe is empty; one notification can
  // deliver several signals in order.
  while ((n = read(ReadFd, bytes, sizeof bytes)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      if (OnSignal) OnSignal(bytes[i]);
    }
  }
}

}  // namespace icq::common
