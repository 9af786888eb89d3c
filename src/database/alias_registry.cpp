#include "database/alias_registry.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "base/ini_lines.h"

namespace database {
AliasRegistry::AliasRegistry(std::filesystem::path file) : m_file(std::move(file)) {}

common::ParamList AliasRegistry::params(std::string_view alias) const {
    // Lines end at LF or CRLF; "#" starts a comment too; a section given twice counts in its last
    // occurrence, and every other line of it is kept as written.
    static constexpr base::IniSyntax kSyntax{base::IniSyntax::LineEnds::Lf, ";#", base::IniSyntax::Sections::Bracketed,
                                             false};
    std::ifstream in(m_file, std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot read the alias registry \"" + m_file.string() + "\": " + std::strerror(errno));
    // Line by line, so that a read error (a directory, say) shows as the stream's bad state.
    std::string text;
    for (std::string line; std::getline(in, line);) text.append(line).append(1, '\n');
    if (in.bad())
        throw std::runtime_error("Cannot read the alias registry \"" + m_file.string() + "\": " + std::strerror(errno));
    const std::vector<base::IniLine> lines = base::SplitIniLines(text, kSyntax);
    const bool defined = std::any_of(lines.begin(), lines.end(), [&](const base::IniLine& line) {
        return line.kind == base::IniLine::Kind::Section && base::SameIniName(line.name, alias);
    });
    if (!defined)
        throw std::runtime_error("Unknown database alias: " + std::string(alias) + " (not defined in \"" +
                                 m_file.string() + "\")");
    std::vector<std::string> params;
    for (const base::IniLine& line : base::SectionLines(lines, alias, base::Occurrence::Last))
        params.emplace_back(line.text);
    return common::ParamList(std::move(params));
}

}  // namespace database
