/*
 * Finds a script's built-in functions by 16-bit id, makes the call objects that run them, and
 * holds the global values scripts share. The kernel passes an id to its manager, which finds the
 * record through a small cache or the hash buckets of a registered set, and that set's dispatcher
 * makes the call object. Arguments go in after the record has been copied, because copying it
 * resets the argument count; the handler then runs and leaves its result in the same object with
 * the done flag raised. The default handlers reach back into the kernel for the globals. Running a
 * script only checks its condition here and leaves the instructions to the script itself.
 */
#include "utility/script/qnd_kernel.h"

#include "common/lwk_heap.h"
#include "common/lwk_math.h"

#include <cmath>
#include <cstring>

// ---- QndInstBase -----------------------------------------------------------------------------

QndInstBase::QndInstBase()
    : m_argCount(0), m_args(), m_handler(nullptr), m_pName(nullptr), m_result(), m_callId(QND_END_ID),
      m_callFlags(0) {}

QndInstBase::~QndInstBase() = default;

void QndInstBase::Begin() {}

void QndInstBase::Hook2() {}

// Resets only the count: old argument values stay in their slots. A null record also leaves the
// previous handler, name, id and flags in place.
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

// The count goes up per stored call, not per distinct index, so storing index 0 twice gives a
// count of 2. Handlers that test the count for an optional argument rely on each index being set
// once.
void QndInstBase::SetArg(const LwVariant& value, int32_t index) {
    if (index < 0 || index >= kMaxArgs) {
        return;
    }
    LwVariant& a = m_args[index];
    switch (value.GetType()) {
    case LW_VARIANT_SINT:
        a.SetInt(value.GetInt());
        break;
    case LW_VARIANT_UINT:
        a.SetUInt(value.GetUInt());
        break;
    case LW_VARIANT_FLOAT:
        a.SetFloat(value.GetFloat());
        break;
    case LW_VARIANT_FIXED:
        a.SetFixed(value.GetFixed());
        break;
    default: // texts, interned texts and buffers keep their text or a copy of their block
        a = value;
        break;
    }
    ++m_argCount;
}

void QndInstBase::Invoke() {
    if (m_handler != nullptr) {
        (this->*m_handler)();
    }
}

// The flag is added with OR, so an end-script request or a record flag already in the word
// survives.
void QndInstBase::SetReturnValue(const LwVariant& value) {
    m_result = value;
    m_callFlags = uint16_t(m_callFlags | QND_CALL_DONE);
}

QndDispatchBase::QndDispatchBase() = default;

QndDispatchBase::~QndDispatchBase() = default;

// ---- the default set -------------------------------------------------------------------------

namespace {

// The cast turns a QndInstDefault member pointer into a base-class one. Calling it is valid only
// on a QndInstDefault object, which is why this table and CreateInstructionSet of the same
// dispatcher belong together.
#define QND_RECORD(id, flags, args, name, fn)                                                                \
    { id, flags, args, static_cast<QndHandler>(&QndInstDefault::fn), name, nullptr }

// Keep the ids rising and the end record last: registration walks to the end record and takes the
// set's id range from the first and last real records, so an id outside that range would never be
// looked up.
const QndBuiltinRecord kDefaultBuiltins[] = {
    QND_RECORD(QND_SCRIPT_END, 0, 1, "QndScriptEnd", ScriptEnd),
    QND_RECORD(QND_RANDOM_I, 0, 1, "QndRandomI", RandomI),
    QND_RECORD(QND_RANDOM_F, 0, 1, "QndRandomF", RandomF),
    QND_RECORD(QND_SET_CONST_RANDOM, 0x0800, 1, "QndSetConstRandom", SetConstRandom),
    QND_RECORD(QND_RESET_CONST_RANDOM, 0, 0, "QndResetConstRandom", ResetConstRandom),
    QND_RECORD(QND_PARAM_INIT, 0, 1, "QndParamInit", ParamInit),
    QND_RECORD(QND_PARAM_SET, 0, 2, "QndParamSet", ParamSet),
    QND_RECORD(QND_PARAM_GET_S32, 0, 2, "QndParamGetS32", ParamGetS32),
    QND_RECORD(QND_PARAM_GET_F32, 0, 2, "QndParamGetF32", ParamGetF32),
    QND_RECORD(QND_PARAM_GET_STR, 0, 2, "QndParamGetStr", ParamGetStr),
    QND_RECORD(QND_ABS, 0, 1, "QndAbs", Abs),
    QND_RECORD(QND_SIN, 0, 1, "QndSin", Sin),
    QND_RECORD(QND_COS, 0, 1, "QndCos", Cos),
    QND_RECORD(QND_TAN, 0, 1, "QndTan", Tan),
    QND_RECORD(QND_ARC_COS, 0, 1, "QndArcCos", ArcCos),
    QND_RECORD(QND_SQRT, 0, 1, "QndSqrt", Sqrt),
    QND_RECORD(QND_POW, 0, 2, "QndPow", Pow),
    QND_RECORD(QND_MOD, 0, 2, "QndMod", Mod),
    QND_RECORD(QND_FLOOR, 0, 1, "QndFloor", Floor),
    QND_RECORD(QND_FRACTION, 0, 1, "QndFraction", Fraction),
    QND_RECORD(QND_MIN, 0, 2, "QndMin", Min),
    QND_RECORD(QND_MAX, 0, 2, "QndMax", Max),
    QND_RECORD(QND_CAST_S32, 0, 1, "QndCastS32", CastS32),
    QND_RECORD(QND_CAST_F32, 0, 1, "QndCastF32", CastF32),
    QND_RECORD(QND_GET_TIMER, 0, 0, "QndGetTimer", GetTimer),
    {QND_END_ID, 0, 0, nullptr, nullptr, nullptr},
};

#undef QND_RECORD

} // namespace

