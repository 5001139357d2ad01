/*
 * Decides when child nodes of a spangle become spangles and when the spangle itself ends. A
 * forester core holds a chain of schedule entries per child node: DueCount works out how many
 * spawns an entry owes, Spawn creates them through the type's factory, and PostUpdate moves the
 * clocks that the next DueCount reads. DueCount also raises a pending flag that Sweep consults, so
 * PreUpdate has to come before Sweep or a spangle between two spawns could be erased. The root and
 * coding cores reuse this machinery with other end rules, while the arbiter and feel cores create
 * children directly without a schedule.
 */
#include "kernel/lwk_core.h"

#include "common/lwk_debug_output.h"
#include "common/lwk_input_devices.h"
#include "common/lwk_input.h"
#include "common/lwk_math.h"
#include "kernel/lwk_notice.h"
#include "kernel/lwk_registry.h"
#include "kernel/lwk_spangle.h"

#include <cmath>
#include <cstring>

namespace {

// Schedule of a child node whose record has no (whole) parameter block: one spangle, spawned
// once at the entry's start, no end, a chance of 100.
const LwkForesterParams kDefaultSchedule = {
    0,   0, 0.0f, 0.0f, -1.0f, 0.0f, -1.0f, 0.0f, 1,    0, -1.0f,     0.0f,
    100, 0, 0,    0.0f, 0.0f,  0.0f, 0.0f,  0.0f, 0.0f, 0, {0, 0, 0},
};

// A random whole number of frames between a and b + 1 when b is above 0, else a.
float RandomBetweenF(float a, float b) {
    // With a = 2 and b = 4 the draw runs from 2 to 5 and is rounded down, so that 4 can come up
    // like 2 and 3. With b at 0 or below, a is returned unchanged, fraction included.
    return b > 0.0f ? LwkFloorF(LwkRandomRangeF(a, b + 1.0f)) : a;
}

int32_t RandomBetweenI(int32_t a, int32_t b) {
    // An upper bound not above a means no range, so a maximum left at 0 simply gives a.
    return b > a ? LwkRandomRangeI(a, b) : a;
}

// Float to int32 by truncation, saturated (NaN gives 0).
int32_t TruncSat(float v) {
    if (!(v == v)) {
        return 0;
    }
    if (v >= 2147483647.0f) {
        return INT32_MAX;
    }
    if (v <= -2147483648.0f) {
        return INT32_MIN;
    }
    return int32_t(v);
}

// Child node records of `node`, at most the data's node count (a guard against linked loops).
template <typename F>
void ForEachChildNode(const LwkSglDataControl* data, const LwkSpangleNodeData* node, F f) {
    if (node == nullptr) {
        return;
    }
    uint32_t limit = data != nullptr ? data->GetNodeCount() : 0;
    uint32_t i = 0;
    for (const LwkSpangleNodeData* child = node->firstChild.get(); child != nullptr && i < limit;
         child = child->nextSibling.get(), ++i) {
        // The callback gets the child's position among its siblings, which is also its index in
        // m_ppChains, and returns false to stop early. Without data the limit is 0 and no child is
        // visited.
        if (!f(child, i)) {
            return;
        }
    }
}

bool IsLive(const LwkSpangle* s) {
    return s != nullptr && !s->IsErased();
}

// No child at all, or every child erased.
bool NoLiveChild(const LwkSpangle* spangle) {
    for (const LwkSpangle* c = spangle->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
        if (!c->IsErased()) {
            return false;
        }
    }
    return true;
}

} // namespace

const LwkForesterParams* LwkGetForesterParams(const LwkSglDataControl* data, const LwkSpangleNodeData* node) {
    if (data == nullptr || node == nullptr) {
        return nullptr;
    }
    const LwkSglCore* core = node->core.get();
    // The whole block has to lie inside the data; a shorter one gives null, which callers take as
    // "no parameters" or replace with the default schedule.
    if (core == nullptr || !data->ContainsRange(core, sizeof(LwkForesterParams))) {
        return nullptr;
    }
    return reinterpret_cast<const LwkForesterParams*>(core);
}

int32_t LwkGetRootEndMode(const LwkSglDataControl* data, const LwkSpangleNodeData* node) {
    if (data == nullptr || node == nullptr) {
        return 0;
    }
    const LwkSglCore* core = node->core.get();
    if (core == nullptr || !data->ContainsRange(core, sizeof(LwkRootCoreParams))) {
        return 0;
    }
    int32_t mode = 0;
    // Copied out byte by byte, so the field need not be aligned in the data.
    std::memcpy(&mode, reinterpret_cast<const uint8_t*>(core) + offsetof(LwkRootCoreParams, endMode),
                sizeof(mode));
    return mode;
}

// ---- LwkCore ------------------------------------------------------------------------------

LwkCore::LwkCore(int32_t treeTop) : m_treeTop(treeTop), m_elapsed(0.0f), m_stateElapsed(0.0f) {
    SetTag(LWK_TAG('L', 'W', 'C', 'B'));
}

LwkCore::~LwkCore() = default;

// The base core never ends its spangle; cores with an end rule override this.
int LwkCore::IsFinished() {
    return 0;
}

void LwkCore::Flush() {}

void LwkCore::SetChildSpawn(int32_t, int32_t) {}

