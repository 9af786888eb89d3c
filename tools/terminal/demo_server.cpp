// pelnor-demo-server: the library's own demo. Starts the terminal server through the C interface
// and answers every price query with one fixed description and price until SIGINT or SIGTERM.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "qx730pel.h"

namespace {

std::atomic<bool> g_stop{false};

}  // namespace

int main() {
    std::signal(SIGINT, [](int) { g_stop = true; });
    std::signal(SIGTERM, [](int) { g_stop = true; });
    vInitialize();
    std::printf("DLL Version: %08X\n", dll_version());
    if (tc_startserver() == 0) {
        std::fprintf(stderr, "pelnor-demo-server: the terminal server did not start\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    const char description[QX_ANSWER_TEXT + 1] = "Caf\xE9 Torrado 500g";
    const char price[QX_ANSWER_TEXT + 1] = "R$        12,50";
    while (!g_stop) {
        int32_t tcid = 0, unused = 0, length = 0;
        char* block = nullptr;
        bool idle = true;
        while (bReceiveBarcode(&tcid, &unused, &block, &length) & 0xFF) {
            idle = false;
            if (length <= 0) continue;
            bSendProdPrice(tcid, description, QX_ANSWER_TEXT, price, QX_ANSWER_TEXT);
            std::printf("#%s\n", block + 1);
        }
        int32_t code = 0;
        while (GetResponseCtr(&tcid, &code) & 0xFF) std::printf("Response: %04X\n", static_cast<unsigned>(code));
        std::fflush(stdout);
        if (idle) std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the system's 10 ms poll cycle
    }
    std::printf("stopped\n");
    return 0;
}
