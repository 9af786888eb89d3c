#include "status/not_found_store.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>

#include "common/cp1252.h"

namespace status {
namespace {

using std::chrono::system_clock;

int64_t Millis(system_clock::time_point when) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
}

system_clock::time_point FromMillis(int64_t ms) {
    return system_clock::time_point(std::chrono::milliseconds(ms));
}

constexpr int64_t kDayMs = 86'400'000;

std::string Why(const QSqlError& error) {
    return error.text().toStdString();
}

}  // namespace

NotFoundStore::NotFoundStore(const std::filesystem::path& file, QObject* parent) : QObject(parent) {
    static std::atomic<int> serial{0};
    m_connection = QStringLiteral("pelnor-notfound-%1").arg(serial++);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(QString::fromStdString(file.string()));
    if (!db.open()) {
        m_error = "cannot open " + file.string() + ": " + Why(db.lastError());
        return;
    }
    QSqlQuery query(db);
    // The batch is written on the service's thread: a write-ahead log with fewer syncs keeps it short.
    query.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    query.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    // One row per code and UTC day, so that a period's counts add up whole days.
    if (!query.exec(
            QStringLiteral("CREATE TABLE IF NOT EXISTS not_found ("
                           " code TEXT NOT NULL, day INTEGER NOT NULL, count INTEGER NOT NULL,"
                           " first_ms INTEGER NOT NULL, last_ms INTEGER NOT NULL, last_terminal INTEGER NOT NULL,"
                           " PRIMARY KEY (code, day))"))) {
        m_error = "cannot use " + file.string() + ": " + Why(query.lastError());
        return;
    }
    m_ok = true;
    m_timer.setInterval(kFlushInterval);
    connect(&m_timer, &QTimer::timeout, this, [this] { flush(); });
    m_timer.start();
}

NotFoundStore::~NotFoundStore() {
    if (m_ok) flush();
    QSqlDatabase::database(m_connection, false).close();
    QSqlDatabase::removeDatabase(m_connection);
}

void NotFoundStore::add(const std::string& code, int32_t terminalId, system_clock::time_point when) {
    if (!m_ok) return;
    m_pending.push_back({code, terminalId, Millis(when)});
}

bool NotFoundStore::flush() {
    if (!m_ok || m_pending.empty()) return true;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction()) {
        m_error = Why(db.lastError());
        return false;
    }
    QSqlQuery upsert(db);
    upsert.prepare(QStringLiteral(
        "INSERT INTO not_found (code, day, count, first_ms, last_ms, last_terminal) VALUES (?, ?, 1, ?, ?, ?)"
        " ON CONFLICT (code, day) DO UPDATE SET count = count + 1,"
        " first_ms = min(first_ms, excluded.first_ms),"
        " last_terminal = CASE WHEN excluded.last_ms >= last_ms THEN excluded.last_terminal ELSE last_terminal END,"
        " last_ms = max(last_ms, excluded.last_ms)"));
    for (const Pending& item : m_pending) {
        upsert.addBindValue(QString::fromStdString(common::Cp1252ToUtf8(item.code)));
        upsert.addBindValue(QVariant::fromValue<qlonglong>(item.atMs / kDayMs));
        upsert.addBindValue(QVariant::fromValue<qlonglong>(item.atMs));
        upsert.addBindValue(QVariant::fromValue<qlonglong>(item.atMs));
        upsert.addBindValue(item.terminalId);
        if (!upsert.exec()) {
            m_error = Why(upsert.lastError());
            db.rollback();
            return false;
        }
    }
    if (!db.commit()) {
        m_error = Why(db.lastError());
        db.rollback();
        return false;
    }
    m_pending.clear();
    return true;
}

std::vector<NotFoundCount> NotFoundStore::list(std::optional<system_clock::time_point> since) {
    std::vector<NotFoundCount> out;
    if (!m_ok) return out;
    flush();  // the list shows every answer so far
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    // The last terminal is the one of the code's latest day in the period.
    query.prepare(
        QStringLiteral("SELECT code, sum(count), min(first_ms), max(last_ms),"
                       " (SELECT n2.last_terminal FROM not_found n2 WHERE n2.code = n.code AND n2.day >= ?"
                       "  ORDER BY n2.last_ms DESC LIMIT 1)"
                       " FROM not_found n WHERE day >= ? GROUP BY code ORDER BY sum(count) DESC, code"));
    const qlonglong fromDay = since ? Millis(*since) / kDayMs : 0;
    query.addBindValue(fromDay);
    query.addBindValue(fromDay);
    if (!query.exec()) {
        m_error = Why(query.lastError());
        return out;
    }
    while (query.next()) {
        out.push_back({query.value(0).toString().toStdString(), query.value(1).toLongLong(),
                       FromMillis(query.value(2).toLongLong()), FromMillis(query.value(3).toLongLong()),
                       int32_t(query.value(4).toInt())});
    }
    return out;
}

}  // namespace status
