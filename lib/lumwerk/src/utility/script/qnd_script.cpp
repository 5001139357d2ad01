/*
 * Loads a compiled script image and runs its 16-bit code words on a small stack machine. Load
 * checks the image once and keeps pointers into it, so the caller's buffer must outlive the object
 * and stay unchanged. Execute then feeds opcodes to Step until m_state leaves 1: 2 is a wait, 3 an
 * unfinished builtin call, 4 the end, 5 a debugger stop and a negative value a failure. Operands
 * live in a chain of eight-slot nodes, locals in a chain of frames, and return, loop and switch
 * targets on a control stack. A kernel must be attached before Execute is called.
 */
#include "common/lwk_heap.h"
#include "common/lwk_math.h"
#include "utility/script/qnd_debug_server.h"
#include "utility/script/qnd_kernel.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kVersion = 2000;
constexpr uint32_t kChunkHeader = 32;
constexpr uint32_t kProgramHeader = 36;
// The control stack starts with 8 entries and PushControl adds 4 at a time, so capacities run 8,
// 12, 16 and so on. The last one that passes the kControlMax test is 32764.
constexpr int32_t kControlStart = 8;
constexpr int32_t kControlGrowth = 4;
constexpr int32_t kControlMax = 32767;
constexpr uint32_t kInternStep = 128;
// Flag bit for a frame that holds the locals of a running module. Frames without it are argument
// lists still being filled, and the searches for the active frame skip them.
constexpr uint16_t kModuleFrame = 1;

// Built byte by byte, low byte first, so it works at odd positions and on a host of either byte
// order: bytes 34 12 (hex) give 0x1234. The name tables of the debug chunk do start at positions
// that need not be aligned.
uint16_t Rd16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t Rd32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The value word as a float operand: floats as they are, every other kind converted from integer.
float OperandFloat(const QndScript::Operand& o) {
    // Kind 2 holds the bits of a float, so it is reinterpreted and not converted. For the rest the
    // word counts as a signed integer, so 0xFFFFFFFF becomes -1.0.
    return o.kind == 2 ? LwkBitsToFloat(o.value) : float(int32_t(o.value));
}

// Position rounded up to the alignment, counted from the image start (the image is loaded at a
// multiple of the alignment, so this is the address alignment). Saturates instead of wrapping.
uint64_t AlignUp(uint64_t pos, uint32_t alignment) {
    // With an alignment of 16, position 70 gives 80 and 80 stays 80. The alignment must not be
    // zero because of the division; Load refuses such an image before the first call.
    return (pos + alignment - 1) / alignment * alignment;
}

// A text ending inside [pos, end): its length, or -1.
int64_t TextIn(const uint8_t* image, uint64_t pos, uint64_t end) {
    // Tested before end - pos is computed, because the unsigned difference would wrap to a huge
    // length if pos were past end.
    if (pos >= end) {
        return -1;
    }
    const void* nul = std::memchr(image + pos, 0, size_t(end - pos));
    return nul != nullptr ? static_cast<const uint8_t*>(nul) - (image + pos) : -1;
}

} // namespace

// ---- construction ----------------------------------------------------------------------------

QndScript::QndScript(const void* program, uint32_t size, const char* name, void (*trace)(const char*),
                     int32_t traceLevel)
    : m_pVariables(nullptr), m_pActiveFrame(nullptr), m_pNewestFrame(nullptr), m_pModules(nullptr),
      m_pStack(nullptr), m_pControl(nullptr), m_pKernel(nullptr), m_pImage(nullptr), m_imageSize(0),
      m_pConstants(nullptr), m_pStringOffsets(nullptr), m_pStringPool(nullptr), m_pInterned(nullptr),
      m_pInitialisers(nullptr), m_pCode(nullptr), m_pPending(nullptr), m_pTrace(nullptr), m_waitCounter(0),
      m_state(1), m_traceLevel(traceLevel), m_scriptFlags(0), m_programCounter(0), m_internedUsed(0),
      m_internedCapacity(0), m_controlCapacity(kControlStart), m_controlCount(0), m_currentModule(0),
      m_pOwner(nullptr), m_nativeId(-1), m_pDebugData(nullptr), m_name(), m_pVariableNames(nullptr),
      m_variableNameCount(0), m_debugState(0), m_lastModule(0), m_debugLine(0), m_moduleCount(0),
      m_variableCount(0), m_constantCount(0), m_stringCount(0), m_poolSize(0), m_codeWords(0),
      m_registered(false), m_pFirstNode(nullptr) {
    SetTag(LWK_TAG('Q', 'S', 'C', 'R'));
    if (name != nullptr) {
        m_name.Set(name);
        // A stored length that differs from the given one means the name was not taken over whole,
        // and the object is marked failed before anything is loaded.
        if (m_name.GetLength() != int(std::strlen(name))) {
            SetFailed();
            return;
        }
    }
    ClearFlags(QND_SCRIPT_READY);
    Load(program, size);
    // Set only after Load, so the StartModule call inside Load finds no callback and the first
    // start of "main" writes no trace line.
    m_pTrace = trace;
    // Eight operand-stack nodes, the first one current.
    for (int i = 0; i < 8; ++i) {
        // The first OpenSub finds no current node and creates m_pFirstNode; each later one links a
        // new node behind the last. That leaves the eighth node current, which is why m_pStack is
        // put back to the first after the loop.
        if (!OpenSub()) {
            SetFailed();
            return;
        }
    }
    m_pStack = m_pFirstNode;
    if (!IsFailed()) {
        m_pControl = static_cast<Control*>(LwkAllocObject(sizeof(Control) * kControlStart, 0, nullptr, 0));
        if (m_pControl == nullptr) {
            SetFailed();
        }
    }
}

QndScript::~QndScript() {
    delete m_pPending;
    ReleaseTables();
    for (StackNode* n = m_pFirstNode; n != nullptr;) {
        // The link is read before the node is freed. Walking from m_pFirstNode reaches all nodes,
        // wherever m_pStack stands in the chain.
        StackNode* next = n->next;
        LwkDeleteArray(n);
        n = next;
    }
    if (m_pControl != nullptr) {
        LwkFreeObject(m_pControl, nullptr, 0);
    }
    if (m_pInterned != nullptr) {
        LwkFreeData(m_pInterned, nullptr, 0);
    }
}

// Frees what Load built and takes the script off the debug server. Load calls it before reading a
// new image and again when it refuses one, so it has to cope with half-filled tables; pointers and
// counts are therefore cleared together.
void QndScript::ReleaseTables() {
    DropFrames();
    if (m_registered) {
        if (LwkScriptDebugServer* server = LwkScriptDebugServer::Get()) {
            server->ReleaseScript(m_pDebugData);
        }
        m_registered = false;
    }
    for (uint16_t i = 0; m_pModules != nullptr && i < m_moduleCount; ++i) {
        // The local name arrays hang off the module records, so they go before the module array
        // itself.
        LwkDeleteArray(m_pModules[i].localNames);
    }
    LwkDeleteArray(m_pModules);
    m_pModules = nullptr;
    m_moduleCount = 0;
    LwkDeleteArray(m_pVariables);
    m_pVariables = nullptr;
    m_variableCount = 0;
    LwkDeleteArray(m_pVariableNames);
    m_pVariableNames = nullptr;
    m_variableNameCount = 0;
    // With zero code words both Execute and Word reject any program counter, so the old code can
    // no longer be fetched.
    m_codeWords = 0;
}

