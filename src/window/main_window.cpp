#include "window/main_window.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "catalogue/price_rows.h"
#include "catalogue/price_table.h"
#include "common/cp1252.h"
#include "front/local_service.h"
#include "terminal/config_exchange.h"
#include "terminal/library.h"
#include "terminal/operator_prompt.h"
#include "window/cp1252_validator.h"
#include "window/indicator_shape.h"
#include "window/price_table_model.h"
#include "window/qt_text.h"

namespace window {
namespace {

constexpr int kClientWidth = 623;
constexpr int kClientHeight = 433;
constexpr int kGridRowHeight = 18;
constexpr int kListRowHeight = 13;
const QColor kHeaderBeforeLoad(255, 255, 128);
const QColor kHeaderAfterLoad(255, 255, 0);
const QColor kIndicatorConfirmed(0, 128, 0);
const QColor kIndicatorWaiting(255, 255, 0);
const QColor kIndicatorTimedOut(255, 0, 0);  // no answer within the exchange's time-out
const QColor kIndicatorIdle(192, 192, 192);  // no exchange yet: neither confirmed nor waiting
// The price grid's designed height, and the strip at its bottom that the find box takes while open.
constexpr int kGridHeight = 361;
constexpr int kFindStrip = 25;
// The price grid's columns as start-up sets them: code, description, price (widened to fit its figures).
constexpr std::array<int, catalogue::PriceTable::kColumns> kColumnWidths{100, 260, 60};
// What the currency text may hold: the answer's price buffer carries 100 bytes.
constexpr int kCurrencyBytes = QX_ANSWER_TEXT;
constexpr const char* kNotReadYet = "not read yet";
constexpr const char* kWindowTitle = "Servidor de Terminais de Consulta Pelnor Versão 14.10du";

// An engine's message may run over several lines; the status line shows it on one.
QString OneLine(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.simplified();
}

QString Seconds(std::chrono::milliseconds duration) {
    return QString::number(double(duration.count()) / 1000.0, 'f', duration.count() < 10000 ? 2 : 1) +
           QStringLiteral(" s");
}

// Every control sits where it was designed, in pixels relative to its parent's client area.
template <class Widget>
Widget* Place(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* widget = new Widget(parent);  // owned by parent
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(left, top, width, height);
    // Captions come from a settings file: shown as they are, never read as markup.
    if constexpr (std::is_base_of_v<QLabel, Widget>) widget->setTextFormat(Qt::PlainText);
    return widget;
}

template <class Widget>
Widget* Place(QWidget* parent, const char* name, int left, int top, int width, int height, const char* text) {
    Widget* widget = Place<Widget>(parent, name, left, top, width, height);
    if constexpr (std::is_base_of_v<QGroupBox, Widget>)
        widget->setTitle(QString::fromUtf8(text));
    else
        widget->setText(QString::fromUtf8(text));
    return widget;
}

// The list's rows are 13 pixels high, whatever the font asks for.
class FixedRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), kListRowHeight};
    }
};

QColor IndicatorColour(terminal::IndicatorState state) {
    switch (state) {
        case terminal::IndicatorState::Waiting:
            return kIndicatorWaiting;
        case terminal::IndicatorState::TimedOut:
            return kIndicatorTimedOut;
        case terminal::IndicatorState::Idle:
            return kIndicatorIdle;
        case terminal::IndicatorState::Confirmed:
            break;
    }
    return kIndicatorConfirmed;
}

void SetCaption(QWidget* control, const QString& text) {
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        // Buttons and check boxes grow with a longer caption (another language's), never cutting it.
        button->setText(text);
        int needed = button->sizeHint().width();
        if (qobject_cast<QPushButton*>(button))
            needed = button->fontMetrics().horizontalAdvance(QString(text).remove(QLatin1Char('&'))) +
                     2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        button->resize(std::max(button->width(), needed), button->height());
    } else if (auto* label = qobject_cast<QLabel*>(control)) {
        // Labels grow with their text, as the designed ones were sized to theirs.
        label->setText(text);
        label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
    } else if (auto* group = qobject_cast<QGroupBox*>(control))
        group->setTitle(text);
}

