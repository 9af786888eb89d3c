#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace app {

// Turns SIGHUP, SIGTERM and SIGINT into Qt signals on the event loop's thread (self-pipe: the
// handler only writes one byte).
class SignalNotifier final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SignalNotifier)

public:
    explicit SignalNotifier(QObject* parent = nullptr);
    ~SignalNotifier() override;

signals:
    void reloadRequested();
    void stopRequested();

private:
    void readPending();

    std::unique_ptr<QSocketNotifier> m_notifier;
};

}  // namespace app
