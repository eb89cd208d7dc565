// caldrin-cli register: starts the registration and turns its outcome into output and status.
#include "tools/cli/Register.h"

#include "tools/cli/Session.h"

namespace icq::cli {

int RunRegister(const TOptions& Options, const std::string& Password) {
  TSession session(Options);
  TICQClient& client = session.Client();
  client.OnUINRegistered = [&](TICQClient*, const std::string& UIN) {
    if (session.Finished()) return;
    PrintLine(UIN);
    session.Finish(ExitDone);
  };
  client.OnUINRefused = [&](TICQClient*) {
    if (session.Finished()) return;
    PrintError("refused: the server did not grant a new account number");
    session.Finish(ExitRefused);
  };
  // The first error tells what went wrong; the connection loss that follows adds nothing.
  client.OnError = [&](TICQClient* Sender, std::uint8_t Kind, const std::string& Message) {
    if (session.Finished()) return;
    PrintError("error (kind " + std::to_string(Kind) + "): " + MessageWithCause(Message, Sender->LastErrorCode));
    session.Finish(ExitFailure);
  };
  client.OnConnectionLost = [&](TICQClient*) {
    if (session.Finished()) return;
    PrintError("error: the connection was lost before the server answered");
    session.Finish(ExitFailure);
  };
  client.RegisterUIN(Password);
  return session.Run();
}

}  // namespace icq::cli
