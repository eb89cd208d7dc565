// caldrin-cli logins through caldrin-server on the directory: details saved by one account
// and read by another with their codes named, short details, the three searches, a
// password change (also across a restart) and an account's deletion.
#include "tests/cli/CliProcess.h"
#include "tests/server/ServerFixture.h"

#include "tests/support/EventLoop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace servertest {
namespace {

using clitest::TCliProcess;

/// A login with Password that the server should refuse: it ends without signing on.
bool LoginRefused(const std::string& Address, std::uint32_t UIN, const std::string& Password) {
  // Runs the command-line client with the password on its standard input. A refusal needs all
  // four: the process ended, its exit code is not zero, it never printed SignedOn and it did print
  // an Error event. A hang, a crash or a silent exit therefore does not pass.
  TCliProcess cli(LoginArgs(Address, UIN), Password + "\n");
  return cli.WaitFinished() && cli.ExitCode() != 0 && cli.Out().find("SignedOn") == std::string::npos &&
         cli.Out().find("\"event\":\"Error\"") != std::string::npos;
}

/// The event as caldrin-cli prints it: compact, members in the order of their names.
std::string Line(const QJsonObject& Event) {
  // QJsonObject keeps its members sorted by name, so compact output matches the client's own line
  // byte for byte; the newline makes a wait match the whole line.
  return QJsonDocument(Event).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

/// The events named Name in Out, in order.
std::vector<QJsonObject> Events(const std::string& Out, const QString& Name) {
  // Text after the last newline is an unfinished line and is left unread. A line that does not
  // parse gives an empty object, which matches no name.
  std::vector<QJsonObject> events;
  std::size_t at = 0;
  while (at < Out.size()) {
    auto end = Out.find('\n', at);
    if (end == std::string::npos) break;
    const QJsonObject event = QJsonDocument::fromJson(QByteArray::fromStdString(Out.substr(at, end - at))).object();
    if (event.value("event").toString() == Name) events.push_back(event);
    at = end + 1;
  }
  return events;
}

// A set, so hits compare without regard to their order.
std::set<QString> HitUins(const std::vector<QJsonObject>& Hits) {
  std::set<QString> uins;
  for (const QJsonObject& hit : Hits) uins.insert(hit.value("uin").toString());
  return uins;
}

/// caldrin-server's admin command set-info on the database at Db; its exit status.
int AdminSetInfo(const QString& Db, std::uint32_t UIN, const QStringList& Fields) {
  // Runs the server program's admin command on the database file. A run that has not finished
  // within 10 seconds, or did not end normally, gives -1. A nonzero exit is reported with its
  // error output and also returned.
  QProcess admin;
  admin.start(QStringLiteral(CALDRIN_SERVER_PATH), QStringList{"--db", Db, "set-info", QString::number(UIN)} + Fields);
  if (!admin.waitForFinished(10000)) return -1;
  EXPECT_EQ(admin.exitCode(), 0) << admin.readAllStandardError().toStdString();
  return admin.exitStatus() == QProcess::NormalExit ? admin.exitCode() : -1;
}

// The database is a file in a temporary folder, so the server can be stopped and started on the
// same data, and the admin command can write to it between runs.
class DirectoryProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Folder.isValid());
    Db = Folder.filePath("server.db");
    StartServer();
  }
  void StartServer() {
    // Replaces any previous server process; the restart test stops the old one first.
    Server = std::make_unique<TServerProcess>(QStringList{"--db", Db});
    ASSERT_TRUE(Server->Started()) << Server->Err();
  }
  // A failed registration is recorded as a test failure but still returns 0 to the caller.
  std::uint32_t Register(const std::string& Password) {
    TTestClient registrar;
    const std::uint32_t uin = registrar.RegisterAndWait(Server->Port(), Password);
    EXPECT_NE(uin, 0u);
    return uin;
  }
  /// Sends set-info Json for the login and waits for the general details' acknowledgement.
  static bool SaveGeneral(TCliProcess& Cli, const std::string& Fields) {
    // Counts acknowledgements before sending, waits for one more, and requires the newest to be
    // exactly which 0 with success. An earlier acknowledgement or a refusal therefore cannot pass.
    const std::size_t before = Events(Cli.Out(), "OwnInfoSaved").size();
    Cli.Write("{\"cmd\":\"set-info\"," + Fields + "}\n");
    return icqtest::WaitUntil([&] { return Events(Cli.Out(), "OwnInfoSaved").size() > before; }) &&
           Events(Cli.Out(), "OwnInfoSaved").back() ==
               QJsonObject{{"event", "OwnInfoSaved"}, {"which", 0}, {"success", true}};
  }

  QTemporaryDir Folder;
  QString Db;
  std::unique_ptr<TServerProcess> Server;
};

