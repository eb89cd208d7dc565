// The load run's phases: registrations, sign-ons with contacts, messages between pairs.
#include "tools/load/Load.h"

#include "client/ICQClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace icq::load {
namespace {

// Registration number Index gets the password "load" followed by Index, so index 7 registers with
// "load7"; Register keeps it next to the number the server grants so that Login can sign on with
// it.
std::string PasswordOf(std::size_t Index) { return "load" + std::to_string(Index); }

// Formats with one decimal, so 2.46 prints as "2.5"; every figure of the text line goes through
// it.
std::string Fixed(double Value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", Value);
  return text;
}

}  // namespace

// Nearest rank on a sorted copy: rank = ceil(P/100 × size), clamped to 1..size. For 10 values, P
// 90 gives rank 9, the ninth smallest; P 0 clamps to the smallest and P 100 gives the largest.
double Percentile(std::vector<double> Values, double P) {
  if (Values.empty()) return 0;
  std::sort(Values.begin(), Values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(P / 100.0 * static_cast<double>(Values.size())));
  return Values[std::clamp<std::size_t>(rank, 1, Values.size()) - 1];
}

std::string FormatPhase(const TPhaseResult& Result, bool Json) {
  // Operations done per second, e.g. 100 done in 2.5 s gives 40; a phase that took no time reports
  // 0 rather than dividing by zero.
  const double rate = Result.Seconds > 0 ? static_cast<double>(Result.Done) / Result.Seconds : 0;
  const double p50 = Percentile(Result.Latencies, 50);
  const double p90 = Percentile(Result.Latencies, 90);
  const double p99 = Percentile(Result.Latencies, 99);
  const double max = Percentile(Result.Latencies, 100);
  if (Json) {
    const QJsonObject line{{"phase", QString::fromStdString(Result.Name)},
                           {"done", static_cast<qint64>(Result.Done)},
                           {"failed", static_cast<qint64>(Result.Failed)},
                           {"seconds", Result.Seconds},
                           {"perSecond", rate},
                           {"p50", p50},
                           {"p90", p90},
                           {"p99", p99},
                           {"max", max}};
    return QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString();
  }
  return Result.Name + ": " + std::to_string(Result.Done) + " done, " + std::to_string(Result.Failed) +
         " failed in " + Fixed(Result.Seconds) + " s, " + Fixed(rate) + "/s; latency ms p50 " + Fixed(p50) +
         " p90 " + Fixed(p90) + " p99 " + Fixed(p99) + " max " + Fixed(max);
}

// Context is the object every deferred call of the run is tied to, so that destroying it cancels
// them all.
TLoadRun::TLoadRun(TLoadSettings Settings) : Settings(std::move(Settings)), Context(std::make_unique<QObject>()) {}

TLoadRun::~TLoadRun() {
  // Resetting Context first drops every queued singleShot call before the clients they touch are
  // destroyed.
  Context.reset();  // no deferred call reaches this object any more
  Registering.clear();
  SignedOn.clear();
}

bool TLoadRun::AllDone() const {
  // Exactly three phases are needed, so a run cut short by the deadline never counts as all done,
  // even with no failures recorded.
  return !TimedOut && Phases.size() == 3 && std::all_of(Phases.begin(), Phases.end(), [](const TPhaseResult& P) { return P.Failed == 0; });
}

std::unique_ptr<TICQClient> TLoadRun::NewClient() {
  auto client = std::make_unique<TICQClient>();
  client->ServerHost = Settings.Host;
  client->ServerPort = Settings.Port;
  client->TimeOut = 30;
  return client;
}

void TLoadRun::Discard(TICQClient* Client) {
  // Deferred because Client may be calling from inside one of its own handlers; erasing from
  // Registering destroys the owning pointer.
  QTimer::singleShot(0, Context.get(), [this, Client] { Registering.erase(Client); });
}

