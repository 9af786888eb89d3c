/*
 * Blocks SIGHUP, SIGTERM and SIGINT with pthread_sigmask and reads them from a nonblocking
 * signalfd that a QSocketNotifier watches: SIGHUP emits reloadRequested, the other two emit
 * stopRequested. If a thread leaves them unblocked, the default action runs there instead.
 */
#include "app/signal_notifier.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <stdexcept>

namespace app {
namespace {

sigset_t HandledSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

}  // namespace

void SignalNotifier::blockSignals() {
    const sigset_t set = HandledSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

SignalNotifier::SignalNotifier(QObject* parent) : QObject(parent) {
    const sigset_t set = HandledSignals();
    m_fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_fd < 0) throw std::runtime_error("cannot read signals through a signalfd");
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SignalNotifier::readPending);
}

SignalNotifier::~SignalNotifier() {
    // The notifier is dropped before the descriptor it watches is closed.
    m_notifier.reset();
    ::close(m_fd);
}

void SignalNotifier::readPending() {
    signalfd_siginfo info{};
    // Reads every queued record; once the queue is empty, the nonblocking read fails and the loop
    // ends.
    while (::read(m_fd, &info, sizeof info) == ssize_t(sizeof info)) {
        if (info.ssi_signo == SIGHUP)
            emit reloadRequested();
        else
            emit stopRequested();
    }
}

}  // namespace app