// The designed labels of the record fields: where each starts and how wide it is. A label for a field
// added since sits at its group's label column, as wide as its caption.
struct DesignedLabel {
    const char* name;
    int left;
    int width;
};
constexpr DesignedLabel kDesignedLabels[] = {{"LabServIP", 9, 52},      {"LabCliIP", 9, 45},   {"LabNetMask", 8, 85},
                                             {"LabText1", 9, 36},       {"LabText2", 9, 36},   {"LabText3", 9, 36},
                                             {"LabText4", 9, 36},       {"LabTimeExi", 9, 56}, {"LabGateway", 16, 45},
                                             {"LabNameServer", 16, 62}, {"LabTCName", 16, 71}, {"LabSrv", 16, 57},
                                             {"LabUsr", 16, 62},        {"LabPass", 16, 57}};

// A group of record fields one below the other: a label beside each edit, 24 pixels apart.
struct FieldColumn {
    int labelLeft;
    int editLeft;
    int editWidth;
};
constexpr int kFirstFieldTop = 24;
constexpr int kFieldSpacing = 24;

// The labels first, then the edits, so the controls keep their designed order among the group's children.
template <class Fields, size_t N>
void PlaceFieldRows(QWidget* group, const terminal::RecordField<Fields> (&table)[N], FieldColumn column,
                    std::array<QWidget*, N>& edits) {
    for (size_t i = 0; i < N; ++i) {
        const auto& field = table[i];
        const int top = kFirstFieldTop + kFieldSpacing * int(i);
        const auto designed =
            std::find_if(std::begin(kDesignedLabels), std::end(kDesignedLabels),
                         [&](const DesignedLabel& l) { return std::strcmp(l.name, field.languageKey) == 0; });
        const bool known = designed != std::end(kDesignedLabels);
        auto* label = Place<QLabel>(group, field.languageKey, known ? designed->left : column.labelLeft, top,
                                    known ? designed->width : 0, 13, field.caption);
        if (!known) label->resize(label->sizeHint().width(), label->height());
    }
    for (size_t i = 0; i < N; ++i) {
        const auto& field = table[i];
        const int top = kFirstFieldTop + kFieldSpacing * int(i);
        if (field.kind == terminal::FieldKind::Flag)
            edits[i] =
                Place<QCheckBox>(group, field.control, column.editLeft, top, column.editWidth, 17, field.caption);
        else
            edits[i] =
                Place<QLineEdit>(group, field.control, column.editLeft, top, column.editWidth, 21, field.initialText);
    }
}

// Flags side by side, each check box captioned by itself.
template <class Fields, size_t N>
void PlaceFlagRow(QWidget* group, const terminal::RecordField<Fields> (&table)[N], std::array<QWidget*, N>& boxes) {
    constexpr int kLeft = 16, kStep = 112;
    for (size_t i = 0; i < N; ++i)
        boxes[i] =
            Place<QCheckBox>(group, table[i].control, kLeft + kStep * int(i), kFirstFieldTop, 97, 17, table[i].caption);
}

// The fields as the controls hold them, and the controls showing a record's fields.
template <class Fields, size_t N>
Fields FieldsOf(const terminal::RecordField<Fields> (&table)[N], const std::array<QWidget*, N>& controls) {
    Fields fields{};
    for (size_t i = 0; i < N; ++i) {
        if (table[i].kind == terminal::FieldKind::Flag)
            fields.*table[i].flag = qobject_cast<QCheckBox*>(controls[i])->isChecked();
        else if constexpr (terminal::kHasTextFields<Fields>)
            fields.*table[i].text = ToUtf8(qobject_cast<QLineEdit*>(controls[i])->text());
    }
    return fields;
}

template <class Fields, size_t N>
void ShowFields(const terminal::RecordField<Fields> (&table)[N], const Fields& fields,
                const std::array<QWidget*, N>& controls) {
    for (size_t i = 0; i < N; ++i) {
        if (table[i].kind == terminal::FieldKind::Flag)
            qobject_cast<QCheckBox*>(controls[i])->setChecked(fields.*table[i].flag);
        else if constexpr (terminal::kHasTextFields<Fields>)
            qobject_cast<QLineEdit*>(controls[i])->setText(QString::fromStdString(fields.*table[i].text));
    }
}

}  // namespace

