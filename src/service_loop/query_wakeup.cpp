/*
 * Creates a read notifier on the library's ready descriptor on first use, enables it only while
 * the core answers, and has each wake-up answer a batch and re-run follow.
 */
#include "service_loop/query_wakeup.h"

#include <QSocketNotifier>

#include "terminal/library.h"
#include "terminal/service.h"

namespace service_loop {

QueryWakeup::QueryWakeup(terminal::Library& library, terminal::Service& service, QObject* parent)
    : QObject(parent), m_library(library), m_service(service) {}

void QueryWakeup::follow() {
    if (m_notifier == nullptr) {
        const int descriptor = m_library.tc_readyfd();
        // A negative descriptor means none yet; the next follow tries again.
        if (descriptor < 0) return;
        m_notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            m_service.answerWaitingQueries();
            follow();
        });
    }
    m_notifier->setEnabled(m_service.answering());
}

}  // namespace service_loop
