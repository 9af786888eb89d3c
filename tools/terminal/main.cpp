// pelnor-terminal: a simulated price-checker terminal and load generator.
#include <QCommandLineParser>
#include <QStringList>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "sim/cp1252.h"
#include "sim/load_generator.h"
#include "sim/terminal_client.h"
#include "sim/terminal_runner.h"

namespace {

// Printed after every usage error, and on its own for --help.
constexpr const char* kUsage =
    "usage: pelnor-terminal query --host H --port P [--timeout SECONDS] CODE...\n"
    "       pelnor-terminal run --host H --port P [--name NAME]\n"
    "       pelnor-terminal load --host H --port P --terminals N --queries Q [--codes FILE] [--rate PER_SECOND]\n"
    "                       [--timeout SECONDS] [--burst]\n"
    "       pelnor-terminal --help | --version\n"
    "  --  ends the options: every argument after it is a CODE, even one that starts with '-'\n";

// Set by the signal handlers that run installs, and handed to RunTerminal as its stop flag.
std::atomic<bool> g_stop{false};

// command is the first positional argument and positional holds the rest. options maps each option
// given to its value, which stays empty for a flag.
struct Arguments {
    std::string command;
    std::map<std::string, std::string> options;
    std::vector<std::string> positional;
    bool help = false;
    bool version = false;
};

// main tells this apart from other exceptions: a usage error exits with 2 and the usage text,
// anything else with 1.
class UsageError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Arguments are bytes (a code, a terminal name in code page 1252): Latin-1 carries each byte through
// QString and back unchanged.
QString fromBytes(const char* text) {
    return QString::fromLatin1(text);
}
std::string toBytes(const QString& text) {
    return text.toLatin1().toStdString();
}

// Every option of every command; each command then refuses the ones it does not take.
constexpr const char* kValueOptions[] = {"host", "port", "timeout", "name", "terminals", "queries", "codes", "rate"};
// Options without a value. They are recorded only by their presence in Arguments::options.
constexpr const char* kFlags[] = {"burst", "help", "version"};

// Options are still parsed after the command and after codes; only "--" turns the remaining
// arguments into codes. --help and --version return before a missing command is checked.
Arguments parse(int argc, char** argv) {
    QCommandLineParser parser;
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    for (const char* name : kValueOptions) parser.addOption(QCommandLineOption(QString::fromLatin1(name), {}, "value"));
    for (const char* name : kFlags) parser.addOption(QCommandLineOption(QString::fromLatin1(name)));
    QStringList list;
    for (int i = 0; i < argc; ++i) list << fromBytes(argv[i]);
    if (!parser.parse(list)) throw UsageError(toBytes(parser.errorText()));

    Arguments args;
    // A repeated option keeps one entry, holding the value that QCommandLineParser::value returns,
    // which is the last one given.
    for (const QString& name : parser.optionNames()) args.options[toBytes(name)] = toBytes(parser.value(name));
    args.help = args.options.count("help") != 0;
    args.version = args.options.count("version") != 0;
    if (args.help || args.version) return args;
    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) throw UsageError("no command given");
    args.command = toBytes(positional.takeFirst());
    for (const QString& argument : positional) args.positional.push_back(toBytes(argument));
    return args;
}

// The fallback is used only when the option was not given at all; an option given with an empty
// value stays empty.
std::string option(const Arguments& args, const std::string& name, const std::string& fallback) {
    const auto it = args.options.find(name);
    return it == args.options.end() ? fallback : it->second;
}

// The fallback passes through the same parse and range check as a value given by the user.
// Whatever text strtol accepts before the end must reach the end, so "80x" and "" are refused, and
// --port 0 is below the low bound of 1.
long number(const Arguments& args, const std::string& name, long fallback, long low, long high) {
    const std::string text = option(args, name, std::to_string(fallback));
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < low || value > high)
        throw UsageError("--" + name + " must be a number from " + std::to_string(low) + " to " + std::to_string(high));
    return value;
}

// Fractional seconds are allowed, so 0.25 becomes 250 ms. !(seconds > 0) also refuses text that
// strtod parses as NaN, and anything above 86400 is refused as well.
std::chrono::milliseconds timeout(const Arguments& args) {
    const std::string text = option(args, "timeout", "5");
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(seconds > 0) || seconds > 86400)
        throw UsageError("--timeout must be a number of seconds above 0");
    // Truncated to whole milliseconds: 1.2345 s becomes 1234 ms.
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

// parse accepts every option of every command, so each command narrows the set here. The error
// names the first option, in map order, that the command does not take.
void checkKnown(const Arguments& args, std::initializer_list<const char*> known) {
    for (const auto& [name, value] : args.options) {
        bool found = false;
        for (const char* k : known) found = found || name == k;
        if (!found) throw UsageError("unknown option --" + name + " for " + args.command);
    }
}

