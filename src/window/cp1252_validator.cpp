/*
 * Checks an edit's text in two steps, code page 1252 first and then the byte limit, and stores the
 * reason for the first failure where refusal() reads it. Text that passes both steps is
 * Acceptable, never Intermediate.
 */
#include "window/cp1252_validator.h"

#include "common/cp1252.h"
#include "window/qt_text.h"

namespace window {

QValidator::State Cp1252Validator::validate(QString& input, int&) const {
    const std::string utf8 = ToUtf8(input);
    if (const auto refused = common::FirstUnencodable(utf8)) {
        m_refusal = "the character " + common::CharacterName(*refused) +
                    " cannot be used; the field holds code page 1252 characters only.";
        return Invalid;
    }
    // Every character of code page 1252 is one byte.
    if (m_maximumBytes > 0 && input.size() > m_maximumBytes) {
        // Reached only with encodable text, so input.size() equals its byte count; with a limit of
        // 100, a text of 101 characters is refused.
        m_refusal = std::to_string(input.size()) + " characters do not fit; the field holds at most " +
                    std::to_string(m_maximumBytes) + ".";
        return Invalid;
    }
    return Acceptable;
}

}  // namespace window
