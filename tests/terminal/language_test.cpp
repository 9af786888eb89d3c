/*
 * Checks the texts the window shows. LoadLanguage reads an optional language file from the
 * program's directory and maps its sections and keys onto control captions, the product grid's
 * three headers and the alert messages. Any key the file lacks keeps its built-in English text.
 * LoadCurrency and LoadLanguageFileName read tq730.ini from the same directory. Each test gets its
 * own temporary directory, so a file one test writes never reaches another. The shipped-settings
 * tests copy the packaged files in, to check that the shipped setup keeps the defaults and that
 * the Portuguese file fills every text.
 */
#include "terminal/language.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "common/profile_reader.h"
#include "support/temp_dir.h"

namespace {

// temp must stay declared before dir: members are initialized in declaration order, and dir is
// taken from temp's path.
class LanguageTest : public ::testing::Test {
protected:
    // The temporary stream is flushed and closed at the end of the statement, before any later
    // load reads the file; an existing file is truncated.
    void write(const std::string& name, const std::string& content) { std::ofstream(dir / name) << content; }

    testsupport::TempDir temp;
    const std::filesystem::path dir = temp.path();
};

TEST_F(LanguageTest, WithoutALanguageFileEveryTextIsItsDefault) {
    // An empty file name means no language file.
    const auto texts = terminal::LoadLanguage(dir, "");
    EXPECT_EQ(texts.captionOf("TabSheet4"), "Received");
    EXPECT_EQ(texts.captionOf("TabSheet1"), "Products");
    EXPECT_EQ(texts.captionOf("TabSheet6"), "Configuration");
    for (const char* button : {"BtnGetCfg", "BtnGetUpdConfig", "BtnGetParam"})
        EXPECT_EQ(texts.captionOf(button), "Receive");
    for (const char* button : {"BtnSendCfg", "BtnSendUpdConfig", "BtnSendParam"})
        EXPECT_EQ(texts.captionOf(button), "Send");
    EXPECT_EQ(texts.captionOf("BtnProdRel"), "Reload");
    EXPECT_EQ(texts.captionOf("BtnClearMemo"), "Clear");
    EXPECT_EQ(texts.captionOf("GrpUpdate"), "Configuration");
    EXPECT_EQ(texts.captionOf("CBfindserver"), "Auto Server");
    EXPECT_EQ(texts.captionOf("LabCurrency"), "Currency");
    EXPECT_EQ(texts.gridHeader, (std::array<std::string, 3>{"BarCode", "Product", "Price"}));
    EXPECT_EQ(texts.alerts.chooseterminal, "Choose a Terminal.");
    EXPECT_EQ(texts.alerts.serverstarfail, "Fail starting server.");
    EXPECT_EQ(texts.alerts.serverstartok, "Server started successfully.");
}

TEST_F(LanguageTest, ALanguageFileSetsCaptionsAlertsAndHeaders) {
    // This file shows the parsing rules. Section and key names match in any case ([alert],
    // ChooseTerminal). Surrounding quotes are stripped from "Receber". An empty value counts as
    // present. Bytes over 127 pass through unchanged.
    write("pt.lng",
          "[alert]\nChooseTerminal = Escolha um terminal\n"
          "[DEFAULT]\npdrrecv=\"Receber\"\npdrload=Carregar\npdrsave=Gravar\n"
          "[TABS]\ntabrecv=\n"
          "[PRODUCTS]\ntabprice=Pre\xE7o\n"
          "[HINT]\ndlbclickimage=Clique\n");
    const auto texts = terminal::LoadLanguage(dir, "pt.lng");
    EXPECT_EQ(texts.alerts.chooseterminal, "Escolha um terminal");
    for (const char* button : {"BtnGetCfg", "BtnGetUpdConfig", "BtnGetParam"})
        EXPECT_EQ(texts.captionOf(button), "Receber");
    // An empty value still replaces the default, unlike an absent key, as BtnSendCfg shows below.
    EXPECT_EQ(texts.captionOf("TabSheet4"), "");  // present and empty
    EXPECT_EQ(texts.gridHeader[2], "Pre\xE7o");
    // pdrload, pdrsave and dlbclickimage are read by no caption; the loop checks that no control
    // got their text.
    for (const auto& caption : texts.captions) {  // the unused keys reach no control
        EXPECT_NE(caption.text, "Carregar");
        EXPECT_NE(caption.text, "Gravar");
        EXPECT_NE(caption.text, "Clique");
    }
    EXPECT_EQ(texts.captionOf("BtnSendCfg"), "Send");
}

TEST_F(LanguageTest, ALanguageFileNameNeverLeavesTheProgramsDirectory) {
    const testsupport::TempDir elsewhere;
    // The name given is an absolute path to a file outside dir; the loader ignores it and keeps
    // the defaults.
    const auto outside = elsewhere.write("outside.lng", "[TABS]\ntabrecv=Fora\n");
    EXPECT_EQ(terminal::LoadLanguage(dir, outside.string()).captionOf("TabSheet4"), "Received");
}

TEST_F(LanguageTest, CurrencyAndLanguageNameComeFromTheSettingsFile) {
    // Without tq730.ini, the currency defaults to R$ and the language name to empty.
    EXPECT_EQ(terminal::LoadCurrency(dir), "R$");
    EXPECT_EQ(terminal::LoadLanguageFileName(dir), "");
    // Section and key match in any case, and the value is trimmed of spaces: " \xA4 " gives
    // "\xA4".
    write("tq730.ini", "[general]\nCurrency= \xA4 \nlanguage=pt.lng\n");
    EXPECT_EQ(terminal::LoadCurrency(dir), "\xA4");
    EXPECT_EQ(terminal::LoadLanguageFileName(dir), "pt.lng");
    // Rewriting the file without the key brings the default back, so each call reads the file
    // afresh.
    write("tq730.ini", "[GENERAL]\nother=1\n");
    EXPECT_EQ(terminal::LoadCurrency(dir), "R$");
}

// The settings directory the Debian package ships (/etc/pelnor): unedited it changes nothing; its
// Brazilian Portuguese language file, once selected, gives every text of the window.
class ShippedSettingsTest : public LanguageTest {
protected:
    // overwrite_existing keeps copy_file from throwing filesystem_error when dir already holds a
    // file of that name; the source directory is fixed at build time by a macro.
    void copyShipped(const std::string& name) {
        std::filesystem::copy_file(std::filesystem::path(PELNOR_SHIPPED_SETTINGS) / name, dir / name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
};

TEST_F(ShippedSettingsTest, TheShippedTq730IniKeepsTheDefaults) {
    copyShipped("tq730.ini");
    copyShipped("pt_BR.ini");
    EXPECT_EQ(terminal::LoadCurrency(dir), "R$");
    EXPECT_EQ(terminal::LoadLanguageFileName(dir), "");
    // The shipped tq730.ini names no language, so the empty name loads the defaults even with
    // pt_BR.ini present.
    EXPECT_EQ(terminal::LoadLanguage(dir, terminal::LoadLanguageFileName(dir)).alerts.serverstarfail,
              "Fail starting server.");
}

TEST_F(ShippedSettingsTest, ThePortugueseFileSelectedInTq730IniGivesEveryTextInCodePage1252) {
    copyShipped("pt_BR.ini");
    // Selected the way the shipped tq730.ini's comment says.
    write("tq730.ini", "[GENERAL]\nlanguage=pt_BR.ini\n");
    const auto texts = terminal::LoadLanguage(dir, terminal::LoadLanguageFileName(dir));
    EXPECT_EQ(texts.captionOf("TabSheet4"), "Recebidos");
    EXPECT_EQ(texts.captionOf("TabSheet6"), "Configura\xE7\xE3o");
    EXPECT_EQ(texts.captionOf("BtnGetParam"), "Receber");
    EXPECT_EQ(texts.captionOf("BtnProdRel"), "Recarregar");
    // The literal is split after \xF3 because a hex escape takes every hex digit that follows it,
    // and the d of "digo" would otherwise join the escape.
    EXPECT_EQ(texts.gridHeader, (std::array<std::string, 3>{"C\xF3"
                                                            "digo de barras",
                                                            "Produto", "Pre\xE7o"}));
    EXPECT_EQ(texts.alerts.chooseterminal, "Escolha um terminal.");
    EXPECT_EQ(texts.alerts.serverstarfail, "Falha ao iniciar o servidor.");
    EXPECT_EQ(texts.alerts.serverstartok, "Servidor iniciado com sucesso.");

    // Every key of the language file is there, not empty, and not UTF-8 (a lead byte 0xC3 followed
    // by a continuation byte would show as two wrong letters).
    const std::pair<const char*, std::vector<const char*>> keys[] = {
        {"TABS", {"tabrecv", "tabprod", "tabconfig"}},
        {"ALERT", {"chooseterminal", "serverstarfail", "serverstartok"}},
        {"DEFAULT", {"pdrrecv", "pdrsend", "pdrload", "pdradd", "pdrdel", "pdrreload", "pdrsave"}},
        {"RECEIVED", {"btnclear"}},
        {"CONFIG",
         {"grpethernet", "labservip", "labcliip", "labnetmask", "labtext1", "labtext2", "labtext3", "labtext4",
          "labtimeexi", "grpcfg", "labgateway", "labnameserver", "labtcname", "labsrv", "labusr", "labpass", "grpextra",
          "cbdynamicip", "cbfindserver"}},
        {"PRODUCTS", {"tabbarcode", "tabproduct", "tabprice", "labcurrency"}},
        {"HINT", {"dlbclickimage"}},
        {"STATUSLINE", {"notloaded", "ended", "failed", "loading", "notlistening"}},
    };
    for (const auto& [section, names] : keys) {
        for (const char* key : names) {
            // The sentinel starting with byte 0x01 tells a missing key apart from one present with
            // any real text.
            const std::string text = common::ReadProfileString(dir / "pt_BR.ini", section, key, "\x01missing");
            EXPECT_NE(text, "\x01missing") << section << "/" << key;
            EXPECT_FALSE(text.empty()) << section << "/" << key;
            // Checks each adjacent pair of bytes: a 0xC3 followed by a byte whose top two bits are
            // 10 is the UTF-8 shape the file must not contain.
            for (size_t i = 0; i + 1 < text.size(); ++i)
                EXPECT_FALSE(text[i] == '\xC3' && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80)
                    << section << "/" << key << " is UTF-8";
        }
    }
}

}  // namespace
