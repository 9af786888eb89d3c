#pragma once

#include <cstdint>

namespace catalogue {

// Shows how far a load has come. Called on the loading thread, without returning to an event loop.
class ProgressReporter {
public:
    virtual ~ProgressReporter() = default;
    virtual void setMaximum(int64_t maximum) = 0;
    virtual void setPosition(int64_t position) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    // Asked now and then by a running load: true ends it early with an error, the table in service staying.
    [[nodiscard]] virtual bool cancelled() const { return false; }
};

}  // namespace catalogue
