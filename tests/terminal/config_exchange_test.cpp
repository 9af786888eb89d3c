/*
 * Tests ConfigExchange, which moves three packed records (network configuration, update
 * configuration and parameters) between edit fields and a fake library, and keeps five indicator
 * lights. Requests go to a terminal and set their read lights to waiting. receiveRecords takes
 * queued records, shows them in the views and confirms the lights. Sends check each field (length,
 * code page 1252, display-time range through StrToInt) before any library call. The window's calls
 * use the selected terminal and show problems in prompt boxes, while the addressed calls take a
 * terminal id and return a SendOutcome with questions that a SendIntent confirms;
 * endUnansweredWaits ends the waits that outlive kConfigAnswerTimeout.
 */
#include "terminal/config_exchange.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <ostream>
#include <stdexcept>

#include "terminal/connected_terminals.h"
#include "terminal/fake_library.h"
#include "terminal/language.h"
#include "terminal/recorders.h"
#include "terminal/service_views.h"

namespace {

using terminal::ConfigExchange;
using terminal::Indicator;
using terminal::IndicatorState;
using terminal::SendIntent;
using terminal::SendQuestion;
using Result = terminal::SendOutcome::Result;
using testsupport::FakeLibrary;

// Wires one ConfigExchange to the fake library, the terminal list, a scripted prompt that records
// each box and a view that records what is shown.
class ConfigExchangeTest : public ::testing::Test {
protected:
    // Connects the id in slot 0 and refreshes the list so the id can be selected, then clears the
    // call log so each test counts only its own library calls.
    void selectTerminal(int32_t id) {
        library.connect(0, id, {10, 0, 0, 9});
        terminals.refresh(library);
        library.calls.clear();
    }
    // Eight edit values in record order: server IP, terminal IP, netmask, four texts and the
    // display time. Each fits its field, so a send built from them goes through unless a test
    // spoils one.
    terminal::NetworkFields network() const {
        return {"192.168.0.1",      "192.168.0.50", "255.255.255.0",    "Mensagem1",
                "Consulte o Preco", "Mensagem2",    "Consulte o Preco", "1"};
    }
    // The lights in a fixed order, so tests can compare them as one vector: update read, update
    // sent, network read, parameters read, parameters sent.
    std::vector<IndicatorState> states() const {
        std::vector<IndicatorState> out;
        for (auto i : {Indicator::UpdateConfigRead, Indicator::UpdateConfigSent, Indicator::NetworkConfigRead,
                       Indicator::ParametersRead, Indicator::ParametersSent})
            out.push_back(exchange.state(i));
        return out;
    }

    FakeLibrary library;
    terminal::ConnectedTerminals terminals;
    testsupport::ScriptedPrompt prompt;
    testsupport::RecordingView view;
    terminal::AlertTexts alerts;
    // Only these captions are known; a refusal names a field by the caption that its language key
    // maps to.
    terminal::FieldLabels labels{
        {"LabServIP", "Server IP"}, {"LabCliIP", "Terminal IP"}, {"LabNetMask", "Netmask"},
        {"LabText1", "Text 1"},     {"LabText2", "Text 2"},      {"LabText3", "Text 3"},
        {"LabText4", "Text 4"},     {"LabGateway", "Gateway"},   {"LabNameServer", "Nameserver"},
        {"LabTCName", "TCName"},    {"LabSrv", "Server"},        {"LabUsr", "User"},
        {"LabPass", "Password"},    {"LabTimeExi", "Time Exib"}};
    // Declared after the members it takes, so they are constructed before it.
    ConfigExchange exchange{library, terminals, prompt, view, alerts, labels};
};

// With no terminal selected, every request and send stops at the choose-terminal alert: one box,
// no library call and all lights idle.
TEST_F(ConfigExchangeTest, EveryOperationIsGuardedWhenNoTerminalIsSelected) {
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"requestConfig", [&] { exchange.requestConfig(); }},
        {"requestUpdConfig", [&] { exchange.requestUpdConfig(); }},
        {"requestParam", [&] { exchange.requestParam(); }},
        {"sendConfig", [&] { exchange.sendConfig(network()); }},
        {"sendUpdConfig", [&] { exchange.sendUpdConfig({}); }},
        {"sendParam", [&] { exchange.sendParam({true, true}); }},
    };
    // Set before any operation runs, because the box text is compared with this alert.
    alerts.chooseterminal = "Escolha um terminal.";
    for (const auto& [name, operation] : operations) {
        SCOPED_TRACE(name);
        // Boxes accumulate across iterations; clearing them lets each operation be checked for
        // exactly one box.
        prompt.boxes.clear();
        operation();
        EXPECT_EQ(prompt.boxes, (std::vector<std::string>{"message: Escolha um terminal."}));
        EXPECT_TRUE(library.calls.empty());
        EXPECT_EQ(states(), std::vector<IndicatorState>(5, IndicatorState::Idle));
    }
}