const QndBuiltinRecord* QndDefaultBuiltinTable() {
    return kDefaultBuiltins;
}

const QndBuiltinRecord* QndDispatchDefault::GetTable() {
    return kDefaultBuiltins;
}

// The new object is not remembered here, so whoever receives it has to delete it.
QndInstBase* QndDispatchDefault::CreateInstructionSet(QndKernel* kernel) {
    return kernel != nullptr ? new QndInstDefault(kernel) : nullptr;
}

void QndInstDefault::ScriptEnd() {
    SetEndScript();
    SetReturnValue(LwVariant(int32_t(0)));
}

// A limit of 0 is raised to 1 before it reaches the generator.
void QndInstDefault::RandomI() {
    uint32_t n = m_args[0].GetUInt();
    if (n == 0) {
        n = 1;
    }
    SetReturnValue(LwVariant(LwkRandomI(n)));
}

void QndInstDefault::RandomF() {
    SetReturnValue(LwVariant(LwkRandomF(ArgF(0))));
}

// Without an argument the seed is 0, so the sequence is still a fixed one.
void QndInstDefault::SetConstRandom() {
    LwkSeedRandomFixed(m_argCount > 0 ? m_args[0].GetUInt() : 0u);
    SetReturnValue(LwVariant(int32_t(1)));
}

void QndInstDefault::ResetConstRandom() {
    LwkSeedRandomFromClock();
    SetReturnValue(LwVariant(int32_t(1)));
}

void QndInstDefault::ParamInit() {
    if (m_pKernel != nullptr) {
        // The count is cut to 16 bits: 65537 builds one global and 65536 leaves none. Existing
        // globals are dropped even when the count stays the same.
        m_pKernel->SetGlobalCount(uint16_t(m_args[0].GetInt()));
    }
    SetReturnValue(LwVariant(int32_t(0)));
}

void QndInstDefault::ParamSet() {
    if (m_pKernel != nullptr) {
        m_pKernel->SetGlobal(m_args[0].GetInt(), m_args[1]);
    }
    SetReturnValue(LwVariant(int32_t(0)));
}

// An absent global yields the second argument if one was passed, else -1. With 4 globals, index 9
// and second argument 5 the result is 5; with the index alone it is -1.
void QndInstDefault::ParamGetS32() {
    const LwVariant* g = m_pKernel != nullptr ? m_pKernel->GetGlobal(m_args[0].GetInt()) : nullptr;
    if (g != nullptr) {
        SetReturnValue(LwVariant(g->GetInt()));
    } else {
        SetReturnValue(LwVariant(m_argCount > 1 ? m_args[1].GetInt() : int32_t(-1)));
    }
}

void QndInstDefault::ParamGetF32() {
    const LwVariant* g = m_pKernel != nullptr ? m_pKernel->GetGlobal(m_args[0].GetInt()) : nullptr;
    if (g != nullptr) {
        SetReturnValue(LwVariant(g->GetFloat()));
    } else {
        SetReturnValue(LwVariant(m_argCount > 1 ? m_args[1].GetFloat() : -1.0f));
    }
}

// Unlike the number getters, an absent global gives integer 0 here, whatever the second argument
// holds.
void QndInstDefault::ParamGetStr() {
    const LwVariant* g = m_pKernel != nullptr ? m_pKernel->GetGlobal(m_args[0].GetInt()) : nullptr;
    if (g != nullptr) {
        SetReturnValue(LwVariant(g->GetString()));
    } else {
        SetReturnValue(LwVariant(int32_t(0)));
    }
}

