#pragma once

#include <QMessageBox>
#include <QString>

#include "terminal/operator_prompt.h"

namespace window {

inline constexpr const char* kApplicationTitle = "QX730 Pelnor";

// The operator's boxes as modal QMessageBoxes. Each waits in a nested event loop, so both timers go
// on and terminals are answered while it is open.
class QtPrompt final : public terminal::OperatorPrompt {
public:
    explicit QtPrompt(QString applicationTitle = QString::fromUtf8(kApplicationTitle));

    void showMessage(const std::string& text) override;
    void showMessageUtf8(const std::string& text) override;
    void showError(const std::string& text) override;
    void reportError(const std::string& text) override;
    [[nodiscard]] bool confirm(const std::string& text) override;

private:
    QMessageBox::StandardButton ask(QMessageBox::Icon icon, const QString& caption, const QString& text,
                                    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton);

    QString m_title;
};

}  // namespace window
