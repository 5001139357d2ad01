/*
 * Keeps the debugger's view of the scripts and exchanges it with the other end of the link through
 * message buffers. One global server holds a linked list of entries, one per script ident, and a
 * separate list of queued parameter writes. Poll reads incoming commands and passes them to
 * Handle, which changes entries or queues writes; LineHit, TakeParamWrite and TakeDumpRequest then
 * hand the results to their callers. Commands take effect only when Poll is called, and nothing
 * here locks the shared lists.
 */
#include "utility/script/qnd_debug_server.h"

#include "common/lwk_env.h"
#include "common/lwk_pontivo.h"
#include "kernel/lwk_message.h"

#include <cstring>

namespace {

LwkScriptDebugServer* g_server = nullptr;

// Only the first 48 characters count, so longer idents that differ after that are the same script.
bool SameIdent(const char* a, const char* b) {
    return std::strncmp(a, b, 48) == 0;
}

// Clears the field first, so a short ident is zero-filled and a null one becomes empty. 48
// characters or more fill all 48 bytes without a terminator.
void CopyIdent(char* to, const char* from) {
    std::memset(to, 0, 48);
    if (from != nullptr) {
        std::memcpy(to, from, strnlen(from, 48));
    }
}

} // namespace

LwkMessageBuffer* LwkScriptDebugSendBuffer() {
    LwkEnv* env = LwkGetEnv();
    LwkPontivo* link = env != nullptr ? env->GetLink() : nullptr;
    return link != nullptr ? link->GetSendBuffer() : nullptr;
}

LwkMessageBuffer* LwkScriptDebugReceiveBuffer() {
    LwkEnv* env = LwkGetEnv();
    LwkPontivo* link = env != nullptr ? env->GetLink() : nullptr;
    return link != nullptr ? link->GetReceiveBuffer() : nullptr;
}

LwkScriptDebugServer::LwkScriptDebugServer() : m_pEntries(nullptr), m_pWrites(nullptr) {}

// RemoveEntry moves m_pEntries on when it takes the head, which ends the first loop. Writes not
// yet taken are dropped.
LwkScriptDebugServer::~LwkScriptDebugServer() {
    while (m_pEntries != nullptr) {
        RemoveEntry(m_pEntries);
    }
    while (m_pWrites != nullptr) {
        LwkScriptParamWriteList* next = m_pWrites->next;
        delete m_pWrites;
        m_pWrites = next;
    }
}

// Replaces an existing server, so pointers from earlier Create or Get calls are invalid
// afterwards, and its entries, breakpoints and queued writes are gone.
LwkScriptDebugServer* LwkScriptDebugServer::Create() {
    Destroy();
    g_server = new LwkScriptDebugServer();
    return g_server;
}

void LwkScriptDebugServer::Destroy() {
    delete g_server;
    g_server = nullptr;
}

LwkScriptDebugServer* LwkScriptDebugServer::Get() {
    return g_server;
}

LwkScriptDebugServer::Entry* LwkScriptDebugServer::Find(const char* ident) const {
    if (ident == nullptr) {
        return nullptr;
    }
    for (Entry* e = m_pEntries; e != nullptr; e = e->next) {
        if (SameIdent(e->ident, ident)) {
            return e;
        }
    }
    return nullptr;
}

// An existing entry is returned with its reference count unchanged; `references` applies only to a
// new one. New entries go to the head with a dump already requested, so the first TakeDumpRequest
// for them succeeds. Null means a null ident or failed allocation.
LwkScriptDebugServer::Entry* LwkScriptDebugServer::FindOrAdd(const char* ident, int32_t references) {
    if (Entry* e = Find(ident)) {
        return e;
    }
    if (ident == nullptr) {
        return nullptr;
    }
    Entry* e = LwkNewArray<Entry>(1);
    if (e == nullptr) {
        return nullptr;
    }
    e->prev = nullptr;
    e->next = m_pEntries;
    e->breakpoints = nullptr;
    e->state = 0;
    e->stopLine = -1;
    e->references = references;
    e->dump = 1;
    CopyIdent(e->ident, ident);
    if (m_pEntries != nullptr) {
        m_pEntries->prev = e;
    }
    m_pEntries = e;
    return e;
}

// Frees the breakpoints before the entry that owns them. Entries and breakpoints come from
// LwkNewArray and must go back through LwkDeleteArray, unlike parameter writes, which use new and
// delete.
void LwkScriptDebugServer::RemoveEntry(Entry* e) {
    while (e->breakpoints != nullptr) {
        Breakpoint* next = e->breakpoints->next;
        LwkDeleteArray(e->breakpoints);
        e->breakpoints = next;
    }
    if (e->prev != nullptr) {
        e->prev->next = e->next;
    } else {
        m_pEntries = e->next;
    }
    if (e->next != nullptr) {
        e->next->prev = e->prev;
    }
    LwkDeleteArray(e);
}

