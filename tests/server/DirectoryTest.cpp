// The directory on caldrin-server against the library client over loopback: full and short
// details, the three searches, saved details and their limits, the password change and
// the account deletion; the database layout's step to details; the request readers on cut
// input; the admin command set-info.
#include "tests/server/SchemaFixture.h"
#include "tests/server/ServerFixture.h"

#include "tests/support/EventLoop.h"
#include "tools/server/AdminCommand.h"
#include "tools/server/ContactStore.h"
#include "tools/server/DetailsStore.h"
#include "tools/server/DirectoryRequests.h"
#include "tools/server/Md5Secrets.h"
#include "tools/server/MessageStore.h"

#include "icqworks/DirectoryRequests.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

namespace servertest {
namespace {

using namespace icq::server;

// Picks one of two words for a flag, so a recorded line shows e.g. auth or free rather than 1 or
// 0.
std::string Flag(bool Value, const char* Yes, const char* No) { return Value ? Yes : No; }

// Puts Separator between parts, none before the first. {"a", "", "c"} gives "a||c", so empty
// fields stay visible as adjacent separators.
std::string Joined(const std::vector<std::string>& Parts, const char* Separator = "|") {
  std::string text;
  for (std::size_t i = 0; i < Parts.size(); ++i) text += (i ? Separator : "") + Parts[i];
  return text;
}

/// Records the directory events of Client as lines of T.Lines.
void Record(TTestClient& T) {
  // Every directory callback appends one line: a kind word, the account number and the fields
  // joined by "|". Tests find lines by their kind prefix, so a prefix that also begins another
  // kind word would count both. The callbacks hold a reference to T.Lines, so T must outlive its
  // client's events.
  auto& lines = T.Lines;
  auto& c = T.Client;
  c.OnInfoGeneral = [&lines](icq::TICQClient*, const std::string& UIN, const std::string& Nick,
                             const std::string& First, const std::string& Last, const std::string& Email,
                             const std::string& City, const std::string& State, const std::string& Phone,
                             const std::string& Fax, const std::string& Street, const std::string& Cellular,
                             const std::string& Zip, const std::string& Country, std::uint8_t TimeZone, bool Auth) {
    // TimeZone is printed as a number, so 0xFE shows as 254; Auth shows as auth or free.
    lines.push_back("general " + UIN + " " +
                    Joined({Nick, First, Last, Email, City, State, Phone, Fax, Street, Cellular, Zip, Country,
                            std::to_string(TimeZone), Flag(Auth, "auth", "free")}));
  };
  c.OnInfoWork = [&lines](icq::TICQClient*, const std::string& UIN, const std::string& City, const std::string& State,
                          const std::string& Phone, const std::string& Fax, const std::string& Street,
                          const std::string& Zip, const std::string& Country, const std::string& Company,
                          const std::string& Department, const std::string& Position, const std::string& Occupation,
                          const std::string& Homepage) {
    lines.push_back("work " + UIN + " " +
                    Joined({City, State, Phone, Fax, Street, Zip, Country, Company, Department, Position, Occupation,
                            Homepage}));
  };
  c.OnInfoPersonal = [&lines](icq::TICQClient*, const std::string& UIN, std::uint16_t Age, std::uint8_t Gender,
                              const std::string& Homepage, std::uint16_t Year, std::uint8_t Month, std::uint8_t Day,
                              const std::string& L1, const std::string& L2, const std::string& L3) {
    lines.push_back("personal " + UIN + " " +
                    Joined({std::to_string(Age), std::to_string(Gender), Homepage, std::to_string(Year),
                            std::to_string(Month), std::to_string(Day), L1, L2, L3}));
  };
  c.OnInfoAbout = [&lines](icq::TICQClient*, const std::string& UIN, const std::string& About) {
    lines.push_back("about " + UIN + " " + About);
  };
  c.OnInfoEmails = [&lines](icq::TICQClient*, const std::string& UIN, std::vector<std::string> List) {
    lines.push_back("emails " + UIN + " " + Joined(List));
  };
  c.OnInfoInterests = [&lines](icq::TICQClient*, const std::string& UIN, std::vector<std::string> List) {
    lines.push_back("interests " + UIN + " " + Joined(List));
  };
  // Past backgrounds and affiliations are two lists, set apart by " / ".
  c.OnInfoBackground = [&lines](icq::TICQClient*, const std::string& UIN, std::vector<std::string> Past,
                                std::vector<std::string> Affiliations) {
    lines.push_back("background " + UIN + " " + Joined(Past) + " / " + Joined(Affiliations));
  };
  c.OnInfoShort = [&lines](icq::TICQClient*, const std::string& UIN, const std::string& Nick,
                           const std::string& First, const std::string& Last, const std::string& Email, bool Found,
                           bool Auth) {
    lines.push_back("short " + UIN + " " +
                    Joined({Nick, First, Last, Email, Flag(Found, "found", "none"), Flag(Auth, "auth", "free")}));
  };
  // Status, gender and age are numbers. LastResult shows as last or more, which the search waits
  // use to see the end of a result.
  c.OnSearchHit = [&lines](icq::TICQClient*, const std::string& UIN, const std::string& Nick, const std::string& First,
                           const std::string& Last, const std::string& Email, std::uint16_t Status,
                           std::uint8_t Gender, std::uint8_t Age, bool LastResult, bool Auth) {
    lines.push_back("hit " + UIN + " " +
                    Joined({Nick, First, Last, Email, std::to_string(Status), std::to_string(Gender),
                            std::to_string(Age), Flag(LastResult, "last", "more"), Flag(Auth, "auth", "free")}));
  };
  c.OnSearchEmpty = [&lines](icq::TICQClient*) { lines.push_back("search-empty"); };
  // Which is the part acknowledged: in these tests 0 for general details, 2 for the about text and
  // 3 for the password.
  c.OnOwnInfoSaved = [&lines](icq::TICQClient*, std::uint8_t Which, bool Success) {
    lines.push_back("saved " + std::to_string(Which) + Flag(Success, " ok", " failed"));
  };
  c.OnAccountDeleted = [&lines](icq::TICQClient*) { lines.push_back("deleted"); };
  c.OnAccountDeleteFailed = [&lines](icq::TICQClient*) { lines.push_back("delete-failed"); };
}

/// The lines from the first that begins with From, up to and including the first that
/// begins with To.
std::vector<std::string> Between(const std::vector<std::string>& Lines, const std::string& From, const std::string& To) {
  // Starts at the first line beginning with From and ends at the first line from there on
  // beginning with To, that line included. With no To line it runs to the end; with no From line
  // it is empty. On "saved 0 ok", "saved 2 ok", Between(Lines, "saved", "saved 2") gives both.
  std::vector<std::string> found;
  bool in = false;
  for (const std::string& line : Lines) {
    if (!in && line.starts_with(From)) in = true;
    if (in) found.push_back(line);
    if (in && line.starts_with(To)) break;
  }
  return found;
}

// Counts by prefix, so "saved" counts every acknowledgement and "saved 3" only those of part 3.
std::size_t Count(const std::vector<std::string>& Lines, const std::string& Prefix) {
  std::size_t n = 0;
  for (const std::string& line : Lines) n += line.starts_with(Prefix) ? 1 : 0;
  return n;
}

// Runs the server in this process on a database file. Side is a second store on the same file,
// used to seed data and count rows behind the server's back.
class Directory : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Folder.isValid());
    Path = Folder.filePath("server.db").toStdString();
    Start();
  }
  void Start() {
    // The limits are raised to 1000 so the registrations and logins a single test makes stay under
    // them.
    auto settings = InProcessSettings();
    settings.Database = Path;
    settings.Limits.RegistrationsPerHour = 1000;
    settings.Limits.LoginsPerWindow = 1000;
    settings.Limits.AllowMd5Login = AllowMd5;
    // The old server is destroyed before the new one is built, so two never exist on the same file
    // at once.
    Server.reset();
    Server = std::make_unique<TServer>(settings);
    ASSERT_TRUE(Server->Start()) << Server->Error();
    // The login port is read again after each start.
    Port = Server->LoginPort();
    // Side is opened once and kept across restarts of the server.
    if (!Side) Side = std::make_unique<TAccountStore>(Path, TestIterations);
    ASSERT_TRUE(Side->IsOpen()) << Side->Error();
  }
  std::uint32_t NewAccount(const std::string& Password) {
    TTestClient registrar;
    return registrar.RegisterAndWait(Port, Password);
  }
  std::unique_ptr<TTestClient> SignOn(std::uint32_t UIN, const std::string& Password,
                                      std::vector<std::string> Contacts = {}) {
    // Events are recorded from before the login, so none sent during sign-on is lost. A failed
    // sign-on is reported, but the client is still returned.
    auto client = std::make_unique<TTestClient>();
    Record(*client);
    client->Login(Port, UIN, Password, std::move(Contacts));
    EXPECT_TRUE(client->WaitFor("signed-on")) << UIN << " " << ::testing::PrintToString(client->Lines);
    return client;
  }
  /// Waits for a line beginning with Prefix after the first Skip of them.
  static bool WaitLine(TTestClient& Client, const std::string& Prefix, std::size_t Skip = 0) {
    return icqtest::WaitUntil([&] { return Count(Client.Lines, Prefix) > Skip; });
  }
  // Reads a single number from a query run on Side's handle.
  std::int64_t Rows(const std::string& Sql) { return QueryNumber(Side->Handle(), Sql); }

  QTemporaryDir Folder;
  std::string Path;
  std::unique_ptr<TServer> Server;
  std::unique_ptr<TAccountStore> Side;
  std::uint16_t Port = 0;
  // Read by Start: a test sets it and calls Start again for it to apply.
  bool AllowMd5 = false;
};

