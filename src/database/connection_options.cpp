/*
 * Reads the connection entries of a parameter list into ConnectionOptions, then turns those
 * options into the two byte blocks the client library takes. One block is for attaching (user,
 * password, role, character set, dialect); the other is for starting transactions (isolation, lock
 * waiting, write access). Entries missing from the list keep the struct's defaults.
 */
#include "database/connection_options.h"

#include <ibase.h>

#include <charconv>
#include <stdexcept>

#include "database/parameter_block.h"

namespace database {
namespace {

// The comparison ignores case, so "true" and "TRUE" count too; every other text, empty included,
// is false.
bool isTrue(std::string_view text) {
    return common::EqualsIgnoringCase(text, "True");
}

}  // namespace

ConnectionOptions ConnectionOptions::fromSqlConnectionParams(const common::ParamList& params) {
    ConnectionOptions options;
    options.database = params.value("Database");
    options.userName = params.value("User_Name");
    options.password = params.value("Password");
    options.roleName = params.value("RoleName");
    options.characterSet = params.value("ServerCharSet");
    const std::string dialect = params.value("SQLDialect");
    // An empty or missing SQLDialect keeps the default 3.
    if (!dialect.empty()) {
        int value = 0;
        const auto result = std::from_chars(dialect.data(), dialect.data() + dialect.size(), value);
        // The whole text must parse and fall in 1..3: "2" gives 2, while "2 " stops early at the
        // space, and "0" or "4" fail the range.
        if (result.ec != std::errc{} || result.ptr != dialect.data() + dialect.size() || value < 1 || value > 3)
            throw std::invalid_argument("SQLDialect must be 1, 2 or 3, not \"" + dialect + "\"");
        options.dialect = static_cast<unsigned short>(value);
    }
    // contains matters here: a present but empty isolation becomes empty, which transactionBlock
    // treats as ReadCommited. An empty WaitOnLocks gives false, while a missing one keeps true.
    if (params.contains("Interbase TransIsolation")) options.isolation = params.value("Interbase TransIsolation");
    if (params.contains("WaitOnLocks")) options.waitOnLocks = isTrue(params.value("WaitOnLocks"));
    if (params.contains("CommitRetain")) options.commitRetain = isTrue(params.value("CommitRetain"));
    return options;
}

std::string ConnectionOptions::attachmentBlock() const {
    ParameterBlock dpb(isc_dpb_version1);
    // Empty strings leave their entry out of the block altogether; the dialect is always written.
    if (!userName.empty()) dpb.addString(isc_dpb_user_name, userName);
    if (!password.empty()) dpb.addString(isc_dpb_password, password);
    if (!roleName.empty()) dpb.addString(isc_dpb_sql_role_name, roleName);
    if (!characterSet.empty()) dpb.addString(isc_dpb_lc_ctype, characterSet);
    dpb.addInteger(isc_dpb_sql_dialect, dialect);
    return dpb.bytes();
}

std::string ConnectionOptions::transactionBlock() const {
    ParameterBlock tpb(isc_tpb_version3);
    // Names match without regard to case and with the spelling "ReadCommited". DirtyRead gets the
    // same tags as ReadCommited, and any other name, such as "Serializable", throws.
    if (common::EqualsIgnoringCase(isolation, "RepeatableRead")) {
        tpb.addTag(isc_tpb_concurrency);
    } else if (common::EqualsIgnoringCase(isolation, "DirtyRead")) {
        tpb.addTag(isc_tpb_read_committed);
        tpb.addTag(isc_tpb_rec_version);
    } else if (common::EqualsIgnoringCase(isolation, "ReadCommited") || isolation.empty()) {
        tpb.addTag(isc_tpb_read_committed);
        tpb.addTag(isc_tpb_rec_version);
    } else {
        throw std::invalid_argument("Unknown Interbase TransIsolation \"" + isolation + "\"");
    }
    // Every transaction block asks for write access.
    tpb.addTag(waitOnLocks ? isc_tpb_wait : isc_tpb_nowait);
    tpb.addTag(isc_tpb_write);
    return tpb.bytes();
}

}  // namespace database
