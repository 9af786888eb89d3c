#pragma once

#include <string>

#include "common/param_list.h"
#include "database/attachment.h"
#include "database/connection_options.h"

namespace database {

class Transaction;

// The SQL connection the price table loads through (the component "Conexao"): a parameter list that is
// changed only while closed, and one attachment while open.
class SqlConnection final {
public:
    explicit SqlConnection(common::ParamList params);
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    // The list as the window designer left it, in order.
    [[nodiscard]] static common::ParamList designTimeParams();

    [[nodiscard]] common::ParamList& params() { return m_params; }
    [[nodiscard]] const common::ParamList& params() const { return m_params; }

    // Connects with the list's entries; throws DbError with the engine's message. Does nothing when open.
    void open();
    // Does nothing when closed.
    void close() noexcept;
    [[nodiscard]] bool isOpen() const { return m_attachment.isOpen(); }

    // Valid while open; the options the connection was opened with.
    [[nodiscard]] Attachment& attachment() { return m_attachment; }
    [[nodiscard]] const ConnectionOptions& options() const { return m_options; }
    // A transaction in the list's isolation and lock mode; ended by finish().
    [[nodiscard]] Transaction startTransaction();
    // Commits, or commits retaining when "CommitRetain" is True.
    void finish(Transaction& transaction);

private:
    common::ParamList m_params;
    ConnectionOptions m_options;
    Attachment m_attachment;
};

}  // namespace database