TEST_F(DirectoryProgram, DetailsSavedByOneAreSeenByAnotherWithTheirCodesNamed) {
  const std::uint32_t ann = Register("ann-pw");
  const std::uint32_t bob = Register("bob-pw");
  // The admin command sets what the command-line client has no command for: work, personal,
  // e-mails, interests and backgrounds. Codes are given by name, e.g. French, and the texts as
  // UTF-8.
  ASSERT_EQ(
      AdminSetInfo(Db, ann,
                   {"language1=French", "language2=German", "age=34", "gender=female", "birthYear=1990", "birthMonth=7",
                    "birthDay=14", "homepage=http://ann.example/", "company=Caf\xC3\xA9 Lumi\xC3\xA8re",
                    "occupation=Academic", "workCountry=France", "emails=ann@work.example,ann@club.example",
                    "interests=Art=peinture \xC3\xA0 l'huile;Music=jazz", "backgrounds=University=Sorbonne",
                    "affiliations=Alumni Org.=Anciens"}),
      0);

  auto a = SignOn(*Server, ann, "ann-pw");
  ASSERT_TRUE(
      SaveGeneral(*a,
                  "\"nick\":\"Zo\xC3\xA9\",\"firstName\":\"H\xC3\xA9l\xC3\xA8ne\",\"lastName\":\"Dupr\xC3\xA9\","
                  "\"email\":\"ann@example.org\",\"city\":\"Montr\xC3\xA9"
                  "al\",\"state\":\"QC\","
                  "\"phone\":\"01 23\",\"fax\":\"01 24\",\"street\":\"3 rue de l'\xC3\x89glise\","
                  "\"cellular\":\"06 00\",\"zip\":\"75001\",\"country\":\"France\",\"timeZone\":2,"
                  "\"auth\":true"))
      << a->Out();
  // The about text is acknowledged as part 2, the general details being part 0.
  a->Write("{\"cmd\":\"set-about\",\"text\":\"J'aime l'\xC3\xA9t\xC3\xA9 \xE2\x82\xAC\"}\n");
  ASSERT_TRUE(a->WaitOutput(Line({{"event", "OwnInfoSaved"}, {"which", 2}, {"success", true}}))) << a->Out();

  auto b = SignOn(*Server, bob, "bob-pw");
  b->Write("{\"cmd\":\"info\",\"uin\":\"" + Uin(ann) + "\"}\n");
  const QString uin = QString::number(ann);
  // Fields the admin command did not set come back empty. Gender given as female comes back as 1,
  // and languages and occupation come back under the names they were set by.
  const QJsonObject expected[] = {
      {{"event", "InfoGeneral"},
       {"uin", uin},
       {"nick", "Zo\u00E9"},
       {"firstName", "H\u00E9l\u00E8ne"},
       {"lastName", "Dupr\u00E9"},
       {"email", "ann@example.org"},
       {"city", "Montr\u00E9al"},
       {"state", "QC"},
       {"phone", "01 23"},
       {"fax", "01 24"},
       {"street", "3 rue de l'\u00C9glise"},
       {"cellular", "06 00"},
       {"zip", "75001"},
       {"country", "France"},
       {"timeZone", 2},
       {"auth", true}},
      {{"event", "InfoWork"},
       {"uin", uin},
       {"city", ""},
       {"state", ""},
       {"phone", ""},
       {"fax", ""},
       {"street", ""},
       {"zip", ""},
       {"country", "France"},
       {"company", "Caf\u00E9 Lumi\u00E8re"},
       {"department", ""},
       {"position", ""},
       {"occupation", "Academic"},
       {"homepage", ""}},
      {{"event", "InfoPersonal"},
       {"uin", uin},
       {"age", 34},
       {"gender", 1},
       {"homepage", "http://ann.example/"},
       {"birthYear", 1990},
       {"birthMonth", 7},
       {"birthDay", 14},
       {"language1", "French"},
       {"language2", "German"},
       {"language3", ""}},
      {{"event", "InfoAbout"}, {"uin", uin}, {"about", "J'aime l'\u00E9t\u00E9 \u20AC"}},
      {{"event", "InfoEmails"}, {"uin", uin}, {"emails", QJsonArray{"ann@work.example", "ann@club.example"}}},
      {{"event", "InfoInterests"},
       {"uin", uin},
       {"interests", QJsonArray{QJsonObject{{"name", "Art"}, {"text", "peinture \u00E0 l'huile"}},
                                QJsonObject{{"name", "Music"}, {"text", "jazz"}}}}},
      {{"event", "InfoBackground"},
       {"uin", uin},
       {"backgrounds", QJsonArray{QJsonObject{{"name", "University"}, {"text", "Sorbonne"}}}},
       {"affiliations", QJsonArray{QJsonObject{{"name", "Alumni Org."}, {"text", "Anciens"}}}}},
  };
  // The seven parts come in the service's order.
  std::string all;
  // Joined into one string, the seven lines must follow each other in the output with nothing
  // between, in exactly this order.
  for (const QJsonObject& part : expected) all += Line(part);
  ASSERT_TRUE(b->WaitOutput(all)) << b->Out();

  b->Write("{\"cmd\":\"short-info\",\"uin\":\"" + Uin(ann) + "\"}\n");
  ASSERT_TRUE(b->WaitOutput(Line({{"event", "InfoShort"},
                                  {"uin", uin},
                                  {"nick", "Zo\u00E9"},
                                  {"firstName", "H\u00E9l\u00E8ne"},
                                  {"lastName", "Dupr\u00E9"},
                                  {"email", "ann@example.org"},
                                  {"found", true},
                                  {"auth", true}})))
      << b->Out();
  // An account number nobody has.
  b->Write("{\"cmd\":\"short-info\",\"uin\":\"4000000000\"}\n");
  // An unknown number is answered with found false, empty texts and auth false, not with an error.
  ASSERT_TRUE(b->WaitOutput(Line({{"event", "InfoShort"},
                                  {"uin", "4000000000"},
                                  {"nick", ""},
                                  {"firstName", ""},
                                  {"lastName", ""},
                                  {"email", ""},
                                  {"found", false},
                                  {"auth", false}})))
      << b->Out();
  // No command of either login was refused along the way.
  EXPECT_EQ(b->Out().find("CommandError"), std::string::npos) << b->Out();
  EXPECT_EQ(a->Out().find("CommandError"), std::string::npos) << a->Out();
  ASSERT_TRUE(Leave(*a));
  ASSERT_TRUE(Leave(*b));
  // The server must stop with exit code 0.
  EXPECT_EQ(Server->Stop(), 0);
}

