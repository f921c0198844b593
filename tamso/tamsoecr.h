// Tamso client library: exported interface.
//
// Operations:   KOLVA_Init / KOLVA_Proc / KOLVA_GetRsp / KOLVA_Close (and the *Ex forms).
// Shared log:   open_log / log_set_level / close_log / outlog / out_pkt / out_txt.
// All functions have C linkage and undecorated names.
#pragma once

#if defined(__GNUC__)
#define TAMSO_EXPORT __attribute__((visibility("default")))
#define TAMSO_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define TAMSO_EXPORT
#define TAMSO_PRINTF(f, a)
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Reads the settings file at cfgPath and loads keys. 0 success, 1 failure.
// Further arguments a caller passes (the 1C add-in passes 0, 0) are ignored.
TAMSO_EXPORT int KOLVA_Init(const char* cfgPath, ...);
TAMSO_EXPORT int KOLVA_InitEx(const char* cfgPath, ...);

// Runs one operation for the request lines ("key=value\n"...).
// 0 answer stored; 1 unknown or unserved MessageID; -1 operation failed;
// KOLVA_PROC_LINE_HELD the terminal's serial line is held by another process
// (nothing was sent, no answer stored).
// Both lengths are always written and count the terminating zero.
#define KOLVA_PROC_LINE_HELD 2
TAMSO_EXPORT int KOLVA_Proc(const char* request, int* paramsLen, int* receiptLen);
TAMSO_EXPORT int KOLVA_ProcEx(int reserved, const char* request, int* paramsLen, int* receiptLen);

// Copies the stored answer lines and receipt (zero-terminated) into buffers sized
// from the lengths KOLVA_Proc reported. 0.
TAMSO_EXPORT int KOLVA_GetRsp(char* params, char* receipt);
TAMSO_EXPORT int KOLVA_GetRspEx(int reserved, char* params, char* receipt);

// Stops background work, closes the serial link and the log. 0.
TAMSO_EXPORT int KOLVA_Close(void);

// Daily log "<prefix>MMDD.log". open_log returns 1 and keeps the first opener's state.
TAMSO_EXPORT int open_log(const char* prefix, int level);
TAMSO_EXPORT void log_set_level(int level);
TAMSO_EXPORT void close_log(void);
TAMSO_EXPORT void outlog(int level, const char* fmt, ...) TAMSO_PRINTF(2, 3);
TAMSO_EXPORT void out_pkt(int level, const void* data, int count);
TAMSO_EXPORT void out_txt(int level, const char* text);

// Function types for callers that bind the library at run time.
typedef int (*KOLVA_Init_t)(const char* cfgPath, ...);
typedef int (*KOLVA_InitEx_t)(const char* cfgPath, ...);
typedef int (*KOLVA_Proc_t)(const char* request, int* paramsLen, int* receiptLen);
typedef int (*KOLVA_ProcEx_t)(int reserved, const char* request, int* paramsLen, int* receiptLen);
typedef int (*KOLVA_GetRsp_t)(char* params, char* receipt);
typedef int (*KOLVA_GetRspEx_t)(int reserved, char* params, char* receipt);
typedef int (*KOLVA_Close_t)(void);
typedef int (*open_log_t)(const char* prefix, int level);
typedef void (*log_set_level_t)(int level);
typedef void (*close_log_t)(void);
typedef void (*outlog_t)(int level, const char* fmt, ...);
typedef void (*out_pkt_t)(int level, const void* data, int count);
typedef void (*out_txt_t)(int level, const char* text);

#ifdef __cplusplus
}
#endif
