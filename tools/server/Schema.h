// The layout of caldrin-server's database and its forward migration.
#pragma once

#include <string>

struct sqlite3;

namespace icq::server {

/// Version of the layout this server writes (PRAGMA user_version). 0 is a file from
/// before versions (accounts only, or nothing); 1 accounts; 2 adds the offline messages;
/// 3 the server-stored contact lists, grants, waiting authorization requests and the
/// accounts' authorization flag; 4 the users' details and the numbers of deleted accounts;
/// 5 the MD5 secrets of the MD5 login.
inline constexpr int SchemaVersion = 5;

/// Puts the database in WAL mode and brings an older layout up to SchemaVersion in one
/// transaction, keeping every row. False with Error when the database fails or was
/// written by a newer server.
bool MigrateSchema(sqlite3* Db, std::string& Error);

}  // namespace icq::server
