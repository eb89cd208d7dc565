// Tests of reading the password: the first line of a pipe, and the terminal without echo.
#include "tools/cli/Password.h"
#include "tools/common/PasswordText.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

using icq::cli::FirstLine;
using icq::common::PasswordToAnsi;
using icq::cli::ReadPassword;

// FirstLine cuts at the first "\n" and drops a single "\r" just before it. A "\r" elsewhere is
// kept, and so are leading and trailing spaces. Empty input gives nullopt, while a lone "\n" gives
// an empty line.
TEST(CliPassword, FirstLineWithoutItsLineEnd) {
  EXPECT_EQ(FirstLine("secret\nsecond\n"), "secret");
  EXPECT_EQ(FirstLine("secret\r\n"), "secret");
  EXPECT_EQ(FirstLine("no line end"), "no line end");
  EXPECT_EQ(FirstLine("\n"), "");
  EXPECT_EQ(FirstLine("a\rb\n"), "a\rb");
  EXPECT_EQ(FirstLine(" spaces kept \n"), " spaces kept ");
  EXPECT_EQ(FirstLine(""), std::nullopt);
}

// A pipe whose write end has received Input and is closed.
int PipeWith(const std::string& Input) {
  // Everything is written before anyone reads, so Input must fit in the pipe's buffer or the write
  // would block this thread.
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  EXPECT_EQ(write(fds[1], Input.data(), Input.size()), static_cast<ssize_t>(Input.size()));
  // Closing the write end lets the reader see end of input right after Input.
  close(fds[1]);
  return fds[0];
}

// PasswordToAnsi converts valid UTF-8 to Windows-1252 and fails when a character has no
// Windows-1252 form. Bytes that are not valid UTF-8, overlong forms included, are passed through
// unchanged, as text already in Windows-1252.
TEST(CliPassword, SentAsWindows1252LikeTheWizardSendsIt) {
  struct Case {
    const char* Name;
    std::string Typed;
    bool Ok;
    std::string Sent;
  };
  const Case cases[] = {
      {"ASCII", "secret", true, "secret"},
      {"UTF-8 accents and euro", "mot de pass\xC3\xA9 \xE2\x82\xAC", true, "mot de pass\xE9 \x80"},
      {"not UTF-8: taken as Windows-1252", "pass\xE9", true, "pass\xE9"},
      {"UTF-8 without a Windows-1252 form", "\xCE\xB1\xCE\xB2", false, ""},
      {"overlong form is not UTF-8", "\xC0\xAF", true, "\xC0\xAF"},
  };
  for (const Case& c : cases) {
    const auto result = PasswordToAnsi(std::string_view(c.Typed));
    EXPECT_EQ(result.Problem == icq::common::TPasswordProblem::None, c.Ok) << c.Name;
    EXPECT_EQ(result.Bytes, c.Sent) << c.Name;
  }
}

TEST(CliPassword, PipeGivesTheFirstLineAndHandsTheRestBack) {
  for (bool confirm : {false, true}) {
    int fd = PipeWith("pass word\r\n{\"cmd\":\"quit\"}\npartial");
    // The second argument is where prompts are written; a pipe gets no prompt and no second entry,
    // so confirm does not change the result. Rest holds everything after the first line, partial
    // last line included, for the command reader.
    auto r = ReadPassword(fd, -1, confirm);
    close(fd);
    EXPECT_TRUE(r.Ok);
    EXPECT_EQ(r.Password, "pass word");
    EXPECT_EQ(r.Rest, "{\"cmd\":\"quit\"}\npartial");
  }
}

TEST(CliPassword, EmptyStreamGivesNoPassword) {
  int fd = PipeWith("");
  auto r = ReadPassword(fd, -1, false);
  close(fd);
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Error, "no password on standard input");
}

TEST(CliPassword, LongInputIsCutAtTheLimit) {
  // More than a pipe holds, written from another thread while the reader reads.
  int fds[2];
  // A socket pair and a writer thread deliver 40 × 4096 bytes while ReadPassword reads, more than
  // a pipe buffer holds. MSG_NOSIGNAL turns a send after the reader has closed into an error
  // instead of SIGPIPE, and the loop then stops.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  std::thread writer([fd = fds[1]] {
    const std::string chunk(4096, 'p');
    for (int i = 0; i < 40; ++i) {
      if (send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0) break;
    }
    close(fd);
  });
  auto r = ReadPassword(fds[0], -1, false);
  close(fds[0]);
  writer.join();
  EXPECT_TRUE(r.Ok);
  // A single line longer than the limit, with no line end, is cut to MaxPasswordInput bytes and
  // still accepted.
  EXPECT_EQ(r.Password.size(), icq::cli::MaxPasswordInput);
}