TFLumevar::TFLumevar(terminal::OperatorPrompt& prompt, const FrontMaker& makeFront, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_prompt(prompt) {
    setObjectName(QStringLiteral("FLumevar"));
    setWindowTitle(QString::fromUtf8(kWindowTitle));
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(11);
    setFont(font);

    buildControls();
    m_progress.emplace(*m_progressBar);
    m_front = makeFront(*this, *m_progress);
    m_model = new PriceTableModel(m_front->prices(), this);  // owned by the window
    m_grid->setModel(m_model);
    m_front->prices().onRowsArrived([this](int first, int last, bool headerChanged) {
        m_model->rowsArrived(first, last, headerChanged);
        widenPriceColumn();
    });
    priceTableChanged();
    bindToService();
    applyTabOrder();
    buildStatusLine();

    move(253, 191);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

TFLumevar::TFLumevar(terminal::Library& library, terminal::ShopDatabase& database, terminal::OperatorPrompt& prompt,
                     std::filesystem::path programDir, QWidget* parent, terminal::ServiceView* observer)
    : TFLumevar(
          prompt,
          [&](terminal::ServiceView& view, catalogue::ProgressReporter& progress) {
              std::vector<terminal::ServiceView*> views{&view};
              if (observer != nullptr) views.push_back(observer);
              return std::make_unique<front::LocalService>(library, database, prompt, std::move(views), progress,
                                                           std::move(programDir), *this);
          },
          parent) {}

TFLumevar::~TFLumevar() {
    // The controls go before the service whose table and signals they use.
    std::unique_ptr<QWidget> controls(takeCentralWidget());
    m_model->detach();
}

terminal::Service& TFLumevar::service() {
    return dynamic_cast<front::LocalService&>(*m_front).core();
}

void TFLumevar::startUp() {
    for (size_t column = 0; column < kColumnWidths.size(); ++column)
        m_grid->setColumnWidth(int(column), kColumnWidths[column]);
    m_front->startUp();
    showAttachment();
}

void TFLumevar::closeEvent(QCloseEvent* event) {
    if (m_endRequested || m_front->confirmClose())
        event->accept();
    else
        event->ignore();
}

void TFLumevar::buildControls() {
    m_start = menuBar()->addAction(QStringLiteral("Inicio"));
    m_start->setObjectName(QStringLiteral("Start"));

    auto* client = new QWidget(this);  // owned by the window
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setFixedSize(kClientWidth, kClientHeight);
    setCentralWidget(client);

    // The list's label takes the top of the list's designed place.
    auto* listLabel = Place<QLabel>(client, "LabTerminals", 8, 0, 121, 13, "Terminais");
    m_terminalList = Place<QListWidget>(client, "ListBConec", 8, 16, 121, 409);
    listLabel->setBuddy(m_terminalList);
    m_terminalList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_terminalList->setUniformItemSizes(true);
    m_terminalList->setItemDelegate(new FixedRowDelegate(m_terminalList));  // owned by the list

    m_pages = Place<QTabWidget>(client, "PageControl1", 136, 0, 481, 425);
    const std::array<std::pair<const char*, const char*>, 3> pages{
        {{"TabSheet4", "Recebidos"}, {"TabSheet1", "Produtos"}, {"TabSheet6", "Configuração"}}};
    for (const auto& [name, caption] : pages) {
        auto* page = new QWidget;  // owned by the page control from addTab on
        page->setObjectName(QString::fromLatin1(name));
        m_pages->addTab(page, QString::fromUtf8(caption));
    }
    buildLogPage(m_pages->widget(0));
    buildProductsPage(m_pages->widget(1));
    buildConfigurationPage(m_pages->widget(2));
    m_pages->setCurrentIndex(1);
}

void TFLumevar::buildLogPage(QWidget* page) {
    m_log = Place<QPlainTextEdit>(page, "MemoRecv", 8, 8, 457, 361);
    m_log->setReadOnly(true);  // what happened, not a place to type
    m_log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A day's traffic would grow the memo without end: it keeps the last lines, the log copy all.
    m_log->setMaximumBlockCount(kLogLines);
    m_log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* clear = Place<QPushButton>(page, "BtnClearMemo", 8, 376, 49, 17, "&Limpar");
    connect(clear, &QPushButton::clicked, m_log, &QPlainTextEdit::clear);
}

void TFLumevar::buildProductsPage(QWidget* page) {
    m_grid = Place<QTableView>(page, "StringGrid1", 8, 8, 457, kGridHeight);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setShowGrid(true);
    m_grid->setTabKeyNavigation(true);
    m_grid->setWordWrap(false);
    m_grid->setTextElideMode(Qt::ElideNone);
    m_grid->verticalHeader()->hide();
    // Fixed, equal rows: positions are computed, never measured, so a million rows scroll smoothly.
    m_grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_grid->verticalHeader()->setMinimumSectionSize(1);
    m_grid->verticalHeader()->setDefaultSectionSize(kGridRowHeight);
    QHeaderView* header = m_grid->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setFixedHeight(kGridRowHeight);
    header->setStretchLastSection(false);
    for (const auto& [column, width] : {std::pair{0, 83}, {1, 308}, {2, 57}}) header->resizeSection(column, width);

    m_progressBar = Place<QProgressBar>(page, "Progresso", 9, 376, 282, 19);
    m_progressBar->setMinimum(0);
    m_progressBar->setTextVisible(false);
    m_progressBar->hide();
    m_reload = Place<QPushButton>(page, "BtnProdRel", 312, 376, 60, 19, "&Recarregar");
    connect(m_reload, &QPushButton::clicked, this, [this] { m_front->reloadPrices(); });
    auto* currencyLabel = Place<QLabel>(page, "LabCurrency", 384, 380, 33, 13, "Moeda");
    m_currency = Place<QLineEdit>(page, "EdtCurrency", 432, 376, 33, 21, "R$");
    m_currencyValidator = new Cp1252Validator(m_currency, kCurrencyBytes);  // owned by the edit
    m_currency->setValidator(m_currencyValidator);
    // Queued: the box opens after the edit has finished with the key or the paste it refused.
    connect(
        m_currency, &QLineEdit::inputRejected, this,
        [this, currencyLabel] {
            m_prompt.showMessageUtf8(ToUtf8(currencyLabel->text()) + ": " + m_currencyValidator->refusal());
        },
        Qt::QueuedConnection);
    buildFindBox(page);
}

void TFLumevar::buildFindBox(QWidget* page) {
    // Shown by Ctrl+F in a strip the grid gives up at its bottom while the box is open, so that it never
    // covers a row (a price under it could not be read).
    m_find = Place<QLineEdit>(page, "EdtFind", 295, 346, 170, 21);
    m_find->setPlaceholderText(QStringLiteral("Find code or description"));
    m_find->setClearButtonEnabled(true);
    m_find->hide();
    connect(m_find, &QLineEdit::returnPressed, this, [this] { findNext(); });
    connect(m_find, &QLineEdit::textChanged, this, [this] { m_find->setStyleSheet(QString()); });
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), m_find, nullptr, nullptr, Qt::WidgetShortcut);
    connect(close, &QShortcut::activated, this, [this] {
        m_find->hide();
        m_grid->resize(m_grid->width(), kGridHeight);
        m_grid->setFocus();
    });

    auto* open = new QShortcut(QKeySequence::Find, this);  // owned by the window
    open->setObjectName(QStringLiteral("FindShortcut"));
    connect(open, &QShortcut::activated, this, [this] {
        m_pages->setCurrentWidget(m_grid->parentWidget());
        m_grid->resize(m_grid->width(), kGridHeight - kFindStrip);
        m_find->show();
        m_find->raise();
        m_find->setFocus(Qt::ShortcutFocusReason);
        m_find->selectAll();
    });
    auto* reload = new QShortcut(QKeySequence(Qt::Key_F5), this);  // owned by the window
    reload->setObjectName(QStringLiteral("ReloadShortcut"));
    connect(reload, &QShortcut::activated, this, [this] {
        if (m_reload->isEnabled() && !m_front->loadRunning()) m_front->reloadPrices();
    });
}

