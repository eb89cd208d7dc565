// Password records: Argon2id for new ones, older PBKDF2 ones still accepted and replaced at
// their next login.
#include "tests/server/ServerFixture.h"

#include "tools/server/PasswordHash.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace servertest {
namespace {

using icq::server::TPasswordHash;

// Builds a record of the older kind from a fresh salt, the test iteration count and the derived
// hash, without the server.
TPasswordHash OldRecord(const std::string& Password) {
  const QByteArray salt = icq::server::NewSalt();
  return TPasswordHash{salt, TestIterations, icq::server::DerivePasswordHash(Password, salt, TestIterations)};
}

TEST(PasswordRecords, EachKindVerifiesItsOwnPasswordOnly) {
  const icq::server::THashCost cost{1, TestHashMemory * 1024};
  const auto argon = icq::server::HashPassword("right", cost);
  ASSERT_TRUE(argon);
  EXPECT_TRUE(icq::server::IsArgon2(*argon));
  const TPasswordHash old = OldRecord("right");
  TPasswordHash garbled = *argon;
  // Cutting the hash to 20 bytes makes the Argon2id record fail every check and count as due for
  // replacement.
  garbled.Hash.truncate(20);
  struct TCase {
    const char* Name;
    TPasswordHash Record;
    bool Right;
    bool Rehash;
  };
  const std::vector<TCase> cases = {
      {"argon2id", *argon, true, false},
      {"pbkdf2", old, true, true},
      {"argon2id cut short", garbled, false, true},
      {"empty", TPasswordHash{}, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(icq::server::VerifyPassword("right", c.Record), c.Right) << c.Name;
    EXPECT_FALSE(icq::server::VerifyPassword("wrong", c.Record)) << c.Name;
    // The empty password is checked against every record, including the empty one, and never
    // verifies.
    EXPECT_FALSE(icq::server::VerifyPassword("", c.Record)) << c.Name;
    EXPECT_EQ(icq::server::NeedsRehash(c.Record, cost), c.Rehash) << c.Name;
  }
  // Another cost than the server's: replaced at the next login too.
  EXPECT_TRUE(icq::server::NeedsRehash(*argon, icq::server::THashCost{2, TestHashMemory * 1024}));
}

TEST(PasswordRecords, AnOldAccountSignsOnAndIsUpgraded) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string path = folder.filePath("server.db").toStdString();
  std::uint32_t uin = 0;
  {
    icq::server::TAccountStore store(path);
    ASSERT_TRUE(store.IsOpen()) << store.Error();
    // The account is written straight into the database file before the server opens it, so it
    // starts with an old record.
    ASSERT_EQ(store.Create(OldRecord("old secret"), 100000, uin), icq::server::TStoreResult::Ok);
  }
  TServerProcess server({"--db", QString::fromStdString(path)});
  ASSERT_TRUE(server.Started()) << server.Err();
  TTestClient wrong;
  // A wrong password loses the connection without signing on, so it must not trigger the upgrade.
  wrong.Login(server.Port(), uin, "not it");
  EXPECT_TRUE(wrong.WaitFor("lost"));
  EXPECT_FALSE(wrong.Has("signed-on"));
  TTestClient first;
  first.Login(server.Port(), uin, "old secret");
  ASSERT_TRUE(first.WaitFor("signed-on"));
  {
    // Opened after the first login, the file must already hold an Argon2id record that still
    // accepts the old password.
    icq::server::TAccountStore store(path);
    TPasswordHash record;
    ASSERT_EQ(store.Find(uin, record), icq::server::TStoreResult::Ok);
    EXPECT_TRUE(icq::server::IsArgon2(record));
    EXPECT_TRUE(icq::server::VerifyPassword("old secret", record));
  }
  TTestClient again;
  again.Login(server.Port(), uin, "old secret");
  EXPECT_TRUE(again.WaitFor("signed-on"));
  // The second login finds the new record, so the upgrade is logged exactly once.
  EXPECT_EQ(server.CountInErr("password record upgraded"), 1u) << server.Err();
}

}  // namespace
}  // namespace servertest
