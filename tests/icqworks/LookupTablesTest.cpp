// Tests of the status name and of the code-to-name tables.
#include "icqworks/LookupTables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

namespace {

// Checks the status-name mapping and the code-to-name tables in both directions. StatusName masks
// four flag bits, 0x00010000, 0x00020000, 0x10000000 and 0x20000000, before matching. Any value
// still unmatched, such as 0x2, 0x80001 or 0xFFFFFFFF, reads as Online. The table tests fix row
// counts, code order and consecutive codes, and check that a name finds its code ignoring letter
// case but without partial or padded matches.
TEST(StatusName, IgnoresOnlyTheFourFlagBits) {
  struct Case {
    std::uint32_t status;
    const char* name;
  };
  const Case cases[] = {
      {0x0, "Online"},
      {0x2, "Online"},
      {0x1, "Away"},
      {0x5, "N/A"},
      {0x11, "Occupied"},
      {0x13, "DND"},
      {0x20, "FFC"},
      {0x100, "Invisible"},
      {0x10001, "Away"},
      {0x20000001, "Away"},
      {0x30030013, "DND"},
      {0x10000100, "Invisible"},
      {0x80001, "Online"},       // bit 19 is not a flag
      {0xFFFFFFFF, "Online"},
  };
  // The status is printed in hex on failure, since the cases are bit patterns.
  for (const Case& c : cases) EXPECT_EQ(icq::StatusName(c.status), c.name) << std::hex << c.status;
}

TEST(LookupTables, RowCountsAndOrder) {
  EXPECT_EQ(std::size(icq::Countries), 243u);
  EXPECT_EQ(std::size(icq::Languages), 73u);
  EXPECT_EQ(std::size(icq::Occupations), 17u);
  EXPECT_EQ(std::size(icq::Interests), 51u);
  EXPECT_EQ(std::size(icq::Backgrounds), 8u);
  EXPECT_EQ(std::size(icq::Affiliations), 20u);

  // Country codes must rise strictly from row to row, with no empty names.
  for (std::size_t i = 0; i < std::size(icq::Countries); ++i) {
    EXPECT_FALSE(icq::Countries[i].Name.empty()) << i;
    if (i > 0) {
      EXPECT_LT(icq::Countries[i - 1].Code, icq::Countries[i].Code) << i;
    }
  }
  // The last language row is left out because its code is 255, not 73.
  for (std::size_t i = 0; i + 1 < std::size(icq::Languages); ++i) {
    EXPECT_EQ(icq::Languages[i].Code, i + 1);
    EXPECT_FALSE(icq::Languages[i].Name.empty()) << i;
  }
  // The index lookups rely on consecutive codes.
  for (std::size_t i = 0; i < std::size(icq::Occupations); ++i) EXPECT_EQ(icq::Occupations[i].Code, i + 1);
  for (std::size_t i = 0; i < std::size(icq::Interests); ++i) EXPECT_EQ(icq::Interests[i].Code, i + 100);
}

// Codes between or past the rows give an empty string; the "Unknown" and "Other" names are
// ordinary rows with codes 9999, 255, 399 and 299.
TEST(LookupTables, Names) {
  struct Case {
    std::string name;
    const char* expected;
  };
  const Case cases[] = {
      {icq::CountryName(1), "USA"},
      {icq::CountryName(82), "Korea (Republic of)"},
      {icq::CountryName(389), "F.Y.R.O.M. (Former Yugoslav Republic of Macedonia)"},
      {icq::CountryName(691), "Micronesia, Federated States of"},
      {icq::CountryName(6722), "Norfolk Island"},
      {icq::CountryName(9999), "Unknown"},
      {icq::CountryName(0), ""},
      {icq::CountryName(2), ""},
      {icq::CountryName(65535), ""},
      {icq::LanguageName(1), "Arabic"},
      {icq::LanguageName(15), "Farci"},
      {icq::LanguageName(72), "Belorussian"},
      {icq::LanguageName(255), "Unknown"},
      {icq::LanguageName(73), ""},
      {icq::LanguageName(0), ""},
      {icq::OccupationName(1), "Academic"},
      {icq::OccupationName(13), "ICQ - Providing Help"},
      {icq::OccupationName(17), "Medical/Health"},
      {icq::OccupationName(0), ""},
      {icq::OccupationName(18), ""},
      {icq::InterestName(100), "Art"},
      {icq::InterestName(134), "60's"},
      {icq::InterestName(150), "Home automation"},
      {icq::InterestName(99), ""},
      {icq::InterestName(151), ""},
      {icq::BackgroundName(300), "Elementary School"},
      {icq::BackgroundName(399), "Other"},
      {icq::BackgroundName(307), ""},
      {icq::AffiliationName(200), "Alumni Org."},
      {icq::AffiliationName(218), "Volunteer Org."},
      {icq::AffiliationName(299), "Other"},
      {icq::AffiliationName(219), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.name, c.expected);
}

}  // namespace

namespace {

// Every name leads back to its own code, so no two rows of a table share a name.
template <typename Row, std::size_t N, typename Lookup>
void ExpectEveryNameFindsItsCode(const Row (&Table)[N], Lookup CodeOf, const char* TableName) {
  for (const Row& row : Table) {
    // Each lookup returns an optional code, so a name that is not found is told apart from a code
    // of 0.
    const auto code = CodeOf(row.Name);
    ASSERT_TRUE(code.has_value()) << TableName << ": " << row.Name;
    EXPECT_EQ(*code, row.Code) << TableName << ": " << row.Name;
  }
}

TEST(LookupTables, NamesGiveBackTheirCodes) {
  ExpectEveryNameFindsItsCode(icq::Countries, icq::CountryCode, "countries");
  ExpectEveryNameFindsItsCode(icq::Languages, icq::LanguageCode, "languages");
  ExpectEveryNameFindsItsCode(icq::Occupations, icq::OccupationCode, "occupations");
  ExpectEveryNameFindsItsCode(icq::Interests, icq::InterestCode, "interests");
  ExpectEveryNameFindsItsCode(icq::Backgrounds, icq::BackgroundCode, "backgrounds");
  ExpectEveryNameFindsItsCode(icq::Affiliations, icq::AffiliationCode, "affiliations");

  // Lookup ignores letter case, as both the lower-case and upper-case names show.
  EXPECT_EQ(icq::CountryCode("france"), 33);
  EXPECT_EQ(icq::CountryCode("F.Y.R.O.M. (FORMER YUGOSLAV REPUBLIC OF MACEDONIA)"), 389);
  EXPECT_EQ(icq::LanguageCode("unknown"), 255);
  EXPECT_EQ(icq::BackgroundCode("Other"), 399);
  EXPECT_EQ(icq::AffiliationCode("Other"), 299);
  EXPECT_EQ(icq::InterestCode("60's"), 134);
  // Not a name of the table: no code, and no partial or padded match.
  EXPECT_FALSE(icq::CountryCode(""));
  EXPECT_FALSE(icq::CountryCode("Fran"));
  EXPECT_FALSE(icq::CountryCode("France "));
  // The two literals keep the hex escape from swallowing the following 'e'; a byte outside ASCII
  // in place of 'c' gives no match.
  EXPECT_FALSE(icq::CountryCode("Fran\xC7" "e"));
  EXPECT_FALSE(icq::LanguageCode("Klingon"));
  // A name from another table is not found, so each lookup searches only its own table.
  EXPECT_FALSE(icq::OccupationCode("Art"));
}

}  // namespace
