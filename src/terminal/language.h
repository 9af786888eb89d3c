#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace terminal {

// The program-wide alert texts.
struct AlertTexts {
    std::string chooseterminal = "Choose a Terminal.";
    std::string serverstarfail = "Fail starting server.";
    std::string serverstartok = "Server started successfully.";
};

// One run-time caption: the control's object name and its text (code page 1252).
struct Caption {
    std::string control;
    std::string text;
};

// What LoadLanguage gives the window and the core.
struct LanguageTexts {
    std::vector<Caption> captions;          // in the order of the language table
    std::array<std::string, 3> gridHeader;  // row 0 of the price table
    AlertTexts alerts;

    // The caption given to control, or empty when it has none.
    [[nodiscard]] std::string captionOf(const std::string& control) const;
};

// The settings file of the currency text and the language file's name.
inline constexpr const char* kTextsSettingsFile = "tq730.ini";

// Reads key "currency" of section "GENERAL" in tq730.ini of the program's directory; default "R$".
[[nodiscard]] std::string LoadCurrency(const std::filesystem::path& programDir);

// The language file's name: key "language" of section "GENERAL" in tq730.ini; empty by default.
[[nodiscard]] std::string LoadLanguageFileName(const std::filesystem::path& programDir);

// Reads every caption and alert text from programDir / languageFile; with an empty name the path is
// the directory itself, so every text takes its default.
[[nodiscard]] LanguageTexts LoadLanguage(const std::filesystem::path& programDir, const std::string& languageFile);

}  // namespace terminal
