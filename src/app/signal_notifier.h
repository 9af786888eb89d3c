#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace app {

// Turns SIGHUP, SIGTERM and SIGINT into Qt signals on the event loop's thread. The signals are blocked
// in every thread and read from a signalfd, so no handler ever runs: the Firebird client would
// otherwise start its own shutdown thread on SIGTERM and race the program's exit.
class SignalNotifier final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SignalNotifier)

public:
    // Call first in main, before any thread starts, so that every thread inherits the mask.
    static void blockSignals();

    explicit SignalNotifier(QObject* parent = nullptr);
    ~SignalNotifier() override;

signals:
    void reloadRequested();
    void stopRequested();

private:
    void readPending();

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace app
