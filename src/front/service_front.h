#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "catalogue/price_find.h"
#include "terminal/config_exchange.h"
#include "terminal/config_records.h"
#include "terminal/load_report.h"

namespace front {

// One of the three configuration records, as a front end edits and sends it.
using Record = std::variant<terminal::NetworkFields, terminal::UpdateFields, terminal::ParamFields>;

// The price table as a front end pages through it. Texts are code page 1252; row 0 of the table is
// the header, data rows count from 0 here.
class PriceSource {
public:
    virtual ~PriceSource() = default;

    [[nodiscard]] virtual int rowCount() const = 0;
    [[nodiscard]] virtual std::string_view headerText(int column) const = 0;
    // Code, description and price of a data row; none while the row is still on its way (an attached
    // front end asks for its page, and rowsArrived names it when it is there).
    [[nodiscard]] virtual std::optional<std::string_view> cell(int column, int row) const = 0;
    // A load completed since the program started (the header shows it).
    [[nodiscard]] virtual bool loaded() const = 0;
    // Every price text at hand (all of them in process; the pages fetched so far when attached).
    virtual void visitPrices(const std::function<void(std::string_view)>& visit) const = 0;
    // The core's find, the answer handed to found (at once, or later when attached; none: no row holds it).
    virtual void find(std::string_view text, std::optional<std::size_t> after,
                      std::function<void(std::optional<catalogue::FoundRow>)> found) = 0;
    // Called with the first and last data row of a page that arrived, and whether the header texts changed.
    void onRowsArrived(std::function<void(int, int, bool)> arrived) { m_rowsArrived = std::move(arrived); }

protected:
    void rowsArrived(int first, int last, bool headerChanged) const {
        if (m_rowsArrived) m_rowsArrived(first, last, headerChanged);
    }

private:
    std::function<void(int, int, bool)> m_rowsArrived;
};

// The service as a front end (the operator window) sees it: what it may ask and where it reads what
// the service is doing. Two kinds: the core running in this process, or a running service reached over
// its console's API. What the service reports comes back through the terminal::ServiceView given to
// the implementation; every rule (what a send may do, the time-outs, the find) is the core's.
class ServiceFront {
public:
    virtual ~ServiceFront() = default;

    // Starts the core, or reaches the service; the view hears the outcome.
    virtual void startUp() = 0;
    // Empty in process; else where the service was reached, as the operator reads it ("http://...").
    [[nodiscard]] virtual std::string attachedTo() const { return {}; }
    // Attached: whether the service answers now.
    [[nodiscard]] virtual bool reachable() const { return true; }

    // The operator's second try at starting the terminal server.
    virtual void startServer() = 0;
    virtual void reloadPrices() = 0;
    [[nodiscard]] virtual bool loadRunning() const = 0;
    [[nodiscard]] virtual std::optional<terminal::LoadReport> lastLoad() const = 0;
    // The currency text of the answers, as the operator typed it (code page 1252).
    virtual void setCurrency(const std::string& currency) = 0;

    // The terminal list: the operator's choice of a row, the terminal of a row and the selection.
    virtual void selectRow(int row) = 0;
    [[nodiscard]] virtual int32_t terminalAt(int row) const = 0;
    [[nodiscard]] virtual int32_t selectedTerminal() const = 0;
    // The name from a terminal's hello (code page 1252), empty when not known.
    [[nodiscard]] virtual std::string terminalName(int32_t id) const = 0;
    // A terminal as the operator knows it: its row in the list and its name, or "terminal N" once gone.
    [[nodiscard]] virtual std::string terminalLabel(int32_t id) const = 0;
    [[nodiscard]] virtual terminal::IndicatorState indicator(terminal::Indicator indicator) const = 0;

    // Asks the selected terminal for a record; a refusal is shown to the operator.
    virtual void request(terminal::RecordKind kind) = 0;
    // Sends a record to terminal `to`, or to the selected terminal when none: the core's outcome (a
    // question for the operator comes back as Ask, to be sent again with the answer).
    virtual terminal::SendOutcome send(const Record& record, const terminal::SendIntent& intent,
                                       std::optional<int32_t> to) = 0;

    [[nodiscard]] virtual PriceSource& prices() = 0;
    // Before the window closes: true lets it close.
    [[nodiscard]] virtual bool confirmClose() = 0;
};

}  // namespace front
