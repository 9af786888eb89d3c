#include "window/price_table_model.h"

#include "catalogue/price_table.h"
#include "window/qt_text.h"

namespace window {

PriceTableModel::PriceTableModel(const catalogue::PriceTable& table, QObject* parent)
    : QAbstractTableModel(parent), m_table(table), m_rows(table.rowCount() - 1) {}

int PriceTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }

int PriceTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : catalogue::PriceTable::kColumns;
}

QVariant PriceTableModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return FromCp1252(m_table.cell(index.column(), index.row() + 1));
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