TEST_F(ConfigExchangeTest, RequestsWaitForTheirRecordsAndReceiptsConfirm) {
    // The requests below must name id 17, the selection made here.
    selectTerminal(17);
    exchange.requestConfig();
    exchange.requestUpdConfig();
    exchange.requestParam();
    EXPECT_EQ(library.requests, (std::vector<int32_t>{17, 17, 17}));
    EXPECT_EQ(library.configCalls(), (std::vector<std::string>{"bPedeConfig", "bPedeUpdConfig", "bPedeParam"}));
    // The sends' lights stay neutral: no exchange of theirs happened.
    const auto Y = IndicatorState::Waiting, G = IndicatorState::Confirmed, N = IndicatorState::Idle;
    // In states() order, the update, network and parameters read lights wait, and both sent lights
    // stay idle.
    EXPECT_EQ(states(), (std::vector<IndicatorState>{Y, N, Y, Y, N}));

    // The record's id 99 differs from the selection and dynamicip holds 2. The view must take the
    // sender from the record and read any non-zero flag as true.
    stparam param{99, 2, 0};
    library.params.push_back(param);
    stupdconfig upd{};
    std::strcpy(upd.tcname, "Caixa 1");
    std::memset(upd.updserver, 'u', sizeof upd.updserver);  // no NUL: the text ends at the field's end
    library.updConfigs.push_back(upd);
    stconfig cfg{};
    // Byte 0xC0 is a code page 1252 character; the view must show it converted to U+00C0.
    std::strcpy(cfg.text1, "Bem-vindo \xC0 loja");
    cfg.timeexi = 200;
    library.configs.push_back(cfg);

    library.calls.clear();
    // One call takes the queued parameters, update and network records, in that order according to
    // the call log.
    exchange.receiveRecords();
    EXPECT_EQ(library.calls, (std::vector<std::string>{"bReceiveParam", "bReceiveUpdConfig", "bReceiveConfig"}));
    EXPECT_EQ(states(), (std::vector<IndicatorState>{G, N, G, G, N}));
    EXPECT_TRUE(view.param.dynamicip);
    EXPECT_FALSE(view.param.findserver);
    EXPECT_EQ(view.update.tcname, "Caixa 1");
    EXPECT_EQ(view.update.updserver, std::string(100, 'u'));
    EXPECT_EQ(view.network.text1, "Bem-vindo \u00C0 loja");
    EXPECT_EQ(view.network.timeexi, "200");
    // Each shows which terminal sent it: the id the library wrote into the record.
    EXPECT_EQ(view.param.sentBy, 99);
}

TEST_F(ConfigExchangeTest, ReceivedRecordsNameTheirSender) {
    stconfig cfg{};
    cfg.tcid = 4;
    library.configs.push_back(cfg);
    stupdconfig upd{};
    upd.tcid = 6;
    library.updConfigs.push_back(upd);
    exchange.receiveRecords();
    EXPECT_EQ(view.network.sentBy, 4);
    EXPECT_EQ(view.update.sentBy, 6);
}

TEST_F(ConfigExchangeTest, UnrequestedRecordIsShownToo) {
    stconfig cfg{};
    std::strcpy(cfg.servip, "10.1.1.1");
    library.configs.push_back(cfg);
    exchange.receiveRecords();
    EXPECT_EQ(view.network.servip, "10.1.1.1");
    EXPECT_EQ(exchange.state(Indicator::NetworkConfigRead), IndicatorState::Confirmed);
}

// Checks the raw bytes: the id comes first, little-endian (0x01020304 puts 0x04 at byte 0 and 0x01
// at byte 3), then 22-byte text fields from offset 4, then the display time as one byte at 158.
TEST_F(ConfigExchangeTest, SendConfigWritesTheRecordByteForByte) {
    selectTerminal(0x01020304);
    auto fields = network();
    fields.text4 = std::string(21, 'x');  // exactly fills the field
    fields.timeexi = "200";
    exchange.sendConfig(fields);
    ASSERT_EQ(library.sentConfigs.size(), 1u);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&library.sentConfigs[0]);
    EXPECT_EQ(bytes[0], 0x04);
    EXPECT_EQ(bytes[3], 0x01);
    // The texts start at 4, 26, 48, 70, 92, 114 and 136, 22 bytes apart: each holds up to 21
    // characters and a NUL.
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 4), "192.168.0.1");
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 26), "192.168.0.50");
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 48), "255.255.255.0");
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 70), "Mensagem1");
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 92), "Consulte o Preco");
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 114), "Mensagem2");
    // 21 characters plus the terminating NUL take all 22 bytes of the fourth text.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes + 136), 22), std::string(21, 'x') + '\0');
    // The text "200" is converted to a number and stored in the single display-time byte.
    EXPECT_EQ(bytes[158], 200);
    // The network record's send has no light: all stay neutral.
    EXPECT_EQ(states(), std::vector<IndicatorState>(5, IndicatorState::Idle));
}

