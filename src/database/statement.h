#pragma once

#include <ibase.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace database {

class Attachment;
class Transaction;

// Owns one prepared DSQL statement with a fixed output area: fetching reuses the same buffers, so
// reading a row allocates nothing. The attachment and the transaction must outlive the statement and
// stay where they are.
class Statement final {
public:
    // Prepares and describes; throws DbError with the engine's message for bad SQL.
    Statement(Attachment& attachment, Transaction& transaction, std::string_view sql, unsigned short dialect);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Runs the statement with the parameters set; for a query it opens the cursor.
    void execute();
    // Steps to the next record of the open cursor; false at the end of the data.
    [[nodiscard]] bool fetch();
    void closeCursor() noexcept;

    [[nodiscard]] int columnCount() const { return static_cast<int>(m_columns.size()); }
    // By the column's alias (or name), without regard to letter case; -1 when there is none.
    [[nodiscard]] int columnIndex(std::string_view name) const;
    [[nodiscard]] std::string_view columnName(int column) const;
    [[nodiscard]] bool isNull(int column) const;
    // A null reads as empty text; the view stays valid until the next fetch or text() call.
    [[nodiscard]] std::string_view text(int column) const;
    // A null reads as 0.
    [[nodiscard]] double number(int column) const;

    [[nodiscard]] int parameterCount() const { return static_cast<int>(m_parameters.size()); }
    void setNull(int parameter);
    void setText(int parameter, std::string_view value);
    void setDouble(int parameter, double value);
    void setInteger(int parameter, int64_t value);

private:
    struct Column {
        std::string name;
        short type = 0;
        short scale = 0;
        short length = 0;
        size_t offset = 0;
    };
    struct Parameter {
        std::string text;
        int64_t word = 0;  // holds an integer or a double's bytes
        short indicator = -1;
    };

    [[nodiscard]] XSQLDA* out() { return reinterpret_cast<XSQLDA*>(m_outArea.data()); }
    [[nodiscard]] const XSQLDA* out() const { return reinterpret_cast<const XSQLDA*>(m_outArea.data()); }
    [[nodiscard]] XSQLDA* in() { return reinterpret_cast<XSQLDA*>(m_inArea.data()); }
    void describeOutput();
    void describeInput();
    void bindOutput();
    void free() noexcept;

    isc_db_handle* m_attachment;
    isc_tr_handle* m_transaction;
    isc_stmt_handle m_handle = 0;
    unsigned short m_dialect;
    std::string m_context;
    bool m_cursorOpen = false;
    std::vector<std::max_align_t> m_outArea;
    std::vector<std::max_align_t> m_inArea;
    std::vector<Column> m_columns;
    std::vector<Parameter> m_parameters;
    std::vector<std::max_align_t> m_rowBuffer;
    std::vector<short> m_nulls;
    mutable std::string m_scratch;
};

}  // namespace database