void TFLumevar::buildStatusLine() {
    // Under the pages, outside the designed client area, which keeps its size.
    statusBar()->setSizeGripEnabled(false);
    m_loadStatus = new QLabel(statusBar());  // owned by the status bar from addWidget on
    m_loadStatus->setObjectName(QStringLiteral("LabLoadStatus"));
    m_loadStatus->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(m_loadStatus, 1);
    showLoadStatus();
}

void TFLumevar::buildConfigurationPage(QWidget* page) {
    auto* ethernet = Place<QGroupBox>(page, "GrpEthernet", 8, 8, 217, 313, "Ethernet");
    // Top to bottom as the record's table lists them; Edit21, the display time, below the four texts.
    PlaceFieldRows(ethernet, terminal::kConfigFields, {9, 96, 115}, m_networkEdits);
    auto* getCfg = Place<QPushButton>(ethernet, "BtnGetCfg", 16, 272, 75, 25, "Rece&ber");
    m_indicators[2] = Place<IndicatorShape>(ethernet, "Shape7", 96, 272, 15, 15);
    auto* sendCfg = Place<QPushButton>(ethernet, "BtnSendCfg", 128, 272, 75, 25, "Envia&r");

    auto* update = Place<QGroupBox>(page, "GrpUpdate", 232, 8, 233, 217, "Configuration");
    PlaceFieldRows(update, terminal::kUpdConfigFields, {16, 88, 121}, m_updateEdits);
    auto* getUpd = Place<QPushButton>(update, "BtnGetUpdConfig", 16, 176, 75, 25, "&Receber");
    m_indicators[0] = Place<IndicatorShape>(update, "Shape5", 96, 176, 15, 15);
    auto* sendUpd = Place<QPushButton>(update, "BtnSendUpdConfig", 128, 176, 75, 25, "&Enviar");
    m_indicators[1] = Place<IndicatorShape>(update, "Shape6", 208, 176, 15, 15);

    auto* extras = Place<QGroupBox>(page, "GrpExtras", 232, 232, 233, 89, "Extras");
    PlaceFlagRow(extras, terminal::kParamFields, m_paramBoxes);
    auto* getParam = Place<QPushButton>(extras, "BtnGetParam", 16, 48, 75, 25, "Re&ceive");
    m_indicators[3] = Place<IndicatorShape>(extras, "Shape8", 96, 50, 15, 15);
    auto* sendParam = Place<QPushButton>(extras, "BtnSendParam", 128, 48, 75, 25, "Envi&ar");
    m_indicators[4] = Place<IndicatorShape>(extras, "Shape9", 208, 50, 15, 15);

    // Below the groups: which terminal each group's values were read from.
    const std::array<const char*, 3> readFromNames{"LabCfgReadFrom", "LabUpdReadFrom", "LabParamReadFrom"};
    for (size_t i = 0; i < readFromNames.size(); ++i)
        m_readFromLabels[i] = Place<QLabel>(page, readFromNames[i], 8, 330 + 16 * int(i), 457, 13);
    showReadFrom();

    using terminal::RecordKind;
    connect(getCfg, &QPushButton::clicked, this, [this] { m_front->request(RecordKind::Network); });
    // Each send takes the values as they are at the click: a record arriving while a question waits must
    // not change what the yes was given for.
    connect(sendCfg, &QPushButton::clicked, this, [this] { sendAsking(Ethernet, networkFields()); });
    connect(getUpd, &QPushButton::clicked, this, [this] { m_front->request(RecordKind::Update); });
    connect(sendUpd, &QPushButton::clicked, this, [this] { sendAsking(Update, updateFields()); });
    connect(getParam, &QPushButton::clicked, this, [this] { m_front->request(RecordKind::Parameters); });
    connect(sendParam, &QPushButton::clicked, this, [this] { sendAsking(Extras, paramFields()); });
}

