// The Quendel script machine: the kernel with its global values and instruction sets
// (QndKernel, QndDispatchManager), one loaded program with its variables, frames, operand stacks
// and control stack (QndScript), the call object of a built-in (QndInstBase), the dispatcher of
// an instruction set (QndDispatchBase) with the built-in records of its table
// (QndBuiltinRecord), and the default set every kernel has (QndDispatchDefault).
//
// A program is a "QSCR" chunk, optionally followed by "POF" chunks and a "QDBG" chunk, read in
// place: the image must stay unchanged in memory for as long as the script exists. Loading checks
// every count, offset and index against the byte size it is given; an image that does not fit is
// refused (the script's failed flag). At run time every instruction and operand word is read
// inside the code area and every index against its table, so a malformed program fails its
// script with a state instead of reading outside the image.
//
// Run results and script states: 1 running, 2 waiting, 3 built-in busy, 4 finished, 5 stopped at
// a breakpoint, -1 no script, failed script, unknown built-in or bad instruction, -2 index out of
// range, -3 out of memory, -4 not ready.
//
// Not thread safe: a kernel and its scripts belong to one thread.
#pragma once

#include "common/lw_variant.h"
#include "common/lwk_base.h"

#include <cstdint>

class LwkSpangle;
class QndInstBase;
class QndKernel;
class QndScript;

// Handler of a built-in: a member function of the set's call-object class.
using QndHandler = void (QndInstBase::*)();

// The id that ends a table of built-in records; never a built-in id.
constexpr uint16_t QND_END_ID = 0x8000;

// One built-in of a static table. The hash link is written by registration (every kernel that
// registers the table writes the same links), hence mutable in const tables.
struct QndBuiltinRecord {
    uint16_t id;
    uint16_t flags; // copied into the call object's flags
    int32_t argCount;
    QndHandler handler;
    const char* name;
    mutable const QndBuiltinRecord* hashLink;
};

// Flags of a call object.
enum : uint16_t {
    QND_CALL_END_SCRIPT = 0x40,
    QND_CALL_DONE = 0x80,
};

class QndInstBase : public LwkBase {
public:
    static constexpr int32_t kMaxArgs = 16;

    QndInstBase();
    ~QndInstBase() override;

    QndInstBase(const QndInstBase&) = delete;
    QndInstBase& operator=(const QndInstBase&) = delete;

    // Called once after the record has been copied in; empty here.
    virtual void Begin();
    // Not called by the machine; empty here.
    virtual void Hook2();

    // Copies the record's handler, name, id and flags and empties the arguments.
    void SetRecord(const QndBuiltinRecord* record);
    // Stores argument `index` (ignored outside 0..15) by the value's kind and counts one argument
    // more; an interned text (kind 7) keeps its text, value word and kind.
    void SetArg(const LwVariant& value, int32_t index);
    // Runs the record's handler; nothing without one.
    void Invoke();

    void SetReturnValue(const LwVariant& value);
    void SetEndScript() { m_callFlags = uint16_t(m_callFlags | QND_CALL_END_SCRIPT); }
    bool IsDone() const { return (m_callFlags & QND_CALL_DONE) != 0; }
    bool IsEndScript() const { return (m_callFlags & QND_CALL_END_SCRIPT) != 0; }

    int32_t GetArgCount() const { return m_argCount; }
    const LwVariant& GetArg(int32_t index) const { return m_args[index & 15]; }
    const LwVariant& GetResult() const { return m_result; }
    uint16_t GetCallId() const { return m_callId; }
    uint16_t GetCallFlags() const { return m_callFlags; }
    const char* GetName() const { return m_pName; }

protected:
    int32_t m_argCount;
    LwVariant m_args[kMaxArgs];
    QndHandler m_handler;
    const char* m_pName;
    LwVariant m_result;
    uint16_t m_callId;
    uint16_t m_callFlags;
};