void LwkCore::AdvanceClocks(LwkSpangle* spangle) {
    // Schedule times are compared with this sum of time steps, not with the number of frames, so a
    // step of 0.5 makes a delay of 10 last 20 frames.
    float step = spangle != nullptr ? spangle->GetTimeStep() : 1.0f;
    m_elapsed += step;
    m_stateElapsed += step;
}

// ---- CorForester --------------------------------------------------------------------------

CorForester::CorForester(LwkSpangle* spangle, int32_t treeTop, int32_t stateId, int32_t instance)
    : CorForester(spangle, treeTop, stateId, instance, true) {}

CorForester::CorForester(LwkSpangle* spangle, int32_t treeTop, int32_t stateId, int32_t instance,
                         bool ownParams)
    : LwkCore(treeTop), m_pOwner(spangle), m_pNode(nullptr), m_pParams(nullptr), m_ppChains(nullptr),
      m_childCount(0), m_endTime(-1.0f), m_state(LWK_FOREST_PENDING), m_frameCounter(0) {
    SetTag(LWK_TAG('F', 'E', 'S', 'T'));
    if (spangle == nullptr) {
        SetFailed();
        return;
    }
    m_pNode = spangle->GetNode();
    LwkSglDataControl* data = spangle->GetData();
    // The root core passes false because its block is read as root parameters instead. m_pParams
    // then stays null, which switches off the lifetime, freezing and hiding rules below.
    if (ownParams) {
        m_pParams = LwkGetForesterParams(data, m_pNode);
    }
    if (m_pParams != nullptr && m_pParams->lifetime > 0.0f) {
        // The lifetime is drawn once for the life of the core. A lifetime of 0 or less leaves
        // m_endTime at -1.
        m_endTime = RandomBetweenF(m_pParams->lifetime, m_pParams->lifetimeMax);
    }

    // Counted first and filled in a second walk over the same list, so that the index of a chain
    // matches the position of its child node.
    ForEachChildNode(data, m_pNode, [&](const LwkSpangleNodeData*, uint32_t) {
        ++m_childCount;
        return true;
    });
    if (m_childCount > 0) {
        size_t bytes = size_t(m_childCount) * sizeof(LwkForestEntry*);
        m_ppChains = static_cast<LwkForestEntry**>(LwkAllocObject(bytes, 0, __FILE__, __LINE__));
        if (m_ppChains != nullptr) {
            // Cleared because child nodes without the auto-start flag get no entry here; their
            // chains stay null until CreateChildren fills them. If the allocation fails,
            // m_childCount stays set, which is why users of the array test m_ppChains first.
            std::memset(m_ppChains, 0, bytes);
            ForEachChildNode(data, m_pNode, [&](const LwkSpangleNodeData* child, uint32_t i) {
                if ((child->flags & LWK_NODE_AUTO_START) != 0) {
                    // The clock is still 0 here, so the times of these entries count from the
                    // creation of the core.
                    m_ppChains[i] = MakeEntry(child, 1, stateId, instance);
                }
                return true;
            });
        }
    }

    if (m_pParams != nullptr && m_pParams->postNotice != 0) {
        LwkPostSimpleNotice(0, 1, 0.0f, m_pParams->noticeValues[0], m_pParams->noticeValues[1],
                            m_pParams->noticeValues[2]);
    }
}

CorForester::~CorForester() {
    if (m_ppChains != nullptr) {
        for (uint32_t i = 0; i < m_childCount; ++i) {
            FreeChain(m_ppChains[i]);
        }
        LwkFreeObject(m_ppChains, __FILE__, __LINE__);
    }
}

LwkCore* CorForester::Create(LwkSpangle* spangle, int32_t treeTop, int32_t stateId, int32_t instance) {
    return new CorForester(spangle, treeTop, stateId, instance);
}

LwkForestEntry* CorForester::GetChain(uint32_t child) const {
    return m_ppChains != nullptr && child < m_childCount ? m_ppChains[child] : nullptr;
}

// Accepts null and reads the successor before freeing. Only the entries are freed: their node
// pointers lead into the effect data, and their params either there or to the static default.
void CorForester::FreeChain(LwkForestEntry* entry) {
    while (entry != nullptr) {
        LwkForestEntry* next = entry->next;
        LwkFreeObject(entry, __FILE__, __LINE__);
        entry = next;
    }
}

