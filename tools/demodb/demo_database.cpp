/*
 * Builds a demo database through the ibase.h client API. CreateDatabase makes the empty file,
 * CreateSchema adds the tables and the procedure, FillDemoData inserts generated rows in one write
 * transaction, and CreateKeys adds the primary keys afterwards. A seeded splitmix64 generator
 * drives every random choice, so the same seed and product count give the same rows. Each
 * product's index also selects special cases by divisibility: odd prices, inactive rows, trailing
 * spaces, empty and duplicate codes, twin rows, missing barcodes and each state of a promotion. A
 * variant without a product closes the set.
 */
#include "tools/demodb/demo_database.h"

#include <ibase.h>

#include <array>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "database/parameter_block.h"
#include "database/statement.h"
#include "database/transaction.h"

namespace demodb {
namespace {

// Dialect 1 is used both when the database is created and when every statement is prepared, so the
// two always agree.
constexpr unsigned short kDialect = 1;
// A concurrency-mode write transaction that waits on lock conflicts. ExecuteSql and FillDemoData
// both start their transactions with it.
const std::string kWriteTpb = std::string{isc_tpb_version3, isc_tpb_concurrency, isc_tpb_wait, isc_tpb_write};

// splitmix64: small, fast and the same on every platform, unlike the standard distributions.
class Random final {
public:
    // Any seed works, 0 included, because next adds the constant to the state before mixing.
    explicit Random(uint64_t seed) : m_state(seed) {}
    uint64_t next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // n must be positive. The result lies in 0..n-1 and is taken by modulo, so the sequence
    // depends only on the seed and on the order of the calls.
    int64_t below(int64_t n) { return static_cast<int64_t>(next() % static_cast<uint64_t>(n)); }

private:
    uint64_t m_state;
};

// Code page 1252 bytes: Ç = C7, Ã = C3, É = C9, Ú = DA, Õ = D5, Ê = CA.
constexpr std::array<std::string_view, 24> kNouns{
    "A\xC7\xDA"
    "CAR",
    "CAF\xC9",
    "FEIJ\xC3O",
    "MA\xC7\xC3",
    "P\xC3O",
    "LIM\xC3O",
    "ARROZ",
    "LEITE",
    "SAB\xC3O",
    "BISCOITO",
    "MACARR\xC3O",
    "CHOCOLATE",
    "\xC9"
    "CLAIR",
    "CORA\xC7\xC3O DE FRANGO",
    "AMENDOIM",
    "DETERGENTE",
    "REQUEIJ\xC3O",
    "CAMAR\xC3O",
    "P\xCA"
    "SSEGO",
    "MEL\xC3O",
    "A\xC7"
    "A\xCD",
    "GR\xC3O DE BICO",
    "FARINHA",
    "CAL\xC7\xC3O"};
constexpr std::array<std::string_view, 12> kQualifiers{"INTEGRAL",    "TRADICIONAL", "LIGHT",    "ORG\xC2NICO",
                                                       "EXTRA FORTE", "SEM LACTOSE", "PREMIUM",  "CRISTAL",
                                                       "DIET",        "REFINADO",    "ESPECIAL", "CASEIRO"};
constexpr std::array<std::string_view, 8> kSizes{"100G", "200G", "500G", "1KG", "2KG", "5KG", "1L", "350ML"};
constexpr std::array<std::string_view, 10> kVariantNames{"P",
                                                         "M",
                                                         "G",
                                                         "GG",
                                                         "AZUL",
                                                         "VERMELHO",
                                                         "BRANCO",
                                                         "LIM\xC3O",
                                                         "A\xC7\xDA"
                                                         "CAR MASCAVO",
                                                         "P\xC9 DIREITO"};

// One row for Produto. The promotion offsets are in days and are added to 'Today' by the insert;
// an empty optional is written as null.
struct Product {
    std::string code;
    std::string description;
    double price = 0;
    std::optional<double> promoPrice;
    std::optional<int64_t> promoStart;  // days from today
    std::optional<int64_t> promoEnd;
    // Written to Ativo as 'S' or 'N'.
    char active = 'S';
};

// Whole cents to a price, for example 479 becomes 4.79.
double cents(int64_t value) {
    return static_cast<double>(value) / 100.0;
}

// Builds product i from its index and the generator. The code is 7890000000000 + 7i, so i = 3
// gives 7890000000021. The description is a noun and a qualifier, plus a size in about two of
// three cases. Random values are drawn in a fixed order, and some draws happen only on some paths,
// so the rows stay reproducible for a given seed.
Product makeProduct(int64_t i, Random& random) {
    Product p;
    p.code = std::to_string(7890000000000LL + i * 7);
    p.description.append(kNouns[static_cast<size_t>(random.below(kNouns.size()))]);
    p.description.append(" ").append(kQualifiers[static_cast<size_t>(random.below(kQualifiers.size()))]);
    if (random.below(3) != 0)
        p.description.append(" ").append(kSizes[static_cast<size_t>(random.below(kSizes.size()))]);
    // 50 + below(50000) is 50..50049 cents, a price from 0.50 to 500.49.
    p.price = cents(50 + random.below(50000));
    if (i % 331 == 0) p.price = 1234567.89;
    // This test runs after the 331 outlier, so an index divisible by both wins with 0. The first
    // such index is 32107, which is 331 × 97.
    if (i % 97 == 0) p.price = 0;
    p.active = i % 23 == 0 ? 'N' : 'S';
    // The promotional price is 80% rounded to cents: 4.79 × 80 = 383.2, which rounds to 383 and
    // gives 3.83.
    const double promo = std::round(p.price * 80.0) / 100.0;
    // The last digit of i picks the promotion state; digits 6 to 9 get no promotion at all.
    switch (i % 10) {
        case 0:
        case 1:  // promotion running today; some start or end exactly today
            p.promoPrice = promo;
            // i % 40 == 0 and i % 40 == 10 both fall under case 0, giving a start today and an end
            // today respectively. Only the branch taken draws a random number.
            p.promoStart = i % 40 == 0 ? 0 : -1 - random.below(10);
            p.promoEnd = i % 40 == 10 ? 0 : 1 + random.below(10);
            break;
        case 2:  // ended, the latest yesterday
            p.promoPrice = promo;
            p.promoStart = -30;
            p.promoEnd = -1 - random.below(10);
            break;
        case 3:  // starts tomorrow or later
            p.promoPrice = promo;
            p.promoStart = 1 + random.below(10);
            p.promoEnd = 30;
            break;
        case 4:  // started, no end date: in neither price branch
            p.promoPrice = promo;
            // below(5) can be 0, so some of these promotions start today.
            p.promoStart = -random.below(5);
            break;
        case 5:  // running without a promotional price: loaded at 0
            p.promoStart = -1;
            p.promoEnd = 1;
            break;
        default:
            break;
    }
    // Every 61st code gets two trailing spaces. The clear on the next line comes later, so an
    // index divisible by both 61 and 113 still ends up empty.
    if (i % 61 == 0) p.code += "  ";
    if (i % 113 == 0) p.code.clear();
    return p;
}

// Binds a day offset, or null when there is none. The insert adds a null to 'Today' and stores a
// null date.
void bindOptional(database::Statement& statement, int parameter, const std::optional<int64_t>& value) {
    if (value)
        statement.setInteger(parameter, *value);
    else
        statement.setNull(parameter);
}

}  // namespace

// The user name and the password go into the parameter block only when they are not empty. The
// page size is 8192 and the character set is WIN1252.
database::Attachment CreateDatabase(const std::string& path, const std::string& user, const std::string& password) {
    database::ParameterBlock dpb(isc_dpb_version1);
    if (!user.empty()) dpb.addString(isc_dpb_user_name, user);
    if (!password.empty()) dpb.addString(isc_dpb_password, password);
    dpb.addInteger(isc_dpb_page_size, 8192);
    dpb.addInteger(isc_dpb_sql_dialect, kDialect);
    dpb.addInteger(isc_dpb_set_db_sql_dialect, kDialect);
    dpb.addString(isc_dpb_set_db_charset, "WIN1252");
    dpb.addInteger(isc_dpb_force_write, 0);
    return database::Attachment::create(path, dpb.bytes());
}

// The statement lives in its own block, so it is released before the commit.
void ExecuteSql(database::Attachment& attachment, const std::string& sql) {
    database::Transaction transaction = database::Transaction::start(attachment, kWriteTpb);
    {
        database::Statement statement(attachment, transaction, sql, kDialect);
        statement.execute();
    }
    transaction.commit();
}

void CreateSchema(database::Attachment& attachment) {
    ExecuteSql(attachment,
               "create table Produto (\n"
               "  Codprod integer not null,\n"
               "  Referencia varchar(20),\n"
               "  Descricao varchar(60),\n"
               "  Preco numeric(15,2),\n"
               "  PrecoPromo numeric(15,2),\n"
               "  DataIniPromo date,\n"
               "  DataFimPromo date,\n"
               "  Ativo char(1))");
    ExecuteSql(attachment, "create table Grade (Codgrade integer not null, DescricaoGrade varchar(30))");
    ExecuteSql(attachment,
               "create table ProdGrade (\n"
               "  Codprod integer not null,\n"
               "  Codgrade integer not null,\n"
               "  Codbarra varchar(20),\n"
               "  PrecoGrade numeric(15,2))");
    // Codprod is accepted but not used: the procedure returns the description from Grade for
    // Codgrade, or null when there is none, as a single row through suspend.
    ExecuteSql(attachment,
               "create procedure pdescricaograde (Codprod integer, Codgrade integer)\n"
               "returns (DescricaoGrade varchar(30))\n"
               "as\n"
               "begin\n"
               "  DescricaoGrade = null;\n"
               "  select g.DescricaoGrade from Grade g where g.Codgrade = :Codgrade into :DescricaoGrade;\n"
               "  suspend;\n"
               "end");
}

void CreateKeys(database::Attachment& attachment) {
    ExecuteSql(attachment, "alter table Produto add constraint PK_Produto primary key (Codprod)");
    ExecuteSql(attachment, "alter table Grade add constraint PK_Grade primary key (Codgrade)");
    ExecuteSql(attachment, "alter table ProdGrade add constraint PK_ProdGrade primary key (Codprod, Codgrade)");
}

// All the inserts share one transaction, and three statements are prepared once and rebound for
// each row.
DemoSummary FillDemoData(database::Attachment& attachment, const DemoOptions& options) {
    Random random(options.seed);
    DemoSummary summary;
    database::Transaction transaction = database::Transaction::start(attachment, kWriteTpb);
    {
        database::Statement grade(attachment, transaction, "insert into Grade (Codgrade, DescricaoGrade) values (?, ?)",
                                  kDialect);
        // Codgrade runs from 1 to 10, one more than the index of each name in kVariantNames.
        for (size_t g = 0; g < kVariantNames.size(); ++g) {
            grade.setInteger(0, static_cast<int64_t>(g) + 1);
            grade.setText(1, kVariantNames[g]);
            grade.execute();
        }
        // Parameters 5 and 6 are day offsets cast to integer and added to today's timestamp, so a
        // null offset leaves the date null.
        database::Statement product(attachment, transaction,
                                    "insert into Produto (Codprod, Referencia, Descricao, Preco, PrecoPromo, "
                                    "DataIniPromo, DataFimPromo, Ativo)\n"
                                    "values (?, ?, ?, ?, ?, Cast('Today' As TimeStamp) + Cast(? As Integer), "
                                    "Cast('Today' As TimeStamp) + Cast(? As Integer), ?)",
                                    kDialect);
        database::Statement variant(
            attachment, transaction,
            "insert into ProdGrade (Codprod, Codgrade, Codbarra, PrecoGrade) values (?, ?, ?, ?)", kDialect);
        // previous starts empty. The i > 1 guards below keep row 1 from copying it.
        Product previous;
        for (int64_t i = 1; i <= options.products; ++i) {
            Product p = makeProduct(i, random);
            // Each 50th product takes the code of product i−1 but keeps its own description and
            // price.
            if (i % 50 == 0 && i > 1) p.code = previous.code;  // a duplicate code with its own description
            // Rows 201, 401 and so on copy the whole previous product, its promotion and flag
            // included. makeProduct has already drawn its random numbers, so the later rows are
            // unchanged. Codprod is still i, so the key stays unique.
            if (i % 200 == 1 && i > 1) p = previous;           // a twin: the same row twice, which the union keeps once
            product.setInteger(0, i);
            product.setText(1, p.code);
            product.setText(2, p.description);
            product.setDouble(3, p.price);
            if (p.promoPrice)
                product.setDouble(4, *p.promoPrice);
            else
                product.setNull(4);
            bindOptional(product, 5, p.promoStart);
            bindOptional(product, 6, p.promoEnd);
            // Ativo is bound as text of exactly one byte.
            product.setText(7, std::string_view(&p.active, 1));
            product.execute();
            ++summary.products;

            // Variants: every 7th product, and every inactive one (their variants load all the same).
            if (i % 7 == 0 || p.active == 'N') {
                // One to three variants for each chosen product.
                const int64_t count = 1 + random.below(3);
                for (int64_t g = 1; g <= count; ++g) {
                    // g is never above 3, so 4i + g never repeats. For example, i = 7 and g = 2
                    // give 30.
                    const int64_t serial = i * 4 + g;
                    variant.setInteger(0, i);
                    // For g = 1..3 this gives three different Codgrade values, so each (Codprod,
                    // Codgrade) pair is unique. For example, i = 7 and g = 1 give 1 + 8 % 10 = 9.
                    variant.setInteger(1, 1 + (i + g) % static_cast<int64_t>(kVariantNames.size()));
                    // Every 29th serial has an empty barcode. The others get 2000000000000 +
                    // serial, for example 2000000000030.
                    variant.setText(2, serial % 29 == 0 ? std::string() : std::to_string(2000000000000LL + serial));
                    // Every 19th serial has a zero variant price. The others cost the product
                    // price plus 0.50 for each step of g.
                    variant.setDouble(3, serial % 19 == 0 ? 0.0 : p.price + cents(50 * g));
                    variant.execute();
                    ++summary.variants;
                }
            }
            // Moved only after its last use in this iteration, and kept for the duplicate and twin
            // cases of the next row.
            previous = std::move(p);
        }
        // A variant whose product is gone: the outer join gives it an empty description.
        variant.setInteger(0, options.products + 1);
        variant.setInteger(1, 1);
        variant.setText(2, "2999999999999");
        variant.setDouble(3, 9.99);
        variant.execute();
        ++summary.variants;
    }
    // Committed once, after every product and variant, summary counts included.
    transaction.commit();
    return summary;
}

}  // namespace demodb