class QndDispatchBase : public LwkBase {
public:
    QndDispatchBase();
    ~QndDispatchBase() override;
    // The first record of the set's table (ended by QND_END_ID).
    virtual const QndBuiltinRecord* GetTable() = 0;
    // A new call object of the set's class bound to `kernel`; null for a null kernel or when it
    // cannot be made.
    virtual QndInstBase* CreateInstructionSet(QndKernel* kernel) = 0;
};

// Ids of the default set.
enum : uint16_t {
    QND_SCRIPT_END = 0x1000,
    QND_RANDOM_I = 0x1001,
    QND_RANDOM_F = 0x1002,
    QND_SET_CONST_RANDOM = 0x1003,
    QND_RESET_CONST_RANDOM = 0x1004,
    QND_PARAM_INIT = 0x1005,
    QND_PARAM_SET = 0x1006,
    QND_PARAM_GET_S32 = 0x1007,
    QND_PARAM_GET_F32 = 0x1008,
    QND_PARAM_GET_STR = 0x1009,
    QND_ABS = 0x100a,
    QND_SIN = 0x100b,
    QND_COS = 0x100c,
    QND_TAN = 0x100d,
    QND_ARC_COS = 0x100e,
    QND_SQRT = 0x100f,
    QND_POW = 0x1010,
    QND_MOD = 0x1011,
    QND_FLOOR = 0x1012,
    QND_FRACTION = 0x1013,
    QND_MIN = 0x1014,
    QND_MAX = 0x1015,
    QND_CAST_S32 = 0x1016,
    QND_CAST_F32 = 0x1017,
    QND_GET_TIMER = 0x1018,
};

// The default built-ins; every kernel registers one, owned.
class QndDispatchDefault : public QndDispatchBase {
public:
    QndDispatchDefault() = default;
    ~QndDispatchDefault() override = default;
    const QndBuiltinRecord* GetTable() override;
    QndInstBase* CreateInstructionSet(QndKernel* kernel) override;
};

// The call object of a default built-in.
class QndInstDefault : public QndInstBase {
public:
    explicit QndInstDefault(QndKernel* kernel) : m_pKernel(kernel), m_spare(0) {}
    ~QndInstDefault() override = default;
    QndKernel* GetKernel() const { return m_pKernel; }

    void ScriptEnd();
    void RandomI();
    void RandomF();
    void SetConstRandom();
    void ResetConstRandom();
    void ParamInit();
    void ParamSet();
    void ParamGetS32();
    void ParamGetF32();
    void ParamGetStr();
    void Abs();
    void Sin();
    void Cos();
    void Tan();
    void ArcCos();
    void Sqrt();
    void Pow();
    void Mod();
    void Floor();
    void Fraction();
    void Min();
    void Max();
    void CastS32();
    void CastF32();
    void GetTimer();

private:
    float ArgF(int32_t i) const { return m_args[i].GetFloat(); }
    QndKernel* m_pKernel;
    [[maybe_unused]] int32_t m_spare;
};

// The default table (25 records and the end record).
const QndBuiltinRecord* QndDefaultBuiltinTable();

// The registered instruction sets of a kernel and the lookup of a built-in by id.
class QndDispatchManager : public LwkBase {
public:
    static constexpr int32_t kBuckets = 17;
    static constexpr int32_t kCacheSize = 8;

    QndDispatchManager();
    // Deletes the dispatchers of owned sets.
    ~QndDispatchManager() override;
    QndDispatchManager(const QndDispatchManager&) = delete;
    QndDispatchManager& operator=(const QndDispatchManager&) = delete;

    // The new set number (from 1), or 0 for a null dispatcher or when the set array cannot grow.
    // A first or last id of QND_END_ID is taken from the table.
    int32_t Register(QndDispatchBase* dispatcher, int owned, uint16_t firstId, uint16_t lastId);
    // 0 when no set has the number; the lookup cache is cleared.
    int Unregister(int32_t setNumber);
    // A call object ready to take arguments, or null when no set has the id or its dispatcher made
    // none.
    QndInstBase* CreateCall(uint16_t id, QndKernel* kernel);

