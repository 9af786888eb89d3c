/*
 * Drives many simulated terminals against the server on one asio io_context. RunLoad resolves the
 * host, splits the query count into quotas, creates a LoadTerminal for each nonzero quota and runs
 * the loop until none has work left. Each terminal connects, sends Hello, waits for Welcome, then
 * sends one Query at a time and records a latency for each Answer, until its quota is met or an
 * error, a Close or a time-out ends it. All terminals share one Totals record without locking,
 * since every handler runs inside the single io.run call. At most kHandshakesAtOnce connections
 * shake hands at once. In burst mode all terminals send their first query together; with a rate,
 * they share one schedule of slots.
 */
#include "sim/load_generator.h"

#include <algorithm>
#include <asio.hpp>
#include <cstdio>
#include <deque>
#include <memory>

#include "termlib/wire/frame_parser.h"
#include "termlib/wire/message.h"

namespace sim {
namespace {

using namespace termlib;
using Clock = std::chrono::steady_clock;

class LoadTerminal;

// The server lets one address have only a few connections waiting for their hello; all the load's
// terminals come from one address, so they shake hands a few at a time.
constexpr int kHandshakesAtOnce = 8;

// Shared by every terminal of one RunLoad and read back for the summary once io.run has returned.
struct Totals {
    long answered = 0;
    long lost = 0;
    std::vector<double> latenciesMs;
    // It starts at the clock's epoch, so the first paced query gets a slot of now.
    Clock::time_point nextSlot{};  // when the paced load may send its next query
    // Terminals between connect and the end of their handshake; handshakeDone keeps it at
    // kHandshakesAtOnce or below.
    int handshaking = 0;
    std::deque<std::shared_ptr<LoadTerminal>> toConnect;
    // Burst: terminals that are through their handshake (or failed it), and those waiting to send.
    int settled = 0;
    // The number of terminals with a nonzero quota, set before any of them starts.
    int expected = 0;
    std::vector<std::shared_ptr<LoadTerminal>> readyToSend;
};

// One terminal of the load: connect, hello, then one query at a time.
class LoadTerminal final : public std::enable_shared_from_this<LoadTerminal> {
public:
    // Keeps references to options and totals. RunLoad holds both on its stack until io.run
    // returns, which outlives every terminal.
    LoadTerminal(asio::io_context& io, const LoadOptions& options, long quota, std::size_t firstCode, Totals& totals)
        : m_socket(io),
          m_timer(io),
          m_pace(io),
          m_keepAlive(io),
          m_options(options),
          m_quota(quota),
          m_next(firstCode),
          m_totals(totals) {}

    // Must be called on an object owned by a shared_ptr. When the handshake limit is reached, the
    // terminal is queued and connects later from handshakeDone.
    void start(const asio::ip::tcp::resolver::results_type& endpoints) {
        m_endpoints = endpoints;
        if (m_totals.handshaking >= kHandshakesAtOnce) {
            m_totals.toConnect.push_back(shared_from_this());
            return;
        }
        connect();
    }

    void sendFirst() { sendNext(); }

private:
    // The timer armed here covers the connect and the handshake, so a server that never sends
    // Welcome ends the terminal as lost.
    void connect() {
        ++m_totals.handshaking;
        m_handshaking = true;
        armTimer();
        // Each handler holds self, so the terminal lives exactly as long as some operation of it
        // is pending.
        asio::async_connect(m_socket, m_endpoints, [self = shared_from_this()](const std::error_code& e, const auto&) {
            if (e) return self->finish();
            std::error_code ignored;
            self->m_socket.set_option(asio::ip::tcp::no_delay(true), ignored);
            self->write(wire::Encode(wire::Hello{wire::kProtocolVersion, "load"}));
            self->read();
        });
    }

    // The handshake is over, well or not: the next terminal may begin its own.
    void handshakeDone() {
        // finish calls this again after a successful handshake; the flag makes the second call do
        // nothing, so the count and settled change once per terminal.
        if (!m_handshaking) return;
        m_handshaking = false;
        --m_totals.handshaking;
        if (!m_totals.toConnect.empty()) {
            auto next = std::move(m_totals.toConnect.front());
            m_totals.toConnect.pop_front();
            // The finishing terminal hands its place to the oldest queued one, so the number
            // handshaking never rises.
            next->connect();
        }
        // settled counts every terminal once, whether it got Welcome or failed. When the last one
        // settles, only the terminals in readyToSend, the ones that got Welcome, send.
        if (m_options.burst && ++m_totals.settled == m_totals.expected) {
            for (auto& ready : m_totals.readyToSend) ready->sendFirst();
            m_totals.readyToSend.clear();
        }
    }

