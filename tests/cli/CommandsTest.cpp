// Tests of caldrin-cli's command lines: cutting input into lines, and reading commands.
#include "tools/cli/CommandInput.h"
#include "tools/cli/Commands.h"
#include "tools/cli/DirectoryCommands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using icq::cli::MaxCommandLine;
using icq::cli::ParseCommand;
using icq::cli::TActionKind;
using icq::cli::TLineSplitter;

// Feeds Stream to a TLineSplitter in slices of Piece bytes and collects each line it reports. A
// line flagged as too long becomes a marker, so the results can be compared as plain strings.
// Finish is called after the last slice so that a final line without a line end is still
// delivered.
std::vector<std::string> SplitInPieces(const std::string& Stream, std::size_t Piece) {
  std::vector<std::string> lines;
  TLineSplitter splitter;
  splitter.OnLine = [&](std::string Line, bool TooLong) { lines.push_back(TooLong ? "<too long>" : Line); };
  // string_view::substr clamps the length to what remains, so the last slice may be shorter than
  // Piece without reading past the end.
  for (std::size_t at = 0; at < Stream.size(); at += Piece) splitter.Feed(std::string_view(Stream).substr(at, Piece));
  splitter.Finish();
  return lines;
}

TEST(CliLines, TheSameLinesWhateverThePieces) {
  // The stream mixes a CRLF line end, an empty line, a line MaxCommandLine + 5 bytes long, and a
  // last line with no line end. The expected list shows four things: the CR is dropped, the empty
  // line is kept, the long line is reported once as too long, and the unterminated tail still
  // arrives through Finish.
  const std::string stream = "one\r\n\ntwo\n" + std::string(MaxCommandLine + 5, 'x') + "\nthree\nlast";
  const std::vector<std::string> expected{"one", "", "two", "<too long>", "three", "last"};
  // Slices of 1 and 3 bytes split line ends and the long line across Feed calls, while the larger
  // sizes feed big runs or everything at once. All four must give identical lines, so the splitter
  // must carry partial lines between calls.
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, stream.size()})
    EXPECT_EQ(SplitInPieces(stream, piece), expected) << piece;
}

