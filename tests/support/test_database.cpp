/*
 * Builds shop databases in two schemas for tests, and the SQL text that fills them. The demo shape
 * reuses the demo tool's creation, schema and keys, while the other shape runs its own list of DDL
 * statements. The insert helpers render ShopProduct and ShopVariant as dialect-1 insert statements
 * with literals quoted here. Each ShopShape pairs a creator with statements that name variants and
 * with the padding of its codes. ConnectionParams and EncodeCredential supply a connection
 * parameter list and encoded credential strings.
 */
#include "support/test_database.h"

#include <initializer_list>
#include <stdexcept>

#include "common/credential.h"
#include "tools/demodb/demo_database.h"

namespace testsupport {

database::Attachment CreateShopDatabase(const std::string& path, const std::string& password) {
    database::Attachment attachment = demodb::CreateDatabase(path, "SYSDBA", password);
    // The schema comes first, then the keys on its tables.
    demodb::CreateSchema(attachment);
    demodb::CreateKeys(attachment);
    return attachment;
}

namespace {

void ExecuteAll(database::Attachment& attachment, std::initializer_list<const char*> statements) {
    // Statements run one at a time, in list order. This order matters because Produto references
    // Fornecedor, ProdGrade references GradeItem, and the views, procedures and functions name
    // objects created earlier in the list.
    for (const char* sql : statements) demodb::ExecuteSql(attachment, sql);
}

// A text as a dialect-1 literal.
std::string Quoted(std::string_view text) {
    // Each single quote is doubled: O'Neil becomes 'O''Neil'.
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') quoted += '\'';
        quoted += c;
    }
    return quoted + "'";
}

std::string Number(double value) {
    // std::to_string prints six decimals, so 12.5 becomes 12.500000.
    return std::to_string(value);
}

std::string Days(const std::optional<int>& offset) {
    // An offset counts days from today's midnight timestamp: 3 gives "Cast('Today' As TimeStamp) +
    // 3". No offset gives null.
    return offset ? "Cast('Today' As TimeStamp) + " + std::to_string(*offset) : "null";
}

}  // namespace

