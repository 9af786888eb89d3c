#pragma once

#include <cstdint>
#include <string>

#include "database/attachment.h"

namespace demodb {

struct DemoOptions {
    int64_t products = 10000;
    uint64_t seed = 1;
};

struct DemoSummary {
    int64_t products = 0;
    int64_t variants = 0;
};

// Creates an empty database file: dialect 1, character set WIN1252, forced writes off (a demo and test
// database is rebuilt, not recovered). A "host/port:path" creates it on a server.
[[nodiscard]] database::Attachment CreateDatabase(const std::string& path, const std::string& user = "SYSDBA",
                                                  const std::string& password = {});

// Tables Produto, Grade (variant names), ProdGrade and the selectable procedure pdescricaograde.
void CreateSchema(database::Attachment& attachment);
// Keys and indexes; added after the bulk insert, which is faster than keeping them up to date.
void CreateKeys(database::Attachment& attachment);

// Generated products and variants that reach every branch of the load query; the same seed gives the
// same data. Variant names are written too.
DemoSummary FillDemoData(database::Attachment& attachment, const DemoOptions& options);

// Runs one statement of dialect 1 in its own transaction.
void ExecuteSql(database::Attachment& attachment, const std::string& sql);

}  // namespace demodb