void TLoadRun::Start() {
  // On the deadline, whatever the current phase has not ended counts as failed (Wanted 50 with 38
  // ended adds 12), and the phases never reached are padded with unnamed results, which main
  // leaves unprinted.
  QTimer::singleShot(Settings.Deadline, Context.get(), [this] {
    if (Finished) return;
    std::fprintf(stderr, "caldrin-load: deadline passed\n");
    TimedOut = true;
    Phases.back().Failed += Wanted - std::min(Wanted, Ended);
    EndPhase();
    while (Phases.size() < 3) Phases.push_back(TPhaseResult{});
    Finish();
  });
  NextPhase();
}

void TLoadRun::BeginPhase(const std::string& Name) {
  Phases.push_back(TPhaseResult{Name, 0, 0, 0, {}});
  PhaseStart = TClock::now();
  Begun = Ended = 0;
  PhaseEnding = false;
}

// Reached from NextPhase too, so a phase with nothing to do (Wanted 0) ends at once; PhaseEnding
// keeps a late callback from ending the same phase twice.
void TLoadRun::MaybeEnd() {
  if (Ended != Wanted || PhaseEnding || Finished) return;
  PhaseEnding = true;
  EndPhase();
  QTimer::singleShot(0, Context.get(), [this] { NextPhase(); });
}

void TLoadRun::EndPhase() {
  Phases.back().Seconds = std::chrono::duration<double>(TClock::now() - PhaseStart).count();
}

void TLoadRun::Done(TClock::time_point Began) {
  ++Ended;
  ++Phases.back().Done;
  Phases.back().Latencies.push_back(std::chrono::duration<double, std::milli>(TClock::now() - Began).count());
}

void TLoadRun::Failed() {
  ++Ended;
  ++Phases.back().Failed;
}

// Phase goes from -1 to 0, 1, 2 and then 3, which finishes the run; each phase first starts up to
// Concurrency operations, and every operation that ends starts the next one until Wanted have
// begun.
void TLoadRun::NextPhase() {
  if (Finished) return;
  ++Phase;
  if (Phase == 0) {
    BeginPhase("registrations");
    Wanted = Settings.Registrations;
    for (std::size_t i = 0; i < Settings.Concurrency && Begun < Wanted; ++i) Register();
  } else if (Phase == 1) {
    BeginPhase("logins");
    // Only accounts actually registered can sign on, so failed registrations lower this phase's
    // count; SignedOn gets one slot per sign-on, by account index.
    Wanted = std::min(Settings.Logins, Accounts.size());
    SignedOn.resize(Wanted);
    for (std::size_t i = 0; i < Settings.Concurrency && Begun < Wanted; ++i) Login();
  } else if (Phase == 2) {
    BeginPhase("messages");
    std::size_t pairs = 0;
    // Accounts 2p and 2p+1 form pair p, the first sending and the second receiving; a pair counts
    // only when both signed on, and an odd last account has no partner.
    for (std::size_t i = 0; i + 1 < SignedOn.size(); i += 2) {
      if (SignedOn[i] && SignedOn[i + 1]) ++pairs;
    }
    Pairs.assign(SignedOn.size() / 2, TPair{});
    Wanted = pairs * Settings.Messages;
    for (std::size_t p = 0; p < Pairs.size() && Settings.Messages > 0; ++p) {
      if (SignedOn[2 * p] && SignedOn[2 * p + 1]) SendNext(p);
    }
  } else {
    Finish();
    return;
  }
  MaybeEnd();
}

void TLoadRun::Register() {
  const std::size_t index = Begun++;
  auto owned = NewClient();
  TICQClient* client = owned.get();
  Registering.emplace(client, std::move(owned));
  const TClock::time_point began = TClock::now();
  auto settled = std::make_shared<bool>(false);
  // The shared settled flag lets only the first of the three client events count, and Finished
  // stops any event that arrives after the run is over.
  const auto settle = [this, client, index, settled](bool Ok, TClock::time_point Began, std::uint32_t UIN) {
    if (*settled || Finished) return;
    *settled = true;
    Discard(client);
    if (Ok) {
      // Accounts fill in the order the answers arrive, each holding the number granted with the
      // password of its own registration index.
      Accounts.push_back(TAccount{UIN, PasswordOf(index)});
      Done(Began);
    } else {
      Failed();
    }
    if (Begun < Wanted) Register();
    MaybeEnd();
  };
  client->OnUINRegistered = [settle, began](TICQClient*, const std::string& UIN) {
    settle(true, began, static_cast<std::uint32_t>(std::stoul(UIN)));
  };
  client->OnUINRefused = [settle, began](TICQClient*) { settle(false, began, 0); };
  client->OnConnectionLost = [settle, began](TICQClient*) { settle(false, began, 0); };
  client->RegisterUIN(PasswordOf(index));
}