database::Attachment CreateOtherShopDatabase(const std::string& path, const std::string& password) {
    database::Attachment attachment = demodb::CreateDatabase(path, "SYSDBA", password);
    ExecuteAll(
        attachment,
        {
            // Domains, as the shop's own system declares its columns. A bar code in CHAR(14) comes back padded.
            "create domain DM_CODIGO as integer not null",
            "create domain DM_BARRA as char(14)",
            "create domain DM_VALOR as numeric(15,2) default 0",
            "create domain DM_SIMNAO as char(1) default 'S' check (value in ('S', 'N'))",
            "create table Fornecedor (IdFornecedor DM_CODIGO primary key, RazaoSocial varchar(60), Cnpj char(18))",
            // The query's columns among others, in another order; a promotional price of another numeric type.
            "create table Produto (\n"
            "  Codprod DM_CODIGO,\n"
            "  Descricao varchar(100) not null,\n"
            "  Unidade char(2) default 'UN',\n"
            "  IdFornecedor integer references Fornecedor,\n"
            "  Referencia DM_BARRA,\n"
            "  Custo DM_VALOR,\n"
            "  Preco DM_VALOR,\n"
            "  Estoque numeric(15,3) default 0,\n"
            "  PrecoPromo numeric(9,2),\n"
            "  DataIniPromo date,\n"
            "  DataFimPromo date,\n"
            "  Ativo DM_SIMNAO,\n"
            "  Observacao blob sub_type text,\n"
            "  DataAlteracao timestamp,\n"
            "  constraint PK_PRODUTO primary key (Codprod))",
            // The variant names: a colour, and a size where there is one, for each variant.
            "create table Cor (IdCor DM_CODIGO primary key, Nome varchar(30) not null, Hex char(7))",
            "create table Tamanho (IdTamanho smallint not null primary key, Rotulo char(4) not null, Ordem smallint)",
            "create table GradeItem (\n"
            "  Codgrade DM_CODIGO primary key,\n"
            "  IdCor integer not null references Cor,\n"
            "  IdTamanho smallint references Tamanho,\n"
            "  Inativo char(1) default 'N' not null)",
            // A name of a product's own for one of its variants; a name longer than a trigger name leaves room for.
            "create table Produto_Grade_Apelido (\n"
            "  Codprod DM_CODIGO,\n"
            "  Codgrade DM_CODIGO,\n"
            "  Apelido varchar(40) not null,\n"
            "  Usuario varchar(20),\n"
            "  primary key (Codprod, Codgrade))",
            "create table ProdGrade (\n"
            "  Codprod DM_CODIGO,\n"
            "  Codgrade DM_CODIGO references GradeItem,\n"
            "  Estoque numeric(15,3) default 0,\n"
            "  Codbarra DM_BARRA,\n"
            "  PrecoGrade DM_VALOR,\n"
            "  Peso numeric(9,3),\n"
            "  primary key (Codprod, Codgrade))",
            "create table MovEstoque (\n"
            "  IdMov DM_CODIGO primary key,\n"
            "  Codprod integer not null,\n"
            "  Quantidade numeric(15,3),\n"
            "  Quando timestamp default 'now')",
            "create generator GEN_MOVESTOQUE",
            "create view VGradeNome (Codgrade, Nome) as\n"
            "select g.Codgrade, trim(c.Nome) || coalesce(' ' || trim(t.Rotulo), '')\n"
            "from GradeItem g join Cor c on c.IdCor = g.IdCor left join Tamanho t on t.IdTamanho = g.IdTamanho",
            "create view VProdutoAtivo (Codprod, Descricao, Preco, Estoque) as\n"
            "select Codprod, Descricao, Preco, Estoque from Produto where Ativo = 'S'",
            "create procedure PGradeNome (IdGrade integer) returns (Nome varchar(40)) as\n"
            "begin\n"
            "  Nome = null;\n"
            "  select v.Nome from VGradeNome v where v.Codgrade = :IdGrade into :Nome;\n"
            "  suspend;\n"
            "end",
            "create function FApelidoGrade (PCodprod integer, PCodgrade integer) returns varchar(40) as\n"
            "declare Apelido varchar(40);\n"
            "begin\n"
            "  select a.Apelido from Produto_Grade_Apelido a\n"
            "  where a.Codprod = :PCodprod and a.Codgrade = :PCodgrade into :Apelido;\n"
            "  return Apelido;\n"
            "end",
            // Other parameter names and another result type than the demo's; the query names neither.
            "create procedure pdescricaograde (PCodprod integer, PCodgrade integer)\n"
            "returns (DescricaoGrade varchar(40)) as\n"
            "begin\n"
            "  DescricaoGrade = FApelidoGrade(:PCodprod, :PCodgrade);\n"
            "  if (DescricaoGrade is null) then\n"
            "    select n.Nome from PGradeNome(:PCodgrade) n into :DescricaoGrade;\n"
            "  suspend;\n"
            "end",
            // The shop's own trigger, beside the ones a shop may install for the price events.
            "create trigger TG_PRODUTO_ALTERACAO for Produto active before update position 0 as\n"
            "begin\n"
            "  new.DataAlteracao = 'now';\n"
            "end",
        });
    return attachment;
}

std::string InsertProductSql(const ShopProduct& product) {
    // A missing promotional price or date is written as null. The active flag becomes a
    // one-character literal, so 'S' is written as 'S'.
    return "insert into Produto (Codprod, Referencia, Descricao, Preco, PrecoPromo, DataIniPromo, DataFimPromo, "
           "Ativo) values (" +
           std::to_string(product.id) + ", " + Quoted(product.code) + ", " + Quoted(product.description) + ", " +
           Number(product.price) + ", " + (product.promoPrice ? Number(*product.promoPrice) : "null") + ", " +
           Days(product.promoStart) + ", " + Days(product.promoEnd) + ", " +
           Quoted(std::string_view(&product.active, 1)) + ")";
}

