#include "terminal/language.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

class LanguageTest : public ::testing::Test {
protected:
    LanguageTest() : dir(std::filesystem::temp_directory_path() / ("language_test_" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(dir);
    }
    ~LanguageTest() override { std::filesystem::remove_all(dir); }
    void write(const std::string& name, const std::string& content) { std::ofstream(dir / name) << content; }

    std::filesystem::path dir;
};

TEST_F(LanguageTest, WithoutALanguageFileEveryTextIsItsDefault) {
    const auto texts = terminal::LoadLanguage(dir, "");
    EXPECT_EQ(texts.captionOf("TabSheet4"), "Received");
    EXPECT_EQ(texts.captionOf("TabSheet1"), "Products");
    EXPECT_EQ(texts.captionOf("TabSheet6"), "Configuration");
    for (const char* button : {"BtnGetCfg", "BtnGetUpdConfig", "BtnGetParam"}) EXPECT_EQ(texts.captionOf(button), "Receive");
    for (const char* button : {"BtnSendCfg", "BtnSendUpdConfig", "BtnSendParam"}) EXPECT_EQ(texts.captionOf(button), "Send");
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
    write("pt.lng",
          "[alert]\nChooseTerminal = Escolha um terminal\n"
          "[DEFAULT]\npdrrecv=\"Receber\"\npdrload=Carregar\npdrsave=Gravar\n"
          "[TABS]\ntabrecv=\n"
          "[PRODUCTS]\ntabprice=Pre\xE7o\n"
          "[HINT]\ndlbclickimage=Clique\n");
    const auto texts = terminal::LoadLanguage(dir, "pt.lng");
    EXPECT_EQ(texts.alerts.chooseterminal, "Escolha um terminal");
    for (const char* button : {"BtnGetCfg", "BtnGetUpdConfig", "BtnGetParam"}) EXPECT_EQ(texts.captionOf(button), "Receber");
    EXPECT_EQ(texts.captionOf("TabSheet4"), "");  // present and empty
    EXPECT_EQ(texts.gridHeader[2], "Pre\xE7o");
    for (const auto& caption : texts.captions) {  // the unused keys reach no control
        EXPECT_NE(caption.text, "Carregar");
        EXPECT_NE(caption.text, "Gravar");
        EXPECT_NE(caption.text, "Clique");
    }
    EXPECT_EQ(texts.captionOf("BtnSendCfg"), "Send");
}

TEST_F(LanguageTest, ALanguageFileNameNeverLeavesTheProgramsDirectory) {
    const auto outside = std::filesystem::temp_directory_path() / ("outside_" + std::to_string(::getpid()) + ".lng");
    std::ofstream(outside) << "[TABS]\ntabrecv=Fora\n";
    EXPECT_EQ(terminal::LoadLanguage(dir, outside.string()).captionOf("TabSheet4"), "Received");
    std::filesystem::remove(outside);
}

TEST_F(LanguageTest, CurrencyAndLanguageNameComeFromTheSettingsFile) {
    EXPECT_EQ(terminal::LoadCurrency(dir), "R$");
    EXPECT_EQ(terminal::LoadLanguageFileName(dir), "");
    write("tq730.ini", "[general]\nCurrency= \xA4 \nlanguage=pt.lng\n");
    EXPECT_EQ(terminal::LoadCurrency(dir), "\xA4");
    EXPECT_EQ(terminal::LoadLanguageFileName(dir), "pt.lng");
    write("tq730.ini", "[GENERAL]\nother=1\n");
    EXPECT_EQ(terminal::LoadCurrency(dir), "R$");
}

}  // namespace
