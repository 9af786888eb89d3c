#pragma once

#include <QString>
#include <QValidator>

namespace window {

// Refuses every character that code page 1252 cannot hold, so what the operator types reaches the
// terminals unchanged, and, with a limit, a text longer than that many bytes. The edit keeps its
// text; refusal() says why the last input was refused, for a message to the operator.
class Cp1252Validator final : public QValidator {
    Q_OBJECT
public:
    // maximumBytes 0: no limit.
    explicit Cp1252Validator(QObject* parent = nullptr, int maximumBytes = 0)
        : QValidator(parent), m_maximumBytes(maximumBytes) {}
    State validate(QString& input, int& position) const override;

    // Why the last refused input was refused (UTF-8, without the field's name).
    [[nodiscard]] const std::string& refusal() const { return m_refusal; }

private:
    int m_maximumBytes;
    mutable std::string m_refusal;
};

}  // namespace window
