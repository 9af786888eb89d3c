/*
 * Manages the loading thread's life. start makes a fresh table and progress block and launches the
 * thread. poll copies progress to the real reporter on the calling thread and, once the done flag
 * is up, joins the thread and hands over the table or the exception. m_done is the handshake
 * between the threads: the table and error are read only after its acquire load sees true. The
 * thread stays joinable until poll or cancel joins it, so start refuses a second load until then.
 */
#include "terminal/background_load.h"

#include <sys/resource.h>
#include <unistd.h>

namespace terminal {
namespace {

constexpr int kLoadNiceness = 10;

}  // namespace

BackgroundLoad::~BackgroundLoad() {
    cancel();
}

void BackgroundLoad::start(LoadFunction load) {
    if (running()) return;
    m_progress = std::make_unique<SharedProgress>();
    m_table = std::make_unique<catalogue::PriceTable>();
    m_error = nullptr;
    m_done = false;
    m_shownToView = false;
    m_positionShown = -1;
    m_maximumShown = -1;
    m_thread = std::thread([this, load = std::move(load)] {
        // Below the answering thread: on a busy machine a load may take longer, an answer may not.
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kLoadNiceness);
        try {
            load(*m_table, *m_progress);
        } catch (...) {
            m_error = std::current_exception();
        }
        m_done.store(true, std::memory_order_release);
    });
}

std::optional<BackgroundLoad::Outcome> BackgroundLoad::poll(catalogue::ProgressReporter& progress) {
    if (!running()) return std::nullopt;
    // Read first: when it is set, every progress the load made is visible below.
    const bool done = m_done.load(std::memory_order_acquire);
    if (!m_shownToView && m_progress->m_shown) {
        m_shownToView = true;
        m_maximumShown = m_progress->m_maximum;
        progress.setMaximum(m_maximumShown);
        progress.show();
    }
    if (m_shownToView) {
        const int64_t maximum = m_progress->m_maximum;
        if (maximum != m_maximumShown) {
            m_maximumShown = maximum;
            progress.setMaximum(maximum);
            m_positionShown = -1;  // the same position against a new end is news to the view
        }
        const int64_t position = m_progress->m_position;
        if (position != m_positionShown) {
            m_positionShown = position;
            progress.setPosition(position);
        }
    }
    if (!done) return std::nullopt;
    m_thread.join();
    if (m_shownToView) progress.hide();
    Outcome outcome;
    if (m_error) {
        outcome.error = m_error;
        // A failed load's partly filled table is dropped, so the outcome carries only the
        // exception.
        m_table.reset();
    } else {
        outcome.table = std::move(m_table);
    }
    m_error = nullptr;
    return outcome;
}

void BackgroundLoad::wait() {
    // wait leaves the thread joinable, so a later poll still joins it and returns the outcome.
    while (running() && !m_done.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void BackgroundLoad::askToStop() {
    if (running()) m_progress->m_cancelled = true;
}

// After the join, running() is false, so poll returns nothing and this load's outcome is never
// handed over.
void BackgroundLoad::cancel() {
    if (!running()) return;
    m_progress->m_cancelled = true;
    m_thread.join();
}

}  // namespace terminal