TEST_F(Directory, FullDetailsComeInSevenPartsWithTheSavedFieldsAndAccents) {
  const std::uint32_t zoe = NewAccount("pz");
  const std::uint32_t reader = NewAccount("pr");
  ASSERT_NE(reader, 0u);
  const std::string Z = std::to_string(zoe);
  {
    // What no request of the client saves, an admin sets.
    TUserDetails more;
    // Country 33 and occupation 5 are codes; the expected work line shows them named, France and
    // Computers.
    more.Work = {"Tours", "Indre", "0201", "0202", "2 quai", "37000", 33, "Caldrin", "R\xE9seau", "Chef", 5, "http://w"};
    // The language codes {12, 0, 255} come back as English, an empty name and Unknown.
    more.Personal = {34, 1, "http://p", 1990, 7, 14, {12, 0, 255}};
    // The second address is flagged false, yet the full details below still list it.
    more.Emails = {{true, "z2@example.org"}, {false, "secret@example.org"}};
    more.Interests = {{100, "peinture"}, {149, "?"}};
    more.Backgrounds = {{303, "Sorbonne"}};
    more.Affiliations = {{200, "ACM"}, {299, "club"}};
    TDetailsStore store(*Side);
    // Saved straight into the database before the owner signs on; the session's general and about
    // saves below must leave these other parts as they are.
    ASSERT_EQ(store.SaveAll(zoe, more), TStoreResult::Ok) << store.Error();
  }
  auto owner = SignOn(zoe, "pz");
  icq::TGeneralInfo info;
  // Accented texts here are single Windows-1252 bytes such as \xE9, and the recorded lines show
  // them back unchanged.
  info.Nick = "Zo\xE9";
  info.FirstName = "Zo\xE9";
  info.LastName = "Dupr\xE9";
  info.Email = "zoe@example.org";
  info.City = "Orl\xE9" "ans";
  info.State = "Loiret";
  info.Phone = "0102";
  info.Fax = "0103";
  info.Street = "1 rue";
  info.Cellular = "0607";
  info.Zip = "45000";
  info.Country = "France";
  // Read back as 254 in the general line.
  info.TimeZone = 0xFE;
  info.Auth = false;
  info.PublishEmail = true;
  ASSERT_TRUE(owner->Client.SaveGeneralInfo(info));
  ASSERT_TRUE(owner->Client.SaveAbout("Bonjour \xE0 tous"));
  ASSERT_TRUE(WaitLine(*owner, "saved 2"));
  // The two saves are acknowledged in the order they were sent.
  EXPECT_EQ(Between(owner->Lines, "saved", "saved 2"), (std::vector<std::string>{"saved 0 ok", "saved 2 ok"}));

  auto other = SignOn(reader, "pr");
  ASSERT_TRUE(other->Client.RequestInfo(zoe));
  // The background part is the last of the seven, so once it arrives all seven are in.
  ASSERT_TRUE(WaitLine(*other, "background"));
  // The general line comes from the session's save, the other six from the admin's data. Codes
  // come back as names: interest 149 as Publishing, affiliation 299 as Other.
  EXPECT_EQ(Between(other->Lines, "general", "background"),
            (std::vector<std::string>{
                "general " + Z + " Zo\xE9|Zo\xE9|Dupr\xE9|zoe@example.org|Orl\xE9" "ans|Loiret|0102|0103|1 rue|0607|45000|France|254|free",
                "work " + Z + " Tours|Indre|0201|0202|2 quai|37000|France|Caldrin|R\xE9seau|Chef|Computers|http://w",
                "personal " + Z + " 34|1|http://p|1990|7|14|English||Unknown",
                "about " + Z + " Bonjour \xE0 tous",
                "emails " + Z + " z2@example.org|secret@example.org",
                "interests " + Z + " Art=peinture|Publishing=?",
                "background " + Z + " University=Sorbonne / Alumni Org.=ACM|Other=club",
            }));
  // All seven carry the request's number and its SNAC request id.
  const auto frames = other->Received(0x0015, 0x0003);
  ASSERT_GE(frames.size(), 7u);
  for (std::size_t i = frames.size() - 7; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].substr(10, 4), frames.back().substr(10, 4));
    EXPECT_EQ(SnacBody(frames[i]).substr(12, 2), SnacBody(frames.back()).substr(12, 2));
  }
}

