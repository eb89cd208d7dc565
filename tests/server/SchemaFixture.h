// Database files for the tests of the layout and its steps: a file written by hand in an
// older (or broken, or newer) layout, the version it declares, and the account store that
// opens it and so brings it up to date.
#pragma once

#include "tools/server/AccountStore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

struct sqlite3;

namespace servertest {

/// The first column of the first row of Sql's answer on Db, or -1 when there is none.
std::int64_t QueryNumber(sqlite3* Db, const std::string& Sql);

/// PRAGMA user_version of an open database, or -1 when it cannot be read.
int UserVersion(sqlite3* Db);
/// The same for the file at Path, opened for the question alone.
int UserVersion(const std::string& Path);

/// Runs the statements Sql on the file at Path, made when missing: how a test writes the
/// layout of an older or a newer server.
::testing::AssertionResult ExecOn(const std::string& Path, const char* Sql);

/// Accounts opened the file and left it at the current layout version.
::testing::AssertionResult OpenedAtCurrentVersion(const icq::server::TAccountStore& Accounts);

}  // namespace servertest
