// The run of caldrin-cli: client settings from the options, the frame trace, the exit status.
#include "tools/cli/Session.h"

#include "tools/cli/Trace.h"
#include "tools/common/ProxyUrl.h"

#include <QCoreApplication>

#include <cstdio>

namespace icq::cli {

TSession::TSession(const TOptions& Options) : Client_(std::make_unique<TICQClient>()) {
  TICQClient& c = *Client_;
  c.ServerHost = Options.ServerHost;
  c.ServerPort = Options.ServerPort;
  c.ProxySettings() = Options.Proxy;
  c.TimeOut = Options.TimeOut;
  if (Options.Trace) {
    c.OnPacketLog = [](TICQClient*, const std::uint8_t* Buffer, std::uint32_t Len, bool Incoming) {
      PrintError(TraceLine(Buffer, Len, Incoming));
    };
  }
}

TSession::~TSession() = default;

void TSession::Finish(int Status) {
  if (Status_) return;
  Status_ = Status;
  QCoreApplication::exit(Status);
}

int TSession::Run() {
  // An outcome that came before the loop runs (a setting refused at once) needs no loop.
  if (!Status_) QCoreApplication::exec();
  Client_.reset();
  return Status_.value_or(1);
}

void PrintLine(std::string_view Line) {
  std::fwrite(Line.data(), 1, Line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void PrintError(std::string_view Line) {
  std::fwrite(Line.data(), 1, Line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace icq::cli
