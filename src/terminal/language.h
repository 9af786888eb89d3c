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

// The window's status line (code page 1252): %1, %2 ... stand for the figures, in this order.
struct StatusLineTexts {
    std::string notLoaded = "Price table not loaded yet";
    std::string ended = "%1 rows; last load ended %2, took %3";                   // rows, when, how long
    std::string failed = "%1 rows; last load failed %2 after %3: %4";             // rows, when, how long, why
    std::string loading = "loading\x85";                                          // after the rest and "; "
    std::string notListening = "Terminal server not listening";                   // before "; " and the rest
    std::string attached = "Attached to the service at %1";                       // where; before "; " and the rest
    std::string unreachable = "The service at %1 does not answer; trying again";  // where
};

// What LoadLanguage gives the window and the core.
struct LanguageTexts {
    std::vector<Caption> captions;          // in the order of the language table
    std::array<std::string, 3> gridHeader;  // row 0 of the price table
    AlertTexts alerts;
    StatusLineTexts statusLine;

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
