#include "support/test_database.h"

#include <stdexcept>

#include "common/credential.h"
#include "tools/demodb/demo_database.h"

namespace testsupport {

database::Attachment CreateShopDatabase(const std::string& path, const std::string& password) {
    database::Attachment attachment = demodb::CreateDatabase(path, "SYSDBA", password);
    demodb::CreateSchema(attachment);
    demodb::CreateKeys(attachment);
    return attachment;
}

common::ParamList ConnectionParams(const std::string& path, const std::string& password) {
    common::ParamList params = database::SqlConnection::designTimeParams();
    params.setValue("Database", path);
    params.setValue("User_Name", "SYSDBA");
    params.setValue("Password", password);
    return params;
}

std::string EncodeCredential(std::string_view plain) {
    static constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string encoded;
    uint16_t state = 0;
    int32_t pairNumber = 1;
    for (const char wanted : plain) {
        bool found = false;
        for (size_t a = 0; a < kDigits.size() && !found; ++a)
            for (size_t b = 0; b < kDigits.size() && !found; ++b) {
                const char pair[2] = {kDigits[a], kDigits[b]};
                const uint8_t x = common::DecodePair(std::string_view(pair, 2), state);
                if (x == static_cast<uint8_t>(wanted)) {
                    encoded.append(pair, 2);
                    state = static_cast<uint16_t>(state ^ x);
                    common::AdvanceKeyState(state, pairNumber++);
                    found = true;
                }
            }
        if (!found) throw std::runtime_error("no pair encodes this byte here");
    }
    return encoded;
}

}  // namespace testsupport
