/*
 * Splits a settings file into classified line views and answers section and key lookups on them.
 * SplitIniLines drops a leading byte order mark and cuts lines by the policy's line ends. It skips
 * blank and comment lines and passes the rest to Classify, numbering each line as it goes. The
 * returned lines are views into the caller's text, so that text must outlive them. SectionLines
 * and FindEntry walk the vector from the start, matching names in any letter case through
 * SameIniName.
 */
#include "base/ini_lines.h"

namespace base {
namespace {

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

std::string_view DropQuotes(std::string_view value) {
    // Two characters are the minimum, so a lone quote is kept; mismatched quotes, as in "abc', are
    // kept as well.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

IniLine Classify(std::string_view text, std::string_view content, const IniSyntax& syntax) {
    IniLine line;
    line.text = text;
    // content is never empty here, because SplitIniLines skips blank lines before calling.
    if (content.front() == '[') {
        if (syntax.sections != IniSyntax::Sections::Bracketed) {
            const size_t close = content.find(']');
            line.kind = IniLine::Kind::Section;
            line.named = close != std::string_view::npos || syntax.sections == IniSyntax::Sections::ToBracketOrEnd;
            // With no "]", substr takes the rest of the line: "[abc" gives the name "abc", which
            // counts as named only under ToBracketOrEnd. "[ab]c" gives "ab".
            line.name = TrimIniBlanks(content.substr(1, close == std::string_view::npos ? close : close - 1));
            return line;
        }
        // Under Bracketed, "[x" or "[x]y" is not a section and falls through; "[a=b" becomes an
        // entry named "[a".
        if (content.back() == ']' && content.size() >= 2) {
            line.kind = IniLine::Kind::Section;
            line.name = TrimIniBlanks(content.substr(1, content.size() - 2));
            return line;
        }
    }
    const size_t equals = content.find('=');
    // Without "=" the line stays Other, with an empty name and value.
    if (equals == std::string_view::npos) return line;
    line.kind = IniLine::Kind::Entry;
    line.name = TrimIniBlanks(content.substr(0, equals));
    line.value = TrimIniBlanks(content.substr(equals + 1));
    if (syntax.dropQuotes) line.value = DropQuotes(line.value);
    return line;
}

}  // namespace

std::string_view TrimIniBlanks(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
    return text;
}

bool SameIniName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

std::vector<IniLine> SplitIniLines(std::string_view text, const IniSyntax& syntax) {
    const bool crEnds = syntax.lineEnds == IniSyntax::LineEnds::LfOrCr;
    std::vector<IniLine> lines;
    // Windows editors put a UTF-8 byte order mark in front, and shops copy their settings from Windows;
    // left in, it would make the first section line an unknown one and void that whole section.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) text.remove_prefix(kByteOrderMark.size());
    for (int number = 1; !text.empty(); ++number) {
        const size_t end = crEnds ? text.find_first_of("\r\n") : text.find('\n');
        std::string_view line = text.substr(0, end);
        // CR LF is one line end under either policy, so that lines are numbered as an editor shows them.
        const size_t endLength = end != std::string_view::npos && text.compare(end, 2, "\r\n") == 0 ? 2 : 1;
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + endLength);
        // Under Lf, this removes the CR of a CR LF and a CR at the very end; a CR inside the line
        // stays.
        if (!crEnds && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string_view content = TrimIniBlanks(line);
        // number has already advanced for skipped lines, so numbering still matches the editor.
        if (content.empty() || syntax.commentStarts.find(content.front()) != std::string_view::npos) continue;
        lines.push_back(Classify(line, content, syntax));
        lines.back().number = number;
    }
    return lines;
}

std::vector<IniLine> SectionLines(const std::vector<IniLine>& lines, std::string_view name, Occurrence occurrence) {
    std::vector<IniLine> picked;
    bool inside = false;
    bool seen = false;
    for (const IniLine& line : lines) {
        if (line.kind == IniLine::Kind::Section) {
            // For First, the next section line after the match ends the search, and later
            // occurrences are never read.
            if (inside && occurrence == Occurrence::First) break;
            // A section line that names none ends the current section without starting another.
            inside = line.named && SameIniName(line.name, name);
            // For Last, each new occurrence throws away the lines gathered so far: "[A] x [B] y
            // [A] z" gives only z.
            if (inside && seen && occurrence == Occurrence::Last) picked.clear();
            seen = seen || inside;
            continue;
        }
        if (inside) picked.push_back(line);
    }
    return picked;
}

const IniLine* FindEntry(const std::vector<IniLine>& lines, std::string_view name, Occurrence occurrence) {
    const IniLine* found = nullptr;
    for (const IniLine& line : lines) {
        if (line.kind != IniLine::Kind::Entry || !SameIniName(line.name, name)) continue;
        found = &line;
        // For Last and All the loop runs to the end and keeps the last match.
        if (occurrence == Occurrence::First) break;
    }
    return found;
}

}  // namespace base