// Turns a child's schedule record into the running times of one entry, drawing the random ranges
// as it goes. The memory comes raw from the allocator with no constructor run, so every field has
// to be assigned here. Null means the allocation failed and the caller carries on without the
// entry.
LwkForestEntry* CorForester::MakeEntry(const LwkSpangleNodeData* node, int32_t multiplier, int32_t stateId,
                                       int32_t instance) {
    auto* e = static_cast<LwkForestEntry*>(LwkAllocObject(sizeof(LwkForestEntry), 0, __FILE__, __LINE__));
    if (e == nullptr) {
        return nullptr;
    }
    const LwkForesterParams* p = LwkGetForesterParams(m_pOwner->GetData(), node);
    if (p == nullptr) {
        p = &kDefaultSchedule;
    }
    const float now = m_elapsed;
    e->node = node;
    e->params = p;
    e->instance = instance;
    e->localTime = 0.0f;
    e->flags = 0;
    // Stored as a time on the core's clock: a delay of 10 for an entry made at 50 starts it at 60.
    e->startTime =
        now + (p->startDelayMax > 0.0f ? RandomBetweenF(p->startDelay, p->startDelayMax) : p->startDelay);
    e->end = -1.0f;
    if (p->end > 0.0f) {
        // The end is compared with localTime, which stands still until the entry has started, so
        // the delay is taken off. For an entry made at time 0 with delay 10 and end 30, d is 20;
        // with end 5 it is -5 and the entry expires without spawning.
        float d = RandomBetweenF(p->end, p->endMax) - e->startTime;
        if (d < 0.0f) {
            e->flags |= LWK_ENTRY_EXPIRED;
        }
        e->end = d + now;
    }
    // A negative interval means no repeats, and nextTime holds -1 to say so.
    if (p->interval < 0.0f) {
        e->nextTime = -1.0f;
    } else {
        e->nextTime = now + RandomBetweenF(p->interval, p->intervalMax);
        if (p->startDelay > 0.0f) {
            // With a start delay the first repeat is measured from the start: made at 0 with delay
            // 10 and interval 5, the entry starts at 10 and repeats after 15.
            e->nextTime = e->startTime + p->interval;
        }
    }
    // A repeat count of 0 or less becomes -1, which means no limit; a spawn window of -1 below
    // likewise means none.
    e->repeatsLeft = p->repeatCount <= 0 ? -1 : RandomBetweenI(p->repeatCount, p->repeatCountMax);
    e->spawnWindow = p->spawnWindow > 0.0f ? RandomBetweenF(p->spawnWindow, p->spawnWindowMax) : -1.0f;
    e->currentCount = 1;
    e->multiplier = multiplier;
    e->serial = 0;
    e->stateId = stateId;
    // CreateChildren compares this with the current frame to decide whether a new entry joins a
    // chain or replaces it.
    e->creationFrame = m_frameCounter;
    e->next = nullptr;
    return e;
}

// More than a query: it marks the entry started, uses up repeats, sets the next time and raises
// the pending flag. A second call in the same frame therefore does not repeat the first answer.
int32_t CorForester::DueCount(LwkForestEntry* e) {
    const LwkForesterParams* p = e->params;
    const float now = m_elapsed;
    if ((e->flags & LWK_ENTRY_EXPIRED) != 0) {
        return 0;
    }
    if (now < e->startTime) {
        // An entry still in its delay counts as pending, so Sweep does not erase a spangle whose
        // first child is yet to come.
        m_state |= LWK_FOREST_PENDING;
        return 0;
    }
    if (e->end > 0.0f && e->end < e->localTime) {
        return 0;
    }
    // Pending means more spawns may follow. Without a repeat limit or window that holds as long as
    // there is an interval; with a window until localTime reaches it; otherwise while repeats are
    // left and a next time is set.
    if (e->repeatsLeft == -1 && e->spawnWindow < 0.0f) {
        if (e->nextTime >= 0.0f) {
            m_state |= LWK_FOREST_PENDING;
        }
    } else if (e->spawnWindow >= 0.0f ? e->localTime < e->spawnWindow
                                      : (e->repeatsLeft > 0 && e->nextTime > 0.0f)) {
        m_state |= LWK_FOREST_PENDING;
    }

    int32_t n = 1;
    if ((e->flags & LWK_ENTRY_STARTED) != 0) {
        // The comparison is strict, so a repeat comes in the first evaluation after nextTime, not
        // at it.
        if (e->nextTime < 0.0f || now <= e->nextTime) {
            return 0;
        }
        if (e->spawnWindow > 0.0f && e->spawnWindow < e->localTime) {
            return 0;
        }
        if (e->repeatsLeft != -1 && e->repeatsLeft <= 0) {
            return 0;
        }
        // A tiny interval gives a large catch-up count: many spawns, never an overflow.
        n = p->interval > 0.0f ? TruncSat((now - e->nextTime) / p->interval) : 0;
        // Late frames are caught up: with interval 2, nextTime 10 and now 17 the quotient 3.5
        // gives 3 spawns, and at 11 it gives 0, raised to 1 since the time has passed.
        if (n <= 0) {
            n = 1;
        }
        if (e->repeatsLeft > 0) {
            // The catch-up cannot exceed the repeats left: 3 due with 2 left gives 2, and the
            // entry is used up.
            if (n > e->repeatsLeft) {
                n = e->repeatsLeft;
            }
            e->repeatsLeft -= n;
            if (e->repeatsLeft > 0) {
                m_state |= LWK_FOREST_PENDING;
            }
        }
        // Counted from now, not from the old nextTime, because the catch-up above has already
        // covered the time missed.
        e->nextTime = p->interval < 0.0f ? -1.0f : now + RandomBetweenF(p->interval, p->intervalMax);
        if ((e->flags & LWK_ENTRY_MUTED) != 0) {
            return 0;
        }
    } else {
        // The first spawn comes as soon as the start time is reached, whatever nextTime says, and
        // takes one of the repeats.
        e->flags |= LWK_ENTRY_STARTED;
        if (e->repeatsLeft > 0) {
            --e->repeatsLeft;
            if (e->repeatsLeft >= 1) {
                m_state |= LWK_FOREST_PENDING;
            }
        }
        // A muted entry keeps its timing but creates nothing.
        if ((e->flags & LWK_ENTRY_MUTED) != 0) {
            return 0;
        }
        // Skips the chance test for the first spawn; later ones still have to pass it.
        if ((p->flags & LWK_FOREST_FIRST_ALWAYS) != 0) {
            return 1;
        }
    }
    // One draw decides the whole batch, so a failed draw loses all n spawns, although their
    // repeats are already used up.
    int32_t draw = LwkRandomI(99);
    return p->chance >= uint32_t(draw) ? n : 0;
}

