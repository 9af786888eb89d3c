/*
 * Owns one transaction handle. A handle of 0 means no transaction. Rollback and commit leave it at
 * 0, and the destructor and move assignment roll back whatever is still live.
 */
#include "database/transaction.h"

#include <utility>

#include "database/attachment.h"
#include "database/db_error.h"

namespace database {

Transaction::~Transaction() {
    // Does nothing when the handle is 0, as after a commit or a move.
    rollback();
}

Transaction::Transaction(Transaction&& other) noexcept : m_handle(std::exchange(other.m_handle, 0)) {}

Transaction& Transaction::operator=(Transaction&& other) noexcept {
    if (this != &other) {
        // The transaction this object held is rolled back before the other's handle is taken over.
        rollback();
        m_handle = std::exchange(other.m_handle, 0);
    }
    return *this;
}

Transaction Transaction::start(Attachment& attachment, const std::string& tpb) {
    Transaction result;
    ISC_STATUS_ARRAY status{};
    isc_start_transaction(status, &result.m_handle, 1, attachment.handle(), static_cast<unsigned short>(tpb.size()),
                          tpb.data());
    // The handle is cleared before CheckStatus throws, so the destructor does not try to roll back
    // a transaction that never started.
    if (status[0] == 1 && status[1] != 0) result.m_handle = 0;
    CheckStatus(status, "starting a transaction on " + attachment.path());
    return result;
}

void Transaction::commit() {
    ISC_STATUS_ARRAY status{};
    // After a successful commit the client library sets the handle to 0, so the destructor then
    // does nothing.
    isc_commit_transaction(status, &m_handle);
    CheckStatus(status, "committing a transaction");
}

void Transaction::commitRetaining() {
    ISC_STATUS_ARRAY status{};
    // The handle stays active after commit retaining, and later work runs in the same transaction.
    isc_commit_retaining(status, &m_handle);
    CheckStatus(status, "committing a transaction");
}

void Transaction::rollback() noexcept {
    if (m_handle == 0) return;
    ISC_STATUS_ARRAY status{};
    isc_rollback_transaction(status, &m_handle);
    // Reset even when the rollback fails, so the object never tries twice.
    m_handle = 0;
}

}  // namespace database
