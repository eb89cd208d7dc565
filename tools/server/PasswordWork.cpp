// Password hashing on a thread pool, results posted back to the event loop.
#include "tools/server/PasswordWork.h"

#include "tools/server/AccountStore.h"

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <algorithm>
#include <thread>

namespace icq::server {
namespace {

// Overwrites the password's bytes in place with NULs, keeping its size, so the text is gone before
// the string's memory is released.
void Wipe(std::string& Password) { Password.assign(Password.size(), '\0'); }

}  // namespace

TPasswordWork::TPasswordWork() : Pool(std::make_unique<QThreadPool>()), Context(std::make_unique<QObject>()) {
  // At least two workers even when hardware_concurrency reports 0 or 1, so one slow hash does not
  // hold up every other.
  Pool->setMaxThreadCount(static_cast<int>(std::max(2u, std::thread::hardware_concurrency())));
}

TPasswordWork::~TPasswordWork() {
  // No worker may post after the context is gone; results still queued die with it.
  Pool->waitForDone();
  Context.reset();
}

void TPasswordWork::Derive(std::string Password, QByteArray Salt, int Iterations,
                           std::function<void(QByteArray Hash)> Done) {
  // Derive is not counted in Pending or Total and has no Wanted check, so its work always runs.
  QObject* context = Context.get();
  Pool->start([context, password = std::move(Password), salt = std::move(Salt), Iterations,
               done = std::move(Done)]() mutable {
    QByteArray hash = DerivePasswordHash(password, salt, Iterations);
    Wipe(password);
    // Posting to Context queues the callback on the thread that owns Context, so Done runs on the
    // event loop and never inside Derive.
    QMetaObject::invokeMethod(
        context, [done = std::move(done), hash = std::move(hash)] { done(hash); }, Qt::QueuedConnection);
  });
}

void TPasswordWork::Make(std::string Password, const THashCost& Cost, std::string Key, TWanted Wanted,
                         std::function<void(std::optional<TPasswordHash> Hash)> Done) {
  Run(std::move(Key), std::move(Wanted),
      [password = std::move(Password), Cost, done = std::move(Done)]() mutable -> std::function<void()> {
        // HashPassword runs here on the worker; only the finished optional crosses back, inside
        // the callback this lambda returns.
        std::optional<TPasswordHash> hash = HashPassword(password, Cost);
        Wipe(password);
        return [done = std::move(done), hash = std::move(hash)]() mutable { done(std::move(hash)); };
      });
}

void TPasswordWork::Check(std::string Password, std::optional<TPasswordHash> Stored, const THashCost& Cost,
                          std::string Key, TWanted Wanted, std::function<void(TCheckResult Result)> Done) {
  Run(std::move(Key), std::move(Wanted),
      [password = std::move(Password), stored = std::move(Stored), Cost,
       done = std::move(Done)]() mutable -> std::function<void()> {
        TCheckResult result;
        if (stored) {
          result.Match = VerifyPassword(password, *stored);
          // Only a match against an outdated record costs a second hash to fill Upgrade; a failed
          // check never produces one.
          if (result.Match && NeedsRehash(*stored, Cost)) result.Upgrade = HashPassword(password, Cost);
        } else {
          (void)HashPassword(password, Cost);  // an unknown account costs what a known one does
        }
        Wipe(password);
        return [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); };
      });
}

std::size_t TPasswordWork::Queued(const std::string& Key) const {
  const auto it = Pending.find(Key);
  // A Key with nothing in flight has no map entry and reads as 0.
  return it == Pending.end() ? 0 : it->second;
}

void TPasswordWork::Run(std::string Key, TWanted Wanted, std::function<std::function<void()>()> Work) {
  // Both counts rise on the loop before the worker starts, so Queued(Key) already includes this
  // work when Run returns; they fall only in the posted callback, also on the loop.
  ++Pending[Key];
  ++Total;
  QObject* context = Context.get();
  Pool->start([this, context, key = std::move(Key), wanted = std::move(Wanted), work = std::move(Work)]() mutable {
    std::function<void()> finish;
    // A null Wanted always runs the work; a false one skips it, but the result is still posted so
    // the counts fall.
    const bool run = !wanted || wanted->load();
    if (run) finish = work();
    work = nullptr;  // the password goes with it, here on the worker
    QMetaObject::invokeMethod(
        context,
        [this, key = std::move(key), finish = std::move(finish), run] {
          // Entries reaching zero are erased, so Pending holds only keys with work in flight.
          // Example: two Checks for one address make Pending 2; after both post back the key is
          // gone.
          if (const auto it = Pending.find(key); it != Pending.end() && --it->second == 0) Pending.erase(it);
          --Total;
          // Skipped work leaves finish empty, so its Done never runs and only DroppedCount records
          // it.
          if (!run) ++DroppedCount;
          if (finish) finish();
        },
        Qt::QueuedConnection);
  });
}

}  // namespace icq::server