void TFLumevar::bindToService() {
    for (size_t i = 0; i < m_indicators.size(); ++i)
        m_indicators[i]->setColour(IndicatorColour(m_front->indicator(terminal::Indicator(i))));
    m_front->setCurrency(ToCp1252(m_currency->text()).value_or(std::string()));

    connect(m_start, &QAction::triggered, this, [this] { m_front->startServer(); });
    // The refresh fills the list with signals blocked, so only the operator's choice arrives here.
    connect(m_terminalList, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) m_front->selectRow(row);
    });
    // The validator keeps the text within code page 1252.
    connect(m_currency, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_front->setCurrency(ToCp1252(text).value_or(std::string())); });
}

void TFLumevar::applyTabOrder() {
    // Each group's record fields in their table's order, then the group's buttons.
    std::vector<const char*> order{"PageControl1", "MemoRecv",    "BtnClearMemo",
                                   "StringGrid1",  "EdtCurrency", "BtnProdRel"};
    const auto fieldsThen = [&](const auto& table, std::initializer_list<const char*> buttons) {
        for (const auto& field : table) order.push_back(field.control);
        order.insert(order.end(), buttons);
    };
    fieldsThen(terminal::kUpdConfigFields, {"BtnGetUpdConfig", "BtnSendUpdConfig"});
    fieldsThen(terminal::kConfigFields, {"BtnGetCfg", "BtnSendCfg"});
    fieldsThen(terminal::kParamFields, {"BtnGetParam", "BtnSendParam", "ListBConec"});
    QWidget* previous = nullptr;
    for (const char* name : order) {
        auto* widget = findChild<QWidget*>(QString::fromLatin1(name));
        if (previous) QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

terminal::NetworkFields TFLumevar::networkFields() const {
    return FieldsOf(terminal::kConfigFields, m_networkEdits);
}

terminal::UpdateFields TFLumevar::updateFields() const {
    return FieldsOf(terminal::kUpdConfigFields, m_updateEdits);
}

terminal::ParamFields TFLumevar::paramFields() const {
    return FieldsOf(terminal::kParamFields, m_paramBoxes);
}

void TFLumevar::logAppended(const std::string& line) {
    if (m_logCopy) m_logCopy(line);
    // Follows new lines only while the operator has not scrolled up to read.
    QScrollBar* bar = m_log->verticalScrollBar();
    const bool following = bar->value() >= bar->maximum();
    m_log->appendPlainText(FromCp1252(line));
    if (following) bar->setValue(bar->maximum());
}

void TFLumevar::indicatorChanged(terminal::Indicator indicator, terminal::IndicatorState state) {
    m_indicators[size_t(indicator)]->setColour(IndicatorColour(state));
}

void TFLumevar::networkConfigShown(const terminal::NetworkFields& fields) {
    ShowFields(terminal::kConfigFields, fields, m_networkEdits);
    noteReadFrom(Ethernet, fields.sentBy);
}

void TFLumevar::updateConfigShown(const terminal::UpdateFields& fields) {
    ShowFields(terminal::kUpdConfigFields, fields, m_updateEdits);
    noteReadFrom(Update, fields.sentBy);
}

void TFLumevar::parametersShown(const terminal::ParamFields& fields) {
    ShowFields(terminal::kParamFields, fields, m_paramBoxes);
    noteReadFrom(Extras, fields.sentBy);
}

void TFLumevar::terminalsRefreshed(const std::vector<std::string>& rows, int selectedRow) {
    const QSignalBlocker blocker(m_terminalList);
    m_terminalList->clear();
    for (const std::string& row : rows) m_terminalList->addItem(FromCp1252(row));
    // The name from each terminal's hello after its IP:id (the rows are one line high), and whole as its
    // tooltip where the list is too narrow for it.
    for (int row = 0; row < m_terminalList->count(); ++row) {
        const std::string name = m_front->terminalName(m_front->terminalAt(row));
        if (name.empty()) continue;
        QListWidgetItem* item = m_terminalList->item(row);
        item->setText(item->text() + QLatin1Char(' ') + FromCp1252(name));
        item->setToolTip(FromCp1252(name));
    }
    m_terminalList->setCurrentRow(selectedRow);
}

void TFLumevar::startEnabledChanged(bool enabled) {
    m_start->setEnabled(enabled);
    showLoadStatus();  // the status line says whether terminals can connect
}

void TFLumevar::currencyLoaded(const std::string& currency) {
    // The operator's own change comes back too: the edit stays as it is, cursor and all.
    const QString text = FromCp1252(currency);
    if (m_currency->text() == text) return;
    const QSignalBlocker blocker(m_currency);
    m_currency->setText(text);
}

void TFLumevar::languageLoaded(const terminal::LanguageTexts& texts) {
    for (const terminal::Caption& caption : texts.captions) {
        auto* control = findChild<QWidget*>(QString::fromStdString(caption.control));
        if (!control) continue;
        const QString text = FromCp1252(caption.text);
        if (const int page = m_pages->indexOf(control); page >= 0)
            m_pages->setTabText(page, text);
        else
            SetCaption(control, text);
    }
    m_model->refresh();
    showReadFrom();  // names the groups by their captions
    m_statusTexts = texts.statusLine;
    showLoadStatus();
}

void TFLumevar::priceTableChanged() {
    m_model->refresh();
    widenPriceColumn();
    const QColor colour = m_front->prices().loaded() ? kHeaderAfterLoad : kHeaderBeforeLoad;
    m_grid->horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background-color: %1; color: black; border: none;"
                       " border-right: 1px solid gray; border-bottom: 1px solid gray; padding-left: 2px; }")
            .arg(colour.name()));
}