TEST_F(Directory, ShortDetailsAndUnknownAccounts) {
  const std::uint32_t ann = NewAccount("pa");
  const std::uint32_t asker = NewAccount("pq");
  auto owner = SignOn(ann, "pa");
  icq::TGeneralInfo info;
  info.Nick = "Ann";
  info.FirstName = "Ann";
  info.LastName = "Lee";
  info.Email = "ann@example.org";
  info.Auth = true;
  ASSERT_TRUE(owner->Client.SaveGeneralInfo(info));
  ASSERT_TRUE(WaitLine(*owner, "saved 0"));

  auto client = SignOn(asker, "pq");
  ASSERT_TRUE(client->Client.RequestShortInfo(ann));
  // Asks about the asker's own account, then about 999, an account that does not exist, both in
  // full and in short.
  ASSERT_TRUE(client->Client.RequestShortInfo(asker));
  ASSERT_TRUE(client->Client.RequestInfo(999));
  ASSERT_TRUE(client->Client.RequestShortInfo(999));
  // Skip 2 waits for the third short line, the answer about 999.
  ASSERT_TRUE(WaitLine(*client, "short", 2));
  EXPECT_EQ(Between(client->Lines, "short", "short 999"),
            (std::vector<std::string>{"short " + std::to_string(ann) + " Ann|Ann|Lee|ann@example.org|found|auth",
                                      // A new account has empty details and requires authorization.
                                      "short " + std::to_string(asker) + " ||||found|auth",
                                      "short 999 ||||none|free"}));
  // The unknown account's full details are seven refusals: no event.
  EXPECT_EQ(Count(client->Lines, "general"), 0u);
  // Three short replies plus the seven for the full request about 999 make at least 10 frames,
  // though none of those seven raised an event.
  EXPECT_GE(client->Received(0x0015, 0x0003).size(), 10u);
}