// ---- loading ---------------------------------------------------------------------------------

bool QndScript::ReadNames(uint32_t* pos, uint32_t end, uint16_t count, NameEntry** out) {
    *out = nullptr;
    const uint8_t* img = m_pImage;
    const uint32_t align = Rd16(img + kChunkHeader + 34);
    uint64_t p = *pos;
    if (uint64_t(count) * 4 > end - p) {
        return false;
    }
    NameEntry* names = count > 0 ? LwkNewArray<NameEntry>(count) : nullptr;
    if (count > 0 && names == nullptr) {
        return false;
    }
    const uint64_t entries = p;
    p = AlignUp(p + uint64_t(count) * 4, align);
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t elements = Rd16(img + entries + 4 * i);
        const uint16_t size = Rd16(img + entries + 4 * i + 2);
        // The test p > end comes first so that end - p cannot wrap. A text also needs its
        // terminating zero within its own size, because the names are later used as C strings.
        if (p > end || size > end - p || size == 0 || TextIn(img, p, p + size) < 0) {
            LwkDeleteArray(names);
            return false;
        }
        names[i].name = reinterpret_cast<const char*>(img + p);
        names[i].count = elements;
        p += size;
    }
    p = AlignUp(p, align);
    if (p > end) {
        LwkDeleteArray(names);
        return false;
    }
    *out = names;
    *pos = uint32_t(p);
    return true;
}

// Reads the debug chunk at start: a 64-byte block, the breakpoint lines, the script name, then the
// variable and local names. It must run after the tables of Load are built, since it relies on the
// variable and module counts. A return of 0 makes Load refuse the whole image.
int QndScript::LoadDebug(uint32_t start, uint32_t size) {
    const uint8_t* img = m_pImage;
    const uint32_t align = Rd16(img + kChunkHeader + 34);
    const uint64_t hs = Rd32(img + start + 8);
    const uint64_t end = uint64_t(start) + hs + Rd32(img + start + 4);
    const uint64_t d = uint64_t(start) + hs;
    // Header size and payload size come from the image and are added in 64 bits, so a huge value
    // fails the comparison with size instead of wrapping past it.
    if (hs < kChunkHeader || end > size || end - d < 64) {
        return 0;
    }
    const uint32_t breaks = Rd32(img + d + 48);
    const uint32_t textSize = Rd32(img + d + 52);
    uint64_t p = d + 64;
    if (uint64_t(breaks) * 4 > end - p) {
        return 0;
    }
    m_scriptFlags |= QND_SCRIPT_DEBUG_INFO;
    m_pDebugData = reinterpret_cast<const char*>(img + d);
    if (LwkScriptDebugServer* server = LwkScriptDebugServer::Get()) {
        // Set before the remaining checks, so that ReleaseTables undoes the registration if one of
        // them fails later.
        m_registered = true;
        if (server->RegisterScript(m_pDebugData) == 1) {
            for (uint32_t i = 0; i < breaks; ++i) {
                server->AddBreakpoint(m_pDebugData, int32_t(Rd32(img + p + 4 * i)));
            }
        }
    }
    p = AlignUp(p + uint64_t(breaks) * 4, align);
    if (textSize > 0) {
        if (p > end || textSize > end - p) {
            return 0;
        }
        const int64_t length = TextIn(img, p, p + textSize);
        // The name from the image replaces the one given to the constructor. Without a terminating
        // zero in the field, the full textSize bytes are taken.
        m_name.Set(reinterpret_cast<const char*>(img + p), length >= 0 ? int(length) : int(textSize));
        p = AlignUp(p + textSize, align);
    }
    if (p > end) {
        return 0;
    }
    uint32_t pos = uint32_t(p);
    const uint32_t e = uint32_t(end);
    // The list of variable names is expected only when the script has variables. Looking for it
    // regardless would take the first module's count for it and shift all that follows.
    if (m_variableCount > 0) {
        if (e - pos < 2) {
            return 0;
        }
        const uint16_t m = Rd16(img + pos);
        pos += 2;
        if (!ReadNames(&pos, e, m, &m_pVariableNames)) {
            return 0;
        }
        m_variableNameCount = m;
    }
    for (uint16_t i = 0; i < m_moduleCount; ++i) {
        if (e - pos < 2) {
            return 0;
        }
        // Each module has a 16-bit count here even when it names no locals; a count of 0 is
        // followed directly by the next module's count.
        const uint16_t k = Rd16(img + pos);
        pos += 2;
        if (k > 0) {
            if (!ReadNames(&pos, e, k, &m_pModules[i].localNames)) {
                return 0;
            }
            m_pModules[i].localNameCount = k;
        }
    }
    return 1;
}

