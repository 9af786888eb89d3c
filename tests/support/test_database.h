#pragma once

#include <string>
#include <string_view>

#include "database/attachment.h"
#include "database/sql_connection.h"

namespace testsupport {

// A new database with the shop's tables and procedure, no rows; a "host/port:path" creates it on a server.
[[nodiscard]] database::Attachment CreateShopDatabase(const std::string& path, const std::string& password = {});

// The SQL connection's design-time list pointed at the database.
[[nodiscard]] common::ParamList ConnectionParams(const std::string& path, const std::string& password = {});

// The inverse of DecodeCredential, for writing test credentials files.
[[nodiscard]] std::string EncodeCredential(std::string_view plain);

}  // namespace testsupport