TEST_F(Directory, SearchesFindByNumberPublishedEmailAndNamePrefixesAtMostTwenty) {
  const std::uint32_t asker = NewAccount("pq");
  TDetailsStore store(*Side);
  // Creates an account straight in the store, without registering, and saves its general details
  // with age 30 and gender 2; only Bob's requires no authorization.
  auto add = [&](const std::string& Nick, const std::string& First, const std::string& Last, const std::string& Email,
                 bool Publish) {
    std::uint32_t uin = 0;
    EXPECT_EQ(Side->Create(TPasswordHash{"s", 1000, "h"}, 100000, uin), TStoreResult::Ok);
    TUserDetails details;
    details.General.Nick = Nick;
    details.General.FirstName = First;
    details.General.LastName = Last;
    details.General.Email = Email;
    details.General.PublishEmail = Publish;
    details.General.Auth = Nick != "Bob";
    details.Personal.Age = 30;
    details.Personal.Gender = 2;
    EXPECT_EQ(store.SaveAll(uin, details), TStoreResult::Ok);
    return std::to_string(uin);
  };
  const std::string bob = add("Bob", "Robert", "Martin", "Bob@Example.org", true);
  const std::string bobby = add("bobby", "\xC9mile", "Martin", "hidden@example.org", false);
  for (int i = 0; i < 25; ++i) add("m" + std::to_string(i), "Many", "People", "", false);
  // Relies on the first of the 25 accounts taking the number right after bobby's.
  const std::string many = std::to_string(std::stoul(bobby) + 1);

  auto client = SignOn(asker, "pq");
  // Remembers how many lines there were, sends, and waits for search-empty or a hit marked last;
  // it returns only the lines added since.
  auto search = [&](const std::function<bool()>& Send) {
    const std::size_t from = client->Lines.size();
    EXPECT_TRUE(Send());
    EXPECT_TRUE(icqtest::WaitUntil([&] {
      for (std::size_t i = from; i < client->Lines.size(); ++i) {
        if (client->Lines[i] == "search-empty" || client->Lines[i].find("|last|") != std::string::npos) return true;
      }
      return false;
    }));
    return std::vector<std::string>(client->Lines.begin() + static_cast<std::ptrdiff_t>(from), client->Lines.end());
  };
  using TLines = std::vector<std::string>;
  // Status 0, gender 2 and age 30; Bob's account needs no authorization, so it shows free.
  EXPECT_EQ(search([&] { return client->Client.SearchByUIN(std::stoul(bob)); }),
            TLines{"hit " + bob + " Bob|Robert|Martin|Bob@Example.org|0|2|30|last|free"});
  EXPECT_EQ(search([&] { return client->Client.SearchByUIN(4000000000u); }), TLines{"search-empty"});
  // E-mail: exact and case-insensitive, and only where published.
  EXPECT_EQ(search([&] { return client->Client.SearchByEmail("bob@EXAMPLE.org"); }),
            TLines{"hit " + bob + " Bob|Robert|Martin|Bob@Example.org|0|2|30|last|free"});
  // A prefix of an address does not match.
  EXPECT_EQ(search([&] { return client->Client.SearchByEmail("bob@example"); }), TLines{"search-empty"});
  // Bobby's address is not published, so it is not found.
  EXPECT_EQ(search([&] { return client->Client.SearchByEmail("hidden@example.org"); }), TLines{"search-empty"});
  // Names: prefixes, any case, accented capitals included; the unpublished address is not shown.
  EXPECT_EQ(search([&] { return client->Client.SearchByName("BO", "", "mart"); }),
            (TLines{"hit " + bob + " Bob|Robert|Martin|Bob@Example.org|0|2|30|more|free",
                    "hit " + bobby + " bobby|\xC9mile|Martin||0|2|30|last|auth"}));
  // A lowercase é in the query matches the capital É of Émile.
  EXPECT_EQ(search([&] { return client->Client.SearchByName("", "\xE9mi", ""); }),
            (TLines{"hit " + bobby + " bobby|\xC9mile|Martin||0|2|30|last|auth"}));
  // Bobo is not a prefix of either nick.
  EXPECT_EQ(search([&] { return client->Client.SearchByName("Bobo", "", ""); }), TLines{"search-empty"});
  // All 25 accounts match, but only 20 hits come, the last one marked, and no search-empty line is
  // among them.
  const TLines capped = search([&] { return client->Client.SearchByName("", "many", ""); });
  ASSERT_EQ(capped.size(), 20u);
  EXPECT_EQ(capped.front(), "hit " + many + " m0|Many|People||0|2|30|more|auth");
  EXPECT_NE(capped.back().find("|last|"), std::string::npos);
  EXPECT_EQ(Count(capped, "hit "), 20u);
}

TEST_F(Directory, AnOnlineHitShowsOnlyToAWatcherThatMaySeeIt) {
  const std::uint32_t a = NewAccount("pa");
  const std::uint32_t b = NewAccount("pb");
  // Account a needs no authorization, so a watcher may see it without a grant.
  ASSERT_EQ(Server->Contacts().SetAuthRequired(a, false), TStoreResult::Ok);
  auto ua = SignOn(a, "pa");
  auto stranger = SignOn(b, "pb");
  ASSERT_TRUE(stranger->Client.SearchByUIN(a));
  ASSERT_TRUE(WaitLine(*stranger, "hit"));
  // The stranger, who does not list a, reads 0 for status, gender and age.
  EXPECT_NE(stranger->Lines.back().find("|0|0|0|last|free"), std::string::npos) << stranger->Lines.back();
  // The stranger is dropped before the same account signs on again, now listing a.
  stranger.reset();
  auto watcher = SignOn(b, "pb", {std::to_string(a)});
  ASSERT_TRUE(watcher->Client.SearchByUIN(a));
  ASSERT_TRUE(WaitLine(*watcher, "hit"));
  // The watcher, who lists a, sees status 1 in the hit.
  EXPECT_NE(watcher->Lines.back().find("|1|0|0|last|free"), std::string::npos) << watcher->Lines.back();
}