    int32_t GetSetCount() const { return m_setCount; }
    int32_t GetCapacity() const { return m_capacity; }
    // The set number a cache entry points to (0 for an empty entry), for tests.
    int32_t GetCachedSet(int32_t entry) const;
    uint16_t GetCachedId(int32_t entry) const { return m_cache[entry & 7].id; }

private:
    struct SetEntry {
        const QndBuiltinRecord* buckets[kBuckets];
        QndDispatchBase* dispatcher;
        int32_t number;
        int32_t owned;
        uint16_t firstId;
        uint16_t lastId;
    };
    // The cache keeps set numbers, not entry pointers: the set array moves when it grows.
    struct CacheEntry {
        int32_t setNumber;
        const QndBuiltinRecord* record;
        uint16_t id;
    };

    SetEntry* FindSet(int32_t number) const;
    QndInstBase* MakeCall(SetEntry* set, const QndBuiltinRecord* record, QndKernel* kernel) const;
    void ClearCache();

    SetEntry* m_pSets;
    int32_t m_setCount;
    int32_t m_capacity;
    int32_t m_nextSet;
    CacheEntry m_cache[kCacheSize];
    int32_t m_cachePos;
};

// Flags of a script (TestFlags).
enum : uint32_t {
    QND_SCRIPT_FINISHED = 0x1,
    QND_SCRIPT_DEBUG_INFO = 0x2,
};
// Base flag of a script that a module has been started on.
constexpr uint16_t QND_SCRIPT_READY = 0x4;

// Operand kinds beyond the LwVariant kinds: a string constant and an interned text.
constexpr int32_t QND_KIND_STRING_CONST = 3;
constexpr int32_t QND_KIND_INTERNED = 7;

// Number of opcodes (0 .. 46).
constexpr uint16_t QND_OPCODE_COUNT = 47;

// The size of a "QDBG" identifier.
constexpr int32_t QND_IDENT_SIZE = 48;

class QndScript : public LwkBase {
public:
    struct Operand {
        LwVariant* ref;
        uint32_t value;
        int32_t kind;
    };
    struct StackNode {
        Operand values[8];
        StackNode* prev;
        StackNode* next;
        uint16_t count;
    };
    struct Frame {
        LwVariant* locals;
        Frame* next;
        uint16_t count;
        uint16_t flags; // bit 0: module frame
    };
    struct Control {
        int32_t value;
        int16_t kind;
    };
    struct NameEntry {
        const char* name;
        uint16_t count;
    };
    struct Module {
        const char* name;
        NameEntry* localNames;
        uint16_t localNameCount;
        uint32_t entry;
        uint16_t localCount;
    };

    // Loads `program` (size bytes, not copied: it must outlive the script) and starts "main".
    // Failed when the name cannot be copied or the image is refused. The trace callback gets a
    // 64-byte text per module start, end, call, return or built-in call, by level (1 to 5).
    QndScript(const void* program, uint32_t size, const char* name, void (*trace)(const char*),
              int32_t traceLevel);
    ~QndScript() override;

    QndScript(const QndScript&) = delete;
    QndScript& operator=(const QndScript&) = delete;

    // 1 on success; 0 (and the failed flag) when the image is refused or the script had failed.
    int Load(const void* program, uint32_t size);

    // 1, or 0 when no module has that name.
    int StartModule(const char* name);
    uint32_t TestFlags(uint32_t mask) const { return m_scriptFlags & mask; }
    void ModifyFlags(uint32_t keep, uint32_t set) { m_scriptFlags = (m_scriptFlags & keep) | set; }
    int32_t GetState() const { return m_state; }
    void SetState(int32_t state) { m_state = state; }

