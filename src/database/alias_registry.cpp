#include "database/alias_registry.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "common/text.h"

namespace database {
AliasRegistry::AliasRegistry(std::filesystem::path file) : m_file(std::move(file)) {}

common::ParamList AliasRegistry::params(std::string_view alias) const
{
    std::ifstream in(m_file, std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot read the alias registry \"" + m_file.string() + "\": " + std::strerror(errno));
    std::optional<std::vector<std::string>> found;
    bool inAlias = false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string_view content = common::TrimBlanks(line);
        if (content.empty() || content.front() == ';' || content.front() == '#')
            continue;
        if (content.front() == '[' && content.back() == ']') {
            inAlias = common::EqualsIgnoringCase(common::TrimBlanks(content.substr(1, content.size() - 2)), alias);
            if (inAlias)
                found.emplace();
            continue;
        }
        if (inAlias)
            found->push_back(line);
    }
    if (in.bad())
        throw std::runtime_error("Cannot read the alias registry \"" + m_file.string() + "\": " + std::strerror(errno));
    if (!found)
        throw std::runtime_error("Unknown database alias: " + std::string(alias) + " (not defined in \""
                                 + m_file.string() + "\")");
    return common::ParamList(std::move(*found));
}

}  // namespace database
