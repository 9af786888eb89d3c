#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/param_list.h"

namespace database {

// Stand-in for the database engine's alias configuration: a file with one "[Alias]" section per alias
// holding its NAME=VALUE lines in order. Lines are kept as written (values keep their blanks); blank
// lines and lines starting with ";" or "#" are skipped; alias names match without regard to letter case,
// and a section given twice counts in its last occurrence.
class AliasRegistry final {
public:
    explicit AliasRegistry(std::filesystem::path file);

    // The file name in the program's directory.
    static constexpr std::string_view kFileName = "aliases.conf";

    [[nodiscard]] const std::filesystem::path& file() const { return m_file; }
    // The alias's lines, read anew from the file. Throws std::runtime_error when the file cannot be
    // read or the alias is not defined.
    [[nodiscard]] common::ParamList params(std::string_view alias) const;

private:
    std::filesystem::path m_file;
};

}  // namespace database
