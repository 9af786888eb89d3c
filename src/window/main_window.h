#pragma once

#include <QMainWindow>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "front/service_front.h"
#include "terminal/language.h"
#include "terminal/service.h"
#include "terminal/service_view.h"
#include "window/progress_bar_reporter.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableView;

namespace front {
class LocalService;
}

namespace terminal {
class Library;
class OperatorPrompt;
class ShopDatabase;
}  // namespace terminal

namespace window {

class Cp1252Validator;
class IndicatorShape;
class PriceTableModel;

// The operator window: the log, the price table, the terminal list and the configuration page. It is a
// front end of the service: every handler reads the controls, asks the service and shows what the
// service reports back, whether the core runs in this process or the window is attached to a running
// service.
class TFLumevar final : public QMainWindow, private terminal::ServiceView {
    Q_OBJECT
public:
    // Makes the service the window fronts, given the view that shows what it reports and the reporter of
    // a load's progress.
    using FrontMaker = std::function<std::unique_ptr<front::ServiceFront>(terminal::ServiceView& view,
                                                                          catalogue::ProgressReporter& progress)>;
    TFLumevar(terminal::OperatorPrompt& prompt, const FrontMaker& makeFront, QWidget* parent = nullptr);
    // With the core in this process. The references must outlive the window. programDir holds the
    // settings files (tq730.ini). An observer (the web console) hears everything the core tells the
    // window, after the window.
    TFLumevar(terminal::Library& library, terminal::ShopDatabase& database, terminal::OperatorPrompt& prompt,
              std::filesystem::path programDir, QWidget* parent = nullptr, terminal::ServiceView* observer = nullptr);
    ~TFLumevar() override;
    Q_DISABLE_COPY_MOVE(TFLumevar)

    // Start-up: call once, after construction and before show(). Its boxes appear
    // while the window is not yet on screen.
    void startUp();
    // True when start-up could not open the database and has shown why: the program ends without
    // showing the window, and a close no longer asks.
    [[nodiscard]] bool endRequested() const { return m_endRequested; }

    // The core in this process; only for a window made with it.
    [[nodiscard]] terminal::Service& service();
    [[nodiscard]] front::ServiceFront& front() { return *m_front; }

    // Every log line, as it comes (code page 1252): MemoRecv keeps only the last kLogLines of them,
    // so the program hands the whole log on, to standard output.
    void setLogCopy(std::function<void(const std::string&)> copy) { m_logCopy = std::move(copy); }
    static constexpr int kLogLines = 10000;
    // A reload that the operator did not ask for (timer, database event).
    void requestReload(terminal::LoadTrigger trigger) { service().requestReload(trigger); }
    // A line of the log from outside the core (code page 1252), through the core so every view has it.
    void appendLog(const std::string& line, terminal::LogPriority priority = terminal::LogPriority::Info) {
        service().appendLog(line, priority);
    }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void buildLogPage(QWidget* page);
    void buildProductsPage(QWidget* page);
    void buildConfigurationPage(QWidget* page);
    void applyTabOrder();
    void bindToService();
    void buildStatusLine();
    void buildFindBox(QWidget* page);

    // The three configuration groups, in the order of m_readFrom.
    enum Group { Ethernet, Update, Extras };
    void noteReadFrom(Group group, int32_t id);
    // The group's caption as the language file set it.
    [[nodiscard]] QString groupCaption(Group group) const;
    void showReadFrom();
    // Sends the group's values, asking each question the core raises (values read from another
    // terminal, a Terminal IP another one reported) and sending again once answered yes.
    // send(intent, none) sends to the selected terminal; send(intent, id) to that one.
    void sendAsking(Group group, const front::Record& record);
    void widenPriceColumn();
    void findNext();
    void showLoadStatus();

    [[nodiscard]] terminal::NetworkFields networkFields() const;
    [[nodiscard]] terminal::UpdateFields updateFields() const;
    [[nodiscard]] terminal::ParamFields paramFields() const;

    void logAppended(const std::string& line) override;
    void indicatorChanged(terminal::Indicator indicator, terminal::IndicatorState state) override;
    void networkConfigShown(const terminal::NetworkFields& fields) override;
    void updateConfigShown(const terminal::UpdateFields& fields) override;
    void parametersShown(const terminal::ParamFields& fields) override;
    void terminalsRefreshed(const std::vector<std::string>& rows, int selectedRow) override;
    void startEnabledChanged(bool enabled) override;
    void currencyLoaded(const std::string& currency) override;
    void languageLoaded(const terminal::LanguageTexts& texts) override;
    void priceTableChanged() override;
    void loadStarted(terminal::LoadTrigger trigger) override;
    void loadFinished(const terminal::LoadReport& report) override;
    void quitRequested() override;
    void serviceReachableChanged(bool reachable) override;
    void showAttachment();

    QListWidget* m_terminalList = nullptr;
    QTabWidget* m_pages = nullptr;
    QPlainTextEdit* m_log = nullptr;
    QTableView* m_grid = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLineEdit* m_currency = nullptr;
    Cp1252Validator* m_currencyValidator = nullptr;
    QPushButton* m_reload = nullptr;
    QLineEdit* m_find = nullptr;
    QLabel* m_loadStatus = nullptr;
    std::array<QLabel*, 3> m_readFromLabels{};
    // Each record field's edit, or check box for a flag, in the order of the record's field table.
    std::array<QWidget*, std::size(terminal::kConfigFields)> m_networkEdits{};
    std::array<QWidget*, std::size(terminal::kUpdConfigFields)> m_updateEdits{};
    std::array<QWidget*, std::size(terminal::kParamFields)> m_paramBoxes{};
    std::array<IndicatorShape*, terminal::kIndicatorCount> m_indicators{};  // Shape5 to Shape9, by terminal::Indicator
    QAction* m_start = nullptr;

    struct ReadFrom {
        int32_t id;
        std::string label;  // as named when the record arrived; the terminal may be gone since
    };
    std::array<std::optional<ReadFrom>, 3> m_readFrom;
    terminal::StatusLineTexts m_statusTexts;  // in the language loaded

    terminal::OperatorPrompt& m_prompt;
    std::function<void(const std::string&)> m_logCopy;
    std::optional<ProgressBarReporter> m_progress;
    std::unique_ptr<front::ServiceFront> m_front;
    PriceTableModel* m_model = nullptr;
    bool m_endRequested = false;
};

}  // namespace window
