/*
 * Shows the operator prompt's messages, errors and confirmations as modal message boxes. Each
 * public method converts its text, from code page 1252 or, for showMessageUtf8, from UTF-8. It
 * then calls ask, which builds the box with the given icon, caption and buttons and returns the
 * button pressed. Only confirm reads that result.
 */
#include "window/qt_prompt.h"

#include <QAbstractButton>

#include "window/qt_text.h"

namespace window {
namespace {

// The boxes' texts break lines with a lone carriage return; a label breaks them with a line feed.
QString DisplayText(QString shown) {
    // The pairs are replaced first; otherwise each "\r\n" would become two line feeds.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

}  // namespace

QtPrompt::QtPrompt(QString applicationTitle) : m_title(std::move(applicationTitle)) {}

void QtPrompt::showMessage(const std::string& text) {
    ask(QMessageBox::NoIcon, m_title, FromCp1252(text), QMessageBox::Ok, QMessageBox::Ok);
}

void QtPrompt::showMessageUtf8(const std::string& text) {
    ask(QMessageBox::NoIcon, m_title, QString::fromStdString(text), QMessageBox::Ok, QMessageBox::Ok);
}

void QtPrompt::showError(const std::string& text) {
    // showError has a fixed caption, while reportError uses the application title.
    ask(QMessageBox::Critical, QStringLiteral("Erro"), FromCp1252(text), QMessageBox::Ok, QMessageBox::Ok);
}

void QtPrompt::reportError(const std::string& text) {
    ask(QMessageBox::Critical, m_title, FromCp1252(text), QMessageBox::Ok, QMessageBox::Ok);
}

bool QtPrompt::confirm(const std::string& text) {
    return ask(QMessageBox::Question, QStringLiteral("Confirmação"), FromCp1252(text),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

QMessageBox::StandardButton QtPrompt::ask(QMessageBox::Icon icon, const QString& caption, const QString& text,
                                          QMessageBox::StandardButtons buttons,
                                          QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, caption, DisplayText(text), buttons);
    // Texts come from terminals and the database engine: never read them as markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    // Only boxes made with an Ok button have one to relabel.
    if (QAbstractButton* ok = box.button(QMessageBox::Ok)) ok->setText(QStringLiteral("OK"));
    return QMessageBox::StandardButton(box.exec());
}

}  // namespace window