TEST_F(Directory, OverLongAndMalformedSavesAreRefusedAndStoreNothing) {
  const std::uint32_t uin = NewAccount("pw");
  auto client = SignOn(uin, "pw");
  icq::TGeneralInfo info;
  info.Nick = "Kept";
  ASSERT_TRUE(client->Client.SaveGeneralInfo(info));
  // An about text of exactly MaxAboutText bytes is taken; one byte more is refused below.
  ASSERT_TRUE(client->Client.SaveAbout(std::string(MaxAboutText, 'a')));
  info.Nick = std::string(MaxNameText + 1, 'n');
  ASSERT_TRUE(client->Client.SaveGeneralInfo(info));
  info.Nick = "Other";
  info.Zip = std::string(MaxZipText + 1, '9');
  ASSERT_TRUE(client->Client.SaveGeneralInfo(info));
  ASSERT_TRUE(client->Client.SaveAbout(std::string(MaxAboutText + 1, 'b')));
  // Skip 4 waits for the fifth acknowledgement, the one for the last save.
  ASSERT_TRUE(WaitLine(*client, "saved", 4));
  // Saves are answered in order, and each refusal leaves what was stored before.
  EXPECT_EQ(Between(client->Lines, "saved", "saved 2 failed"),
            (std::vector<std::string>{"saved 0 ok", "saved 2 ok", "saved 0 failed", "saved 0 failed",
                                      "saved 2 failed"}));
  TDetailsStore store(*Side);
  TUserDetails stored;
  // The store holds the first nick, no zip from the refused save, and the first about text.
  ASSERT_EQ(store.Load(uin, stored), TStoreResult::Ok);
  EXPECT_EQ(stored.General.Nick, "Kept");
  EXPECT_EQ(stored.General.Zip, "");
  EXPECT_EQ(stored.About, std::string(MaxAboutText, 'a'));
}

TEST_F(Directory, TurningAuthorizationOffLetsWatchersSeeTheUserWithoutAGrant) {
  const std::uint32_t a = NewAccount("pa");
  const std::uint32_t b = NewAccount("pb");
  // The watcher lists a without any grant.
  auto watcher = SignOn(b, "pb", {std::to_string(a)});
  auto user = SignOn(a, "pa");
  icq::TGeneralInfo info;
  info.Auth = true;
  ASSERT_TRUE(user->Client.SaveGeneralInfo(info));
  ASSERT_TRUE(WaitLine(*user, "saved 0"));
  // While a requires authorization, the watcher receives none of the frames counted here.
  EXPECT_TRUE(watcher->Received(0x0003, 0x000B).empty());
  info.Auth = false;
  ASSERT_TRUE(user->Client.SaveGeneralInfo(info));
  // Turning authorization off makes exactly one such frame reach the watcher.
  ASSERT_TRUE(icqtest::WaitUntil([&] { return watcher->Received(0x0003, 0x000B).size() == 1; }));
  info.Auth = true;
  ASSERT_TRUE(user->Client.SaveGeneralInfo(info));
  // Turning it on again shows a as offline to the watcher, and the server's flag ends up set.
  EXPECT_TRUE(watcher->WaitFor("offline " + std::to_string(a)));
  bool required = false;
  EXPECT_EQ(Server->Contacts().AuthRequired(a, required), TStoreResult::Ok);
  EXPECT_TRUE(required);
}

TEST_F(Directory, AChangedPasswordReplacesTheOldOneAlsoAfterARestart) {
  const std::uint32_t uin = NewAccount("old pass");
  auto client = SignOn(uin, "old pass");
  ASSERT_TRUE(client->Client.ChangePassword("new pass"));
  ASSERT_TRUE(WaitLine(*client, "saved 3"));
  EXPECT_TRUE(client->Has("saved 3 ok"));
  // Too long a new password is refused; the one just set stays.
  ASSERT_TRUE(client->Client.ChangePassword(std::string(MaxPasswordText + 1, 'p')));
  // Skip 1 waits for the second part 3 acknowledgement.
  ASSERT_TRUE(WaitLine(*client, "saved 3", 1));
  EXPECT_TRUE(client->Has("saved 3 failed"));
  client.reset();
  // Round 0 checks on the running server; Start then builds a new server on the same file, and
  // round 1 checks again. The second Start leaves a third server that nothing checks.
  for (int round = 0; round < 2; ++round) {
    TTestClient old;
    old.Login(Port, uin, "old pass");
    // The old password is refused with error 6 and Bad password.
    EXPECT_TRUE(old.WaitFor("error 6 Bad password")) << round;
    // The new password signs on; the returned client is dropped at once.
    SignOn(uin, "new pass");
    Start();  // the same database file, a new server
  }
}

TEST_F(Directory, DeletionNeedsThePasswordAndRemovesEverythingKeptForTheAccount) {
  const std::uint32_t gone = NewAccount("mine");
  const std::uint32_t other = NewAccount("theirs");
  {
    // Seeds what is kept for the account: details with an interest, a message to it and one from
    // it, a list item, grants both ways and a pending authorization request about it.
    TDetailsStore details(*Side);
    TUserDetails d;
    d.General.Nick = "Gone";
    d.Interests = {{100, "x"}};
    ASSERT_EQ(details.SaveAll(gone, d), TStoreResult::Ok);
    TMessageStore messages(*Side);
    TStoredMessage kept;
    kept.Sender = other;
    kept.Text = "for gone";
    ASSERT_EQ(messages.Store(gone, kept), TStoreResult::Ok);
    kept.Sender = gone;
    kept.Text = "from gone";
    ASSERT_EQ(messages.Store(other, kept), TStoreResult::Ok);
    TContactStore contacts(*Side);
    TListItem item;
    item.Name = std::to_string(other);
    item.GroupID = 1;
    item.ItemID = 2;
    item.Valid = true;
    ASSERT_EQ(contacts.Add(gone, item), TListResult::Done);
    ASSERT_EQ(contacts.Grant(gone, other), TStoreResult::Ok);
    ASSERT_EQ(contacts.Grant(other, gone), TStoreResult::Ok);
    ASSERT_EQ(contacts.Ask(other, gone, "please"), TStoreResult::Ok);
  }
  const std::string g = std::to_string(gone);
  auto client = SignOn(gone, "mine");
  ASSERT_TRUE(client->Client.DeleteAccount("wrong"));
  ASSERT_TRUE(client->WaitFor("delete-failed"));
  // A wrong password leaves the account's row in place.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM accounts WHERE uin = " + g), 1);
  ASSERT_TRUE(client->Client.DeleteAccount("mine"));
  ASSERT_TRUE(client->WaitFor("deleted"));
  // After the deletion the connection is lost.
  EXPECT_TRUE(client->WaitFor("lost"));

  // Each entry is a table and the column naming the account, completed with " = g" into the query.
  for (const char* table : {"accounts WHERE uin", "details_general WHERE uin", "details_interests WHERE uin",
                            "offline_messages WHERE recipient", "list_items WHERE owner", "grants WHERE owner",
                            "grants WHERE grantee", "auth_requests WHERE requester"})
    EXPECT_EQ(Rows(std::string("SELECT COUNT(*) FROM ") + table + " = " + g), 0) << table;
  // What others keep stays: the message it sent.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM offline_messages WHERE sender = " + g), 1);

  TTestClient again;
  again.Login(Port, gone, "mine");
  // A login to the deleted account is answered as a bad password.
  EXPECT_TRUE(again.WaitFor("error 6 Bad password"));
  auto searcher = SignOn(other, "theirs");
  ASSERT_TRUE(searcher->Client.SearchByUIN(gone));
  ASSERT_TRUE(searcher->Client.SearchByName("Gone", "", ""));
  // Two searches were sent, so Skip 1 waits for the second search-empty.
  ASSERT_TRUE(WaitLine(*searcher, "search-empty", 1));
  EXPECT_EQ(Count(searcher->Lines, "hit"), 0u);
  // Its number is never granted again.
  EXPECT_GT(NewAccount("next"), other);
}