// ParseCommand's second argument chooses the input form: false reads a JSON object, true reads a
// typed slash command. Text arrives as UTF-8 and must come back as Windows-1252 bytes, one byte
// per character, with the euro sign as 0x80.
TEST(CliCommands, ReadsEachCommandWithItsTextInWindows1252) {
  // The UIN is given here as a JSON string and in the next command as a JSON number; both forms
  // are accepted.
  auto message = ParseCommand(R"({"cmd":"message","uin":"111","text":"Ça coûte 5 €"})", false);
  ASSERT_TRUE(message.Ok) << message.Error;
  EXPECT_EQ(message.Action.Kind, TActionKind::Message);
  EXPECT_EQ(message.Action.UIN, 111u);
  // Advanced is false when the "advanced" field is left out.
  EXPECT_FALSE(message.Action.Advanced);
  EXPECT_EQ(message.Action.Text, "\xC7" "a co\xFBte 5 \x80");

  // Only the flag and the numeric UIN form are checked here; the text conversion was covered by
  // the first command.
  auto advanced = ParseCommand(R"({"cmd":"message","uin":222,"text":"hi","advanced":true})", false);
  ASSERT_TRUE(advanced.Ok) << advanced.Error;
  EXPECT_TRUE(advanced.Action.Advanced);
  EXPECT_EQ(advanced.Action.UIN, 222u);

  // For url, the description goes into Text and is converted to Windows-1252, while the URL itself
  // is kept in Url.
  auto url = ParseCommand(R"({"cmd":"url","uin":"1","description":"Café","url":"http://a.example/"})", false);
  ASSERT_TRUE(url.Ok) << url.Error;
  EXPECT_EQ(url.Action.Kind, TActionKind::Url);
  EXPECT_EQ(url.Action.Text, "Caf\xE9");
  EXPECT_EQ(url.Action.Url, "http://a.example/");

  // away-message and quit carry no text, so only the kind is checked.
  EXPECT_EQ(ParseCommand(R"({"cmd":"away-message","uin":"5"})", false).Action.Kind, TActionKind::AwayMessage);
  EXPECT_EQ(ParseCommand(R"({"cmd":"quit"})", false).Action.Kind, TActionKind::Quit);

  // Typed form: "/msg", then the UIN, then the rest of the line as text, converted to Windows-1252
  // the same way as JSON text.
  auto typed = ParseCommand("/msg 42 Grüße €", true);
  ASSERT_TRUE(typed.Ok) << typed.Error;
  EXPECT_EQ(typed.Action.UIN, 42u);
  EXPECT_EQ(typed.Action.Text, "Gr\xFC\xDF" "e \x80");
  EXPECT_EQ(ParseCommand("/quit", true).Action.Kind, TActionKind::Quit);
}

TEST(CliCommands, ReadsThePeerCommand) {
  // The hex digits may mix upper and lower case ("6C6c") and are decoded into raw bytes in Packet,
  // starting with the 02 that the packet must begin with.
  const auto parsed = ParseCommand(R"({"cmd":"peer","uin":"111","hex":"0268656C6c6f"})", false);
  ASSERT_TRUE(parsed.Ok) << parsed.Error;
  EXPECT_EQ(parsed.Action.Kind, TActionKind::Peer);
  EXPECT_EQ(parsed.Action.UIN, 111u);
  EXPECT_EQ(parsed.Action.Packet, "\x02hello");
  // "02" plus 2 × 8191 hex digits decodes to 8192 bytes, the largest packet accepted. The next
  // string decodes to 8193 bytes and is refused, which matches the "1 to 8192 bytes" message
  // tested below.
  const std::string largest = R"({"cmd":"peer","uin":"1","hex":"02)" + std::string(2 * 8191, 'a') + "\"}";
  EXPECT_TRUE(ParseCommand(largest, false).Ok);
  const std::string tooLong = R"({"cmd":"peer","uin":"1","hex":"02)" + std::string(2 * 8192, 'a') + "\"}";
  EXPECT_FALSE(ParseCommand(tooLong, false).Ok);
}

