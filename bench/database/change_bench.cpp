// Change to shelf: how long a committed price change takes to reach a terminal's answer, with the change
// log (the service applies what changed) against the triggers that only announce (the service reads the
// whole table), on one private Firebird server holding the demo database. Each mode in the same run:
//
//   pelnor-change-bench [--products N] [--changes K]            one shop, K changes one by one
//   pelnor-change-bench --chain SHOPS [--seconds S] [--products N]
//       SHOPS services on loopback, each a shop, all loading from the one server; one change a second
//       for S seconds: the Firebird server's CPU seconds and each shop's staleness.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "database/attachment.h"
#include "database/connection_options.h"
#include "database/statement.h"
#include "database/transaction.h"
#include "sim/terminal_client.h"
#include "support/child_process.h"
#include "support/firebird_test_server.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testsupport::FirebirdTestServer;

const std::string kServerd = PELNOR_SERVERD;
const std::string kDemodb = PELNOR_DEMODB;
const std::string kDocs = PELNOR_DOCS;

double Millis(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(rank, values.size() - 1)];
}

// CPU seconds (user and system) a process has used so far.
double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stoull(field);
        if (i == 15) system = std::stoull(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

class Bench {
public:
    explicit Bench(int products) : m_products(products) {
        m_remote = m_firebird.remotePath("shop.fdb");
        std::printf("creating %d demo products on a private Firebird server\n", products);
        std::fflush(stdout);
        const auto made =
            testsupport::Run(kDemodb, {m_firebird.filePath("shop.fdb"), "--products", std::to_string(products)}, {},
                             std::chrono::minutes(30));
        if (made.status != 0) throw std::runtime_error("pelnor-demodb failed: " + made.errors);
        m_options = database::ConnectionOptions::fromSqlConnectionParams(
            testsupport::ConnectionParams(m_remote, FirebirdTestServer::kPassword));
        m_db = database::Attachment::attach(m_remote, m_options.attachmentBlock());
    }

    [[nodiscard]] const FirebirdTestServer& firebird() const { return m_firebird; }

    void runScript(const std::string& name) {
        const auto run = testsupport::Run(
            "/usr/bin/isql-fb",
            {"-user", "SYSDBA", "-password", FirebirdTestServer::kPassword, m_remote, "-i", kDocs + "/" + name}, {},
            std::chrono::minutes(10));
        if (run.status != 0) throw std::runtime_error(name + ": " + run.output + run.errors);
    }

    void sql(const std::string& text) {
        database::Transaction transaction = database::Transaction::start(m_db, m_options.transactionBlock());
        {
            database::Statement statement(m_db, transaction, text, m_options.dialect);
            statement.execute();
        }
        transaction.commit();
    }

    // With the change log, or with a trigger that only announces, as before the change log.
    void install(bool changeLog) {
        // Our attachment ran the triggers: the engine keeps them in use until it ends.
        m_db.detach();
        runScript("price-events-drop.sql");
        m_db = database::Attachment::attach(m_remote, m_options.attachmentBlock());
        sql("execute block as begin if (exists (select 1 from rdb$triggers where rdb$trigger_name = "
            "'BENCH_ANNOUNCE_ONLY')) then execute statement 'drop trigger BENCH_ANNOUNCE_ONLY'; end");
        if (changeLog)
            runScript("price-events.sql");
        else
            sql("create trigger BENCH_ANNOUNCE_ONLY for Produto active after update position 32000 as "
                "begin post_event 'pelnor_prices'; end");
    }

    // Products whose code is theirs alone, active, priced, in no promotion: a new price shows as it is.
    // Installs the change log first: its index on the codes makes the uniqueness check cheap.
    std::vector<std::pair<int64_t, std::string>> pickProducts(size_t count) {
        install(true);
        std::vector<std::pair<int64_t, std::string>> picked;
        database::Transaction transaction = database::Transaction::start(m_db, m_options.transactionBlock());
        database::Statement query(m_db, transaction,
                                  "select p.Codprod, p.Referencia from Produto p where p.Ativo = 'S' and "
                                  "p.Referencia <> '' and p.Preco > 0 and p.DataIniPromo is null and "
                                  "mod(p.Codprod, 97) = 5 and p.Codprod not in (select Codprod from ProdGrade) and "
                                  "not exists (select 1 from Produto q where q.Referencia = p.Referencia "
                                  "and q.Codprod <> p.Codprod)",
                                  m_options.dialect);
        query.execute();
        while (picked.size() < count && query.fetch())
            picked.emplace_back(static_cast<int64_t>(query.number(0)), std::string(query.text(1)));
        query.closeCursor();
        transaction.commit();
        if (picked.size() < count) throw std::runtime_error("too few products to change");
        return picked;
    }

    // Rows the database read for the services' attachments so far.
    double rowsRead() {
        database::Transaction transaction = database::Transaction::start(m_db, m_options.transactionBlock());
        database::Statement query(m_db, transaction,
                                  "select coalesce(sum(r.mon$record_seq_reads + r.mon$record_idx_reads), 0) "
                                  "from mon$attachments a join mon$record_stats r on r.mon$stat_id = a.mon$stat_id "
                                  "where a.mon$remote_process containing 'pelnor-serverd'",
                                  m_options.dialect);
        query.execute();
        const double rows = query.fetch() ? query.number(0) : 0;
        query.closeCursor();
        transaction.commit();
        return rows;
    }

    // Commits the new price; the moment the commit returned.
    Clock::time_point changePrice(int64_t product, const std::string& price) {
        sql("update Produto set Preco = " + price + " where Codprod = " + std::to_string(product));
        return Clock::now();
    }

    [[nodiscard]] const std::string& remote() const { return m_remote; }

private:
    int m_products;
    FirebirdTestServer m_firebird;
    std::string m_remote;
    database::ConnectionOptions m_options;
    database::Attachment m_db;
};

// One shop: pelnor-serverd on the shared database, and a terminal of its own.
class Shop {
public:
    Shop(const std::string& remote, const std::string& pelnorIni) {
        m_port = testsupport::FreeLoopbackPort();
        m_home.write("qx730pel.ini",
                     "[SERVER]\nPort=" + std::to_string(m_port) + "\nBindAddress=127.0.0.1\nIdleTimeout=3600\n");
        m_home.write("caminho.ini", "[DATABASEESTOQUE]\nCAMINHO=" + remote +
                                        "\nUSUARIO=SYSDBA\nSENHA=" + FirebirdTestServer::kPassword + "\n");
        m_home.write("pelnor.ini", pelnorIni + "[STATUS]\nPort=0\n");
        m_server = std::make_unique<testsupport::ChildProcess>(
            kServerd, std::vector<std::string>{},
            std::vector<std::string>{"PELNOR_HOME=" + m_home.path().string(), "LC_ALL=C"});
    }

    // Until the first load is in and the events listen.
    void waitReady() {
        if (!m_server->waitForOutput("Server started successfully.", 30min) ||
            !m_server->waitForOutput("Database events: listening", 30min))
            throw std::runtime_error("the service did not start: " + m_server->output() + m_server->errors());
        m_client.open("127.0.0.1", static_cast<uint16_t>(m_port), "bench", 10s);
        // Answered once the first load is in.
        if (!m_client.query("0", 30min)) throw std::runtime_error("no answer from the service");
    }

    // Asks until the answer carries price; the moment it did.
    // Asks every pause: 2 ms for one shop; a chain's shops ask less often, so that twenty of them asking
    // for minutes do not take the machine from the database server they measure.
    Clock::time_point waitForPrice(const std::string& code, const std::string& price, Clock::time_point give_up,
                                   std::chrono::milliseconds pause = 2ms) {
        while (Clock::now() < give_up) {
            const auto answer = m_client.query(code, 30s);
            if (answer && answer->price.find(price) != std::string::npos) return Clock::now();
            std::this_thread::sleep_for(pause);
        }
        return Clock::time_point::max();
    }

    void stop() {
        m_server->signal(SIGTERM);
        (void)m_server->wait(60s);
    }

    [[nodiscard]] std::string output() const { return m_server->output(); }

private:
    testsupport::TempDir m_home;
    int m_port = 0;
    std::unique_ptr<testsupport::ChildProcess> m_server;
    sim::TerminalClient m_client;
};

struct OneShopFigures {
    std::vector<double> latencies;
    std::vector<double> rowsRead;
};

OneShopFigures RunOneShop(Bench& bench, bool changeLog, const std::vector<std::pair<int64_t, std::string>>& products,
                          int round) {
    bench.install(changeLog);
    Shop shop(bench.remote(), "[RELOAD]\nEvent=pelnor_prices\n");
    shop.waitReady();
    OneShopFigures figures;
    for (size_t i = 0; i < products.size(); ++i) {
        // A price of its own per change and round: "5xx.yy" never shown before.
        const std::string price = std::to_string(500 + round * 200 + static_cast<int>(i)) + ".37";
        const double rowsBefore = bench.rowsRead();
        const Clock::time_point committed = bench.changePrice(products[i].first, price);
        const Clock::time_point shown = shop.waitForPrice(products[i].second, price, committed + 10min);
        if (shown == Clock::time_point::max()) throw std::runtime_error("a change never reached the terminal");
        figures.latencies.push_back(Millis(shown - committed));
        // The reload may still be finishing its last statements: a moment before counting.
        std::this_thread::sleep_for(300ms);
        figures.rowsRead.push_back(bench.rowsRead() - rowsBefore);
        std::printf("  %s change %zu: %.0f ms, %.0f rows read\n", changeLog ? "incremental" : "full", i + 1,
                    figures.latencies.back(), figures.rowsRead.back());
        std::fflush(stdout);
    }
    shop.stop();
    return figures;
}

struct ChainFigures {
    double firebirdCpuSeconds = 0;
    std::vector<double> staleness;  // per shop and change
    size_t neverShown = 0;
};

ChainFigures RunChain(Bench& bench, bool changeLog, int shops, int seconds,
                      const std::vector<std::pair<int64_t, std::string>>& products, int round) {
    bench.install(changeLog);
    std::vector<std::unique_ptr<Shop>> chain;
    for (int s = 0; s < shops; ++s)
        chain.push_back(std::make_unique<Shop>(bench.remote(), "[RELOAD]\nEvent=pelnor_prices\n"));
    for (auto& shop : chain) shop->waitReady();
    std::printf("  %s: %d shops answering\n", changeLog ? "incremental" : "full", shops);
    std::fflush(stdout);

    struct Change {
        std::string code;
        std::string price;
        Clock::time_point committed;
    };
    std::vector<Change> changes(static_cast<size_t>(seconds));
    std::atomic<int> made{0};
    ChainFigures figures;
    std::vector<std::vector<double>> staleness(static_cast<size_t>(shops));
    std::vector<size_t> missed(static_cast<size_t>(shops), 0);
    const double cpuBefore = CpuSeconds(bench.firebird().pid());
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> pollers;
    for (int s = 0; s < shops; ++s)
        pollers.emplace_back([&, s] {
            for (int c = 0; c < seconds; ++c) {
                while (made.load() <= c) std::this_thread::sleep_for(5ms);
                const Change& change = changes[static_cast<size_t>(c)];
                const auto shown = chain[static_cast<size_t>(s)]->waitForPrice(
                    change.code, change.price, start + std::chrono::seconds(seconds) + 15min, 20ms);
                if (shown == Clock::time_point::max())
                    ++missed[static_cast<size_t>(s)];
                else
                    staleness[static_cast<size_t>(s)].push_back(Millis(shown - change.committed));
            }
        });
    for (int c = 0; c < seconds; ++c) {
        std::this_thread::sleep_until(start + std::chrono::seconds(c));
        Change& change = changes[static_cast<size_t>(c)];
        change.code = products[static_cast<size_t>(c)].second;
        change.price = std::to_string(500 + round * 200 + c) + ".37";
        change.committed = bench.changePrice(products[static_cast<size_t>(c)].first, change.price);
        made.store(c + 1);
    }
    for (auto& poller : pollers) poller.join();
    figures.firebirdCpuSeconds = CpuSeconds(bench.firebird().pid()) - cpuBefore;
    for (int s = 0; s < shops; ++s) {
        figures.staleness.insert(figures.staleness.end(), staleness[static_cast<size_t>(s)].begin(),
                                 staleness[static_cast<size_t>(s)].end());
        figures.neverShown += missed[static_cast<size_t>(s)];
        std::printf("  %s shop %d: staleness p99 %.0f ms\n", changeLog ? "incremental" : "full", s + 1,
                    Percentile(staleness[static_cast<size_t>(s)], 0.99));
    }
    for (auto& shop : chain) shop->stop();
    return figures;
}

int IntArgument(int argc, char** argv, const std::string& name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] == name) return std::atoi(argv[i + 1]);
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const int products = IntArgument(argc, argv, "--products", 1000000);
        const int shops = IntArgument(argc, argv, "--chain", 0);
        Bench bench(products);
        if (shops == 0) {
            const int changes = IntArgument(argc, argv, "--changes", 100);
            const auto picked = bench.pickProducts(static_cast<size_t>(changes));
            const OneShopFigures incremental = RunOneShop(bench, true, picked, 0);
            // --incremental-only: for a profile of the patch, without the long reference.
            bool incrementalOnly = false;
            for (int i = 1; i < argc; ++i)
                incrementalOnly = incrementalOnly || std::string(argv[i]) == "--incremental-only";
            const OneShopFigures full = incrementalOnly ? OneShopFigures{} : RunOneShop(bench, false, picked, 1);
            std::printf("rows read by the database per change: incremental median %.0f, full median %.0f\n",
                        Percentile(incremental.rowsRead, 0.5), Percentile(full.rowsRead, 0.5));
            std::printf(
                "change to shelf at %d products: incremental p50 %.0f ms p99 %.0f ms; full p50 %.0f ms p99 %.0f ms\n",
                products, Percentile(incremental.latencies, 0.5), Percentile(incremental.latencies, 0.99),
                Percentile(full.latencies, 0.5), Percentile(full.latencies, 0.99));
        } else {
            const int seconds = IntArgument(argc, argv, "--seconds", 60);
            const auto picked = bench.pickProducts(static_cast<size_t>(seconds));
            const ChainFigures incremental = RunChain(bench, true, shops, seconds, picked, 0);
            const ChainFigures full = RunChain(bench, false, shops, seconds, picked, 1);
            std::printf(
                "chain of %d shops at %d products, one change a second for %d s: Firebird CPU "
                "incremental %.1f s, full %.1f s; staleness p99 incremental %.0f ms, full %.0f ms "
                "(never shown within 15 min: incremental %zu, full %zu)\n",
                shops, products, seconds, incremental.firebirdCpuSeconds, full.firebirdCpuSeconds,
                Percentile(incremental.staleness, 0.99), Percentile(full.staleness, 0.99), incremental.neverShown,
                full.neverShown);
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "pelnor-change-bench: %s\n", error.what());
        return 1;
    }
}
