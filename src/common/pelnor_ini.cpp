/*
 * Reads the program's own settings file and keeps only its well-formed UTF-8 lines. ReadPelnorIni
 * opens the file in the given directory and passes its bytes to ParsePelnorIni. ParsePelnorIni
 * checks each LF-delimited line with IsUtf8, empties each failing line while recording a problem
 * message, and hands the result to IniFile::parse. Problems are returned in the result, not
 * thrown.
 */
#include "common/pelnor_ini.h"

#include <exception>
#include <fstream>
#include <iterator>

namespace common {

bool IsUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t value = 0;
        // An ASCII byte needs no further check.
        if (byte < 0x80) {
            ++i;
            continue;
        } else if ((byte & 0xE0) == 0xC0) {
            length = 2;
            value = byte & 0x1F;
        } else if ((byte & 0xF0) == 0xE0) {
            length = 3;
            value = byte & 0x0F;
        } else if ((byte & 0xF8) == 0xF0) {
            length = 4;
            value = byte & 0x07;
        } else {
            // A continuation byte (10xxxxxx) or a byte from 0xF8 to 0xFF cannot start a character.
            return false;
        }
        // A sequence cut short by the end of the text fails.
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3F);
        }
        static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, values past U+10FFFF and surrogates; for example, C0 80 decodes
        // to 0, which is below the two-byte minimum of 0x80.
        if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

PelnorIni ParsePelnorIni(const std::string& text, const std::string& fileName) {
    PelnorIni read;
    std::string kept;
    std::size_t start = 0;
    // A text that ends in a newline yields no extra empty line, because start then reaches the
    // text's size.
    for (int number = 1; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        if (IsUtf8(line)) {
            kept.append(line);
        } else {
            read.problems.push_back(fileName + ": line " + std::to_string(number) +
                                    " is not UTF-8; it is left out and its key keeps its default");
        }
        // The newline is kept even for a dropped line, so later lines keep their numbers and
        // IniFile's line numbers match the file's.
        kept.push_back('\n');
        start = end + 1;
    }
    read.ini = IniFile::parse(kept);
    return read;
}

PelnorIni ReadPelnorIni(const std::filesystem::path& programDir) {
    const auto file = programDir / kPelnorIniName;
    std::error_code missing;
    // A missing file gives an empty result with no problem. An error during the check counts as
    // missing too, because exists then returns false.
    if (!std::filesystem::exists(file, missing)) return {};
    std::ifstream in(file, std::ios::binary);
    std::string text;
    if (in.is_open()) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A failed open or a read error gives one problem line and an empty file, so every key takes
    // its default.
    if (!in.is_open() || in.bad()) {
        PelnorIni read;
        read.problems.push_back("Cannot open file \"" + file.string() + "\"; every setting in it keeps its default");
        return read;
    }
    return ParsePelnorIni(text, file.string());
}

}  // namespace common