// Checks and adopts an image in file order: module table, module names, constants, string offsets,
// string pool, initialisers, code. Returns 1 on success. On a refusal the tables are dropped and
// the object is marked failed, after which a further Load returns 0 at once. Sizes are compared
// with the space left before a section is used, so the run-time code can rely on the checked
// tables.
int QndScript::Load(const void* program, uint32_t size) {
    if (IsFailed()) {
        return 0;
    }
    ReleaseTables(); // a second load replaces the first
    ClearFlags(QND_SCRIPT_READY);
    m_scriptFlags &= ~QND_SCRIPT_DEBUG_INFO;
    m_pDebugData = nullptr;
    const uint8_t* img = static_cast<const uint8_t*>(program);
    auto refuse = [this]() {
        ReleaseTables();
        SetFailed();
        return 0;
    };
    if (img == nullptr || size < kChunkHeader + kProgramHeader || std::memcmp(img, "QSCR", 4) != 0) {
        return refuse();
    }
    m_pImage = img;
    m_imageSize = size;
    const uint64_t hs = Rd32(img + 8);
    // This is the end of the script chunk, not of the buffer. The sections must end by here, and a
    // debug chunk may follow.
    const uint64_t end = hs + Rd32(img + 4);
    const uint8_t* h = img + kChunkHeader;
    const uint32_t align = Rd16(h + 34);
    if (hs < kChunkHeader || end > size || end < kChunkHeader + kProgramHeader || Rd32(h + 16) != kVersion ||
        align == 0) {
        return refuse();
    }
    m_poolSize = Rd32(h + 20);
    const uint16_t modules = Rd16(h + 24);
    const uint16_t variables = Rd16(h + 26);
    m_constantCount = Rd16(h + 28);
    m_stringCount = Rd16(h + 30);
    const uint16_t initialisers = Rd16(h + 32);

    uint64_t p = AlignUp(kChunkHeader + kProgramHeader, align);
    if (p > end || uint64_t(modules) * 8 > end - p) {
        return refuse();
    }
    if (modules > 0) {
        m_pModules = LwkNewArray<Module>(modules);
        if (m_pModules == nullptr) {
            return refuse();
        }
        m_moduleCount = modules;
    }
    // The 8-byte records (entry at 0, local count at 4) come first, and the names follow as packed
    // zero-terminated texts in the same order. So the record is found by index, while p moves on
    // by the length of each name plus one.
    const uint64_t table = p;
    p += uint64_t(modules) * 8;
    for (uint16_t i = 0; i < modules; ++i) {
        const int64_t length = TextIn(img, p, end);
        if (length < 0) {
            return refuse();
        }
        Module& m = m_pModules[i];
        m.entry = Rd32(img + table + 8 * i);
        m.localCount = Rd16(img + table + 8 * i + 4);
        m.name = reinterpret_cast<const char*>(img + p);
        m.localNames = nullptr;
        m.localNameCount = 0;
        p += uint64_t(length) + 1;
    }
    p = AlignUp(p, align);
    if (p > end || uint64_t(m_constantCount) * 4 > end - p) {
        return refuse();
    }
    m_pConstants = img + p;
    p = AlignUp(p + uint64_t(m_constantCount) * 4, align);
    if (p > end || uint64_t(m_stringCount) * 4 > end - p) {
        return refuse();
    }
    m_pStringOffsets = img + p;
    // The pool follows the offset table directly, with no rounding up, and the offsets count from
    // the start of the pool.
    p += uint64_t(m_stringCount) * 4;
    if (m_poolSize > end - p) {
        return refuse();
    }
    m_pStringPool = img + p;
    for (uint16_t i = 0; i < m_stringCount; ++i) {
        const uint32_t offset = Rd32(m_pStringOffsets + 4 * i);
        // Checking each offset for a terminated text here is what lets Store and the initialisers
        // turn a valid string index into a C string without another look.
        if (offset >= m_poolSize || TextIn(m_pStringPool, offset, m_poolSize) < 0) {
            return refuse();
        }
    }
    p = AlignUp(p + m_poolSize, align);
    if (p > end || uint64_t(initialisers) * 6 > end - p) {
        return refuse();
    }
    m_pInitialisers = img + p;
    p = AlignUp(p + uint64_t(initialisers) * 6, align);
    if (p > end) {
        return refuse();
    }
    m_pCode = img + p;
    // The code takes the rest of the chunk and is counted in 16-bit words, as are entries and jump
    // targets. An odd last byte is left out: 7 bytes give 3 words.
    m_codeWords = uint32_t((end - p) / 2);
    for (uint16_t i = 0; i < modules; ++i) {
        if (m_pModules[i].entry >= m_codeWords) {
            return refuse();
        }
    }
    // This first pass only checks the records, before any variable exists. Kinds outside 31 to 35
    // pass and are ignored by the second pass. For the known kinds the variable index is proved
    // valid here, so v is not null in the cases below.
    for (uint16_t i = 0; i < initialisers; ++i) {
        const uint8_t* r = m_pInitialisers + 6 * i;
        const uint16_t kind = Rd16(r + 2);
        const uint16_t operand = Rd16(r + 4);
        const bool known = kind >= 31 && kind <= 35;
        if (known && (Rd16(r) >= variables || (kind >= 32 && kind <= 34 && operand >= m_constantCount) ||
                      (kind == 35 && operand >= m_stringCount))) {
            return refuse();
        }
    }
    if (variables > 0) {
        m_pVariables = LwkNewArray<LwVariant>(variables);
        if (m_pVariables == nullptr) {
            return refuse();
        }
        m_variableCount = variables;
    }
    for (uint16_t i = 0; i < initialisers; ++i) {
        const uint8_t* r = m_pInitialisers + 6 * i;
        const uint16_t operand = Rd16(r + 4);
        LwVariant* v = m_pVariables != nullptr && Rd16(r) < m_variableCount ? &m_pVariables[Rd16(r)] : nullptr;
        switch (Rd16(r + 2)) {
        case 31:
            // The operand itself is the value, sign-extended from 16 bits: 0xFFFF sets -1. The
            // kinds match the opcodes 31 to 35 that push literals in Step.
            v->SetInt(int16_t(operand));
            break;
        case 32:
            v->SetInt(int32_t(Rd32(m_pConstants + 4 * operand)));
            break;
        case 33:
            v->SetFloat(LwkBitsToFloat(Rd32(m_pConstants + 4 * operand)));
            break;
        case 34:
            v->SetFixed(int32_t(Rd32(m_pConstants + 4 * operand)));
            break;
        case 35:
            v->SetString(reinterpret_cast<const char*>(m_pStringPool + Rd32(m_pStringOffsets + 4 * operand)));
            // The raw word keeps the string index next to the text, because ReadRef passes the raw
            // word on as the operand value. Store keeps the same pairing.
            v->SetRaw(operand);
            break;
        default:
            break;
        }
    }
    // The return value is ignored on purpose of the check below: an image without a "main" module
    // still loads, with the ready flag left clear, and only a failed frame allocation refuses it.
    StartModule("main");
    if (IsFailed()) {
        return refuse();
    }

    // The debug chunk: the next chunk that is not a pointer-offset list, up to the end marker.
    uint64_t next = end;
    while (next + kChunkHeader <= size) {
        const uint8_t* c = img + next;
        if (std::memcmp(c, "POF", 3) == 0) {
            const uint64_t chs = Rd32(c + 8);
            // A header size below 32 ends the search. This also guarantees that each skipped chunk
            // moves next forward by at least 32 bytes, so the loop ends.
            if (chs < kChunkHeader) {
                break;
            }
            next += chs + Rd32(c + 4);
            continue;
        }
        if (std::memcmp(c, "QDBG", 4) == 0 && LoadDebug(uint32_t(next), size) == 0) {
            return refuse();
        }
        break;
    }
    return 1;
}

// ---- modules and frames ----------------------------------------------------------------------

void QndScript::Trace(const char* prefix, const char* name) const {
    if (m_pTrace == nullptr) {
        return;
    }
    char text[65] = {};
    // Prefixes must be exactly 16 characters, as they are copied without their terminator. With up
    // to 48 characters of the name, the text fills at most 64 of the 65 zeroed bytes and stays
    // terminated.
    std::memcpy(text, prefix, 16);
    if (name != nullptr) {
        std::strncpy(text + 16, name, 48);
    }
    m_pTrace(text);
}

void QndScript::DropFrames() {
    for (Frame* f = m_pNewestFrame; f != nullptr;) {
        Frame* next = f->next;
        LwkDeleteArray(f->locals);
        LwkDeleteArray(f);
        f = next;
    }
    m_pNewestFrame = nullptr;
    m_pActiveFrame = nullptr;
}

// Puts a frame on top of the chain without making it active. Locals are thus still read from the
// caller while an argument list is being built; OpCall or StartModule makes the frame active.
// Returns false with the chain unchanged if memory runs out.
bool QndScript::PushFrame(uint16_t count, uint16_t flags) {
    Frame* f = LwkNewArray<Frame>(1);
    if (f == nullptr) {
        return false;
    }
    f->locals = nullptr;
    if (count > 0) {
        f->locals = LwkNewArray<LwVariant>(count);
        if (f->locals == nullptr) {
            LwkDeleteArray(f);
            return false;
        }
    }
    f->count = count;
    f->flags = flags;
    f->next = m_pNewestFrame;
    m_pNewestFrame = f;
    return true;
}

void QndScript::PopNewest() {
    Frame* f = m_pNewestFrame;
    if (f == nullptr) {
        return;
    }
    m_pNewestFrame = f->next;
    if (m_pActiveFrame == f) {
        // When the active frame itself goes, the next frame down with the module flag takes over;
        // argument frames in between are passed over but stay in the chain.
        m_pActiveFrame = f->next;
        while (m_pActiveFrame != nullptr && (m_pActiveFrame->flags & kModuleFrame) == 0) {
            m_pActiveFrame = m_pActiveFrame->next;
        }
    }
    LwkDeleteArray(f->locals);
    LwkDeleteArray(f);
}

