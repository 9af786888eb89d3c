/*
 * Declares QxLibrary, the final Library implementation that binds each virtual operation to the
 * exported library function of the same name. Code written against Library, such as Service with
 * its price queries, responses and configuration records, reaches the real terminals through it.
 * The header adds nothing beyond the overrides.
 */
#pragma once

#include "terminal/library.h"

namespace terminal {

// Forwards every operation to libqx730pel.so.
class QxLibrary final : public Library {
public:
    int32_t vInitialize() override;
    uint32_t dll_version() override;
    int32_t tc_startserver() override;
    int32_t GetTabConectados(int32_t one, TabConectados* table) override;
    int32_t TCinet_ntoa(uint32_t addr, char* buffer, int32_t size) override;
    int32_t bReceiveBarcode(int32_t* tcid, int32_t* unused, char** block, int32_t* length) override;
    int32_t bSendProdPrice(int32_t tcid, const char* description, int32_t descCap, const char* price,
                           int32_t priceCap) override;
    int32_t bReceiveParam(stparam** record) override;
    int32_t bReceiveUpdConfig(stupdconfig** record) override;
    int32_t bReceiveConfig(stconfig** record) override;
    int32_t bPedeParam(int32_t tcid) override;
    int32_t bPedeUpdConfig(int32_t tcid) override;
    int32_t bPedeConfig(int32_t tcid) override;
    int32_t bMandaParam(const stparam* record) override;
    int32_t bMandaUpdConfig(const stupdconfig* record) override;
    int32_t bMandaConfig(const stconfig* record) override;
    int32_t GetResponseCtr(int32_t* tcid, int32_t* code) override;
    int32_t tc_readyfd() override;
    int32_t tc_lasterror(char* buffer, int32_t size) override;
    // Unlike the other members, this one returns a copied std::string rather than the library's
    // integer result, and the string is empty when the library knows no name for tcid.
    std::string terminalName(int32_t tcid) override;
};

}  // namespace terminal
