#include "utility/script/qnd_kernel.h"

#include "common/lwk_heap.h"

#include <cstring>

// ---- QndInstBase -----------------------------------------------------------------------------

QndInstBase::QndInstBase()
    : m_argCount(0), m_args(), m_handler(nullptr), m_pName(nullptr), m_result(), m_callId(QND_END_ID),
      m_callFlags(0) {
    SetTag(LWK_TAG('Q', 'I', 'N', 'S'));
}

QndInstBase::~QndInstBase() = default;

void QndInstBase::Begin() {}

void QndInstBase::Hook2() {}

void QndInstBase::SetRecord(const QndBuiltinRecord* record) {
    m_argCount = 0;
    if (record == nullptr) {
        return;
    }
    m_handler = record->handler;
    m_pName = record->name;
    m_callId = record->id;
    m_callFlags = record->flags;
}

void QndInstBase::SetArg(const LwVariant& value, int32_t index) {
    if (index < 0 || index >= kMaxArgs) {
        return;
    }
    m_args[index] = value;
    ++m_argCount;
}

void QndInstBase::Invoke() {
    if (m_handler != nullptr) {
        (this->*m_handler)();
    }
}

void QndInstBase::SetReturnValue(const LwVariant& value) {
    m_result = value;
    m_callFlags = uint16_t(m_callFlags | QND_CALL_DONE);
}

QndDispatchBase::QndDispatchBase() {
    SetTag(LWK_TAG('Q', 'D', 'S', 'P'));
}

QndDispatchBase::~QndDispatchBase() = default;

// ---- QndScript -------------------------------------------------------------------------------

QndScript::QndScript(const void* program, const char* name, void (*trace)(const char*), int32_t traceLevel)
    : m_pProgram(program), m_pKernel(nullptr), m_pWorkBuffer(nullptr), m_pTrace(nullptr), m_waitCounter(0),
      m_state(1), m_traceLevel(traceLevel), m_scriptFlags(0), m_programCounter(0), m_pOwner(nullptr),
      m_nativeId(-1), m_name(), m_moduleName(), m_returnValue() {
    SetTag(LWK_TAG('Q', 'S', 'C', 'R'));
    if (name != nullptr) {
        m_name.Set(name);
        if (m_name.GetLength() != int(std::strlen(name))) {
            SetFailed();
            return;
        }
    }
    StartModule("main");
    m_pTrace = trace;
}

QndScript::~QndScript() {
    if (m_pWorkBuffer != nullptr) {
        LwkFreeData(m_pWorkBuffer, nullptr, 0);
    }
}

int QndScript::StartModule(const char* name) {
    if (name == nullptr) {
        return 0;
    }
    m_moduleName.Set(name);
    m_programCounter = 0;
    m_scriptFlags &= ~QND_SCRIPT_FINISHED;
    AddFlags(QND_SCRIPT_READY);
    return 1;
}

bool QndScript::AllocWorkBuffer(uint32_t size) {
    if (m_pWorkBuffer != nullptr) {
        LwkFreeData(m_pWorkBuffer, nullptr, 0);
    }
    m_pWorkBuffer = LwkAllocData(size, 4, nullptr, 0);
    return m_pWorkBuffer != nullptr;
}

void QndScript::Reset() {
    ClearFlags(QND_SCRIPT_READY);
    m_state = 1;
    if (m_pWorkBuffer != nullptr) {
        LwkFreeData(m_pWorkBuffer, nullptr, 0);
        m_pWorkBuffer = nullptr;
    }
    StartModule("main");
    m_scriptFlags &= ~QND_SCRIPT_FINISHED;
    m_waitCounter = 0;
    m_programCounter = 0;
}

// ---- QndKernel -------------------------------------------------------------------------------

QndKernel::QndKernel(uint16_t globalCount)
    : m_pGlobals(nullptr), m_sets(), m_nextSet(1), m_pCurrent(nullptr), m_globalCount(0) {
    SetTag(LWK_TAG('Q', 'K', 'N', 'L'));
    if (SetGlobalCount(globalCount) == 0) {
        SetFailed();
    }
}

QndKernel::~QndKernel() {
    for (Set& set : m_sets) {
        if (set.dispatcher != nullptr && set.owned != 0) {
            delete set.dispatcher;
        }
        set = Set();
    }
    LwkDeleteArray(m_pGlobals);
}

int32_t QndKernel::Run(QndScript* script) {
    if (script == nullptr) {
        return -1;
    }
    if ((script->GetFlags() & QND_SCRIPT_READY) == 0) {
        return -4;
    }
    m_pCurrent = script;
    script->SetKernel(this);
    if (script->TestFlags(QND_SCRIPT_FINISHED) != 0) {
        return 4;
    }
    if (script->IsFailed()) {
        return -1;
    }
    return 0;
}

LwVariant* QndKernel::GetGlobal(int32_t index) const {
    const uint16_t i = uint16_t(index & 0xFFFF);
    if (m_pGlobals == nullptr || i >= m_globalCount) {
        return nullptr;
    }
    return &m_pGlobals[i];
}

int QndKernel::SetGlobalCount(uint16_t n) {
    LwkDeleteArray(m_pGlobals);
    m_pGlobals = nullptr;
    m_globalCount = 0;
    if (n == 0) {
        return 1;
    }
    m_pGlobals = LwkNewArray<LwVariant>(n);
    if (m_pGlobals == nullptr) {
        return 0;
    }
    m_globalCount = n;
    return 1;
}

void QndKernel::SetGlobal(int32_t index, const LwVariant& value) {
    LwVariant* g = GetGlobal(index);
    if (g == nullptr) {
        return;
    }
    switch (value.GetType()) {
    case LW_VARIANT_SINT:
    case LW_VARIANT_UINT:
        *g = LwVariant(value.GetInt());
        break;
    case LW_VARIANT_FLOAT:
        *g = LwVariant(value.GetFloat());
        break;
    case LW_VARIANT_STRING:
    case 7:
        *g = LwVariant(value.GetString());
        break;
    case LW_VARIANT_FIXED:
        g->SetFixed(value.GetFixed());
        break;
    default:
        break;
    }
}

int32_t QndKernel::RegisterInstructionSet(QndDispatchBase* dispatcher, int owned) {
    if (dispatcher == nullptr) {
        return 0;
    }
    for (Set& set : m_sets) {
        if (set.dispatcher == nullptr) {
            set.dispatcher = dispatcher;
            set.number = m_nextSet++;
            set.owned = owned;
            return set.number;
        }
    }
    return 0;
}

int QndKernel::UnregisterInstructionSet(int32_t setNumber) {
    for (Set& set : m_sets) {
        if (set.dispatcher != nullptr && set.number == setNumber) {
            if (set.owned != 0) {
                delete set.dispatcher;
            }
            set = Set();
            return 1;
        }
    }
    return 0;
}

QndInstBase* QndKernel::CreateCall(uint16_t id) {
    if (id == QND_END_ID) {
        return nullptr;
    }
    for (Set& set : m_sets) {
        if (set.dispatcher == nullptr) {
            continue;
        }
        for (const QndBuiltinRecord* r = set.dispatcher->GetTable(); r != nullptr && r->id != QND_END_ID;
             ++r) {
            if (r->id == id) {
                QndInstBase* call = set.dispatcher->CreateInstructionSet(this);
                if (call != nullptr) {
                    call->SetRecord(r);
                    call->Begin();
                }
                return call;
            }
        }
    }
    return nullptr;
}