// Restarts execution at the first module with this name, with one fresh frame of its locals. An
// unknown name returns 0 and changes nothing. The operand and control stacks are not touched here;
// Reset deals with those itself.
int QndScript::StartModule(const char* name) {
    if (name == nullptr) {
        return 0;
    }
    for (uint16_t i = 0; i < m_moduleCount; ++i) {
        if (std::strcmp(m_pModules[i].name, name) != 0) {
            continue;
        }
        m_currentModule = i;
        m_programCounter = m_pModules[i].entry;
        delete m_pPending; // a call of the module left behind is not resumed
        m_pPending = nullptr;
        DropFrames();
        if (!PushFrame(m_pModules[i].localCount, kModuleFrame)) {
            Fail(-3);
            return 0;
        }
        m_pActiveFrame = m_pNewestFrame;
        AddFlags(QND_SCRIPT_READY);
        m_scriptFlags &= ~QND_SCRIPT_FINISHED;
        if (m_traceLevel >= 1) {
            Trace("Module Start  : ", m_pModules[i].name);
        }
        return 1;
    }
    return 0;
}

// Moves only the program counter and the current module. Frames and both stacks stay as they are,
// and an index out of range is ignored.
void QndScript::JumpToModule(uint16_t index) {
    if (index < m_moduleCount) {
        m_currentModule = index;
        m_programCounter = m_pModules[index].entry;
    }
}

uint16_t QndScript::ModuleAt(uint32_t position) const {
    // Relies on the modules being sorted by entry. With entries 0, 40 and 90, position 50 passes
    // 40, stops at 90 and gives module 1. Positions before the second entry give 0, as does a
    // script with no modules.
    uint16_t i = 1;
    while (i < m_moduleCount && position >= m_pModules[i].entry) {
        ++i;
    }
    return uint16_t(i - 1);
}

void QndScript::UnwindToModuleBoundary() {
    // Drops loop, branch and switch entries but keeps the kind 0 entry of the running call, which
    // OpReturn still needs to find its way back.
    while (m_controlCount > 0 && m_pControl[m_controlCount - 1].kind != 0) {
        --m_controlCount;
    }
}

// Puts execution back to the start of "main" without reading the image again. Script variables
// keep their values, because the initialiser records are run only by Load. The interned texts are
// freed, so pointers from InternedText end here.
void QndScript::Reset() {
    ClearFlags(QND_SCRIPT_READY);
    if (m_registered) {
        if (LwkScriptDebugServer* server = LwkScriptDebugServer::Get()) {
            server->ReleaseScript(m_pDebugData);
        }
        m_registered = false;
    }
    m_state = 1;
    if (m_pInterned != nullptr) {
        LwkFreeData(m_pInterned, nullptr, 0);
        m_pInterned = nullptr;
    }
    m_internedUsed = 0;
    m_internedCapacity = 0;
    delete m_pPending;
    m_pPending = nullptr;
    m_pStack = m_pFirstNode;
    if (m_pStack != nullptr) {
        m_pStack->count = 0;
    }
    // Only the value for a script without "main"; otherwise StartModule replaces it with the entry
    // of that module.
    m_programCounter = 0;
    StartModule("main");
    m_scriptFlags &= ~QND_SCRIPT_FINISHED;
    m_waitCounter = 0;
    m_controlCount = 0;
}

// Storing a state other than 1 is what ends the loop in Execute, so a caller has only to return
// after this. Here -3 goes with failed allocations and growth limits, -2 with indexes or counts
// out of range, and -1 with code that cannot be run further.
void QndScript::Fail(int32_t state) {
    m_state = state;
    SetFailed();
}

// ---- values ----------------------------------------------------------------------------------

LwVariant* QndScript::GetVariable(int32_t index) const {
    return index >= 0 && index < m_variableCount ? &m_pVariables[index] : nullptr;
}

LwVariant* QndScript::GetLocal(int32_t index) const {
    // Looks at the active frame, not the newest one, so an argument list under construction is not
    // visible through this call.
    const Frame* f = m_pActiveFrame;
    return f != nullptr && index >= 0 && index < f->count ? &f->locals[index] : nullptr;
}

void QndScript::SetLocalInt(int32_t index, int32_t value) {
    if (LwVariant* v = GetLocal(index)) {
        v->SetInt(value);
    }
}

void QndScript::SetLocalText(int32_t index, const char* text) {
    LwVariant* v = GetLocal(index);
    if (v == nullptr || text == nullptr) {
        return;
    }
    const int32_t offset = Intern(text);
    if (offset >= 0) {
        v->SetInt(offset);
        // The type is set last, so that the integer just stored is read as an offset into the
        // interned texts and not as a number.
        v->SetType(QND_KIND_INTERNED);
    }
}

uint32_t QndScript::PeekValue(uint32_t fallback) const {
    return m_pStack != nullptr ? Peek().value : fallback;
}

// Keeps texts one after another, each with its zero, and returns the byte offset of the one
// wanted. "ab" lands at 0 and "cde" at 3, and asking for "ab" again gives 0. Offsets are handed
// out instead of pointers because the buffer moves when it grows. Returns -1 after a failure,
// which is why offsets must fit a signed 32-bit integer.
int32_t QndScript::Intern(const char* text) {
    const size_t length = std::strlen(text);
    for (uint32_t off = 0; off < m_internedUsed;) {
        const char* t = m_pInterned + off;
        if (std::strcmp(t, text) == 0) {
            return int32_t(off);
        }
        off += uint32_t(std::strlen(t)) + 1;
    }
    const uint64_t need = uint64_t(m_internedUsed) + length + 1;
    if (need > 0x7FFFFFFFu) {
        Fail(-3);
        return -1;
    }
    if (need >= m_internedCapacity) {
        uint64_t capacity = m_internedCapacity;
        // Grows in steps of 128 until the capacity is above the need, not equal to it: a first
        // text needing 6 bytes gives 128, and a need of exactly 128 gives 256.
        while (capacity <= need) {
            capacity += kInternStep;
        }
        char* buffer = static_cast<char*>(LwkAllocData(size_t(capacity), 4, nullptr, 0));
        if (buffer == nullptr) {
            Fail(-3);
            return -1;
        }
        std::memset(buffer, 0, size_t(capacity));
        if (m_pInterned != nullptr) {
            std::memcpy(buffer, m_pInterned, m_internedUsed);
            LwkFreeData(m_pInterned, nullptr, 0);
        }
        m_pInterned = buffer;
        m_internedCapacity = uint32_t(capacity);
    }
    // The terminating zero is not copied. It is there already, because the buffer was cleared when
    // allocated and bytes past m_internedUsed have not been written since.
    std::memcpy(m_pInterned + m_internedUsed, text, length);
    const uint32_t offset = m_internedUsed;
    m_internedUsed += uint32_t(length) + 1;
    return int32_t(offset);
}

// The pointer holds only until Intern has to enlarge the buffer or Reset frees it. Offsets past
// the used part give an empty text.
const char* QndScript::InternedText(uint32_t offset) const {
    return offset < m_internedUsed ? m_pInterned + offset : "";
}

