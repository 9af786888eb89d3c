#pragma once

#include <QAbstractTableModel>
#include <string_view>

namespace catalogue {
class PriceTable;
}

namespace window {

// A price text as the grid shows it: without the blanks that pad it on the left.
[[nodiscard]] std::string_view LeadingBlanksRemoved(std::string_view price);

// The price table as a Qt model, read in place: row 0 of the table is the horizontal header, the
// model's rows are the table's rows from 1 on. Nothing is copied per cell.
class PriceTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit PriceTableModel(const catalogue::PriceTable& table, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(PriceTableModel)

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The table's rows or header texts changed: read them anew.
    void refresh();

private:
    const catalogue::PriceTable& m_table;
    int m_rows;  // as of the last refresh, so the views never see a count that moved under them
};

}  // namespace window