// The server field is wider than the others: it starts at 70 and spans 100 bytes, so user and
// password follow at 170 and 192. The password's U+00E1 goes out as the single 1252 byte 0xE1.
TEST_F(ConfigExchangeTest, SendUpdConfigPlacesTheWideServerField) {
    selectTerminal(2);
    terminal::UpdateFields fields{"10.0.0.1", "8.8.8.8", "Caixa", std::string(99, 's'), "usr", "p\u00E1ss"};
    exchange.sendUpdConfig(fields);
    ASSERT_EQ(library.sentUpdConfigs.size(), 1u);
    const auto* bytes = reinterpret_cast<const char*>(&library.sentUpdConfigs[0]);
    EXPECT_STREQ(bytes + 48, "Caixa");
    EXPECT_EQ(std::string(bytes + 70, 100), std::string(99, 's') + '\0');
    EXPECT_STREQ(bytes + 170, "usr");
    EXPECT_STREQ(bytes + 192, "p\xE1ss");
    // Sending the update record leaves its light waiting for the terminal; the acknowledge call
    // below moves it to confirmed.
    EXPECT_EQ(exchange.state(Indicator::UpdateConfigSent), IndicatorState::Waiting);
    exchange.acknowledge(388);
    EXPECT_EQ(exchange.state(Indicator::UpdateConfigSent), IndicatorState::Confirmed);
}

// Each send writes its own record, with flags as 0 or 1 taken from the two boxes (dynamicip, then
// findserver); afterwards the parameters-sent light waits.
TEST_F(ConfigExchangeTest, SendParamSendsFlagsThenWaitsForTheTerminal) {
    selectTerminal(3);
    exchange.sendParam({false, true});
    exchange.sendParam({true, false});
    ASSERT_EQ(library.sentParams.size(), 2u);
    EXPECT_EQ(library.sentParams[0].dynamicip, 0);
    EXPECT_EQ(library.sentParams[0].findserver, 1);
    EXPECT_EQ(library.sentParams[1].dynamicip, 1);
    EXPECT_EQ(library.sentParams[1].findserver, 0);
    EXPECT_EQ(exchange.state(Indicator::ParametersSent), IndicatorState::Waiting);
}

// The text of a packed field, up to its NUL (or its end).
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    // strnlen stops at N, so a field filled to its end without a NUL still yields all N
    // characters.
    return std::string(field, strnlen(field, N));
}

// One row per field of a record: the edit it comes from and where the packed record holds it. Every edit
// gets a value of its own, so a field filled from another edit shows.
template <typename Fields, typename Record>
struct SentField {
    const char* name;
    // Member pointer to the edit the row fills; the test writes row.value through it before the
    // send.
    std::string Fields::*edit;
    std::string value;
    // Reads the matching field back out of the sent record as text, so it can be compared with
    // value.
    std::function<std::string(const Record&)> sent;
};

// Every edit gets a distinct value, so a field packed from the wrong edit, or left out, fails
// under its own name.
TEST_F(ConfigExchangeTest, EveryFieldOfTheConfigRecordComesFromItsOwnEdit) {
    using Row = SentField<terminal::NetworkFields, stconfig>;
    const Row rows[] = {
        {"servip", &terminal::NetworkFields::servip, "10.1.1.1", [](const stconfig& r) { return FieldText(r.servip); }},
        {"cliip", &terminal::NetworkFields::cliip, "10.2.2.2", [](const stconfig& r) { return FieldText(r.cliip); }},
        {"netmask", &terminal::NetworkFields::netmask, "255.255.0.0",
         [](const stconfig& r) { return FieldText(r.netmask); }},
        {"text1", &terminal::NetworkFields::text1, "Primeira", [](const stconfig& r) { return FieldText(r.text1); }},
        {"text2", &terminal::NetworkFields::text2, "Segunda", [](const stconfig& r) { return FieldText(r.text2); }},
        {"text3", &terminal::NetworkFields::text3, "Terceira", [](const stconfig& r) { return FieldText(r.text3); }},
        {"text4", &terminal::NetworkFields::text4, "Quarta", [](const stconfig& r) { return FieldText(r.text4); }},
        {"timeexi", &terminal::NetworkFields::timeexi, "77",
         [](const stconfig& r) { return std::to_string(r.timeexi); }},
    };
    selectTerminal(41);
    terminal::NetworkFields fields;
    for (const auto& row : rows) fields.*row.edit = row.value;
    exchange.sendConfig(fields);
    // If the send was refused, the printed boxes show why no record arrived.
    ASSERT_EQ(library.sentConfigs.size(), 1u) << ::testing::PrintToString(prompt.boxes);
    const stconfig& sent = library.sentConfigs[0];
    // The id comes from the selected terminal, not from any edit.
    EXPECT_EQ(sent.tcid, 41);
    for (const auto& row : rows) EXPECT_EQ(row.sent(sent), row.value) << row.name;
}