// ---- operand and control stacks --------------------------------------------------------------

inline void QndScript::Push(const Operand& o) {
    // A node has eight slots, and a push onto a full one is dropped without a failure.
    if (m_pStack->count < 8) {
        m_pStack->values[m_pStack->count++] = o;
    }
}

inline QndScript::Operand QndScript::Pop() {
    if (m_pStack->count == 0) {
        // An empty node gives its slot 0 and the count stays at 0, so the index cannot go below
        // zero. Peek follows the same rule.
        return m_pStack->values[0];
    }
    return m_pStack->values[--m_pStack->count];
}

QndScript::Operand QndScript::Peek() const {
    return m_pStack->values[m_pStack->count == 0 ? 0 : m_pStack->count - 1];
}

// Makes an operand that carries both the value and the address of the variable. The address is
// what lets assignment, increment and decrement write back later. In operands, kind 0 is an
// integer, 2 a float and 5 a fixed-point value; a buffer variable reads as integer 0.
inline QndScript::Operand QndScript::ReadRef(LwVariant* v) const {
    switch (v->GetType()) {
    case LW_VARIANT_FLOAT:
        return Operand{v, v->GetRaw(), 2};
    case LW_VARIANT_STRING:
        return Operand{v, v->GetRaw(), QND_KIND_STRING_CONST};
    case LW_VARIANT_FIXED:
        return Operand{v, v->GetRaw(), 5};
    case QND_KIND_INTERNED:
        return Operand{v, v->GetRaw(), QND_KIND_INTERNED};
    case LW_VARIANT_BUF:
        return Operand{v, 0, 0};
    default:
        return Operand{v, v->GetRaw(), 0};
    }
}

// Moves to the next node, creating it only if the chain ends here, so nodes are reused until the
// destructor frees them. A reused node keeps its old values and count; OpCall and opcode 44 set
// the count to 0 where an empty node is needed.
bool QndScript::OpenSub() {
    if (m_pStack != nullptr && m_pStack->next != nullptr) {
        m_pStack = m_pStack->next;
        return true;
    }
    StackNode* n = LwkNewArray<StackNode>(1);
    if (n == nullptr) {
        return false;
    }
    std::memset(static_cast<void*>(n), 0, sizeof(*n));
    n->prev = m_pStack;
    if (m_pStack != nullptr) {
        m_pStack->next = n;
    } else {
        m_pFirstNode = n;
    }
    m_pStack = n;
    return true;
}

void QndScript::CloseSub() {
    // On the first node this does nothing, so m_pStack does not become null.
    if (m_pStack->prev != nullptr) {
        m_pStack = m_pStack->prev;
    }
}

void QndScript::Store(LwVariant* target, const Operand& v) {
    switch (v.kind) {
    case 0:
        target->SetInt(int32_t(v.value));
        break;
    case 2:
        target->SetFloat(LwkBitsToFloat(v.value));
        break;
    case QND_KIND_STRING_CONST:
        target->SetString(v.value < m_stringCount
                              ? reinterpret_cast<const char*>(m_pStringPool + Rd32(m_pStringOffsets + 4 * v.value))
                              : "");
        target->SetRaw(v.value);
        break;
    case 5:
        target->SetFixed(int32_t(v.value));
        break;
    case QND_KIND_INTERNED:
        target->SetString(InternedText(v.value));
        target->SetRaw(v.value);
        target->SetType(QND_KIND_INTERNED);
        break;
    default:
        break;
    }
}

bool QndScript::PushControl(int16_t kind, int32_t value) {
    if (m_controlCount >= m_controlCapacity) {
        if (m_controlCapacity + kControlGrowth > kControlMax) {
            Fail(-3);
            return false;
        }
        const int32_t capacity = m_controlCapacity + kControlGrowth;
        auto* grown = static_cast<Control*>(LwkAllocObject(sizeof(Control) * size_t(capacity), 0, nullptr, 0));
        if (grown == nullptr) {
            Fail(-3);
            return false;
        }
        // The old entries are copied before the old block is freed, and on a failed allocation the
        // old block stays in place for the destructor.
        std::memcpy(grown, m_pControl, sizeof(Control) * size_t(m_controlCount));
        LwkFreeObject(m_pControl, nullptr, 0);
        m_pControl = grown;
        m_controlCapacity = capacity;
    }
    m_pControl[m_controlCount++] = Control{value, kind};
    return true;
}

// Jumps to the target of the topmost entry of this kind and removes it together with all above it.
// Without such an entry the control stack is emptied and execution goes to position 0.
void QndScript::LeaveBy(int16_t kind) {
    for (int32_t i = m_controlCount - 1; i >= 0; --i) {
        if (m_pControl[i].kind == kind) {
            m_programCounter = uint32_t(m_pControl[i].value);
            // Loops push a kind 2 entry and then a kind 3 entry, so leaving by kind 3 must also
            // remove the one below. With kinds 0, 2, 3, 4 on the stack, kind 3 is found at index 2
            // and one entry is left; leaving by kind 2 also leaves one.
            m_controlCount = kind == 3 && i > 0 ? i - 1 : i;
            return;
        }
    }
    m_controlCount = 0;
    m_programCounter = 0;
}

bool QndScript::Word(uint32_t k, uint16_t* out) {
    // The sum is made in 64 bits, so a program counter near the top of its range cannot wrap round
    // to a valid position.
    const uint64_t at = uint64_t(m_programCounter) + k;
    if (at >= m_codeWords) {
        Fail(-1);
        return false;
    }
    *out = Rd16(m_pCode + 2 * at);
    return true;
}

bool QndScript::Const(uint16_t index, uint32_t* out) {
    if (index >= m_constantCount) {
        Fail(-2);
        return false;
    }
    *out = Rd32(m_pConstants + 4 * uint32_t(index));
    return true;
}

// ---- instructions ----------------------------------------------------------------------------

void QndScript::Arith(uint16_t op) {
    const Operand r = Pop();
    const Operand l = Pop();
    if (l.kind == 0 && r.kind == 0) {
        const uint32_t ua = l.value, ub = r.value;
        const int32_t a = int32_t(ua), b = int32_t(ub);
        uint32_t v = 0;
        switch (op) {
        // Done on unsigned words so that overflow wraps, where signed overflow would be undefined.
        case 2: v = ua + ub; break;
        case 3: v = ua - ub; break;
        case 4: v = ua * ub; break;
        // A zero divisor gives the left operand, so 7 / 0 is 7, and so is the remainder. INT32_MIN
        // by -1 is taken out because its quotient does not fit; the result is INT32_MIN with a
        // remainder of 0.
        case 5: v = b == 0 ? ua : (a == INT32_MIN && b == -1) ? ua : uint32_t(a / b); break;
        case 6: v = b == 0 ? ua : (a == INT32_MIN && b == -1) ? 0u : uint32_t(a % b); break;
        case 14: v = a < b; break;
        case 15: v = a > b; break;
        case 16: v = a == b; break;
        case 17: v = a != b; break;
        case 18: v = a <= b; break;
        case 19: v = a >= b; break;
        case 20: v = a != 0 && b != 0; break;
        default: v = a != 0 || b != 0; break;
        }
        PushWord(v, 0);
        return;
    }
    const float a = OperandFloat(l), b = OperandFloat(r);
    switch (op) {
    case 2: PushWord(LwkFloatToBits(a + b), 2); return;
    case 3: PushWord(LwkFloatToBits(a - b), 2); return;
    case 4: PushWord(LwkFloatToBits(a * b), 2); return;
    // A divisor within 1e-7 of zero counts as zero and gives the left operand, as in the integer
    // path.
    case 5: PushWord(LwkFloatToBits(std::fabs(b) <= 1e-7f ? a : a / b), 2); return;
    case 6: PushWord(LwkFloatToBits(std::fabs(b) <= 1e-7f ? a : std::fmod(a, b)), 2); return;
    case 14: PushInt(a < b); return;
    case 15: PushInt(a > b); return;
    // Floats are equal when closer than 0.001, so 1.0 and 1.0005 compare equal. If an operand is
    // NaN, both this test and the one for inequality give 0.
    case 16: PushInt(std::fabs(a - b) < 0.001f); return;
    case 17: PushInt(std::fabs(a - b) > 0.001f); return;
    case 18: PushInt(a <= b); return;
    case 19: PushInt(a >= b); return;
    case 20: PushInt(a != 0.0f && b != 0.0f); return;
    default: PushInt(a != 0.0f || b != 0.0f); return;
    }
}

