#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>

// The one crossing between the system's code page 1252 bytes and the widgets' QString.
namespace window {

[[nodiscard]] QString FromCp1252(std::string_view bytes);
// Empty when the text holds a character that code page 1252 cannot hold.
[[nodiscard]] std::optional<std::string> ToCp1252(const QString& text);
[[nodiscard]] std::string ToUtf8(const QString& text);

}  // namespace window