// Sends the codes in order over one connection and prints one tab-separated line for each answer.
// The first code left unanswered within the time-out stops the run with status 1.
int query(const Arguments& args) {
    checkKnown(args, {"host", "port", "timeout"});
    if (args.positional.empty()) throw UsageError("query needs at least one CODE");
    const std::string host = option(args, "host", "127.0.0.1");
    const auto port = static_cast<uint16_t>(number(args, "port", 7730, 1, 65535));
    const auto wait = timeout(args);
    sim::TerminalClient client;
    client.open(host, port, "pelnor-terminal", wait);
    for (const auto& code : args.positional) {
        if (code.empty()) {
            // The server drops an empty code without an answer: waiting for one would only time out.
            std::cerr << "pelnor-terminal: an empty code gets no answer\n";
            // The empty code is still sent, but not waited for, and the loop goes on with the next
            // code.
            client.send(termlib::wire::Query{code});
            continue;
        }
        const auto answer = client.query(code, wait);
        if (!answer) {
            std::cerr << "pelnor-terminal: no answer to " << code << " from " << host << ":" << port << " within "
                      << option(args, "timeout", "5") << " s\n";
            return 1;
        }
        // The answer fields are code page 1252 bytes, converted to UTF-8 only for the console.
        std::cout << code << '\t' << sim::Cp1252ToUtf8(answer->description) << '\t' << sim::Cp1252ToUtf8(answer->price)
                  << std::endl;
    }
    return 0;
}

int run(const Arguments& args) {
    checkKnown(args, {"host", "port", "name"});
    if (!args.positional.empty()) throw UsageError("run takes no CODE");
    const std::string host = option(args, "host", "127.0.0.1");
    const auto port = static_cast<uint16_t>(number(args, "port", 7730, 1, 65535));
    const std::string name = option(args, "name", "PELNOR-SIM");
    if (name.size() > termlib::wire::kMaxNameLength) throw UsageError("--name takes at most 21 bytes");
    // The handlers are installed only for run, and set the flag that RunTerminal watches.
    std::signal(SIGINT, [](int) { g_stop = true; });
    std::signal(SIGTERM, [](int) { g_stop = true; });
    sim::RunTerminal(host, port, name, std::cout, g_stop);
    return 0;
}

// Every limit is checked before any connection is made. Nothing is sent until RunLoad.
int load(const Arguments& args) {
    checkKnown(args, {"host", "port", "terminals", "queries", "codes", "rate", "timeout", "burst"});
    sim::LoadOptions options;
    options.host = option(args, "host", "127.0.0.1");
    options.port = static_cast<uint16_t>(number(args, "port", 7730, 1, 65535));
    options.terminals = static_cast<int>(number(args, "terminals", 1, 1, 100000));
    options.queries = number(args, "queries", 1, 0, 1000000000);
    // The rate can only be a whole number per second, and 0 means no pacing.
    options.ratePerSecond = double(number(args, "rate", 0, 0, 1000000));
    options.timeout = timeout(args);
    options.burst = args.options.count("burst") != 0;
    if (const auto file = option(args, "codes", ""); !file.empty()) {
        // The file is read in binary, so a trailing CR is stripped by hand. This way CRLF files
        // and LF files give the same codes, and blank lines are skipped.
        std::ifstream in(file, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read " + file);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) options.codes.push_back(line);
        }
        // A file without codes is an error; it does not fall back to the generated codes that an
        // absent --codes uses.
        if (options.codes.empty()) throw std::runtime_error(file + " holds no code");
    }
    const auto summary = sim::RunLoad(options);
    std::cout << sim::FormatSummary(summary) << std::endl;
    if (summary.lost > 0)
        std::cerr << "pelnor-terminal: " << summary.lost << " of " << options.queries << " queries got no answer from "
                  << options.host << ":" << options.port << "\n";
    // Any lost query makes the exit status 1, even when most were answered.
    return summary.lost == 0 ? 0 : 1;
}

}  // namespace

// --help and --version are checked before the command, so they work without one.
int main(int argc, char** argv) {
    try {
        const Arguments args = parse(argc, argv);
        // The comma operator prints first and then returns 0.
        if (args.help) return std::cout << kUsage, 0;
        if (args.version) return std::cout << "pelnor-terminal " PELNOR_VERSION "\n", 0;
        if (args.command == "query") return query(args);
        if (args.command == "run") return run(args);
        if (args.command == "load") return load(args);
        throw UsageError("unknown command " + args.command);
    } catch (const UsageError& e) {
        std::cerr << "pelnor-terminal: " << e.what() << "\n" << kUsage;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "pelnor-terminal: " << e.what() << "\n";
        return 1;
    }
}
