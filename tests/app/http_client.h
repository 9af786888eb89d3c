#pragma once

#include <string>
#include <vector>

namespace testsupport {

// One HTTP/1.1 exchange over a fresh loopback connection, as a browser or curl would send it.
struct HttpReply {
    int status = 0;                                            // 0: no answer
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;
    [[nodiscard]] std::string header(const std::string& lowerName) const;
};

[[nodiscard]] HttpReply Http(int port, const std::string& method, const std::string& path,
                             const std::vector<std::string>& headers = {}, const std::string& body = {});

}  // namespace testsupport
