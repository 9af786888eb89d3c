#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// True when both texts are equal with the letters a to z compared without regard to case.
[[nodiscard]] bool EqualsIgnoringCase(std::string_view a, std::string_view b);
// Upper case of the letters a to z only; every other byte stays.
[[nodiscard]] std::string UpperAscii(std::string_view text);

// Ordered NAME=VALUE lines of a database component. Names match without regard to letter case and the
// first line of a name wins; setting a name to empty text removes its line.
class ParamList final {
public:
    ParamList() = default;
    explicit ParamList(std::vector<std::string> lines);
    ParamList(std::initializer_list<std::string> lines);

    // Everything after the first "=" of the first line with that name; empty when there is none.
    [[nodiscard]] std::string value(std::string_view name) const;
    [[nodiscard]] bool contains(std::string_view name) const;
    // Non-empty: replaces that name's line (spelled as given here) or appends one. Empty: removes it.
    void setValue(std::string_view name, std::string_view value);

    [[nodiscard]] const std::vector<std::string>& lines() const { return m_lines; }
    [[nodiscard]] bool empty() const { return m_lines.empty(); }

    [[nodiscard]] static std::string_view nameOf(std::string_view line);
    [[nodiscard]] static std::string_view valueOf(std::string_view line);

private:
    [[nodiscard]] std::vector<std::string>::const_iterator find(std::string_view name) const;

    std::vector<std::string> m_lines;
};

}  // namespace common
