/*
 * Wraps one prepared DSQL statement. The constructor allocates and prepares it, then sizes both
 * descriptor areas. Output columns are bound once into a single row buffer, and input parameters
 * are bound to per-parameter storage. execute() opens a cursor when there are columns, fetch()
 * fills the row buffer in place, and text() and number() decode the current row. text() builds
 * numbers in one shared scratch string.
 */
#include "database/statement.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "common/param_list.h"
#include "common/text.h"
#include "database/attachment.h"
#include "database/db_error.h"
#include "database/transaction.h"

namespace database {
namespace {

// The first guess at the column count; prepare reports the real count, and the areas are made
// larger when it is exceeded.
constexpr short kInitialColumns = 8;

size_t areaWords(short count) {
    // Rounds the descriptor length up to whole max_align_t words so the area is aligned for
    // XSQLDA. With 16-byte words a length of 1000 takes (1000 + 15) / 16 = 63 words.
    return (XSQLDA_LENGTH(count) + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
}

std::string shortened(std::string_view sql) {
    // When there is no newline, find gives npos and min keeps the 60-character limit.
    const auto end = sql.find('\n');
    std::string first(sql.substr(0, std::min<size_t>(end, 60)));
    // "select a\nfrom b" gives "select a ..."; a short single line comes back unchanged.
    return first.size() < sql.size() ? first + " ..." : first;
}

// A value of the row buffer; the buffer is not aligned for it.
template <class T>
T Load(const char* data) {
    T v;
    std::memcpy(&v, data, sizeof v);
    return v;
}

void appendScaled(std::string& out, int64_t value, short scale) {
    char digits[32];
    auto result = std::to_chars(digits, digits + sizeof digits,
                                value < 0 ? -static_cast<uint64_t>(value) : static_cast<uint64_t>(value));
    std::string_view text(digits, static_cast<size_t>(result.ptr - digits));
    if (value < 0) out += '-';
    // A positive scale appends zeros: 5 at scale 2 reads "500".
    if (scale >= 0) {
        out.append(text);
        out.append(static_cast<size_t>(scale), '0');
        return;
    }
    const size_t decimals = static_cast<size_t>(-scale);
    // Fewer digits than decimals are left-padded: 42 at scale -6 gives "0." plus "0000" plus "42",
    // that is "0.000042".
    if (text.size() <= decimals) {
        out += "0.";
        out.append(decimals - text.size(), '0');
        out.append(text);
        return;
    }
    // Otherwise the point is inserted: -12345 at scale -2 gives "-123.45".
    out.append(text.substr(0, text.size() - decimals));
    out += '.';
    out.append(text.substr(text.size() - decimals));
}

}  // namespace

Statement::Statement(Attachment& attachment, Transaction& transaction, std::string_view sql, unsigned short dialect)
    : m_attachment(attachment.handle()),
      m_transaction(transaction.handle()),
      m_dialect(dialect),
      m_context("running the statement \"" + shortened(sql) + "\"") {
    ISC_STATUS_ARRAY status{};
    isc_dsql_allocate_statement(status, m_attachment, &m_handle);
    CheckStatus(status, m_context);

    m_outArea.assign(areaWords(kInitialColumns), {});
    out()->version = SQLDA_VERSION1;
    out()->sqln = kInitialColumns;
    const std::string text(sql);
    // The prepare fills the output area up to sqln columns and sets sqld to the real count.
    isc_dsql_prepare(status, m_transaction, &m_handle, 0, text.c_str(), m_dialect, out());
    if (status[0] == 1 && status[1] != 0) {
        // A throwing constructor runs no destructor, so the handle is freed here before the error
        // is thrown.
        free();
        CheckStatus(status, m_context);
    }
    try {
        describeOutput();
        describeInput();
    } catch (...) {
        free();
        throw;
    }
}

Statement::~Statement() {
    free();
}

Statement::Statement(Statement&& other) noexcept
    : m_attachment(other.m_attachment),
      m_transaction(other.m_transaction),
      m_handle(std::exchange(other.m_handle, 0)),
      m_dialect(other.m_dialect),
      m_context(std::move(other.m_context)),
      m_cursorOpen(std::exchange(other.m_cursorOpen, false)),
      m_outArea(std::move(other.m_outArea)),
      m_inArea(std::move(other.m_inArea)),
      m_columns(std::move(other.m_columns)),
      m_parameters(std::move(other.m_parameters)),
      m_rowBuffer(std::move(other.m_rowBuffer)),
      m_nulls(std::move(other.m_nulls)) {
    // The areas moved with their heap blocks; the input pointers into parameters must follow.
    for (size_t i = 0; i < m_parameters.size(); ++i) {
        XSQLVAR& var = in()->sqlvar[i];
        var.sqlind = &m_parameters[i].indicator;
        if ((var.sqltype & ~1) == SQL_TEXT)
            var.sqldata = m_parameters[i].text.data();
        else
            var.sqldata = reinterpret_cast<ISC_SCHAR*>(&m_parameters[i].word);
    }
}

void Statement::free() noexcept {
    if (m_handle == 0) return;
    ISC_STATUS_ARRAY status{};
    // DSQL_drop releases the handle itself. It is reset to 0 so that a second call, or the
    // destructor after a moved-from state, does nothing.
    isc_dsql_free_statement(status, &m_handle, DSQL_drop);
    m_handle = 0;
    m_cursorOpen = false;
}

void Statement::describeOutput() {
    ISC_STATUS_ARRAY status{};
    // When the statement has more columns than the area holds, the area is reallocated with room
    // for all of them and described again.
    if (out()->sqld > out()->sqln) {
        const short count = out()->sqld;
        m_outArea.assign(areaWords(count), {});
        out()->version = SQLDA_VERSION1;
        out()->sqln = count;
        isc_dsql_describe(status, &m_handle, m_dialect, out());
        CheckStatus(status, m_context);
    }
    bindOutput();
}

void Statement::bindOutput() {
    XSQLDA* area = out();
    m_columns.clear();
    m_columns.reserve(static_cast<size_t>(area->sqld));
    size_t size = 0;
    for (short i = 0; i < area->sqld; ++i) {
        XSQLVAR& var = area->sqlvar[i];
        // The low bit of sqltype is the nullable flag; it is masked off to get the type.
        short type = var.sqltype & ~1;
        switch (type) {
            case SQL_TEXT:
            case SQL_VARYING:
            case SQL_SHORT:
            case SQL_LONG:
            case SQL_INT64:
            case SQL_FLOAT:
            case SQL_DOUBLE:
            case SQL_D_FLOAT:
            case SQL_BLOB:
            case SQL_ARRAY:
                break;
            default:
                // Dates, times and the rest come as text, converted by the engine.
                type = SQL_VARYING;
                var.sqllen = 64;
                var.sqlscale = 0;
                break;
        }
        // Every column is marked nullable so the engine always writes its indicator into m_nulls.
        var.sqltype = static_cast<short>(type | 1);
        Column column;
        column.name.assign(var.aliasname, static_cast<size_t>(var.aliasname_length));
        if (column.name.empty()) column.name.assign(var.sqlname, static_cast<size_t>(var.sqlname_length));
        column.type = type;
        column.scale = var.sqlscale;
        column.length = var.sqllen;
        column.offset = size;
        // A varying value carries a 2-byte length before its characters. Each slot is rounded up
        // to 8 bytes: a VARCHAR(10) needs 12 bytes and takes 16, which keeps 8-byte values at
        // aligned offsets.
        const size_t bytes = static_cast<size_t>(var.sqllen) + (type == SQL_VARYING ? 2 : 0);
        size += (bytes + 7) & ~size_t{7};
        m_columns.push_back(std::move(column));
    }
    // One extra word covers the part of the size that the division drops.
    m_rowBuffer.assign(size / sizeof(std::max_align_t) + 1, {});
    m_nulls.assign(m_columns.size(), 0);
    auto* base = reinterpret_cast<char*>(m_rowBuffer.data());
    for (size_t i = 0; i < m_columns.size(); ++i) {
        // These pointers go into m_rowBuffer's heap block, which is not reallocated again, so a
        // fetch always writes into the same place.
        area->sqlvar[i].sqldata = base + m_columns[i].offset;
        area->sqlvar[i].sqlind = &m_nulls[i];
    }
}

void Statement::describeInput() {
    short count = kInitialColumns;
    for (;;) {
        m_inArea.assign(areaWords(count), {});
        in()->version = SQLDA_VERSION1;
        in()->sqln = count;
        ISC_STATUS_ARRAY status{};
        // If the statement has more parameters than sqln, the area is enlarged to sqld and
        // described again.
        isc_dsql_describe_bind(status, &m_handle, m_dialect, in());
        CheckStatus(status, m_context);
        if (in()->sqld <= in()->sqln) break;
        count = in()->sqld;
    }
    m_parameters.assign(static_cast<size_t>(in()->sqld), {});
    for (size_t i = 0; i < m_parameters.size(); ++i) {
        XSQLVAR& var = in()->sqlvar[i];
        // Every parameter starts as a nullable 64-bit integer with the Parameter's default
        // indicator -1, so a parameter never set is sent as null.
        var.sqltype = SQL_INT64 | 1;
        var.sqllen = 8;
        var.sqlscale = 0;
        var.sqldata = reinterpret_cast<ISC_SCHAR*>(&m_parameters[i].word);
        var.sqlind = &m_parameters[i].indicator;
    }
}

void Statement::setNull(int parameter) {
    m_parameters.at(static_cast<size_t>(parameter)).indicator = -1;
}

void Statement::setText(int parameter, std::string_view value) {
    Parameter& p = m_parameters.at(static_cast<size_t>(parameter));
    // sqllen is a short, which is why the length is limited to 32767.
    if (value.size() > 32767) throw std::length_error("A text parameter is longer than 32767 bytes");
    p.text.assign(value);
    p.indicator = 0;
    XSQLVAR& var = in()->sqlvar[parameter];
    var.sqltype = SQL_TEXT | 1;
    var.sqllen = static_cast<short>(value.size());
    var.sqlscale = 0;
    // The pointer goes into p.text, so setting the same parameter again repoints it to the new
    // buffer.
    var.sqldata = p.text.data();
}

void Statement::setDouble(int parameter, double value) {
    Parameter& p = m_parameters.at(static_cast<size_t>(parameter));
    // The double's bytes are kept in the 64-bit word, and sqltype tells the engine how to read
    // them.
    std::memcpy(&p.word, &value, sizeof value);
    p.indicator = 0;
    XSQLVAR& var = in()->sqlvar[parameter];
    var.sqltype = SQL_DOUBLE | 1;
    var.sqllen = sizeof(double);
    var.sqlscale = 0;
    var.sqldata = reinterpret_cast<ISC_SCHAR*>(&p.word);
}

void Statement::setInteger(int parameter, int64_t value) {
    Parameter& p = m_parameters.at(static_cast<size_t>(parameter));
    p.word = value;
    p.indicator = 0;
    XSQLVAR& var = in()->sqlvar[parameter];
    var.sqltype = SQL_INT64 | 1;
    var.sqllen = 8;
    var.sqlscale = 0;
    var.sqldata = reinterpret_cast<ISC_SCHAR*>(&p.word);
}

void Statement::execute() {
    // Closing first lets the statement run again with new parameters while rows of the previous
    // run are still unread.
    closeCursor();
    ISC_STATUS_ARRAY status{};
    // Without parameters no input area is passed at all.
    isc_dsql_execute(status, m_transaction, &m_handle, m_dialect, m_parameters.empty() ? nullptr : in());
    CheckStatus(status, m_context);
    // A statement with no output columns leaves no cursor, so fetch() then returns false at once.
    m_cursorOpen = !m_columns.empty();
}

bool Statement::fetch() {
    if (!m_cursorOpen) return false;
    ISC_STATUS_ARRAY status{};
    const ISC_STATUS result = isc_dsql_fetch(status, &m_handle, m_dialect, out());
    // 100 is the fetch result at the end of the data. The cursor is closed here, so later fetch()
    // calls return false without calling the engine.
    if (result == 100) {
        closeCursor();
        return false;
    }
    CheckStatus(status, m_context);
    return true;
}

void Statement::closeCursor() noexcept {
    if (!m_cursorOpen) return;
    m_cursorOpen = false;
    ISC_STATUS_ARRAY status{};
    // DSQL_close closes only the cursor and keeps the prepared statement for another execute().
    isc_dsql_free_statement(status, &m_handle, DSQL_close);
}

int Statement::columnIndex(std::string_view name) const {
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (common::EqualsIgnoringCase(m_columns[i].name, name)) return static_cast<int>(i);
    return -1;
}

std::string_view Statement::columnName(int column) const {
    return m_columns.at(static_cast<size_t>(column)).name;
}

bool Statement::isNull(int column) const {
    return m_nulls.at(static_cast<size_t>(column)) != 0;
}

std::string_view Statement::text(int column) const {
    const Column& c = m_columns.at(static_cast<size_t>(column));
    // The indicator written by the last fetch; a null row gives an empty view.
    if (m_nulls[static_cast<size_t>(column)] != 0) return {};
    const char* data = reinterpret_cast<const char*>(m_rowBuffer.data()) + c.offset;
    switch (c.type) {
        case SQL_TEXT:
            // Fixed-length text keeps its trailing blanks.
            return {data, static_cast<size_t>(c.length)};
        case SQL_VARYING:
            // The first two bytes hold the actual length.
            return {data + 2, static_cast<size_t>(Load<short>(data))};
        case SQL_SHORT:
            m_scratch.clear();
            appendScaled(m_scratch, Load<int16_t>(data), c.scale);
            // Every numeric branch reuses m_scratch, so a view returned earlier changes with the
            // next call.
            return m_scratch;
        case SQL_LONG:
            m_scratch.clear();
            appendScaled(m_scratch, Load<int32_t>(data), c.scale);
            return m_scratch;
        case SQL_INT64:
            m_scratch.clear();
            appendScaled(m_scratch, Load<int64_t>(data), c.scale);
            return m_scratch;
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT: {
            char digits[64];
            // to_chars without a format gives the shortest text that reads back to the same
            // double.
            const auto result = std::to_chars(digits, digits + sizeof digits, number(column));
            m_scratch.assign(digits, result.ptr);
            return m_scratch;
        }
        default:
            throw std::runtime_error("The column " + c.name + " cannot be read as text");
    }
}

double Statement::number(int column) const {
    const Column& c = m_columns.at(static_cast<size_t>(column));
    if (m_nulls[static_cast<size_t>(column)] != 0) return 0.0;
    const char* data = reinterpret_cast<const char*>(m_rowBuffer.data()) + c.offset;
    // Divide by the exact power of ten: multiplying by its inexact inverse can land one double away
    // from the stored decimal (26750 at scale -4 would read 2.6750000000000003, not 2.675).
    const auto scaled = [&c](double v) {
        return c.scale >= 0 ? v * std::pow(10.0, c.scale) : v / std::pow(10.0, -c.scale);
    };
    switch (c.type) {
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return Load<double>(data);
        case SQL_FLOAT:
            return Load<float>(data);
        case SQL_SHORT:
            return scaled(static_cast<double>(Load<int16_t>(data)));
        case SQL_LONG:
            return scaled(static_cast<double>(Load<int32_t>(data)));
        case SQL_INT64:
            return scaled(static_cast<double>(Load<int64_t>(data)));
        case SQL_TEXT:
        case SQL_VARYING: {
            // Text columns are parsed: " 12.5 " reads 12.5 after the blanks are trimmed, while
            // "12,5" throws because parsing stops at the comma before the end.
            const std::string_view t = text(column);
            const std::string_view digits = common::TrimBlanks(t);
            double v = 0;
            const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), v);
            // An empty value, or one with trailing characters, is refused rather than read as 0.
            if (digits.empty() || result.ec != std::errc{} || result.ptr != digits.data() + digits.size())
                throw std::runtime_error("'" + std::string(t) + "' is not a valid floating point value");
            return v;
        }
        default:
            throw std::runtime_error("The column " + c.name + " cannot be read as a number");
    }
}

}  // namespace database