void QndScript::Bits(uint16_t op) {
    const Operand r = Pop();
    const Operand l = Pop();
    if (l.kind != 0 || r.kind != 0) {
        PushWord(l.value, 2);
        return;
    }
    // Only the low five bits of the count are used, so a shift by 33 shifts by 1 and the count
    // stays within what the language defines.
    const uint32_t n = r.value & 31u;
    switch (op) {
    case 10: PushWord(l.value << n, 0); break;
    // Shifted as a signed value, so the sign is kept: -8 shifted right by 1 gives -4.
    case 11: PushWord(uint32_t(int32_t(l.value) >> n), 0); break;
    case 12: PushWord(l.value & r.value, 0); break;
    default: PushWord(l.value | r.value, 0); break;
    }
}

void QndScript::OpCall() {
    uint16_t m;
    if (!Word(1, &m)) {
        return;
    }
    if (m >= m_moduleCount) {
        Fail(-2);
        return;
    }
    // Arguments were worked out in a node of their own. Stepping back to the caller's node first
    // lets OpenSub below hand that same node to the called module.
    CloseSub();
    m_currentModule = m;
    // The return position is after the opcode and its module index, two words on. Kind 0 also
    // marks the boundary at which UnwindToModuleBoundary stops.
    if (!PushControl(0, int32_t(m_programCounter + 2))) {
        return;
    }
    if (!OpenSub()) {
        Fail(-3);
        return;
    }
    m_pStack->count = 0;
    // The default result: OpReturn pops it when the module has pushed nothing on top.
    PushInt(0);
    // A call without an argument frame gets a frame of the module's locals.
    if (m_pNewestFrame == m_pActiveFrame && !PushFrame(m_pModules[m].localCount, 0)) {
        Fail(-3);
        return;
    }
    // An argument frame becomes the locals of the called module as it is, with the size opcode 42
    // gave it.
    m_pActiveFrame = m_pNewestFrame;
    m_pActiveFrame->flags |= kModuleFrame;
    m_programCounter = m_pModules[m].entry;
    if (m_traceLevel >= 3) {
        Trace("Module Call   : ", m_pModules[m].name);
    }
}

void QndScript::OpReturn() {
    Frame* dropped = m_pActiveFrame;
    if (dropped != nullptr) {
        // Argument frames left unfinished above the active frame are freed first, so that the
        // active one is on top when it is unlinked.
        while (m_pNewestFrame != dropped) {
            PopNewest();
        }
        const bool moduleFrame = (dropped->flags & kModuleFrame) != 0;
        m_pNewestFrame = dropped->next;
        m_pActiveFrame = dropped->next;
        LwkDeleteArray(dropped->locals);
        LwkDeleteArray(dropped);
        // In a call such as f(1, g(2)), the frame for f is half built when g returns. It stays the
        // newest frame so that opcode 43 can go on filling it, while the active frame moves past
        // it to the caller's locals.
        while (moduleFrame && m_pActiveFrame != nullptr && (m_pActiveFrame->flags & kModuleFrame) == 0) {
            m_pActiveFrame = m_pActiveFrame->next;
        }
    }
    const char* name = m_currentModule < m_moduleCount ? m_pModules[m_currentModule].name : "";
    // OpCall leaves the called module on the second node or higher, so a return on the first node
    // is the end of the script and not of a call.
    if (m_pStack->prev == nullptr) {
        if (m_traceLevel >= 2) {
            Trace("Module End    : ", name);
        }
        m_scriptFlags |= QND_SCRIPT_FINISHED;
        m_state = 4;
        return;
    }
    if (m_traceLevel >= 4) {
        Trace("Module Return : ", name);
    }
    // The result must be popped before CloseSub, while the called module's node is current, and is
    // then pushed onto the caller's node.
    const Operand v = Pop();
    CloseSub();
    Push(v);
    LeaveBy(0);
    // Control entries hold no module number, so the caller's module is found from the position
    // just restored. DebugLine compares against m_lastModule, so stepping over a call goes on
    // stopping in the caller.
    m_currentModule = ModuleAt(m_programCounter);
    m_lastModule = m_currentModule;
}

void QndScript::OpWait() {
    if (m_waitCounter > 0) {
        // The program counter stays on the wait, so each Execute comes back here. For a wait of 3
        // the first pass stores 3 and yields, the next two count down to 2 and 1 and yield, and
        // the fourth reaches 0 and runs on.
        --m_waitCounter;
        if (m_waitCounter > 0) {
            m_state = 2;
        } else {
            Next(1);
        }
        return;
    }
    m_waitCounter = int32_t(Pop().value);
    m_state = 2;
}

void QndScript::OpBuiltin() {
    uint16_t id;
    if (!Word(1, &id)) {
        return;
    }
    // A call may need several Execute rounds. It is created, and its arguments and operand node
    // are taken, only in the first; later rounds find m_pPending set and go straight to Invoke.
    // Doing this part again would close one node too many.
    if (m_pPending == nullptr) {
        CloseSub();
        QndInstBase* call = m_pKernel != nullptr ? m_pKernel->CreateCall(id) : nullptr;
        if (call == nullptr) {
            Fail(-1);
            return;
        }
        // The argument frame built above the active frame holds the arguments.
        if (m_pNewestFrame != nullptr && m_pNewestFrame != m_pActiveFrame) {
            if (m_pNewestFrame->count > QndInstBase::kMaxArgs) {
                delete call;
                Fail(-2);
                return;
            }
            for (uint16_t i = 0; i < m_pNewestFrame->count; ++i) {
                call->SetArg(m_pNewestFrame->locals[i], i);
            }
            PopNewest();
        }
        if (m_traceLevel >= 5 && call->GetName() != nullptr && call->GetName()[0] != 0) {
            Trace("Instruction   : ", call->GetName());
        }
        m_pPending = call;
    }
    QndInstBase* call = m_pPending;
    call->Invoke();
    if (!call->IsDone()) {
        // The program counter is not moved, so the next Execute repeats this instruction and calls
        // Invoke on the same object.
        m_state = 3;
        return;
    }
    if (call->IsEndScript()) {
        m_scriptFlags |= QND_SCRIPT_FINISHED;
    }
    const LwVariant& result = call->GetResult();
    switch (result.GetType()) {
    case LW_VARIANT_SINT:
        PushInt(result.GetInt());
        break;
    case LW_VARIANT_UINT:
        PushWord(result.GetRaw(), 0);
        break;
    case LW_VARIANT_FLOAT:
        PushWord(LwkFloatToBits(result.GetFloat()), 2);
        break;
    case LW_VARIANT_FIXED:
        PushWord(uint32_t(result.GetFixed()), 5);
        break;
    case LW_VARIANT_STRING: {
        // The text is copied into the script's own buffer before the call object is deleted below.
        const int32_t offset = Intern(result.GetString());
        if (offset < 0) {
            return;
        }
        PushWord(uint32_t(offset), QND_KIND_INTERNED);
        break;
    }
    case QND_KIND_INTERNED:
        PushWord(result.GetRaw(), QND_KIND_INTERNED);
        break;
    default:
        break;
    }
    delete call;
    m_pPending = nullptr;
    Next(2);
}

