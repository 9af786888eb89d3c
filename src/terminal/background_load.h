#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "catalogue/price_table.h"
#include "catalogue/progress_reporter.h"

namespace terminal {

// Runs one load of the price table on a thread of its own, into a table built aside, while the table
// in service goes on answering. Its progress is kept in atomics and passed on to the real reporter by
// the core's thread when it polls, so the view is only ever touched from that thread.
class BackgroundLoad final {
public:
    using LoadFunction = std::function<void(catalogue::PriceTable&, catalogue::ProgressReporter&)>;

    struct Outcome {
        std::unique_ptr<catalogue::PriceTable> table;  // complete, its index built; empty on failure
        std::exception_ptr error;
    };

    BackgroundLoad() = default;
    ~BackgroundLoad();
    BackgroundLoad(const BackgroundLoad&) = delete;
    BackgroundLoad& operator=(const BackgroundLoad&) = delete;

    // Starts the load; one at a time.
    void start(LoadFunction load);
    [[nodiscard]] bool running() const { return m_thread.joinable(); }
    // Passes the progress on; once the load has ended, joins it and gives its outcome.
    [[nodiscard]] std::optional<Outcome> poll(catalogue::ProgressReporter& progress);
    // Blocks until the load has ended (it is not put anywhere: poll() gives it).
    void wait();
    // Asks the load to stop at its next check, without waiting.
    void askToStop();
    // Asks the load to stop at its next check and waits for it.
    void cancel();

private:
    // The load's side: written on the loading thread, read by poll().
    class SharedProgress final : public catalogue::ProgressReporter {
    public:
        void setMaximum(int64_t maximum) override { m_maximum = maximum; }
        void setPosition(int64_t position) override { m_position = position; }
        void show() override { m_shown = true; }
        void hide() override {}
        [[nodiscard]] bool cancelled() const override { return m_cancelled; }

        std::atomic<int64_t> m_maximum{0};
        std::atomic<int64_t> m_position{0};
        std::atomic<bool> m_shown{false};
        std::atomic<bool> m_cancelled{false};
    };

    std::thread m_thread;
    std::unique_ptr<SharedProgress> m_progress;
    std::unique_ptr<catalogue::PriceTable> m_table;
    std::exception_ptr m_error;
    std::atomic<bool> m_done{false};
    bool m_shownToView = false;
    int64_t m_positionShown = -1;
    int64_t m_maximumShown = -1;
};

}  // namespace terminal