// Runs n rounds and creates a freshly drawn number of spangles in each. The first spangle created
// is returned, or null if there was none or the type has no factory.
LwkSpangle* CorForester::Spawn(LwkForestEntry* e, int32_t n, bool now) {
    LwkSpangleFactory factory = LwkFindSpangleFactory(e->node->typeId);
    if (factory == nullptr) {
        return nullptr;
    }
    const LwkForesterParams* p = e->params;
    LwkSpangle* first = nullptr;
    for (int32_t k = 0; k < n; ++k) {
        // Counted in 64 bits so that the product cannot overflow before it is clamped: 3 per spawn
        // with multiplier 5 makes 15 spangles in this round.
        int64_t count = p->perSpawn > 0 ? RandomBetweenI(p->perSpawn, p->perSpawnMax) : 1;
        if (e->multiplier > 1) {
            count *= e->multiplier;
            if (count > INT32_MAX) {
                count = INT32_MAX;
            }
        }
        e->currentCount = int32_t(count);
        for (int32_t j = 0; j < e->currentCount; ++j) {
            LwkSpangleCreateParams cp;
            cp.instance = e->instance;
            cp.paramA = e->localTime;
            cp.paramB = e->end;
            cp.paramC = e->currentCount;
            // paramD is the position within this round and starts again at 0, while paramE carries
            // on over all rounds of the entry and skips failed creations.
            cp.paramD = j;
            cp.treeTop = 0;
            cp.paramE = e->serial;
            cp.initialState = e->stateId;
            LwkSpangle* s = factory(m_pOwner, m_pOwner->GetData(), e->node, &cp);
            if (s == nullptr) {
                continue;
            }
            if (now) {
                // The mark lets a broadcast over the owner's children pass the new spangle by
                // once; CorArbiter::CreateChildren clears it when it does so.
                s->SetStateFlags(~0u, LWK_SF_SKIP_BROADCAST, 0);
            }
            ++e->serial;
            if (first == nullptr) {
                first = s;
            }
        }
    }
    return first;
}

void CorForester::PreUpdate(LwkSpangle*) {
    ++m_frameCounter;
    if (IsFailed() || (m_state & LWK_FOREST_DONE) != 0) {
        return;
    }
    // Rebuilt from nothing each frame by DueCount, so an entry that has run out stops holding back
    // Sweep.
    m_state &= ~LWK_FOREST_PENDING;
    // Flush has already evaluated the entries, so one round is left out here instead of evaluating
    // them again.
    if ((m_state & LWK_FOREST_FLUSHED) != 0) {
        m_state &= ~(LWK_FOREST_FLUSHED | LWK_FOREST_PENDING);
        return;
    }
    if (m_ppChains == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < m_childCount; ++i) {
        for (LwkForestEntry* e = m_ppChains[i]; e != nullptr; e = e->next) {
            int32_t n = DueCount(e);
            if (n <= 0) {
                continue;
            }
            // CreateChildren has already made this spawn. DueCount still had to run so that the
            // entry counts as started and its times move on; only the creation is dropped, once.
            if ((e->flags & LWK_ENTRY_CREATED_NOW) != 0) {
                e->flags &= ~LWK_ENTRY_CREATED_NOW;
            } else {
                Spawn(e, n, false);
            }
        }
    }
}

void CorForester::Update(LwkSpangle* spangle) {
    if (m_pParams == nullptr || IsFailed() || (m_state & LWK_FOREST_DONE) != 0 || spangle == nullptr) {
        return;
    }
    const LwkForesterParams* p = m_pParams;
    // Both states are cleared and decided anew each frame, so a spangle recovers by itself when
    // the conditions no longer hold.
    spangle->SetFrozen(0);
    spangle->SetCoreHidden(0);
    bool a = (p->flags & LWK_FOREST_FREEZE_OFFSCREEN) != 0 && spangle->IsCulled(p->freezeMargin) != 0;
    bool b = (p->flags & LWK_FOREST_FREEZE_FAR) != 0 && spangle->IsFartherThan(p->freezeDistance) != 0;
    if (a || b) {
        spangle->SetFrozen(1);
    }
    bool c = (p->flags & LWK_FOREST_HIDE_OFFSCREEN) != 0 && spangle->IsCulled(p->hideMargin) != 0;
    bool d = (p->flags & LWK_FOREST_HIDE_FAR) != 0 && spangle->IsFartherThan(p->hideDistance) != 0;
    // The root's cull distance applies without any flag: when above 0, it hides spangles nearer
    // than that distance.
    if (!d) {
        LwkSpangle* root = spangle->GetRoot();
        float cull = root != nullptr ? root->GetCullDistance() : 0.0f;
        d = cull > 0.0f && spangle->IsNearerThan(cull) != 0;
    }
    if (c || d) {
        spangle->SetCoreHidden(1);
    }
}

