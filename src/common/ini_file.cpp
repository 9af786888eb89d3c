/*
 * Turns a settings file's text into an ordered list of sections, each holding its entries with
 * their line numbers, and answers lookups on it. load reads the whole file through POSIX calls and
 * hands the text to parse. parse keeps each section name once and fills it from that section's
 * last occurrence. Lookups go through findSection and findKey, which compare names without regard
 * to letter case; when a key repeats within a section, its last entry wins.
 */
#include "common/ini_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "base/ini_lines.h"
#include "common/param_list.h"

namespace common {
namespace {

// The message uses the system's text for the error number passed in, so callers must pass errno as
// captured before any other call could change it.
[[noreturn]] void throwCannotOpen(const std::filesystem::path& file, int error) {
    throw std::runtime_error("Cannot open file \"" + file.string() + "\". " + std::strerror(error));
}

}  // namespace

IniFile IniFile::load(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing file, or a missing directory on its path, reads as an empty file; any
        // other open failure, such as no permission, throws.
        if (errno == ENOENT || errno == ENOTDIR) return {};
        throwCannotOpen(file, errno);
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A read interrupted by a signal is retried.
            if (errno == EINTR) continue;
            // errno is saved before close, because close may set errno itself.
            const int error = errno;
            ::close(fd);
            throwCannotOpen(file, error);
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return parse(text);
}

IniFile IniFile::parse(std::string_view text) {
    // A line ends at LF, CR or CRLF, as the readers of the original platform take it; a section given
    // twice counts in its last occurrence.
    static constexpr base::IniSyntax kSyntax{base::IniSyntax::LineEnds::LfOrCr, ";",
                                             base::IniSyntax::Sections::Bracketed, false};
    const std::vector<base::IniLine> lines = base::SplitIniLines(text, kSyntax);
    IniFile ini;
    for (const base::IniLine& line : lines) {
        // Skips entry lines and any section whose name is already taken. SectionLines then gathers
        // the entries of that name's last occurrence, so "[A] x=1" followed later by "[A] y=2"
        // gives one section A holding only y.
        if (line.kind != base::IniLine::Kind::Section || ini.findSection(line.name) != nullptr) continue;
        // The section keeps the spelling of the header that first created it; each key keeps the
        // line number that SplitIniLines gave it.
        Section& section = ini.m_sections.emplace_back(Section{std::string(line.name), {}});
        for (const base::IniLine& entry : base::SectionLines(lines, line.name, base::Occurrence::Last))
            if (entry.kind == base::IniLine::Kind::Entry)
                section.keys.push_back(Key{std::string(entry.name), std::string(entry.value), entry.number});
    }
    return ini;
}

// A linear scan. parse never adds a name twice, so the first match is the only one.
const IniFile::Section* IniFile::findSection(std::string_view name) const {
    for (const Section& section : m_sections)
        if (EqualsIgnoringCase(section.name, name)) return &section;
    return nullptr;
}

bool IniFile::hasSection(std::string_view section) const {
    return findSection(section) != nullptr;
}

const IniFile::Key* IniFile::findKey(std::string_view section, std::string_view key) const {
    const Section* found = findSection(section);
    if (found == nullptr) return nullptr;
    // Searches from the back, so a key repeated within the section yields its last value and line.
    for (auto it = found->keys.rbegin(); it != found->keys.rend(); ++it)
        if (EqualsIgnoringCase(it->name, key)) return &*it;
    return nullptr;
}

std::string IniFile::value(std::string_view section, std::string_view key) const {
    const Key* found = findKey(section, key);
    // A missing key and a key with an empty value both give empty text; line tells the two apart.
    return found == nullptr ? std::string() : found->value;
}

int IniFile::line(std::string_view section, std::string_view key) const {
    const Key* found = findKey(section, key);
    return found == nullptr ? 0 : found->line;
}

}  // namespace common