void TLoadRun::Login() {
  const std::size_t index = Begun++;
  SignedOn[index] = NewClient();
  TICQClient& client = *SignedOn[index];
  client.UIN = Accounts[index].UIN;
  client.Password = Accounts[index].Password;
  // The next Contacts accounts after this one, wrapping around but never the account itself: with
  // 5 accounts, Contacts 3 and index 3, these are accounts 4, 0 and 1.
  for (std::size_t k = 1; k <= Settings.Contacts && k < Accounts.size(); ++k)
    client.ContactList.push_back(std::to_string(Accounts[(index + k) % Accounts.size()].UIN));
  const TClock::time_point began = TClock::now();
  auto settled = std::make_shared<bool>(false);
  const auto settle = [this, index, settled, began](bool Ok) {
    if (*settled || Finished) return;
    *settled = true;
    if (Ok) {
      Done(began);
    } else {
      Failed();
      // A failed sign-on leaves a null slot, which the messages phase reads as not signed on; the
      // client is deleted on a later turn because this code runs inside its own event.
      TICQClient* gone = SignedOn[index].release();
      QTimer::singleShot(0, Context.get(), [gone] { delete gone; });
    }
    if (Begun < Wanted) Login();
    MaybeEnd();
  };
  client.OnSignedOn = [settle](TICQClient*) { settle(true); };
  client.OnConnectionLost = [settle](TICQClient*) { settle(false); };
  client.OnTextMessage = [this, index](TICQClient*, const std::string& Text, const std::string&) {
    // Only the second of a pair receives: "load PAIR N".
    if (Finished || Phase != 2 || index % 2 == 0) return;
    const std::size_t pair = index / 2;
    // Only the text of the message in flight for this pair counts; any other text is ignored, so
    // it is neither done nor failed.
    if (Text != "load " + std::to_string(pair) + " " + std::to_string(Pairs[pair].Sent)) return;
    Done(Pairs[pair].SentAt);
    SendNext(pair);
  };
  client.OnMessageError = [this, index](TICQClient*, std::uint16_t Code) {
    if (Finished || Phase != 2 || index % 2 != 0) return;
    const std::size_t pair = index / 2;
    // Its partner's sign-on has not reached the server yet, or the pair sends too fast: the
    // same message again a little later.
    if (Code == 0x0004 || Code == 0x0002) {
      // Sent is lowered so that SendNext sends the same number again after the wait.
      --Pairs[pair].Sent;
      QTimer::singleShot(Code == 0x0004 ? 50 : 1000, Context.get(), [this, pair] { SendNext(pair); });
      return;
    }
    Failed();
    SendNext(pair);
  };
  client.Login();
}

void TLoadRun::SendNext(std::size_t Pair) {
  TPair& pair = Pairs[Pair];
  // Once every message of the pair has been sent, only MaybeEnd is left to do.
  if (pair.Sent < Settings.Messages) {
    ++pair.Sent;
    pair.SentAt = TClock::now();
    const std::string text = "load " + std::to_string(Pair) + " " + std::to_string(pair.Sent);
    // An advanced message: refused while the partner is not online, where a plain one
    // would be kept for it.
    if (!SignedOn[2 * Pair]->SendAdvancedMessage(Accounts[2 * Pair + 1].UIN, MsgTypeText, text)) {
      // A send the client refuses counts as failed, and the next number is sent on a later turn
      // rather than by recursing here.
      Failed();
      QTimer::singleShot(0, Context.get(), [this, Pair] { SendNext(Pair); });
      return;
    }
  }
  MaybeEnd();
}

void TLoadRun::Finish() {
  // Finish can be reached both from the deadline and from the last phase; the flag makes
  // OnFinished fire once.
  if (Finished) return;
  Finished = true;
  if (OnFinished) OnFinished();
}

}  // namespace icq::load
