/*
 * Counts not-found answers per code and UTC day, and keeps them in an SQLite file written by a
 * worker thread of its own. add() merges into m_batch under m_lock from any thread. The worker
 * wakes at each flushInterval, on a list request or on writeNow(). On each pass it moves the batch
 * into m_unwritten, writes that in one transaction, prunes old days and then answers the waiting
 * lists. Pages and log lines go back to the object's Qt thread through post() and runPosted(). On
 * failure, counts wait in memory up to maxWaiting, and a damaged or vanished file is replaced by a
 * new one.
 */
#include "status/not_found_store.h"

#include <sys/stat.h>

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>

#include "common/cp1252.h"

namespace status {
namespace {

using std::chrono::steady_clock;
using std::chrono::system_clock;

int64_t Millis(system_clock::time_point when) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
}

system_clock::time_point FromMillis(int64_t ms) {
    return system_clock::time_point(std::chrono::milliseconds(ms));
}

constexpr int64_t kDayMs = 86'400'000;
// A foreign process holding the file locked makes the worker wait this long at most per statement.
constexpr const char* kBusyTimeout = "QSQLITE_BUSY_TIMEOUT=5000";

std::string Why(const QSqlError& error) {
    return error.text().toStdString();
}

// SQLite's primary result codes that mean the file itself is bad, not that it is busy or unreachable.
bool Damaged(const QSqlError& error) {
    const int code = error.nativeErrorCode().toInt() & 0xff;
    return code == 11 /* SQLITE_CORRUPT */ || code == 26 /* SQLITE_NOTADB */;
}

std::optional<std::pair<uint64_t, uint64_t>> IdentityOf(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    return std::pair<uint64_t, uint64_t>(info.st_dev, info.st_ino);
}

std::filesystem::path WithSuffix(std::filesystem::path file, const char* suffix) {
    file += suffix;
    return file;
}

}  // namespace

// Each store gets its own connection name, because a Qt SQL connection is used only by the thread
// that made it. The worker starts last, once the members set in the constructor are in place.
NotFoundStore::NotFoundStore(const std::filesystem::path& file, Options options, QObject* parent)
    : QObject(parent), m_file(file), m_options(options) {
    static std::atomic<int> serial{0};
    m_connection = QStringLiteral("pelnor-notfound-%1").arg(serial++);
    m_worker = std::thread([this] { work(); });
}

