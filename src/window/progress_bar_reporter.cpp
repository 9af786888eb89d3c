#include "window/progress_bar_reporter.h"

#include <QProgressBar>
#include <algorithm>
#include <climits>

namespace window {
namespace {

int Clamped(int64_t value) {
    return int(std::clamp<int64_t>(value, 0, INT_MAX));
}

}  // namespace

void ProgressBarReporter::setMaximum(int64_t maximum) {
    m_bar.setMaximum(Clamped(maximum));
}

// QProgressBar repaints itself at once, and only when the change shows.
void ProgressBarReporter::setPosition(int64_t position) {
    m_bar.setValue(Clamped(position));
}

void ProgressBarReporter::show() {
    m_bar.show();
    m_bar.repaint();
}

void ProgressBarReporter::hide() {
    m_bar.hide();
}

}  // namespace window