    // Null when the index is not below the count.
    LwVariant* GetVariable(int32_t index) const;
    LwVariant* GetVariables() const { return m_pVariables; }
    uint16_t GetVariableCount() const { return m_variableCount; }
    // A local of the active frame, or null.
    LwVariant* GetLocal(int32_t index) const;
    void SetLocalInt(int32_t index, int32_t value);
    void SetLocalText(int32_t index, const char* text);
    // The value word of the current operand stack's top (or position 0 when empty).
    uint32_t PeekValue(uint32_t fallback) const;

    void SetOwner(LwkSpangle* owner) { m_pOwner = owner; }
    LwkSpangle* GetOwner() const { return m_pOwner; }
    void SetTrace(void (*trace)(const char*), int32_t level) {
        m_pTrace = trace;
        m_traceLevel = level;
    }
    // The text's offset in the interned-text buffer; -1 (and state -3) when it cannot grow.
    int32_t Intern(const char* text);
    // The interned text at an offset, or the empty text outside the buffer.
    const char* InternedText(uint32_t offset) const;
    int32_t GetNativeId() const { return m_nativeId; }
    void SetNativeId(int32_t id) { m_nativeId = id; }
    void SetKernel(QndKernel* kernel) { m_pKernel = kernel; }
    QndKernel* GetKernel() const { return m_pKernel; }
    const char* GetName() const { return m_name.GetText(); }
    uint16_t GetModuleCount() const { return m_moduleCount; }
    uint16_t GetCurrentModule() const { return m_currentModule; }
    const Module* GetModule(uint16_t index) const { return index < m_moduleCount ? &m_pModules[index] : nullptr; }
    // The identifier of the debug data (48 bytes, not always terminated), or null.
    const char* GetDebugIdent() const { return m_pDebugData; }
    int32_t GetDebugState() const { return m_debugState; }
    uint16_t GetDebugLine() const { return m_debugLine; }

    // The stop and rewind of the framework's script reset: clears ready, releases the debug
    // entry, state 1, frees the interned texts, starts "main" again, wait counter and control
    // count 0.
    void Reset();
    int32_t GetWaitCounter() const { return m_waitCounter; }
    uint32_t GetProgramCounter() const { return m_programCounter; }

    void JumpToModule(uint16_t index);
    // The module whose code holds the position.
    uint16_t ModuleAt(uint32_t position) const;
    void UnwindToModuleBoundary();

    // The debug server's hooks.
    void ApplyParamWrites();
    void PublishVariables();
    void DebugLine();

    // One run: executes until the script waits, stops, finishes or fails, or until `stepLimit`
    // instructions have run (0: no limit; the script then fails with state -1). Called by
    // QndKernel::Run.
    int32_t Execute(uint32_t stepLimit);

private:
    friend class QndKernel;

    void Fail(int32_t state);
    void ReleaseTables();
    void DropFrames();
    bool PushFrame(uint16_t count, uint16_t flags);
    void PopNewest();
    void Trace(const char* prefix, const char* name) const;

    // Operand stacks.
    void Push(const Operand& o);
    void PushInt(int32_t v) { Push(Operand{nullptr, uint32_t(v), 0}); }
    void PushWord(uint32_t v, int32_t kind) { Push(Operand{nullptr, v, kind}); }
    Operand Pop();
    Operand Peek() const;
    Operand ReadRef(LwVariant* v) const;
    bool OpenSub();
    void CloseSub();
    void Store(LwVariant* target, const Operand& v);

    // Control stack.
    bool PushControl(int16_t kind, int32_t value);
    void LeaveBy(int16_t kind);

    // Reads operand word k of the instruction at the program counter; false fails the script.
    bool Word(uint32_t k, uint16_t* out);
    bool Const(uint16_t index, uint32_t* out);
    void Next(uint32_t words) { m_programCounter += words; }

    void Arith(uint16_t op);
    void Bits(uint16_t op);
    void OpCall();
    void OpReturn();
    void OpWait();
    void OpBuiltin();
    void Step(uint16_t op);

    // Loader pieces.
    bool ReadNames(uint32_t* pos, uint32_t end, uint16_t count, NameEntry** out);
    int LoadDebug(uint32_t start, uint32_t end);

