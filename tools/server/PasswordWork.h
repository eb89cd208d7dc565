// Password hashing off the event loop: a small thread pool whose results come back on the loop.
#pragma once

#include "tools/server/PasswordHash.h"

#include <QByteArray>

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QObject;
class QThreadPool;

namespace icq::server {

/// A client's claim on the work queued for it: store false when the client has left, and
/// its work that has not started yet is dropped (its Done never runs).
using TWanted = std::shared_ptr<std::atomic<bool>>;
inline TWanted NewWanted() { return std::make_shared<std::atomic<bool>>(true); }

/// What a password check found.
struct TCheckResult {
  bool Match = false;
  /// On a match with a record that NeedsRehash: the Argon2id record to store instead.
  std::optional<TPasswordHash> Upgrade;
};

/// Runs password hashes on worker threads so that one slow hash never stalls other
/// connections. Done runs later on the thread that owns this object (the event loop), never
/// inside the call that queued the work. Destroying the object waits for the running hashes
/// and drops their results: no Done runs afterwards.
class TPasswordWork {
 public:
  TPasswordWork();
  ~TPasswordWork();
  TPasswordWork(const TPasswordWork&) = delete;
  TPasswordWork& operator=(const TPasswordWork&) = delete;

  /// PBKDF2 (DerivePasswordHash) of Password.
  void Derive(std::string Password, QByteArray Salt, int Iterations, std::function<void(QByteArray Hash)> Done);

  /// A new Argon2id record of Password at Cost (nothing when the library failed), queued
  /// for Key (the client's address) and skipped once Wanted turns false.
  void Make(std::string Password, const THashCost& Cost, std::string Key, TWanted Wanted,
            std::function<void(std::optional<TPasswordHash> Hash)> Done);
  /// Checks Password against Stored; without a record (an unknown account) it spends the
  /// same time and never matches. Queued and dropped as Make.
  void Check(std::string Password, std::optional<TPasswordHash> Stored, const THashCost& Cost, std::string Key,
             TWanted Wanted, std::function<void(TCheckResult Result)> Done);
  /// Work queued for Key by Make and Check that has not finished (or been dropped) yet.
  std::size_t Queued(const std::string& Key) const;
  /// All work queued by Make and Check that has not finished yet, and the work dropped so far.
  std::size_t Queued() const { return Total; }
  std::size_t Dropped() const { return DroppedCount; }

 private:
  /// Runs Work on a worker unless Wanted has turned false; what it returns runs on the loop.
  void Run(std::string Key, TWanted Wanted, std::function<std::function<void()>()> Work);

  std::unique_ptr<QThreadPool> Pool;
  std::unique_ptr<QObject> Context;
  std::map<std::string, std::size_t> Pending;
  std::size_t Total = 0;
  std::size_t DroppedCount = 0;
};

}  // namespace icq::server