TEST_F(ConfigExchangeTest, EveryFieldOfTheUpdateConfigRecordComesFromItsOwnEdit) {
    using Row = SentField<terminal::UpdateFields, stupdconfig>;
    const Row rows[] = {
        {"gateway", &terminal::UpdateFields::gateway, "10.0.0.254",
         [](const stupdconfig& r) { return FieldText(r.gateway); }},
        {"nameserver", &terminal::UpdateFields::nameserver, "10.0.0.53",
         [](const stupdconfig& r) { return FieldText(r.nameserver); }},
        {"tcname", &terminal::UpdateFields::tcname, "Caixa 3",
         [](const stupdconfig& r) { return FieldText(r.tcname); }},
        {"updserver", &terminal::UpdateFields::updserver, "ftp://atualiza.loja.example/pelnor",
         [](const stupdconfig& r) { return FieldText(r.updserver); }},
        {"updusr", &terminal::UpdateFields::updusr, "gerente",
         [](const stupdconfig& r) { return FieldText(r.updusr); }},
        {"updpass", &terminal::UpdateFields::updpass, "s3nha",
         [](const stupdconfig& r) { return FieldText(r.updpass); }},
    };
    selectTerminal(42);
    terminal::UpdateFields fields;
    for (const auto& row : rows) fields.*row.edit = row.value;
    exchange.sendUpdConfig(fields);
    ASSERT_EQ(library.sentUpdConfigs.size(), 1u) << ::testing::PrintToString(prompt.boxes);
    const stupdconfig& sent = library.sentUpdConfigs[0];
    EXPECT_EQ(sent.tcid, 42);
    for (const auto& row : rows) EXPECT_EQ(row.sent(sent), row.value) << row.name;
}

// Covers all four combinations of the two boxes; each expects the selected id 43 and the flags as
// 1 or 0.
TEST_F(ConfigExchangeTest, EachFlagOfTheParamRecordComesFromItsOwnBox) {
    const std::pair<terminal::ParamFields, stparam> cases[] = {{{true, false}, {43, 1, 0}},
                                                               {{false, true}, {43, 0, 1}},
                                                               {{true, true}, {43, 1, 1}},
                                                               {{false, false}, {43, 0, 0}}};
    selectTerminal(43);
    for (const auto& [fields, expected] : cases) {
        SCOPED_TRACE(::testing::Message() << fields.dynamicip << fields.findserver);
        // Cleared on each case so that index 0 is always this case's record.
        library.sentParams.clear();
        exchange.sendParam(fields);
        ASSERT_EQ(library.sentParams.size(), 1u);
        EXPECT_EQ(library.sentParams[0].tcid, expected.tcid);
        EXPECT_EQ(library.sentParams[0].dynamicip, expected.dynamicip);
        EXPECT_EQ(library.sentParams[0].findserver, expected.findserver);
    }
}

// One refusal: the edit that spoils a field, which record to send (network when true, update
// otherwise) and the exact box text expected.
struct RefusedCase {
    const char* name;
    std::function<void(terminal::NetworkFields&, terminal::UpdateFields&)> edit;
    bool network;
    std::string message;
};

TEST_F(ConfigExchangeTest, TextsThatDoNotFitAreRefusedAndNothingIsSent) {
    // Texts are limited to 21 characters from code page 1252. In the TCName case the ã is in 1252
    // and passes, so only the first character outside 1252 is named. The display time must be 0 to
    // 255 in decimal or hex (0x100 is 256), and the server field holds 99 characters.
    const RefusedCase cases[] = {
        {"TooLong", [](auto& n, auto&) { n.text2 = std::string(22, 'a'); }, true,
         "message: Text 2: 22 characters do not fit; the field holds at most 21."},
        {"NotInCodePage", [](auto& n, auto&) { n.servip = "\u4E2D"; }, true,
         "message: Server IP: the character \"\u4E2D\" (U+4E2D) cannot be sent; the field holds code page 1252 "
         "characters only, at most 21 of them."},
        {"NotInCodePageAfterOthers", [](auto&, auto& u) { u.tcname = "Caix\u00E3o \u0151"; }, false,
         "message: TCName: the character \"\u0151\" (U+0151) cannot be sent; the field holds code page 1252 characters "
         "only, at most 21 of them."},
        {"DisplayTimeAbove", [](auto& n, auto&) { n.timeexi = "300"; }, true,
         "message: Time Exib: 300 is outside the range 0 to 255; nothing was sent."},
        {"DisplayTimeJustAbove", [](auto& n, auto&) { n.timeexi = "256"; }, true,
         "message: Time Exib: 256 is outside the range 0 to 255; nothing was sent."},
        {"DisplayTimeNegative", [](auto& n, auto&) { n.timeexi = "-1"; }, true,
         "message: Time Exib: -1 is outside the range 0 to 255; nothing was sent."},
        {"DisplayTimeFarBelow", [](auto& n, auto&) { n.timeexi = "-99999"; }, true,
         "message: Time Exib: -99999 is outside the range 0 to 255; nothing was sent."},
        {"DisplayTimeHexAbove", [](auto& n, auto&) { n.timeexi = "0x100"; }, true,
         "message: Time Exib: 0x100 is outside the range 0 to 255; nothing was sent."},
        {"ServerTooLong", [](auto&, auto& u) { u.updserver = std::string(100, 'a'); }, false,
         "message: Server: 100 characters do not fit; the field holds at most 99."},
    };
    selectTerminal(5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prompt.boxes.clear();
        auto n = network();
        terminal::UpdateFields u;
        // The spoiled copy starts from valid fields, so only this case's edit can cause the
        // refusal.
        c.edit(n, u);
        if (c.network)
            exchange.sendConfig(n);
        else
            exchange.sendUpdConfig(u);
        // Exactly one box, naming the field by its label, and no config call or light change
        // before it.
        EXPECT_EQ(prompt.boxes, (std::vector<std::string>{c.message}));
        EXPECT_TRUE(library.configCalls().empty());
        EXPECT_EQ(states(), std::vector<IndicatorState>(5, IndicatorState::Idle));
    }
}