void CorForester::PostUpdate(LwkSpangle* spangle) {
    if (IsFailed()) {
        return;
    }
    if ((m_state & LWK_FOREST_DONE) == 0) {
        AdvanceClocks(spangle);
        float step = spangle != nullptr ? spangle->GetTimeStep() : 1.0f;
        if (m_ppChains != nullptr) {
            for (uint32_t i = 0; i < m_childCount; ++i) {
                for (LwkForestEntry* e = m_ppChains[i]; e != nullptr; e = e->next) {
                    // Local time starts with the first due evaluation, so the spawn window and the
                    // end are measured from there and not from the entry's creation.
                    if ((e->flags & LWK_ENTRY_STARTED) != 0) {
                        e->localTime += step;
                    }
                }
            }
        }
    }
    // Also asked after the core is done, since a lingering spangle answers 0 until its last child
    // is gone and has to be erased then.
    if (IsFinished() != 0 && spangle != nullptr) {
        spangle->Erase();
    }
}

// Ends spawning for good, as PreUpdate returns early once the done bit is set, but does not erase
// the spangle. IsFinished calls it again on each later query, which changes nothing further.
void CorForester::Finish(LwkSpangle* spangle) {
    m_state |= LWK_FOREST_DONE;
    if (spangle != nullptr) {
        spangle->SetStateFlags(~0u, LWK_SF_FINISHED, 0);
    }
}

bool CorForester::ChildrenGone(LwkSpangle* spangle) const {
    // Erased children that are still linked count as present here, whereas NoLiveChild ignores
    // them.
    return spangle == nullptr || spangle->GetFirstChild() == nullptr;
}

// Asking has a side effect: the first query after the time is up marks the core done and flags the
// spangle.
int CorForester::IsFinished() {
    if (m_pParams == nullptr || IsFailed()) {
        return 0;
    }
    const LwkForesterParams* p = m_pParams;
    // A negative lifetime sets no limit. A lifetime of 0 left m_endTime at -1, so the core is
    // finished at the first query, while a drawn lifetime of 60 ends it once m_elapsed reaches 60.
    bool finished = (m_state & LWK_FOREST_DONE) != 0 || (p->lifetime >= 0.0f && m_elapsed >= m_endTime) ||
                    (p->end >= 0.0f && m_pOwner->GetParamA() + m_elapsed >= m_pOwner->GetParamB());
    if (!finished) {
        return 0;
    }
    Finish(m_pOwner);
    // With the linger flag the core has stopped spawning but reports unfinished until the children
    // are gone.
    if (m_pNode != nullptr && (m_pNode->flags & LWK_NODE_LINGER) != 0 && !ChildrenGone(m_pOwner)) {
        return 0;
    }
    return 1;
}

void CorForester::Sweep(LwkSpangle* spangle) {
    if (IsFailed() || m_treeTop == 0 || spangle == nullptr) {
        return;
    }
    // The pending bit comes from the latest evaluation of the entries, so a spangle whose children
    // have all died between two spawns is kept.
    if ((spangle->GetStateFlags() & LWK_SF_HAS_CHILD) == 0 || (m_state & LWK_FOREST_PENDING) != 0) {
        return;
    }
    if (NoLiveChild(spangle)) {
        spangle->Erase();
    }
}

// Adds a new schedule entry for each child node with the id, or for all of them with -1, and can
// create the first spangles at once. Returns the spangle of the last child node that produced one;
// null may just mean that creation was left to PreUpdate.
LwkSpangle* CorForester::CreateChildren(int32_t id, int32_t multiplier, int32_t createNow, int32_t stateId,
                                        int32_t instance) {
    if (IsFailed() || m_pNode == nullptr || m_ppChains == nullptr) {
        return nullptr;
    }
    LwkSpangle* result = nullptr;
    ForEachChildNode(m_pOwner->GetData(), m_pNode, [&](const LwkSpangleNodeData* child, uint32_t i) {
        if (i >= m_childCount) {
            return false;
        }
        if (id != -1 && child->nodeId != id) {
            return true;
        }
        LwkForestEntry* entry = MakeEntry(child, multiplier, stateId, instance);
        if (entry == nullptr) {
            return true;
        }
        LwkForestEntry* chain = m_ppChains[i];
        // Entries made in the same frame queue up, so two requests in one frame both take effect.
        // In a later frame the new entry replaces the old chain together with its remaining
        // repeats, auto-started ones included.
        if (chain != nullptr && chain->creationFrame == m_frameCounter) {
            while (chain->next != nullptr) {
                chain = chain->next;
            }
            chain->next = entry;
        } else {
            FreeChain(chain);
            m_ppChains[i] = entry;
        }
        // With -1, which addresses all child nodes, only those flagged for auto-start are created
        // at once; the others just get their entry. A specific id is created regardless of the
        // flag.
        if (createNow != 0 && (id >= 0 || (child->flags & LWK_NODE_AUTO_START) != 0)) {
            // Spawning directly bypasses the start delay and the chance draw; the entry is then
            // marked so that its first due spawn is not made a second time.
            LwkSpangle* s = Spawn(entry, 1, true);
            if (s != nullptr) {
                s->BroadcastMessage(-1, multiplier, createNow, stateId, instance);
                result = s;
            }
            entry->flags |= LWK_ENTRY_CREATED_NOW;
        }
        return true;
    });
    return result;
}

