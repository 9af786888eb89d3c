#include "window/price_table_model.h"

#include "catalogue/price_table.h"
#include "window/qt_text.h"

namespace window {
namespace {

constexpr int kPriceColumn = 2;

}  // namespace

std::string_view LeadingBlanksRemoved(std::string_view price) {
    const size_t first = price.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string_view() : price.substr(first);
}

PriceTableModel::PriceTableModel(const catalogue::PriceTable& table, QObject* parent)
    : QAbstractTableModel(parent), m_table(table), m_rows(table.rowCount() - 1) {}

int PriceTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int PriceTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : catalogue::PriceTable::kColumns;
}

QVariant PriceTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    // Price texts come padded on the left for a fixed-width display; shown without the padding and
    // aligned right, they line up in any font and the column's width is the figures' own.
    if (role == Qt::DisplayRole && index.column() == kPriceColumn)
        return FromCp1252(LeadingBlanksRemoved(m_table.cell(index.column(), index.row() + 1)));
    if (role == Qt::DisplayRole) return FromCp1252(m_table.cell(index.column(), index.row() + 1));
    if (role == Qt::TextAlignmentRole && index.column() == kPriceColumn)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    return {};
}

QVariant PriceTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
    return FromCp1252(m_table.cell(section, 0));
}

Qt::ItemFlags PriceTableModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void PriceTableModel::refresh() {
    beginResetModel();
    m_rows = m_table.rowCount() - 1;
    endResetModel();
    emit headerDataChanged(Qt::Horizontal, 0, catalogue::PriceTable::kColumns - 1);
}

}  // namespace window
