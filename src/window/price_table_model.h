#pragma once

#include <QAbstractTableModel>
#include <string_view>

namespace front {
class PriceSource;
}

namespace window {

// A price text as the grid shows it: without the blanks that pad it on the left.
[[nodiscard]] std::string_view LeadingBlanksRemoved(std::string_view price);

// The price table as a Qt model, read from the service's price source: in place in process, page by
// page when attached. Nothing is copied per cell.
class PriceTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit PriceTableModel(const front::PriceSource& prices, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(PriceTableModel)

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The table's rows or header texts changed: read them anew.
    void refresh();
    // Rows first to last, which were on their way, are there now; with them perhaps the header's texts.
    void rowsArrived(int first, int last, bool headerChanged);
    // The source goes before the model: from now on the model shows nothing.
    void detach();

private:
    const front::PriceSource* m_prices;
    int m_rows;  // as of the last refresh, so the views never see a count that moved under them
};

}  // namespace window
