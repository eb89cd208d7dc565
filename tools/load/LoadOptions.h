// caldrin-load's command line.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace icq::load {

/// What one run does.
struct TLoadSettings {
  std::string Host = "127.0.0.1";
  std::uint16_t Port = 5190;
  /// New accounts registered, at most Concurrency at a time.
  std::size_t Registrations = 100;
  /// Sign-ons of registered accounts (at most Registrations), each listing Contacts others.
  std::size_t Logins = 0;
  std::size_t Contacts = 5;
  /// Messages each signed-on pair exchanges (one way), one in flight per pair.
  std::size_t Messages = 0;
  std::size_t Concurrency = 8;
  /// The whole run gives up after this long.
  std::chrono::seconds Deadline = std::chrono::seconds(300);
  /// Machine-readable results: one JSON object per phase.
  bool Json = false;
};

struct TLoadOptions {
  bool Ok = false;
  bool Help = false;
  bool Version = false;
  std::string Error;
  TLoadSettings Settings;
};

/// Parses the arguments after the program name (see LoadUsage()).
TLoadOptions ParseLoadOptions(const std::vector<std::string>& Args);
/// The usage text, ending with a line end.
std::string LoadUsage();

}  // namespace icq::load