    // A new expires_after cancels the earlier wait, whose handler then sees an error and does
    // nothing. Only a wait that runs out finishes the terminal.
    void armTimer() {
        m_timer.expires_after(m_options.timeout);
        m_timer.async_wait([self = shared_from_this()](const std::error_code& e) {
            if (!e) self->finish();
        });
    }

    // Frames go out one after another: a keep-alive may be queued while a query is being written.
    void write(std::string frame) {
        // Only the push that makes the queue one long starts a write. Any later frames wait for
        // the completion handler.
        m_writes.push_back(std::move(frame));
        if (m_writes.size() == 1) writeNext();
    }

    // The front frame stays in the deque until its write completes, so the buffer asio reads stays
    // valid.
    void writeNext() {
        asio::async_write(m_socket, asio::buffer(m_writes.front()),
                          [self = shared_from_this()](const std::error_code& e, std::size_t) {
                              if (e) return self->finish();
                              self->m_writes.pop_front();
                              if (!self->m_writes.empty()) self->writeNext();
                          });
    }

    // While a paced terminal waits for its slot it says it is alive, so the server keeps it.
    void keepAliveWhilePaced() {
        // With an idle time of 0 from Welcome, no keep-alive is sent.
        if (m_idleMs == 0) return;
        // Twice per idle period, at least 1 ms apart: an idle time of 3000 ms gives a keep-alive
        // every 1500 ms.
        m_keepAlive.expires_after(std::chrono::milliseconds(std::max<uint32_t>(m_idleMs / 2, 1)));
        m_keepAlive.async_wait([self = shared_from_this()](const std::error_code& e) {
            if (e || self->m_done || !self->m_paced) return;
            self->write(wire::Encode(wire::KeepAlive{}));
            self->keepAliveWhilePaced();
        });
    }

    // One read can carry several frames. Each complete frame is handled in turn, and a partial one
    // waits in the parser for the next read.
    void read() {
        m_socket.async_read_some(asio::buffer(m_buffer),
                                 [self = shared_from_this()](const std::error_code& e, std::size_t n) {
                                     // finish may run more than once; after the first call it
                                     // returns at once.
                                     if (e || self->m_done) return self->finish();
                                     std::string_view input(self->m_buffer.data(), n);
                                     while (!input.empty() && !self->m_done) {
                                         const auto result = self->m_parser.consume(input);
                                         if (result == wire::FrameParser::Result::NeedMore) break;
                                         if (result == wire::FrameParser::Result::Bad) return self->finish();
                                         self->onMessage(self->m_parser.message());
                                     }
                                     if (!self->m_done) self->read();
                                 });
    }

    void onMessage(const wire::Message& message) {
        std::visit(wire::Overloaded{
                       [this](const wire::Welcome& welcome) {
                           m_idleMs = welcome.idleTimeoutMs;
                           // The answer time-out is cancelled so that waiting for slower terminals
                           // cannot end this one. sendFirst arms the timer again.
                           if (m_options.burst) {
                               m_timer.cancel();
                               m_totals.readyToSend.push_back(shared_from_this());
                               handshakeDone();
                               return;
                           }
                           handshakeDone();
                           scheduleNext();
                       },
                       [this](const wire::Answer&) {
                           // An Answer with no query outstanding is ignored and is not counted.
                           if (!m_waiting) return;
                           m_waiting = false;
                           const std::chrono::duration<double, std::milli> latency = Clock::now() - m_sentAt;
                           m_totals.latenciesMs.push_back(latency.count());
                           ++m_totals.answered;
                           ++m_answered;
                           scheduleNext();
                       },
                       [this](const wire::Close&) { finish(); },
                       // Keep-alive replies and record traffic do not count in the load.
                       [](const wire::KeepAlive&) {},
                       [](const wire::Hello&) {},
                       [](const wire::Query&) {},
                       [](const wire::RecordRequest&) {},
                       [](const wire::Record&) {},
                       [](const wire::Response&) {},
                   },
                   message);
    }

    // With a rate, the terminals share one schedule of send slots, 1/rate apart.
    void scheduleNext() {
        // Reaching the quota finishes the terminal without adding anything to lost.
        if (m_answered == m_quota) return finish();
        if (m_options.ratePerSecond <= 0) return sendNext();
        const auto period =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / m_options.ratePerSecond));
        // For example, a rate of 100 gives 10 ms slots shared by all terminals. When the schedule
        // falls behind, the slot is now, so missed slots are not made up in a burst.
        m_totals.nextSlot = std::max(Clock::now(), m_totals.nextSlot + period);
        m_timer.cancel();  // the answer time-out starts when the query is sent
        m_pace.expires_at(m_totals.nextSlot);
        m_paced = true;
        keepAliveWhilePaced();
        m_pace.async_wait([self = shared_from_this()](const std::error_code& e) {
            self->m_paced = false;
            self->m_keepAlive.cancel();
            if (!e && !self->m_done) self->sendNext();
        });
    }

