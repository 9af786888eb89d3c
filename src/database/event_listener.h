#pragma once

#include <ibase.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "database/attachment.h"

namespace database {

// Listens for one Firebird event on an attachment of its own, and keeps listening through a lost server:
// a thread of the listener pings the attachment (a server stopped cleanly sends no word, the event
// connection just hangs), reattaches with a growing pause, and says when it is back.
//
// The callbacks run on the client library's event thread (onEvent) or on the listener's thread (onLost,
// onRecovered), never on the caller's: they must be quick and must not call back into the listener.
class EventListener final {
public:
    struct Callbacks {
        // Each delivery that announces count > 0 new posts of the event since the last one.
        std::function<void(unsigned long count)> onEvent;
        // Registered on a new attachment: from now on every commit that posts the event is announced.
        std::function<void()> onListening;
        // The attachment failed or could not be made; once per loss, with the engine's message.
        std::function<void(const std::string& reason)> onLost;
        // Listening again after a loss: posts made meanwhile were not announced.
        std::function<void()> onRecovered;
    };

    struct Timing {
        std::chrono::milliseconds ping{5000};
        std::chrono::milliseconds firstRetry{1000};
        std::chrono::milliseconds longestRetry{60000};
    };

    // path and attachmentBlock as for Attachment::attach; the event name as the triggers post it.
    EventListener(std::string path, std::string attachmentBlock, std::string eventName, Callbacks callbacks,
                  Timing timing);
    EventListener(std::string path, std::string attachmentBlock, std::string eventName, Callbacks callbacks)
        : EventListener(std::move(path), std::move(attachmentBlock), std::move(eventName), std::move(callbacks),
                        Timing{}) {}
    // Stops listening: cancels the interest, detaches and joins the thread.
    ~EventListener();
    EventListener(const EventListener&) = delete;
    EventListener& operator=(const EventListener&) = delete;

    // Starts the listener's thread; returns at once. The first attachment is made on that thread; when it
    // fails, onLost reports it and the retries begin.
    void start();
    void stop() noexcept;

    // True when the path names a Firebird server ("host:path", "host/port:path", "inet://..."); a local
    // path or a bare alias opens the embedded engine, whose events reach only its own process.
    [[nodiscard]] static bool IsServerPath(const std::string& path);

    // The pause before the given retry after a loss (0: the first): firstRetry, doubled for each retry
    // after it, at most longestRetry. With the defaults: 1, 2, 4, ... 32, 60, 60 ... seconds.
    [[nodiscard]] static std::chrono::milliseconds RetryPause(const Timing& timing, unsigned retry);

private:
    enum class Delivery { None, Counts, Lost };

    void run();
    bool attachAndQueue(std::string& failure);
    bool queue(std::string& failure);
    void cancelAndDetach() noexcept;
    bool waitFor(std::chrono::milliseconds pause);  // false when stopping
    bool alive(std::string& failure);
    static void deliver(void* self, ISC_USHORT length, const ISC_UCHAR* updated);
    void onDelivery(ISC_USHORT length, const ISC_UCHAR* updated);

    const std::string m_path;
    const std::string m_attachmentBlock;
    const std::string m_eventName;
    const Callbacks m_callbacks;
    const Timing m_timing;

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    Delivery m_delivery = Delivery::None;
    bool m_queued = false;    // an interest is registered and its callback may come
    bool m_baseline = false;  // the next delivery is the one the registration gives at once

    // The attachment and the registration belong to the listener's thread; the delivery callback touches
    // the two buffers only under m_mutex while a registration is queued.
    Attachment m_attachment;
    ISC_LONG m_eventId = 0;
    ISC_UCHAR* m_eventBuffer = nullptr;
    ISC_UCHAR* m_resultBuffer = nullptr;
    ISC_LONG m_blockLength = 0;
};

}  // namespace database