// stop is set under the lock, so the worker cannot miss it between its check and its wait. The
// worker then makes one more pass and exits before join returns.
NotFoundStore::~NotFoundStore() {
    {
        const std::lock_guard lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

// Lines said before a log was set sit in m_earlyLines and are replayed now, in order. Call this on
// the object's thread, where say's posted work also reads both members.
void NotFoundStore::setLog(std::function<void(const std::string&)> log) {
    m_log = std::move(log);
    for (const std::string& line : std::exchange(m_earlyLines, {})) m_log(line);
}

// Example: stored count 2, first 100, last 300, terminal 7, merged with count 1, first 250, last
// 300, terminal 9, gives count 3, first 100, last 300, terminal 9, because a tie on last goes to
// the incoming entry.
void NotFoundStore::Merge(Batch& into, const Batch::key_type& key, const Counted& counted) {
    auto [it, added] = into.try_emplace(key, counted);
    if (added) return;
    Counted& c = it->second;
    c.count += counted.count;
    c.firstMs = std::min(c.firstMs, counted.firstMs);
    if (counted.lastMs >= c.lastMs) {
        c.lastMs = counted.lastMs;
        c.lastTerminal = counted.lastTerminal;
    }
}

void NotFoundStore::add(const std::string& code, int32_t terminalId, system_clock::time_point when) {
    // Codes longer than kMaxCodeBytes are cut before conversion and marked with three dots; the
    // key is the converted code and its UTC day number.
    const bool cut = code.size() > kMaxCodeBytes;
    std::string utf8 = common::Cp1252ToUtf8(cut ? code.substr(0, kMaxCodeBytes) : code);
    if (cut) utf8 += "...";
    const int64_t ms = Millis(when);
    Batch::key_type key{std::move(utf8), ms / kDayMs};
    const std::lock_guard lock(m_lock);
    // At maxWaiting distinct keys, a new key is dropped and counted as lost, while a key already
    // waiting still adds up.
    if (m_batch.size() >= m_options.maxWaiting && m_batch.find(key) == m_batch.end()) {
        ++m_health.lost;
        return;
    }
    Merge(m_batch, key, {1, ms, ms, terminalId});
}

bool NotFoundStore::list(const NotFoundListRequest& request, std::function<void(NotFoundPage)> done) {
    // Wraps done as a Prepare whose returned function hands the page over when it runs on the
    // object's thread.
    return listPrepared(request, [done = std::move(done)](NotFoundPage page) -> std::function<void()> {
        return [done, page = std::move(page)]() mutable { done(std::move(page)); };
    });
}

bool NotFoundStore::listPrepared(const NotFoundListRequest& request, Prepare prepare) {
    {
        const std::lock_guard lock(m_lock);
        // false tells the caller to answer busy rather than queue more work for the worker.
        if (m_lists.size() >= kMaxWaitingLists) return false;
        m_lists.push_back({request, std::move(prepare)});
    }
    m_wake.notify_all();
    return true;
}

NotFoundStoreHealth NotFoundStore::health() const {
    const std::lock_guard lock(m_lock);
    NotFoundStoreHealth health = m_health;
    // m_health.waiting holds what the worker has not written; the keys still in the batch are
    // added to it.
    health.waiting += m_batch.size();
    return health;
}

bool NotFoundStore::writeNow() {
    std::unique_lock lock(m_lock);
    // Tickets: the worker copies m_writeAsked before it writes and stores that copy as m_writeDone
    // afterwards, so this wait ends only after a write that began after the request. The call
    // blocks its thread until then.
    const uint64_t ticket = ++m_writeAsked;
    m_wake.notify_all();
    m_wake.wait(lock, [&] { return m_writeDone >= ticket; });
    return m_writeOk;
}

void NotFoundStore::post(std::function<void()> work) {
    {
        const std::lock_guard lock(m_postedLock);
        m_posted.push_back(std::move(work));
        // Only the first post since the last run asks Qt for a wake-up; later posts join the queue
        // that the pending runPosted drains.
        if (std::exchange(m_wakeUpPending, true)) return;
    }
    // By name: Qt's queued call only wakes this object's thread up; the work itself crosses in our queue.
    QMetaObject::invokeMethod(this, "runPosted", Qt::QueuedConnection);
}

void NotFoundStore::runPosted() {
    std::deque<std::function<void()>> work;
    {
        const std::lock_guard lock(m_postedLock);
        // The queue is swapped out so its work runs without the lock and may post again.
        work.swap(m_posted);
        m_wakeUpPending = false;
    }
    for (auto& item : work) item();
}

void NotFoundStore::say(const std::string& line) {
    // Going through post means m_log is only ever called on the object's thread, never on the
    // worker.
    post([this, line] {
        if (m_log)
            m_log(line);
        else
            m_earlyLines.push_back(line);
    });
}

void NotFoundStore::setHealth(const std::function<void(NotFoundStoreHealth&)>& change) {
    const std::lock_guard lock(m_lock);
    change(m_health);
}

// ---- the worker ----

void NotFoundStore::work() {
    // The worker's body. The connection is added on this thread and removed when the body ends,
    // and every SQL statement of the store runs here.
    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    // Starting with nextWrite at now makes the first wait return at once, so the file is opened
    // and checked first.
    auto nextWrite = steady_clock::now();  // opens the file at once
    for (;;) {
        std::deque<ListJob> lists;
        uint64_t asked = 0;
        bool stop = false;
        {
            std::unique_lock lock(m_lock);
            // Wakes at nextWrite, or earlier on stop, a list, or a writeNow not yet answered. The
            // list jobs and the ticket are taken under the same lock.
            m_wake.wait_until(lock, nextWrite,
                              [&] { return m_stop || !m_lists.empty() || m_writeAsked != m_writeDone; });
            lists.swap(m_lists);
            asked = m_writeAsked;
            stop = m_stop;
        }
        // Only a timed pass moves nextWrite, so an early write caused by a list or writeNow does
        // not delay the next timed write.
        const bool due = steady_clock::now() >= nextWrite;
        if (due) nextWrite = steady_clock::now() + m_options.flushInterval;
        // A list shows every answer so far: the batch goes first.
        const bool written = writeBatch();
        {
            const std::lock_guard lock(m_lock);
            // A writeNow asked after the copy keeps m_writeAsked above m_writeDone, so the wait
            // predicate is true at once and it gets the next pass.
            m_writeDone = asked;
            m_writeOk = written;
        }
        m_wake.notify_all();
        for (const ListJob& job : lists) runList(job);

        const auto now = steady_clock::now();
        const uint64_t lost = health().lost;
        // Once per kSummaryInterval: a repeated failure is summed up in one line, or else answers
        // lost since the last summary are reported. Otherwise nothing is said.
        if (now - m_lastSummary >= kSummaryInterval) {
            // lost is a running total, so the difference from the last summary gives this
            // interval's count.
            const uint64_t newlyLost = lost - m_lostAtSummary;
            if (m_failing && m_failuresSinceSummary > 0)
                say("Codes not found: still failing (" + m_failure + "): " + std::to_string(m_failuresSinceSummary) +
                    " more failed attempts, " + std::to_string(health().waiting) + " codes waiting in memory, " +
                    std::to_string(newlyLost) + " answers not counted in the last minute");
            else if (newlyLost > 0)
                say("Codes not found: " + std::to_string(newlyLost) +
                    " answers not counted in the last minute (too many codes waiting, or the store full)");
            m_failuresSinceSummary = 0;
            m_lostAtSummary = lost;
            m_lastSummary = now;
        }
        // stop is checked after a full pass, so the last batch and any waiting lists are handled
        // before the loop ends.
        if (stop) break;
    }
    // The log is gone with the service by now: what the end could not keep is said on standard error.
    const NotFoundStoreHealth left = health();
    if (left.waiting > 0)
        std::fprintf(stderr, "pelnor: %zu codes not found could not be written to %s at the end: %s\n", left.waiting,
                     m_file.c_str(), m_failure.c_str());
    if (left.lost > m_lostAtSummary)
        std::fprintf(stderr, "pelnor: %llu answers not found were not counted in the last minute\n",
                     static_cast<unsigned long long>(left.lost - m_lostAtSummary));
    std::fflush(stderr);
    // The connection is closed before removeDatabase, on the same thread that added it.
    closeFile();
    QSqlDatabase::removeDatabase(m_connection);
}

// Every failure is counted in the health, but only a new or changed reason is logged; repeats of
// the same reason wait for the summary. Entering the failing state restarts the summary clock, so
// the first summary comes a full interval after the first line.
void NotFoundStore::failed(const std::string& why) {
    setHealth([&](NotFoundStoreHealth& h) {
        ++h.failures;
        h.ok = false;
        h.problem = why;
    });
    if (!m_failing || why != m_failure) {
        // The interval is printed in seconds when whole, e.g. 5000 as "5 s"; otherwise in ms, e.g.
        // "1500 ms".
        const auto every = m_options.flushInterval.count();
        say("Codes not found: " + why + "; the answers wait in memory (at most " +
            std::to_string(m_options.maxWaiting) + " codes) and the file is tried again every " +
            (every % 1000 == 0 ? std::to_string(every / 1000) + " s" : std::to_string(every) + " ms"));
        if (!m_failing) m_lastSummary = steady_clock::now();
    } else {
        ++m_failuresSinceSummary;
    }
    m_failing = true;
    m_failure = why;
}

// A successful pass ends the failing state and logs the recovery once. The health stays not ok,
// with the reason given, while the file holds maxCodes codes or more.
void NotFoundStore::recovered() {
    if (m_failing) {
        say("Codes not found: " + m_file.string() + " is written again");
        m_failing = false;
        m_failure.clear();
        m_failuresSinceSummary = 0;
    }
    setHealth([&](NotFoundStoreHealth& h) {
        const bool full = h.codes >= m_options.maxCodes;
        h.ok = !full;
        h.problem = full ? "the store holds its limit of " + std::to_string(m_options.maxCodes) +
                               " codes; new codes are not counted"
                         : "";
    });
}

bool NotFoundStore::ensureOpen() {
    // An open file is reused only while its path still names the same device and inode.
    if (m_open && fileStillThere()) return true;
    return openFile();
}

bool NotFoundStore::fileStillThere() {
    const auto identity = IdentityOf(m_file);
    // On a replaced or deleted file, the connection is closed and false returned, so ensureOpen
    // opens a new file at the path.
    if (identity && *identity == m_identity) return true;
    say("Codes not found: " + m_file.string() + (identity ? " was replaced" : " was deleted") +
        " while in use; a new one is started");
    closeFile();
    if (!identity) {
        // What the deleted file left beside it belongs to it, not to the new one.
        std::error_code ignored;
        std::filesystem::remove(WithSuffix(m_file, "-wal"), ignored);
        std::filesystem::remove(WithSuffix(m_file, "-shm"), ignored);
    }
    return false;
}

void NotFoundStore::closeFile() {
    QSqlDatabase::database(m_connection, false).close();
    m_open = false;
}

// A damaged file is renamed with a UTC time suffix, its -wal and -journal go with it, and its -shm
// is removed, so a new file can be made at the path. If the rename fails, failed() records why and
// the file stays in place.
void NotFoundStore::moveAside(const std::string& why) {
    closeFile();
    const std::string stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toStdString();
    const auto aside = WithSuffix(m_file, (".damaged-" + stamp).c_str());
    std::error_code error;
    std::filesystem::rename(m_file, aside, error);
    if (error) {
        failed(m_file.string() + " is damaged (" + why + ") and cannot be moved aside: " + error.message());
        return;
    }
    for (const char* suffix : {"-wal", "-journal"}) {
        std::error_code ignored;
        if (std::filesystem::exists(WithSuffix(m_file, suffix), ignored))
            std::filesystem::rename(WithSuffix(m_file, suffix), WithSuffix(aside, suffix), ignored);
    }
    std::error_code ignored;
    std::filesystem::remove(WithSuffix(m_file, "-shm"), ignored);
    say("Codes not found: " + m_file.string() + " is damaged (" + why + "); moved aside to " + aside.string() +
        "; a new one is started");
}

bool NotFoundStore::openFile() {
    closeFile();
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    db.setDatabaseName(QString::fromStdString(m_file.string()));
    db.setConnectOptions(QString::fromLatin1(kBusyTimeout));
    // Up to two tries: a file found damaged on the first is moved aside, and the second try
    // creates a new one at the path.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!db.open()) {
            failed("cannot open " + m_file.string() + ": " + Why(db.lastError()));
            return false;
        }
        std::string damage;
        {
            QSqlQuery check(db);
            // integrity_check returns a single "ok" row or rows naming problems. An error whose
            // code means corruption also counts as damage; any other error means the file cannot
            // be read.
            if (!check.exec(QStringLiteral("PRAGMA integrity_check"))) {
                if (!Damaged(check.lastError())) {
                    failed("cannot read " + m_file.string() + ": " + Why(check.lastError()));
                    db.close();
                    return false;
                }
                damage = Why(check.lastError());
            } else {
                while (check.next()) {
                    const std::string row = check.value(0).toString().toStdString();
                    if (row == "ok") break;
                    damage += (damage.empty() ? "" : "; ") + row;
                    // Collecting stops once the text passes 200 characters, which keeps the log
                    // line short.
                    if (damage.size() > 200) break;
                }
            }
        }
        if (damage.empty()) break;
        moveAside(damage);
        // If the file is still there, the rename failed.
        if (std::filesystem::exists(m_file)) return false;  // could not be moved: failed() said why
    }
    QSqlQuery query(db);
    // A write-ahead log with fewer syncs keeps the batch's transaction short.
    query.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    query.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    // One row per code and UTC day, so that a period's counts add up whole days.
    if (!query.exec(
            QStringLiteral("CREATE TABLE IF NOT EXISTS not_found ("
                           " code TEXT NOT NULL, day INTEGER NOT NULL, count INTEGER NOT NULL,"
                           " first_ms INTEGER NOT NULL, last_ms INTEGER NOT NULL, last_terminal INTEGER NOT NULL,"
                           " PRIMARY KEY (code, day))")) ||
        !query.exec(QStringLiteral("SELECT count(DISTINCT code) FROM not_found")) || !query.next()) {
        failed("cannot use " + m_file.string() + ": " + Why(query.lastError()));
        query.finish();
        db.close();
        return false;
    }
    // The number of distinct codes is the measure that maxCodes limits.
    const int64_t codes = query.value(0).toLongLong();
    query.finish();
    const auto identity = IdentityOf(m_file);
    if (!identity) {
        failed("cannot use " + m_file.string() + ": it vanished as it was opened");
        db.close();
        return false;
    }
    m_identity = *identity;
    m_open = true;
    // -1 forces a prune on the first successful write after each open.
    m_prunedDay = -1;
    setHealth([&](NotFoundStoreHealth& h) { h.codes = codes; });
    return true;
}