std::string InsertVariantSql(const ShopVariant& variant) {
    // Only four columns are written; the others take their defaults or null.
    return "insert into ProdGrade (Codprod, Codgrade, Codbarra, PrecoGrade) values (" +
           std::to_string(variant.productId) + ", " + std::to_string(variant.variantId) + ", " +
           Quoted(variant.barcode) + ", " + Number(variant.price) + ")";
}

std::string ShopShape::storedCode(std::string_view code) const {
    std::string stored(code);
    // Pads with blanks to the CHAR length, as the database returns the code: "789" with length 14
    // becomes "789" followed by 11 blanks. Longer codes, and every code when codeLength is 0, come
    // back unchanged.
    if (stored.size() < codeLength) stored.resize(codeLength, ' ');
    return stored;
}

const ShopShape kDemoShop{
    "demo",
    CreateShopDatabase,
    [](int variantId, std::string_view name) {
        // In the demo schema, a variant's name is stored directly in Grade.DescricaoGrade by a
        // single insert.
        return std::vector<std::string>{"insert into Grade (Codgrade, DescricaoGrade) values (" +
                                        std::to_string(variantId) + ", " + Quoted(name) + ")"};
    },
    [](int variantId, std::string_view name) {
        // Renaming rewrites the same column in place.
        return "update Grade set DescricaoGrade = " + Quoted(name) + " where Codgrade = " + std::to_string(variantId);
    },
    0,
};

// A variant's name is its colour's; each variant has a colour of its own, with its number.
const ShopShape kOtherShop{
    "other_shop",
    CreateOtherShopDatabase,
    [](int variantId, std::string_view name) {
        // The variant's number serves as both its colour id and its Codgrade, giving every variant
        // a colour of its own.
        const std::string id = std::to_string(variantId);
        // The Cor row comes first, because GradeItem.IdCor references Cor.
        return std::vector<std::string>{"insert into Cor (IdCor, Nome) values (" + id + ", " + Quoted(name) + ")",
                                        "insert into GradeItem (Codgrade, IdCor) values (" + id + ", " + id + ")"};
    },
    [](int variantId, std::string_view name) {
        // Only the colour's name changes; VGradeNome builds the variant's name from it.
        return "update Cor set Nome = " + Quoted(name) + " where IdCor = " + std::to_string(variantId);
    },
    14,
};

std::vector<const ShopShape*> ShopShapes() {
    return {&kDemoShop, &kOtherShop};
}

common::ParamList ConnectionParams(const std::string& path, const std::string& password) {
    // Starts from the design-time list and overrides only the database, the user and the password.
    common::ParamList params = database::SqlConnection::designTimeParams();
    params.setValue("Database", path);
    params.setValue("User_Name", "SYSDBA");
    params.setValue("Password", password);
    return params;
}

std::string EncodeCredential(std::string_view plain) {
    // Finds the encoding by search. For each wanted byte it tries all 1296 two-character pairs of
    // the 36 digits in order, and keeps the first pair that DecodePair turns into that byte under
    // the current state.
    static constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string encoded;
    uint16_t state = 0;
    int32_t pairNumber = 1;
    for (const char wanted : plain) {
        bool found = false;
        for (size_t a = 0; a < kDigits.size() && !found; ++a)
            for (size_t b = 0; b < kDigits.size() && !found; ++b) {
                const char pair[2] = {kDigits[a], kDigits[b]};
                const uint8_t x = common::DecodePair(std::string_view(pair, 2), state);
                if (x == static_cast<uint8_t>(wanted)) {
                    encoded.append(pair, 2);
                    // Later pairs decode against the state after this byte, so the state must be
                    // XORed and advanced, with a rising pair number, before the next byte's
                    // search.
                    state = static_cast<uint16_t>(state ^ x);
                    common::AdvanceKeyState(state, pairNumber++);
                    found = true;
                }
            }
        // Throws when none of the 1296 pairs decodes to the byte under the current state.
        if (!found) throw std::runtime_error("no pair encodes this byte here");
    }
    return encoded;
}

}  // namespace testsupport
