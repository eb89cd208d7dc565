// A liveness token: tells code that fired an event whether its object survived it.
#pragma once

#include <memory>

namespace icq {

/// Held as a member by every object that fires events; it expires when `End` is called
/// (first thing in the owner's destructor) or when the owner is destroyed. Code that fires
/// an event takes a `Watch` first, and touches nothing of the owner once the watch reports
/// it gone. One object: no counters, no shared state beyond one small allocation.
class TLifeGuard {
 public:
  class TWatch {
   public:
    /// The guarded object still exists.
    bool Alive() const { return !Token.expired(); }

   private:
    friend class TLifeGuard;
    explicit TWatch(const std::shared_ptr<char>& Shared) : Token(Shared) {}
    std::weak_ptr<char> Token;
  };

  TLifeGuard() = default;
  /// A copied or moved-into object is a new object with a life of its own.
  TLifeGuard(const TLifeGuard&) : TLifeGuard() {}
  TLifeGuard& operator=(const TLifeGuard&) { return *this; }

  TWatch Watch() const { return TWatch(Token); }
  /// Marks the owner as gone; call it first in the owner's destructor.
  void End() { Token.reset(); }
  /// Ends every watch taken so far and starts a new life. For a guard that follows one
  /// piece of its owner's work (the current connection) rather than the owner itself.
  void Renew() { Token = std::make_shared<char>(); }

 private:
  std::shared_ptr<char> Token = std::make_shared<char>();
};

}  // namespace icq