TEST_F(Directory, WithTheMd5LoginOnAPasswordChangeReplacesTheSecretAndADeletionRemovesIt) {
  // Set before Start, so the server rebuilt here allows the MD5 login.
  AllowMd5 = true;
  Start();
  const std::uint32_t uin = NewAccount("old pass");
  // Returns the stored secret, or an empty array when there is none.
  const auto secret = [&] {
    QByteArray kept;
    return TMd5Secrets(*Side).Find(uin, kept) == TStoreResult::Ok ? kept : QByteArray();
  };
  // Registration stored the secret of the first password.
  EXPECT_EQ(secret(), PasswordMd5("old pass"));
  auto client = SignOn(uin, "old pass");
  ASSERT_TRUE(client->Client.ChangePassword("new pass"));
  ASSERT_TRUE(WaitLine(*client, "saved 3"));
  EXPECT_TRUE(client->Has("saved 3 ok"));
  // The password change replaced the secret.
  EXPECT_EQ(secret(), PasswordMd5("new pass"));
  ASSERT_TRUE(client->Client.DeleteAccount("new pass"));
  ASSERT_TRUE(client->WaitFor("deleted"));
  // The deletion removed its row.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM md5_secrets WHERE uin = " + std::to_string(uin)), 0);
}

TEST(DetailsLayout, AVersionThreeFileKeepsItsRowsAndItsAccountsStartWithEmptyDetails) {
  QTemporaryDir folder;
  const std::string path = folder.filePath("v3.db").toStdString();
  // Builds a version 3 file by hand: the tables without any for details, two accounts with
  // different authorization flags, a message, a grant, and user_version set to 3.
  ASSERT_TRUE(ExecOn(path,
                     "CREATE TABLE accounts (uin INTEGER PRIMARY KEY, salt BLOB NOT NULL, iterations INTEGER NOT NULL,"
                     " hash BLOB NOT NULL, created INTEGER NOT NULL, auth_required INTEGER NOT NULL DEFAULT 1,"
                     " list_changed INTEGER NOT NULL DEFAULT 0);"
                     "CREATE TABLE offline_messages (id INTEGER PRIMARY KEY AUTOINCREMENT, recipient INTEGER NOT NULL,"
                     " sender INTEGER NOT NULL, sent INTEGER NOT NULL, type INTEGER NOT NULL, text BLOB NOT NULL);"
                     "CREATE TABLE list_items (owner INTEGER NOT NULL, name BLOB NOT NULL, group_id INTEGER NOT NULL,"
                     " item_id INTEGER NOT NULL, type INTEGER NOT NULL, nick BLOB NOT NULL,"
                     " awaiting_auth INTEGER NOT NULL, extra BLOB NOT NULL, PRIMARY KEY (owner, group_id, item_id));"
                     "CREATE TABLE grants (owner INTEGER NOT NULL, grantee INTEGER NOT NULL,"
                     " PRIMARY KEY (owner, grantee));"
                     "CREATE TABLE auth_requests (owner INTEGER NOT NULL, requester INTEGER NOT NULL,"
                     " reason BLOB NOT NULL, sent INTEGER NOT NULL, PRIMARY KEY (owner, requester));"
                     "INSERT INTO accounts VALUES (100000, x'0102', 1000, x'0304', 0, 0, 7);"
                     "INSERT INTO accounts VALUES (100001, x'0102', 1000, x'0304', 0, 1, 0);"
                     "INSERT INTO offline_messages (recipient, sender, sent, type, text)"
                     " VALUES (100000, 100001, 5, 1, 'kept');"
                     "INSERT INTO grants VALUES (100001, 100000);"
                     "PRAGMA user_version = 3"));
  TAccountStore accounts(path);
  // Opening it must bring the layout to the current version.
  ASSERT_TRUE(OpenedAtCurrentVersion(accounts));
  TMessageStore messages(accounts);
  std::vector<TStoredMessage> pending;
  // The older rows survive the step, the message here and the grant below.
  ASSERT_EQ(messages.Pending(100000, pending), TStoreResult::Ok);
  ASSERT_EQ(pending.size(), 1u);
  TContactStore contacts(accounts);
  std::set<std::uint32_t> grantees;
  ASSERT_EQ(contacts.Grantees(100001, grantees), TStoreResult::Ok);
  EXPECT_EQ(grantees, std::set<std::uint32_t>{100000});
  TDetailsStore details(accounts);
  TUserDetails loaded;
  ASSERT_EQ(details.Load(100000, loaded), TStoreResult::Ok);
  // Account 100000 was stored with auth_required 0, so its details show Auth false.
  EXPECT_FALSE(loaded.General.Auth);  // the account's flag
  EXPECT_EQ(loaded.General.Nick, "");
  EXPECT_TRUE(loaded.Interests.empty());
  // An account the file never had is NotFound, not empty details.
  EXPECT_EQ(details.Load(100002, loaded), TStoreResult::NotFound);
}

