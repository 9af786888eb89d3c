// libFuzzer target for the INI line tokenizer: the first byte picks the policy, the rest is the file.
// Every view it gives lies inside the file, in order, trimmed as promised; the section and entry lookups
// only ever pick lines of the split.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/ini_lines.h"

namespace {

using base::IniLine;
using base::IniSyntax;
using base::Occurrence;

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

// An empty view that points nowhere (a field the line does not have) is within anything.
bool Within(std::string_view part, std::string_view whole) {
    if (part.data() == nullptr) return part.empty();
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

bool Trimmed(std::string_view text) {
    return text.empty() ||
           (static_cast<unsigned char>(text.front()) > 32 && static_cast<unsigned char>(text.back()) > 32);
}

IniSyntax SyntaxOf(uint8_t choice) {
    static constexpr std::string_view kComments[] = {";", ";#", "", "#=["};
    IniSyntax syntax;
    syntax.lineEnds = choice & 1 ? IniSyntax::LineEnds::LfOrCr : IniSyntax::LineEnds::Lf;
    syntax.sections = static_cast<IniSyntax::Sections>((choice >> 1) % 3);
    syntax.dropQuotes = (choice >> 3) & 1;
    syntax.commentStarts = kComments[(choice >> 4) % 4];
    return syntax;
}

void CheckLine(const IniLine& line, std::string_view file, const IniSyntax& syntax) {
    Check(Within(line.text, file));
    Check(line.text.find('\n') == std::string_view::npos);
    if (syntax.lineEnds == IniSyntax::LineEnds::LfOrCr) Check(line.text.find('\r') == std::string_view::npos);
    const std::string_view content = base::TrimIniBlanks(line.text);
    Check(!content.empty() && syntax.commentStarts.find(content.front()) == std::string_view::npos);
    Check(Within(line.name, line.text) && Trimmed(line.name));
    Check(Within(line.value, line.text));
    switch (line.kind) {
        case IniLine::Kind::Section:
            Check(content.front() == '[' && line.value.empty());
            Check(line.name.find(']') == std::string_view::npos || syntax.sections == IniSyntax::Sections::Bracketed);
            if (!line.named) Check(syntax.sections == IniSyntax::Sections::ToFirstBracket);
            break;
        case IniLine::Kind::Entry:
            Check(line.named && line.name.find('=') == std::string_view::npos);
            Check(line.value.data() >= line.name.data() + line.name.size() + 1);  // split at the first "="
            if (!syntax.dropQuotes) Check(Trimmed(line.value));
            break;
        case IniLine::Kind::Other:
            Check(content.find('=') == std::string_view::npos && line.name.empty() && line.value.empty());
            break;
    }
}

// Every line a lookup gives is one of the split's own, in the split's order; never a section line.
void CheckPicked(const std::vector<IniLine>& picked, const std::vector<IniLine>& lines) {
    const char* last = nullptr;
    for (const IniLine& line : picked) {
        Check(line.kind != IniLine::Kind::Section);
        Check(last == nullptr || line.text.data() > last);
        last = line.text.data();
        bool found = false;
        for (const IniLine& original : lines) found = found || original.text.data() == line.text.data();
        Check(found);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const IniSyntax syntax = SyntaxOf(data[0]);
    // A buffer of exactly the file's size, so that a read past either end is caught.
    const std::size_t length = size - 1;
    auto buffer = std::make_unique<char[]>(length);
    std::copy(data + 1, data + size, buffer.get());
    const std::string_view file(buffer.get(), length);

    const std::vector<IniLine> lines = base::SplitIniLines(file, syntax);
    const char* end = file.data();
    for (const IniLine& line : lines) {
        CheckLine(line, file, syntax);
        Check(line.text.data() >= end);  // in order, never overlapping
        end = line.text.data() + line.text.size();
    }

    // The lookups by the names of the first lines (each lookup reads every line: a bound keeps runs fast).
    std::size_t looked = 0;
    for (const IniLine& line : lines) {
        if (line.kind == IniLine::Kind::Other) continue;
        if (++looked > 32) break;
        const std::string_view name = line.name;
        Check(base::SameIniName(name, name));
        const auto first = base::SectionLines(lines, name, Occurrence::First);
        const auto last = base::SectionLines(lines, name, Occurrence::Last);
        const auto all = base::SectionLines(lines, name, Occurrence::All);
        CheckPicked(first, lines);
        CheckPicked(last, lines);
        CheckPicked(all, lines);
        Check(first.size() <= all.size() && last.size() <= all.size());
        if (!all.empty()) Check(first.empty() || first.front().text.data() == all.front().text.data());
        if (!all.empty()) Check(last.empty() || last.back().text.data() == all.back().text.data());

        for (const Occurrence occurrence : {Occurrence::First, Occurrence::Last}) {
            const IniLine* entry = base::FindEntry(lines, name, occurrence);
            if (line.kind == IniLine::Kind::Entry) Check(entry != nullptr);
            if (entry == nullptr) continue;
            Check(entry >= lines.data() && entry < lines.data() + lines.size());
            Check(entry->kind == IniLine::Kind::Entry && base::SameIniName(entry->name, name));
            if (occurrence == Occurrence::First && line.kind == IniLine::Kind::Entry) Check(entry <= &line);
            if (occurrence == Occurrence::Last && line.kind == IniLine::Kind::Entry) Check(entry >= &line);
        }
    }
    return 0;
}
