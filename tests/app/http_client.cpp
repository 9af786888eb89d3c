/*
 * Sends one HTTP/1.1 request over a fresh loopback TCP connection and turns the answer into an
 * HttpReply. Http writes the whole request, reads until the declared body has arrived, the peer
 * closes or 20 seconds pass, then parses the status line and headers. Header names are lowered so
 * header() can match them exactly. A failed connect or an answer that does not start with
 * "HTTP/1.1 " leaves status at 0.
 */
#include "http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace testsupport {

// Returns the first header with that name, or an empty string, which cannot be told apart from an
// empty value.
std::string HttpReply::header(const std::string& lowerName) const {
    for (const auto& [name, value] : headers)
        if (name == lowerName) return value;
    return {};
}

HttpReply Http(int port, const std::string& method, const std::string& path, const std::vector<std::string>& headers,
               const std::string& body) {
    HttpReply reply;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return reply;
    }
    // A caller's own Host header (case-sensitive prefix "Host:") replaces the default one.
    const bool ownHost =
        std::any_of(headers.begin(), headers.end(), [](const std::string& h) { return h.rfind("Host:", 0) == 0; });
    std::string request = method + " " + path + " HTTP/1.1\r\n";
    if (!ownHost) request += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    // The server closes after answering, so a reply with no Content-Length still ends when recv
    // returns 0.
    request += "Connection: close\r\n";
    // POST always carries a length, "Content-Length: 0" for an empty body.
    if (!body.empty() || method == "POST") request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    for (const auto& h : headers) request += h + "\r\n";
    request += "\r\n" + body;
    for (size_t sent = 0; sent < request.size();) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the test process.
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }

    std::string data;
    size_t headerEnd = std::string::npos;
    size_t wanted = std::string::npos;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        // Done once the head, the 4-byte blank line and the body are in: headerEnd 40 and wanted 5
        // need 49 bytes.
        if (headerEnd != std::string::npos && wanted != std::string::npos && data.size() >= headerEnd + 4 + wanted)
            break;
        pollfd p{fd, POLLIN, 0};
        // A 200 ms poll keeps the deadline checked while the server is silent.
        if (::poll(&p, 1, 200) <= 0) continue;
        char buffer[65536];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        data.append(buffer, size_t(n));
        if (headerEnd == std::string::npos && (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
            std::string head = data.substr(0, headerEnd);
            std::transform(head.begin(), head.end(), head.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            // The leading \r\n makes this match a header at the start of a line; 17 skips that
            // marker, and stoul ignores the spaces after the colon.
            const auto at = head.find("\r\ncontent-length:");
            if (at != std::string::npos) wanted = std::stoul(head.substr(at + 17));
        }
    }
    ::close(fd);
    if (headerEnd == std::string::npos || data.compare(0, 9, "HTTP/1.1 ") != 0) return reply;
    reply.status = std::stoi(data.substr(9, 3));
    size_t line = data.find("\r\n") + 2;
    while (line < headerEnd) {
        const size_t end = data.find("\r\n", line);
        const std::string text = data.substr(line, end - line);
        const size_t colon = text.find(':');
        std::string name = text.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        // A line with no colon becomes a header named by the whole line with an empty value.
        std::string value = colon == std::string::npos ? "" : text.substr(colon + 1);
        // Only leading spaces are stripped from a value.
        value.erase(0, value.find_first_not_of(' '));
        reply.headers.emplace_back(name, value);
        line = end + 2;
    }
    // Without Content-Length this is everything received until close or the deadline.
    reply.body = data.substr(headerEnd + 4);
    return reply;
}

}  // namespace testsupport
