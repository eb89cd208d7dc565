// Password hashing off the event loop: a small thread pool whose results come back on the loop.
#pragma once

#include <QByteArray>

#include <functional>
#include <memory>
#include <string>

class QObject;
class QThreadPool;

namespace icq::server {

/// Runs PBKDF2 on worker threads so that one slow hash never stalls other connections.
/// Done runs later on the thread that owns this object (the event loop), never inside
/// Derive. Destroying the object waits for the running hashes and drops their results:
/// no Done runs afterwards.
class TPasswordWork {
 public:
  TPasswordWork();
  ~TPasswordWork();
  TPasswordWork(const TPasswordWork&) = delete;
  TPasswordWork& operator=(const TPasswordWork&) = delete;

  void Derive(std::string Password, QByteArray Salt, int Iterations, std::function<void(QByteArray Hash)> Done);

 private:
  std::unique_ptr<QThreadPool> Pool;
  std::unique_ptr<QObject> Context;
};

}  // namespace icq::server