void NotFoundStore::prune() {
    const int64_t today = Millis(system_clock::now()) / kDayMs;
    // Prunes at most once per UTC day while it succeeds, and never when retentionDays is 0 or
    // less.
    if (m_options.retentionDays <= 0 || today == m_prunedDay) return;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.prepare(QStringLiteral("DELETE FROM not_found WHERE day <= ?"));
    // Example: with retentionDays 30 and today day 20000, days up to 19970 are deleted and days
    // 19971 to 20000 are kept, 30 days in all.
    query.addBindValue(QVariant::fromValue<qlonglong>(today - m_options.retentionDays));
    if (!query.exec() || !query.exec(QStringLiteral("SELECT count(DISTINCT code) FROM not_found")) || !query.next())
        return;  // tried again with the next write
    const int64_t codes = query.value(0).toLongLong();
    setHealth([&](NotFoundStoreHealth& h) { h.codes = codes; });
    m_prunedDay = today;
}

bool NotFoundStore::writeBatch() {
    {
        // The batch is taken under the lock, so add() can go on while this pass writes.
        Batch batch;
        {
            const std::lock_guard lock(m_lock);
            batch.swap(m_batch);
        }
        // What the file refused before waits too, within the same bound; a code already waiting still counts.
        uint64_t refused = 0;
        for (const auto& [key, counted] : batch) {
            if (m_unwritten.size() >= m_options.maxWaiting && m_unwritten.find(key) == m_unwritten.end())
                refused += uint64_t(counted.count);
            else
                Merge(m_unwritten, key, counted);
        }
        setHealth([&](NotFoundStoreHealth& h) {
            h.waiting = m_unwritten.size();
            h.lost += refused;
        });
    }
    // With no file open, the counts stay in m_unwritten, and the result is true only if nothing
    // was waiting.
    if (!ensureOpen()) return m_unwritten.empty();
    if (m_unwritten.empty()) {
        prune();
        recovered();
        return true;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // codes rises as new codes are inserted, so maxCodes is kept within this transaction.
    int64_t codes = health().codes;
    uint64_t refused = 0;
    const auto fail = [&](const QSqlError& error) {
        db.rollback();
        failed("cannot write " + m_file.string() + ": " + Why(error));
        if (Damaged(error)) closeFile();  // the next attempt opens it again, and checks it
        return false;
    };
    if (!db.transaction()) return fail(db.lastError());
    {
        QSqlQuery known(db);
        known.prepare(QStringLiteral("SELECT 1 FROM not_found WHERE code = ? LIMIT 1"));
        QSqlQuery upsert(db);
        upsert.prepare(
            QStringLiteral("INSERT INTO not_found (code, day, count, first_ms, last_ms, last_terminal)"
                           " VALUES (?, ?, ?, ?, ?, ?)"
                           " ON CONFLICT (code, day) DO UPDATE SET count = count + excluded.count,"
                           " first_ms = min(first_ms, excluded.first_ms),"
                           " last_terminal = CASE WHEN excluded.last_ms >= last_ms"
                           "  THEN excluded.last_terminal ELSE last_terminal END,"
                           " last_ms = max(last_ms, excluded.last_ms)"));
        // A day that is already out of the retention is not written: it would only wait for the next prune.
        const int64_t oldestKept = m_options.retentionDays > 0
                                       ? Millis(system_clock::now()) / kDayMs - m_options.retentionDays + 1
                                       : std::numeric_limits<int64_t>::min();
        for (const auto& [key, c] : m_unwritten) {
            if (key.second < oldestKept) continue;
            const QString code = QString::fromStdString(key.first);
            known.addBindValue(code);
            if (!known.exec()) return fail(known.lastError());
            // A code held on any day is not new; only codes the file has never held count towards
            // maxCodes.
            const bool isNew = !known.next();
            known.finish();
            // Example: with maxCodes 1000 and 1000 codes held, a known code still updates, while a
            // new code's count is added to refused and the code is left out.
            if (isNew && codes >= m_options.maxCodes) {
                refused += uint64_t(c.count);
                continue;
            }
            upsert.addBindValue(code);
            upsert.addBindValue(QVariant::fromValue<qlonglong>(key.second));
            upsert.addBindValue(QVariant::fromValue<qlonglong>(c.count));
            upsert.addBindValue(QVariant::fromValue<qlonglong>(c.firstMs));
            upsert.addBindValue(QVariant::fromValue<qlonglong>(c.lastMs));
            upsert.addBindValue(c.lastTerminal);
            if (!upsert.exec()) return fail(upsert.lastError());
            if (isNew) ++codes;
        }
    }
    if (!db.commit()) return fail(db.lastError());
    // The waiting counts are dropped only after commit; a failed pass rolls back and keeps
    // m_unwritten whole for the next one.
    m_unwritten.clear();
    setHealth([&](NotFoundStoreHealth& h) {
        h.waiting = 0;
        h.codes = codes;
        h.lost += refused;
    });
    // A full store is logged once, and again only after the count has fallen below maxCodes.
    if (refused > 0 && !m_fullSaid) {
        say("Codes not found: " + m_file.string() + " holds its limit of " + std::to_string(m_options.maxCodes) +
            " codes; new codes are not counted until older days leave it");
        m_fullSaid = true;
    }
    if (codes < m_options.maxCodes) m_fullSaid = false;
    prune();
    recovered();
    return true;
}

void NotFoundStore::runList(const ListJob& job) {
    NotFoundPage page;
    // A list opens the file if needed; if that fails, the page carries the health's problem as its
    // error.
    if (!m_open && !ensureOpen()) {
        page.error = health().problem;
        post(job.prepare(std::move(page)));
        return;
    }
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // With no since, fromDay is 0, so every day counts.
    const qlonglong fromDay = job.request.since ? Millis(*job.request.since) / kDayMs : 0;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT count(DISTINCT code) FROM not_found WHERE day >= ?"));
    query.addBindValue(fromDay);
    if (query.exec() && query.next()) {
        page.total = query.value(0).toLongLong();
        query.finish();
        // The page is chosen first; the last terminal, the one of the code's latest day in the period,
        // is looked up for its rows alone.
        query.prepare(
            QStringLiteral("SELECT code, total, first_ms, last_ms,"
                           " (SELECT n2.last_terminal FROM not_found n2 WHERE n2.code = p.code AND n2.day >= ?"
                           "  ORDER BY n2.last_ms DESC LIMIT 1)"
                           " FROM (SELECT code, sum(count) AS total, min(first_ms) AS first_ms, max(last_ms) AS last_ms"
                           "  FROM not_found WHERE day >= ? GROUP BY code ORDER BY total DESC, code LIMIT ? OFFSET ?) p"
                           " ORDER BY total DESC, code"));
        query.addBindValue(fromDay);
        query.addBindValue(fromDay);
        // The limit is clamped to 0..kMaxListLimit, and a negative offset is read as 0.
        query.addBindValue(QVariant::fromValue<qlonglong>(std::clamp<int64_t>(job.request.limit, 0, kMaxListLimit)));
        query.addBindValue(QVariant::fromValue<qlonglong>(std::max<int64_t>(job.request.offset, 0)));
    }
    // lastError also catches a failed count query, in which case the page query was never
    // prepared.
    if (query.lastError().isValid() || !query.exec()) {
        page.error = "cannot read " + m_file.string() + ": " + Why(query.lastError());
        if (Damaged(query.lastError())) closeFile();
    } else {
        while (query.next())
            page.codes.push_back({query.value(0).toString().toStdString(), query.value(1).toLongLong(),
                                  FromMillis(query.value(2).toLongLong()), FromMillis(query.value(3).toLongLong()),
                                  int32_t(query.value(4).toInt())});
    }
    // prepare runs here, on the worker; only the function it returns is posted to the object's
    // thread.
    post(job.prepare(std::move(page)));
}

}  // namespace status
