#pragma once

#include <string_view>
#include <vector>

// The one tokenizer of the settings files. Every reader splits its file into lines with it and picks the
// lines it reads by the same rules; what differs between the files (where a line ends, which lines are
// comments, how a section line looks, quotes around values, which of two occurrences counts) is a policy
// the reader states, so that each file reads exactly as it always has.
namespace base {

struct IniSyntax {
    enum class LineEnds {
        Lf,      // LF or CR LF; a lone CR ends no line
        LfOrCr,  // LF, CR or CR LF
    };
    enum class Sections {
        Bracketed,       // "[NAME]": the trimmed line starts with "[" and ends with "]"
        ToFirstBracket,  // any trimmed line starting with "[": the name runs to the first "]"; without
                         // one the line ends the section before it and names none
        ToBracketOrEnd,  // any trimmed line starting with "[": the name runs to the first "]" or the end
    };
    LineEnds lineEnds = LineEnds::Lf;
    std::string_view commentStarts = ";";  // a trimmed line starting with one of these bytes is skipped
    Sections sections = Sections::Bracketed;
    bool dropQuotes = false;  // a value loses one pair of enclosing '"' or '\'' quotes
};

struct IniLine {
    enum class Kind { Section, Entry, Other };
    Kind kind = Kind::Other;
    std::string_view text;   // as written, without its line end
    std::string_view name;   // a section's or an entry's name, trimmed
    std::string_view value;  // an entry's value, trimmed (and unquoted if the syntax says so)
    bool named = true;       // false for a section line that names no section
    int number = 0;          // the line's number in the file, from 1, as an editor counts them
};

// The file's lines that are neither blank nor comments, in order; views into text. Lines are trimmed of
// bytes 0 to 32 at both ends; an entry is a line with "=", split at the first one. A UTF-8 byte order
// mark at the start of the text is no part of its first line.
[[nodiscard]] std::vector<IniLine> SplitIniLines(std::string_view text, const IniSyntax& syntax);

// Which occurrence counts when a section or a key is given more than once.
enum class Occurrence { First, Last, All };

// The lines of section `name` (letter case ignored), without the section line: of its first or last
// occurrence, or of all of them one after the other. Lines before the first section belong to none.
[[nodiscard]] std::vector<IniLine> SectionLines(const std::vector<IniLine>& lines, std::string_view name,
                                                Occurrence occurrence);

// The first entry named `name` (letter case ignored) among lines, or the last one for Last and All;
// null when there is none.
[[nodiscard]] const IniLine* FindEntry(const std::vector<IniLine>& lines, std::string_view name, Occurrence occurrence);

// Names match in any letter case (ASCII letters only, as the settings files are read).
[[nodiscard]] bool SameIniName(std::string_view a, std::string_view b);

// Bytes 0 to 32 removed from both ends.
[[nodiscard]] std::string_view TrimIniBlanks(std::string_view text);

}  // namespace base
