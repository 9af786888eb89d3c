/*
 * Serves one connected terminal's three configuration records (network, update and parameters)
 * over the console's HTTP routes. addRoutes registers a precheck that answers 404 when Activity
 * knows no terminal with the captured id, a GET that renders what Activity last saw, and two
 * token-guarded JSON POSTs. request and send map the body's record name to a RecordKind and hand
 * the work to terminal::Service. They mark the record in Activity only when the service accepted
 * it, then answer 202 "waiting".
 */
#include "status/terminals_controller.h"

#include <QJsonObject>
#include <algorithm>

#include "status/activity.h"
#include "status/console_application.h"
#include "status/console_input.h"
#include "status/render.h"
#include "terminal/service.h"

namespace status {
namespace {

// "state" is always present, "at" appears only once the exchange has left Idle, and "status"
// appears only for a refusal.
QJsonObject ExchangeJson(const Exchange& exchange) {
    QJsonObject object{{QStringLiteral("state"), QLatin1String(ExchangeStateName(exchange.state))}};
    if (exchange.state != ExchangeState::Idle) object[QStringLiteral("at")] = Iso(exchange.at);
    if (exchange.state == ExchangeState::Refused) object[QStringLiteral("status")] = exchange.status;
    return object;
}

// The capture is at most nine digits, so toInt below stays within int32 (at most 999999999).
const QString kTerminal = QStringLiteral("/api/terminals/(\\d{1,9})");

}  // namespace

TerminalsController::TerminalsController(terminal::Service& service, Activity& activity)
    : m_service(service), m_activity(activity) {}

void TerminalsController::addRoutes(ConsoleApplication& application) {
    using Body = ConsoleApplication::Body;
    using Access = ConsoleApplication::Access;
    // The optional suffix lets one precheck cover the GET and both POSTs with the same 404.
    // Returning nullopt lets routing go on.
    application.precheck(kTerminal + QStringLiteral("(?:/request|/send)?"),
                         [this](const QStringList& captures) -> std::optional<Reply> {
                             if (m_activity.terminal(captures.at(0).toInt()) != nullptr) return std::nullopt;
                             return Problem(404, QStringLiteral("no such terminal is connected"));
                         });
    application.route(Method::Get, kTerminal,
                      [this](const Request&, const QStringList& captures) { return records(captures.at(0).toInt()); });
    application.route(
        Method::Post, kTerminal + QStringLiteral("/request"),
        [this](const Request& r, const QStringList& captures) { return request(captures.at(0).toInt(), r.body); },
        Access::Token, Body::Json);
    application.route(
        Method::Post, kTerminal + QStringLiteral("/send"),
        [this](const Request& r, const QStringList& captures) { return send(captures.at(0).toInt(), r.body); },
        Access::Token, Body::Json);
}

Reply TerminalsController::records(int32_t id) const {
    const auto terminals = m_activity.terminals();
    // terminals() is held in a local copy, so the iterator it stays valid while the record lambda
    // reads it. An id missing here gets the same 404 as in the precheck.
    const auto it = std::find_if(terminals.begin(), terminals.end(), [&](const TerminalSeen& t) { return t.id == id; });
    if (it == terminals.end()) return Problem(404, QStringLiteral("no such terminal is connected"));
    // requests and sends are indexed by the RecordKind's numeric value. A record never received
    // gives null fields, while its request and send states are still reported.
    const auto record = [&](RecordKind kind, QJsonValue fields) {
        return QJsonObject{{QStringLiteral("fields"), fields},
                           {QStringLiteral("request"), ExchangeJson(it->requests[size_t(kind)])},
                           {QStringLiteral("send"), ExchangeJson(it->sends[size_t(kind)])}};
    };
    QJsonObject records;
    records[QStringLiteral("network")] =
        record(RecordKind::Network, it->network ? FieldsJson(*it->network) : QJsonValue());
    records[QStringLiteral("update")] = record(RecordKind::Update, it->update ? FieldsJson(*it->update) : QJsonValue());
    records[QStringLiteral("parameters")] =
        record(RecordKind::Parameters, it->parameters ? FieldsJson(*it->parameters) : QJsonValue());
    return Json(QJsonObject{{QStringLiteral("id"), id},
                            {QStringLiteral("name"), Utf8(m_service.terminalName(id))},
                            {QStringLiteral("records"), records}});
}

Reply TerminalsController::request(int32_t id, const QByteArray& body) {
    // A body that is not a JSON object yields an empty object, so it ends in the same 400 as a
    // missing or unknown record name.
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const auto kind = terminal::RecordKindNamed(object.value(QStringLiteral("record")).toString().toStdString());
    if (!kind) return Problem(400, QStringLiteral("record is network, update or parameters"));
    std::optional<std::string> refused;
    switch (*kind) {
        case RecordKind::Network:
            refused = m_service.requestConfigOf(id);
            break;
        case RecordKind::Update:
            refused = m_service.requestUpdConfigOf(id);
            break;
        case RecordKind::Parameters:
            refused = m_service.requestParamOf(id);
            break;
    }
    if (refused) return Problem(404, QString::fromStdString(*refused));  // gone: asked of nobody
    // The request is marked in Activity only after the service accepted it; a refusal leaves
    // Activity untouched.
    m_activity.requested(id, *kind);
    return Json(QJsonObject{{QStringLiteral("state"), QStringLiteral("waiting")}}, 202);
}

Reply TerminalsController::send(int32_t id, const QByteArray& body) {
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const auto kind = terminal::RecordKindNamed(object.value(QStringLiteral("record")).toString().toStdString());
    if (!kind) return Problem(400, QStringLiteral("record is network, update or parameters"));
    // The intent is built from readFrom and confirm, as the 400 text describes, and passed
    // unchanged to the service, which decides whether to ask.
    const auto intent = SendIntentFromJson(object);
    if (!intent)
        return Problem(400, QStringLiteral("readFrom is the id of the terminal the values were read from, or null; "
                                           "confirm is a list of anotherTerminal and sharedAddress"));
    const QJsonObject fields = object.value(QStringLiteral("fields")).toObject();
    terminal::SendOutcome outcome;
    switch (*kind) {
        case RecordKind::Network: {
            terminal::NetworkFields record;
            // FieldsFromJson fills the record by the field table. A non-empty result is the
            // message to return with 400, and nothing is sent.
            if (const QString wrong = FieldsFromJson(fields, terminal::kConfigFields, record); !wrong.isEmpty())
                return Problem(400, wrong);
            outcome = m_service.sendConfigTo(id, record, *intent);
            break;
        }
        case RecordKind::Update: {
            terminal::UpdateFields record;
            if (const QString wrong = FieldsFromJson(fields, terminal::kUpdConfigFields, record); !wrong.isEmpty())
                return Problem(400, wrong);
            outcome = m_service.sendUpdConfigTo(id, record, *intent);
            break;
        }
        case RecordKind::Parameters: {
            terminal::ParamFields record;
            if (const QString wrong = FieldsFromJson(fields, terminal::kParamFields, record); !wrong.isEmpty())
                return Problem(400, wrong);
            outcome = m_service.sendParamTo(id, record, *intent);
            break;
        }
    }
    const QString text = QString::fromStdString(outcome.text);
    // Only Sent falls through to the mark and the 202. Refused maps to 422, TerminalGone to 404,
    // and Ask to 409 with the question's name under "confirm". Carriage returns in the Ask text
    // become spaces.
    switch (outcome.result) {
        case terminal::SendOutcome::Result::Sent:
            break;
        case terminal::SendOutcome::Result::Refused:
            return Problem(422, text);
        case terminal::SendOutcome::Result::TerminalGone:
            return Problem(404, text);
        case terminal::SendOutcome::Result::Ask:
            // The page asks its user and sends again with the answer; nothing went out.
            return Json(
                QJsonObject{
                    {QStringLiteral("error"), QString(text).replace(QLatin1Char('\r'), QLatin1Char(' '))},
                    {QStringLiteral("confirm"), QLatin1String(terminal::SendQuestionName(outcome.question.value()))}},
                409);
    }
    m_activity.sent(id, *kind);
    return Json(QJsonObject{{QStringLiteral("state"), QStringLiteral("waiting")}}, 202);
}

}  // namespace status