void CorForester::EraseMatching(int32_t id, int32_t instance, bool byInstance) {
    if (IsFailed()) {
        return;
    }
    for (LwkSpangle* c = m_pOwner->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
        if (!IsLive(c) || (id != -1 && c->GetNodeId() != id)) {
            continue;
        }
        // A child whose own instance is -1 belongs to no instance in particular and is erased for
        // any requested one.
        if (byInstance && c->GetInstance() != instance && c->GetInstance() != -1) {
            continue;
        }
        c->Erase();
    }
}

void CorForester::EraseChildrenByKey(int32_t id, int32_t instance) {
    EraseMatching(id, instance, true);
}

void CorForester::EraseChildren(int32_t id) {
    EraseMatching(id, -1, false);
}

void CorForester::Flush() {
    if (IsFailed()) {
        return;
    }
    m_state |= LWK_FOREST_FLUSHED;
    if (m_ppChains == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < m_childCount; ++i) {
        for (LwkForestEntry* e = m_ppChains[i]; e != nullptr; e = e->next) {
            int32_t n = DueCount(e);
            if (n > 0) {
                Spawn(e, n, false);
            }
        }
    }
}

// Muting reaches the entries that exist now. One made later by CreateChildren starts with clear
// flags and spawns again.
void CorForester::SetChildSpawn(int32_t id, int32_t enable) {
    if (IsFailed() || m_ppChains == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < m_childCount; ++i) {
        for (LwkForestEntry* e = m_ppChains[i]; e != nullptr; e = e->next) {
            if (id != -1 && e->node->nodeId != id) {
                continue;
            }
            if (enable == 0) {
                e->flags |= LWK_ENTRY_MUTED;
            } else {
                e->flags &= ~LWK_ENTRY_MUTED;
            }
        }
    }
}

// ---- CorForesterRoot ----------------------------------------------------------------------

CorForesterRoot::CorForesterRoot(LwkSpangle* spangle, int32_t treeTop, int32_t stateId, int32_t instance)
    : CorForester(spangle, treeTop, stateId, instance, false), m_endMode(0) {
    SetTag(LWK_TAG('F', 'S', 'T', 'R'));
    if (spangle != nullptr) {
        m_endMode = LwkGetRootEndMode(spangle->GetData(), m_pNode);
    }
}

LwkCore* CorForesterRoot::Create(LwkSpangle* spangle, int32_t treeTop, int32_t stateId, int32_t instance) {
    return new CorForesterRoot(spangle, treeTop, stateId, instance);
}

void CorForesterRoot::PreUpdate(LwkSpangle*) {
    ++m_frameCounter;
    if (IsFailed() || (m_state & LWK_FOREST_DONE) != 0) {
        return;
    }
    m_state &= ~LWK_FOREST_PENDING;
    // Chains can be missing when the node has no children or their allocation failed; the pending
    // bit then stays clear.
    if (m_ppChains == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < m_childCount; ++i) {
        for (LwkForestEntry* e = m_ppChains[i]; e != nullptr; e = e->next) {
            int32_t n = DueCount(e);
            if (n > 0) {
                Spawn(e, n, false);
            }
        }
    }
}

void CorForesterRoot::Update(LwkSpangle*) {}

// Moves the clocks but, unlike the forester version, neither asks IsFinished nor erases the
// spangle.
void CorForesterRoot::PostUpdate(LwkSpangle* spangle) {
    if (IsFailed() || (m_state & LWK_FOREST_DONE) != 0) {
        return;
    }
    AdvanceClocks(spangle);
    float step = spangle != nullptr ? spangle->GetTimeStep() : 1.0f;
    if (m_ppChains != nullptr) {
        for (uint32_t i = 0; i < m_childCount; ++i) {
            LwkForestEntry* e = m_ppChains[i];
            if (e != nullptr && (e->flags & LWK_ENTRY_STARTED) != 0) {
                e->localTime += step;
            }
        }
    }
}

int CorForesterRoot::IsFinished() {
    if (IsFailed()) {
        return 0;
    }
    if ((m_state & LWK_FOREST_DONE) != 0) {
        return 1;
    }
    // Any other end mode keeps the root running, even with no children left.
    if (m_endMode == LWK_ROOT_END_NO_CHILDREN && ChildrenGone(m_pOwner)) {
        Finish(m_pOwner);
        return 1;
    }
    return 0;
}

void CorForesterRoot::Sweep(LwkSpangle* spangle) {
    if (IsFailed() || m_treeTop == 0 || spangle == nullptr) {
        return;
    }
    if ((spangle->GetStateFlags() & LWK_SF_HAS_CHILD) == 0 || (m_state & LWK_FOREST_PENDING) != 0) {
        return;
    }
    if (NoLiveChild(spangle) && m_endMode == LWK_ROOT_END_NO_CHILDREN) {
        // The root is flagged as finished here instead of being erased, as an ordinary forester
        // would be.
        spangle->AddFlags(LWK_SPANGLE_FINISHED);
    }
}

// ---- CorCoding ----------------------------------------------------------------------------

CorCoding::CorCoding(LwkSpangle* spangle, int32_t treeTop, int32_t stateId, int32_t instance)
    : CorForester(spangle, treeTop, stateId, instance, true) {
    SetTag(LWK_TAG('F', 'S', 'T', 'C'));
}

