/*
 * A database component bound to a registry alias. effectiveParams merges this component's entries
 * over the alias's lines, which are read anew from the registry each time. open builds connection
 * options from that merge and attaches, and does nothing while already attached; close detaches.
 */
#include "database/alias_database.h"

#include "database/alias_registry.h"
#include "database/connection_options.h"
#include "database/db_error.h"

namespace database {

AliasDatabase::AliasDatabase(const AliasRegistry& registry, std::string aliasName, common::ParamList params)
    : m_registry(registry), m_aliasName(std::move(aliasName)), m_params(std::move(params)) {}

common::ParamList AliasDatabase::designTimeParams() {
    return common::ParamList{"USER NAME=SYSDBA", "PASSWORD=pondrelay"};
}

common::ParamList AliasDatabase::effectiveParams() const {
    common::ParamList merged = m_registry.params(m_aliasName);
    for (const std::string& line : m_params.lines()) {
        const std::string_view name = common::ParamList::nameOf(line);
        // Only names the alias already has are replaced, in the alias's line position and with
        // this component's spelling of the name; other entries are not added. An empty value here
        // removes the alias's line, as setValue does.
        if (!name.empty() && merged.contains(name)) merged.setValue(name, common::ParamList::valueOf(line));
    }
    return merged;
}

void AliasDatabase::open() {
    if (isOpen()) return;
    const common::ParamList merged = effectiveParams();
    // The login skips the merge rule: this component's non-empty value wins even when the alias
    // lacks that name; otherwise the alias's value is used.
    const auto login = [this, &merged](std::string_view name) {
        const std::string own = m_params.value(name);
        return own.empty() ? merged.value(name) : own;
    };
    ConnectionOptions options;
    options.database = merged.value("SERVER NAME");
    options.userName = login("USER NAME");
    options.password = login("PASSWORD");
    options.roleName = merged.value("ROLE NAME");
    const std::string dialect = merged.value("SQLDIALECT");
    options.dialect = dialect == "3" ? 3 : dialect == "2" ? 2 : 1;  // the engine's default dialect for an alias is 1
    // Registry errors surface from effectiveParams above as exceptions. m_attachment is assigned
    // only after attach returns, so a failed attach leaves the component closed.
    m_attachment = Attachment::attach(options.database, options.attachmentBlock());
}

void AliasDatabase::close() noexcept {
    m_attachment.detach();
}

}  // namespace database
