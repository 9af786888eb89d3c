#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "database/attachment.h"
#include "database/sql_connection.h"

namespace testsupport {

// A new database with the shop's tables and procedure, no rows; a "host/port:path" creates it on a server.
[[nodiscard]] database::Attachment CreateShopDatabase(const std::string& path, const std::string& password = {});

// Another shop's database: the tables and the procedure the load query names, shaped otherwise wherever the
// query allows it (codes in CHAR columns, domains, other column orders, extra columns, tables, views and a
// trigger of the shop's own). Its variant names come from colours and sizes joined through a table of
// variants, with a name of the product's own for some variants; pdescricaograde reads them through a second
// procedure and a view. No rows; a "host/port:path" creates it on a server.
[[nodiscard]] database::Attachment CreateOtherShopDatabase(const std::string& path, const std::string& password = {});

// A product or a variant in the words of the load query, which every shop's shape shares.
struct ShopProduct {
    int id = 0;
    std::string code;
    std::string description;
    double price = 0;
    std::optional<double> promoPrice;
    std::optional<int> promoStart;  // days from today
    std::optional<int> promoEnd;
    char active = 'S';
};
struct ShopVariant {
    int productId = 0;
    int variantId = 0;
    std::string barcode;
    double price = 0;
};

// Dialect-1 statements that write the rows; the columns they name are those the load query reads.
[[nodiscard]] std::string InsertProductSql(const ShopProduct& product);
[[nodiscard]] std::string InsertVariantSql(const ShopVariant& variant);

// A shop database's shape: how one is made and how its variant names are written, which is the shop's own
// business behind pdescricaograde.
struct ShopShape {
    const char* name;
    database::Attachment (*create)(const std::string& path, const std::string& password);
    // Statements that give the variant this name, each on its own.
    std::vector<std::string> (*nameVariant)(int variantId, std::string_view name);
    // A statement that changes the name of a variant named before.
    std::string (*renameVariant)(int variantId, std::string_view name);
    // The length of the CHAR columns of the codes, which the database pads with blanks; 0: VARCHAR.
    size_t codeLength;

    // A code as the load query returns it.
    [[nodiscard]] std::string storedCode(std::string_view code) const;
};

// Its name in the test's parameter, where the address would show.
inline void PrintTo(const ShopShape* shape, std::ostream* out) {
    *out << shape->name;
}

extern const ShopShape kDemoShop;
extern const ShopShape kOtherShop;
// Both, for value-parameterised tests.
[[nodiscard]] std::vector<const ShopShape*> ShopShapes();

// The SQL connection's design-time list pointed at the database.
[[nodiscard]] common::ParamList ConnectionParams(const std::string& path, const std::string& password = {});

// The inverse of DecodeCredential, for writing test credentials files.
[[nodiscard]] std::string EncodeCredential(std::string_view plain);

}  // namespace testsupport