void TFLumevar::loadStarted(terminal::LoadTrigger) {
    m_reload->setEnabled(false);
    showLoadStatus();
}

void TFLumevar::loadFinished(const terminal::LoadReport&) {
    m_reload->setEnabled(true);
    showLoadStatus();
}

void TFLumevar::showLoadStatus() {
    const auto last = m_front->lastLoad();
    QString text;
    const terminal::StatusLineTexts& says = m_statusTexts;
    if (!last) {
        text = FromCp1252(says.notLoaded);
    } else {
        const QString ended =
            QDateTime::fromMSecsSinceEpoch(
                std::chrono::duration_cast<std::chrono::milliseconds>(last->finishedAt.time_since_epoch()).count())
                .toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        const QString rows = QString::number(last->rows);
        text =
            last->ok
                ? FromCp1252(says.ended).arg(rows, ended, Seconds(last->duration))
                : FromCp1252(says.failed).arg(rows, ended, Seconds(last->duration), OneLine(FromCp1252(last->failure)));
    }
    if (m_front->loadRunning()) text += QStringLiteral("; ") + FromCp1252(says.loading);
    // Start is offered exactly while the terminal server does not listen.
    if (m_start->isEnabled()) text = FromCp1252(says.notListening) + QStringLiteral("; ") + text;
    // Attached, the figures are the service's; where it is, and whether it answers, comes first.
    if (const std::string where = m_front->attachedTo(); !where.empty())
        text = FromCp1252(m_front->reachable() ? says.attached : says.unreachable).arg(QString::fromStdString(where)) +
               QStringLiteral("; ") + text;
    m_loadStatus->setText(text);
    m_loadStatus->setToolTip(last && !last->ok ? FromCp1252(last->failure) : QString());
}

