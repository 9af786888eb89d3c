#pragma once

#include <string>

namespace terminal {

// The boxes the operator answers. Texts are code page 1252 bytes. The window shows real modal boxes
// (its event loop and both timers go on while one waits); the headless service writes log lines.
class OperatorPrompt {
public:
    virtual ~OperatorPrompt() = default;

    // Plain box: the application title as caption, the text and "OK".
    virtual void showMessage(const std::string& text) = 0;
    // Error box: caption "Erro", the error icon and "OK".
    virtual void showError(const std::string& text) = 0;
    // General error report: the application title as caption, the error icon, "OK"; text is final.
    virtual void reportError(const std::string& text) = 0;
    // Close confirmation: caption "Confirmação", question icon, Yes and No with No the default.
    [[nodiscard]] virtual bool confirm(const std::string& text) = 0;
};

}  // namespace terminal
