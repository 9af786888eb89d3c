#pragma once

#include <QObject>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace status {

// One code's "not found" answers within a period.
struct NotFoundCount {
    std::string code;  // UTF-8
    int64_t count = 0;
    std::chrono::system_clock::time_point first{};
    std::chrono::system_clock::time_point last{};
    int32_t lastTerminal = 0;
};

// A page of the list: codes by count, most first, then by code.
struct NotFoundListRequest {
    std::optional<std::chrono::system_clock::time_point> since;  // only answers from that day (UTC) on
    int64_t offset = 0;
    int64_t limit = 100;
};

struct NotFoundPage {
    std::vector<NotFoundCount> codes;
    int64_t total = 0;  // codes in the period, all pages
    std::string error;  // set when the store could not answer
};

// What the store can say about itself, for the console's health, status and metrics.
struct NotFoundStoreHealth {
    bool ok = true;           // false while the file cannot be opened or written, or the store is full
    std::string problem;      // why not, in UTF-8
    uint64_t failures = 0;    // failed opens and writes since the start
    uint64_t lost = 0;        // answers not counted since the start (batch or store full)
    std::size_t waiting = 0;  // (code, day) entries in memory, not written yet
    int64_t codes = 0;        // distinct codes in the file
};

struct NotFoundStoreOptions {
    std::chrono::milliseconds flushInterval{2000};
    int retentionDays = 0;  // rows of older days are removed; 0 keeps every day
    // (code, day) entries in memory: as many in the batch, and as many that the file refused, waiting for it
    std::size_t maxWaiting = 10'000;
    int64_t maxCodes = 100'000;  // distinct codes in the file; further new codes are not counted
};

// The codes answered "not found", counted per code and day in a small SQLite file. The answer path
// only merges the code into a batch in memory; a worker thread of the store's own opens, checks and
// writes the file and reads the lists, so that a slow, locked, full or damaged file delays the
// console, never an answer. Results come back on the thread that made the store.
class NotFoundStore final : public QObject {
    Q_OBJECT
public:
    using Options = NotFoundStoreOptions;
    // Longer codes (a terminal may send up to 1022 bytes) are kept cut short, marked with "...".
    static constexpr std::size_t kMaxCodeBytes = 128;
    static constexpr int64_t kMaxListLimit = 1000;
    static constexpr std::size_t kMaxWaitingLists = 8;
    // While the file fails, one log line sums up the failures at most this often.
    static constexpr std::chrono::seconds kSummaryInterval{60};

    // Starts the worker, which opens (creating when needed) and checks the file; health() tells how
    // that went. Answers are kept in the batch meanwhile.
    explicit NotFoundStore(const std::filesystem::path& file, Options options = {}, QObject* parent = nullptr);
    // Writes the batch, then stops the worker. What cannot be written is counted on standard error.
    ~NotFoundStore() override;
    Q_DISABLE_COPY_MOVE(NotFoundStore)

    // Where the store's own lines go (UTF-8), on this object's thread; set before the first failure
    // matters. Lines before it are kept for it.
    void setLog(std::function<void(const std::string&)> log);

    // code in code page 1252, as the terminal sent it. Never waits for the file.
    void add(const std::string& code, int32_t terminalId, std::chrono::system_clock::time_point when);

    // Asks the worker for a page; done runs later on this object's thread, after every answer added
    // before the call has been written (or failed to be). False, and done not called, while
    // kMaxWaitingLists lists wait already.
    bool list(const NotFoundListRequest& request, std::function<void(NotFoundPage)> done);
    // The same with a first step on the worker (the page made into an answer there, off this thread);
    // what it returns runs on this object's thread.
    using Prepare = std::function<std::function<void()>(NotFoundPage)>;
    bool listPrepared(const NotFoundListRequest& request, Prepare prepare);

    [[nodiscard]] NotFoundStoreHealth health() const;

    // Waits for the worker to try writing every answer added so far; true when all are in the file.
    // For the tests and the end, never for the answer path.
    bool writeNow();

    [[nodiscard]] const std::filesystem::path& file() const { return m_file; }

private:
    struct Counted {
        int64_t count = 0;
        int64_t firstMs = 0;
        int64_t lastMs = 0;
        int32_t lastTerminal = 0;
    };
    using Batch = std::map<std::pair<std::string, int64_t>, Counted>;  // (UTF-8 code, UTC day)
    struct ListJob {
        NotFoundListRequest request;
        Prepare prepare;
    };

    static void Merge(Batch& into, const Batch::key_type& key, const Counted& counted);
    void post(std::function<void()> work);  // from the worker: runs on this object's thread
    Q_INVOKABLE void runPosted();
    void say(const std::string& line);  // from the worker

    void work();
    bool writeBatch();  // worker: the batch and what failed before, in one transaction
    void runList(const ListJob& job);
    bool ensureOpen();
    bool openFile();
    void closeFile();
    bool fileStillThere();
    void moveAside(const std::string& why);
    void prune();
    void failed(const std::string& why);
    void recovered();
    void setHealth(const std::function<void(NotFoundStoreHealth&)>& change);

    const std::filesystem::path m_file;
    const Options m_options;

    // Shared between the answer path, the worker and health(); held only for moments.
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    Batch m_batch;
    std::deque<ListJob> m_lists;
    uint64_t m_writeAsked = 0;  // writeNow() calls; the worker answers each through m_writeDone
    uint64_t m_writeDone = 0;
    bool m_writeOk = true;
    bool m_stop = false;
    NotFoundStoreHealth m_health;

    // Hand-back to this object's thread.
    std::mutex m_postedLock;
    std::deque<std::function<void()>> m_posted;
    bool m_wakeUpPending = false;
    std::function<void(const std::string&)> m_log;  // this object's thread only
    std::vector<std::string> m_earlyLines;

    // The worker's own.
    QString m_connection;
    bool m_open = false;
    std::pair<uint64_t, uint64_t> m_identity{};  // device and inode of the file opened
    Batch m_unwritten;                           // batches the file refused, tried again
    int64_t m_prunedDay = -1;
    bool m_failing = false;
    std::string m_failure;
    uint64_t m_failuresSinceSummary = 0;
    uint64_t m_lostAtSummary = 0;
    bool m_fullSaid = false;
    std::chrono::steady_clock::time_point m_lastSummary{};

    std::thread m_worker;  // last: starts once everything above is built
};

}  // namespace status
