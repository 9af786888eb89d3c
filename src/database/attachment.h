#pragma once

#include <ibase.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace database {

// Owns one attachment handle of the client library; detaches when destroyed.
class Attachment final {
public:
    Attachment() = default;
    ~Attachment();
    Attachment(Attachment&& other) noexcept;
    Attachment& operator=(Attachment&& other) noexcept;
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    // A local path opens the embedded engine, "host:path" or "host/port:path" a server. Throws DbError.
    [[nodiscard]] static Attachment attach(const std::string& path, const std::string& dpb);
    [[nodiscard]] static Attachment create(const std::string& path, const std::string& dpb);

    [[nodiscard]] bool isOpen() const { return m_handle != 0; }
    [[nodiscard]] isc_db_handle* handle() { return &m_handle; }
    [[nodiscard]] const std::string& path() const { return m_path; }
    // Asks the server a cheap question (the attachment's id): false, with the engine's message in failure,
    // when the attachment no longer works (a server that was stopped or is gone). True for the embedded engine.
    [[nodiscard]] bool ping(std::string& failure);
    // The oldest transaction still active in the database: every one numbered below it has ended. Throws DbError.
    [[nodiscard]] int64_t oldestActiveTransaction();
    // Makes the statement that runs on this attachment in another thread stop with an error, at once.
    // Safe from any thread while the attachment is open; nothing happens when nothing runs.
    void cancelRunningStatement() noexcept;
    // Ends the attachment; an error while ending it (a server that is gone) is ignored, the handle is released.
    void detach() noexcept;

private:
    isc_db_handle m_handle = 0;
    // Held while the handle changes or is released, and while another thread cancels through it: the
    // client library's cancel uses the attachment's own lock, which detaching destroys under it.
    mutable std::mutex m_handleChange;
    std::string m_path;
};

}  // namespace database
