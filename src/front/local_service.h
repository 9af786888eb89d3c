/*
 * Declares the in-process front end. LocalPrices pages through the core's price table with the
 * header row hidden, and LocalService owns the core, its view list and two timers parented to the
 * caller's QObject. Most ServiceFront calls forward one to one to the core, its terminal list or
 * its configuration. The member declaration order carries the construction and destruction order
 * that the constructor and destructor rely on.
 */
#pragma once

#include <QObject>
#include <filesystem>
#include <memory>
#include <vector>

#include "front/service_front.h"
#include "terminal/service.h"
#include "terminal/service_views.h"

class QTimer;

namespace catalogue {
class ProgressReporter;
}

namespace service_loop {
class QueryWakeup;
}

namespace front {

// The price table in service, read in place.
class LocalPrices final : public PriceSource {
public:
    explicit LocalPrices(const catalogue::PriceTable& table) : m_table(table) {}

    // Row 0 of the table is the header, so a table of 5 rows gives 4 data rows.
    [[nodiscard]] int rowCount() const override { return m_table.rowCount() - 1; }
    [[nodiscard]] std::string_view headerText(int column) const override { return m_table.cell(column, 0); }
    [[nodiscard]] std::optional<std::string_view> cell(int column, int row) const override {
        // Data row r reads table row r + 1, so data row 0 is the first row after the header.
        return m_table.cell(column, row + 1);
    }
    [[nodiscard]] bool loaded() const override { return m_table.hasCompletedLoad(); }
    void visitPrices(const std::function<void(std::string_view)>& visit) const override;
    void find(std::string_view text, std::optional<std::size_t> after,
              std::function<void(std::optional<catalogue::FoundRow>)> found) override;

private:
    // Held by reference: the core's table must outlive this view.
    const catalogue::PriceTable& m_table;
};

// The service core in this process, driven by its two timers (Timer2 ticks, Timer1 refreshes the
// terminal list once start-up reached it) and answering queries the moment they arrive.
class LocalService final : public ServiceFront {
public:
    // views hear everything the core reports, in their order; timerParent owns the two timers. Every
    // reference must outlive the service.
    LocalService(terminal::Library& library, terminal::ShopDatabase& database, terminal::OperatorPrompt& prompt,
                 std::vector<terminal::ServiceView*> views, catalogue::ProgressReporter& progress,
                 std::filesystem::path programDir, QObject& timerParent);
    ~LocalService() override;
    LocalService(const LocalService&) = delete;
    LocalService& operator=(const LocalService&) = delete;

    // Direct access to the core, outside the ServiceFront interface.
    [[nodiscard]] terminal::Service& core() { return m_service; }

    void startUp() override { m_service.startUp(); }
    void startServer() override { m_service.startServer(); }
    void reloadPrices() override { m_service.reloadPrices(); }
    [[nodiscard]] bool loadRunning() const override { return m_service.loadRunning(); }
    [[nodiscard]] std::optional<terminal::LoadReport> lastLoad() const override { return m_service.lastLoad(); }
    void setCurrency(const std::string& currency) override { m_service.setCurrency(currency); }
    void selectRow(int row) override { m_service.selectRow(row); }
    [[nodiscard]] int32_t terminalAt(int row) const override { return m_service.terminals().idAt(row); }
    [[nodiscard]] int32_t selectedTerminal() const override { return m_service.terminals().selected(); }
    [[nodiscard]] std::string terminalName(int32_t id) const override;
    [[nodiscard]] std::string terminalLabel(int32_t id) const override { return m_service.config().terminalLabel(id); }
    [[nodiscard]] terminal::IndicatorState indicator(terminal::Indicator indicator) const override {
        return m_service.config().state(indicator);
    }
    void request(terminal::RecordKind kind) override;
    terminal::SendOutcome send(const Record& record, const terminal::SendIntent& intent,
                               std::optional<int32_t> to) override;
    [[nodiscard]] PriceSource& prices() override { return m_prices; }
    [[nodiscard]] bool confirmClose() override { return m_service.confirmClose(); }

private:
    // Starts the terminal list's timer when start-up reaches the list.
    class ListTimerStart final : public terminal::ServiceView {
    public:
        // Keeps a reference to the service's timer pointer, so it reads that field's current value
        // each time it is called.
        explicit ListTimerStart(QTimer*& timer) : m_timer(timer) {}
        // Log lines are ignored; only the refresh report matters here.
        void logAppended(const std::string&) override {}
        void terminalRefreshStarted() override;

    private:
        QTimer*& m_timer;
    };

    terminal::Library& m_library;
    // Declared before m_listTimerStart, which refers to it, and created in the initializer list,
    // so it is set before the starter exists.
    QTimer* m_terminalListTimer = nullptr;
    ListTimerStart m_listTimerStart;
    terminal::ServiceViews m_views;
    // Built from m_views, so it is declared after it; it is destroyed after m_queryWakeup and
    // m_prices, which refer to it.
    terminal::Service m_service;
    LocalPrices m_prices;
    QTimer* m_tickTimer = nullptr;
    // Owned here with no Qt parent; as the last member it is destroyed first, ahead of the core it
    // calls.
    std::unique_ptr<service_loop::QueryWakeup> m_queryWakeup;
};

}  // namespace front
