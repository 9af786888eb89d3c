#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <chrono>
#include <optional>
#include <string>

#include "status/http_exchange.h"
#include "terminal/load_report.h"

// How the console writes its answers: JSON, times, CSV cells and the two HTML pages.
namespace status {

[[nodiscard]] Reply Json(const QJsonDocument& document, int status = 200);
[[nodiscard]] Reply Json(const QJsonObject& object, int status = 200);
// {"error": message}
[[nodiscard]] Reply Problem(int status, const QString& message);
// 405 naming the one method the path takes.
[[nodiscard]] Reply WrongMethod(const char* allowed);

// Code page 1252 bytes from a terminal or the database, as a JSON text.
[[nodiscard]] QString Utf8(const std::string& cp1252);
// UTC, ISO 8601 with milliseconds; null for none.
[[nodiscard]] QJsonValue Iso(std::chrono::system_clock::time_point when);
[[nodiscard]] QJsonValue Iso(const std::optional<std::chrono::system_clock::time_point>& when);

// How a load ended: ok, trigger, finishedAt, durationSeconds, rows, failure.
[[nodiscard]] QJsonObject LoadReportJson(const terminal::LoadReport& report);

// One quoted CSV cell; a text that a spreadsheet would take for a formula gets a leading "'".
[[nodiscard]] QByteArray CsvCell(const QString& text);

// The console's page, built into the program, with the Content-Security-Policy that names its one
// script and one style by their hashes.
class ConsolePage final {
public:
    ConsolePage();
    [[nodiscard]] Reply reply() const;

private:
    QByteArray m_page;
    QByteArray m_policy;
};

// The login form; message (may be null) is shown above it as text.
[[nodiscard]] Reply LoginPage(int status, const char* message);

}  // namespace status