// Low byte first: Le16(0x0102) gives "\x02\x01".
std::string Le16(std::uint16_t Value) { return {static_cast<char>(Value & 0xFF), static_cast<char>(Value >> 8)}; }
// The length counts the terminating zero: Lnts("ab") is Le16(3), "ab" and a zero byte.
std::string Lnts(const std::string& Text) { return Le16(static_cast<std::uint16_t>(Text.size() + 1)) + Text + '\0'; }

TEST(DirectoryReaders, RefuseCutMalformedAndOverLongRequests) {
  std::string general;
  // Eleven strings, only the first not empty, then country 33 and three single bytes that read
  // back as time zone 2, auth on and e-mail not published.
  for (int i = 0; i < 11; ++i) general += Lnts(i == 0 ? "Nick" : "");
  general += Le16(33) + std::string("\x02\x01\x00", 3);
  TGeneralDetails g;
  ASSERT_TRUE(ParseGeneralDetails(general, g));
  EXPECT_EQ(g.Nick, "Nick");
  EXPECT_EQ(g.Country, 33);
  EXPECT_EQ(g.TimeZone, 2);
  EXPECT_TRUE(g.Auth);
  EXPECT_FALSE(g.PublishEmail);
  // Every prefix shorter than the whole, down to the empty one, is refused.
  for (std::size_t cut = 0; cut < general.size(); ++cut)
    EXPECT_FALSE(ParseGeneralDetails(std::string_view(general).substr(0, cut), g)) << cut;

  std::string name;
  struct TCase {
    std::string Data;
    bool Ok;
  };
  // Three strings, nick, first name and last name, each with its own length.
  const TCase names[] = {
      {Lnts("a") + Lnts("") + Lnts("c"), true},
      {Le16(0) + Le16(0) + Le16(0), true},                                         // lengths without terminators
      {Lnts(std::string(MaxNameText, 'n')) + Le16(0) + Le16(0), true},
      {Lnts(std::string(MaxNameText + 1, 'n')) + Le16(0) + Le16(0), false},       // over-long
      {Le16(2) + "ab" + Le16(0) + Le16(0), false},                                 // no terminator
      {Le16(3) + std::string("a\0\0", 3) + Le16(0) + Le16(0), false},              // a zero inside
      {Le16(9) + "ab", false},                                                     // past the end
      {Lnts("a") + Lnts("b"), false},                                              // cut short
  };
  for (const TCase& c : names) {
    TNameQuery query;
    EXPECT_EQ(ParseNameQuery(c.Data, query), c.Ok) << ::testing::PrintToString(c.Data);
  }
  std::string password;
  // An empty password, even with its terminator, is refused, and so is one longer than
  // MaxPasswordText.
  EXPECT_FALSE(ParseNewPassword(Lnts(""), password));
  EXPECT_FALSE(ParseNewPassword(Lnts(std::string(MaxPasswordText + 1, 'p')), password));
  std::uint32_t uin = 0;
  // The account number is read low byte first, and a 500-byte password passes this reader.
  EXPECT_TRUE(ParseDeleteRequest(std::string("\x01\x02\x03\x04", 4) + Lnts(std::string(500, 'p')), uin, password));
  EXPECT_EQ(uin, 0x04030201u);
  // Three bytes are too few for the account number.
  EXPECT_FALSE(ParseDeleteRequest(std::string("\x01\x02\x03", 3), uin, password));

  // The request as the library builds it, and cut.
  icq::TPacketBuffer buf;
  std::uint16_t seq = 1, metaSeq = 7;
  // The library's own frame for a name search, built with metaSeq 7.
  ASSERT_TRUE(icq::BuildSearchByName(buf, 100000, "Bo", "", "Ma", seq, metaSeq));
  const std::string frame(reinterpret_cast<const char*>(buf.Data), buf.Len);
  // The first 16 bytes of the frame are skipped to reach the body this reader takes.
  const std::string_view body = std::string_view(frame).substr(16);
  TDirectoryRequest request;
  ASSERT_TRUE(ParseDirectoryRequest(body, request));
  EXPECT_EQ(request.SubType, 0x0515);
  // The sequence read is the metaSeq given to the builder.
  EXPECT_EQ(request.Sequence, 7);
  TNameQuery query;
  ASSERT_TRUE(ParseNameQuery(request.Data, query));
  EXPECT_EQ(query.Nick + "/" + query.FirstName + "/" + query.LastName, "Bo//Ma");
  // Every body cut shorter than 16 bytes is refused.
  for (std::size_t cut = 0; cut < 4 + 12; ++cut)
    EXPECT_FALSE(ParseDirectoryRequest(body.substr(0, cut), request)) << cut;
}

