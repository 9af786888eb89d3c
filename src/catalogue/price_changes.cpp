#include "catalogue/price_changes.h"

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "catalogue/price_rows.h"
#include "catalogue/price_table.h"
#include "catalogue/price_table_loader.h"
#include "catalogue/row_order.h"
#include "database/db_error.h"
#include "database/sql_connection.h"
#include "database/statement.h"
#include "database/transaction.h"

namespace catalogue {
namespace {

constexpr std::string_view kPatchContext = "applying the price changes";

// A snapshot that only reads: the log's lines and the rows they name are seen as of one moment.
const std::string kSnapshotTpb{isc_tpb_version3, isc_tpb_concurrency, isc_tpb_nowait, isc_tpb_read};

// Beyond this many changed codes (or a twentieth of the rows, when more) a whole load is cheaper.
constexpr size_t kMostCodesPatched = 20000;

// Codes per restricted query; each of the query's three parts names them all.
constexpr size_t kCodesPerQuery = 100;
// The codes a log line may hold (the log's column); the query's parameters take as many.
constexpr std::string_view kCodeParameter = "Cast(? As VarChar(120))";

// The database compares codes with trailing spaces ignored; so does the table's side of a patch.
std::string_view WithoutTrailingSpaces(std::string_view code) {
    const size_t end = code.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view() : code.substr(0, end + 1);
}

int64_t Whole(double number) {
    return static_cast<int64_t>(number);
}

// The load query, each of its parts restricted to the codes of the parameters: the same conditions, the
// same casts, the same 'Today'.
std::string CodesQuery() {
    std::string list;
    for (size_t i = 0; i < kCodesPerQuery; ++i) list += (i ? ", " : "") + std::string(kCodeParameter);
    std::string query(kPriceQuery);
    const auto restrict = [&](std::string_view condition, std::string_view column) {
        const std::string restricted = std::string(condition) + " And " + std::string(column) + " In (" + list + ")";
        for (size_t at = query.find(condition); at != std::string::npos;
             at = query.find(condition, at + restricted.size())) {
            query.replace(at, condition.size(), restricted);
        }
    };
    restrict("Produto.Referencia <> ''", "Produto.Referencia");
    restrict("ProdGrade.Codbarra <> ''", "ProdGrade.Codbarra");
    return query;
}

struct FetchedRow {
    std::string code;
    std::optional<std::string> description;  // whole, as the database gave it
    std::string price;
    // The price as the database holds it: two rows that show the same text (a null and a zero, or prices
    // apart by less than a cent) are two rows to the union.
    std::optional<double> priceValue;

    [[nodiscard]] Description wholeDescription() const {
        return description ? Description(*description) : std::nullopt;
    }
    [[nodiscard]] std::string_view storedDescription() const {
        return description ? std::string_view(*description).substr(0, PriceRows::kDescriptionLength)
                           : std::string_view();
    }
};

Description StoredDescription(const PriceRows& rows, size_t index) {
    return rows.descriptionIsNull(index) ? std::nullopt : Description(rows.description(index));
}

// The first kDescriptionLength bytes of both, filled with spaces: the order every stored description
// follows, whatever its rest.
int ComparePrefix(Description stored, Description whole) {
    if (!stored || !whole) return CompareDescriptions(stored, whole);
    const auto cut = [](std::string_view text) { return text.substr(0, PriceRows::kDescriptionLength); };
    return CompareDescriptions(cut(*stored), cut(*whole));
}

// A kept row against a fetched one: <0 or >0; 0 only when what the table keeps cannot tell.
int CompareKeptToFetched(const PriceRows& rows, size_t index, const FetchedRow& row) {
    const Description stored = StoredDescription(rows, index);
    const int byDescription = CompareStoredToWhole(stored, row.wholeDescription(), PriceRows::kDescriptionLength);
    if (byDescription != 0) return byDescription;
    if (stored && stored->size() >= PriceRows::kDescriptionLength) return 0;  // its rest is not kept
    return CompareTies(rows.code(index), rows.price(index), rows.description(index), row.code, row.price,
                       row.storedDescription());
}

bool FetchedBefore(const FetchedRow& a, const FetchedRow& b) {
    if (const int c = CompareDescriptions(a.wholeDescription(), b.wholeDescription())) return c < 0;
    if (const int c = CompareTies(a.code, a.price, a.storedDescription(), b.code, b.price, b.storedDescription()))
        return c < 0;
    // Last, what the table does not show, so that a row read twice lies next to itself.
    return a.priceValue < b.priceValue;
}

// Reads rows of the load query through one prepared statement, with the parameters a caller binds.
class RowReader final {
public:
    RowReader(database::SqlConnection& connection, database::Transaction& transaction, const std::string& query)
        : m_query(connection.attachment(), transaction, query, connection.options().dialect) {}

