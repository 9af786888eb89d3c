/*
 * Owns one client-library database handle in a move-only object. attach and create fill the handle
 * through the C API and, through CheckStatus, turn an error in the status vector into DbError.
 * detach, the destructor and cancelRunningStatement all take m_handleChange, so a cancel from
 * another thread never runs while the handle is being released. A move hands over the handle and
 * path and leaves the source at handle 0, which detach treats as nothing to do.
 */
#include "database/attachment.h"

#include <utility>

#include "database/db_error.h"

namespace database {

Attachment::~Attachment() {
    detach();
}

// Only the source is locked, because no other thread can reach the object being built; once the
// exchange leaves other.m_handle at 0, the source's destructor detaches nothing.
Attachment::Attachment(Attachment&& other) noexcept {
    const std::lock_guard lock(other.m_handleChange);
    m_handle = std::exchange(other.m_handle, 0);
    m_path = std::move(other.m_path);
}

Attachment& Attachment::operator=(Attachment&& other) noexcept {
    if (this != &other) {
        // detach takes and releases this object's own lock before the scoped_lock below, so the
        // mutex is never locked twice; scoped_lock then takes both mutexes without ordering
        // deadlock.
        detach();
        const std::scoped_lock lock(m_handleChange, other.m_handleChange);
        m_handle = std::exchange(other.m_handle, 0);
        m_path = std::move(other.m_path);
    }
    return *this;
}

Attachment Attachment::attach(const std::string& path, const std::string& dpb) {
    Attachment result;
    ISC_STATUS_ARRAY status{};
    isc_attach_database(status, 0, path.c_str(), &result.m_handle, static_cast<short>(dpb.size()), dpb.data());
    // On an error the handle is zeroed, so the Attachment destroyed while CheckStatus throws skips
    // detaching a handle that was never attached.
    if (status[0] == 1 && status[1] != 0) result.m_handle = 0;
    CheckStatus(status, "opening the database " + path);
    // The path is stored only after success; a failed attach never returns an object.
    result.m_path = path;
    return result;
}

Attachment Attachment::create(const std::string& path, const std::string& dpb) {
    Attachment result;
    ISC_STATUS_ARRAY status{};
    isc_create_database(status, 0, path.c_str(), &result.m_handle, static_cast<short>(dpb.size()), dpb.data(), 0);
    if (status[0] == 1 && status[1] != 0) result.m_handle = 0;
    CheckStatus(status, "creating the database " + path);
    result.m_path = path;
    return result;
}

bool Attachment::ping(std::string& failure) {
    if (m_handle == 0) {
        failure = "The database is not open";
        return false;
    }
    // Only the status matters here; the attachment id written into answer is never read.
    const ISC_SCHAR items[] = {isc_info_attachment_id, isc_info_end};
    ISC_SCHAR answer[32]{};
    ISC_STATUS_ARRAY status{};
    isc_database_info(status, &m_handle, sizeof items, items, sizeof answer, answer);
    // An error becomes false with the engine's text alone, without the context wording that what()
    // would add.
    try {
        CheckStatus(status, "asking the database for the attachment's id");
    } catch (const DbError& error) {
        failure = error.engineMessage();
        return false;
    }
    return true;
}

int64_t Attachment::oldestActiveTransaction() {
    const ISC_SCHAR items[] = {isc_info_oldest_active, isc_info_end};
    ISC_SCHAR answer[32]{};
    ISC_STATUS_ARRAY status{};
    isc_database_info(status, &m_handle, sizeof items, items, sizeof answer, answer);
    CheckStatus(status, "asking the database for its oldest active transaction");
    // The answer is a tag byte, a two-byte little-endian length, then the value from answer + 3;
    // with a length of 4, four bytes at answer + 3 become the number, and lengths outside 1 to 8
    // cannot fit an int64_t.
    if (answer[0] != isc_info_oldest_active)
        throw DbError("asking the database for its oldest active transaction", "no answer");
    const auto length = static_cast<short>(isc_vax_integer(answer + 1, 2));
    if (length <= 0 || length > 8) throw DbError("asking the database for its oldest active transaction", "no answer");
    return isc_portable_integer(reinterpret_cast<const ISC_UCHAR*>(answer + 3), length);
}

void Attachment::detach() noexcept {
    const std::lock_guard lock(m_handleChange);
    if (m_handle == 0) return;
    ISC_STATUS_ARRAY status{};
    // The status is ignored and the handle zeroed regardless, so a second detach or the destructor
    // does nothing.
    isc_detach_database(status, &m_handle);
    m_handle = 0;
}

void Attachment::cancelRunningStatement() noexcept {
    const std::lock_guard lock(m_handleChange);
    if (m_handle == 0) return;
    ISC_STATUS_ARRAY status{};
    // The lock is held across the cancel, so detach cannot release the handle while the cancel
    // runs; the status is ignored.
    fb_cancel_operation(status, &m_handle, fb_cancel_raise);
}

}  // namespace database