TEST(SetInfo, FieldsRefuseValuesTheyDoNotTake) {
  struct TCase {
    const char* Field;
    std::string Value;
    const char* Says;
  };
  // Each refused value must leave an error containing the given words, which name the field, the
  // value or the limit.
  const TCase cases[] = {
      {"colour", "red", "unknown field \"colour\""},
      {"country", "Atlantis", "country: \"Atlantis\" is not a name"},
      {"language2", "Klingon", "language2"},
      {"interests", "Art=a;Nope=b", "\"Nope\""},
      {"interests", "Art=1;Art=2;Art=3;Art=4;Art=5", "at most 4"},
      {"age", "old", "age: not a number from 0 to 150"},
      {"timeZone", "25", "timeZone"},
      {"auth", "maybe", "auth"},
      {"nick", std::string(MaxNameText + 1, 'n'), "longer than 32 bytes"},
      {"nick", "\xE2\x98\x83", "Windows-1252"},  // a snowman
      {"emails", "a@b,c@d,e@f,g@h,i@j", "at most 4"},
  };
  for (const TCase& c : cases) {
    TUserDetails details;
    std::string error;
    EXPECT_FALSE(SetInfoField(details, c.Field, c.Value, error)) << c.Field;
    EXPECT_NE(error.find(c.Says), std::string::npos) << error;
  }
  TUserDetails details;
  std::string error;
  // MaxNameText - 1 letters plus é, two bytes in UTF-8, make exactly MaxNameText bytes once é
  // becomes one byte, so the nick is taken at the limit.
  EXPECT_TRUE(SetInfoField(details, "nick", std::string(MaxNameText - 1, 'n') + "\xC3\xA9", error));
  EXPECT_EQ(details.General.Nick.size(), MaxNameText);  // é is one byte in Windows-1252
  std::string message;
  // A number with no fields, an account that is not a number, and a field without "=" are bad
  // arguments; the last one's message is checked.
  EXPECT_EQ(RunSetInfo(":memory:", {"1"}, message), AdminBadArguments);
  EXPECT_EQ(RunSetInfo(":memory:", {"x", "nick=a"}, message), AdminBadArguments);
  EXPECT_EQ(RunSetInfo(":memory:", {"1", "nick"}, message), AdminBadArguments);
  EXPECT_EQ(message, "\"nick\" is not FIELD=VALUE");
}

/// caldrin-server Args run to its end: the exit code, and standard output and error.
int RunServer(const QStringList& Args, std::string& Output) {
  QProcess process;
  process.start(QStringLiteral(CALDRIN_SERVER_PATH), Args);
  icqtest::WaitUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(20));
  Output = process.readAllStandardOutput().toStdString() + process.readAllStandardError().toStdString();
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

TEST(SetInfo, TheAdminCommandStoresUtf8AsWindows1252AndRefusesBadInput) {
  QTemporaryDir folder;
  const QString db = folder.filePath("admin.db");
  std::uint32_t uin = 0;
  {
    TAccountStore accounts(db.toStdString());
    // The store is destroyed at the block's end, before the first run of the server program on the
    // file.
    ASSERT_EQ(accounts.Create(TPasswordHash{"s", 1000, "h"}, 100000, uin), TStoreResult::Ok);
  }
  const QString number = QString::number(uin);
  std::string output;
  struct TCase {
    QStringList Args;
    int Code;
    const char* Says;
  };
  // One command sets many fields at once, then come an unknown field and an unknown account, each
  // with its exit code and words.
  const TCase cases[] = {
      {{number, "nick=Zoé", "country=france", "auth=false", "publishEmail=true", "age=34", "gender=female",
        "language1=French", "timeZone=-2", "interests=Art=peinture;Music=jazz", "emails=z@x.org", "about=Là"},
       AdminDone, "saved"},
      {{number, "colour=red"}, AdminBadArguments, "unknown field \"colour\""},
      {{"999", "nick=x"}, AdminNoAccount, "no account 999"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(RunServer(QStringList{"--db", db, "set-info"} + c.Args, output), c.Code) << output;
    EXPECT_NE(output.find(c.Says), std::string::npos) << output;
  }
  TAccountStore accounts(db.toStdString());
  TDetailsStore details(accounts);
  TUserDetails stored;
  ASSERT_EQ(details.Load(uin, stored), TStoreResult::Ok);
  // UTF-8 Zoé is stored as Windows-1252, with é as the single byte \xE9.
  EXPECT_EQ(stored.General.Nick, "Zo\xE9");
  // The country name is taken in any case: france becomes code 33.
  EXPECT_EQ(stored.General.Country, 33);
  EXPECT_FALSE(stored.General.Auth);
  EXPECT_TRUE(stored.General.PublishEmail);
  // A time zone of -2 is stored as the byte 0xFE.
  EXPECT_EQ(stored.General.TimeZone, 0xFE);
  EXPECT_EQ(stored.Personal.Age, 34);
  // Female is stored as 1 and French as language 17.
  EXPECT_EQ(stored.Personal.Gender, 1);
  EXPECT_EQ(stored.Personal.Languages[0], 17);
  ASSERT_EQ(stored.Interests.size(), 2u);
  EXPECT_EQ(stored.Interests[1].Text, "jazz");
  ASSERT_EQ(stored.Emails.size(), 1u);
  EXPECT_EQ(stored.About, "L\xE0");
  // A refused command changed nothing; a later one keeps what it does not name.
  EXPECT_EQ(RunServer(QStringList{"--db", db, "set-info", number, "city=Lyon"}, output), AdminDone) << output;
  ASSERT_EQ(details.Load(uin, stored), TStoreResult::Ok);
  EXPECT_EQ(stored.General.Nick, "Zo\xE9");
  EXPECT_EQ(stored.General.City, "Lyon");
}

}  // namespace
}  // namespace servertest
