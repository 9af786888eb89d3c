#pragma once

#include <string>

#include "common/cp1252.h"

namespace terminal {

// The boxes the operator answers. Texts are code page 1252 bytes. The window shows real modal boxes
// (its event loop and both timers go on while one waits); the headless service writes log lines.
class OperatorPrompt {
public:
    virtual ~OperatorPrompt() = default;

    // Plain box: the application title as caption, the text and "OK".
    virtual void showMessage(const std::string& text) = 0;
    // Plain box whose text may name a character that code page 1252 cannot hold, so it is UTF-8.
    // Where only code page 1252 can be shown, such a character becomes "?" (its code stays readable).
    virtual void showMessageUtf8(const std::string& text) { showMessage(common::Utf8ToCp1252Lossy(text)); }
    // Error box: caption "Erro", the error icon and "OK".
    virtual void showError(const std::string& text) = 0;
    // General error report: the application title as caption, the error icon, "OK"; text is final.
    virtual void reportError(const std::string& text) = 0;
    // Close confirmation: caption "Confirmação", question icon, Yes and No with No the default.
    [[nodiscard]] virtual bool confirm(const std::string& text) = 0;
};

}  // namespace terminal
