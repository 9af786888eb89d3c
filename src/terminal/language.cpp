/*
 * Loads the program's run-time texts. Each entry of kLanguageKeys names a section, a key and a
 * default text. LoadLanguage reads each entry through ReadProfileString with that default and
 * passes the text to Assign once per target. Assign sends the text to an alert, a status-line text
 * or a price-table header cell, and appends every other target as a caption. LoadCurrency and
 * LoadLanguageFileName each read one key of the settings file in the program's directory.
 */
#include "terminal/language.h"

#include <initializer_list>

#include "common/profile_reader.h"

namespace terminal {
namespace {

constexpr const char* kSettingsFile = kTextsSettingsFile;

// A key of the language file and the targets of its text: object names, "@grid0".."@grid2" for the
// price table's header cells, "@alert:<field>" for the alert texts; none means read and dropped.
struct LanguageKey {
    const char* section;
    const char* key;
    const char* defaultText;
    // The targets point to string literals, which live for the whole program, so the static table
    // holds no dangling pointers.
    std::initializer_list<const char*> targets;
};

// The alert and status-line defaults here are the same texts as the initial values of AlertTexts
// and StatusLineTexts in language.h, so a change to one needs the same change to the other. An
// entry with several targets, such as pdrrecv, gives one text to each of its three buttons. The
// status-line texts keep their %1..%4 placeholders unchanged for the window to fill.
const LanguageKey kLanguageKeys[] = {
    {"TABS", "tabrecv", "Received", {"TabSheet4"}},
    {"TABS", "tabprod", "Products", {"TabSheet1"}},
    {"TABS", "tabconfig", "Configuration", {"TabSheet6"}},
    {"ALERT", "chooseterminal", "Choose a Terminal.", {"@alert:chooseterminal"}},
    {"ALERT", "serverstarfail", "Fail starting server.", {"@alert:serverstarfail"}},
    {"ALERT", "serverstartok", "Server started successfully.", {"@alert:serverstartok"}},
    {"DEFAULT", "pdrrecv", "Receive", {"BtnGetCfg", "BtnGetUpdConfig", "BtnGetParam"}},
    {"DEFAULT", "pdrsend", "Send", {"BtnSendCfg", "BtnSendUpdConfig", "BtnSendParam"}},
    {"DEFAULT", "pdrload", "Load", {}},
    {"DEFAULT", "pdradd", "Add", {}},
    {"DEFAULT", "pdrdel", "Delete", {}},
    {"DEFAULT", "pdrreload", "Reload", {"BtnProdRel"}},
    {"DEFAULT", "pdrsave", "Save", {}},
    {"RECEIVED", "btnclear", "Clear", {"BtnClearMemo"}},
    {"CONFIG", "grpethernet", "Ethernet", {"GrpEthernet"}},
    {"CONFIG", "labservip", "Server IP", {"LabServIP"}},
    {"CONFIG", "labcliip", "Terminal IP", {"LabCliIP"}},
    {"CONFIG", "labnetmask", "Netmask", {"LabNetMask"}},
    {"CONFIG", "labtext1", "Text 1", {"LabText1"}},
    {"CONFIG", "labtext2", "Text 2", {"LabText2"}},
    {"CONFIG", "labtext3", "Text 3", {"LabText3"}},
    {"CONFIG", "labtext4", "Text 4", {"LabText4"}},
    {"CONFIG", "labtimeexi", "Time Exib", {"LabTimeExi"}},
    {"CONFIG", "grpcfg", "Configuration", {"GrpUpdate"}},
    {"CONFIG", "labgateway", "Gateway", {"LabGateway"}},
    {"CONFIG", "labnameserver", "Nameserver", {"LabNameServer"}},
    {"CONFIG", "labtcname", "TCName", {"LabTCName"}},
    {"CONFIG", "labsrv", "Server", {"LabSrv"}},
    {"CONFIG", "labusr", "User", {"LabUsr"}},
    {"CONFIG", "labpass", "Password", {"LabPass"}},
    {"CONFIG", "grpextra", "Extras", {"GrpExtras"}},
    {"CONFIG", "cbdynamicip", "Dynamic IP", {"CBdynamicip"}},
    {"CONFIG", "cbfindserver", "Auto Server", {"CBfindserver"}},
    {"PRODUCTS", "tabbarcode", "BarCode", {"@grid0"}},
    {"PRODUCTS", "tabproduct", "Product", {"@grid1"}},
    {"PRODUCTS", "tabprice", "Price", {"@grid2"}},
    {"PRODUCTS", "labcurrency", "Currency", {"LabCurrency"}},
    {"HINT", "dlbclickimage", "Double Click to Load an Image", {}},
    // Beyond the original file: the terminal list's label and the status line the window has since.
    {"TERMINALS", "labterminals", "Terminals", {"LabTerminals"}},
    {"STATUSLINE", "notloaded", "Price table not loaded yet", {"@status:notloaded"}},
    {"STATUSLINE", "ended", "%1 rows; last load ended %2, took %3", {"@status:ended"}},
    {"STATUSLINE", "failed", "%1 rows; last load failed %2 after %3: %4", {"@status:failed"}},
    {"STATUSLINE", "loading", "loading\x85", {"@status:loading"}},
    {"STATUSLINE", "notlistening", "Terminal server not listening", {"@status:notlistening"}},
    {"STATUSLINE", "attached", "Attached to the service at %1", {"@status:attached"}},
    {"STATUSLINE", "unreachable", "The service at %1 does not answer; trying again", {"@status:unreachable"}},
};

// The exact "@alert:" and "@status:" names are tested first. A target starting with "@grid"
// indexes gridHeader by its last character, so "@grid2" fills cell 2, and only 0, 1 and 2 fit the
// three cells. Any other target, including an unknown "@" name, becomes a caption in table order.
void Assign(LanguageTexts& texts, std::string_view target, const std::string& text) {
    if (target == "@alert:chooseterminal")
        texts.alerts.chooseterminal = text;
    else if (target == "@alert:serverstarfail")
        texts.alerts.serverstarfail = text;
    else if (target == "@alert:serverstartok")
        texts.alerts.serverstartok = text;
    else if (target == "@status:notloaded")
        texts.statusLine.notLoaded = text;
    else if (target == "@status:ended")
        texts.statusLine.ended = text;
    else if (target == "@status:failed")
        texts.statusLine.failed = text;
    else if (target == "@status:loading")
        texts.statusLine.loading = text;
    else if (target == "@status:notlistening")
        texts.statusLine.notListening = text;
    else if (target == "@status:attached")
        texts.statusLine.attached = text;
    else if (target == "@status:unreachable")
        texts.statusLine.unreachable = text;
    else if (target.starts_with("@grid"))
        texts.gridHeader[size_t(target.back() - '0')] = text;
    else
        texts.captions.push_back({std::string(target), text});
}

}  // namespace

// The first caption with that control name wins. An empty result cannot tell a missing caption
// from a caption whose text is empty.
std::string LanguageTexts::captionOf(const std::string& control) const {
    for (const auto& caption : captions)
        if (caption.control == control) return caption.text;
    return {};
}

std::string LoadCurrency(const std::filesystem::path& programDir) {
    return common::ReadProfileString(programDir / kSettingsFile, "GENERAL", "currency", "R$");
}

std::string LoadLanguageFileName(const std::filesystem::path& programDir) {
    return common::ReadProfileString(programDir / kSettingsFile, "GENERAL", "language", "");
}

// With programDir "/opt/app" and languageFile "/lang.ini", the path becomes "/opt/app//lang.ini",
// which stays under the directory. The / operator would instead have replaced the whole path with
// "/lang.ini".
LanguageTexts LoadLanguage(const std::filesystem::path& programDir, const std::string& languageFile) {
    // Appended as text: an absolute name must not leave the program's directory.
    const std::filesystem::path file =
        languageFile.empty() ? programDir : std::filesystem::path(programDir.string() + "/" + languageFile);
    LanguageTexts texts;
    for (const auto& entry : kLanguageKeys) {
        // Each key is read once even when it has several targets. An entry with no targets is read
        // and its text is discarded.
        const std::string text = common::ReadProfileString(file, entry.section, entry.key, entry.defaultText);
        for (const char* target : entry.targets) Assign(texts, target, text);
    }
    return texts;
}

}  // namespace terminal