// Answers 1 only when a new entry was made. If a breakpoint created the entry earlier with 0
// references, this raises it to 1, keeps its breakpoints and answers 0. Registering again also
// resets the state to 0.
int LwkScriptDebugServer::RegisterScript(const char* ident) {
    if (Entry* e = Find(ident)) {
        ++e->references;
        e->state = 0;
        return 0;
    }
    return FindOrAdd(ident, 1) != nullptr ? 1 : 0;
}

// The last release removes the entry together with its breakpoints, so they do not carry over to a
// later registration.
void LwkScriptDebugServer::ReleaseScript(const char* ident) {
    Entry* e = Find(ident);
    if (e != nullptr && --e->references <= 0) {
        RemoveEntry(e);
    }
}

// Breakpoints may be set before the script registers: the entry is then created with 0 references.
// A line already in the list is not added twice.
void LwkScriptDebugServer::AddBreakpoint(const char* ident, int32_t line) {
    Entry* e = FindOrAdd(ident, 0);
    if (e == nullptr) {
        return;
    }
    for (Breakpoint* b = e->breakpoints; b != nullptr; b = b->next) {
        if (b->line == line) {
            return;
        }
    }
    Breakpoint* b = LwkNewArray<Breakpoint>(1);
    if (b == nullptr) {
        return;
    }
    b->prev = nullptr;
    b->next = e->breakpoints;
    b->line = line;
    if (e->breakpoints != nullptr) {
        e->breakpoints->prev = b;
    }
    e->breakpoints = b;
}

// A negative line removes all breakpoints of the script. The entry itself stays, even with no
// references.
void LwkScriptDebugServer::RemoveBreakpoint(const char* ident, int32_t line) {
    Entry* e = Find(ident);
    if (e == nullptr) {
        return;
    }
    for (Breakpoint* b = e->breakpoints; b != nullptr;) {
        // Saved first because b may be freed below.
        Breakpoint* next = b->next;
        if (line < 0 || b->line == line) {
            if (b->prev != nullptr) {
                b->prev->next = b->next;
            } else {
                e->breakpoints = b->next;
            }
            if (b->next != nullptr) {
                b->next->prev = b->prev;
            }
            LwkDeleteArray(b);
        }
        b = next;
    }
    // Once no breakpoint is left the stop line is forgotten, but the state is kept, so a stopped
    // script stays stopped.
    if (e->breakpoints == nullptr) {
        e->stopLine = -1;
    }
}

int32_t LwkScriptDebugServer::GetDebugState(const char* ident) const {
    const Entry* e = Find(ident);
    return e != nullptr ? e->state : -1;
}

void LwkScriptDebugServer::SetDebugState(const char* ident, int32_t state) {
    if (Entry* e = Find(ident)) {
        e->state = state;
    }
}

int32_t LwkScriptDebugServer::GetStopLine(const char* ident) const {
    const Entry* e = Find(ident);
    return e != nullptr ? e->stopLine : -1;
}

int32_t LwkScriptDebugServer::GetReferenceCount(const char* ident) const {
    const Entry* e = Find(ident);
    return e != nullptr ? e->references : 0;
}

// Answers false when there is no environment, link or send buffer, so callers need not check for a
// connection.
bool LwkScriptDebugServer::Send(int32_t kind, const LwVariant& v0, const LwVariant& v1, const LwVariant& v2,
                                const LwVariant& v3, const LwVariant& v4) {
    LwkMessageBuffer* out = LwkScriptDebugSendBuffer();
    return out != nullptr && out->PushMessage(LWK_SDBG_OUT_ID, kind, LWK_SDBG_IN_ID, v0, v1, v2, v3, v4);
}

// Stores any state, but only 0 and 1 do more: 0 clears the stop line, while 1 records it and sends
// the stop message followed by a state report. An unknown ident sends nothing.
void LwkScriptDebugServer::Stop(const char* ident, const char* name, int32_t state, int32_t line) {
    Entry* e = Find(ident);
    if (e == nullptr) {
        return;
    }
    e->state = state;
    if (state == 0) {
        e->stopLine = -1;
    } else if (state == 1) {
        e->stopLine = line;
        const LwVariant none;
        Send(LWK_SDBG_STOPPED, LwVariant(name != nullptr ? name : ""), LwVariant(e->ident), none, none, none);
        Send(LWK_SDBG_STATE_REPORT, LwVariant(e->ident), LwVariant(line), none, none, none);
    }
}

// Answers the state the script is in after reaching this line, with 0 for an unknown script or a
// line without a breakpoint.
int32_t LwkScriptDebugServer::LineHit(const char* ident, const char* name, int32_t line) {
    Entry* e = Find(ident);
    if (e == nullptr) {
        return 0;
    }
    // A positive state is answered before breakpoints are looked at. After a resume sets 2, for
    // instance, no breakpoint stops the script until the state is set back to 0, as SetDebugState
    // or RegisterScript can do.
    if (e->state > 0) {
        return e->state;
    }
    for (Breakpoint* b = e->breakpoints; b != nullptr; b = b->next) {
        if (b->line == line) {
            Stop(ident, name, 1, line);
            return 1;
        }
    }
    return 0;
}

