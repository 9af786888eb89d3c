#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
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

// The codes answered "not found", counted per code and day in a small SQLite file. Answers only
// join a batch in memory; a timer writes the batch in one transaction, and so does the end.
class NotFoundStore final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFlushInterval{2000};

    // Opens (creating when needed) the file; ok() tells whether that worked, error() why not.
    explicit NotFoundStore(const std::filesystem::path& file, QObject* parent = nullptr);
    ~NotFoundStore() override;
    Q_DISABLE_COPY_MOVE(NotFoundStore)

    [[nodiscard]] bool ok() const { return m_ok; }
    [[nodiscard]] const std::string& error() const { return m_error; }

    // code in code page 1252, as the terminal sent it.
    void add(const std::string& code, int32_t terminalId, std::chrono::system_clock::time_point when);
    // Writes the batch; false (and error() set) when the database refused it, the batch kept.
    bool flush();
    // Codes by count, most first, then by code; since: only answers from that day (UTC) on.
    [[nodiscard]] std::vector<NotFoundCount> list(std::optional<std::chrono::system_clock::time_point> since);

private:
    struct Pending {
        std::string code;
        int32_t terminalId;
        int64_t atMs;
    };

    QString m_connection;
    bool m_ok = false;
    std::string m_error;
    std::vector<Pending> m_pending;
    QTimer m_timer;
};

}  // namespace status
