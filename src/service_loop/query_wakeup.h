#pragma once

#include <QObject>

class QSocketNotifier;

namespace terminal {
class Library;
class Service;
}  // namespace terminal

namespace service_loop {

// Answers queries the moment they arrive: watches the library's ready descriptor in the event loop and
// has the core answer a bounded batch on each wake-up. The descriptor stays readable while queries
// wait, so a batch that leaves some brings the next wake-up at once, after the loop's other work.
// Call follow() after each tick: the descriptor exists only once the terminal server runs, and it is
// not watched while the core does not answer yet (before the first table).
class QueryWakeup final : public QObject {
    Q_OBJECT
public:
    QueryWakeup(terminal::Library& library, terminal::Service& service, QObject* parent = nullptr);

    void follow();

private:
    terminal::Library& m_library;
    terminal::Service& m_service;
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace service_loop