LwkCore* CorCoding::Create(LwkSpangle* spangle, int32_t treeTop, int32_t stateId, int32_t instance) {
    return new CorCoding(spangle, treeTop, stateId, instance);
}

void CorCoding::PreUpdate(LwkSpangle*) {
    // The counter still has to advance, as CreateChildren uses it to tell entries of this frame
    // from older ones.
    ++m_frameCounter;
}

void CorCoding::Update(LwkSpangle*) {}

void CorCoding::PostUpdate(LwkSpangle* spangle) {
    if (IsFailed()) {
        return;
    }
    AdvanceClocks(spangle);
}

void CorCoding::Sweep(LwkSpangle*) {}

int CorCoding::IsFinished() {
    return (m_state & LWK_FOREST_DONE) != 0 ? 1 : 0;
}

// ---- CorArbiter ---------------------------------------------------------------------------

CorArbiter::CorArbiter(LwkSpangle* spangle, int32_t treeTop, int32_t, int32_t)
    : LwkCore(treeTop), m_pOwner(spangle), m_pNode(nullptr), m_pParams(nullptr) {
    SetTag(LWK_TAG('F', 'E', 'S', 'T'));
    if (spangle == nullptr) {
        SetFailed();
        return;
    }
    m_pNode = spangle->GetNode();
    LwkSglDataControl* data = spangle->GetData();
    m_pParams = LwkGetForesterParams(data, m_pNode);
    ForEachChildNode(data, m_pNode, [&](const LwkSpangleNodeData* child, uint32_t) {
        const LwkForesterParams* p = LwkGetForesterParams(data, child);
        // Only child nodes with a whole parameter block and at least one flag set get a cut at
        // construction; the rest wait for CreateChildren.
        if (p != nullptr && p->flags != 0) {
            LwkSpangle* cut = MakeCut(child);
            // MakeCut stores the child's type id as the instance, so this tests whether the child
            // node itself is of type 6.
            if (cut != nullptr && cut->GetInstance() == 6) {
                cut->AddFlags(0x0008);
            }
        }
        return true;
    });
}

LwkCore* CorArbiter::Create(LwkSpangle* spangle, int32_t treeTop, int32_t stateId, int32_t instance) {
    return new CorArbiter(spangle, treeTop, stateId, instance);
}

// Builds the child with the factory of type 6 whatever type its node names; the node's own type id
// travels along as the instance number.
LwkSpangle* CorArbiter::MakeCut(const LwkSpangleNodeData* child) {
    LwkSpangleFactory factory = LwkFindSpangleFactory(6);
    if (factory == nullptr) {
        return nullptr;
    }
    LwkSpangleCreateParams cp;
    cp.instance = int32_t(child->typeId);
    cp.paramA = 0.0f;
    cp.paramB = -1.0f;
    cp.paramC = 0;
    cp.paramD = 0;
    cp.treeTop = 0;
    cp.paramE = 0;
    cp.initialState = -1;
    return factory(m_pOwner, m_pOwner->GetData(), child, &cp);
}

// Creates a cut for the first child node with this id. The multiplier, state and instance
// arguments are ignored, and -1 is compared like any other id instead of meaning all.
LwkSpangle* CorArbiter::CreateChildren(int32_t id, int32_t, int32_t, int32_t, int32_t) {
    if (IsFailed()) {
        return nullptr;
    }
    const LwkSpangleNodeData* found = nullptr;
    ForEachChildNode(m_pOwner->GetData(), m_pNode, [&](const LwkSpangleNodeData* child, uint32_t) {
        if (child->nodeId == id) {
            found = child;
            return false;
        }
        return true;
    });
    if (found != nullptr) {
        return MakeCut(found);
    }
    // Passed on to the owner's children (the owner's own broadcast would come back here).
    LwkSpangle* result = nullptr;
    for (LwkSpangle* c = m_pOwner->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
        if ((c->GetStateFlags() & LWK_SF_SKIP_BROADCAST) != 0) {
            // Clearing the mark makes the skip last for one broadcast; the next one reaches this
            // child again.
            c->SetStateFlags(~LWK_SF_SKIP_BROADCAST, 0, 0);
            continue;
        }
        LwkSpangle* s = c->BroadcastMessage(id, 1, 1, -1, -1);
        // The first spangle found is kept, but the loop goes on so that the remaining children get
        // the message too.
        if (result == nullptr) {
            result = s;
        }
    }
    return result;
}

// ---- CorFeel ------------------------------------------------------------------------------

CorFeel::CorFeel(LwkSpangle* spangle, int32_t treeTop, int32_t, int32_t)
    : LwkCore(treeTop), m_pOwner(spangle), m_pNode(nullptr), m_pParams(nullptr), m_endMode(0),
      m_feelState(0) {
    SetTag(LWK_TAG('A', 'F', 'F', 'S'));
    if (spangle == nullptr) {
        SetFailed();
        return;
    }
    m_pNode = spangle->GetNode();
    m_pParams = LwkGetForesterParams(spangle->GetData(), m_pNode);
    m_endMode = LwkGetRootEndMode(spangle->GetData(), m_pNode);
}

LwkCore* CorFeel::Create(LwkSpangle* spangle, int32_t treeTop, int32_t stateId, int32_t instance) {
    return new CorFeel(spangle, treeTop, stateId, instance);
}

