// Event-loop helpers of the tests.
#include "tests/support/EventLoop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

namespace icqtest {

// Condition is checked once more after the deadline passes, so a condition that became true during
// the last round of events still counts as met.
bool WaitUntil(const std::function<bool()>& Condition, std::chrono::milliseconds Timeout) {
  QDeadlineTimer deadline(Timeout);
  while (!Condition()) {
    if (deadline.hasExpired()) return Condition();
    // Each round is bounded to about 10 ms, so the deadline is checked again often.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  }
  return true;
}

void ProcessPendingEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace icqtest