// The result is a float even for an integer argument; the same holds for the other handlers that
// read through ArgF.
void QndInstDefault::Abs() {
    SetReturnValue(LwVariant(LwkFabs(ArgF(0))));
}

void QndInstDefault::Sin() {
    SetReturnValue(LwVariant(LwkSin16(LwkDegreesToAngle16(ArgF(0)))));
}

void QndInstDefault::Cos() {
    SetReturnValue(LwVariant(LwkCos16(LwkDegreesToAngle16(ArgF(0)))));
}

void QndInstDefault::Tan() {
    SetReturnValue(LwVariant(LwkTan16(LwkDegreesToAngle16(ArgF(0)))));
}

void QndInstDefault::ArcCos() {
    // The factor is 360/65536, turning a 16-bit angle back into degrees: 16384 becomes about 90.
    // This matches the degrees that Sin, Cos and Tan take.
    SetReturnValue(LwVariant(float(LwkAcos16(ArgF(0))) * 0.005493164f));
}

void QndInstDefault::Sqrt() {
    SetReturnValue(LwVariant(LwkSqrtF(ArgF(0))));
}

void QndInstDefault::Pow() {
    SetReturnValue(LwVariant(LwkPowF(ArgF(0), ArgF(1))));
}

void QndInstDefault::Mod() {
    // The result keeps the sign of the first argument, so -7 and 3 give -1; a zero divisor gives
    // NaN.
    SetReturnValue(LwVariant(std::fmod(ArgF(0), ArgF(1))));
}

void QndInstDefault::Floor() {
    SetReturnValue(LwVariant(LwkFloorF(ArgF(0))));
}

void QndInstDefault::Fraction() {
    SetReturnValue(LwVariant(LwkFractionF(ArgF(0))));
}

void QndInstDefault::Min() {
    // A comparison with NaN is false, so if either argument is NaN the second one is returned; Max
    // behaves the same way.
    SetReturnValue(LwVariant(ArgF(0) < ArgF(1) ? ArgF(0) : ArgF(1)));
}

void QndInstDefault::Max() {
    SetReturnValue(LwVariant(ArgF(0) > ArgF(1) ? ArgF(0) : ArgF(1)));
}

void QndInstDefault::CastS32() {
    SetReturnValue(LwVariant(m_args[0].GetInt()));
}

void QndInstDefault::CastF32() {
    SetReturnValue(LwVariant(ArgF(0)));
}

void QndInstDefault::GetTimer() {
    // Only the low 32 bits are kept. A microsecond count wraps after about 71.6 minutes, so take
    // the difference of two readings as unsigned.
    SetReturnValue(LwVariant(uint32_t(LwkGetTimeMicro())));
}

// ---- QndDispatchManager ----------------------------------------------------------------------

namespace {

constexpr int32_t kInitialSets = 8;
constexpr int32_t kSetGrowth = 4;

// Adds the id's high byte to the id before the modulo. 0x1000 gives (4096 + 16) % 17 = 15, and
// 0x1011 also lands in 15, so those two share a chain.
int32_t Bucket(uint16_t id) {
    return int32_t((uint32_t(id) + uint32_t(id) / 256u) % uint32_t(QndDispatchManager::kBuckets));
}

} // namespace

QndDispatchManager::QndDispatchManager()
    : m_pSets(nullptr), m_setCount(0), m_capacity(0), m_nextSet(1), m_cache(), m_cachePos(0) {
    m_pSets = static_cast<SetEntry*>(LwkAllocObject(sizeof(SetEntry) * kInitialSets, 0, "qnd_inst_base", 0));
    if (m_pSets == nullptr) {
        SetFailed();
    } else {
        std::memset(static_cast<void*>(m_pSets), 0, sizeof(SetEntry) * kInitialSets);
        m_capacity = kInitialSets;
    }
    ClearCache();
}

// Dispatchers registered as not owned are left alone and remain their caller's to delete.
QndDispatchManager::~QndDispatchManager() {
    for (int32_t i = 0; i < m_setCount; ++i) {
        if (m_pSets[i].owned != 0) {
            delete m_pSets[i].dispatcher;
        }
    }
    if (m_pSets != nullptr) {
        LwkFreeObject(m_pSets, "qnd_inst_base", 0);
    }
}

