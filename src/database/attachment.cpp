#include "database/attachment.h"

#include <utility>

#include "database/db_error.h"

namespace database {

Attachment::~Attachment() { detach(); }

Attachment::Attachment(Attachment&& other) noexcept
    : m_handle(std::exchange(other.m_handle, 0)), m_path(std::move(other.m_path))
{
}

Attachment& Attachment::operator=(Attachment&& other) noexcept
{
    if (this != &other) {
        detach();
        m_handle = std::exchange(other.m_handle, 0);
        m_path = std::move(other.m_path);
    }
    return *this;
}

Attachment Attachment::attach(const std::string& path, const std::string& dpb)
{
    Attachment result;
    ISC_STATUS_ARRAY status{};
    isc_attach_database(status, 0, path.c_str(), &result.m_handle, static_cast<short>(dpb.size()), dpb.data());
    if (status[0] == 1 && status[1] != 0)
        result.m_handle = 0;
    CheckStatus(status, "opening the database " + path);
    result.m_path = path;
    return result;
}

Attachment Attachment::create(const std::string& path, const std::string& dpb)
{
    Attachment result;
    ISC_STATUS_ARRAY status{};
    isc_create_database(status, 0, path.c_str(), &result.m_handle, static_cast<short>(dpb.size()), dpb.data(), 0);
    if (status[0] == 1 && status[1] != 0)
        result.m_handle = 0;
    CheckStatus(status, "creating the database " + path);
    result.m_path = path;
    return result;
}

void Attachment::detach() noexcept
{
    if (m_handle == 0)
        return;
    ISC_STATUS_ARRAY status{};
    isc_detach_database(status, &m_handle);
    m_handle = 0;
}

}  // namespace database