// Takes one write per call, the most recently queued for this ident, and frees it. An index of -1
// tells the caller that none is left; the value is then untouched.
void LwkScriptDebugServer::TakeParamWrite(const char* ident, LwkScriptParamWriteList* out) {
    out->index = -1;
    for (LwkScriptParamWriteList* w = m_pWrites; w != nullptr; w = w->next) {
        if (!SameIdent(w->ident, ident)) {
            continue;
        }
        out->index = w->index;
        out->value = w->value;
        if (w->prev != nullptr) {
            w->prev->next = w->next;
        } else {
            m_pWrites = w->next;
        }
        if (w->next != nullptr) {
            w->next->prev = w->prev;
        }
        delete w;
        return;
    }
}

// Clears the request as it is answered, so each one is reported once, and several requests before
// this call count as one.
bool LwkScriptDebugServer::TakeDumpRequest(const char* ident) {
    Entry* e = Find(ident);
    if (e == nullptr || e->dump == 0) {
        return false;
    }
    e->dump = 0;
    return true;
}

bool LwkScriptDebugServer::SendVariable(const char* ident, const char* name, int32_t kind, const char* text) {
    // The 49th byte stays zero, so the text is terminated even when the ident fills all 48
    // characters.
    char id[49] = {};
    std::strncpy(id, ident, 48);
    return Send(LWK_SDBG_VARIABLE, LwVariant(id), LwVariant(name), LwVariant(kind), LwVariant(text),
                LwVariant(int32_t(0)));
}

// `values` must have four elements, because a parameter write reads up to values[3]. Commands that
// act on an entry do nothing for an unknown ident, while adding a breakpoint creates the entry and
// a parameter write is queued without one.
void LwkScriptDebugServer::Handle(int32_t command, const char* ident, const LwVariant* values) {
    Entry* e = Find(ident);
    switch (command) {
    case LWK_SDBG_ADD_BREAK:
        AddBreakpoint(ident, values[1].GetInt());
        break;
    case LWK_SDBG_REMOVE_BREAK:
        RemoveBreakpoint(ident, values[1].GetInt());
        break;
    // Resuming works from any state, whereas the two step commands need a stopped script (state
    // 1). Resume and step out clear the stop line; step and LWK_SDBG_RESUME_KEEP leave it, so a
    // state request still reports it.
    case LWK_SDBG_RESUME:
        if (e != nullptr) {
            e->state = 2;
            e->stopLine = -1;
        }
        break;
    case LWK_SDBG_STEP:
        if (e != nullptr && e->state == 1) {
            e->state = 4;
        }
        break;
    case LWK_SDBG_STEP_OUT:
        if (e != nullptr && e->state == 1) {
            e->state = 3;
            e->stopLine = -1;
        }
        break;
    case LWK_SDBG_RESUME_KEEP:
        if (e != nullptr) {
            e->state = 5;
        }
        break;
    case LWK_SDBG_ASK_STATE:
        if (e != nullptr) {
            const LwVariant none;
            Send(LWK_SDBG_STATE_REPORT, LwVariant(e->ident), LwVariant(e->stopLine), none, none, none);
        }
        break;
    case LWK_SDBG_WRITE_PARAM: {
        LwkScriptParamWriteList* w = new LwkScriptParamWriteList();
        if (w == nullptr) {
            break;
        }
        CopyIdent(w->ident, ident);
        w->index = values[1].GetInt();
        // Value 2 selects the kind that the text in value 3 is converted to; value 1 is the
        // parameter index.
        w->value.SetFromText(values[3].GetString(), values[2].GetInt());
        w->next = m_pWrites;
        if (m_pWrites != nullptr) {
            m_pWrites->prev = w;
        }
        m_pWrites = w;
        break;
    }
    case LWK_SDBG_DUMP:
        if (e != nullptr) {
            e->dump = 1;
        }
        break;
    default:
        break;
    }
}

// Handles all waiting messages addressed to LWK_SDBG_IN_ID in one call; `position` carries the
// search on from one message to the next.
void LwkScriptDebugServer::Poll() {
    LwkMessageBuffer* in = LwkScriptDebugReceiveBuffer();
    if (in == nullptr) {
        return;
    }
    int32_t position = 0;
    while (LwkMessageBlock* m = in->FindMessage(LWK_SDBG_IN_ID, &position)) {
        const LwVariant values[2] = {m->GetValue(0), m->GetValue(1)};
        const LwVariant extra[4] = {values[0], values[1], m->GetValue(2), m->GetValue(3)};
        char ident[49] = {};
        std::strncpy(ident, values[0].GetString(), 48);
        Handle(m->GetWordA(), ident, extra);
        // Released only after Handle returns, since the values were read from this message.
        in->ReleaseMessage(m);
    }
}
