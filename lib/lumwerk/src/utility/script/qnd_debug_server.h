// The script debugger's side in the framework: stops scripts at breakpoints, steps them, shows and
// changes their variables, talking through the tool link's message buffers of the framework
// environment (incoming id 6, outgoing id 3). At most one server exists, and only after Create;
// the game never creates one, so every hook of the script machine finds none and is skipped.
//
// Scripts are known by the 48-character identifier of their debug data; scripts without debug
// data are never seen. Messages come from inside the process (the link has no transport), so no
// sender is checked. Not thread safe: it runs on the thread that runs the scripts.
#pragma once

#include "common/lw_variant.h"
#include "common/lwk_base.h"

#include <cstdint>

class LwkMessageBuffer;

// Commands (word A of an incoming id-6 message) and reports (word A of an outgoing id-3 message).
enum : int32_t {
    LWK_SDBG_ADD_BREAK = 1202,
    LWK_SDBG_REMOVE_BREAK = 1204,
    LWK_SDBG_STATE_REPORT = 1205,
    LWK_SDBG_RESUME = 1206,
    LWK_SDBG_STEP = 1207,
    LWK_SDBG_STEP_OUT = 1208,
    LWK_SDBG_RESUME_KEEP = 1209,
    LWK_SDBG_ASK_STATE = 1211,
    LWK_SDBG_WRITE_PARAM = 1212,
    LWK_SDBG_VARIABLE = 1213,
    LWK_SDBG_DUMP = 1214,
    LWK_SDBG_STOPPED = 2100,
};
constexpr int32_t LWK_SDBG_IN_ID = 6;
constexpr int32_t LWK_SDBG_OUT_ID = 3;

// One pending variable write.
class LwkScriptParamWriteList : public LwkBase {
public:
    LwkScriptParamWriteList() : value(), prev(nullptr), next(nullptr), ident(), index(-1) {}
    ~LwkScriptParamWriteList() override = default;
    LwkScriptParamWriteList(const LwkScriptParamWriteList&) = delete;
    LwkScriptParamWriteList& operator=(const LwkScriptParamWriteList&) = delete;

    LwVariant value;
    LwkScriptParamWriteList* prev;
    LwkScriptParamWriteList* next;
    char ident[48];
    int32_t index; // -1 in an empty list object
};

class LwkScriptDebugServer : public LwkBase {
public:
    // Replaces an existing server; null when it cannot be made.
    static LwkScriptDebugServer* Create();
    static void Destroy();
    static LwkScriptDebugServer* Get();

    ~LwkScriptDebugServer() override;
    LwkScriptDebugServer(const LwkScriptDebugServer&) = delete;
    LwkScriptDebugServer& operator=(const LwkScriptDebugServer&) = delete;

    // Handles and releases every pending incoming message of id 6.
    void Poll();

    // A script with this identifier loaded: 1 for a new entry (the caller adds its breakpoints),
    // 0 when it existed (one reference more, its state back to running).
    int RegisterScript(const char* ident);
    // One reference less; at 0 the entry and its breakpoints go.
    void ReleaseScript(const char* ident);
    void AddBreakpoint(const char* ident, int32_t line);
    void RemoveBreakpoint(const char* ident, int32_t line);
    // The state (0 running, 1 stopped, 2 resume, 3 step out, 4 step, 5 resume keeping the stop
    // line), -1 for an unknown identifier.
    int32_t GetDebugState(const char* ident) const;
    void SetDebugState(const char* ident, int32_t state);
    int32_t GetStopLine(const char* ident) const;
    int32_t GetReferenceCount(const char* ident) const;
    // The state when above 0; else 1 after stopping at a breakpoint on the line, or 0.
    int32_t LineHit(const char* ident, const char* name, int32_t line);
    // Sets the state; 0 clears the stop line; 1 sends the stop and state reports and records the
    // line.
    void Stop(const char* ident, const char* name, int32_t state, int32_t line);
    // Moves the first pending write of the identifier into `out` (index -1 when none).
    void TakeParamWrite(const char* ident, LwkScriptParamWriteList* out);
    // Whether the identifier's entry asks for a variable dump; clears the request.
    bool TakeDumpRequest(const char* ident);
    // One 1213 message; false when the buffer is full (or there is none).
    bool SendVariable(const char* ident, const char* name, int32_t kind, const char* text);

private:
    struct Breakpoint {
        Breakpoint* prev;
        Breakpoint* next;
        int32_t line;
    };
    struct Entry {
        Entry* prev;
        Entry* next;
        Breakpoint* breakpoints;
        int32_t state;
        int32_t stopLine;
        int32_t references;
        int32_t dump;
        char ident[48];
    };

    LwkScriptDebugServer();
    Entry* Find(const char* ident) const;
    Entry* FindOrAdd(const char* ident, int32_t references);
    void RemoveEntry(Entry* e);
    bool Send(int32_t kind, const LwVariant& v0, const LwVariant& v1, const LwVariant& v2,
              const LwVariant& v3, const LwVariant& v4);
    void Handle(int32_t command, const char* ident, const LwVariant* values);

    Entry* m_pEntries;
    LwkScriptParamWriteList* m_pWrites;
};

// The framework's message buffers the server uses: the tool link's send and receive buffers of the
// environment, or null.
LwkMessageBuffer* LwkScriptDebugSendBuffer();
LwkMessageBuffer* LwkScriptDebugReceiveBuffer();