TEST_F(DirectoryProgram, SearchesByNumberAddressAndNames) {
  const std::uint32_t marie = Register("marie-pw");
  const std::uint32_t marc = Register("marc-pw");
  const std::uint32_t seeker = Register("seeker-pw");
  auto m1 = SignOn(*Server, marie, "marie-pw");
  // Marie publishes her address. Marc's save has no publishEmail, and the e-mail search below does
  // not find his address.
  ASSERT_TRUE(SaveGeneral(*m1,
                          "\"nick\":\"Marie\",\"firstName\":\"Marie\",\"lastName\":\"L\xC3\xA9ger\","
                          "\"email\":\"Marie@Example.org\",\"publishEmail\":true"))
      << m1->Out();
  auto m2 = SignOn(*Server, marc, "marc-pw");
  ASSERT_TRUE(SaveGeneral(*m2, "\"nick\":\"marc\",\"lastName\":\"L\xC3\xA9ger\",\"email\":\"marc@example.org\""))
      << m2->Out();
  // Both leave before searching, so hits come from the stored details.
  ASSERT_TRUE(Leave(*m1));
  ASSERT_TRUE(Leave(*m2));

  auto s = SignOn(*Server, seeker, "seeker-pw");
  // Runs one search and waits for its end: the last hit, or the empty result.
  auto search = [&](const std::string& Fields) {
    // The counts taken before sending tell this search's events from earlier ones. A search is
    // over when a new SearchEmpty appears or a new hit carries lastResult. Only the new hits are
    // returned, so an empty result gives an empty vector.
    const std::size_t hits = Events(s->Out(), "SearchHit").size();
    const std::size_t empties = Events(s->Out(), "SearchEmpty").size();
    s->Write("{\"cmd\":\"search\"," + Fields + "}\n");
    EXPECT_TRUE(icqtest::WaitUntil([&] {
      const auto all = Events(s->Out(), "SearchHit");
      return Events(s->Out(), "SearchEmpty").size() > empties ||
             (all.size() > hits && all.back().value("lastResult").toBool());
    })) << Fields
        << "\n"
        << s->Out();
    const auto all = Events(s->Out(), "SearchHit");
    return std::vector<QJsonObject>(all.begin() + static_cast<std::ptrdiff_t>(hits), all.end());
  };

  const auto byUin = search("\"uin\":\"" + Uin(marie) + "\"");
  ASSERT_EQ(byUin.size(), 1u) << s->Out();
  EXPECT_EQ(byUin[0].value("nick").toString(), "Marie");
  EXPECT_EQ(byUin[0].value("lastName").toString(), QString("L\u00E9ger"));
  EXPECT_TRUE(byUin[0].value("lastResult").toBool());

  // E-mail: exact, any case, and only a published address.
  const auto byEmail = search("\"email\":\"marie@example.ORG\"");
  ASSERT_EQ(byEmail.size(), 1u) << s->Out();
  EXPECT_EQ(byEmail[0].value("uin").toString(), QString::number(marie));
  // Marc's address is stored but not published, so there is no hit.
  EXPECT_TRUE(search("\"email\":\"marc@example.org\"").empty()) << s->Out();
  // A prefix of an address does not match.
  EXPECT_TRUE(search("\"email\":\"marie@example\"").empty()) << s->Out();

  // Names: prefixes in any case; several hits, the last one marked.
  const auto byNick = search("\"nick\":\"MAR\"");
  // Compared as a set, since this test does not fix the order of hits; only the first is checked
  // to be unmarked.
  EXPECT_EQ(HitUins(byNick), (std::set<QString>{QString::number(marie), QString::number(marc)})) << s->Out();
  ASSERT_EQ(byNick.size(), 2u);
  EXPECT_FALSE(byNick[0].value("lastResult").toBool());
  // Both names are matched as prefixes and must both fit. Marc has no first name, so only Marie is
  // found.
  const auto byLast = search("\"lastName\":\"l\xC3\xA9g\",\"firstName\":\"mar\"");
  EXPECT_EQ(HitUins(byLast), std::set<QString>{QString::number(marie)}) << s->Out();
  EXPECT_TRUE(search("\"nick\":\"Zorro\"").empty()) << s->Out();
  // A number nobody has ends with SearchEmpty.
  EXPECT_TRUE(search("\"uin\":\"4000000000\"").empty()) << s->Out();
  EXPECT_EQ(s->Out().find("CommandError"), std::string::npos) << s->Out();
  ASSERT_TRUE(Leave(*s));
  EXPECT_EQ(Server->Stop(), 0);
}

