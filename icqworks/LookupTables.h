// Names of the numeric codes of the information service (countries, languages,
// occupations, interests, backgrounds, affiliations) and of the client's status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace icq {

/// One row of a lookup table. The names are constant data that live for the whole program.
struct TCodeName {
  std::uint16_t Code;
  std::string_view Name;
};
/// One row of the language table, whose codes are single bytes.
struct TByteCodeName {
  std::uint8_t Code;
  std::string_view Name;
};

inline constexpr std::size_t CountryCount = 243;
inline constexpr std::size_t LanguageCount = 73;
inline constexpr std::size_t OccupationCount = 17;
inline constexpr std::size_t InterestCount = 51;
inline constexpr std::size_t BackgroundCount = 8;
inline constexpr std::size_t AffiliationCount = 20;

/// Countries in ascending order of code (1 to 9999, with gaps).
extern const TCodeName Countries[CountryCount];
/// Languages 1 to 72, then 255 "Unknown".
extern const TByteCodeName Languages[LanguageCount];
/// Occupations 1 to 17, in order.
extern const TCodeName Occupations[OccupationCount];
/// Interests 100 to 150, in order.
extern const TCodeName Interests[InterestCount];
/// Past backgrounds 300 to 306, then 399 "Other".
extern const TCodeName Backgrounds[BackgroundCount];
/// Affiliations 200 to 218, then 299 "Other".
extern const TCodeName Affiliations[AffiliationCount];

/// Name of a status code: "Away", "N/A", "Occupied", "DND", "FFC", "Invisible", or "Online"
/// for any other value. The flag bits 16, 17, 28 and 29 are ignored; any other extra bit
/// makes the status "Online".
std::string StatusName(std::uint32_t Status);
/// The status code a name of `StatusName` stands for ("Online" 0, "Away" 1, "N/A" 5,
/// "Occupied" 0x11, "DND" 0x13, "FFC" 0x20, "Invisible" 0x100), whatever the letters'
/// case; nothing for any other name.
std::optional<std::uint32_t> StatusCode(std::string_view Name);
// Each lookup below returns the name of its code, or the empty string for a code that is
// not in its table.
std::string CountryName(std::uint16_t Code);
std::string LanguageName(std::uint8_t Code);
std::string OccupationName(std::uint16_t Code);
std::string InterestName(std::uint16_t Code);
std::string BackgroundName(std::uint16_t Code);
std::string AffiliationName(std::uint16_t Code);

// The reverse lookups: the code of a name, compared without regard to ASCII case; nothing
// for a name that is not in the table (the empty name included).
std::optional<std::uint16_t> CountryCode(std::string_view Name);
std::optional<std::uint8_t> LanguageCode(std::string_view Name);
std::optional<std::uint16_t> OccupationCode(std::string_view Name);
std::optional<std::uint16_t> InterestCode(std::string_view Name);
std::optional<std::uint16_t> BackgroundCode(std::string_view Name);
std::optional<std::uint16_t> AffiliationCode(std::string_view Name);

}  // namespace icq
