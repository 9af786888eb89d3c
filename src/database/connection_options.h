#pragma once

#include <string>

#include "common/param_list.h"

namespace database {

// What a parameter list says to the client library: the attachment's and the transactions' parameter blocks.
// Entries that mean nothing to Firebird (DriverName, LocaleCode, BlobSize, ...) stay in the list and are ignored.
struct ConnectionOptions {
    std::string database;
    std::string userName;
    std::string password;
    std::string roleName;
    std::string characterSet;  // empty: none named, texts stay bytes
    unsigned short dialect = 3;
    std::string isolation = "ReadCommited";
    bool waitOnLocks = true;
    bool commitRetain = false;

    // From the entries of the SQL connection's list: "Database", "User_Name", "Password", "RoleName",
    // "ServerCharSet", "SQLDialect", "Interbase TransIsolation", "WaitOnLocks", "CommitRetain".
    [[nodiscard]] static ConnectionOptions fromSqlConnectionParams(const common::ParamList& params);

    [[nodiscard]] std::string attachmentBlock() const;
    [[nodiscard]] std::string transactionBlock() const;
};

}  // namespace database
