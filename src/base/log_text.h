#pragma once

#include <string>
#include <string_view>

namespace base {

// How an escaped text's printable bytes are written: as they are (code page 1252, the log of the
// service core) or as UTF-8 (the library's log).
enum class LogEncoding { Cp1252, Utf8 };

// A text from a terminal (a code, a name, a reason) as a log line shows it: control bytes and the five
// bytes that code page 1252 leaves undefined as "\xHH" (two upper-case hexadecimal digits), backslash
// and quote behind a backslash, so that no terminal can start a line, steer a console or fake an escape
// or the end of a quoted text.
[[nodiscard]] std::string EscapeForLog(std::string_view cp1252, LogEncoding encoding);

}  // namespace base
