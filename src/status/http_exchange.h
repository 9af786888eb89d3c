#pragma once

#include <QByteArray>
#include <QString>
#include <QUrlQuery>
#include <functional>
#include <utility>
#include <vector>

// One request and its answer as the console's routes see them: plain values, apart from Qt HttpServer
// and the socket, so that routing and authentication run and are tested without a connection.
namespace status {

enum class Method { Get, Post, Other };

struct Request {
    Method method = Method::Get;
    QString path;
    QUrlQuery query;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QString peer;  // the client's address, as text

    // The first header of that name, trimmed; names match without regard to case.
    [[nodiscard]] QByteArray header(const QByteArray& name) const {
        for (const auto& [key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0) return value.trimmed();
        return {};
    }
};

struct Reply {
    int status = 200;
    QByteArray type;
    QByteArray body;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    // Set for an answer that is ready only later (the store of codes not found reads on its worker):
    // called at once with the function that delivers it, which may run, once, on the console's thread
    // whenever the answer is ready. The connection keeps its answers in the order of the requests.
    std::function<void(std::function<void(Reply)>)> later{};
    // Set for GET /api/events: the connection carries the event stream from now on.
    bool eventStream = false;

    [[nodiscard]] QByteArray header(const QByteArray& name) const {
        for (const auto& [key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
        return {};
    }
};

}  // namespace status
