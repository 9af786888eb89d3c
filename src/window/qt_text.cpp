/*
 * Converts between code page 1252 bytes and QString by way of UTF-8, using the common conversion
 * routines in both directions.
 */
#include "window/qt_text.h"

#include "common/cp1252.h"

namespace window {

QString FromCp1252(std::string_view bytes) {
    const std::string utf8 = common::Cp1252ToUtf8(bytes);
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

std::optional<std::string> ToCp1252(const QString& text) {
    return common::Utf8ToCp1252(ToUtf8(text));
}

std::string ToUtf8(const QString& text) {
    return text.toStdString();
}

}  // namespace window
