/*
 * Wraps one attachment opened from the parameter list. Transactions start with the block that the
 * parsed options build and end through finish(), by commit or commit retaining. The options are
 * parsed only in open(), so changes to the list take effect at the next open.
 */
#include "database/sql_connection.h"

#include <stdexcept>

#include "database/db_error.h"
#include "database/transaction.h"

namespace database {

SqlConnection::SqlConnection(common::ParamList params) : m_params(std::move(params)) {}

common::ParamList SqlConnection::designTimeParams() {
    return common::ParamList{
        "DriverName=Interbase",
        "Database=",
        "RoleName=RoleName",
        "User_Name=sysdba",
        "Password=pondrelay",
        "ServerCharSet=",
        "SQLDialect=1",
        "ErrorResourceFile=",
        "LocaleCode=0000",
        "BlobSize=-1",
        "CommitRetain=False",
        "WaitOnLocks=True",
        "Interbase TransIsolation=ReadCommited",
        "Trim Char=False",
    };
}

void SqlConnection::open() {
    if (isOpen()) return;
    ConnectionOptions options = ConnectionOptions::fromSqlConnectionParams(m_params);
    if (options.database.empty())
        throw DbError("opening the SQL connection", "No database path is set (the entry \"Database\" is missing)");
    m_attachment = Attachment::attach(options.database, options.attachmentBlock());
    // Stored only after attach succeeded, so a failed open keeps the options of the previous open.
    m_options = std::move(options);
}

void SqlConnection::close() noexcept {
    m_attachment.detach();
}

Transaction SqlConnection::startTransaction() {
    if (!isOpen()) throw DbError("starting a transaction", "The SQL connection is not open");
    return Transaction::start(m_attachment, m_options.transactionBlock());
}

void SqlConnection::finish(Transaction& transaction) {
    // With commit retaining the handle stays live, so the Transaction's destructor later rolls
    // back only work done after this point.
    if (m_options.commitRetain)
        transaction.commitRetaining();
    else
        transaction.commit();
}

}  // namespace database