// QND_END_ID marks an empty slot; CreateCall refuses that id up front, so an empty slot can never
// match.
void QndDispatchManager::ClearCache() {
    for (CacheEntry& c : m_cache) {
        c = CacheEntry{0, nullptr, QND_END_ID};
    }
    m_cachePos = 0;
}

// On a 0 result the dispatcher still belongs to the caller, even if it was passed as owned.
// Growing the array moves the entries, so no SetEntry pointer may be held across this call.
int32_t QndDispatchManager::Register(QndDispatchBase* dispatcher, int owned, uint16_t firstId, uint16_t lastId) {
    if (dispatcher == nullptr) {
        return 0;
    }
    if (m_setCount >= m_capacity) {
        const int32_t capacity = m_capacity + kSetGrowth;
        auto* sets = static_cast<SetEntry*>(LwkAllocObject(sizeof(SetEntry) * size_t(capacity), 0, "qnd_inst_base", 0));
        if (sets == nullptr) {
            return 0;
        }
        std::memset(static_cast<void*>(sets), 0, sizeof(SetEntry) * size_t(capacity));
        if (m_pSets != nullptr) {
            std::memcpy(static_cast<void*>(sets), m_pSets, sizeof(SetEntry) * size_t(m_setCount));
            LwkFreeObject(m_pSets, "qnd_inst_base", 0);
        }
        m_pSets = sets;
        m_capacity = capacity;
    }
    SetEntry& set = m_pSets[m_setCount];
    // The bucket heads must start as null, since the first record put in a bucket takes the old
    // head as its link and so ends the chain.
    std::memset(static_cast<void*>(&set), 0, sizeof(set));
    const QndBuiltinRecord* table = dispatcher->GetTable();
    if (firstId == QND_END_ID && table != nullptr) {
        firstId = table[0].id;
    }
    const QndBuiltinRecord* last = nullptr;
    for (const QndBuiltinRecord* r = table; r != nullptr && r->id != QND_END_ID; ++r) {
        const int32_t b = Bucket(r->id);
        // Each record goes in at the head of its chain, so later table entries are met first. The
        // link lives in the shared table, but it comes out the same on each registration because
        // the buckets start empty and the order is fixed.
        r->hashLink = set.buckets[b];
        set.buckets[b] = r;
        last = r;
    }
    if (lastId == QND_END_ID && last != nullptr) {
        lastId = last->id;
    }
    set.dispatcher = dispatcher;
    // Numbers are not handed out again after a removal, so an old number finds no set instead of a
    // newer one.
    set.number = m_nextSet++;
    set.owned = owned;
    set.firstId = firstId;
    set.lastId = lastId;
    ++m_setCount;
    return set.number;
}

QndDispatchManager::SetEntry* QndDispatchManager::FindSet(int32_t number) const {
    for (int32_t i = 0; i < m_setCount; ++i) {
        if (m_pSets[i].number == number) {
            return &m_pSets[i];
        }
    }
    return nullptr;
}

// The last entry fills the gap, so array order can change: removing set 1 from 1, 2, 3 leaves 3,
// 2. Set numbers move with their entries and stay valid.
int QndDispatchManager::Unregister(int32_t setNumber) {
    SetEntry* set = FindSet(setNumber);
    if (set == nullptr) {
        return 0;
    }
    // The dispatcher has to go before the entry is overwritten by the last one, which would lose
    // the pointer.
    if (set->owned != 0) {
        delete set->dispatcher;
    }
    // Cached records may lie in the table of the set being removed, so none is kept.
    ClearCache();
    SetEntry& lastEntry = m_pSets[m_setCount - 1];
    if (set != &lastEntry) {
        *set = lastEntry;
    }
    std::memset(static_cast<void*>(&lastEntry), 0, sizeof(lastEntry));
    --m_setCount;
    return 1;
}

int32_t QndDispatchManager::GetCachedSet(int32_t entry) const {
    const CacheEntry& c = m_cache[entry & 7];
    return c.id == QND_END_ID ? 0 : c.setNumber;
}

QndInstBase* QndDispatchManager::MakeCall(SetEntry* set, const QndBuiltinRecord* record, QndKernel* kernel) const {
    QndInstBase* call = set->dispatcher->CreateInstructionSet(kernel);
    if (call == nullptr) {
        return nullptr;
    }
    // The record goes in before Begin, so an override of Begin can already read the id, name and
    // flags.
    call->SetRecord(record);
    call->Begin();
    return call;
}