TEST_F(DirectoryProgram, ANewPasswordReplacesTheOldOneAlsoAfterARestart) {
  const std::uint32_t ann = Register("old-pw");
  auto a = SignOn(*Server, ann, "old-pw");
  // The new password is the line after the command.
  a->Write(
      "{\"cmd\":\"password\"}\nnouv\xC3\xA9"
      "au-mdp\n");
  // A password change is acknowledged as part 3.
  ASSERT_TRUE(a->WaitOutput(Line({{"event", "OwnInfoSaved"}, {"which", 3}, {"success", true}}))) << a->Out();
  // An empty one is refused before anything is sent.
  a->Write("{\"cmd\":\"password\"}\n\n");
  ASSERT_TRUE(a->WaitOutput("\"message\":\"password: the password is empty\"")) << a->Out();
  ASSERT_TRUE(Leave(*a));

  // After the change the old password is refused and the new one signs on.
  EXPECT_TRUE(LoginRefused(Server->Address, ann, "old-pw"));
  ASSERT_TRUE(Leave(*SignOn(*Server, ann,
                            "nouv\xC3\xA9"
                            "au-mdp")));

  // Stopping and starting on the same file shows the new password was stored, not only held by the
  // running server.
  EXPECT_EQ(Server->Stop(), 0);
  StartServer();
  EXPECT_TRUE(LoginRefused(Server->Address, ann, "old-pw"));
  ASSERT_TRUE(Leave(*SignOn(*Server, ann,
                            "nouv\xC3\xA9"
                            "au-mdp")));
  EXPECT_EQ(Server->Stop(), 0);
}

