// caldrin-cli login: the client's events as JSON lines, until the connection ends or a signal.
#include "tools/cli/Login.h"

#include "tools/cli/JsonEvents.h"
#include "tools/cli/Session.h"
#include "tools/common/SignalPipe.h"

#include <csignal>

namespace icq::cli {

int RunLogin(const TOptions& Options, const std::string& Password) {
  TSession session(Options);
  TICQClient& client = session.Client();
  client.UIN = Options.UIN;
  client.Password = Password;
  client.Status = Options.Status;
  client.ContactList = Options.Contacts;
  client.VisibleList = Options.Visible;
  client.InvisibleList = Options.Invisible;

  auto print = [&](const TJsonLine& Line) {
    if (!session.Finished()) PrintLine(Line.Line());
  };
  client.OnSignedOn = [&](TICQClient*) { print(TJsonLine("SignedOn")); };
  client.OnContactOffline = [&](TICQClient*, const std::string& UIN) {
    print(TJsonLine("ContactOffline").Text("uin", UIN));
  };
  client.OnError = [&](TICQClient*, std::uint8_t Kind, const std::string& Message) {
    print(TJsonLine("Error").Number("kind", Kind).Text("message", Message));
  };
  client.OnConnectionLost = [&](TICQClient*) {
    print(TJsonLine("ConnectionLost"));
    session.Finish(ExitFailure);
  };
  // A login never registers; reported all the same should a server answer as if it did.
  client.OnUINRegistered = [&](TICQClient*, const std::string& UIN) {
    print(TJsonLine("UINRegistered").Text("uin", UIN));
  };
  client.OnUINRefused = [&](TICQClient*) { print(TJsonLine("UINRefused")); };

  // The connection is closed when the run ends: the client is destroyed after the loop.
  common::TSignalPipe stopOnSignal({SIGINT, SIGTERM}, [&](int) { session.Finish(ExitDone); });
  client.Login();
  return session.Run();
}

}  // namespace icq::cli
