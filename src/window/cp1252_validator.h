#pragma once

#include <QValidator>

namespace window {

// Refuses every character that code page 1252 cannot hold, so what the operator types reaches the
// terminals unchanged.
class Cp1252Validator final : public QValidator {
    Q_OBJECT
public:
    explicit Cp1252Validator(QObject* parent = nullptr) : QValidator(parent) {}
    State validate(QString& input, int& position) const override;
};

}  // namespace window