// A pseudo-terminal whose slave side stands for the user's terminal.
struct TPty {
  int Master = -1;
  int Slave = -1;
  TPty() {
    // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal. If any
    // step fails, Slave stays -1 and the tests that need it skip.
    Master = posix_openpt(O_RDWR | O_NOCTTY);
    if (Master < 0 || grantpt(Master) != 0 || unlockpt(Master) != 0) return;
    const char* name = ptsname(Master);
    if (name) Slave = open(name, O_RDWR | O_NOCTTY);
  }
  ~TPty() {
    if (Slave >= 0) close(Slave);
    if (Master >= 0) close(Master);
  }
  // Everything the terminal shows now (what was echoed).
  std::string Shown() const {
    std::string text;
    char buf[256];
    // With a zero timeout, only what is already buffered is read, and the loop stops as soon as
    // nothing more is pending.
    pollfd p{Master, POLLIN, 0};
    while (poll(&p, 1, 0) == 1 && (p.revents & POLLIN)) {
      const ssize_t n = read(Master, buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
  }
};

// Reads Fd until Text has been seen, for at most five seconds.
bool WaitForText(int Fd, std::string& Seen, const std::string& Text) {
  while (Seen.find(Text) == std::string::npos) {
    pollfd p{Fd, POLLIN, 0};
    // Each read waits at most 5000 ms, so a prompt that never comes fails the wait instead of
    // hanging the test.
    if (poll(&p, 1, 5000) != 1) return false;
    char buf[256];
    const ssize_t n = read(Fd, buf, sizeof buf);
    if (n <= 0) return false;
    Seen.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

TEST(CliPassword, TerminalAsksWithoutEcho) {
  struct Case {
    bool confirm;
    const char* first;
    const char* second;  // typed after the second prompt, when confirm
    bool ok;
    const char* error;
  };
  // The last case types 0x04, the end-of-input character of a terminal in canonical mode, at the
  // first prompt.
  const Case cases[] = {
      {false, "s3cret\n", "", true, ""},
      {true, "s3cret\n", "s3cret\n", true, ""},
      {true, "s3cret\n", "s3cre7\n", false, "the two passwords do not match"},
      {false, "\x04", "", false, "no password given"},  // end of input at the first prompt
  };
  for (const auto& c : cases) {
    TPty pty;
    if (pty.Slave < 0) GTEST_SKIP() << "no pseudo-terminal available";
    int prompt[2];
    ASSERT_EQ(pipe(prompt), 0);
    icq::cli::TPasswordResult r;
    // ReadPassword blocks on the slave side, so it runs on its own thread while this thread waits
    // for each prompt on the pipe and types on the master side.
    std::thread reader([&] { r = ReadPassword(pty.Slave, prompt[1], c.confirm); });
    std::string seen;
    bool typed = WaitForText(prompt[0], seen, "Password: ") &&
                 write(pty.Master, c.first, std::strlen(c.first)) == static_cast<ssize_t>(std::strlen(c.first));
    if (typed && c.confirm)
      typed = WaitForText(prompt[0], seen, "Password again: ") &&
              write(pty.Master, c.second, std::strlen(c.second)) == static_cast<ssize_t>(std::strlen(c.second));
    if (!typed) {
      // Ends the reader's wait: reading a terminal whose master is gone fails.
      close(pty.Master);
      pty.Master = -1;
    }
    reader.join();
    close(prompt[0]);
    close(prompt[1]);
    EXPECT_TRUE(typed);
    EXPECT_EQ(r.Ok, c.ok) << c.first;
    if (c.ok) {
      EXPECT_EQ(r.Password, "s3cret");
    }
    EXPECT_EQ(r.Error, c.error);
    // After the fallback close, Master is -1 and nothing can be read back, so the shown text is
    // taken as empty.
    const std::string shown = pty.Master >= 0 ? pty.Shown() : "";
    // Nothing echoed may hold the typed password. The prefix "s3cre" also catches the mismatched
    // second entry.
    EXPECT_EQ(shown.find("s3cre"), std::string::npos) << shown;
    termios after{};
    ASSERT_EQ(tcgetattr(pty.Slave, &after), 0);
    // ECHO must be on again after every case, failures included.
    EXPECT_TRUE(after.c_lflag & ECHO) << "echo is turned back on";
  }
}

TEST(CliPassword, EchoIsOffWhileAPasswordLineIsAwaited) {
  TPty pty;
  if (pty.Slave < 0) GTEST_SKIP() << "no pseudo-terminal available";
  termios state{};
  {
    // TEchoOff turns ECHO off for its lifetime and turns it back on when it goes out of scope at
    // the closing brace.
    const icq::cli::TEchoOff quiet(pty.Slave);
    ASSERT_EQ(tcgetattr(pty.Slave, &state), 0);
    EXPECT_FALSE(state.c_lflag & ECHO);
    ASSERT_EQ(write(pty.Master, "s3cret\n", 7), 7);
    char line[16] = {};
    // Canonical line reading still delivers the whole line, seven bytes including the newline;
    // only the echo is gone.
    EXPECT_EQ(read(pty.Slave, line, sizeof line), 7);
    EXPECT_EQ(pty.Shown().find("s3cre"), std::string::npos);
  }
  ASSERT_EQ(tcgetattr(pty.Slave, &state), 0);
  EXPECT_TRUE(state.c_lflag & ECHO) << "echo is turned back on";

  // Not a terminal: nothing to do.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  { const icq::cli::TEchoOff none(fds[0]); }
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
