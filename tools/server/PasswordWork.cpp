// Password hashing on a thread pool, results posted back to the event loop.
#include "tools/server/PasswordWork.h"

#include "tools/server/AccountStore.h"

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <algorithm>
#include <thread>

namespace icq::server {

TPasswordWork::TPasswordWork() : Pool(std::make_unique<QThreadPool>()), Context(std::make_unique<QObject>()) {
  Pool->setMaxThreadCount(static_cast<int>(std::max(2u, std::thread::hardware_concurrency())));
}

TPasswordWork::~TPasswordWork() {
  // No worker may post after the context is gone; results still queued die with it.
  Pool->waitForDone();
  Context.reset();
}

void TPasswordWork::Derive(std::string Password, QByteArray Salt, int Iterations,
                           std::function<void(QByteArray Hash)> Done) {
  QObject* context = Context.get();
  Pool->start([context, password = std::move(Password), salt = std::move(Salt), Iterations,
               done = std::move(Done)]() mutable {
    QByteArray hash = DerivePasswordHash(password, salt, Iterations);
    password.assign(password.size(), '\0');
    QMetaObject::invokeMethod(
        context, [done = std::move(done), hash = std::move(hash)] { done(hash); }, Qt::QueuedConnection);
  });
}

}  // namespace icq::server