void CorFeel::PreUpdate(LwkSpangle*) {
    // Bit 1 holds back Sweep while it is set and is dropped at the start of each frame; bit 2
    // marks the core as finished and is not cleared here.
    m_feelState &= ~1u;
}

void CorFeel::PostUpdate(LwkSpangle* spangle) {
    if (IsFailed()) {
        return;
    }
    AdvanceClocks(spangle);
}

int CorFeel::IsFinished() {
    if (IsFailed()) {
        return 0;
    }
    if ((m_feelState & 2u) != 0) {
        return 1;
    }
    if (m_endMode == LWK_ROOT_END_NO_CHILDREN && m_pOwner->GetFirstChild() == nullptr) {
        // Remembered so that the core stays finished even if children are added afterwards.
        m_feelState |= 2u;
        m_pOwner->SetStateFlags(~0u, LWK_SF_FINISHED, 0);
        return 1;
    }
    return 0;
}

void CorFeel::Sweep(LwkSpangle* spangle) {
    if (IsFailed() || m_treeTop == 0 || spangle == nullptr) {
        return;
    }
    if ((spangle->GetStateFlags() & LWK_SF_HAS_CHILD) == 0 || (m_feelState & 1u) != 0) {
        return;
    }
    if (NoLiveChild(spangle) && m_endMode == LWK_ROOT_END_NO_CHILDREN) {
        spangle->AddFlags(LWK_SPANGLE_FINISHED);
    }
}

// Works without schedule entries: each matching child node gets one spangle at once, with no
// delay, chance or repeats. The multiplier and the create-now switch are not applied to that
// spangle but passed on to its own children, and the last spangle created is returned.
LwkSpangle* CorFeel::CreateChildren(int32_t id, int32_t multiplier, int32_t createNow, int32_t stateId,
                                    int32_t instance) {
    if (IsFailed()) {
        return nullptr;
    }
    LwkSpangle* result = nullptr;
    ForEachChildNode(m_pOwner->GetData(), m_pNode, [&](const LwkSpangleNodeData* child, uint32_t i) {
        if (id != -1 && child->nodeId != id) {
            return true;
        }
        LwkSpangleFactory factory = LwkFindSpangleFactory(child->typeId);
        if (factory == nullptr) {
            return true;
        }
        LwkSpangleCreateParams cp;
        cp.instance = 0;
        cp.paramA = 0.0f;
        cp.paramB = -1.0f;
        cp.paramC = 0;
        cp.paramD = int32_t(i);
        cp.treeTop = 0;
        cp.paramE = 0;
        cp.initialState = -1;
        LwkSpangle* s = factory(m_pOwner, m_pOwner->GetData(), child, &cp);
        if (s != nullptr) {
            s->BroadcastMessage(-1, multiplier, createNow, stateId, instance);
            result = s;
        }
        return true;
    });
    return result;
}

// ---- CorFeelRoot --------------------------------------------------------------------------

namespace {
// The pointer position remembered by the feel roots.
float g_feelPointer[2] = {0.0f, 0.0f};
} // namespace

// Without a mouse the core is marked failed, so Update returns before it would use the null
// pointer.
CorFeelRoot::CorFeelRoot(LwkSpangle* spangle, int32_t treeTop, int32_t stateId, int32_t instance)
    : CorFeel(spangle, treeTop, stateId, instance), m_pMouse(LwkGetMouse()) {
    SetTag(LWK_TAG('A', 'F', 'F', 'R'));
    if (m_pMouse == nullptr) {
        SetFailed();
    }
}

LwkCore* CorFeelRoot::Create(LwkSpangle* spangle, int32_t treeTop, int32_t stateId, int32_t instance) {
    return new CorFeelRoot(spangle, treeTop, stateId, instance);
}

void CorFeelRoot::Update(LwkSpangle*) {
    // Without a pointer device the core is failed.
    if (IsFailed()) {
        return;
    }
    // The position is refreshed only while button 0 reports a repeat; in other frames the last
    // stored one is printed again.
    if (m_pMouse->IsRepeat(0) != 0) {
        m_pMouse->GetPosition(&g_feelPointer[0], &g_feelPointer[1], nullptr);
    }
    LwkDebugPrint(20, 20, "[%.0f, %.0f]", double(g_feelPointer[0]), double(g_feelPointer[1]));
}

void CorFeelRoot::PostUpdate(LwkSpangle* spangle) {
    if (IsFailed()) {
        return;
    }
    if (IsFinished() != 0 && spangle != nullptr) {
        spangle->Erase();
    }
}

int CorFeelRoot::IsFinished() {
    return (m_feelState & 2u) != 0 ? 1 : 0;
}

// ---- registration -------------------------------------------------------------------------

int32_t LwkRegisterStandardCores() {
    int32_t n = 0;
    n += LwkRegisterCoreType(&CorForester::Create, &CorForester::TypeId);
    n += LwkRegisterCoreType(&CorArbiter::Create, &CorArbiter::TypeId);
    n += LwkRegisterCoreType(&CorForesterRoot::Create, &CorForesterRoot::TypeId);
    n += LwkRegisterCoreType(&CorCoding::Create, &CorCoding::TypeId);
    n += LwkRegisterCoreType(&CorFeelRoot::Create, &CorFeelRoot::TypeId);
    n += LwkRegisterCoreType(&CorFeel::Create, &CorFeel::TypeId);
    return n;
}
