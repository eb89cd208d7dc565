// The client library against an in-process caldrin-server over loopback: registration,
// refusals, login with redirection and sign-on, and presence between two users.
#include "tests/server/ServerFixture.h"

#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

namespace servertest {
namespace {

class LibraryServer : public ::testing::Test {
 protected:
  // Builds a server from Settings and starts it, then records its login port for the clients. A
  // failed ASSERT here only leaves this helper, so the caller carries on with a server that did
  // not start.
  void Start(icq::server::TServerSettings Settings = InProcessSettings()) {
    Server = std::make_unique<icq::server::TServer>(Settings);
    ASSERT_TRUE(Server->Start()) << Server->Error();
    Port = Server->LoginPort();
  }
  // Every test begins with a server on default in-process settings. A test that needs other limits
  // calls Start again, and the assignment below destroys the previous server.
  void SetUp() override { Start(); }

  std::unique_ptr<icq::server::TServer> Server;
  // Stays 0 until Start succeeds. Every client in these tests connects to this port.
  std::uint16_t Port = 0;
};

// Numbers are granted from 100000 upward, one per registration, in order of arrival.
TEST_F(LibraryServer, GrantsNumbersInTurnAndTheAnswerCarriesTheRequestBlock) {
  TTestClient first;
  EXPECT_EQ(first.RegisterAndWait(Port, "alpha"), 100000u);
  TTestClient second;
  EXPECT_EQ(second.RegisterAndWait(Port, "beta"), 100001u);
  // The answer: TLV 1 of 50 bytes echoing the request's first 40, the number at offset 46
  // after the SNAC header, the request's key after it.
  const auto answers = second.Received(0x0017, 0x0005);
  // Exactly one registration answer reaches the second client.
  ASSERT_EQ(answers.size(), 1u);
  const std::string_view body = SnacBody(answers[0]);
  // The answer body is 54 bytes: a 50-byte TLV with its 4-byte header, followed by the 4-byte key.
  ASSERT_EQ(body.size(), 54u);
  EXPECT_EQ(body.substr(0, 12), std::string_view("\x00\x01\x00\x32\x00\x00\x00\x00" "\x28\x00\x03\x00", 12));
  EXPECT_EQ(body.substr(46, 4), std::string_view("\xA1\x86\x01\x00", 4));
  EXPECT_EQ(body.substr(50, 4), std::string_view("\x9E\x27\x00\x00", 4));
  // The connection stays open after the answer, as the client expects.
  EXPECT_FALSE(second.Has("lost"));
}

// FirstUIN is set to 4294967295, the largest 32-bit value. Once that number is granted none
// remains, so the next registration returns 0 and is refused rather than wrapping around.
TEST_F(LibraryServer, FirstNumberFollowsTheSetting) {
  auto settings = InProcessSettings();
  settings.Limits.FirstUIN = 4294967295u;
  Start(settings);
  TTestClient client;
  EXPECT_EQ(client.RegisterAndWait(Port, "last"), 4294967295u);
  TTestClient more;
  EXPECT_EQ(more.RegisterAndWait(Port, "none left"), 0u);
  EXPECT_TRUE(more.Has("refused"));
}

TEST_F(LibraryServer, RefusesAnEmptyPasswordAndTooManyAccountsFromOneAddress) {
  TTestClient empty;
  // An empty password is refused, and RegisterAndWait reports the refusal as 0.
  EXPECT_EQ(empty.RegisterAndWait(Port, ""), 0u);
  EXPECT_TRUE(empty.Has("refused"));

  auto settings = InProcessSettings();
  settings.Limits.RegistrationsPerHour = 2;
  // All clients come from loopback, so the two-per-hour limit counts all three registrations
  // against one address and the third is refused.
  Start(settings);
  TTestClient a, b, c;
  EXPECT_NE(a.RegisterAndWait(Port, "one"), 0u);
  EXPECT_NE(b.RegisterAndWait(Port, "two"), 0u);
  EXPECT_EQ(c.RegisterAndWait(Port, "three"), 0u);
  EXPECT_TRUE(c.Has("refused"));
}

TEST_F(LibraryServer, LogsInThroughTheRedirectionAndSignsOn) {
  TTestClient registrar;
  const std::uint32_t uin = registrar.RegisterAndWait(Port, "s3cret");
  ASSERT_NE(uin, 0u);
  TTestClient client;
  client.Login(Port, uin, "s3cret");
  // On failure the message prints every line the client logged.
  ASSERT_TRUE(client.WaitFor("signed-on")) << ::testing::PrintToString(client.Lines);
  EXPECT_TRUE(client.Client.LoggedIn);
  // The sign-on went as the client drives it, privacy rights last.
  EXPECT_EQ(client.Received(0x0001, 0x0003).size(), 1u);
  EXPECT_EQ(client.Received(0x0001, 0x0018).size(), 1u);
  EXPECT_EQ(client.Received(0x0001, 0x0013).size(), 1u);
  EXPECT_EQ(client.Received(0x0001, 0x0007).size(), 1u);
  // The offline-messages request is answered with their end (data type 0x0042).
  ASSERT_TRUE(icqtest::WaitUntil([&] { return !client.Received(0x0015, 0x0003).empty(); }));
  // Indexing [0] is sound because the wait above ensured the list is not empty.
  const auto ends = client.Received(0x0015, 0x0003);
  const std::string_view end = SnacBody(ends[0]);
  ASSERT_GE(end.size(), 14u);
  // Bytes 10 and 11 of the body hold the data type.
  EXPECT_EQ(end.substr(10, 2), std::string_view("\x42\x00", 2));
  EXPECT_EQ(Server->Session().Online(), 1u);
  EXPECT_FALSE(client.Has("lost"));
}

TEST_F(LibraryServer, RefusesAWrongPasswordAnUnknownAccountAndTooFrequentLogins) {
  TTestClient registrar;
  const std::uint32_t uin = registrar.RegisterAndWait(Port, "right");
  ASSERT_NE(uin, 0u);
  // The three cases are a wrong password, the next number (which was never registered) and an
  // empty password. Each gets the same "Bad password" error and a dropped connection, so the
  // answers cannot be told apart.
  for (const auto& [account, password] : {std::pair{uin, std::string("wrong")}, std::pair{uin + 1, std::string("right")},
                                          std::pair{uin, std::string("")}}) {
    TTestClient client;
    client.Login(Port, account, password);
    EXPECT_TRUE(client.WaitFor("error 6 Bad password")) << account << " " << password;
    EXPECT_TRUE(client.WaitFor("lost"));
    EXPECT_FALSE(client.Has("signed-on"));
  }

  auto settings = InProcessSettings();
  // With one login allowed per window, a second login to the same account within that window is
  // refused.
  settings.Limits.LoginsPerWindow = 1;
  Start(settings);
  TTestClient again;
  const std::uint32_t other = again.RegisterAndWait(Port, "pw");
  TTestClient once;
  once.Login(Port, other, "pw");
  ASSERT_TRUE(once.WaitFor("signed-on"));
  TTestClient twice;
  twice.Login(Port, other, "pw");
  EXPECT_TRUE(twice.WaitFor("error 6 Too often logins"));
}

TEST_F(LibraryServer, ContactsSeeEachOtherComeOnlineAndGoOffline) {
  TTestClient registrar;
  const std::uint32_t first = registrar.RegisterAndWait(Port, "one");
  // One connection registers both accounts in turn.
  const std::uint32_t second = registrar.RegisterAndWait(Port, "two");
  ASSERT_NE(second, 0u);
  // Neither needs to authorize the other.
  ASSERT_EQ(Server->Contacts().SetAuthRequired(first, false), icq::server::TStoreResult::Ok);
  ASSERT_EQ(Server->Contacts().SetAuthRequired(second, false), icq::server::TStoreResult::Ok);

  TTestClient watcher;
  watcher.Client.Status = 0;
  watcher.Login(Port, first, "one", {std::to_string(second)});
  ASSERT_TRUE(watcher.WaitFor("signed-on"));
  auto friendClient = std::make_unique<TTestClient>();
  friendClient->Client.Status = 0x00000011;  // occupied
  friendClient->Login(Port, second, "two", {std::to_string(first)});
  ASSERT_TRUE(friendClient->WaitFor("signed-on"));

  // The watcher hears of the second user, with its status.
  ASSERT_TRUE(icqtest::WaitUntil([&] { return !watcher.Received(0x0003, 0x000B).empty(); }));
  const auto notices = watcher.Received(0x0003, 0x000B);
  const std::string_view online = SnacBody(notices[0]);
  const std::string number = std::to_string(second);
  // The body must extend past the number, which is expected at offset 1.
  ASSERT_GT(online.size(), 1 + number.size());
  EXPECT_EQ(online.substr(1, number.size()), number);
  // The 4-byte value of TLV 6 here matches the status set on the second client before it logged
  // in.
  EXPECT_NE(online.find(std::string_view("\x00\x06\x00\x04\x00\x00\x00\x11", 8)), std::string_view::npos);
  // The second user, signing on after the first, hears of the first at once.
  ASSERT_TRUE(icqtest::WaitUntil([&] { return !friendClient->Received(0x0003, 0x000B).empty(); }));

  // Destroying the client closes its connection, and the server then announces it offline to the
  // watcher.
  friendClient.reset();
  EXPECT_TRUE(watcher.WaitFor("offline " + number));
  // Only the watcher stays online.
  EXPECT_TRUE(icqtest::WaitUntil([&] { return Server->Session().Online() == 1; }));
}

TEST_F(LibraryServer, ASecondSignOnOfTheSameAccountEndsTheFirst) {
  TTestClient registrar;
  const std::uint32_t uin = registrar.RegisterAndWait(Port, "twice");
  // Authorization is turned off only for the account the watcher adds as a contact.
  ASSERT_EQ(Server->Contacts().SetAuthRequired(uin, false), icq::server::TStoreResult::Ok);
  TTestClient watcher;
  const std::uint32_t watching = registrar.RegisterAndWait(Port, "watch");
  watcher.Login(Port, watching, "watch", {std::to_string(uin)});
  ASSERT_TRUE(watcher.WaitFor("signed-on"));

  TTestClient first;
  first.Login(Port, uin, "twice");
  ASSERT_TRUE(first.WaitFor("signed-on"));
  TTestClient second;
  second.Login(Port, uin, "twice");
  ASSERT_TRUE(second.WaitFor("signed-on"));
  // The second sign-on drops the first connection, while the watcher and the second session stay
  // online, which makes two.
  EXPECT_TRUE(first.WaitFor("lost"));
  EXPECT_FALSE(second.Has("lost"));
  EXPECT_EQ(Server->Session().Online(), 2u);
  // The watcher saw the account come online twice and go offline in between.
  EXPECT_TRUE(watcher.WaitFor("offline " + std::to_string(uin)));
  // Each of the two sign-ons produced its own online notice.
  EXPECT_TRUE(icqtest::WaitUntil([&] { return watcher.Received(0x0003, 0x000B).size() == 2; }));
}

}  // namespace
}  // namespace servertest
