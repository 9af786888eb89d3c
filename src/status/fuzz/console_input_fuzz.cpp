// libFuzzer target for what the web console reads out of a request. The first byte picks the reader; for
// each, arbitrary input must give an answer that keeps its rules, and a request put together from the
// input must give back what was put in.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUrlQuery>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "status/console_input.h"
#include "terminal/config_records.h"

namespace {

using status::NotFoundQuery;

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

// Every byte but letters and digits as %XX, and every other space as "+".
QByteArray FormEncoded(const QByteArray& value) {
    QByteArray encoded;
    bool plus = false;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == ' ' && (plus = !plus)) {
            encoded += '+';
        } else if ((byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z')) {
            encoded += c;
        } else {
            encoded += '%' + QByteArray::number(byte, 16).rightJustified(2, '0');
        }
    }
    return encoded;
}

bool ValidUtf8(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

// Input: two texts, split at the first 0xFF byte.
std::pair<QByteArray, QByteArray> Halves(const QByteArray& input) {
    const qsizetype split = input.indexOf('\xFF');
    if (split < 0) return {input, {}};
    return {input.left(split), input.mid(split + 1)};
}

void Form(const QByteArray& input) {
    const QByteArray any = status::FormValue(input, QStringLiteral("token"));
    Check(ValidUtf8(any));
    const auto [token, other] = Halves(input);
    const QByteArray body = "other=" + FormEncoded(other) + "&token=" + FormEncoded(token) + "&token=second";
    if (ValidUtf8(token)) Check(status::FormValue(body, QStringLiteral("token")) == token);
}

void Cookie(const QByteArray& input) {
    const QByteArray any = status::CookieValue(input, "pelnor_session");
    Check(!any.contains(';'));
    Check(any.isEmpty() || input.contains("pelnor_session=" + any));
    auto [session, other] = Halves(input);
    session = session.replace(';', ',').trimmed();
    other = other.replace(';', ',');
    const QByteArray header = "x" + other + "; pelnor_session=" + session + "; pelnor_session=second";
    Check(status::CookieValue(header, "pelnor_session") == session);
}

// Only "localhost" and address literals pass: a name that a DNS server could point at 127.0.0.1 never
// does, whatever port follows it; every loopback address does.
void Host(const QByteArray& input) {
    const QByteArray name = (input.count(':') == 1 ? input.left(input.indexOf(':')) : input).toLower();
    bool dnsName = !name.isEmpty() && !(name[0] >= '0' && name[0] <= '9') && name != "localhost";
    for (const char c : name)
        dnsName = dnsName && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-');
    const bool loopback = status::LoopbackHost(input);
    if (dnsName) Check(!loopback);
    const QByteArray port = ":" + QByteArray::number(input.size() * 7);
    const QByteArray address = "127." + QByteArray::number(input.isEmpty() ? 0 : uchar(input[0])) + ".0.1";
    Check(status::LoopbackHost(address + port) && status::LoopbackHost("[::1]" + port) &&
          status::LoopbackHost("LocalHost" + port) && !status::LoopbackHost("127.example" + port));
}

void Query(const QByteArray& input) {
    const NotFoundQuery any = status::ReadNotFoundQuery(QUrlQuery(QString::fromUtf8(input)));
    if (any.error.isEmpty())
        Check(any.days >= 0 && any.days <= 36500 && any.offset >= 0 && any.limit >= 0 &&
              any.limit <= status::kNotFoundListMost);
    const int days = input.isEmpty() ? 0 : uchar(input[0]) * 143;  // 0 to 36465
    const bool csv = input.size() > 1 && (input[1] & 1);
    const QUrlQuery asked(QString::fromLatin1("x=" + FormEncoded(input) + "&days=" + QByteArray::number(days) +
                                              "&format=" + (csv ? "csv" : "json")));
    const NotFoundQuery read = status::ReadNotFoundQuery(asked);
    Check(read.error.isEmpty() && read.days == days && read.csv == csv);
    const NotFoundQuery tooMany = status::ReadNotFoundQuery(QUrlQuery(QStringLiteral("days=36501")));
    Check(!tooMany.error.isEmpty());
}

// A sent record's fields: read from the JSON only when every field is there as what it should be, the
// texts then exactly as sent; the core's build takes them without a fault (a refusal or the conversion
// error of the number, as the core answers the console).
template <class Fields, std::size_t N, class Build>
void Record(const QJsonObject& json, const terminal::RecordField<Fields> (&table)[N], Build build) {
    Fields fields;
    const QString wrong = status::FieldsFromJson(json, table, fields);
    bool complete = true;
    for (const auto& f : table) {
        const QJsonValue value = json.value(QLatin1String(f.name));
        complete = complete && (f.kind == terminal::FieldKind::Flag ? value.isBool() : value.isString());
    }
    Check(wrong.isEmpty() == complete);
    if (!complete) return;
    for (const auto& f : table) {
        const QJsonValue value = json.value(QLatin1String(f.name));
        if (f.kind == terminal::FieldKind::Flag)
            Check(fields.*f.flag == value.toBool());
        else if constexpr (terminal::kHasTextFields<Fields>)
            Check(fields.*f.text == value.toString().toStdString());
    }
    try {
        const auto built = build(fields);
        Check(built.has_value() || !built.error().message.empty());
    } catch (const std::runtime_error&) {
    }
}

// Where the values came from: taken only as a terminal id or null, and the answers only as the two known.
void Intent(const QJsonObject& sent) {
    const auto intent = status::SendIntentFromJson(sent);
    const QJsonValue readFrom = sent.value(QStringLiteral("readFrom"));
    Check(intent.has_value() <= (readFrom.isNull() || readFrom.isDouble()));
    if (!intent) return;
    Check(readFrom.isNull() == !intent->readFrom.has_value());
    if (intent->readFrom) Check(*intent->readFrom >= 1 && double(*intent->readFrom) == readFrom.toDouble());
    const bool answered = intent->anotherTerminalConfirmed || intent->sharedAddressConfirmed;
    Check(!answered || sent.value(QStringLiteral("confirm")).isArray());
}

void Fields(const QByteArray& input) {
    const QJsonObject sent = QJsonDocument::fromJson(input).object();
    Intent(sent);
    const QJsonObject json = sent.value(QStringLiteral("fields")).toObject();
    const terminal::FieldLabels labels;
    Record(json, terminal::kConfigFields, [&](const auto& f) { return terminal::BuildConfig(5, f, labels); });
    Record(json, terminal::kUpdConfigFields, [&](const auto& f) { return terminal::BuildUpdConfig(5, f, labels); });
    Record(json, terminal::kParamFields,
           [&](const auto& f) { return terminal::BuildResult<stparam>(terminal::BuildParam(5, f)); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const QByteArray input(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    switch (data[0] % 5) {
        case 0:
            Form(input);
            break;
        case 1:
            Cookie(input);
            break;
        case 2:
            Host(input);
            break;
        case 3:
            Query(input);
            break;
        case 4:
            Fields(input);
            break;
    }
    return 0;
}