void TFLumevar::showAttachment() {
    const std::string where = m_front->attachedTo();
    setWindowTitle(QString::fromUtf8(kWindowTitle) +
                   (where.empty() ? QString() : QStringLiteral(" \u2014 ") + QString::fromStdString(where)));
    showLoadStatus();
}

void TFLumevar::noteReadFrom(Group group, int32_t id) {
    m_readFrom[group] = ReadFrom{id, m_front->terminalLabel(id)};
    showReadFrom();
}

QString TFLumevar::groupCaption(Group group) const {
    const std::array<const char*, 3> groups{"GrpEthernet", "GrpUpdate", "GrpExtras"};
    return findChild<QGroupBox*>(QString::fromLatin1(groups[group]))->title();
}

void TFLumevar::showReadFrom() {
    for (size_t i = 0; i < m_readFrom.size(); ++i) {
        const QString caption = groupCaption(Group(i));
        const QString source = m_readFrom[i] ? QStringLiteral("read from ") + FromCp1252(m_readFrom[i]->label)
                                             : QString::fromLatin1(kNotReadYet);
        m_readFromLabels[i]->setText(caption + QStringLiteral(": ") + source);
    }
}

void TFLumevar::sendAsking(Group group, const front::Record& record) {
    terminal::SendIntent intent;
    if (m_readFrom[group]) intent.readFrom = m_readFrom[group]->id;
    const QString caption = groupCaption(group);
    // A yes holds for the terminal its question named, whatever the list does while the box is open (its
    // refresh goes on and may move the selection when that terminal leaves).
    const int32_t to = m_front->selectedTerminal();
    terminal::SendOutcome outcome = m_front->send(record, intent, std::nullopt);
    // Each question the core raises is asked once; No sends nothing.
    while (outcome.result == terminal::SendOutcome::Result::Ask && outcome.question) {
        if (!m_prompt.confirm(ToCp1252(caption).value_or(std::string()) + ": " +
                              common::Utf8ToCp1252Lossy(outcome.text)))
            return;
        intent.confirm(*outcome.question);
        outcome = m_front->send(record, intent, to);
        if (outcome.result == terminal::SendOutcome::Result::Refused ||
            outcome.result == terminal::SendOutcome::Result::TerminalGone)
            m_prompt.showMessageUtf8(outcome.text);
    }
}

