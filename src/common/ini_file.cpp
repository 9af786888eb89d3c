#include "common/ini_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

#include "common/param_list.h"
#include "common/text.h"

namespace common {
namespace {

[[noreturn]] void throwCannotOpen(const std::filesystem::path& file, int error)
{
    throw std::runtime_error("Cannot open file \"" + file.string() + "\". " + std::strerror(error));
}

}  // namespace

IniFile IniFile::load(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        throwCannotOpen(file, errno);
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            throwCannotOpen(file, error);
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return parse(text);
}

IniFile IniFile::parse(std::string_view text)
{
    IniFile ini;
    Section* current = nullptr;
    while (!text.empty()) {
        // A line ends at LF, CR or CRLF, as the readers of the original platform take it.
        const auto end = text.find_first_of("\r\n");
        const std::string_view line = TrimBlanks(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
            const std::string_view name = TrimBlanks(line.substr(1, line.size() - 2));
            // A section seen again starts over: only its last occurrence is read.
            current = nullptr;
            for (Section& section : ini.m_sections)
                if (EqualsIgnoringCase(section.name, name))
                    current = &section;
            if (current == nullptr) {
                ini.m_sections.push_back({std::string(name), {}});
                current = &ini.m_sections.back();
            } else {
                current->keys.clear();
            }
            continue;
        }
        if (current == nullptr)
            continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        current->keys.emplace_back(std::string(TrimBlanks(line.substr(0, equals))),
                                   std::string(TrimBlanks(line.substr(equals + 1))));
    }
    return ini;
}

const IniFile::Section* IniFile::findSection(std::string_view name) const
{
    for (const Section& section : m_sections)
        if (EqualsIgnoringCase(section.name, name))
            return &section;
    return nullptr;
}

bool IniFile::hasSection(std::string_view section) const { return findSection(section) != nullptr; }

std::string IniFile::value(std::string_view section, std::string_view key) const
{
    const Section* found = findSection(section);
    if (found == nullptr)
        return {};
    for (auto it = found->keys.rbegin(); it != found->keys.rend(); ++it)
        if (EqualsIgnoringCase(it->first, key))
            return it->second;
    return {};
}

}  // namespace common
