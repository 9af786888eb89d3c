#pragma once

#include <string>
#include <vector>

#include "catalogue/progress_reporter.h"

namespace testsupport {

// Notes every call a load makes on its progress reporter, in order ("maximum 3", "position 1", "show", ...).
class RecordingProgress final : public catalogue::ProgressReporter {
public:
    void setMaximum(int64_t maximum) override { events.push_back("maximum " + std::to_string(maximum)); }
    void setPosition(int64_t position) override { events.push_back("position " + std::to_string(position)); }
    void show() override { events.push_back("show"); }
    void hide() override { events.push_back("hide"); }
    std::vector<std::string> events;
};

}  // namespace testsupport
