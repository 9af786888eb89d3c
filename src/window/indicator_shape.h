#pragma once

#include <QColor>
#include <QWidget>

namespace window {

// A round indicator: a filled circle with a one-pixel black outline.
class IndicatorShape final : public QWidget {
    Q_OBJECT
public:
    explicit IndicatorShape(QWidget* parent = nullptr) : QWidget(parent) {}
    Q_DISABLE_COPY_MOVE(IndicatorShape)

    void setColour(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_colour{Qt::white};
};

}  // namespace window
