#pragma once

#include <string>

#include "common/param_list.h"
#include "database/attachment.h"

namespace database {

class AliasRegistry;

// A database component bound to an alias of the registry (Calmiro, for the shop). Opening merges
// its own entries over the alias's: an entry replaces the alias's value when the alias has that name;
// "USER NAME" and "PASSWORD" are the login either way.
class AliasDatabase final {
public:
    AliasDatabase(const AliasRegistry& registry, std::string aliasName, common::ParamList params);
    AliasDatabase(const AliasDatabase&) = delete;
    AliasDatabase& operator=(const AliasDatabase&) = delete;

    [[nodiscard]] static common::ParamList designTimeParams();

    [[nodiscard]] common::ParamList& params() { return m_params; }
    [[nodiscard]] const common::ParamList& params() const { return m_params; }
    [[nodiscard]] const std::string& aliasName() const { return m_aliasName; }

    // The alias's lines with this component's entries merged over them.
    [[nodiscard]] common::ParamList effectiveParams() const;
    // Throws when the alias cannot be read or the engine refuses. Does nothing when open.
    void open();
    void close() noexcept;
    [[nodiscard]] bool isOpen() const { return m_attachment.isOpen(); }

private:
    const AliasRegistry& m_registry;
    std::string m_aliasName;
    common::ParamList m_params;
    Attachment m_attachment;
};

}  // namespace database