// Display times inside a byte pass in each notation that StrToInt accepts: $ and 0x hex, leading
// blanks, a plus sign, -0 and leading zeros.
TEST_F(ConfigExchangeTest, DisplayTimesWithinTheByteAreConvertedAsBefore) {
    const std::pair<const char*, uint8_t> cases[] = {{"0", 0},  {"255", 255}, {"$FF", 255}, {"  7", 7},
                                                     {"+9", 9}, {"0x10", 16}, {"-0", 0},    {"007", 7}};
    selectTerminal(5);
    for (const auto& [text, sent] : cases) {
        SCOPED_TRACE(text);
        library.sentConfigs.clear();
        auto n = network();
        n.timeexi = text;
        exchange.sendConfig(n);
        ASSERT_EQ(library.sentConfigs.size(), 1u);
        EXPECT_EQ(library.sentConfigs[0].timeexi, sent);
    }
    EXPECT_TRUE(prompt.boxes.empty());
}

// Text that is no integer, including one past 32 bits, is not refused with a box. sendConfig
// throws a runtime_error whose message quotes the text, and no record goes out.
TEST_F(ConfigExchangeTest, DisplayTimeThatIsNoIntegerSendsNothing) {
    selectTerminal(5);
    for (const char* text : {"abc", "", "12a", "4294967296"}) {
        SCOPED_TRACE(text);
        auto n = network();
        n.timeexi = text;
        try {
            exchange.sendConfig(n);
            // Reached only if sendConfig returned without throwing.
            ADD_FAILURE() << "no conversion error";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "'" + std::string(text) + "' n\xE3o \xE9 um valor inteiro v\xE1lido");
        }
        EXPECT_TRUE(library.sentConfigs.empty());
    }
}

struct IntCase {
    const char* name;
    const char* text;
    int32_t value;
    // Names each parameter by its case in the test output instead of dumping its bytes.
    friend void PrintTo(const IntCase& c, std::ostream* os) { *os << c.name; }
};
class StrToInt : public ::testing::TestWithParam<IntCase> {};
// Checks StrToInt on its own against the table below.
TEST_P(StrToInt, ConvertsAsTheDisplayTimeFieldDoes) {
    EXPECT_EQ(terminal::StrToInt(GetParam().text), GetParam().value);
}
// Values beyond a byte come back whole: the display time's range check refuses them (no wrap to 0 or 44).
const IntCase kInts[] = {
    {"Plain", "1", 1},
    {"AboveAByteStaysWhole256", "256", 256},
    {"AboveAByteStaysWhole300", "300", 300},
    {"MinusOne", "-1", -1},
    {"LeadingBlanks", "   7", 7},
    {"Plus", "+9", 9},
    {"Dollar", "$FF", 255},
    {"LowerX", "x1f", 31},
    {"ZeroX", "0x10", 16},
    {"UpperZeroX", "0X10", 16},
    {"NegativeHex", "-$10", -16},
    {"HexAllOnes", "$FFFFFFFF", -1},
    {"Max", "2147483647", 2147483647},
    {"Min", "-2147483648", INT32_MIN},
    {"LeadingZeros", "007", 7},
};
// Names each instantiation after its case. In the table, $FFFFFFFF gives -1: a hex text fills all
// 32 bits and is read as signed, while the decimal extremes are exactly the int32_t range.
INSTANTIATE_TEST_SUITE_P(Texts, StrToInt, ::testing::ValuesIn(kInts),
                         [](const auto& info) { return std::string(info.param.name); });

