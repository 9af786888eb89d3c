/* qx730pel: the terminal-server library's C interface.
 *
 * Every function returns at once; the network work runs on the library's own thread and what
 * terminals send waits in queues until a poll takes it. Results marked "bool" count only their low
 * byte: non-zero is true. Texts are NUL-terminated byte strings in code page 1252. Records are
 * packed, integers little-endian. */
#ifndef QX730PEL_H
#define QX730PEL_H

#include <stdint.h>

#if defined(QX730PEL_BUILDING)
#define QX730PEL_API __attribute__((visibility("default")))
#else
#define QX730PEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum { QX_MAX_SLOTS = 1024, QX_QUERY_BLOCK = 1024, QX_ANSWER_TEXT = 100 };

/* Response codes queued for GetResponseCtr. */
enum {
    QX_RESP_PARAM_APPLIED = 386,     /* a terminal applied an stparam record */
    QX_RESP_UPDCONFIG_APPLIED = 388, /* a terminal applied an stupdconfig record */
    QX_RESP_STATUS = 390,            /* always immediately followed by its status code: a terminal
                                        refused a record, the status names its kind (1 stparam,
                                        2 stupdconfig, 3 stconfig) */
    QX_RESP_CONFIG_APPLIED = 392     /* a terminal applied an stconfig record */
};

#pragma pack(push, 1)
/* Connected-terminals table, 8196 bytes. addrs hold IPv4 addresses in network byte order. */
typedef struct TabConectados {
    int32_t ids[QX_MAX_SLOTS];
    uint32_t addrs[QX_MAX_SLOTS];
    int32_t count;
} TabConectados;

/* Network configuration, 159 bytes. */
typedef struct stconfig {
    int32_t tcid;
    char servip[22];
    char cliip[22];
    char netmask[22];
    char text1[22];
    char text2[22];
    char text3[22];
    char text4[22];
    uint8_t timeexi;
} stconfig;

/* Update configuration, 214 bytes. */
typedef struct stupdconfig {
    int32_t tcid;
    char gateway[22];
    char nameserver[22];
    char tcname[22];
    char updserver[100];
    char updusr[22];
    char updpass[22];
} stupdconfig;

/* Parameters, 6 bytes. */
typedef struct stparam {
    int32_t tcid;
    uint8_t dynamicip;
    uint8_t findserver;
} stparam;
#pragma pack(pop)

QX730PEL_API int32_t vInitialize(void);
QX730PEL_API uint32_t dll_version(void);
QX730PEL_API int32_t tc_startserver(void);
QX730PEL_API int32_t GetTabConectados(int32_t one, TabConectados* table);
QX730PEL_API int32_t TCinet_ntoa(uint32_t addr, char* buffer, int32_t size);

/* bool. On true: *block designates the library's 1024-byte query block (code text from offset 1,
 * NUL-terminated), valid until the next call; *length is the code's length as the terminal sent it. */
QX730PEL_API int32_t bReceiveBarcode(int32_t* tcid, int32_t* unused, char** block, int32_t* length);
/* Copies both texts (at most descCap / priceCap bytes each) during the call. */
QX730PEL_API int32_t bSendProdPrice(int32_t tcid, const char* description, int32_t descCap, const char* price,
                                    int32_t priceCap);

/* bool: a record was copied into the buffer that *record designates; *record is left unchanged. */
QX730PEL_API int32_t bReceiveParam(stparam** record);
QX730PEL_API int32_t bReceiveUpdConfig(stupdconfig** record);
QX730PEL_API int32_t bReceiveConfig(stconfig** record);

QX730PEL_API int32_t bPedeParam(int32_t tcid);
QX730PEL_API int32_t bPedeUpdConfig(int32_t tcid);
QX730PEL_API int32_t bPedeConfig(int32_t tcid);

/* Send the record to the terminal named in its tcid; the record is copied during the call. */
QX730PEL_API int32_t bMandaParam(const stparam* record);
QX730PEL_API int32_t bMandaUpdConfig(const stupdconfig* record);
QX730PEL_API int32_t bMandaConfig(const stconfig* record);

/* bool: one waiting response taken. */
QX730PEL_API int32_t GetResponseCtr(int32_t* tcid, int32_t* code);

/* Beside the operations above: a file descriptor that is readable exactly while a query waits for
 * bReceiveBarcode, so a caller can sleep in poll/select (or an event loop) and answer at once instead
 * of polling on a timer. It stays readable until the last waiting query is taken. Owned by the
 * library: never read, write or close it. -1 while no server runs. */
QX730PEL_API int32_t tc_readyfd(void);

/* Beyond the vendor's operations: why the last tc_startserver failed ("cannot listen on
 * 0.0.0.0:7730: Address already in use"). Copies the text with its NUL into buffer, cut to size - 1
 * bytes, and returns the text's full length; 0 and an empty text when the last start succeeded or
 * none was tried. */
QX730PEL_API int32_t tc_lasterror(char* buffer, int32_t size);

/* Beyond the 17: the name the terminal gave in its hello, copied with its NUL and cut to size - 1
 * bytes. 1 when that terminal is connected; else 0 and, when size > 0, an empty buffer. */
QX730PEL_API int32_t GetTerminalName(int32_t tcid, char* buffer, int32_t size);

#ifdef __cplusplus
}
static_assert(sizeof(TabConectados) == 8196);
static_assert(sizeof(stconfig) == 159);
static_assert(sizeof(stupdconfig) == 214);
static_assert(sizeof(stparam) == 6);
#endif

#endif
