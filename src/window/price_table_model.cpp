/*
 * Shows a price source as a Qt table model. Each cell is read from the source when a view asks for
 * it and converted from code page 1252; the price column is shown without its left padding and
 * aligned right. The row count is a cached copy that changes only inside a model reset, in refresh
 * or detach, while rowsArrived only repaints rows already counted. After detach the model has no
 * rows and no header texts.
 */
#include "window/price_table_model.h"

#include "catalogue/price_table.h"
#include "front/service_front.h"
#include "window/qt_text.h"

namespace window {
namespace {

// Index of the price among the table's kColumns columns; only this column is trimmed and
// right-aligned.
constexpr int kPriceColumn = 2;

}  // namespace

std::string_view LeadingBlanksRemoved(std::string_view price) {
    const size_t first = price.find_first_not_of(' ');
    // For example, "   4.99" gives "4.99", and an empty or all-blank text gives an empty view. The
    // result points into the caller's text, so it is valid only while that text lives.
    return first == std::string_view::npos ? std::string_view() : price.substr(first);
}

PriceTableModel::PriceTableModel(const front::PriceSource& prices, QObject* parent)
    : QAbstractTableModel(parent), m_prices(&prices), m_rows(prices.rowCount()) {}

int PriceTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int PriceTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : catalogue::PriceTable::kColumns;
}

QVariant PriceTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || m_prices == nullptr) return {};
    // Price texts come padded on the left for a fixed-width display; shown without the padding and
    // aligned right, they line up in any font and the column's width is the figures' own.
    if (role == Qt::DisplayRole) {
        const auto text = m_prices->cell(index.column(), index.row());
        // A cell the source gives no text for is shown empty.
        if (!text) return {};
        return FromCp1252(index.column() == kPriceColumn ? LeadingBlanksRemoved(*text) : *text);
    }
    if (role == Qt::TextAlignmentRole && index.column() == kPriceColumn)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    return {};
}

QVariant PriceTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || m_prices == nullptr) return {};
    return FromCp1252(m_prices->headerText(section));
}

Qt::ItemFlags PriceTableModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void PriceTableModel::refresh() {
    beginResetModel();
    // The count changes between the reset's begin and end, so views drop their indexes before they
    // could see the new count.
    m_rows = m_prices == nullptr ? 0 : m_prices->rowCount();
    endResetModel();
    // The header texts may change with the rows, so every column's header is signalled.
    emit headerDataChanged(Qt::Horizontal, 0, catalogue::PriceTable::kColumns - 1);
}

void PriceTableModel::rowsArrived(int first, int last, bool headerChanged) {
    if (headerChanged) emit headerDataChanged(Qt::Horizontal, 0, catalogue::PriceTable::kColumns - 1);
    // Rows past the cached count are not in the views yet. With 100 rows, first 90 and last 120
    // repaints rows 90 to 99, and first 100 repaints nothing.
    if (m_rows == 0 || first >= m_rows) return;
    emit dataChanged(index(first, 0), index(std::min(last, m_rows - 1), catalogue::PriceTable::kColumns - 1));
}

void PriceTableModel::detach() {
    beginResetModel();
    m_prices = nullptr;
    m_rows = 0;
    endResetModel();
}

}  // namespace window