// Runs one instruction. Each path has to move the program counter, change m_state or fail;
// otherwise Execute would repeat the same instruction without end. Targets taken from the constant
// table are positions in code words.
void QndScript::Step(uint16_t op) {
    uint16_t a = 0, b = 0;
    uint32_t ca = 0, cb = 0;
    switch (op) {
    case 0: {
        const Operand v = Pop();
        const Operand t = Pop();
        // Stores through the address carried by the target, then pushes the target re-read. The
        // result again carries an address, and its kind is the one now stored. A target without an
        // address is pushed back unchanged.
        if (t.ref != nullptr) {
            Store(t.ref, v);
            Push(ReadRef(t.ref));
        } else {
            Push(t);
        }
        Next(1);
        return;
    }
    case 1: {
        const Operand v = Pop();
        if (v.kind == 2) {
            // Compared as a float and not as a word, so -0.0 also counts as zero although its bits
            // are not all clear.
            PushWord(LwkFloatToBits(LwkBitsToFloat(v.value) == 0.0f ? 1.0f : 0.0f), 2);
        } else if (v.kind == 5) {
            PushWord(v.value == 0 ? 1u : 0u, 5);
        } else {
            PushInt(v.value == 0);
        }
        Next(1);
        return;
    }
    case 2: case 3: case 4: case 5: case 6:
    case 14: case 15: case 16: case 17: case 18: case 19: case 20: case 21:
        Arith(op);
        Next(1);
        return;
    case 7: {
        const Operand v = Pop();
        if (v.kind == 0) {
            // Subtracting from an unsigned 0 wraps, so INT32_MIN gives itself.
            PushWord(0u - v.value, 0);
        } else {
            PushWord(LwkFloatToBits(-LwkBitsToFloat(v.value)), 2);
        }
        Next(1);
        return;
    }
    case 8:
    case 9: {
        const Operand r = Pop();
        if (r.ref != nullptr) {
            if (r.kind == 0) {
                r.ref->SetInt(int32_t(op == 8 ? r.value + 1u : r.value - 1u));
            } else {
                r.ref->SetFloat(LwkBitsToFloat(r.value) + (op == 8 ? 1.0f : -1.0f));
            }
            Push(ReadRef(r.ref));
        } else {
            Push(r);
        }
        Next(1);
        return;
    }
    case 10: case 11: case 12: case 13:
        Bits(op);
        Next(1);
        return;
    case 22:
        // PushControl is last in the chain, so nothing has been pushed if a code word or constant
        // turns out bad. The entry is kept on both branches; opcode 45 with kind 1 leaves through
        // it to the second target.
        if (!Word(1, &a) || !Word(2, &b) || !Const(a, &ca) || !Const(b, &cb) || !PushControl(1, int32_t(cb))) {
            return;
        }
        if (Peek().value == 0) {
            m_programCounter = ca;
        } else {
            Next(3);
        }
        return;
    case 23: {
        uint16_t d, n;
        uint32_t cd;
        if (!Word(1, &a) || !Word(2, &d) || !Word(3, &n) || !Const(a, &ca) || !Const(d, &cd) ||
            !PushControl(4, int32_t(ca))) {
            return;
        }
        // Only the low 16 bits take part, to match the 16-bit case values: 65537 selects case 1,
        // and -1 selects 0xFFFF.
        const uint16_t key = uint16_t(Peek().value & 0xFFFF);
        for (uint16_t i = 0; i < n; ++i) {
            uint16_t v, t;
            // The pairs of case value and target start at word 4, so pair 2 is at words 8 and 9.
            // The first match wins. The target is an index into the constants, not a position.
            if (!Word(4 + 2u * i, &v) || !Word(5 + 2u * i, &t)) {
                return;
            }
            if (v == key) {
                uint32_t ct;
                if (Const(t, &ct)) {
                    m_programCounter = ct;
                }
                return;
            }
        }
        // A default target of 0 means there is none; the switch is then left through the kind 4
        // entry pushed above.
        if (cd != 0) {
            m_programCounter = cd;
        } else {
            LeaveBy(4);
        }
        return;
    }
    case 24:
        if (!Word(1, &a) || !Word(2, &b) || !Const(a, &ca) || !Const(b, &cb) || !PushControl(2, int32_t(ca)) ||
            !PushControl(3, int32_t(cb))) {
            return;
        }
        if (Peek().value == 0) {
            // Jumps to the second target and removes both entries of this pass. On the way round,
            // LeaveBy(2) removes them too, so passing here again does not pile them up.
            LeaveBy(3);
        } else {
            Next(3);
        }
        return;
    case 25:
        // The kind 2 target is this instruction itself. Going round again removes both entries and
        // then runs it once more, which pushes them anew.
        if (!Word(1, &a) || !Const(a, &ca) || !PushControl(2, int32_t(m_programCounter)) ||
            !PushControl(3, int32_t(ca))) {
            return;
        }
        Next(2);
        return;
    case 26:
        if (!Word(1, &a) || !Const(a, &ca)) {
            return;
        }
        UnwindToModuleBoundary();
        m_programCounter = ca;
        return;
    case 27:
        OpReturn();
        return;
    case 28:
        OpWait();
        return;
    case 29:
        OpCall();
        return;
    case 30:
        OpBuiltin();
        return;
    case 31:
        if (Word(1, &a)) {
            PushInt(int16_t(a));
            Next(2);
        }
        return;
    case 32: case 33: case 34:
        if (Word(1, &a) && Const(a, &ca)) {
            PushWord(ca, op == 32 ? 0 : op == 33 ? 2 : 5);
            Next(2);
        }
        return;
    case 35:
        if (!Word(1, &a)) {
            return;
        }
        if (a >= m_stringCount) {
            Fail(-2);
            return;
        }
        PushWord(a, QND_KIND_STRING_CONST);
        Next(2);
        return;
    case 36: case 37: case 38: case 39: {
        if (!Word(1, &a)) {
            return;
        }
        uint32_t index = a;
        if (op == 37 || op == 39) {
            // The index was worked out in its own node, so that node is closed before the element
            // is pushed for the enclosing expression. An index of -1 counts as 65535, which is
            // past any table here since counts have 16 bits, so the test below fails it.
            index += Pop().value & 0xFFFF;
            CloseSub();
        }
        LwVariant* table = nullptr;
        uint32_t count = 0;
        if (op <= 37) {
            if (m_pActiveFrame != nullptr) {
                table = m_pActiveFrame->locals;
                count = m_pActiveFrame->count;
            }
        } else {
            table = m_pVariables;
            count = m_variableCount;
        }
        if (index >= count) {
            Fail(-2);
            return;
        }
        Push(ReadRef(&table[index]));
        Next(2);
        return;
    }
    case 40:
        if (!OpenSub()) {
            Fail(-3);
            return;
        }
        Next(1);
        return;
    case 41:
        CloseSub();
        Next(1);
        return;
    case 42:
        if (!Word(1, &a)) {
            return;
        }
        // The frame is added without the module flag, so argument expressions still read the
        // caller's locals while opcode 43 writes into the new frame.
        if (!PushFrame(a, 0)) {
            Fail(-3);
            return;
        }
        Next(2);
        return;
    case 43: {
        if (!Word(1, &a)) {
            return;
        }
        const Operand v = Pop();
        if (m_pNewestFrame == nullptr || a >= m_pNewestFrame->count) {
            Fail(-2);
            return;
        }
        Store(&m_pNewestFrame->locals[a], v);
        Next(2);
        return;
    }
    case 44:
        m_pStack->count = 0;
        Next(1);
        return;
    case 45:
        if (Word(1, &a)) {
            LeaveBy(int16_t(a));
        }
        return;
    // Execute refuses numbers from QND_OPCODE_COUNT on, but a new opcode below it without a case
    // of its own would end up here as a line marker.
    default: // 46
        if (!Word(1, &a)) {
            return;
        }
        m_debugLine = a;
        // Moved on before the debugger is asked, so a stop resumes after the marker instead of
        // stopping on the same line again.
        Next(2);
        DebugLine();
        return;
    }
}

