#include "catalogue/price_table_loader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "catalogue/price_changes.h"
#include "catalogue/price_rows.h"
#include "catalogue/price_table.h"
#include "catalogue/row_order.h"
#include "common/text.h"
#include "database/db_error.h"
#include "database/sql_connection.h"
#include "database/statement.h"
#include "database/transaction.h"

namespace catalogue {

const std::string_view kPriceQuery =
    "Select Produto.Referencia as referencia,\n"
    "       Cast(Produto.Descricao  as VarChar(120)) as Descricao,\n"
    "       Produto.Preco as preco\n"
    "From Produto\n"
    "Where Produto.ativo = 'S' And\n"
    "      Produto.Referencia <> '' And\n"
    "      Produto.preco > 0 And\n"
    "      (Produto.DataIniPromo > Cast('Today' As TimeStamp) Or\n"
    "       Produto.DataFimPromo < Cast('Today' As TimeStamp) Or\n"
    "       Produto.DataIniPromo is null)\n"
    "\n"
    "Union\n"
    "\n"
    "Select Produto.Referencia as referencia,\n"
    "       Cast(Produto.Descricao  as VarChar(120)) as descricao,\n"
    "       Produto.PrecoPromo as preco\n"
    "From Produto\n"
    "Where Produto.Ativo = 'S' And\n"
    "      Produto.Referencia <> '' And\n"
    "      Produto.Preco > 0 And\n"
    "      (Produto.DataIniPromo <= Cast('Today' As TimeStamp) And\n"
    "       Produto.DataFimPromo >= Cast('Today' As TimeStamp))\n"
    "\n"
    "Union\n"
    "\n"
    "Select ProdGrade.Codbarra as referencia,\n"
    "       Cast(Produto.Descricao || ' - ' || Pdescricaograde.DescricaoGrade as VarChar(120)) as descricao,\n"
    "       ProdGrade.PrecoGrade as preco\n"
    "From ProdGrade\n"
    "Left Join Produto On\n"
    "   ProdGrade.Codprod = Produto.Codprod,\n"
    "   pdescricaograde(ProdGrade.Codprod, ProdGrade.Codgrade)\n"
    "Where ProdGrade.Precograde > 0 And\n"
    "      ProdGrade.Codbarra <> ''\n"
    "\n"
    "order by 2";

namespace {

constexpr std::string_view kPriceMask = "###,###,##0.00";
constexpr std::string_view kLoadContext = "loading the price table";

// Prices repeat across a shop's products: each distinct value is formatted once per load, which keeps the
// load close to the engine's own speed. Bounded, so a table of all-different prices costs no more memory.
class PriceTexts final {
public:
    std::string_view text(double value) {
        uint64_t key;
        std::memcpy(&key, &value, sizeof key);
        if (const auto found = m_texts.find(key); found != m_texts.end()) return found->second;
        if (m_texts.size() >= kMaxEntries) {
            m_scratch = FormatPriceCell(value);
            return m_scratch;
        }
        return m_texts.emplace(key, FormatPriceCell(value)).first->second;
    }

private:
    static constexpr size_t kMaxEntries = 1 << 16;
    std::unordered_map<uint64_t, std::string> m_texts;
    std::string m_scratch;
};

// Rows whose descriptions the database holds equal come in an order of its own, which may change from one
// load to the next; they are gathered and put in the order every load and patch gives them.
class TiedRows final {
public:
    explicit TiedRows(PriceRows& rows) : m_rows(rows) {}

    void add(std::string_view code, Description description, std::string_view price) {
        if (m_count > 0) {
            const int order = CompareDescriptions(m_description, description);
            if (order > 0) m_outOfOrder = true;
            if (order != 0) flush();
        }
        if (m_count == 0)
            m_description = description ? Description(m_descriptionText.assign(*description)) : std::nullopt;
        // The entries are reused from run to run: their texts keep their buffers.
        if (m_count == m_tied.size()) m_tied.emplace_back();
        Row& row = m_tied[m_count++];
        row.code.assign(code);
        row.description.assign(description ? description->substr(0, PriceRows::kDescriptionLength) : "");
        row.price.assign(price);
        row.null = !description;
    }

    void flush() {
        if (m_count > 1) {
            m_order.resize(m_count);
            for (size_t i = 0; i < m_count; ++i) m_order[i] = &m_tied[i];
            std::sort(m_order.begin(), m_order.end(), [](const Row* a, const Row* b) {
                return CompareTies(a->code, a->price, a->description, b->code, b->price, b->description) < 0;
            });
            for (const Row* row : m_order) append(*row);
        } else if (m_count == 1) {
            append(m_tied[0]);
        }
        m_count = 0;
    }

    // Whether the database gave a description before one that this side orders before it: a collation
    // other than the binary one, which a patch could not follow.
    [[nodiscard]] bool outOfOrder() const { return m_outOfOrder; }

private:
    struct Row {
        std::string code;
        std::string description;
        std::string price;
        bool null = false;
    };