// Tries the cache first, then the sets in array order; where id ranges overlap, the first set
// holding the id wins. The manager keeps no pointer to the returned object, so the caller owns it.
QndInstBase* QndDispatchManager::CreateCall(uint16_t id, QndKernel* kernel) {
    if (id == QND_END_ID) {
        return nullptr;
    }
    for (const CacheEntry& c : m_cache) {
        if (c.id == id) {
            SetEntry* set = FindSet(c.setNumber);
            if (set != nullptr) {
                return MakeCall(set, c.record, kernel);
            }
        }
    }
    for (int32_t i = 0; i < m_setCount; ++i) {
        SetEntry* set = &m_pSets[i];
        if (id < set->firstId || id > set->lastId) {
            continue;
        }
        for (const QndBuiltinRecord* r = set->buckets[Bucket(id)]; r != nullptr; r = r->hashLink) {
            if (r->id != id) {
                continue;
            }
            QndInstBase* call = MakeCall(set, r, kernel);
            // A dispatcher that makes no object ends the search: later sets are not tried and
            // nothing is cached.
            if (call == nullptr) {
                return nullptr;
            }
            m_cache[m_cachePos] = CacheEntry{set->number, r, id};
            // Slots are refilled in turn, so after eight cached ids the ninth replaces the oldest.
            m_cachePos = (m_cachePos + 1) % kCacheSize;
            return call;
        }
    }
    return nullptr;
}

// ---- QndKernel -------------------------------------------------------------------------------

QndKernel::QndKernel(uint16_t globalCount)
    : m_pGlobals(nullptr), m_pManager(nullptr), m_pCurrent(nullptr), m_globalCount(0), m_stepLimit(0) {
    // Each failing step sets the failed flag and leaves members that the destructor can still
    // release.
    SetTag(LWK_TAG('Q', 'K', 'N', 'L'));
    if (SetGlobalCount(globalCount) == 0) {
        SetFailed();
        return;
    }
    m_pManager = new QndDispatchManager();
    if (m_pManager == nullptr || m_pManager->IsFailed()) {
        delete m_pManager;
        m_pManager = nullptr;
        SetFailed();
        return;
    }
    QndDispatchDefault* defaults = new QndDispatchDefault();
    if (defaults == nullptr || RegisterInstructionSet(defaults, 1) == 0) {
        // A refused registration did not take ownership, so the dispatcher is deleted here.
        delete defaults;
        SetFailed();
    }
}

// Scripts are not owned and are not told, so one that was run here keeps its kernel pointer and
// must not use it afterwards.
QndKernel::~QndKernel() {
    delete m_pManager;
    LwkDeleteArray(m_pGlobals);
}

// The checks run in a fixed order: a script that is not ready does not become the current one,
// while a finished or failed one does. Finished is tested before failed, so a script that is both
// gives 4.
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
    return script->Execute(m_stepLimit);
}

LwVariant* QndKernel::GetGlobal(int32_t index) const {
    // The mask makes 65538 address global 2. Index -1 becomes 65535, which is never below a 16-bit
    // count and so gives null.
    const uint16_t i = uint16_t(index & 0xFFFF);
    if (m_pGlobals == nullptr || i >= m_globalCount) {
        return nullptr;
    }
    return &m_pGlobals[i];
}

// Pointers obtained from GetGlobal are invalid after this call. The old table is released and the
// count zeroed before allocating, so a failure leaves a consistent empty table.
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

void QndKernel::ResetGlobals() {
    m_pCurrent = nullptr;
    // The count is passed by value, so it survives being zeroed inside the call.
    SetGlobalCount(m_globalCount);
}

void QndKernel::SetGlobal(int32_t index, const LwVariant& value) {
    LwVariant* g = GetGlobal(index);
    if (g == nullptr) {
        return;
    }
    switch (value.GetType()) {
    // Both integer kinds are stored as signed, so an unsigned value does not keep its kind.
    case LW_VARIANT_SINT:
    case LW_VARIANT_UINT:
        *g = LwVariant(value.GetInt());
        break;
    case LW_VARIANT_FLOAT:
        *g = LwVariant(value.GetFloat());
        break;
    case LW_VARIANT_STRING:
    case QND_KIND_INTERNED:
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
    if (m_pManager == nullptr || dispatcher == nullptr) {
        return 0;
    }
    // Passing QND_END_ID twice makes the manager take both ends of the id range from the table.
    return m_pManager->Register(dispatcher, owned, QND_END_ID, QND_END_ID);
}

int QndKernel::UnregisterInstructionSet(int32_t setNumber) {
    return m_pManager != nullptr ? m_pManager->Unregister(setNumber) : 0;
}

QndInstBase* QndKernel::CreateCall(uint16_t id) {
    return m_pManager != nullptr ? m_pManager->CreateCall(id, this) : nullptr;
}