// Runs until the script yields, ends, stops or fails, and returns the state. A limit of 0 means no
// limit; with a limit of 2, two instructions run and a third fails the script. The count starts
// again with each call.
int32_t QndScript::Execute(uint32_t stepLimit) {
    if (m_pKernel == nullptr || m_pStack == nullptr || m_pControl == nullptr) {
        Fail(-1);
        return m_state;
    }
    if (m_pDebugData != nullptr) {
        if (LwkScriptDebugServer* server = LwkScriptDebugServer::Get()) {
            m_debugState = server->GetDebugState(m_pDebugData);
            if (m_debugState == 1) {
                // While the debugger holds the script nothing is run, and m_state keeps its
                // earlier value even though 5 is returned.
                return 5;
            }
        }
    }
    // Whatever the last call left is overwritten, which is how a script in state 2, 3 or 5 goes on
    // from its kept program counter.
    m_state = 1;
    uint32_t steps = 0;
    while (m_state == 1) {
        if (stepLimit != 0 && steps++ >= stepLimit) {
            Fail(-1);
            break;
        }
        if (m_programCounter >= m_codeWords) {
            Fail(-1);
            break;
        }
        const uint16_t op = Rd16(m_pCode + 2 * uint64_t(m_programCounter));
        if (op >= QND_OPCODE_COUNT) {
            Fail(-1);
            break;
        }
        Step(op);
    }
    return m_state;
}

// ---- debug server hooks ----------------------------------------------------------------------

void QndScript::ApplyParamWrites() {
    LwkScriptDebugServer* server = LwkScriptDebugServer::Get();
    if (server == nullptr || m_pDebugData == nullptr) {
        return;
    }
    for (;;) {
        LwkScriptParamWriteList write;
        server->TakeParamWrite(m_pDebugData, &write);
        if (write.index == -1) {
            return;
        }
        if (write.index < 0) {
            continue; // a negative index names nothing
        }
        if (write.index < m_variableCount) {
            m_pVariables[write.index] = write.value;
        } else if (LwVariant* local = GetLocal(write.index - m_variableCount)) {
            *local = write.value;
        }
    }
}

void QndScript::PublishVariables() {
    LwkScriptDebugServer* server = LwkScriptDebugServer::Get();
    if (server == nullptr || m_pDebugData == nullptr) {
        return;
    }
    // One name entry can cover several values, so index runs over the values while e runs over the
    // names: an entry "a" of 3 and "b" of 1 give a[0], a[1], a[2] and b. It stops at the shorter
    // of names and values, and a failed send also skips the locals.
    auto publish = [&](const NameEntry* names, uint16_t nameCount, LwVariant* values, uint32_t count) {
        uint32_t index = 0;
        char name[96];
        for (uint16_t e = 0; e < nameCount && index < count; ++e) {
            for (uint16_t j = 0; j < names[e].count && index < count; ++j, ++index) {
                if (names[e].count > 1) {
                    std::snprintf(name, sizeof(name), "%s[%d]", names[e].name, int(j));
                } else {
                    std::snprintf(name, sizeof(name), "%s", names[e].name);
                }
                const LwVariant& v = values[index];
                const char* text =
                    v.GetType() == QND_KIND_INTERNED ? InternedText(v.GetRaw()) : v.GetString();
                if (!server->SendVariable(m_pDebugData, name, v.GetType(), text)) {
                    return false;
                }
            }
        }
        return true;
    };
    if (!publish(m_pVariableNames, m_variableNameCount, m_pVariables, m_variableCount)) {
        return;
    }
    if (m_pActiveFrame != nullptr && m_currentModule < m_moduleCount) {
        const Module& m = m_pModules[m_currentModule];
        publish(m.localNames, m.localNameCount, m_pActiveFrame->locals, m_pActiveFrame->count);
    }
}

void QndScript::DebugLine() {
    LwkScriptDebugServer* server = LwkScriptDebugServer::Get();
    if (server == nullptr || m_pDebugData == nullptr) {
        return;
    }
    // Done first, so that values published at the end of this method already contain the writes.
    ApplyParamWrites();
    const char* name = m_name.GetText();
    const int32_t line = m_debugLine;
    switch (server->GetDebugState(m_pDebugData)) {
    case 1:
        m_state = 5;
        break;
    case 2:
    case 5:
    case 0:
        // Asked again because three states share this case: 2 reports a stop, while 0 and 5 are
        // set to 0. In all three the line is then checked for a hit.
        if (server->GetDebugState(m_pDebugData) == 2) {
            server->Stop(m_pDebugData, name, 0, line);
        } else {
            server->SetDebugState(m_pDebugData, 0);
        }
        if (server->LineHit(m_pDebugData, name, line) == 1) {
            m_state = 5;
            m_currentModule = ModuleAt(m_programCounter);
            m_lastModule = m_currentModule;
        }
        break;
    case 3:
        // Lines are passed over while another module is current, so a called module runs through
        // and the stop comes at the next line of the module where stepping began.
        if (m_currentModule == m_lastModule) {
            server->Stop(m_pDebugData, name, 1, line);
            m_state = 5;
        }
        break;
    case 4:
        server->Stop(m_pDebugData, name, 1, line);
        m_state = 5;
        // Remembered so that a later step in state 3 is measured from the module where this one
        // stopped.
        m_lastModule = m_currentModule;
        break;
    default:
        break;
    }
    m_debugState = server->GetDebugState(m_pDebugData);
    if (m_debugState == 1 || server->TakeDumpRequest(m_pDebugData)) {
        PublishVariables();
    }
}