// Refused: empty text, a sign or prefix alone, a trailing blank, a leading tab (leading spaces
// pass), decimals past the int32_t range, hex past 32 bits and fractions.
TEST(StrToIntErrors, RefusesWhatIsNoInteger) {
    for (const char* text : {"", " ", "-", "$", "0x", "1 ", "2147483648", "-2147483649", "$100000000", "1.5", "\t1"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW((void)terminal::StrToInt(text), std::runtime_error);
    }
}

}  // namespace

namespace {

// Notes the calls that name the terminal a record came from.
class ReceiptView final : public terminal::ServiceView {
public:
    // Each entry holds the record kind, the sender id and one field, enough to tell which record
    // came from which terminal.
    std::vector<std::string> receipts;
    // Log lines are not checked here.
    void logAppended(const std::string&) override {}
    void networkConfigReceived(int32_t tcid, const terminal::NetworkFields& f) override {
        receipts.push_back("network " + std::to_string(tcid) + " " + f.servip);
    }
    void updateConfigReceived(int32_t tcid, const terminal::UpdateFields& f) override {
        receipts.push_back("update " + std::to_string(tcid) + " " + f.tcname);
    }
    void parametersReceived(int32_t tcid, const terminal::ParamFields& f) override {
        receipts.push_back("parameters " + std::to_string(tcid) + (f.dynamicip ? " dynamic" : " fixed"));
    }
};

// The console's way in: a terminal named by id, the window's selection and boxes untouched.
class AddressedExchange : public ConfigExchangeTest {
protected:
    ReceiptView receipts;
    terminal::ServiceViews views{&view, &receipts};
    // A second exchange over the same library, list and prompt, whose receipts reach both the
    // recording view and the ReceiptView through ServiceViews.
    ConfigExchange addressed{library, terminals, prompt, views, alerts, labels};
};

// Addressed calls name terminal 9 while the selection stays at 5, and sends return outcomes
// instead of raising boxes.
TEST_F(AddressedExchange, RequestsAndSendsGoToTheNamedTerminalAndLeaveTheSelection) {
    selectTerminal(5);
    // Terminal 9 joins slot 1, and the list is not refreshed.
    library.connect(1, 9, {10, 0, 0, 9});
    addressed.requestConfig(9);
    addressed.requestUpdConfig(9);
    addressed.requestParam(9);
    EXPECT_EQ(library.requests, (std::vector<int32_t>{9, 9, 9}));
    EXPECT_EQ(addressed.sendConfig(9, network()).result, Result::Sent);
    EXPECT_EQ(addressed.sendUpdConfig(9, {"10.0.0.1", "", "Caixa 9", "", "", ""}).result, Result::Sent);
    EXPECT_EQ(addressed.sendParam(9, {true, false}).result, Result::Sent);
    ASSERT_EQ(library.sentConfigs.size(), 1u);
    // The record carries the addressed id 9, not the selected 5.
    EXPECT_EQ(int32_t(library.sentConfigs[0].tcid), 9);
    EXPECT_EQ(terminals.selected(), 5);
    EXPECT_TRUE(prompt.boxes.empty());

    stconfig cfg{};
    cfg.tcid = 9;
    std::strcpy(cfg.servip, "10.9.9.9");
    library.configs.push_back(cfg);
    stparam param{9, 1, 0};
    library.params.push_back(param);
    // Parameters are heard before the network record, in the same order as the library receive
    // calls.
    addressed.receiveRecords();
    // Both views hear the receipt, the window's as before.
    EXPECT_EQ(receipts.receipts, (std::vector<std::string>{"parameters 9 dynamic", "network 9 10.9.9.9"}));
    EXPECT_EQ(view.network.servip, "10.9.9.9");
}

// Addressed sends put the refusal text in the outcome; the prompt stays empty and no config call
// is made.
TEST_F(AddressedExchange, ARefusedFieldIsReturnedNotShown) {
    selectTerminal(5);
    auto fields = network();
    fields.text2 = std::string(22, 'a');
    EXPECT_EQ(addressed.sendConfig(9, fields).text, "Text 2: 22 characters do not fit; the field holds at most 21.");
    EXPECT_EQ(addressed.sendUpdConfig(9, {"", "", "\u4E2D", "", "", ""}).text,
              "TCName: the character \"\u4E2D\" (U+4E2D) cannot be sent; the field holds "
              "code page 1252 characters only, at most 21 of them.");
    EXPECT_TRUE(library.configCalls().empty());
    EXPECT_TRUE(prompt.boxes.empty());
}

// The rules of a send, the same for every front end: fields first, then a terminal that is gone, then the
// questions, each confirmed apart. Terminals 5 (Caixa 5) and 9 are connected; 5 reported 192.168.0.50 as
// its Terminal IP, and 7, which has left, 192.168.0.70.
struct SendRuleCase {
    const char* name;
    int32_t to;
    // Where the values were read, then whether the another-terminal question and the
    // shared-address question are already confirmed, as the cases use it.
    SendIntent intent;
    std::string terminalIp;
    std::string text2;  // "" fits
    Result result;
    // Set exactly in the cases whose result is Ask.
    std::optional<SendQuestion> question;
    std::string text;  // a part of the outcome's text
};

void PrintTo(const SendRuleCase& c, std::ostream* os) {
    *os << c.name;
}

class SendRules : public AddressedExchange, public ::testing::WithParamInterface<SendRuleCase> {};

// Terminals 5, 7 and 9 connect, 5 and 7 report their terminal IPs, then 7 leaves, so its report no
// longer counts. Each case sends the network record to c.to and checks the result, the question,
// the text and whether a record went out.
TEST_P(SendRules, HoldWhatNeedsAnAnswerAndSendTheRest) {
    const SendRuleCase& c = GetParam();
    library.connect(0, 5, {10, 0, 0, 5});
    library.connect(1, 7, {10, 0, 0, 7});
    library.connect(2, 9, {10, 0, 0, 9});
    library.names[5] = "Caixa 5";
    for (const auto& [id, ip] : {std::pair{5, "192.168.0.50"}, std::pair{7, "192.168.0.70"}}) {
        stconfig reported{};
        reported.tcid = id;
        std::strcpy(reported.cliip, ip);
        library.configs.push_back(reported);
    }
    // Both queued reports are received while 7 is still connected, so the reported addresses are
    // known before any send.
    addressed.receiveRecords();
    addressed.receiveRecords();
    library.connect(1, 0, {});  // 7 leaves
    library.calls.clear();

    auto fields = network();
    // The case's terminal IP decides the shared-address question: it is asked only when another
    // connected terminal reported that address.
    fields.cliip = c.terminalIp;
    if (!c.text2.empty()) fields.text2 = c.text2;
    const terminal::SendOutcome outcome = addressed.sendConfig(c.to, fields, c.intent);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.question, c.question);
    // c.text is only a part of the outcome text; an empty part always matches.
    EXPECT_NE(outcome.text.find(c.text), std::string::npos) << outcome.text;
    EXPECT_EQ(library.sentConfigs.size(), c.result == Result::Sent ? 1u : 0u);
    EXPECT_TRUE(prompt.boxes.empty());
}

