// A user's details as the server keeps and answers them, and the limits of every field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace icq::server {

// Longest texts, in bytes (Windows-1252), and longest lists. A request or an admin
// command that goes past one of them stores nothing.
inline constexpr std::size_t MaxNameText = 32;     // nick, first and last name, city, state
inline constexpr std::size_t MaxPhoneText = 30;    // phone, fax, cellular
inline constexpr std::size_t MaxZipText = 16;
inline constexpr std::size_t MaxEmailText = 64;
inline constexpr std::size_t MaxStreetText = 64;   // street, company, department, position
inline constexpr std::size_t MaxHomepageText = 128;
inline constexpr std::size_t MaxAboutText = 1000;
inline constexpr std::size_t MaxListText = 64;     // an interest's, background's or affiliation's text
inline constexpr std::size_t MaxEmails = 4;        // further e-mail addresses
inline constexpr std::size_t MaxInterests = 4;
inline constexpr std::size_t MaxBackgrounds = 3;   // past backgrounds, and affiliations, each
inline constexpr std::size_t MaxPasswordText = 128;
/// Hits of one search at most.
inline constexpr std::size_t MaxSearchHits = 20;

struct TGeneralDetails {
  std::string Nick, FirstName, LastName, Email, City, State, Phone, Fax, Street, Cellular, Zip;
  std::uint16_t Country = 0;
  /// As the client gives it (half hours, a signed byte).
  std::uint8_t TimeZone = 0;
  /// Others need a grant to add the account; kept as the account's authorization flag.
  bool Auth = true;
  /// The primary e-mail address may be found by a search and shown in search hits.
  bool PublishEmail = false;
};

struct TWorkDetails {
  std::string City, State, Phone, Fax, Street, Zip;
  std::uint16_t Country = 0;
  std::string Company, Department, Position;
  std::uint16_t Occupation = 0;
  std::string Homepage;
};

struct TPersonalDetails {
  std::uint16_t Age = 0;
  /// 0 not given, 1 female, 2 male.
  std::uint8_t Gender = 0;
  std::string Homepage;
  std::uint16_t BirthYear = 0;
  std::uint8_t BirthMonth = 0;
  std::uint8_t BirthDay = 0;
  std::array<std::uint8_t, 3> Languages{};
};

/// A further e-mail address.
struct TExtraEmail {
  bool Published = false;
  std::string Address;
};

/// An interest, past background or affiliation: its code and the user's text.
struct TCodedText {
  std::uint16_t Code = 0;
  std::string Text;
};

struct TUserDetails {
  TGeneralDetails General;
  TWorkDetails Work;
  TPersonalDetails Personal;
  std::string About;
  std::vector<TExtraEmail> Emails;
  std::vector<TCodedText> Interests;
  std::vector<TCodedText> Backgrounds;
  std::vector<TCodedText> Affiliations;
};

/// One account found by a search.
struct TSearchHit {
  std::uint32_t UIN = 0;
  std::string Nick, FirstName, LastName;
  /// Empty unless the owner published it.
  std::string Email;
  bool Auth = true;
  std::uint8_t Gender = 0;
  std::uint16_t Age = 0;
};

/// Whether every text and list of Details keeps to its limit.
bool WithinLimits(const TUserDetails& Details);
bool WithinLimits(const TGeneralDetails& General);

}  // namespace icq::server
