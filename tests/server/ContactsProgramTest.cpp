// Two caldrin-cli logins through caldrin-server: adding an account that needs its owner's
// authorization, asking for it, granting it, and seeing the contact's status afterwards.
#include "tests/cli/CliProcess.h"
#include "tests/server/ServerFixture.h"

#include "tests/support/EventLoop.h"

#include <gtest/gtest.h>

#include <memory>

namespace servertest {
namespace {

using clitest::TCliProcess;
using clitest::TInput;

std::string Uin(std::uint32_t Number) { return std::to_string(Number); }

/// A caldrin-cli login on the server at Address, signed on; its input stays open.
std::unique_ptr<TCliProcess> SignOn(const std::string& Address, std::uint32_t UIN, const std::string& Password) {
  auto cli = std::make_unique<TCliProcess>(
      QStringList{"login", "--uin", QString::number(UIN), "--server", QString::fromStdString(Address)}, Password + "\n",
      std::map<QString, QString>{}, TInput::KeepOpen);
  EXPECT_TRUE(cli->WaitOutput("{\"event\":\"SignedOn\"}\n")) << cli->Err();
  return cli;
}

std::size_t Count(const std::string& Text, const std::string& Part) {
  std::size_t count = 0;
  for (auto at = Text.find(Part); at != std::string::npos; at = Text.find(Part, at + Part.size())) ++count;
  return count;
}

TEST(ContactsProgram, AnAccountNeedingAuthorizationIsAddedOnceItsOwnerGrantsIt) {
  TServerProcess server({"--db", ":memory:"});
  ASSERT_TRUE(server.Started()) << server.Err();
  TTestClient first;
  const std::uint32_t ann = first.RegisterAndWait(server.Port(), "ann-pw");
  TTestClient second;
  const std::uint32_t bob = second.RegisterAndWait(server.Port(), "bob-pw");
  ASSERT_NE(ann, 0u);
  ASSERT_NE(bob, 0u);
  auto a = SignOn(server.Address, ann, "ann-pw");
  auto b = SignOn(server.Address, bob, "bob-pw");

  // The list is asked for on the first change; the group is made, then the contact refused.
  const std::string add = "{\"cmd\":\"add\",\"uin\":\"" + Uin(bob) + "\",\"nick\":\"Bob\",\"group\":\"Amis\"}\n";
  a->Write(add);
  ASSERT_TRUE(a->WaitOutput("{\"errorCode\":14,\"event\":\"ListChangeReply\"}\n")) << a->Out();
  EXPECT_NE(a->Out().find("{\"event\":\"StoredContacts\",\"items\":[]}\n"), std::string::npos) << a->Out();

  a->Write("{\"cmd\":\"auth-request\",\"uin\":\"" + Uin(bob) +
           "\",\"reason\":\"C'est Ann, \xC3\xA0 bient\xC3\xB4t\"}\n");
  ASSERT_TRUE(b->WaitOutput("{\"event\":\"AuthRequest\",\"reason\":\"C'est Ann, \xC3\xA0 bient\xC3\xB4t\",\"uin\":\"" +
                            Uin(ann) + "\"}\n"))
      << b->Out();
  b->Write("{\"cmd\":\"auth-reply\",\"uin\":\"" + Uin(ann) + "\",\"grant\":true}\n");
  ASSERT_TRUE(a->WaitOutput("{\"event\":\"AuthReply\",\"granted\":true,")) << a->Out();
  EXPECT_NE(a->Out().find("\"uin\":\"" + Uin(bob) + "\"}", a->Out().find("\"AuthReply\"")), std::string::npos);

  const std::string done = "{\"errorCode\":0,\"event\":\"ListChangeReply\"}\n";
  ASSERT_EQ(Count(a->Out(), done), 1u) << a->Out();
  a->Write(add);
  ASSERT_TRUE(icqtest::WaitUntil([&] { return Count(a->Out(), done) == 2; })) << a->Out();

  b->Write("{\"cmd\":\"status\",\"status\":\"Away\"}\n");
  ASSERT_TRUE(a->WaitOutput("{\"event\":\"ContactStatus\",\"status\":1,\"uin\":\"" + Uin(bob) + "\"}\n")) << a->Out();

  a->Write("{\"cmd\":\"quit\"}\n");
  b->Write("{\"cmd\":\"quit\"}\n");
  ASSERT_TRUE(a->WaitFinished());
  ASSERT_TRUE(b->WaitFinished());
  EXPECT_EQ(a->ExitCode(), 0);
  EXPECT_EQ(b->ExitCode(), 0);
  EXPECT_EQ(a->Out().find("CommandError"), std::string::npos) << a->Out();
  EXPECT_EQ(b->Out().find("CommandError"), std::string::npos) << b->Out();
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace servertest