TEST(CliCommands, ReadsTheListAndPresenceCommands) {
  // Each row also sets the fields its command does not use to empty, zero or false. This checks
  // that a command fills only its own fields and leaves the rest of the action at its defaults.
  struct Case {
    const char* Line;
    TActionKind Kind;
    std::uint32_t UIN;
    std::string Text, Nick, Group;
    bool Grant;
    std::uint32_t Status;
  };
  // These rows show the accepted forms. Status may be a name ("Away" gives 1, "n/a" gives 5), a
  // hex string, or a JSON number from 0 to 4294967295. add needs a group but not a nick, the
  // reasons for auth-request and auth-reply are optional, and a reason goes into Text.
  const Case cases[] = {
      {R"({"cmd":"list"})", TActionKind::List, 0, "", "", "", false, 0},
      {R"({"cmd":"add","uin":"111","nick":"Zoë","group":"Amis"})", TActionKind::Add, 111, "", "Zo\xEB", "Amis", false,
       0},
      {R"({"cmd":"add","uin":111,"group":"Amis"})", TActionKind::Add, 111, "", "", "Amis", false, 0},
      {R"({"cmd":"remove","uin":"7"})", TActionKind::Remove, 7, "", "", "", false, 0},
      {R"({"cmd":"auth-request","uin":"8","reason":"C'est moi €"})", TActionKind::AuthRequest, 8, "C'est moi \x80", "",
       "", false, 0},
      {R"({"cmd":"auth-request","uin":"8"})", TActionKind::AuthRequest, 8, "", "", "", false, 0},
      {R"({"cmd":"auth-reply","uin":"9","grant":true})", TActionKind::AuthReply, 9, "", "", "", true, 0},
      {R"({"cmd":"auth-reply","uin":"9","grant":false,"reason":"non"})", TActionKind::AuthReply, 9, "non", "", "",
       false, 0},
      {R"({"cmd":"status","status":"Away"})", TActionKind::Status, 0, "", "", "", false, 1},
      {R"({"cmd":"status","status":"n/a"})", TActionKind::Status, 0, "", "", "", false, 5},
      {R"({"cmd":"status","status":"0x100"})", TActionKind::Status, 0, "", "", "", false, 0x100},
      {R"({"cmd":"status","status":0})", TActionKind::Status, 0, "", "", "", false, 0},
      {R"({"cmd":"status","status":4294967295})", TActionKind::Status, 0, "", "", "", false, 0xFFFFFFFFu},
      {R"({"cmd":"watch","uin":"10"})", TActionKind::Watch, 10, "", "", "", false, 0},
      {R"({"cmd":"unwatch","uin":"11"})", TActionKind::Unwatch, 11, "", "", "", false, 0},
  };
  // ASSERT ends the whole test at the first row that fails to parse, since its fields would hold
  // nothing worth comparing.
  for (const Case& c : cases) {
    const auto parsed = ParseCommand(c.Line, false);
    ASSERT_TRUE(parsed.Ok) << c.Line << ": " << parsed.Error;
    EXPECT_EQ(parsed.Action.Kind, c.Kind) << c.Line;
    EXPECT_EQ(parsed.Action.UIN, c.UIN) << c.Line;
    EXPECT_EQ(parsed.Action.Text, c.Text) << c.Line;
    EXPECT_EQ(parsed.Action.Nick, c.Nick) << c.Line;
    EXPECT_EQ(parsed.Action.Group, c.Group) << c.Line;
    EXPECT_EQ(parsed.Action.Grant, c.Grant) << c.Line;
    EXPECT_EQ(parsed.Action.Status, c.Status) << c.Line;
  }
}

