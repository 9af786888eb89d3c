#pragma once

#include "catalogue/progress_reporter.h"

class QProgressBar;

namespace window {

// Shows a load's progress on a QProgressBar. Paints synchronously and never runs the event loop, so
// no tick and no click is handled inside a load.
class ProgressBarReporter final : public catalogue::ProgressReporter {
public:
    explicit ProgressBarReporter(QProgressBar& bar) : m_bar(bar) {}

    void setMaximum(int64_t maximum) override;
    void setPosition(int64_t position) override;
    void show() override;
    void hide() override;

private:
    QProgressBar& m_bar;
};

}  // namespace window