    // Given codes are taken in turn from firstCode. Terminal 2 with 100 codes starts at 2 × 7919 %
    // 100 = 38; with no codes, the code is generated from the same counter.
    void sendNext() {
        const auto& codes = m_options.codes;
        const std::string code = codes.empty() ? generatedCode(m_next) : codes[m_next % codes.size()];
        ++m_next;
        m_waiting = true;
        armTimer();
        m_sentAt = Clock::now();
        write(wire::Encode(wire::Query{code}));
    }

    // "789" followed by n modulo 10^10 as ten digits, a 13-digit code. For example, n = 7919 gives
    // 7890000007919.
    static std::string generatedCode(std::size_t n) {
        char text[16];
        std::snprintf(text, sizeof text, "789%010llu", static_cast<unsigned long long>(n % 10000000000ULL));
        return text;
    }

    // Counts every query not yet answered as lost, the one in flight included. Cancelling the
    // timers and closing the socket makes the pending handlers fail, and their calls back into
    // finish return at once.
    void finish() {
        if (m_done) return;
        m_done = true;
        handshakeDone();
        m_totals.lost += m_quota - m_answered;
        std::error_code ignored;
        m_timer.cancel();
        m_pace.cancel();
        m_keepAlive.cancel();
        m_socket.close(ignored);
    }

    asio::ip::tcp::resolver::results_type m_endpoints;
    bool m_handshaking = false;
    asio::ip::tcp::socket m_socket;
    asio::steady_timer m_timer;
    asio::steady_timer m_pace;
    asio::steady_timer m_keepAlive;
    const LoadOptions& m_options;
    long m_quota;
    long m_answered = 0;
    std::size_t m_next;
    Totals& m_totals;
    wire::FrameParser m_parser;
    std::array<char, 2048> m_buffer{};
    std::deque<std::string> m_writes;
    uint32_t m_idleMs = 0;
    bool m_paced = false;
    Clock::time_point m_sentAt;
    bool m_waiting = false;
    bool m_done = false;
};

// Nearest rank by rounding: for 101 values, 0.99 picks index 99. nth_element reorders the vector,
// and an empty vector gives 0.
double percentile(std::vector<double>& values, double fraction) {
    if (values.empty()) return 0;
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index), values.end());
    return values[index];
}

}  // namespace

LoadSummary RunLoad(const LoadOptions& options) {
    asio::io_context io;
    Totals totals;
    totals.latenciesMs.reserve(static_cast<std::size_t>(std::max(options.queries, 0L)));
    std::error_code ec;
    asio::ip::tcp::resolver resolver(io);
    const auto endpoints = resolver.resolve(options.host, std::to_string(options.port), ec);
    const int terminals = std::max(options.terminals, 1);
    // A host that does not resolve counts every query as lost and reports no latencies.
    if (ec) return LoadSummary{0, options.queries, 0, 0, 0};

    // expected must be complete before any terminal starts, because handshakeDone compares settled
    // against it.
    for (int i = 0; i < terminals; ++i)
        if (options.queries / terminals + (i < options.queries % terminals ? 1 : 0) > 0) ++totals.expected;
    for (int i = 0; i < terminals; ++i) {
        // The remainder goes to the first terminals: 10 queries over 3 terminals give 4, 3 and 3.
        // With 2 queries, the third terminal gets 0 and is skipped.
        const long quota = options.queries / terminals + (i < options.queries % terminals ? 1 : 0);
        if (quota == 0) continue;
        // Starting points 7919 apart spread the terminals over the code list. The shared_ptr is
        // kept alive only by the handlers that start schedules.
        std::make_shared<LoadTerminal>(io, options, quota, static_cast<std::size_t>(i) * 7919, totals)
            ->start(endpoints);
    }
    // Returns once no handler is pending, that is when every terminal has finished and been
    // released.
    io.run();

    LoadSummary summary;
    summary.answered = totals.answered;
    summary.lost = totals.lost;
    summary.p50Ms = percentile(totals.latenciesMs, 0.50);
    summary.p99Ms = percentile(totals.latenciesMs, 0.99);
    // The percentile calls have reordered the vector, but the maximum does not depend on the
    // order.
    summary.maxMs =
        totals.latenciesMs.empty() ? 0 : *std::max_element(totals.latenciesMs.begin(), totals.latenciesMs.end());
    return summary;
}

std::string FormatSummary(const LoadSummary& s) {
    char line[160];
    std::snprintf(line, sizeof line, "answered %ld lost %ld p50 %.3f ms p99 %.3f ms max %.3f ms", s.answered, s.lost,
                  s.p50Ms, s.p99Ms, s.maxMs);
    return line;
}

}  // namespace sim
