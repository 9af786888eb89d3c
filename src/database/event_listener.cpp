#include "database/event_listener.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "common/text.h"
#include "database/db_error.h"
#include "database/parameter_block.h"

namespace database {
namespace {

// An attachment to a server that does not answer would otherwise hold the listener (and its stop) for as
// long as the system's TCP connect gives it.
constexpr unsigned kConnectTimeoutSeconds = 10;

std::string StatusText(const ISC_STATUS* status, std::string_view context) {
    try {
        CheckStatus(status, context);
    } catch (const DbError& error) {
        return error.engineMessage();
    }
    return {};
}

}  // namespace

EventListener::EventListener(std::string path, std::string attachmentBlock, std::string eventName, Callbacks callbacks,
                             Timing timing)
    : m_path(std::move(path)),
      m_attachmentBlock(std::move(attachmentBlock)),
      m_eventName(std::move(eventName)),
      m_callbacks(std::move(callbacks)),
      m_timing(timing) {}

EventListener::~EventListener() {
    stop();
    if (m_eventBuffer != nullptr) isc_free(reinterpret_cast<ISC_SCHAR*>(m_eventBuffer));
    if (m_resultBuffer != nullptr) isc_free(reinterpret_cast<ISC_SCHAR*>(m_resultBuffer));
}

bool EventListener::IsServerPath(const std::string& path) {
    const std::string_view text = common::TrimBlanks(path);
    if (text.substr(0, 7) == "inet://" || text.substr(0, 8) == "inet4://" || text.substr(0, 8) == "inet6://")
        return true;
    // "host:path" or "host/port:path"; a path that starts with "/" is a local file even with a colon in it.
    const auto colon = text.find(':');
    return colon != std::string_view::npos && colon > 0 && text.front() != '/';
}

std::chrono::milliseconds EventListener::RetryPause(const Timing& timing, unsigned retry) {
    auto pause = timing.firstRetry;
    for (unsigned i = 0; i < retry; ++i) {
        if (pause >= timing.longestRetry) return timing.longestRetry;
        pause = std::min(pause * 2, timing.longestRetry);
    }
    return pause;
}

void EventListener::start() {
    if (m_thread.joinable()) return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = false;
    }
    m_thread = std::thread([this] { run(); });
}

void EventListener::stop() noexcept {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

bool EventListener::waitFor(std::chrono::milliseconds pause) {
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, pause, [&] { return m_stopping; });
}

void EventListener::run() {
    bool lossReported = false;
    unsigned retries = 0;  // since the last success
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) break;
        }
        std::string failure;
        if (attachAndQueue(failure)) {
            retries = 0;
            if (lossReported) {
                lossReported = false;
                if (m_callbacks.onRecovered) m_callbacks.onRecovered();
            }
            // Listening: re-register after each delivery, ping between them.
            for (;;) {
                std::unique_lock lock(m_mutex);
                m_wake.wait_for(lock, m_timing.ping, [&] { return m_stopping || m_delivery != Delivery::None; });
                if (m_stopping) break;
                const Delivery delivery = std::exchange(m_delivery, Delivery::None);
                lock.unlock();
                if (delivery == Delivery::Counts) {
                    if (!queue(failure)) break;
                    continue;
                }
                if (delivery == Delivery::Lost) {
                    if (alive(failure)) failure = "The server closed the event connection";
                    break;
                }
                if (!alive(failure)) break;
            }
        }
        cancelAndDetach();
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) break;
        }
        if (!lossReported) {
            lossReported = true;
            if (m_callbacks.onLost) m_callbacks.onLost(failure);
        }
        if (!waitFor(RetryPause(m_timing, retries++))) break;
    }
    cancelAndDetach();
}

bool EventListener::attachAndQueue(std::string& failure) {
    ParameterBlock timeout(0);
    timeout.addInteger(isc_dpb_connect_timeout, kConnectTimeoutSeconds);
    try {
        m_attachment = Attachment::attach(m_path, m_attachmentBlock + timeout.bytes().substr(1));
    } catch (const DbError& error) {
        failure = error.engineMessage();
        return false;
    }
    // A fresh block on each attachment: the counts of a server that was restarted begin anew, and the first
    // registration then answers at once with them, as on the first attachment.
    if (m_eventBuffer != nullptr) isc_free(reinterpret_cast<ISC_SCHAR*>(m_eventBuffer));
    if (m_resultBuffer != nullptr) isc_free(reinterpret_cast<ISC_SCHAR*>(m_resultBuffer));
    m_eventBuffer = nullptr;
    m_resultBuffer = nullptr;
    m_blockLength = isc_event_block(&m_eventBuffer, &m_resultBuffer, 1, m_eventName.c_str());
    {
        std::lock_guard lock(m_mutex);
        m_baseline = true;
        m_delivery = Delivery::None;
    }
    return queue(failure);
}

bool EventListener::queue(std::string& failure) {
    {
        // Before the call: the delivery may come before isc_que_events returns.
        std::lock_guard lock(m_mutex);
        m_queued = true;
    }
    ISC_STATUS_ARRAY status{};
    isc_que_events(status, m_attachment.handle(), &m_eventId, static_cast<short>(m_blockLength), m_eventBuffer,
                   &EventListener::deliver, this);
    if (status[0] == 1 && status[1] != 0) {
        std::lock_guard lock(m_mutex);
        m_queued = false;
        failure = StatusText(status, "registering interest in the event " + m_eventName);
        return false;
    }
    return true;
}

bool EventListener::alive(std::string& failure) {
    return m_attachment.ping(failure);
}

void EventListener::cancelAndDetach() noexcept {
    bool queued = false;
    {
        // Waits for a delivery that is running now; from here every delivery is ignored: the cancellation's
        // own (length 0), and one already on its way. None comes after the detach.
        std::lock_guard lock(m_mutex);
        queued = m_queued;
        m_queued = false;
        m_delivery = Delivery::None;
    }
    if (queued && m_attachment.isOpen()) {
        ISC_STATUS_ARRAY status{};
        isc_cancel_events(status, m_attachment.handle(), &m_eventId);
    }
    m_attachment.detach();
    std::lock_guard lock(m_mutex);
    m_delivery = Delivery::None;
}

void EventListener::deliver(void* self, ISC_USHORT length, const ISC_UCHAR* updated) {
    static_cast<EventListener*>(self)->onDelivery(length, updated);
}

void EventListener::onDelivery(ISC_USHORT length, const ISC_UCHAR* updated) {
    std::lock_guard lock(m_mutex);
    if (!m_queued) return;  // cancelled, or no longer wanted
    m_queued = false;       // each registration is delivered once
    if (length == 0 || updated == nullptr) {
        // Not ours to cancel: the server went away.
        m_delivery = Delivery::Lost;
        m_wake.notify_all();
        return;
    }
    std::memcpy(m_resultBuffer, updated, std::min<size_t>(length, static_cast<size_t>(m_blockLength)));
    ISC_ULONG counts[ISC_STATUS_LENGTH]{};
    isc_event_counts(counts, static_cast<short>(m_blockLength), m_eventBuffer, m_resultBuffer);
    const bool baseline = std::exchange(m_baseline, false);
    m_delivery = Delivery::Counts;
    m_wake.notify_all();
    // Under the lock, so that stop() cannot end the listener while a callback still runs. The first
    // delivery after a registration comes at once and only tells the server's counts so far.
    if (baseline) {
        if (m_callbacks.onListening) m_callbacks.onListening();
    } else if (counts[0] > 0 && m_callbacks.onEvent) {
        m_callbacks.onEvent(counts[0]);
    }
}

}  // namespace database
