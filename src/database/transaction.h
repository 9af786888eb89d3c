/*
 * Declares the owner of one transaction handle; it is moved, never copied, so only one object
 * rolls the handle back.
 */
#pragma once

#include <ibase.h>

#include <string>

namespace database {

class Attachment;

// Owns one transaction handle; rolls back unless commit() succeeded.
class Transaction final {
public:
    Transaction() = default;
    ~Transaction();
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&& other) noexcept;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Throws DbError.
    [[nodiscard]] static Transaction start(Attachment& attachment, const std::string& tpb);

    [[nodiscard]] bool isActive() const { return m_handle != 0; }
    // Statements keep this pointer, so the Transaction must not move while they use it.
    [[nodiscard]] isc_tr_handle* handle() { return &m_handle; }
    void commit();
    void commitRetaining();
    void rollback() noexcept;

private:
    // 0 means no live transaction.
    isc_tr_handle m_handle = 0;
};

}  // namespace database
