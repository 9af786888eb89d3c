/*
 * Keeps one simulated terminal connected on the calling thread. Each message received goes through
 * SimulatedTerminal: its event lines go to out and its replies to the server. A keep-alive goes
 * out whenever nothing has been sent for a third of the server's idle time-out, and a Close notice
 * is sent once stop is set.
 */
#include "sim/terminal_runner.h"

#include "sim/simulated_terminal.h"
#include "sim/terminal_client.h"

namespace sim {

void RunTerminal(const std::string& host, uint16_t port, const std::string& name, std::ostream& out,
                 const std::atomic<bool>& stop, std::chrono::milliseconds pollInterval) {
    using Clock = std::chrono::steady_clock;
    TerminalClient client;
    const int32_t id = client.open(host, port, name, std::chrono::seconds(5));
    SimulatedTerminal terminal(name);
    // The id goes into the records before any message is handled, so the first requested record
    // already carries it.
    terminal.setTerminalId(id);
    out << "connected to " << host << ":" << port << " as terminal " << id << std::endl;

    // An idle time-out of 30000 ms gives a keep-alive every 10000 ms; 0 means the server sets
    // none, and max then never triggers one.
    const auto keepAliveEvery = client.idleTimeoutMs() == 0 ? std::chrono::milliseconds::max()
                                                            : std::chrono::milliseconds(client.idleTimeoutMs() / 3);
    // Polls at least as often as keep-alives are due, with a 1 ms floor: poll 100 ms and
    // keep-alive 10000 ms give 100 ms.
    const auto wait = std::max(std::min(pollInterval, keepAliveEvery), std::chrono::milliseconds(1));
    auto lastSent = Clock::now();
    while (!stop.load()) {
        std::optional<termlib::wire::Message> message;
        try {
            message = client.receive(wait);
        } catch (const ClientError& e) {
            out << "disconnected: " << e.what() << std::endl;
            return;
        }
        if (message) {
            auto reaction = terminal.onMessage(*message);
            for (const auto& event : reaction.events) out << event << std::endl;
            for (const auto& reply : reaction.replies) client.send(reply);
            // Replies count as sending, so they push the next keep-alive back.
            if (!reaction.replies.empty()) lastSent = Clock::now();
        }
        if (Clock::now() - lastSent >= keepAliveEvery) {
            client.send(termlib::wire::KeepAlive{});
            lastSent = Clock::now();
        }
    }
    client.send(termlib::wire::Close{termlib::wire::CloseReason::Shutdown});
    out << "stopped" << std::endl;
}

}  // namespace sim
