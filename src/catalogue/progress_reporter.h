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

// Tells two reporters alike; cancelled when either asks.
class ProgressTee final : public ProgressReporter {
public:
    ProgressTee(ProgressReporter& first, ProgressReporter& second) : m_first(first), m_second(second) {}
    void setMaximum(int64_t maximum) override {
        m_first.setMaximum(maximum);
        m_second.setMaximum(maximum);
    }
    void setPosition(int64_t position) override {
        m_first.setPosition(position);
        m_second.setPosition(position);
    }
    void show() override {
        m_first.show();
        m_second.show();
    }
    void hide() override {
        m_first.hide();
        m_second.hide();
    }
    [[nodiscard]] bool cancelled() const override { return m_first.cancelled() || m_second.cancelled(); }

private:
    ProgressReporter& m_first;
    ProgressReporter& m_second;
};

}  // namespace catalogue