    void append(const Row& row) {
        if (row.null)
            m_rows.appendWithoutDescription(row.code, row.price);
        else
            m_rows.append(row.code, row.description, row.price);
    }

    PriceRows& m_rows;
    std::vector<Row> m_tied;
    std::vector<const Row*> m_order;
    size_t m_count = 0;
    std::string m_descriptionText;
    Description m_description;
    bool m_outOfOrder = false;
};

int requireColumn(const database::Statement& query, std::string_view name) {
    const int index = query.columnIndex(name);
    if (index < 0) throw database::DbError(kLoadContext, "Field '" + std::string(name) + "' not found");
    return index;
}

// For the progress bar of a first load: the rows of the tables the query reads, a cheap count next to
// the query itself (which a window count would make the engine run whole before its first row).
constexpr std::string_view kEstimateQuery =
    "select (select count(*) from Produto) + (select count(*) from ProdGrade) from rdb$database";

// The time left of the database server's day, by its own clock, as the load query's 'Today' counts it.
constexpr std::string_view kDayLeftQuery =
    "select datediff(millisecond from current_timestamp to cast('Tomorrow' as timestamp)) from rdb$database";

// How often a load looks whether it should stop.
constexpr int64_t kCancelCheckRows = 4096;

}  // namespace

std::string FormatPriceCell(double value) {
    return common::FormatPadded(kPriceMask, value);
}

void LoadPriceTable(PriceTable& table, database::SqlConnection& connection, ProgressReporter& progress,
                    int64_t expectedRows) {
    try {
        progress.setPosition(0);
        // Asked before the load's transaction begins: every transaction below it has ended by then.
        const int64_t oldestActive = connection.attachment().oldestActiveTransaction();
        database::Transaction transaction = connection.startTransaction();
        const int dialect = connection.options().dialect;
        // Read before the rows: a change committed meanwhile is in the log past this position, and a patch
        // reads its rows again.
        std::optional<ChangePosition> changes;
        if (ChangeLogInstalled(connection, transaction))
            changes = ReadChangePosition(connection, transaction, oldestActive);
        if (expectedRows <= 0) {
            database::Statement estimate(connection.attachment(), transaction, kEstimateQuery, dialect);
            estimate.execute();
            expectedRows = estimate.fetch() ? static_cast<int64_t>(estimate.number(0)) : 0;
        }
        // Asked before the query: a day that ends while the rows are read must count as ended.
        std::optional<std::chrono::steady_clock::time_point> dayEnds;
        {
            database::Statement dayLeft(connection.attachment(), transaction, kDayLeftQuery, dialect);
            dayLeft.execute();
            if (dayLeft.fetch() && !dayLeft.isNull(0))
                dayEnds = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<int64_t>(dayLeft.number(0)));
        }
        database::Statement query(connection.attachment(), transaction, kPriceQuery, dialect);
        query.execute();
        const int code = requireColumn(query, "REFERENCIA");
        const int description = requireColumn(query, "DESCRICAO");
        const int price = requireColumn(query, "PRECO");

        progress.setMaximum(expectedRows);
        progress.show();

        PriceRows rows;
        rows.reserve(static_cast<size_t>(expectedRows), static_cast<size_t>(expectedRows) * 48);
        PriceTexts prices;
        TiedRows tied(rows);
        int64_t position = 0;
        while (query.fetch()) {
            tied.add(query.text(code), query.isNull(description) ? std::nullopt : Description(query.text(description)),
                     prices.text(query.number(price)));
            ++position;
            // The estimate may be short: the bar then stays at its end.
            progress.setPosition(std::min(position, expectedRows));
            if (position % kCancelCheckRows == 0 && progress.cancelled())
                throw database::DbError(kLoadContext, "the load was cancelled");
        }
        tied.flush();
        // The bar ends full, at the true count, however far the estimate was off.
        if (position != expectedRows) {
            progress.setMaximum(position);
            progress.setPosition(position);
        }
        connection.finish(transaction);
        table.replaceRows(std::move(rows));
        if (dayEnds) table.setDayEnds(*dayEnds);
        if (!tied.outOfOrder()) table.setChangePosition(std::move(changes));
        progress.hide();
    } catch (...) {
        progress.hide();
        throw;
    }
}

int64_t CountPriceRows(database::SqlConnection& connection) {
    // The query as it is, in a derived table without its order, which a count does not need.
    std::string_view rows = kPriceQuery;
    rows = rows.substr(0, rows.rfind("order by"));
    const std::string count = "select count(*) from (\n" + std::string(rows) + ")";
    database::Transaction transaction = connection.startTransaction();
    database::Statement query(connection.attachment(), transaction, count, connection.options().dialect);
    query.execute();
    const int64_t counted = query.fetch() ? static_cast<int64_t>(query.number(0)) : 0;
    query.closeCursor();
    connection.finish(transaction);
    return counted;
}

}  // namespace catalogue
