#pragma once

namespace catalogue {
class PriceTable;
class ProgressReporter;
}  // namespace catalogue

namespace terminal {

// What start-up and reloads need of the shop's database. Every failure is an exception whose
// what() is the message for the operator (the engine's own text where there is one).
class ShopDatabase {
public:
    virtual ~ShopDatabase() = default;

    // Decodes the stored credentials; a credentials file that cannot be read is an error.
    virtual void readStoredCredentials() = 0;
    // The database phase: server path file, then the connection that every load uses. A failure's
    // what() is the reason alone; the core words the message around it.
    virtual void open() = 0;
    // Replaces the table only when the load completes; on failure the table in service stays.
    // Runs on the loading thread; nothing else is called meanwhile.
    virtual void loadPriceTable(catalogue::PriceTable& table, catalogue::ProgressReporter& progress) = 0;
    // From the core's thread while a load runs: make it end soon with an error (the program is ending).
    virtual void cancelLoad() {}
};

}  // namespace terminal