TEST_F(DirectoryProgram, ADeletedAccountCannotSignOnAndIsFoundByNoSearch) {
  const std::uint32_t ann = Register("ann-pw");
  const std::uint32_t bob = Register("bob-pw");
  auto a = SignOn(*Server, ann, "ann-pw");
  ASSERT_TRUE(SaveGeneral(*a, "\"nick\":\"Annette\",\"email\":\"ann@example.org\",\"publishEmail\":true")) << a->Out();

  // A wrong password changes nothing.
  a->Write("{\"cmd\":\"delete-account\"}\nnot-the-pw\n");
  // The refusal is its own event, and the session goes on, so the right password can then be sent.
  ASSERT_TRUE(a->WaitOutput("{\"event\":\"AccountDeleteFailed\"}\n")) << a->Out();
  a->Write("{\"cmd\":\"delete-account\"}\nann-pw\n");
  ASSERT_TRUE(a->WaitOutput("{\"event\":\"AccountDeleted\"}\n")) << a->Out();
  // After a deletion the client ends by itself, with exit code 0.
  ASSERT_TRUE(a->WaitFinished());
  EXPECT_EQ(a->ExitCode(), 0) << a->Out();

  // The deleted account's password no longer signs on.
  EXPECT_TRUE(LoginRefused(Server->Address, ann, "ann-pw"));
  auto b = SignOn(*Server, bob, "bob-pw");
  // Searches by number, by published address and by nickname; each must end with one more
  // SearchEmpty than before it.
  for (const std::string& key : {"\"uin\":\"" + Uin(ann) + "\"", std::string("\"email\":\"ann@example.org\""),
                                 std::string("\"nick\":\"Annette\"")}) {
    const std::size_t before = Events(b->Out(), "SearchEmpty").size();
    b->Write("{\"cmd\":\"search\"," + key + "}\n");
    ASSERT_TRUE(icqtest::WaitUntil([&] { return Events(b->Out(), "SearchEmpty").size() > before; })) << key << "\n"
                                                                                                     << b->Out();
  }
  // None of the three searches produced a hit.
  EXPECT_TRUE(Events(b->Out(), "SearchHit").empty()) << b->Out();
  ASSERT_TRUE(Leave(*b));
  EXPECT_EQ(Server->Stop(), 0);
}

}  // namespace
}  // namespace servertest