// Each row gives the input form and a fragment that the error must contain, so the wording around
// the fragment can change freely. In JSON mode, anything that is not a JSON object is "not JSON",
// including a well-formed typed /msg.
TEST(CliCommands, RefusesWhatIsNotACommand) {
  struct Case {
    const char* Line;
    bool Terminal;
    const char* Error;
  };
  const Case cases[] = {
      {"hello", false, "not JSON"},
      {"/msg 42 hi", false, "not JSON"},
      {R"({"cmd":"dance"})", false, "unknown command \"dance\""},
      {R"({"cmd":"message","uin":"0","text":"x"})", false, "\"uin\" must be an account number"},
      {R"({"cmd":"message","uin":"4294967296","text":"x"})", false, "\"uin\" must be an account number"},
      {R"({"cmd":"message","uin":1.5,"text":"x"})", false, "\"uin\" must be an account number"},
      {R"({"cmd":"message","uin":"1"})", false, "\"text\" must be a text"},
      {R"({"cmd":"message","uin":"1","text":""})", false, "\"text\" is empty"},
      {R"({"cmd":"message","uin":"1","text":"x","advanced":"yes"})", false, "\"advanced\" must be true or false"},
      {R"({"cmd":"message","uin":"1","text":"日本"})", false, "cannot encode"},
      {R"({"cmd":"message","uin":"1","text":"\ud800"})", false, "cannot encode"},
      {R"({"cmd":"url","uin":"1","description":"þ","url":"u"})", false, "cannot hold"},
      {R"({"cmd":"url","uin":"1","description":"d","url":""})", false, "\"url\" is empty"},
      {R"({"cmd":"add","uin":"1","nick":"Ann"})", false, "add: \"group\" must be a text"},
      {R"({"cmd":"add","uin":"1","group":""})", false, "add: \"group\" is empty"},
      {R"({"cmd":"add","uin":"1","nick":5,"group":"g"})", false, "add: \"nick\" must be a text"},
      {R"({"cmd":"remove"})", false, "remove: \"uin\" must be an account number"},
      {R"({"cmd":"auth-request","uin":"1","reason":"日本"})", false, "cannot encode"},
      {R"({"cmd":"auth-reply","uin":"1"})", false, "\"grant\" must be true or false"},
      {R"({"cmd":"auth-reply","uin":"1","grant":"yes"})", false, "\"grant\" must be true or false"},
      {R"({"cmd":"status"})", false, "\"status\" must be a status name"},
      {R"({"cmd":"status","status":"Busy"})", false, "\"status\" must be a status name"},
      {R"({"cmd":"status","status":-1})", false, "\"status\" must be a status name"},
      {R"({"cmd":"status","status":4294967296})", false, "\"status\" must be a status name"},
      {R"({"cmd":"watch","uin":"x"})", false, "watch: \"uin\" must be an account number"},
      {R"({"cmd":"peer","uin":"1"})", false, "peer: \"hex\" must be 1 to 8192 bytes"},
      {R"({"cmd":"peer","uin":"1","hex":""})", false, "peer: \"hex\" must be 1 to 8192 bytes"},
      {R"({"cmd":"peer","uin":"1","hex":"021"})", false, "peer: \"hex\" must be 1 to 8192 bytes"},
      {R"({"cmd":"peer","uin":"1","hex":"02zz"})", false, "peer: \"hex\" must be 1 to 8192 bytes"},
      {R"({"cmd":"peer","uin":"1","hex":"0368"})", false, "peer: the packet must begin with 02"},
      {"/msg 42", true, "usage: /msg UIN TEXT"},
      {"/msg abc hi", true, "is not an account number"},
      {"/msg 1 ☃", true, "cannot encode"},
      {"/away", true, "unknown command"},
  };
  // Only Ok and the message are checked; the Action of a failed parse is not examined.
  for (const Case& c : cases) {
    const auto parsed = ParseCommand(c.Line, c.Terminal);
    EXPECT_FALSE(parsed.Ok) << c.Line;
    EXPECT_NE(parsed.Error.find(c.Error), std::string::npos) << c.Line << ": " << parsed.Error;
  }
}