void TFLumevar::widenPriceColumn() {
    constexpr int kPriceColumn = 2;
    // Summed advances per byte instead of one measurement per text: a million rows stay quick.
    const QFontMetricsF metrics(m_grid->font());
    std::array<qreal, 256> advance{};
    for (int byte = 0; byte < 256; ++byte)
        advance[size_t(byte)] = metrics.horizontalAdvance(FromCp1252(std::string(1, char(byte))));
    qreal widest = 0;
    std::string widestPrice;
    m_front->prices().visitPrices([&](std::string_view price) {
        qreal width = 0;
        for (const char byte : LeadingBlanksRemoved(price)) width += advance[static_cast<unsigned char>(byte)];
        if (width > widest) widest = width, widestPrice = LeadingBlanksRemoved(price);
    });
    if (widest == 0) return;
    // Measured whole as well, in case the font sets some characters closer together or wider apart.
    widest = std::max(widest, metrics.horizontalAdvance(FromCp1252(widestPrice)));
    // The margins the item delegate puts on both sides of a text, and the grid line.
    const int margin = 2 * (m_grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_grid) + 1) + 1;
    const int needed = int(std::ceil(widest)) + margin;
    if (m_grid->columnWidth(kPriceColumn) < needed) m_grid->setColumnWidth(kPriceColumn, needed);
}

void TFLumevar::findNext() {
    const std::optional<std::string> typed = ToCp1252(m_find->text());
    if (!typed || typed->empty()) return;
    const int current = m_grid->currentIndex().row();
    // From the row after the current one, round to it again.
    m_front->prices().find(*typed, current >= 0 ? std::optional<std::size_t>(current) : std::nullopt,
                           [this, grid = QPointer<QTableView>(m_grid)](std::optional<catalogue::FoundRow> found) {
                               if (grid == nullptr) return;
                               if (!found) {
                                   m_find->setStyleSheet(QStringLiteral("color: red"));  // the grid stays
                                   return;
                               }
                               const QModelIndex index = m_model->index(int(found->row), found->inCode ? 0 : 1);
                               m_grid->setCurrentIndex(index);
                               m_grid->scrollTo(index, QAbstractItemView::PositionAtCenter);
                               m_find->setStyleSheet(QString());
                           });
}

void TFLumevar::serviceReachableChanged(bool) {
    showLoadStatus();
}

void TFLumevar::quitRequested() {
    m_endRequested = true;
}

}  // namespace window