const SendRuleCase kSendRules[] = {
    {"ReadFromTheSameTerminal", 9, {9}, "192.168.0.90", "", Result::Sent, {}, ""},
    {"NotReadFromAny", 9, {}, "192.168.0.90", "", Result::Sent, {}, ""},
    {"ReadFromAnother",
     9,
     {5},
     "192.168.0.90",
     "",
     Result::Ask,
     SendQuestion::AnotherTerminal,
     "these values were read from 10.0.0.5:5 (Caixa 5).\rSend them to 10.0.0.9:9?"},
    {"ReadFromAnotherThatLeft",
     9,
     {7},
     "192.168.0.90",
     "",
     Result::Ask,
     SendQuestion::AnotherTerminal,
     "read from terminal 7."},
    {"ReadFromAnotherConfirmed", 9, {5, true}, "192.168.0.90", "", Result::Sent, {}, ""},
    {"AnAddressAnotherReported",
     9,
     {9},
     "192.168.0.50",
     "",
     Result::Ask,
     SendQuestion::SharedAddress,
     "Terminal IP 192.168.0.50 is the address 10.0.0.5:5 (Caixa 5) reported"},
    {"AnAddressAnotherReportedConfirmed", 9, {9, false, true}, "192.168.0.50", "", Result::Sent, {}, ""},
    {"BothQuestionsOnlyTheFirstConfirmed",
     9,
     {5, true},
     "192.168.0.50",
     "",
     Result::Ask,
     SendQuestion::SharedAddress,
     ""},
    {"BothQuestionsOnlyTheSecondConfirmed",
     9,
     {5, false, true},
     "192.168.0.50",
     "",
     Result::Ask,
     SendQuestion::AnotherTerminal,
     ""},
    {"BothConfirmed", 9, {5, true, true}, "192.168.0.50", "", Result::Sent, {}, ""},
    {"ItsOwnAddress", 5, {5}, "192.168.0.50", "", Result::Sent, {}, ""},
    {"TheAddressOfATerminalThatLeft", 9, {9}, "192.168.0.70", "", Result::Sent, {}, ""},
    {"AFieldIsCheckedBeforeAnyQuestion",
     9,
     {5},
     "192.168.0.50",
     std::string(22, 'a'),
     Result::Refused,
     {},
     "Text 2: 22 characters do not fit"},
    {"ATerminalThatLeftGetsNothing",
     7,
     {5},
     "192.168.0.50",
     "",
     Result::TerminalGone,
     {},
     "Terminal 7 is not connected any more; nothing was sent."},
};