    LwVariant* m_pVariables;
    Frame* m_pActiveFrame;
    Frame* m_pNewestFrame;
    Module* m_pModules;
    StackNode* m_pStack;
    Control* m_pControl;
    QndKernel* m_pKernel;
    const uint8_t* m_pImage; // the program chunk
    uint32_t m_imageSize;
    const uint8_t* m_pConstants;
    const uint8_t* m_pStringOffsets;
    const uint8_t* m_pStringPool;
    char* m_pInterned;
    const uint8_t* m_pInitialisers;
    const uint8_t* m_pCode;
    QndInstBase* m_pPending;
    void (*m_pTrace)(const char*);
    int32_t m_waitCounter;
    int32_t m_state;
    int32_t m_traceLevel;
    uint32_t m_scriptFlags;
    uint32_t m_programCounter;
    uint32_t m_internedUsed;
    uint32_t m_internedCapacity;
    int32_t m_controlCapacity;
    int32_t m_controlCount;
    uint16_t m_currentModule;
    LwkSpangle* m_pOwner;
    int32_t m_nativeId;
    const char* m_pDebugData;
    LwString m_name;
    NameEntry* m_pVariableNames;
    uint16_t m_variableNameCount;
    int32_t m_debugState;
    uint16_t m_lastModule;
    uint16_t m_debugLine;
    // Counts and sizes taken from the program header.
    uint16_t m_moduleCount;
    uint16_t m_variableCount;
    uint16_t m_constantCount;
    uint16_t m_stringCount;
    uint32_t m_poolSize;
    uint32_t m_codeWords;
    bool m_registered; // the debug server holds an entry for the identifier
    StackNode* m_pFirstNode;
};

class QndKernel : public LwkBase {
public:
    // Tag "QKNL" with `globalCount` globals (SINT 0) and the default set; failed when the table,
    // the manager or the default set cannot be made.
    explicit QndKernel(uint16_t globalCount);
    ~QndKernel() override;

    QndKernel(const QndKernel&) = delete;
    QndKernel& operator=(const QndKernel&) = delete;

    // One run of the script: -1 for a null script, -4 when not ready, 4 when finished, -1 when
    // failed, 5 while stopped by the debug server, else the state the run ends in.
    int32_t Run(QndScript* script);
    QndScript* GetCurrentScript() const { return m_pCurrent; }
    void SetCurrentScript(QndScript* script) { m_pCurrent = script; }

    // Global `index` (low 16 bits), null when not below the count.
    LwVariant* GetGlobal(int32_t index) const;
    uint16_t GetGlobalCount() const { return m_globalCount; }
    // Drops the table and builds n globals of SINT 0; 1, or 0 with count 0 when allocation fails.
    int SetGlobalCount(uint16_t n);
    // Forgets the current script and rebuilds the table with the same count.
    void ResetGlobals();
    // Stores a global by the source's kind; ignored for an index not below the count and for
    // buffers.
    void SetGlobal(int32_t index, const LwVariant& value);

    // Registers a dispatcher over the whole id range of its table (deleted with the set when
    // owned); the set number from 1, 0 without a manager or for a null dispatcher.
    int32_t RegisterInstructionSet(QndDispatchBase* dispatcher, int owned);
    // 0 when no set has the number.
    int UnregisterInstructionSet(int32_t setNumber);
    // A call object for built-in `id` ready to take arguments; null when no set has it.
    QndInstBase* CreateCall(uint16_t id);
    QndDispatchManager* GetDispatchManager() const { return m_pManager; }

    // Bounds every run to n instructions (0, the default: no bound); a run that reaches it fails
    // its script with state -1. For tests and fuzzing.
    void SetStepLimit(uint32_t n) { m_stepLimit = n; }

private:
    LwVariant* m_pGlobals;
    QndDispatchManager* m_pManager;
    QndScript* m_pCurrent;
    uint16_t m_globalCount;
    uint32_t m_stepLimit;
};
