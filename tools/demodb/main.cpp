/*
 * Command-line tool that creates a new demo database at PATH. It parses the options, refuses a
 * path that already exists, then calls CreateDatabase, CreateSchema, FillDemoData and CreateKeys
 * in that order and detaches. Exit status 2 means a usage error, 1 means an existing path or any
 * exception, and 0 means success, reported with the row counts, the seed and the elapsed seconds.
 */
#include <QCommandLineParser>
#include <QStringList>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "tools/demodb/demo_database.h"

namespace {

constexpr std::string_view kUsage =
    "usage: pelnor-demodb PATH [--products N] [--seed S]\n"
    "       pelnor-demodb --help | --version\n"
    "  --  ends the options: what follows is the PATH, even when it starts with '-'\n";

// Succeeds only if the whole text is one number in range for T. "12x", "" and a value too large
// for T all fail.
template <typename T>
bool parseNumber(std::string_view text, T& value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc{} && result.ptr == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
    // Arguments are bytes: Latin-1 carries each byte of a path through QString and back unchanged.
    QCommandLineParser parser;
    // An option with a value named N and no description.
    const QCommandLineOption products("products", {}, "N");
    const QCommandLineOption seed("seed", {}, "S");
    const QCommandLineOption help(QStringList{"help", "h"});
    const QCommandLineOption version("version");
    parser.addOptions({products, seed, help, version});
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLatin1(argv[i]);
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "pelnor-demodb: %s\n%s", parser.errorText().toLatin1().constData(), kUsage.data());
        return 2;
    }
    if (parser.isSet(help)) {
        std::fputs(kUsage.data(), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::puts("pelnor-demodb " PELNOR_VERSION);
        return 0;
    }
    demodb::DemoOptions options;
    // Both options are handled by one loop, told apart by their first name. The first value that
    // fails to parse stops the program with status 2.
    for (const QCommandLineOption& option : {products, seed}) {
        if (!parser.isSet(option)) continue;
        const QByteArray value = parser.value(option).toLatin1();
        const std::string_view text(value.constData(), static_cast<std::size_t>(value.size()));
        const bool isProducts = option.names().constFirst() == "products";
        const bool ok =
            isProducts ? parseNumber(text, options.products) && options.products >= 0 : parseNumber(text, options.seed);
        if (!ok) {
            std::fprintf(stderr, "pelnor-demodb: --%s needs a non-negative number, not \"%s\"\n",
                         option.names().constFirst().toLatin1().constData(), value.constData());
            return 2;
        }
    }
    // The parser accepts any number of positional arguments; a second one is refused here.
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1) {
        std::fprintf(stderr, "pelnor-demodb: unexpected argument \"%s\"\n%s", positional[1].toLatin1().constData(),
                     kUsage.data());
        return 2;
    }
    if (positional.isEmpty()) {
        std::fputs(kUsage.data(), stderr);
        return 2;
    }
    const std::string path = positional[0].toLatin1().toStdString();
    // Checked before anything is created, so an existing file is never touched.
    if (std::filesystem::exists(path)) {
        std::fprintf(stderr, "pelnor-demodb: %s already exists; remove it first\n", path.c_str());
        return 1;
    }
    try {
        // The elapsed time covers creating the file, the schema, the data and the keys.
        const auto start = std::chrono::steady_clock::now();
        database::Attachment attachment = demodb::CreateDatabase(path);
        demodb::CreateSchema(attachment);
        const demodb::DemoSummary summary = demodb::FillDemoData(attachment, options);
        demodb::CreateKeys(attachment);
        // The detach happens inside the try, so a failure there is reported with status 1 like the
        // others.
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