// Rows follow the rules. Values read from 5 and sent to 9 are questioned, as is giving 9 an
// address that 5 reported. Each confirmation answers only its own question. A terminal's own
// address, or the address of one that left, raises no question. A spoiled field is refused before
// any question, and a target that left gets TerminalGone.
INSTANTIATE_TEST_SUITE_P(Cases, SendRules, ::testing::ValuesIn(kSendRules),
                         [](const auto& info) { return std::string(info.param.name); });

// The other two records hold to the same question; a refused field still comes first.
TEST_F(AddressedExchange, EveryRecordAsksBeforeValuesGoToAnotherTerminal) {
    library.connect(0, 5, {10, 0, 0, 5});
    library.connect(1, 9, {10, 0, 0, 9});
    // Values read from 5 and aimed at 9 raise the question even for an empty update record.
    EXPECT_EQ(addressed.sendUpdConfig(9, {}, {5}).question, SendQuestion::AnotherTerminal);
    EXPECT_EQ(addressed.sendParam(9, {true, false}, {5}).question, SendQuestion::AnotherTerminal);
    // The too-long name is refused even though the question is still open.
    EXPECT_EQ(addressed.sendUpdConfig(9, {"", "", std::string(22, 'a'), "", "", ""}, {5}).result, Result::Refused);
    EXPECT_TRUE(library.configCalls().empty());
    // Confirming the question lets the parameters go; the questions and the refusal above made no
    // library call.
    EXPECT_EQ(addressed.sendParam(9, {true, false}, {5, true}).result, Result::Sent);
    EXPECT_EQ(library.configCalls(), (std::vector<std::string>{"bMandaParam"}));
}

// A request of a terminal that has left asks nobody, lights nothing, and says so; the window's way shows it
// in a box (its list may still show the terminal until the next refresh).
TEST_F(AddressedExchange, ARequestOfATerminalThatLeftAsksNobody) {
    selectTerminal(5);
    library.connect(0, 0, {});  // 5 leaves; the list has not been refreshed yet
    // The addressed request finds that 5 has left although the list was not refreshed, and returns
    // the text instead of asking.
    EXPECT_EQ(addressed.requestConfig(5),
              std::optional<std::string>("Terminal 5 is not connected any more; nothing was asked."));
    EXPECT_EQ(addressed.requestParam(5).has_value(), true);
    EXPECT_TRUE(library.configCalls().empty());
    // No light turned to waiting.
    EXPECT_EQ(addressed.state(Indicator::NetworkConfigRead), IndicatorState::Idle);
    // The window's way uses the selection, still 5 in the list, and shows the same text as a box.
    addressed.requestUpdConfig();
    EXPECT_EQ(prompt.boxes,
              (std::vector<std::string>{"message: Terminal 5 is not connected any more; nothing was asked."}));
    EXPECT_TRUE(library.configCalls().empty());
}

// A request or send without an answer ends after the time-out, says so once, and a late answer still
// confirms.
TEST_F(AddressedExchange, AWaitWithoutAnAnswerEndsAfterItsTimeOut) {
    library.connect(0, 5, {10, 0, 0, 5});
    // The waits began between these two moments, however slow the machine.
    const auto before = std::chrono::steady_clock::now();
    addressed.requestConfig(5);
    EXPECT_EQ(addressed.sendParam(5, {true, false}).result, Result::Sent);
    const auto after = std::chrono::steady_clock::now();
    EXPECT_TRUE(
        addressed.endUnansweredWaits(before + terminal::kConfigAnswerTimeout - std::chrono::milliseconds(1)).empty());
    // After the latest possible deadline both waits end, each with one line naming the terminal,
    // the exchange and the time-out.
    const auto lines = addressed.endUnansweredWaits(after + terminal::kConfigAnswerTimeout);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "10.0.0.5:5 did not answer the request of its network configuration within 10 s",
                         "10.0.0.5:5 did not answer the parameters sent within 10 s"}));
    EXPECT_EQ(addressed.state(Indicator::NetworkConfigRead), IndicatorState::TimedOut);
    EXPECT_EQ(addressed.state(Indicator::ParametersSent), IndicatorState::TimedOut);
    // Only the two waits that were started time out.
    EXPECT_EQ(addressed.state(Indicator::ParametersRead), IndicatorState::Idle);
    // Ended waits are not reported again.
    EXPECT_TRUE(addressed.endUnansweredWaits(after + std::chrono::hours(1)).empty());

    stconfig late{};
    late.tcid = 5;
    library.configs.push_back(late);
    // A late record still turns the timed-out light to confirmed.
    addressed.receiveRecords();
    EXPECT_EQ(addressed.state(Indicator::NetworkConfigRead), IndicatorState::Confirmed);
}

}  // namespace
