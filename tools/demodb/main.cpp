#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "tools/demodb/demo_database.h"

namespace {

constexpr std::string_view kUsage = "usage: pelnor-demodb PATH [--products N] [--seed S]\n";

template <typename T>
bool parseNumber(std::string_view text, T& value)
{
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc{} && result.ptr == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv)
{
    std::string path;
    demodb::DemoOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage.data(), stdout);
            return 0;
        }
        if ((arg == "--products" || arg == "--seed") && i + 1 < argc) {
            const std::string_view value = argv[++i];
            const bool ok = arg == "--products" ? parseNumber(value, options.products) && options.products >= 0
                                                : parseNumber(value, options.seed);
            if (!ok) {
                std::fprintf(stderr, "pelnor-demodb: %s needs a non-negative number, not \"%s\"\n", argv[i - 1], argv[i]);
                return 2;
            }
        } else if (path.empty() && !arg.starts_with("--")) {
            path = arg;
        } else {
            std::fprintf(stderr, "pelnor-demodb: unexpected argument \"%s\"\n%s", argv[i], kUsage.data());
            return 2;
        }
    }
    if (path.empty()) {
        std::fputs(kUsage.data(), stderr);
        return 2;
    }
    if (std::filesystem::exists(path)) {
        std::fprintf(stderr, "pelnor-demodb: %s already exists; remove it first\n", path.c_str());
        return 1;
    }
    try {
        const auto start = std::chrono::steady_clock::now();
        database::Attachment attachment = demodb::CreateDatabase(path);
        demodb::CreateSchema(attachment);
        const demodb::DemoSummary summary = demodb::FillDemoData(attachment, options);
        demodb::CreateKeys(attachment);
        attachment.detach();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("created %s: %lld products, %lld variants (seed %llu) in %.1f s\n", path.c_str(),
                    static_cast<long long>(summary.products), static_cast<long long>(summary.variants),
                    static_cast<unsigned long long>(options.seed), seconds);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "pelnor-demodb: %s\n", error.what());
        return 1;
    }
}
