/*
 * Holds a component's NAME=VALUE lines in order and edits them by name. find returns the first
 * line whose text before its first "=" matches a name, compared with ASCII letters folded. value,
 * contains and setValue all build on find, and nameOf and valueOf split a line at its first "=".
 */
#include "common/param_list.h"

#include <algorithm>

namespace common {
namespace {

// Only a to z change, so bytes above 127 of code page 1252 text compare exactly.
char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    // Sizes are checked first because std::equal with three iterators reads as many bytes of b as
    // a holds.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

std::string UpperAscii(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), upper);
    return result;
}

ParamList::ParamList(std::vector<std::string> lines) : m_lines(std::move(lines)) {}

ParamList::ParamList(std::initializer_list<std::string> lines) : m_lines(lines) {}

std::string_view ParamList::nameOf(std::string_view line) {
    const auto equals = line.find('=');
    // A line without "=" gives an empty name, just like a line that starts with "="; find tells
    // the two apart by checking for "=" itself.
    return equals == std::string_view::npos ? std::string_view{} : line.substr(0, equals);
}

std::string_view ParamList::valueOf(std::string_view line) {
    const auto equals = line.find('=');
    // For "A=b=c" the value is "b=c".
    return equals == std::string_view::npos ? std::string_view{} : line.substr(equals + 1);
}

std::vector<std::string>::const_iterator ParamList::find(std::string_view name) const {
    // A line without "=" has no name and never matches.
    return std::find_if(m_lines.begin(), m_lines.end(), [name](const std::string& line) {
        return line.find('=') != std::string::npos && EqualsIgnoringCase(nameOf(line), name);
    });
}

std::string ParamList::value(std::string_view name) const {
    const auto it = find(name);
    return it == m_lines.end() ? std::string{} : std::string(valueOf(*it));
}

bool ParamList::contains(std::string_view name) const {
    return find(name) != m_lines.end();
}

void ParamList::setValue(std::string_view name, std::string_view value) {
    const auto found = find(name);
    // Only the first line of the name is removed, so a later duplicate becomes the line that find
    // returns.
    if (value.empty()) {
        if (found != m_lines.end()) m_lines.erase(found);
        return;
    }
    std::string line;
    line.reserve(name.size() + 1 + value.size());
    line.append(name).append("=").append(value);
    // A replaced line keeps its position but takes the name as spelled in this call, not as the
    // old line spelled it.
    if (found == m_lines.end())
        m_lines.push_back(std::move(line));
    else
        m_lines[static_cast<size_t>(found - m_lines.begin())] = std::move(line);
}

}  // namespace common