// search picks its kind from the fields present. uin alone gives SearchUIN. email alone gives
// SearchEmail, with the address in Text. Any of nick, firstName and lastName gives SearchName, and
// one of those may be empty as long as not all are. set-about puts its text in Text, converted
// like message text.
TEST(CliCommands, ReadsTheDirectoryCommands) {
  struct Case {
    const char* Line;
    TActionKind Kind;
    std::uint32_t UIN;
    std::string Text, Nick, FirstName, LastName;
  };
  const Case cases[] = {
      {R"({"cmd":"info","uin":"111"})", TActionKind::Info, 111, "", "", "", ""},
      {R"({"cmd":"short-info","uin":112})", TActionKind::ShortInfo, 112, "", "", "", ""},
      {R"({"cmd":"search","uin":"113"})", TActionKind::SearchUIN, 113, "", "", "", ""},
      {R"({"cmd":"search","email":"zoé@example.org"})", TActionKind::SearchEmail, 0, "zo\xE9@example.org", "", "", ""},
      {R"({"cmd":"search","lastName":"Müller"})", TActionKind::SearchName, 0, "", "", "", "M\xFCller"},
      {R"({"cmd":"search","nick":"an","firstName":"Ann","lastName":""})", TActionKind::SearchName, 0, "", "an", "Ann",
       ""},
      {R"({"cmd":"set-about","text":"J'aime l'été €"})", TActionKind::SetAbout, 0, "J'aime l'\xE9t\xE9 \x80", "", "",
       ""},
      {R"({"cmd":"password"})", TActionKind::Password, 0, "", "", "", ""},
      {R"({"cmd":"delete-account"})", TActionKind::DeleteAccount, 0, "", "", "", ""},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseCommand(c.Line, false);
    ASSERT_TRUE(parsed.Ok) << c.Line << ": " << parsed.Error;
    EXPECT_EQ(parsed.Action.Kind, c.Kind) << c.Line;
    EXPECT_EQ(parsed.Action.UIN, c.UIN) << c.Line;
    EXPECT_EQ(parsed.Action.Text, c.Text) << c.Line;
    EXPECT_EQ(parsed.Action.Nick, c.Nick) << c.Line;
    EXPECT_EQ(parsed.Action.FirstName, c.FirstName) << c.Line;
    EXPECT_EQ(parsed.Action.LastName, c.LastName) << c.Line;
  }

  // Every detail has its field; those left out are sent empty.
  const auto full = ParseCommand(
      R"({"cmd":"set-info","nick":"Zoë","firstName":"F","lastName":"L","email":"e","city":"Cité","state":"S",)"
      R"("phone":"P","fax":"X","street":"St","cellular":"C","zip":"Z","country":"france","timeZone":-2,)"
      R"("auth":true,"publishEmail":true})",
      false);
  // Country is given by name ("france", in lower case) and kept as text in General. A timeZone of
  // -2 is stored as a single byte, two's complement 0xFE.
  ASSERT_TRUE(full.Ok) << full.Error;
  const icq::TGeneralInfo& info = full.Action.General;
  EXPECT_EQ(full.Action.Kind, TActionKind::SetInfo);
  EXPECT_EQ(std::vector<std::string>({info.Nick, info.FirstName, info.LastName, info.Email, info.City, info.State,
                                      info.Phone, info.Fax, info.Street, info.Cellular, info.Zip, info.Country}),
            std::vector<std::string>({"Zo\xEB", "F", "L", "e", "Cit\xE9", "S", "P", "X", "St", "C", "Z", "france"}));
  EXPECT_EQ(info.TimeZone, 0xFE);
  EXPECT_TRUE(info.Auth);
  EXPECT_TRUE(info.PublishEmail);

  // A set-info with a single field is enough. Every other detail stays empty, the time zone stays
  // 0 and both flags stay false.
  const auto bare = ParseCommand(R"({"cmd":"set-info","city":"Lyon"})", false);
  ASSERT_TRUE(bare.Ok) << bare.Error;
  EXPECT_EQ(bare.Action.General.City, "Lyon");
  EXPECT_EQ(bare.Action.General.Nick, "");
  EXPECT_EQ(bare.Action.General.Country, "");
  EXPECT_EQ(bare.Action.General.TimeZone, 0);
  EXPECT_FALSE(bare.Action.General.Auth);
  EXPECT_FALSE(bare.Action.General.PublishEmail);
}

