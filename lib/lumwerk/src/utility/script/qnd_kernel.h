// The script machine's kernel objects as the effect framework uses them: the kernel with its
// global variables and instruction sets (QndKernel), one loaded program (QndScript), the call
// object of a built-in (QndInstBase), the dispatcher of an instruction set (QndDispatchBase) and
// the built-in records of a set's table (QndBuiltinRecord).
//
// Programs are held but not executed here: QndKernel::Run makes the script current and answers
// 0. Built-in handlers run when a caller creates a call object, stores its arguments and invokes
// the record's handler. Not thread safe: a kernel and its scripts belong to one thread.
#pragma once

#include "common/lw_variant.h"
#include "common/lwk_base.h"

#include <cstdint>

class LwkSpangle;
class QndInstBase;
class QndKernel;

// Handler of a built-in: a member function of the set's call-object class.
using QndHandler = void (QndInstBase::*)();

// The id that ends a table of built-in records; never a built-in id.
constexpr uint16_t QND_END_ID = 0x8000;

struct QndBuiltinRecord {
    uint16_t id;
    uint16_t flags; // copied into the call object's flags
    int32_t argCount;
    QndHandler handler;
    const char* name;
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
    // Stores argument `index` (ignored outside 0..15) and counts one argument more.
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

// Flags of a script (TestFlags).
enum : uint32_t {
    QND_SCRIPT_FINISHED = 0x1,
    QND_SCRIPT_DEBUG_INFO = 0x2,
};
// Base flag of a script that a module has been started on (the running flag).
constexpr uint16_t QND_SCRIPT_READY = 0x4;

class QndScript : public LwkBase {
public:
    // Holds `program` (not copied; it must outlive the script) and a copy of `name` (may be
    // null); failed when the name cannot be copied. The module "main" is selected and the
    // script is ready. The native-id word starts at -1.
    QndScript(const void* program, const char* name, void (*trace)(const char*), int32_t traceLevel);
    ~QndScript() override;

    QndScript(const QndScript&) = delete;
    QndScript& operator=(const QndScript&) = delete;

    // 1; 0 for a null name. Selects the module, clears the finished flag, sets ready.
    int StartModule(const char* name);
    uint32_t TestFlags(uint32_t mask) const { return m_scriptFlags & mask; }
    void ModifyFlags(uint32_t keep, uint32_t set) { m_scriptFlags = (m_scriptFlags & keep) | set; }
    int32_t GetState() const { return m_state; }
    void SetState(int32_t state) { m_state = state; }

    void SetOwner(LwkSpangle* owner) { m_pOwner = owner; }
    LwkSpangle* GetOwner() const { return m_pOwner; }
    void SetReturnValue(const LwVariant& value) { m_returnValue = value; }
    const LwVariant& GetReturnValue() const { return m_returnValue; }
    int32_t GetNativeId() const { return m_nativeId; }
    void SetNativeId(int32_t id) { m_nativeId = id; }
    void SetKernel(QndKernel* kernel) { m_pKernel = kernel; }
    QndKernel* GetKernel() const { return m_pKernel; }
    const void* GetProgram() const { return m_pProgram; }
    const char* GetModuleName() const { return m_moduleName.GetText(); }

    // The stop and rewind of the framework's script reset: clears ready, drops the work buffer,
    // state 1, the wait counter and the program counter 0, restartable from "main".
    void Reset();
    uint32_t GetWaitCounter() const { return m_waitCounter; }
    uint32_t GetProgramCounter() const { return m_programCounter; }
    void SetCounters(uint32_t wait, uint32_t pc) {
        m_waitCounter = wait;
        m_programCounter = pc;
    }
    // The work buffer of a run (none until the machine makes one).
    void* GetWorkBuffer() const { return m_pWorkBuffer; }
    // Takes a work buffer from the data heap; false when it cannot be had.
    bool AllocWorkBuffer(uint32_t size);

private:
    const void* m_pProgram;
    QndKernel* m_pKernel;
    void* m_pWorkBuffer;
    void (*m_pTrace)(const char*);
    uint32_t m_waitCounter;
    int32_t m_state;
    [[maybe_unused]] int32_t m_traceLevel;
    uint32_t m_scriptFlags;
    uint32_t m_programCounter;
    LwkSpangle* m_pOwner;
    int32_t m_nativeId;
    LwString m_name;
    LwString m_moduleName;
    LwVariant m_returnValue;
};

class QndKernel : public LwkBase {
public:
    static constexpr int32_t kMaxSets = 8;

    // Tag "QKNL" with `globalCount` globals (SINT 0); failed when the table cannot be made.
    explicit QndKernel(uint16_t globalCount);
    ~QndKernel() override;

    QndKernel(const QndKernel&) = delete;
    QndKernel& operator=(const QndKernel&) = delete;

    // Makes `script` current and its kernel this one; -1 for a null script, -4 when it is not
    // ready, 4 when finished, -1 when failed, else 0 (programs are not executed here).
    int32_t Run(QndScript* script);
    QndScript* GetCurrentScript() const { return m_pCurrent; }
    void SetCurrentScript(QndScript* script) { m_pCurrent = script; }

    // Global `index` (low 16 bits), null when not below the count.
    LwVariant* GetGlobal(int32_t index) const;
    uint16_t GetGlobalCount() const { return m_globalCount; }
    // Drops the table and builds n globals of SINT 0; 1, or 0 with count 0 when allocation fails.
    int SetGlobalCount(uint16_t n);
    // Stores a global by the source's kind; ignored for an index not below the count and for
    // buffers.
    void SetGlobal(int32_t index, const LwVariant& value);

    // Registers a dispatcher (deleted with the kernel when owned); the set number from 1, 0 for a
    // null dispatcher or when no slot is free.
    int32_t RegisterInstructionSet(QndDispatchBase* dispatcher, int owned);
    // 0 when no set has the number.
    int UnregisterInstructionSet(int32_t setNumber);
    // A call object for built-in `id` ready to take arguments; null when no set has it.
    QndInstBase* CreateCall(uint16_t id);

private:
    struct Set {
        QndDispatchBase* dispatcher = nullptr;
        int32_t number = 0;
        int owned = 0;
    };

    LwVariant* m_pGlobals;
    Set m_sets[kMaxSets];
    int32_t m_nextSet;
    QndScript* m_pCurrent;
    uint16_t m_globalCount;
};
