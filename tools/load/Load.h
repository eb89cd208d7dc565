// A load run: many library clients on one event loop, phase after phase, timed.
#pragma once

#include "tools/load/LoadOptions.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QObject;

namespace icq {
class TICQClient;
}

namespace icq::load {

/// What one phase achieved.
struct TPhaseResult {
  std::string Name;
  std::size_t Done = 0;
  std::size_t Failed = 0;
  double Seconds = 0;
  /// Milliseconds from request to answer, one per operation done.
  std::vector<double> Latencies;
};

/// The P-th percentile (0 to 100) of Values, nearest rank; 0 when empty.
double Percentile(std::vector<double> Values, double P);
/// One line: text, or a JSON object.
std::string FormatPhase(const TPhaseResult& Result, bool Json);

/// Registers accounts, signs some of them on with contacts, and has pairs of them send
/// messages, on the calling thread's event loop. OnFinished fires once, when every phase
/// is over or the deadline has passed; the run may be destroyed inside it.
class TLoadRun {
 public:
  explicit TLoadRun(TLoadSettings Settings);
  ~TLoadRun();
  TLoadRun(const TLoadRun&) = delete;
  TLoadRun& operator=(const TLoadRun&) = delete;

  void Start();
  std::function<void()> OnFinished;
  const std::vector<TPhaseResult>& Results() const { return Phases; }
  /// Whether every operation of every phase succeeded.
  bool AllDone() const;

 private:
  using TClock = std::chrono::steady_clock;
  struct TPair {
    std::size_t Sent = 0;
    TClock::time_point SentAt;
  };

  std::unique_ptr<TICQClient> NewClient();
  /// Destroys Client on the next turn of the loop (it may be inside its own event).
  void Discard(TICQClient* Client);
  void BeginPhase(const std::string& Name);
  void EndPhase();
  void NextPhase();
  /// Ends the phase once every operation has ended; the next one starts on a later turn.
  void MaybeEnd();
  void Done(TClock::time_point Began);
  void Failed();

  void Register();
  void Login();
  void SendNext(std::size_t Pair);
  void Finish();

  TLoadSettings Settings;
  std::unique_ptr<QObject> Context;
  std::vector<TPhaseResult> Phases;
  TClock::time_point PhaseStart;
  /// Operations of the current phase begun, and those ended.
  std::size_t Begun = 0;
  std::size_t Ended = 0;
  std::size_t Wanted = 0;
  int Phase = -1;
  bool Finished = false;
  bool PhaseEnding = false;
  bool TimedOut = false;
  std::map<TICQClient*, std::unique_ptr<TICQClient>> Registering;
  struct TAccount {
    std::uint32_t UIN = 0;
    std::string Password;
  };
  std::vector<TAccount> Accounts;
  std::vector<std::unique_ptr<TICQClient>> SignedOn;
  std::vector<TPair> Pairs;
};

}  // namespace icq::load
