// A listening TCP socket that survives running out of file descriptors.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;
class QTcpSocket;
class QTimer;

namespace icq::server {

/// Listens on one IPv4 address and hands each accepted connection over as a QTcpSocket.
/// When a connection waits and the process (or the system) is out of file descriptors to
/// take it, it stops watching the socket instead of waking up for the same connection again
/// and again (a shortage with nobody waiting changes nothing), says so once in
/// the log, and tries again after RetryDelay or when Resume is called (a connection has
/// closed), whichever comes first; connections already accepted are served meanwhile. A few
/// descriptors are held in reserve and given back when accepting runs out, so that the
/// connections being served can still open what they need (the database's files).
class TListener {
 public:
  TListener(std::string Name, std::chrono::milliseconds RetryDelay);
  ~TListener();
  TListener(const TListener&) = delete;
  TListener& operator=(const TListener&) = delete;

  /// Starts listening on Address (IPv4, host order) at Port (0: a free port); false with
  /// Error set when it cannot.
  bool Listen(std::uint32_t Address, std::uint16_t Port, int Backlog, std::string& Error);
  std::uint16_t Port() const { return BoundPort; }
  /// Takes each accepted socket; it owns it from then on.
  std::function<void(QTcpSocket* Socket)> OnAccepted;
  /// A descriptor may have been freed: accept again at once if paused.
  void Resume();
  bool Paused() const { return IsPaused; }

 private:
  void AcceptPending();
  void Pause(int Error);
  /// Takes the reserve back; false (holding none) when descriptors are still short.
  bool Refill();
  void Release();

  std::string Name;
  std::chrono::milliseconds RetryDelay;
  int Fd = -1;
  std::uint16_t BoundPort = 0;
  bool IsPaused = false;
  /// Out of descriptors since the last connection accepted (logged once).
  bool Exhausted = false;
  std::vector<int> Spare;
  std::unique_ptr<QSocketNotifier> Notifier;
  std::unique_ptr<QTimer> Retry;
};

}  // namespace icq::server