TEST(CliCommands, RefusesBadDirectoryCommands) {
  // 9000 bytes is over the limits that the "too long" rows expect, for the search fields, the
  // combined details and the about text.
  const std::string huge(9000, 'a');
  struct Case {
    std::string Line;
    const char* Error;
  };
  const Case cases[] = {
      {R"({"cmd":"info"})", "info: \"uin\" must be an account number"},
      {R"({"cmd":"short-info","uin":"0"})", "short-info: \"uin\" must be an account number"},
      {R"({"cmd":"search"})", "search: give \"uin\", or \"email\""},
      {R"({"cmd":"search","uin":"1","email":"a@b"})", "search: give"},
      {R"({"cmd":"search","email":"a@b","nick":"x"})", "search: give"},
      {R"({"cmd":"search","uin":"x"})", "search: \"uin\" must be an account number"},
      {R"({"cmd":"search","email":""})", "search: \"email\" is empty"},
      {R"({"cmd":"search","nick":"","lastName":""})", "are all empty"},
      {R"({"cmd":"search","nick":"日本"})", "cannot encode"},
      {R"({"cmd":"search","email":")" + huge + "\"}", "too long for one request"},
      {R"({"cmd":"search","nick":")" + huge + "\"}", "too long for one request"},
      {R"({"cmd":"set-info","country":"Atlantis"})", "\"Atlantis\" is not a country's name"},
      {R"({"cmd":"set-info","country":33})", "\"country\" must be a country's name"},
      {R"({"cmd":"set-info","timeZone":256})", "\"timeZone\" must be a whole number"},
      {R"({"cmd":"set-info","timeZone":-129})", "\"timeZone\" must be a whole number"},
      {R"({"cmd":"set-info","timeZone":1.5})", "\"timeZone\" must be a whole number"},
      {R"({"cmd":"set-info","timeZone":"2"})", "\"timeZone\" must be a whole number"},
      {R"({"cmd":"set-info","auth":"yes"})", "\"auth\" must be true or false"},
      {R"({"cmd":"set-info","publishEmail":1})", "\"publishEmail\" must be true or false"},
      {R"({"cmd":"set-info","firstname":"Ann"})", "unknown field \"firstname\""},
      {R"({"cmd":"set-info","nick":7})", "\"nick\" must be a text"},
      {R"({"cmd":"set-info","zip":"\u0000"})", "\"zip\" holds a zero character"},
      {R"({"cmd":"set-info","city":"☃"})", "\"city\" holds a character that Windows-1252 cannot encode"},
      {R"({"cmd":"set-info","street":")" + huge + "\"}", "set-info: the details are too long"},
      {R"({"cmd":"set-about"})", "set-about: \"text\" must be a text"},
      {R"({"cmd":"set-about","text":")" + huge + "\"}", "set-about: \"text\" is too long"},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseCommand(c.Line, false);
    // substr(0, 80) keeps the failure output short for the rows that hold a 9000-byte value.
    EXPECT_FALSE(parsed.Ok) << c.Line.substr(0, 80);
    EXPECT_NE(parsed.Error.find(c.Error), std::string::npos) << c.Line.substr(0, 80) << ": " << parsed.Error;
  }
}

// WithPassword takes a Password or DeleteAccount action and the input line that follows the
// command. It returns the action with that line in Text, converted from UTF-8 to Windows-1252.
TEST(CliCommands, TakesThePasswordFromTheLineAfterTheCommand) {
  icq::cli::TAction change;
  change.Kind = TActionKind::Password;
  // The input holds the UTF-8 bytes for é and €, and the expected Text has them as single
  // Windows-1252 bytes.
  const auto typed = icq::cli::WithPassword(change, "n\xC3\xA9w \xE2\x82\xAC");
  ASSERT_TRUE(typed.Ok) << typed.Error;
  EXPECT_EQ(typed.Action.Kind, TActionKind::Password);
  EXPECT_EQ(typed.Action.Text, "n\xE9w \x80");
  // Bytes that are not UTF-8 are Windows-1252 already, as for the login password.
  EXPECT_EQ(icq::cli::WithPassword(change, "n\xE9w").Action.Text, "n\xE9w");

  icq::cli::TAction deletion;
  deletion.Kind = TActionKind::DeleteAccount;
  // For delete-account, the password follows the same path into Text.
  EXPECT_EQ(icq::cli::WithPassword(deletion, "secret").Action.Text, "secret");

  struct Case {
    icq::cli::TAction Action;
    std::string Line;
    const char* Error;
  };
  // Each error carries the action's command name as a prefix. The refused lines are an empty line,
  // a character with no Windows-1252 form, an embedded zero byte, and a 9000-byte line.
  const Case cases[] = {
      {change, "", "password: the password is empty"},
      {deletion, "", "delete-account: the password is empty"},
      {change, "\xE2\x98\x83", "cannot encode"},
      {change, std::string("a\0b", 3), "zero character"},
      {change, std::string(9000, 'p'), "password: the password is too long"},
      {deletion, std::string(9000, 'p'), "delete-account: the password is too long"},
  };
  for (const Case& c : cases) {
    const auto parsed = icq::cli::WithPassword(c.Action, c.Line);
    EXPECT_FALSE(parsed.Ok) << c.Error;
    EXPECT_NE(parsed.Error.find(c.Error), std::string::npos) << parsed.Error;
  }
}

}  // namespace
