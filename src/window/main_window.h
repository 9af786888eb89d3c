#pragma once

#include <array>
#include <filesystem>
#include <optional>

#include <QMainWindow>

#include "terminal/service.h"
#include "terminal/service_view.h"
#include "window/progress_bar_reporter.h"

class QAction;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QTabWidget;
class QTableView;
class QTimer;

namespace terminal {
class Library;
class OperatorPrompt;
class ShopDatabase;
}  // namespace terminal

namespace window {

class IndicatorShape;
class PriceTableModel;

// The operator window: the log, the price table, the terminal list and the configuration page, with
// the two timers. It owns the service core; every handler reads the controls, calls the core and
// shows what the core reports back.
class TFLumevar final : public QMainWindow, private terminal::ServiceView {
    Q_OBJECT
public:
    // The references must outlive the window. programDir holds the settings files (tq730.ini).
    TFLumevar(terminal::Library& library, terminal::ShopDatabase& database, terminal::OperatorPrompt& prompt,
              std::filesystem::path programDir, QWidget* parent = nullptr);
    ~TFLumevar() override;
    Q_DISABLE_COPY_MOVE(TFLumevar)

    // Start-up (FormCreate): call once, after construction and before show(). Its boxes appear
    // while the window is not yet on screen.
    void formCreate();
    // True when start-up could not open the database and has shown why: the program ends without
    // showing the window, and a close no longer asks.
    [[nodiscard]] bool endRequested() const { return m_endRequested; }

    [[nodiscard]] const terminal::Service& service() const { return *m_service; }
    // A reload that the operator did not ask for (timer, database event).
    void requestReload(terminal::LoadTrigger trigger) { m_service->requestReload(trigger); }
    // A line of the log from outside the core (code page 1252).
    void appendLog(const std::string& line) { logAppended(line); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void buildLogPage(QWidget* page);
    void buildProductsPage(QWidget* page);
    void buildConfigurationPage(QWidget* page);
    void applyTabOrder();
    void bindToService();

    [[nodiscard]] terminal::NetworkFields networkFields() const;
    [[nodiscard]] terminal::UpdateFields updateFields() const;
    [[nodiscard]] terminal::ParamFields paramFields() const;

    void logAppended(const std::string& line) override;
    void indicatorChanged(terminal::Indicator indicator, terminal::IndicatorColour colour) override;
    void networkConfigShown(const terminal::NetworkFields& fields) override;
    void updateConfigShown(const terminal::UpdateFields& fields) override;
    void parametersShown(const terminal::ParamFields& fields) override;
    void terminalsRefreshed(const std::vector<std::string>& rows, int selectedRow) override;
    void startEnabledChanged(bool enabled) override;
    void terminalTimerEnabled() override;
    void currencyLoaded(const std::string& currency) override;
    void languageLoaded(const terminal::LanguageTexts& texts) override;
    void columnWidthsSet(const std::array<int, 3>& widths) override;
    void priceTableChanged() override;
    void quitRequested() override;

    QListWidget* m_terminalList = nullptr;
    QTabWidget* m_pages = nullptr;
    QPlainTextEdit* m_log = nullptr;
    QTableView* m_grid = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLineEdit* m_currency = nullptr;
    std::array<QLineEdit*, 8> m_networkEdits{};  // Edit16, 17, 18, 19, 20, 22, 23, then Edit21
    std::array<QLineEdit*, 6> m_updateEdits{};   // Edit10 to Edit15
    QCheckBox* m_dynamicIp = nullptr;
    QCheckBox* m_findServer = nullptr;
    std::array<IndicatorShape*, 5> m_indicators{};  // Shape5 to Shape9
    QAction* m_start = nullptr;
    QTimer* m_timer1 = nullptr;
    QTimer* m_timer2 = nullptr;

    std::optional<ProgressBarReporter> m_progress;
    std::optional<terminal::Service> m_service;
    PriceTableModel* m_model = nullptr;
    bool m_endRequested = false;
};

}  // namespace window