    [[nodiscard]] database::Statement& statement() { return m_query; }

    void read(std::vector<FetchedRow>& into) {
        m_query.execute();
        const int code = m_query.columnIndex("REFERENCIA");
        const int description = m_query.columnIndex("DESCRICAO");
        const int price = m_query.columnIndex("PRECO");
        if (code < 0 || description < 0 || price < 0)
            throw database::DbError(kPatchContext, "the load query's columns are missing");
        while (m_query.fetch()) {
            FetchedRow row;
            row.code = m_query.text(code);
            if (!m_query.isNull(description)) row.description = std::string(m_query.text(description));
            row.price = FormatPriceCell(m_query.number(price));
            if (!m_query.isNull(price)) row.priceValue = m_query.number(price);
            into.push_back(std::move(row));
        }
        m_query.closeCursor();
    }

private:
    database::Statement m_query;
};

// Every row of the load query whose code is one of codes (at most kCodesPerQuery).
void ReadCodes(RowReader& reader, const std::vector<std::string>& codes, std::vector<FetchedRow>& into) {
    for (int part = 0; part < 3; ++part)
        for (size_t i = 0; i < kCodesPerQuery; ++i)
            reader.statement().setText(static_cast<int>(part * kCodesPerQuery + i),
                                       codes[std::min(i, codes.size() - 1)]);
    reader.read(into);
}

// The load query restricted to the rows whose description's first 20 bytes are those of a zone (trailing
// blanks aside): an index on Produto.Descricao finds them, for a variant by its product's description,
// which begins its own or is a shorter beginning of the zone. The variants' part is joined from the
// product, not left-joined from the variant: a row of the zone has a description, so a product.
std::string ZoneQuery() {
    constexpr size_t kLength = PriceRows::kDescriptionLength;
    std::string prefixes;
    for (size_t i = 0; i < kLength; ++i) prefixes += (i ? ", " : "") + std::string(kCodeParameter);
    std::string query(kPriceQuery);
    const auto replaceOnce = [&](std::string_view from, const std::string& to, size_t after = 0) {
        const size_t at = query.find(from, after);
        if (at == std::string::npos) throw std::logic_error("the load query changed: " + std::string(from));
        query.replace(at, from.size(), to);
        return at + to.size();
    };
    const std::string productZone = "Produto.Referencia <> '' And Produto.Descricao Starting With " +
                                    std::string(kCodeParameter) +
                                    " And Substring(Cast(Produto.Descricao as VarChar(120)) From 1 For " +
                                    std::to_string(kLength) + ") = " + std::string(kCodeParameter);
    size_t at = replaceOnce("Produto.Referencia <> ''", productZone);
    replaceOnce("Produto.Referencia <> ''", productZone, at);
    replaceOnce("From ProdGrade\nLeft Join Produto On", "From Produto\nJoin ProdGrade On");
    replaceOnce("ProdGrade.Codbarra <> ''",
                "ProdGrade.Codbarra <> '' And (Produto.Descricao Starting With " + std::string(kCodeParameter) +
                    " Or Produto.Descricao In (" + prefixes +
                    ")) And Substring(Cast(Produto.Descricao || ' - ' || Pdescricaograde.DescricaoGrade as "
                    "VarChar(120)) From 1 For " +
                    std::to_string(kLength) + ") = " + std::string(kCodeParameter));
    return query;
}

// The zone's beginning, its trailing blanks dropped: what every description of the zone starts with.
void ReadZone(RowReader& reader, std::string_view zone, std::vector<FetchedRow>& into) {
    database::Statement& query = reader.statement();
    int parameter = 0;
    for (int part = 0; part < 2; ++part) {
        query.setText(parameter++, zone);
        query.setText(parameter++, zone);
    }
    query.setText(parameter++, zone);
    // Every shorter beginning of the zone, the empty one included; the longest repeated to fill the list.
    const size_t longestShorter = zone.empty() ? 0 : zone.size() - 1;
    for (size_t length = 0; length < PriceRows::kDescriptionLength; ++length)
        query.setText(parameter++, zone.substr(0, std::min(length, longestShorter)));
    query.setText(parameter++, zone);
    reader.read(into);
}

struct NewLines {
    std::set<std::string> codes;
    bool unnamed = false;  // a line without a code: a change the log cannot pin down
    ChangePosition position;
};

NewLines ReadNewLines(database::SqlConnection& connection, database::Transaction& transaction,
                      const ChangePosition& from, int64_t oldestActive) {
    NewLines lines;
    lines.position.highest = from.highest;
    lines.position.oldestActive = oldestActive;
    for (const auto& [number, writer] : from.takenLate)
        if (writer >= oldestActive) lines.position.takenLate.emplace(number, writer);
    database::Statement query(connection.attachment(), transaction,
                              "select seq, tx, code from PELNOR_PRICE_CHANGES where seq > ? or tx >= ?",
                              connection.options().dialect);
    query.setDouble(0, static_cast<double>(from.highest));
    query.setDouble(1, static_cast<double>(from.oldestActive));
    query.execute();
    while (query.fetch()) {
        const int64_t number = Whole(query.number(0));
        const int64_t writer = Whole(query.number(1));
        if (from.takenLate.contains(number)) continue;
        if (number <= from.highest && writer < from.oldestActive) continue;
        if (query.isNull(2))
            lines.unnamed = true;
        else if (const std::string_view code = WithoutTrailingSpaces(query.text(2)); !code.empty())
            lines.codes.emplace(code);
        lines.position.highest = std::max(lines.position.highest, number);
        if (writer >= oldestActive) lines.position.takenLate.emplace(number, writer);
    }
    query.closeCursor();
    return lines;
}

double SingleNumber(database::SqlConnection& connection, database::Transaction& transaction, std::string_view sql) {
    database::Statement query(connection.attachment(), transaction, sql, connection.options().dialect);
    query.execute();
    const double value = query.fetch() ? query.number(0) : 0;
    query.closeCursor();
    return value;
}

}  // namespace

bool ChangeLogInstalled(database::SqlConnection& connection, database::Transaction& transaction) {
    return SingleNumber(connection, transaction,
                        "select count(*) from rdb$relations where rdb$relation_name in "
                        "('PELNOR_PRICE_CHANGES', 'PELNOR_PRICE_CHANGES_TRIMMED')") == 2;
}

ChangePosition ReadChangePosition(database::SqlConnection& connection, database::Transaction& transaction,
                                  int64_t oldestActive) {
    ChangePosition position;
    position.oldestActive = oldestActive;
    // Lines trimmed away were taken by this read too: what the table holds is newer than all of them.
    position.highest =
        std::max(Whole(SingleNumber(connection, transaction, "select coalesce(max(seq), 0) from PELNOR_PRICE_CHANGES")),
                 Whole(SingleNumber(connection, transaction,
                                    "select coalesce(max(trimmed_to), 0) from PELNOR_PRICE_CHANGES_TRIMMED")));
    database::Statement late(connection.attachment(), transaction,
                             "select seq, tx from PELNOR_PRICE_CHANGES where tx >= ?", connection.options().dialect);
    late.setDouble(0, static_cast<double>(oldestActive));
    late.execute();
    while (late.fetch()) position.takenLate.emplace(Whole(late.number(0)), Whole(late.number(1)));
    late.closeCursor();
    return position;
}

PatchOutcome PatchPriceTable(const PriceTable& current, PriceTable& table, database::SqlConnection& connection,
                             ProgressReporter& progress) {
    PatchOutcome outcome;
    const auto wholeLoad = [&](std::string reason) {
        outcome.wholeLoadReason = std::move(reason);
        return outcome;
    };
    if (!current.changePosition()) return wholeLoad("the table in service was not read with the change log");
    if (const auto dayEnds = current.dayEnds(); dayEnds && std::chrono::steady_clock::now() >= *dayEnds)
        return wholeLoad("the database's day has changed since the table was read");
    const ChangePosition& from = *current.changePosition();

    const int64_t oldestActive = connection.attachment().oldestActiveTransaction();
    database::Transaction transaction = database::Transaction::start(connection.attachment(), kSnapshotTpb);
    if (!ChangeLogInstalled(connection, transaction)) return wholeLoad("the change log is gone");
    if (Whole(SingleNumber(connection, transaction,
                           "select coalesce(max(trimmed_to), 0) from PELNOR_PRICE_CHANGES_TRIMMED")) > from.highest)
        return wholeLoad("the change log was trimmed past the table's position");
    if (Whole(SingleNumber(connection, transaction, "select gen_id(PELNOR_PRICE_CHANGE_SEQ, 0) from rdb$database")) <
        from.highest)
        return wholeLoad("the change log's numbering was started anew");
    NewLines lines = ReadNewLines(connection, transaction, from, oldestActive);
    if (lines.unnamed) return wholeLoad("a change that names no code (a table behind the variants' names)");
    outcome.changedCodes = lines.codes.size();
    const PriceRows& rows = current.dataRows();
    // A price list changed whole is read faster in one pass than code by code.
    if (lines.codes.size() > std::max<size_t>(kMostCodesPatched, rows.size() / 20))
        return wholeLoad(std::to_string(lines.codes.size()) + " codes changed: the whole table reads faster");

    std::vector<FetchedRow> fetched;
    const std::vector<std::string> codes(lines.codes.begin(), lines.codes.end());
    {
        RowReader reader(connection, transaction, CodesQuery());
        for (size_t at = 0; at < codes.size(); at += kCodesPerQuery) {
            const std::vector<std::string> part(
                codes.begin() + static_cast<ptrdiff_t>(at),
                codes.begin() + static_cast<ptrdiff_t>(std::min(at + kCodesPerQuery, codes.size())));
            ReadCodes(reader, part, fetched);
            if (progress.cancelled()) throw database::DbError(kPatchContext, "the load was cancelled");
        }
    }
    const std::unordered_set<std::string_view> replaced(codes.begin(), codes.end());

    // A row read anew goes among rows whose description begins with the same 20 bytes: where one of them
    // was cut there, the table cannot tell which comes first, and that zone is read anew whole. Zones of
    // the table lie in one piece each (the rows are in description order).
    std::vector<std::pair<size_t, size_t>> zones;  // table rows [first, end) read anew
    {
        std::set<std::string> zonesRead;
        RowReader zoneReader(connection, transaction, ZoneQuery());
        const size_t changedRows = fetched.size();
        for (size_t f = 0; f < changedRows; ++f) {
            const Description whole = fetched[f].wholeDescription();
            if (!whole) continue;
            const std::string zone(WithoutTrailingSpaces(whole->substr(0, PriceRows::kDescriptionLength)));
            if (zonesRead.contains(zone)) continue;
            size_t first = 0, end = rows.size();
            while (first < end) {
                const size_t middle = (first + end) / 2;
                if (ComparePrefix(StoredDescription(rows, middle), whole) < 0)
                    first = middle + 1;
                else
                    end = middle;
            }
            end = first;
            bool unsure = false;
            while (end < rows.size() && ComparePrefix(StoredDescription(rows, end), whole) == 0) {
                unsure = unsure || (!replaced.contains(WithoutTrailingSpaces(rows.code(end))) &&
                                    CompareKeptToFetched(rows, end, fetched[f]) == 0);
                ++end;
            }
            if (!unsure) continue;
            zonesRead.insert(zone);
            zones.emplace_back(first, end);
            ReadZone(zoneReader, zone, fetched);
            if (progress.cancelled()) throw database::DbError(kPatchContext, "the load was cancelled");
        }
    }
    outcome.rowsRead = fetched.size();
    transaction.commit();

    std::sort(fetched.begin(), fetched.end(), FetchedBefore);
    // A row of a changed code in a zone read anew came twice; the union keeps one of two rows that differ
    // in trailing blanks alone.
    fetched.erase(std::unique(fetched.begin(), fetched.end(),
                              [](const FetchedRow& a, const FetchedRow& b) {
                                  return CompareDescriptions(a.wholeDescription(), b.wholeDescription()) == 0 &&
                                         CompareDescriptions(a.code, b.code) == 0 && a.priceValue == b.priceValue;
                              }),
                  fetched.end());
    std::sort(zones.begin(), zones.end());
    size_t zone = 0;
    PriceRows patched;
    patched.sharePricesOf(rows);
    patched.reserve(rows.size() + fetched.size(), rows.textBytes() + fetched.size() * 48);
    progress.setMaximum(static_cast<int64_t>(rows.size()));
    progress.show();
    size_t next = 0;
    // Where each row of the table in service went, and the codes of the rows that left or came: what the
    // search index needs to follow the change without being built anew.
    std::vector<uint32_t> newIndexOf(rows.size() + 1, CodeIndex::kRemoved);
    std::vector<std::string> changedCodes;
    const auto appendFetched = [&](const FetchedRow& row) {
        changedCodes.push_back(row.code);
        if (row.description)
            patched.append(row.code, *row.description, row.price);
        else
            patched.appendWithoutDescription(row.code, row.price);
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        while (zone < zones.size() && zones[zone].second <= i) ++zone;
        if ((zone < zones.size() && zones[zone].first <= i) || replaced.contains(WithoutTrailingSpaces(rows.code(i)))) {
            changedCodes.emplace_back(rows.code(i));
            continue;
        }
        while (next < fetched.size()) {
            const int order = CompareKeptToFetched(rows, i, fetched[next]);
            if (order == 0) throw database::DbError(kPatchContext, "a row's place could not be judged");
            if (order < 0) break;
            appendFetched(fetched[next++]);
        }
        newIndexOf[i] = static_cast<uint32_t>(patched.size());
        patched.appendFrom(rows, i);
        if (i % 65536 == 0) {
            progress.setPosition(static_cast<int64_t>(i));
            if (progress.cancelled()) throw database::DbError(kPatchContext, "the load was cancelled");
        }
    }
    while (next < fetched.size()) appendFetched(fetched[next++]);
    progress.setPosition(static_cast<int64_t>(rows.size()));

    newIndexOf[rows.size()] = static_cast<uint32_t>(patched.size());
    table.replaceRowsPatched(std::move(patched), current, newIndexOf, changedCodes);
    if (current.dayEnds()) table.setDayEnds(*current.dayEnds());
    table.setChangePosition(std::move(lines.position));
    outcome.patched = true;
    progress.hide();
    return outcome;
}

void TrimChangeLog(database::SqlConnection& connection, std::chrono::hours keep) {
    database::Transaction transaction = connection.startTransaction();
    const double days = static_cast<double>(keep.count()) / 24.0;
    {
        database::Statement mark(
            connection.attachment(), transaction,
            "update or insert into PELNOR_PRICE_CHANGES_TRIMMED (id, trimmed_to) values (1, "
            "maxvalue(coalesce((select max(trimmed_to) from PELNOR_PRICE_CHANGES_TRIMMED), 0), "
            "coalesce((select max(seq) from PELNOR_PRICE_CHANGES "
            "where changed_at < current_timestamp - Cast(? As Double Precision)), 0))) matching (id)",
            connection.options().dialect);
        mark.setDouble(0, days);
        mark.execute();
    }
    {
        database::Statement trim(connection.attachment(), transaction,
                                 "delete from PELNOR_PRICE_CHANGES "
                                 "where seq <= (select coalesce(max(trimmed_to), 0) from PELNOR_PRICE_CHANGES_TRIMMED)",
                                 connection.options().dialect);
        trim.execute();
    }
    transaction.commit();
}

}  // namespace catalogue
