/*
 * Implements the scene-tree node: construction from loaded node records, child links, state
 * changes, momentum slots, matrix placement, anchors and teardown, plus the root node type kept at
 * the end. A constructor links the node to its parent, makes its core, then its essences and its
 * first, state and last slot lists. RunMomentums runs those lists and gathers the state list's
 * movement in the local matrix, and SetState can carry that movement into the state matrix that
 * UpdateWorldMatrix folds into the world matrix. State requests made while momentums run are
 * queued and carried out once the running flag is cleared. Children, core, essences, slots and the
 * helper matrices belong to the node, while world matrix storage is supplied by the derived class.
 */
#include "kernel/lwk_spangle.h"

#include "behaviour/lwk_momentum.h"
#include "common/esc_matrix.h"
#include "common/lw_variant.h"
#include "common/lwk_camera.h"
#include "common/lwk_env.h"
#include "common/lwk_essence.h"
#include "common/lwk_geometry.h"
#include "common/lwk_math.h"
#include "common/lwk_startup.h"
#include "common/lwk_texture_list.h"
#include "kernel/lwk_anchor.h"
#include "kernel/lwk_core.h"
#include "kernel/lwk_registry.h"
#include "kernel/lwk_tree.h"

#include <cstring>

namespace {

// Flips at each construction, so spangles made one after another get alternating parity: after a
// reset to 0 the first gets 1, the second 0, the third 1.
uint8_t g_parityToggle = 0;

// The creation serial counter of every spangle (0 is never handed out).
uint64_t g_nextSerial = 1;

// Chains of loaded records are walked at most this far (a guard against cyclic data).
constexpr int32_t kMaxChain = 65536;

float* NewMatrix() {
    return static_cast<float*>(LwkAllocData(16 * sizeof(float), 0, __FILE__, __LINE__));
}

// Takes the pointer by reference and nulls it, so a second call does nothing and the null tests on
// the optional matrices stay valid.
void FreeMatrix(float*& m) {
    if (m) {
        LwkFreeData(m, __FILE__, __LINE__);
        m = nullptr;
    }
}

void CopyMatrix(float* dst, const float* src) {
    std::memcpy(dst, src, 16 * sizeof(float));
}

// Keeps the translation row and makes the rest identity.
void KeepTranslation(float* m) {
    // Saved first, because the identity call overwrites the translation row at 12 to 14.
    float t[3] = {m[12], m[13], m[14]};
    LwkMatrixIdentity(m);
    m[12] = t[0];
    m[13] = t[1];
    m[14] = t[2];
    m[15] = 1.0f;
}

} // namespace

void LwkSpangle::ResetParityToggle(uint8_t value) {
    g_parityToggle = value & 1;
}

// The environment's frame toggle, from the owned environment when there is one and otherwise from
// the current one; 0 without either. It is not the per-spangle m_parity, which is fixed at
// construction.
uint8_t LwkSpangle::GetFrameParity() {
    LwkEnv* env = LwkGetOwnedEnv();
    if (!env) {
        env = LwkGetEnv();
    }
    return env ? env->GetToggle() : 0;
}

// ---- construction ------------------------------------------------------------------------------

void LwkSpangle::InitFields(LwkSpangle* parent) {
    SetTag(LWK_TAG('L', 'W', 'S', 'B'));
    // Lets ContainsSpangle tell this spangle from a later one that was allocated at the same
    // address.
    m_serial = g_nextSerial++;
    m_instance = -1;
    m_number = -1;
    // Copied once from the parent; later changes to the parent's options reach existing children
    // only through a recursive SetDrawOptions.
    m_drawOptions = parent ? parent->m_drawOptions : 0;
    m_pTextureList = nullptr;
    m_pCore = nullptr;
    m_ppEssences = nullptr;
    m_essenceCount = 0;
    m_pFirstList = nullptr;
    m_firstCount = 0;
    m_pStateList = nullptr;
    m_stateCount = 0;
    m_pLastList = nullptr;
    m_lastCount = 0;
    m_pRequests = nullptr;
    m_pRetired = nullptr;
    m_treeIndex = -1;
    m_savedTreeIndex = -1;
    m_pFirstChild = nullptr;
    m_pPrevSibling = nullptr;
    m_pNextSibling = nullptr;
    m_pParent = parent;
    m_pLastChild = nullptr;
    // Placement follows the parent until SetCoordinateParent names another spangle;
    // ResetCoordinateUsers returns to this default when that spangle goes.
    m_pCoordinateParent = parent;
    m_ppCollected = nullptr;
    m_collectedCount = 0;
    m_pAnchor = nullptr;
    LwkMatrixIdentity(m_localMatrix);
    m_pStateMatrix = nullptr;
    m_pOffsetMatrix = nullptr;
    m_pFrozenMatrix = nullptr;
    // Stays null until the derived class hands over its storage, after this constructor has
    // finished. Code reached from the base constructor must therefore cope with a spangle that has
    // no world matrix.
    m_pWorldMatrix = nullptr;
    m_pParams = nullptr;
    m_stateFlags = LWK_SF_INITIAL;
    m_timeStep = 1.0f;
    m_paramA = -1.0f;
    m_paramB = -1.0f;
    m_paramC = 1;
    m_paramD = 0;
    m_paramE = 0;
    m_stateIndex = 0;
    m_paramCount = 0;
    m_sortFlag = 0;
    m_coordinateMode = 0;
    m_coordinateTranslationOnly = 0;
    m_coordinateIndex = 0;
    m_perfFileId = -1;
    m_updateMicros = 0;
    m_drawMicros = 0;
    m_sortBits = 1;
    m_drawLayer = 5;
    m_nodeByte = 0;
    g_parityToggle ^= 1;
    m_parity = g_parityToggle;
    m_treeTop = 0;
    // The child gets an empty list of its own, not the parent's, so each destructor can delete its
    // list without sharing.
    if (parent && parent->m_pTextureList) {
        m_pTextureList = new LwTextureList();
    }
}

LwkSpangle::LwkSpangle() : m_pData(nullptr), m_pNode(nullptr) {
    InitFields(nullptr);
    AddFlags(LWK_SPANGLE_READY);
}

// Builds a spangle from a loaded node record. The order matters: the parent link comes before the
// core factory, so the core sees a connected spangle; the core comes before the slots, since
// InstantiateSlot reads its clock; the essences come before the slots, since momentum factories
// receive the essence array.
LwkSpangle::LwkSpangle(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                       const LwkSpangleCreateParams* params)
    : m_pData(data), m_pNode(node) {
    InitFields(parent);
    int32_t initialState = -1;
    if (params) {
        m_instance = params->instance;
        m_paramA = params->paramA;
        m_paramB = params->paramB;
        m_paramC = params->paramC;
        m_paramD = params->paramD;
        m_paramE = params->paramE;
        m_treeTop = params->treeTop;
        initialState = params->initialState;
        // m_stateIndex is still 0 here, so states with a required state do not count as full
        // matches. The fail value 0 makes an unknown id end at index 0 instead of -1.
        m_stateIndex = ResolveState(initialState, 0);
    }
    if (node) {
        m_coordinateMode = node->coordInherit;
        m_coordinateTranslationOnly = node->translationOnly;
        m_coordinateIndex = node->coordTargetIndex;
        // A tree-top node takes the index of the outermost spangle, other nodes that of their
        // nearest tree-top ancestor, and -1 stands for none. ApplyAnchors and RefreshAnchors later
        // select the data's current group with this index.
        if (node->typeId == LWK_SPANGLE_TYPE_ROOT) {
            LwkSpangle* top = parent ? parent->GetRoot() : nullptr;
            m_treeIndex = top ? top->m_treeIndex : -1;
        } else {
            LwkSpangle* top = parent ? parent->FindTreeTop() : nullptr;
            m_treeIndex = top ? top->m_treeIndex : -1;
        }
        ResetDrawLayer();
        m_nodeByte = uint8_t(node->sortPriority & 0xFF);
    } else {
        LwkSpangle* top = parent ? parent->GetRoot() : nullptr;
        m_treeIndex = top ? top->m_treeIndex : -1;
        m_drawLayer = parent ? parent->m_drawLayer : 5;
    }
    LinkToParent();
    if (node && LwkGetCoreRegistry()) {
        const LwkSglCore* core = node->core.get();
        if (core) {
            LwkCoreFactory factory = LwkFindCoreFactory(core->typeId);
            if (factory) {
                m_pCore = factory(this, m_treeTop, initialState, m_instance);
            }
        }
    }
    // A tree-top creation stops here with its core, without essences, state slots or first and
    // last lists. The core factory was given both treeTop and the initial state id.
    if (m_treeTop == 0) {
        BuildEssences();
        // keepMatrix is 1 because no state was left, so there is no movement to carry over.
        SetState(m_stateIndex, 1);
        if (node) {
            BuildSlots(node->firstBehaviours.get(), &m_pFirstList, &m_firstCount);
            BuildSlots(node->lastBehaviours.get(), &m_pLastList, &m_lastCount);
            if (node->flags & LWK_NODE_SHOW_ON_STATE) {
                m_stateFlags &= ~LWK_SF_HIDDEN;
            }
        }
    }
    AddFlags(LWK_SPANGLE_READY);
}

// Builds a spangle without a node record, with essenceCount places that SetEssence can fill later.
// With no node there are no states: ResolveState returns 0 and SetState finds no record and
// returns.
LwkSpangle::LwkSpangle(LwkSpangle* parent, LwkSglDataControl* data, int32_t instance, int32_t essenceCount)
    : m_pData(data), m_pNode(nullptr) {
    InitFields(parent);
    m_instance = instance;
    LwkSpangle* top = parent ? parent->GetRoot() : nullptr;
    m_treeIndex = top ? top->m_treeIndex : -1;
    m_drawLayer = parent ? parent->m_drawLayer : 5;
    LinkToParent();
    if (essenceCount > 0) {
        m_ppEssences = LwkNewArray<LwkEssence*>(size_t(essenceCount));
        if (m_ppEssences) {
            // Set only once the array exists, so a failed allocation leaves a count of 0 and loops
            // over the essences stay off the null array.
            m_essenceCount = essenceCount;
        }
    }
    if (LwkGetCoreRegistry()) {
        LwkCoreFactory factory = LwkFindCoreFactory(LWK_CORE_CODING);
        if (factory) {
            m_pCore = factory(this, 0, -1, instance);
        }
    }
    AddFlags(LWK_SPANGLE_READY);
}

// Appends at the end of the parent's child list. m_pLastChild stays null while there is one child
// and is set from the second on: adding A sets the first child, adding B sets A's next, B's
// previous and the last child to B. The unlinking in the destructor keeps the same convention.
void LwkSpangle::LinkToParent() {
    LwkSpangle* parent = m_pParent;
    if (!parent) {
        return;
    }
    if (!parent->m_pFirstChild) {
        parent->m_pFirstChild = this;
    } else {
        LwkSpangle* last = parent->m_pLastChild ? parent->m_pLastChild : parent->m_pFirstChild;
        last->m_pNextSibling = this;
        m_pPrevSibling = last;
        parent->m_pLastChild = this;
    }
    parent->m_stateFlags |= LWK_SF_HAS_CHILD;
}

// Counts the record chain first, then creates one essence per record in chain order, so an
// essence's index equals its record's place in the chain.
void LwkSpangle::BuildEssences() {
    if (!m_pNode) {
        return;
    }
    int32_t count = 0;
    for (const LwkEssenceRef* ref = m_pNode->essences.get(); ref && count < kMaxChain;
         ref = ref->next.get()) {
        ++count;
    }
    if (count == 0) {
        return;
    }
    m_ppEssences = LwkNewArray<LwkEssence*>(size_t(count));
    if (!m_ppEssences) {
        return;
    }
    m_essenceCount = count;
    LwkEscDispatcher* registry = LwkGetEscDispatcher();
    int32_t i = 0;
    for (const LwkEssenceRef* ref = m_pNode->essences.get(); ref && i < count; ref = ref->next.get(), ++i) {
        // A missing registry leaves null at this index rather than closing the gap, so later
        // indices still match their records. Readers of the array must test for null.
        m_ppEssences[i] = registry ? registry->Create(this, m_pData, ref) : nullptr;
    }
}

// Tears down from the outside in: coordinate users are redirected while the tree is still whole,
// then children go, then the link to the parent, and then the owned objects. The core and the
// momentum slots are deleted before the essences, because momentum factories were given the
// essence array.
LwkSpangle::~LwkSpangle() {
    if (m_stateFlags & LWK_SF_COORD_TARGET) {
        // Must come before the unlinking, because GetRoot climbs through m_pParent. Afterwards the
        // walk would start at this spangle and miss users elsewhere in the tree.
        ResetCoordinateUsers(GetRoot());
    }
    DeleteChildren();
    // A first child deleted by DeleteChildren carries the deleting flag and skips this block; its
    // parent clears the child pointers itself.
    if (!(m_stateFlags & LWK_SF_DELETING) && m_pParent) {
        LwkSpangle* parent = m_pParent;
        if (parent->m_pFirstChild == this) {
            parent->m_pFirstChild = m_pNextSibling;
        }
        if (m_pPrevSibling) {
            m_pPrevSibling->m_pNextSibling = m_pNextSibling;
        }
        if (m_pNextSibling) {
            m_pNextSibling->m_pPrevSibling = m_pPrevSibling;
        }
        if (parent->m_pLastChild == this) {
            parent->m_pLastChild = m_pPrevSibling;
        }
        // With zero or one child left, the last pointer goes back to null as LinkToParent expects.
        // Deleting A from A, B makes B the first child, and the last pointer, which still named B,
        // is cleared.
        if (!parent->m_pFirstChild || !parent->m_pFirstChild->m_pNextSibling) {
            parent->m_pLastChild = nullptr;
        }
        m_pParent = nullptr;
        m_pPrevSibling = nullptr;
        m_pNextSibling = nullptr;
    }
    if (m_ppCollected) {
        LwkFreeData(m_ppCollected, __FILE__, __LINE__);
        m_ppCollected = nullptr;
    }
    delete m_pCore;
    m_pCore = nullptr;
    // Moves the current state's slots onto the retired list, so that the next call destroys them
    // together with those of earlier states.
    RetireStateList();
    DestroyRetired();
    if (m_pNode) {
        DestroySlots(m_pFirstList, m_firstCount);
        DestroySlots(m_pLastList, m_lastCount);
    }
    m_pFirstList = m_pLastList = nullptr;
    m_firstCount = m_lastCount = 0;
    if (m_ppEssences) {
        for (int32_t i = 0; i < m_essenceCount; ++i) {
            delete m_ppEssences[i];
        }
        LwkDeleteArray(m_ppEssences);
        m_ppEssences = nullptr;
    }
    while (m_pRequests) {
        LwkStateRequest* next = m_pRequests->next;
        LwkFreeObject(m_pRequests, __FILE__, __LINE__);
        m_pRequests = next;
    }
    FreeMatrix(m_pStateMatrix);
    FreeMatrix(m_pOffsetMatrix);
    FreeMatrix(m_pFrozenMatrix);
    delete m_pAnchor;
    m_pAnchor = nullptr;
    delete m_pTextureList;
    m_pTextureList = nullptr;
}

// Gives spangles placed relative to this one their tree parent as coordinate parent again, so none
// below root keeps a pointer to it. Own children that used it simply stay with it, as it is their
// parent too.
void LwkSpangle::ResetCoordinateUsers(LwkSpangle* root) {
    // Iterative walk over the whole tree below root (root included).
    for (LwkSpangle* s = root; s;) {
        if (s != this && s->m_pCoordinateParent == this) {
            s->m_pCoordinateParent = s->m_pParent;
        }
        if (s->m_pFirstChild) {
            s = s->m_pFirstChild;
            continue;
        }
        // No child to descend into: climb until an ancestor has a next sibling. The climb stops at
        // root, so root's own siblings are not visited.
        while (s && s != root && !s->m_pNextSibling) {
            s = s->m_pParent;
        }
        if (!s || s == root) {
            break;
        }
        s = s->m_pNextSibling;
    }
}

// Requires that a deleted child unlinks itself, since the loop ends only when the first child has
// no next sibling. With children A, B, C it deletes B, then C, and A last.
void LwkSpangle::DeleteChildren() {
    if (!m_pFirstChild) {
        return;
    }
    // The later children unlink themselves; the first goes last without unlinking.
    while (m_pFirstChild->m_pNextSibling) {
        delete m_pFirstChild->m_pNextSibling;
    }
    LwkSpangle* first = m_pFirstChild;
    // Set before the delete so that the destructor leaves the links alone; the two pointers are
    // cleared below.
    first->m_stateFlags |= LWK_SF_DELETING;
    delete first;
    m_pFirstChild = nullptr;
    m_pLastChild = nullptr;
}

// ---- momentum slots ---------------------------------------------------------------------------

void LwkSpangle::InitSlot(LwkMomentumSlot* slot, const LwkSglBehaviour* record) {
    slot->record = record;
    slot->key = int32_t(record->slotWord);
    slot->flags = LWK_MSLOT_INITIALISED;
    // The maximum is raised by 1 before flooring so that it can come up itself: with 10 and 20 the
    // draw covers 10 to 21, and a drawn 20.6 becomes 20. A maximum of 0 or less means the plain
    // start value.
    slot->start = record->startFrameMax > 0.0f
                      ? LwkFloorF(LwkRandomRangeF(record->startFrame, record->startFrameMax + 1.0f))
                      : record->startFrame;
    slot->length = record->endFrameMax > 0.0f
                       ? LwkFloorF(LwkRandomRangeF(record->endFrame, record->endFrameMax + 1.0f))
                       : record->endFrame;
    InstantiateSlot(slot);
}

// Creates the slot's momentum once its start is reached on the core's state clock. Calling it
// again is harmless: an existing object or an expired slot returns early, and without a core there
// is no clock, so nothing is created.
void LwkSpangle::InstantiateSlot(LwkMomentumSlot* slot) {
    if (slot->object || (slot->flags & LWK_MSLOT_EXPIRED) || !slot->record || !m_pCore) {
        return;
    }
    // Written as a negated comparison so that a start that is not a number also counts as not due.
    if (!(slot->start <= m_pCore->GetStateElapsed())) {
        return;
    }
    LwkMomentumFactory factory = LwkFindMomentumFactory(slot->record->typeId);
    // An unregistered type leaves the object null without marking the slot, so a later call looks
    // the factory up again.
    if (factory) {
        slot->object = factory(this, slot->record, m_ppEssences, m_essenceCount);
    }
}

// Makes an array of at most count slots from a record chain. The chain may be shorter than the
// stated count, so its real length is measured first: a count of 5 over 3 records gives 3 slots.
// Null when there are none or the allocation fails.
LwkMomentumSlot* LwkSpangle::MakeSlots(const LwkSglBehaviour* first, int32_t count) {
    if (!first || count <= 0) {
        return nullptr;
    }
    int32_t available = 0;
    for (const LwkSglBehaviour* r = first; r && available < count && available < kMaxChain;
         r = r->next.get()) {
        ++available;
    }
    if (available == 0) {
        return nullptr;
    }
    LwkMomentumSlot* slots = LwkNewArray<LwkMomentumSlot>(size_t(available));
    if (!slots) {
        return nullptr;
    }
    const LwkSglBehaviour* r = first;
    for (int32_t i = 0; i < available; ++i, r = r->next.get()) {
        InitSlot(&slots[i], r);
    }
    return slots;
}

void LwkSpangle::BuildSlots(const LwkSglBehaviourList* list, LwkMomentumSlot** out, int32_t* count) {
    *out = nullptr;
    *count = 0;
    if (!list) {
        return;
    }
    // The unsigned count is capped before the cast, so a huge loaded value cannot turn negative.
    LwkMomentumSlot* slots =
        MakeSlots(list->first.get(), int32_t(list->count > uint32_t(kMaxChain) ? kMaxChain : list->count));
    if (slots) {
        *out = slots;
        *count = int32_t(LwkArrayCount(slots));
    }
}

// Creates the momentums whose start has come since the slots were made; it has to be called again
// as the state clock advances.
void LwkSpangle::InstantiateDue(LwkMomentumSlot* slots, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        InstantiateSlot(&slots[i]);
    }
}

// Deletes momentums that have run their length. A slot with start 10 and length 5 ends once the
// clock reaches 14, as frames 10 to 14 are five. The expired mark keeps InstantiateSlot from
// creating it again.
void LwkSpangle::ExpireDue(LwkMomentumSlot* slots, int32_t count) {
    if (!m_pCore) {
        return;
    }
    float clock = m_pCore->GetStateElapsed();
    for (int32_t i = 0; i < count; ++i) {
        LwkMomentumSlot& slot = slots[i];
        // A negative end frame or length means no end, so such a momentum lives until its list is
        // destroyed.
        if (!slot.record || slot.record->endFrame < 0.0f || slot.length < 0.0f) {
            continue;
        }
        if (clock >= slot.start + slot.length - 1.0f) {
            delete slot.object;
            slot.object = nullptr;
            slot.flags |= LWK_MSLOT_EXPIRED;
        }
    }
}

void LwkSpangle::DestroySlots(LwkMomentumSlot* slots, int32_t count) {
    if (!slots) {
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        delete slots[i].object;
        slots[i].object = nullptr;
    }
    LwkDeleteArray(slots);
}

// Detaches the state's slots and parks them on m_pRetired instead of deleting them. Their
// momentums stay alive until DestroyRetired, so a state change does not delete an object whose
// code may still be on the call stack.
void LwkSpangle::RetireStateList() {
    if (!m_pStateList) {
        m_stateCount = 0;
        return;
    }
    auto* node = static_cast<Retired*>(LwkAllocObject(sizeof(Retired), 0, __FILE__, __LINE__));
    if (!node) {
        // Nowhere to keep it: destroyed at once.
        DestroySlots(m_pStateList, m_stateCount);
    } else {
        node->slots = m_pStateList;
        node->count = m_stateCount;
        node->next = m_pRetired;
        m_pRetired = node;
    }
    m_pStateList = nullptr;
    m_stateCount = 0;
}

// Deletes the momentums of states already left. It must not be called while one of them is still
// executing.
void LwkSpangle::DestroyRetired() {
    while (m_pRetired) {
        Retired* next = m_pRetired->next;
        DestroySlots(m_pRetired->slots, m_pRetired->count);
        LwkFreeObject(m_pRetired, __FILE__, __LINE__);
        m_pRetired = next;
    }
}

// ---- states ----------------------------------------------------------------------------------------

int32_t LwkSpangle::GetStateCount() {
    if (!m_pNode || !m_pNode->states.get()) {
        return 0;
    }
    return int32_t(m_pNode->stateCount > uint32_t(INT32_MAX) ? INT32_MAX : m_pNode->stateCount);
}

// The negative test comes before the unsigned comparison, and a null return is the normal answer
// for a spangle without states. SetState relies on it to reject bad indices.
const LwkSglState* LwkSpangle::GetStateRecord(int32_t index) const {
    if (!m_pNode || index < 0 || uint32_t(index) >= m_pNode->stateCount) {
        return nullptr;
    }
    const LwkSglState* states = m_pNode->states.get();
    return states ? &states[index] : nullptr;
}

int32_t LwkSpangle::GetCurrentStateId() {
    const LwkSglState* state = GetStateRecord(m_stateIndex);
    return state ? state->stateId : -1;
}

// Turns a state id into an index into the node's states. Id -2 asks for the current state's follow
// state and -1 for the node's default; an id that is not found falls back to the default. If that
// fails too, the result is -1 when failValue is nonzero and 0 otherwise. A spangle without a node
// gives 0.
int32_t LwkSpangle::ResolveState(int32_t stateId, int32_t failValue) {
    if (!m_pNode) {
        return 0;
    }
    int32_t count = GetStateCount();
    const LwkSglState* states = m_pNode->states.get();
    const LwkSglState* current = GetStateRecord(m_stateIndex);
    int32_t defaultId = m_pNode->defaultState;

    auto find = [&](int32_t wanted) -> int32_t {
        // A state fits if it requires nothing, or if the current state has the required id. From
        // index 0 a requirement is not met, even if the state there has that id.
        auto matches = [&](const LwkSglState& s) {
            return s.stateId == wanted && (s.requiredState == -1 || (m_stateIndex > 0 && current &&
                                                                     current->stateId == s.requiredState));
        };
        // Shortcut for tables where the id equals the index; otherwise the table is searched.
        if (wanted >= 0 && wanted < count && matches(states[wanted])) {
            return wanted;
        }
        // Remembers a record with the right id whose requirement is not met. Such a record is
        // still returned if no better one exists, so the requirement chooses between records of
        // the same id and does not forbid the state. With two records of id 4 at indices 2 and 3,
        // both unmet, the result is 3.
        int32_t last = -1;
        for (int32_t i = 0; i < count; ++i) {
            if (states[i].stateId == wanted) {
                if (matches(states[i])) {
                    return i;
                }
                last = i;
            }
        }
        return last;
    };
    auto known = [&](int32_t id) {
        for (int32_t i = 0; i < count; ++i) {
            if (states[i].stateId == id) {
                return true;
            }
        }
        return false;
    };

    if (stateId == -2) {
        int32_t next = current ? current->followState : -1;
        // A missing or unknown follow state turns into -1, which the next test replaces with the
        // default state.
        stateId = (next >= 0 && known(next)) ? next : -1;
    }
    if (stateId == -1) {
        if (defaultId < 0) {
            return 0;
        }
        stateId = defaultId;
    }
    int32_t index = find(stateId);
    if (index >= 0) {
        return index;
    }
    if (defaultId >= 0) {
        index = find(defaultId);
        if (index >= 0) {
            return index;
        }
    }
    return failValue ? -1 : 0;
}

// Enters a state and rebuilds its slot list, even when the index is the current one, which
// restarts the state's momentums. An invalid index changes nothing. Unless keepMatrix is set, it
// then decides from the new state's carryOver how much of the movement so far survives.
void LwkSpangle::SetState(int32_t index, int32_t keepMatrix) {
    const LwkSglState* state = GetStateRecord(index);
    if (!state) {
        return;
    }
    int32_t old = m_stateIndex;
    m_stateIndex = index;
    // Done before the slots are made, because InitSlot compares their start with this clock. A
    // state without this flag continues on the old clock, so its slots may be due at once.
    if ((state->flags & 0x1) && m_pCore) {
        m_pCore->ResetStateElapsed();
    }
    if (m_pNode->flags & LWK_NODE_SHOW_ON_STATE) {
        m_stateFlags &= ~LWK_SF_HIDDEN;
    }
    RetireStateList();
    int32_t count = state->behaviourCount < 0
                        ? 0
                        : (state->behaviourCount > kMaxChain ? kMaxChain : state->behaviourCount);
    LwkMomentumSlot* slots = MakeSlots(state->behaviours.get(), count);
    if (slots) {
        m_pStateList = slots;
        m_stateCount = int32_t(LwkArrayCount(slots));
    }
    // Construction ends here, as does a spangle with no world matrix, which has no use for carried
    // movement.
    if (keepMatrix || !m_pWorldMatrix) {
        return;
    }
    if (state->carryOver != 0) {
        const LwkSglState* oldState = GetStateRecord(old);
        // Folds the movement of the state being left into m_pStateMatrix, on which
        // UpdateWorldMatrix builds. The first carry copies the local matrix, and later ones
        // multiply it in so that movement adds up over several states. If the old state has flag
        // 0x2, its local matrix replaces the sum instead.
        if (!m_pStateMatrix) {
            m_pStateMatrix = NewMatrix();
            if (m_pStateMatrix) {
                CopyMatrix(m_pStateMatrix, m_localMatrix);
            }
        } else if (oldState && (oldState->flags & 0x2)) {
            CopyMatrix(m_pStateMatrix, m_localMatrix);
        } else {
            LwkMatrixPreMultiply(m_pStateMatrix, m_localMatrix);
        }
        // A carryOver of 1 keeps the position and drops rotation and scale; other nonzero values
        // keep the full matrix.
        if (m_pStateMatrix && state->carryOver == 1) {
            KeepTranslation(m_pStateMatrix);
        }
    } else {
        // Without carry-over the accumulated movement is dropped, so placement starts again from
        // the coordinate parent, anchor and offset.
        FreeMatrix(m_pStateMatrix);
    }
}

// Returns the index resolved now, or -1 if nothing fits. While momentums run, the id is queued
// rather than the index: it is resolved again later, when the current state, and with it the
// required states, may differ.
int32_t LwkSpangle::RequestStateById(int32_t stateId) {
    int32_t index = ResolveState(stateId, 1);
    if (index < 0) {
        return index;
    }
    if (m_stateFlags & LWK_SF_RUNNING) {
        QueueStateRequest(nullptr, -1, stateId, 0, -1);
    } else {
        SetState(index, 0);
    }
    return index;
}

// Appends at the end so that requests run in the order they were made. A null target means this
// spangle alone, kind 1 leads to RequestStateBelow and other kinds to RequestState. If the
// allocation fails, the request is dropped.
void LwkSpangle::QueueStateRequest(LwkSpangle* target, int32_t nodeId, int32_t stateId, int32_t kind,
                                   int32_t instance) {
    auto* request =
        static_cast<LwkStateRequest*>(LwkAllocObject(sizeof(LwkStateRequest), 0, __FILE__, __LINE__));
    if (!request) {
        return;
    }
    request->target = target;
    request->nodeId = nodeId;
    request->stateId = stateId;
    request->instance = instance;
    request->kind = kind;
    request->next = nullptr;
    LwkStateRequest** link = &m_pRequests;
    while (*link) {
        link = &(*link)->next;
    }
    *link = request;
}

void LwkSpangle::ApplyRequest(int32_t stateId) {
    int32_t index = ResolveState(stateId, 1);
    if (index >= 0) {
        SetState(index, 0);
    }
}

// Carries out the queue from the front until it is empty, including requests added meanwhile. The
// running flag must be clear: RequestState and RequestStateBelow would otherwise put each request
// back and the loop would not end.
void LwkSpangle::ExecuteRequests() {
    while (m_pRequests) {
        LwkStateRequest* request = m_pRequests;
        // The entry is unlinked, copied and freed before it is carried out, because carrying it
        // out can append to this same list.
        m_pRequests = request->next;
        LwkStateRequest r = *request;
        LwkFreeObject(request, __FILE__, __LINE__);
        if (r.target) {
            if (r.kind == 1) {
                RequestStateBelow(r.target, r.nodeId, r.stateId, r.instance);
            } else {
                RequestState(r.target, r.nodeId, r.stateId, r.instance);
            }
        } else {
            ApplyRequest(r.stateId);
        }
    }
}

// Requests a state for the matching spangles in first and below it, and in its later siblings too
// when chain is set. A node id of -1 matches any spangle that has a node. Recursion passes chain
// as true, so that the whole child list is covered.
void LwkSpangle::RequestInChain(LwkSpangle* first, int32_t nodeId, int32_t stateId, int32_t instance,
                                bool matchInstance, bool chain) {
    for (LwkSpangle* s = first; s; s = chain ? s->m_pNextSibling : nullptr) {
        // Skips the erased spangle's children as well.
        if (s->IsErased()) {
            continue;
        }
        if (s->m_pNode && (nodeId == -1 || s->m_pNode->nodeId == nodeId) &&
            (!matchInstance || instance == -1 || s->m_instance == instance)) {
            int32_t index = s->ResolveState(stateId, 1);
            if (index >= 0) {
                // The test is made per spangle: one that is in the middle of its own momentums
                // queues the change for itself, while the others switch at once.
                if (s->m_stateFlags & LWK_SF_RUNNING) {
                    s->QueueStateRequest(nullptr, nodeId, stateId, 0, instance);
                } else {
                    s->SetState(index, 0);
                }
            }
        }
        if (s->m_pFirstChild) {
            RequestInChain(s->m_pFirstChild, nodeId, stateId, instance, matchInstance, true);
        }
    }
}

// Reaches the target, its later siblings and everything below them, filtered by node id and
// instance. A null target means this spangle. The running flag tested is that of the caller, whose
// queue holds the request.
void LwkSpangle::RequestState(LwkSpangle* target, int32_t nodeId, int32_t stateId, int32_t instance) {
    if (m_stateFlags & LWK_SF_RUNNING) {
        QueueStateRequest(target ? target : this, nodeId, stateId, 0, instance);
        return;
    }
    RequestInChain(target ? target : this, nodeId, stateId, instance, true, true);
}

// Unlike RequestState, it stays within the target and its subtree and ignores the instance filter;
// the instance is passed on but not compared.
void LwkSpangle::RequestStateBelow(LwkSpangle* target, int32_t nodeId, int32_t stateId, int32_t instance) {
    if (m_stateFlags & LWK_SF_RUNNING) {
        QueueStateRequest(target ? target : this, nodeId, stateId, 1, instance);
        return;
    }
    RequestInChain(target ? target : this, nodeId, stateId, instance, false, false);
}

// ---- tree -------------------------------------------------------------------------------------------

LwkSpangle* LwkSpangle::CreateFromNode(LwkSglDataControl* data, int32_t treeIndex, int32_t stateId) {
    if (!data || !LwkGetSpangleRegistry()) {
        return nullptr;
    }
    const LwkSpangleNodeData* node = LwkSglGetTree(data, treeIndex);
    if (!node) {
        return nullptr;
    }
    LwkSpangleFactory factory = LwkFindSpangleFactory(node->typeId);
    if (!factory) {
        return nullptr;
    }
    LwkSpangleCreateParams params;
    params.treeTop = 1;
    params.initialState = stateId;
    return factory(this, data, node, &params);
}

LwkSpangle* LwkSpangle::GetRoot() {
    LwkSpangle* s = this;
    while (s->m_pParent) {
        s = s->m_pParent;
    }
    return s;
}

// The nearest ancestor of root type, this spangle included; null if there is none. GetRoot differs
// in that it climbs to the spangle without a parent, whatever its type.
LwkSpangle* LwkSpangle::FindTreeTop() {
    for (LwkSpangle* s = this; s; s = s->m_pParent) {
        if (s->m_pNode && s->m_pNode->typeId == LWK_SPANGLE_TYPE_ROOT) {
            return s;
        }
    }
    return nullptr;
}

const char* LwkSpangle::GetTreeName() {
    if (!m_pData) {
        return nullptr;
    }
    LwkSpangle* top = FindTreeTop();
    int32_t tree = top ? LwkSglFindTree(m_pData, top->m_pNode) : -1;
    // Without a tree top, or when the tree is not found in the data, the name of tree 0 is
    // returned.
    return LwkSglGetTreeName(m_pData, tree < 0 ? 0 : tree);
}

int32_t LwkSpangle::GetNodeId() const {
    return m_pNode ? m_pNode->nodeId : -1;
}

uint32_t LwkSpangle::GetNodeFlags() const {
    return m_pNode ? m_pNode->flags : 0;
}

float LwkSpangle::GetCoreClock() const {
    return m_pCore ? m_pCore->GetStateElapsed() : 0.0f;
}

LwkEssence* LwkSpangle::GetEssence(int32_t i) const {
    return (m_ppEssences && i >= 0 && i < m_essenceCount) ? m_ppEssences[i] : nullptr;
}

// Takes ownership of the essence and deletes the one it replaces. With an index out of range
// nothing is stored, so the caller still owns what it passed. Setting the same pointer again must
// not delete it, hence the comparison.
void LwkSpangle::SetEssence(int32_t i, LwkEssence* essence) {
    if (!m_ppEssences || i < 0 || i >= m_essenceCount) {
        return;
    }
    if (m_ppEssences[i] != essence) {
        delete m_ppEssences[i];
    }
    m_ppEssences[i] = essence;
}

// ---- search --------------------------------------------------------------------------------------------

namespace {

// Depth-first search, a spangle before its children and the children before its next sibling. It
// goes on through the later siblings of first, so a search begun at a spangle is not limited to
// its subtree. An erased spangle hides all below it.
template <typename Pred> LwkSpangle* FindInChain(LwkSpangle* first, Pred pred) {
    for (LwkSpangle* s = first; s; s = s->GetNextSibling()) {
        if (s->IsErased()) {
            continue;
        }
        if (pred(s)) {
            return s;
        }
        if (LwkSpangle* found = FindInChain(s->GetFirstChild(), pred)) {
            return found;
        }
    }
    return nullptr;
}

// Same order and same skipping as FindInChain, without stopping. The visitor is copied at each
// level of recursion, so results such as counts must be captured by reference.
template <typename Visit> void VisitChain(LwkSpangle* first, Visit visit) {
    for (LwkSpangle* s = first; s; s = s->GetNextSibling()) {
        if (s->IsErased()) {
            continue;
        }
        visit(s);
        VisitChain(s->GetFirstChild(), visit);
    }
}

} // namespace

LwkSpangle* LwkSpangle::FindByNodeId(int32_t nodeId) {
    return FindInChain(this, [nodeId](LwkSpangle* s) { return s->GetNode() && s->GetNodeId() == nodeId; });
}

LwkSpangle* LwkSpangle::FindByNodeIdAndInstance(int32_t nodeId, int32_t instance) {
    return FindInChain(this, [nodeId, instance](LwkSpangle* s) {
        return s->GetNode() && s->GetNodeId() == nodeId && s->GetInstance() == instance;
    });
}

LwkSpangle* LwkSpangle::FindByNumber(int32_t number) {
    return FindInChain(this, [number](LwkSpangle* s) { return s->GetNumber() == number; });
}

int LwkSpangle::HasNodeIdInTree(int32_t nodeId) {
    return FindByNodeId(nodeId) ? 1 : 0;
}

int LwkSpangle::ContainsSpangle(const LwkSpangle* spangle) {
    if (!spangle) {
        return 0;
    }
    // The pointer may be stale: it is followed only once found among the live spangles.
    return FindInChain(this, [spangle](LwkSpangle* s) { return s == spangle && s->m_pNode; }) ? 1 : 0;
}

int LwkSpangle::ContainsSpangle(const LwkSpangle* spangle, uint64_t serial) {
    if (!spangle || serial == 0) {
        return 0;
    }
    return FindInChain(this, [spangle, serial](LwkSpangle* s) { return s == spangle && s->m_serial == serial; })
               ? 1
               : 0;
}

// Collects the matches in two passes, one to size the array and one to fill it. The result
// replaces that of the previous call. The array holds plain pointers that are not updated when a
// collected spangle is deleted, so use it before the tree changes.
int LwkSpangle::CollectByNodeId(int32_t nodeId) {
    if (m_ppCollected) {
        LwkFreeData(m_ppCollected, __FILE__, __LINE__);
        m_ppCollected = nullptr;
    }
    m_collectedCount = 0;
    auto matches = [nodeId](LwkSpangle* s) {
        return s->GetNode() && (nodeId == -1 || s->GetNodeId() == nodeId);
    };
    int32_t count = 0;
    VisitChain(this, [&](LwkSpangle* s) { count += matches(s) ? 1 : 0; });
    if (count == 0) {
        return 0;
    }
    m_ppCollected =
        static_cast<LwkSpangle**>(LwkAllocData(sizeof(LwkSpangle*) * size_t(count), 0, __FILE__, __LINE__));
    if (!m_ppCollected) {
        return 0;
    }
    int32_t i = 0;
    VisitChain(this, [&](LwkSpangle* s) {
        if (matches(s) && i < count) {
            m_ppCollected[i++] = s;
        }
    });
    m_collectedCount = i;
    return 1;
}

int32_t LwkSpangle::CountChildren(int32_t nodeId) {
    int32_t count = 0;
    for (LwkSpangle* s = m_pFirstChild; s; s = s->m_pNextSibling) {
        if (s->IsErased()) {
            continue;
        }
        if (nodeId < 0 || s->GetNodeId() == nodeId) {
            ++count;
        }
    }
    return count;
}

// Depth 1 counts the direct children, 2 adds their children, and a negative depth has no limit.
// Depth 0 gives the same result as 1, since the direct children are counted first in any case.
int32_t LwkSpangle::CountInTree(int32_t nodeId, int32_t depth) {
    int32_t count = CountChildren(nodeId);
    if (depth > 1 || depth < 0) {
        for (LwkSpangle* s = m_pFirstChild; s; s = s->m_pNextSibling) {
            if (!s->IsErased()) {
                count += s->CountInTree(nodeId, depth < 0 ? depth : depth - 1);
            }
        }
    }
    return count;
}

LwkEssence* LwkSpangle::FindEssence(uint32_t typeId, int32_t n) {
    if (n < 0) {
        n = 0;
    }
    for (int32_t i = 0; i < m_essenceCount; ++i) {
        LwkEssence* e = m_ppEssences[i];
        // The counter drops only when the type matches, because the earlier tests cut the
        // expression short. With n = 2, the first two matches lower it to 0 and the third is
        // returned.
        if (e && e->GetTypeId() == typeId && n-- == 0) {
            return e;
        }
    }
    return nullptr;
}

LwkEssence* LwkSpangle::FindEssenceByEntry(int32_t entryId, int32_t n) {
    if (n < 0) {
        n = 0;
    }
    for (int32_t i = 0; i < m_essenceCount; ++i) {
        LwkEssence* e = m_ppEssences[i];
        if (e && e->Hook() == entryId && n-- == 0) {
            return e;
        }
    }
    return nullptr;
}

// A negative n gives the spangle's world matrix, otherwise the matrix of the n-th matrix essence,
// counted from 0. Both pointers lead to live storage and not to copies.
float* LwkSpangle::GetMatrix(int32_t n) {
    if (n < 0) {
        return m_pWorldMatrix;
    }
    LwkEssence* e = FindEssence(ESC_MATRIX_TYPE_ID, n);
    // The cast rests on FindEssence having matched the matrix type id.
    return e ? static_cast<EscMatrix*>(e)->GetMatrix() : nullptr;
}

// Searches the first, state and last lists in that order. Slots not yet started or already expired
// have no object and are passed over, and so are the retired lists of earlier states.
LwkMomentum* LwkSpangle::FindMomentum(uint32_t typeId) {
    LwkMomentumSlot* lists[3] = {m_pFirstList, m_pStateList, m_pLastList};
    int32_t counts[3] = {m_firstCount, m_stateCount, m_lastCount};
    for (int l = 0; l < 3; ++l) {
        for (int32_t i = 0; i < counts[l]; ++i) {
            LwkMomentum* m = lists[l][i].object;
            if (m && m->GetTypeId() == typeId) {
                return m;
            }
        }
    }
    return nullptr;
}

LwkMomentum* LwkSpangle::FindMomentumByKey(int32_t key) {
    LwkMomentumSlot* lists[3] = {m_pFirstList, m_pStateList, m_pLastList};
    int32_t counts[3] = {m_firstCount, m_stateCount, m_lastCount};
    for (int l = 0; l < 3; ++l) {
        for (int32_t i = 0; i < counts[l]; ++i) {
            if (lists[l][i].object && lists[l][i].key == key) {
                return lists[l][i].object;
            }
        }
    }
    return nullptr;
}

// ---- placement ------------------------------------------------------------------------------------------

void LwkSpangle::UpdateWorldMatrix() {
    float* world = m_pWorldMatrix;
    if (!world) {
        return;
    }
    if (m_stateFlags & LWK_SF_WORLD_FROZEN) {
        if (m_pFrozenMatrix) {
            CopyMatrix(world, m_pFrozenMatrix);
        }
        return;
    }
    LwkMatrixIdentity(world);
    LwkSpangle* cp = m_pCoordinateParent;
    if (m_pNode) {
        // Mode 0 takes the coordinate parent's world matrix, mode 2 a named or numbered coordinate
        // within it, and other modes leave the identity, so the spangle stands free of its parent.
        if (m_coordinateMode == 0) {
            if (cp && cp->m_pWorldMatrix) {
                CopyMatrix(world, cp->m_pWorldMatrix);
            }
        } else if (m_coordinateMode == 2 && cp) {
            if (cp->m_pWorldMatrix) {
                // Serves as the fallback: the default coordinate lookups return 0 without writing,
                // and the parent's own matrix then stays in place.
                CopyMatrix(world, cp->m_pWorldMatrix);
            }
            // A negative index means that the coordinate is looked up by the node's key text.
            // Input and output are the same matrix here, so an override must finish reading the
            // one before it writes the other.
            if (m_coordinateIndex < 0) {
                cp->GetCoordinateByKey(world, world, LwkSglNodeText(m_pData, &m_pNode->coordTargetKey));
            } else {
                cp->GetCoordinateByIndex(world, world, m_coordinateIndex);
            }
        }
        if (m_coordinateTranslationOnly == 1) {
            KeepTranslation(world);
        }
    } else if (cp && cp->m_pWorldMatrix) {
        CopyMatrix(world, cp->m_pWorldMatrix);
    }
    if (m_pAnchor) {
        LwkMatrixPreMultiply(world, m_pAnchor->GetMatrix());
    }
    if (m_pOffsetMatrix) {
        LwkMatrixPreMultiply(world, m_pOffsetMatrix);
    }
    if (m_pStateMatrix) {
        LwkMatrixPreMultiply(world, m_pStateMatrix);
    }
}

namespace {
// Shared by the RunList calls of all spangles and reset before each momentum. The contents count
// only until the result is multiplied in, so a momentum must not keep the pointer.
float g_accumulator[16];
int32_t g_changed = 0;
} // namespace

void LwkSpangle::RunList(LwkMomentumSlot* slots, int32_t count, bool intoLocal) {
    for (int32_t i = 0; i < count; ++i) {
        LwkMomentum* m = slots[i].object;
        if (!m) {
            continue;
        }
        LwkMatrixIdentity(g_accumulator);
        g_changed = 0;
        m->Run(this, g_accumulator, &g_changed);
        // The matrix is used only if the momentum reported a change, and only for the state list.
        // Momentums of the first and last lists get the same scratch matrix, but what they write
        // there is dropped.
        if (intoLocal && m_pWorldMatrix && g_changed) {
            LwkMatrixPreMultiply(m_localMatrix, g_accumulator);
        }
    }
}

// Runs one step of the spangle's momentums: first list, pending requests, state list, last list,
// pending requests. The pause after the first list lets a state requested there take effect in the
// same step.
void LwkSpangle::RunMomentums() {
    m_stateFlags |= LWK_SF_RUNNING;
    RunList(m_pFirstList, m_firstCount, false);
    // Cleared before the requests are carried out; otherwise they would be queued again instead of
    // applied.
    m_stateFlags &= ~LWK_SF_RUNNING;
    ExecuteRequests();

    m_stateFlags |= LWK_SF_RUNNING;
    // Reset only after the first batch of requests, because SetState still needs the previous
    // step's local matrix to carry movement over. The second batch sees the one built below.
    LwkMatrixIdentity(m_localMatrix);
    RunList(m_pStateList, m_stateCount, true);
    RunList(m_pLastList, m_lastCount, false);
    m_stateFlags &= ~LWK_SF_RUNNING;
    ExecuteRequests();
}

void LwkSpangle::SetCoordinate(int32_t mode, int32_t translationOnly, int32_t index) {
    m_coordinateMode = mode;
    m_coordinateTranslationOnly = translationOnly;
    m_coordinateIndex = index;
}

void LwkSpangle::SetCoordinateParent(LwkSpangle* spangle) {
    // The pointer is not owned. The mark set on the target makes its destructor call
    // ResetCoordinateUsers, which is what keeps this pointer from outliving it.
    m_pCoordinateParent = spangle;
    m_stateFlags &= ~LWK_SF_WORLD_FROZEN;
    if (spangle) {
        spangle->m_stateFlags |= LWK_SF_COORD_TARGET;
    }
}

// Keeps the present world matrix, which UpdateWorldMatrix then restores each time until
// SetCoordinateParent clears the flag. Freezing again takes a new snapshot. Without a world
// matrix, the first call stores the identity.
void LwkSpangle::FreezeWorldMatrix() {
    m_stateFlags |= LWK_SF_WORLD_FROZEN;
    if (!m_pFrozenMatrix) {
        m_pFrozenMatrix = NewMatrix();
        if (m_pFrozenMatrix) {
            LwkMatrixIdentity(m_pFrozenMatrix);
        }
    }
    if (m_pFrozenMatrix && m_pWorldMatrix) {
        CopyMatrix(m_pFrozenMatrix, m_pWorldMatrix);
    }
}

void LwkSpangle::SetWorldMatrix(const float* matrix) {
    if (matrix && m_pWorldMatrix) {
        CopyMatrix(m_pWorldMatrix, matrix);
    }
}

// Replaces the former offset rather than adding to it: after (1, 0, 0) and then (2, 0, 0) the
// offset is 2. It shows in the world matrix at the next UpdateWorldMatrix.
void LwkSpangle::SetOffsetTranslation(float x, float y, float z) {
    if (!m_pOffsetMatrix) {
        m_pOffsetMatrix = NewMatrix();
        if (!m_pOffsetMatrix) {
            return;
        }
    }
    LwkMatrixIdentity(m_pOffsetMatrix);
    LwkMatrixPreTranslate(m_pOffsetMatrix, x, y, z);
}

void LwkSpangle::OffsetTranslationInTree(int32_t nodeId, int32_t instance, float x, float y, float z) {
    VisitChain(this, [&](LwkSpangle* s) {
        if ((nodeId == -1 || s->GetNodeId() == nodeId) && (instance == -1 || s->m_instance == instance)) {
            s->SetOffsetTranslation(x, y, z);
        }
    });
}

void LwkSpangle::SetDrawLayer(int32_t layer) {
    // Only the low byte counts, read as signed, and the result is limited to 31 at the top: 40
    // becomes 31, 261 becomes 5, and 200 reads as -56 and becomes 0.
    int8_t value = int8_t(uint8_t(layer & 0xFF));
    if (value < -1) {
        m_drawLayer = 0;
    } else if (value >= 32) {
        m_drawLayer = 31;
    } else {
        m_drawLayer = uint8_t(value);
    }
}

void LwkSpangle::ResetDrawLayer() {
    int32_t layer = m_pNode ? m_pNode->drawLayer : -1;
    // A node layer of -1 means inherit. The parent's layer is copied now, so a later change there
    // is not followed.
    if (layer == -1) {
        m_drawLayer = m_pParent ? m_pParent->m_drawLayer : 5;
    } else {
        SetDrawLayer(layer);
    }
}

void LwkSpangle::GetPosition(float* out3) const {
    if (!m_pWorldMatrix || !out3) {
        return;
    }
    out3[0] = m_pWorldMatrix[12];
    out3[1] = m_pWorldMatrix[13];
    out3[2] = m_pWorldMatrix[14];
}

void LwkSpangle::SetPosition(const float* in3) {
    if (!m_pWorldMatrix || !in3) {
        return;
    }
    m_pWorldMatrix[12] = in3[0];
    m_pWorldMatrix[13] = in3[1];
    m_pWorldMatrix[14] = in3[2];
    m_pWorldMatrix[15] = 1.0f;
}

// ---- anchors ---------------------------------------------------------------------------------------------

void LwkSpangle::ApplyAnchors(LwkSpangle* parent, const float* matrix, float handleSize) {
    for (LwkSpangle* s = this; s; s = s->m_pNextSibling) {
        int32_t saved = s->m_pData ? s->m_pData->GetCurrentGroup() : -1;
        if (s->m_pData) {
            s->m_pData->SetCurrentGroup(s->m_treeIndex);
        }
        // Anchors are made on the first visit and stay until the destructor; the node flag decides
        // only how they start.
        if (!s->m_pAnchor) {
            s->m_pAnchor = new LwkSpangleAnchor(s, (s->GetNodeFlags() & LWK_NODE_ANCHORED) ? 1 : 0);
        }
        const float* childMatrix = matrix;
        if (s->m_pAnchor && !(s->m_stateFlags & 0x15)) {
            if (s->m_pAnchor->IsActive()) {
                s->m_pAnchor->Update(s->GetTreeName(), s->m_pNode ? s->m_pNode->patternOffset : 0,
                                     s->m_paramD, handleSize);
                if (s->m_pWorldMatrix) {
                    CopyMatrix(s->m_pWorldMatrix, s->m_pAnchor->GetMatrix());
                }
            } else if (matrix && s->m_pWorldMatrix) {
                // world = anchor local x given
                float tmp[16];
                CopyMatrix(tmp, matrix);
                LwkMatrixPreMultiply(tmp, s->m_pAnchor->GetLocalMatrix());
                CopyMatrix(s->m_pWorldMatrix, tmp);
            }
        }
        // An active anchor's matrix becomes the base for the children, even if the flags kept it
        // from being updated in this pass. An inactive one hands the received matrix on unchanged,
        // not this spangle's own result.
        if (s->m_pAnchor && s->m_pAnchor->IsActive()) {
            childMatrix = s->m_pAnchor->GetMatrix();
        }
        if (s->m_pFirstChild) {
            s->m_pFirstChild->ApplyAnchors(s, childMatrix, handleSize);
        }
        if (s->m_pData) {
            s->m_pData->SetCurrentGroup(saved);
        }
    }
    (void)parent;
}

void LwkSpangle::RefreshAnchors(LwkSpangle* parent) {
    (void)parent;
    for (LwkSpangle* s = this; s; s = s->m_pNextSibling) {
        int32_t saved = s->m_pData ? s->m_pData->GetCurrentGroup() : -1;
        if (s->m_pData) {
            s->m_pData->SetCurrentGroup(s->m_treeIndex);
        }
        // The flags hold back only this spangle's anchor; its children are visited regardless.
        // Anchors not yet made by ApplyAnchors are passed over.
        if (s->m_pAnchor && !(s->m_stateFlags & 0x25)) {
            s->m_pAnchor->Refresh();
        }
        if (s->m_pFirstChild) {
            s->m_pFirstChild->RefreshAnchors(s);
        }
        if (s->m_pData) {
            s->m_pData->SetCurrentGroup(saved);
        }
    }
}

// ---- flags and look
// ----------------------------------------------------------------------------------------

namespace {
void SetBit(uint32_t& flags, uint32_t bit, int on) {
    if (on) {
        flags |= bit;
    } else {
        flags &= ~bit;
    }
}
} // namespace

void LwkSpangle::SetHidden(int on) {
    SetBit(m_stateFlags, LWK_SF_HIDDEN, on);
}
void LwkSpangle::SetNoUpdate(int on) {
    SetBit(m_stateFlags, LWK_SF_NO_UPDATE, on);
}
void LwkSpangle::SetCoreHidden(int on) {
    SetBit(m_stateFlags, LWK_SF_CORE_HIDDEN, on);
}
void LwkSpangle::SetFrozen(int on) {
    SetBit(m_stateFlags, LWK_SF_FROZEN, on);
}
void LwkSpangle::SetSkipDrawOnce(int on) {
    SetBit(m_stateFlags, LWK_SF_SKIP_DRAW_ONCE, on);
}

// Keeps the old bits chosen by keepMask, then sets setBits: from 0x7, a mask of 0xFFFFFFFB and
// bits 0x8 give 0x3 and then 0xB. To set bits without clearing others, pass a mask of all ones.
// The recursive form covers erased children as well.
void LwkSpangle::SetStateFlags(uint32_t keepMask, uint32_t setBits, int recursive) {
    m_stateFlags = setBits | (keepMask & m_stateFlags);
    if (recursive) {
        for (LwkSpangle* s = m_pFirstChild; s; s = s->m_pNextSibling) {
            s->SetStateFlags(keepMask, setBits, recursive);
        }
    }
}

void LwkSpangle::SetDrawOptions(uint32_t keepMask, uint32_t setBits, int recursive) {
    m_drawOptions = setBits | (keepMask & m_drawOptions);
    if (recursive) {
        for (LwkSpangle* s = m_pFirstChild; s; s = s->m_pNextSibling) {
            s->SetDrawOptions(keepMask, setBits, recursive);
        }
    }
}

// Replaces the spangle's list; without a pack it ends up empty. In the recursive form each spangle
// loads the pack into a list of its own, so the cost grows with the size of the tree.
void LwkSpangle::SetTextureList(const uint8_t* pack, size_t size, int recursive) {
    delete m_pTextureList;
    m_pTextureList = new LwTextureList();
    if (m_pTextureList && pack && size) {
        m_pTextureList->Load(pack, size, nullptr);
    }
    if (recursive) {
        for (LwkSpangle* s = m_pFirstChild; s; s = s->m_pNextSibling) {
            s->SetTextureList(pack, size, recursive);
        }
    }
}

void LwkSpangle::SetTextureSource(plat::GfxTexture* texture, int recursive) {
    delete m_pTextureList;
    m_pTextureList = texture != nullptr ? new LwTextureList(texture, nullptr) : new LwTextureList();
    if (recursive) {
        for (LwkSpangle* s = m_pFirstChild; s; s = s->m_pNextSibling) {
            s->SetTextureSource(texture, recursive);
        }
    }
}

// Takes ownership and deletes the former core, unless it is the same one. Momentums already made
// stay, but later due and expiry checks read the new core's clock.
void LwkSpangle::SetCore(LwkCore* core) {
    if (m_pCore != core) {
        delete m_pCore;
    }
    m_pCore = core;
}

// ---- tree helpers
// ----------------------------------------------------------------------------------------------

void LwkSpangle::NotifyCoresInTree() {
    if (m_pCore) {
        m_pCore->Flush();
    }
    for (LwkSpangle* s = m_pFirstChild; s && !s->IsErased(); s = s->m_pNextSibling) {
        s->NotifyCoresInTree();
    }
}

void LwkSpangle::SetParamFloatInTree(int32_t nodeId, int32_t index, float value) {
    VisitChain(this, [&](LwkSpangle* s) {
        if (nodeId == -1 || s->GetNodeId() == nodeId) {
            s->SetParamFloat(index, value);
        }
    });
}

void LwkSpangle::SetParamIntInTree(int32_t nodeId, int32_t index, int32_t value) {
    VisitChain(this, [&](LwkSpangle* s) {
        if (nodeId == -1 || s->GetNodeId() == nodeId) {
            s->SetParamInt(index, value);
        }
    });
}

// Here -1 is no wildcard, unlike in the parameter setters above: it reaches the spangles whose id
// is -1, which includes those without a node.
void LwkSpangle::SendSlot29InTree(int32_t nodeId, int32_t a, int32_t b, int32_t c, int32_t d) {
    VisitChain(this, [&](LwkSpangle* s) {
        if (s->GetNodeId() == nodeId) {
            s->Slot29(a, b, c, d);
        }
    });
}

// ---- virtual defaults
// ------------------------------------------------------------------------------------------

void LwkSpangle::OnPrepare(LwkSpangle*) {}
void LwkSpangle::Update(LwkSpangle*) {}
void LwkSpangle::OnChildrenUpdated(LwkSpangle*) {}
void LwkSpangle::Draw(LwkSpangle*, LwkSpangleSortManager*, void*) {}
void LwkSpangle::OnChildrenDrawn(LwkSpangle*, LwkSpangleSortManager*, void*) {}
void LwkSpangle::OnPostUpdate(LwkSpangle*) {}
int LwkSpangle::CanDelete() {
    return 1;
}
int LwkSpangle::GetCoordinateByKey(const float*, float*, const char*) {
    return 0;
}

// Finds a text stored by an offset relative to the word itself: a word at 0x100 holding 0x20
// refers to 0x120, and a negative offset points backwards. Null for offset 0 and for a word or
// text outside the data.
const char* LwkSglNodeText(const LwkSglDataControl* data, const uint32_t* word) {
    if (data == nullptr || word == nullptr || !data->ContainsRange(word, sizeof *word)) {
        return nullptr;
    }
    int32_t offset;
    std::memcpy(&offset, word, sizeof offset);
    if (offset == 0) {
        return nullptr;
    }
    const auto* text = reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(word) + uintptr_t(intptr_t(offset)));
    const uint32_t bytes = data->BytesFrom(text);
    // The terminator must lie within the data that remains after the text starts, so callers can
    // treat the result as an ordinary C string.
    return bytes != 0 && std::memchr(text, 0, bytes) != nullptr ? text : nullptr;
}
int LwkSpangle::GetCoordinateByIndex(const float*, float*, int32_t) {
    return 0;
}
int32_t LwkSpangle::GetIndexedValue(int32_t) {
    return -1;
}
int32_t LwkSpangle::Slot13(int32_t) {
    return 0;
}

// Squared, which is enough for comparing distances and saves the root. -1 cannot be a real result
// and marks a spangle without a world matrix or a call without a camera.
float LwkSpangle::GetCameraDistanceSq(LwkCamera* camera) {
    if (!m_pWorldMatrix || !camera) {
        return -1.0f;
    }
    float eye[4];
    camera->GetPosition(eye);
    float dx = m_pWorldMatrix[12] - eye[0];
    float dy = m_pWorldMatrix[13] - eye[1];
    float dz = m_pWorldMatrix[14] - eye[2];
    return dx * dx + dy * dy + dz * dz;
}

// Projects the offset from the camera onto the view direction and squares it. The sign is lost:
// depths of 5 and -5 both give 25, so the value does not tell in front from behind.
float LwkSpangle::GetViewDepthSq(LwkCamera* camera) {
    if (!m_pWorldMatrix || !camera) {
        return -1.0f;
    }
    float eye[4];
    float dir[4];
    camera->GetPosition(eye);
    camera->GetDirection(dir, 1);
    float d = (m_pWorldMatrix[12] - eye[0]) * dir[0] + (m_pWorldMatrix[13] - eye[1]) * dir[1] +
              (m_pWorldMatrix[14] - eye[2]) * dir[2];
    return d * d;
}

const char* LwkSpangle::GetDisplayName() {
    return "unknown";
}
float LwkSpangle::GetArea() {
    return 0.0f;
}
void LwkSpangle::Slot18(int32_t) {}
// Only marks the spangle. Searches and visits then pass it by with its subtree, but it stays
// linked and allocated until it is deleted.
void LwkSpangle::Erase() {
    m_stateFlags |= LWK_SF_ERASED;
}
void* LwkSpangle::GetCellSource() {
    return nullptr;
}
void LwkSpangle::SetCellSource(void*) {}

// Offers the message to this core first and then to the children in order, all of them even after
// one has answered. The own core's result wins; otherwise the first non-null result of a child is
// returned.
LwkSpangle* LwkSpangle::BroadcastMessage(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
    // Comes before the child list is read, so children the core links here are part of the loop
    // below unless they carry the skip flag.
    LwkSpangle* result = m_pCore ? m_pCore->CreateChildren(a, b, c, d, e) : nullptr;
    LwkSpangle* firstChildResult = nullptr;
    for (LwkSpangle* s = m_pFirstChild; s; s = s->m_pNextSibling) {
        if (s->m_stateFlags & LWK_SF_SKIP_BROADCAST) {
            // The flag works once: this broadcast passes the child and its subtree by, and the
            // next one reaches them.
            s->m_stateFlags &= ~LWK_SF_SKIP_BROADCAST;
            continue;
        }
        LwkSpangle* r = s->BroadcastMessage(a, b, c, d, e);
        if (!firstChildResult && r) {
            firstChildResult = r;
        }
    }
    return result ? result : firstChildResult;
}

LwkSpangle* LwkSpangle::SendMessageToCore(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
    return m_pCore ? m_pCore->CreateChildren(a, b, c, d, e) : nullptr;
}

void LwkSpangle::BroadcastToCores(int32_t a, int32_t b) {
    if (m_pCore) {
        m_pCore->EraseChildrenByKey(a, b);
    }
    for (LwkSpangle* s = m_pFirstChild; s; s = s->m_pNextSibling) {
        s->BroadcastToCores(a, b);
    }
}

int32_t LwkSpangle::SetParamInt(int32_t index, int32_t value) {
    if (index < 0 || index >= m_paramCount || !m_pParams) {
        return index;
    }
    m_pParams[index].SetInt(value);
    return 0;
}

int32_t LwkSpangle::SetParamFloat(int32_t index, float value) {
    if (index < 0 || index >= m_paramCount || !m_pParams) {
        return index;
    }
    m_pParams[index].SetFloat(value);
    return 0;
}

void LwkSpangle::Slot29(int32_t, int32_t, int32_t, int32_t) {}

// Tests a sphere of the given radius around the world position, whose three floats lie together
// from element 12 on. Returns 1 when it is out of view. Without an environment or world matrix the
// answer is 0, so the spangle is not dropped.
int LwkSpangle::IsCulled(float radius) {
    LwkEnv* env = LwkGetEnv();
    if (!env || !m_pWorldMatrix) {
        return 0;
    }
    return env->IsSphereVisible(&m_pWorldMatrix[12], radius, nullptr, nullptr) ? 0 : 1;
}

namespace {
// Leaves *out unwritten when it returns false, so callers must test the result before they read
// the distance.
bool CameraDistance(const float* world, float* out) {
    LwkEnv* env = LwkGetEnv();
    if (!env || !world || !env->GetCamera()) {
        return false;
    }
    float eye[4];
    env->GetCamera()->GetPosition(eye);
    *out = LwkDistance3(eye, &world[12]);
    return true;
}
} // namespace

// A limit of 0 or less switches the test off. Without a camera both this and IsNearerThan return
// 0, as they do at exactly the given distance, so one is not the opposite of the other.
int LwkSpangle::IsFartherThan(float distance) {
    float d;
    return (distance > 0.0f && CameraDistance(m_pWorldMatrix, &d) && d > distance) ? 1 : 0;
}

int LwkSpangle::IsNearerThan(float distance) {
    float d;
    return (distance > 0.0f && CameraDistance(m_pWorldMatrix, &d) && d < distance) ? 1 : 0;
}

void LwkSpangle::SetCullDistance(float) {}
float LwkSpangle::GetCullDistance() {
    return 0.0f;
}
int LwkSpangle::IsEnvironmentNode() {
    return 0;
}
int LwkSpangle::CanBatch() {
    return 0;
}
int32_t LwkSpangle::GetBatchVertexCount() {
    return 0;
}
void LwkSpangle::AddToBatch(LwkDynamicPrimitive*) {}

// ---- SglRoot
// ------------------------------------------------------------------------------------------------------

SglRoot::SglRoot(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                 const LwkSpangleCreateParams* params)
    : LwkSpangle(parent, data, node, params), m_pReceived(nullptr), m_cullDistance(0.0f) {
    // The matrix can be handed over only here, since the base constructor has already run. Calls
    // made during it found no world matrix.
    LwkMatrixIdentity(m_world);
    SetWorldMatrixStorage(m_world);
    // Comes after the base constructor, which may have cleared the hidden flag for a node that
    // shows itself on a state. A later SetState on such a node clears it again.
    SetHidden(1);
}

SglRoot::~SglRoot() {
    while (m_pReceived) {
        Received* next = m_pReceived->next;
        LwkFreeObject(m_pReceived, __FILE__, __LINE__);
        m_pReceived = next;
    }
    // m_world ends with this class, while the base destructor still has to delete children and the
    // core. With the pointer null, code they reach sees no world matrix instead of dead storage.
    SetWorldMatrixStorage(nullptr);
}

void SglRoot::Update(LwkSpangle*) {
    UpdateWorldMatrix();
}

// The value for unknown, so a root does not report a distance although it has a world matrix.
float SglRoot::GetCameraDistanceSq(LwkCamera*) {
    return -1.0f;
}
float SglRoot::GetViewDepthSq(LwkCamera*) {
    return -1.0f;
}

// Stores three words under an id, newest first, and then removes the older entry with that id, so
// there is one entry per id. The new entry is allocated first: if that fails, the old value stays.
void SglRoot::SetReceivedParam(int32_t id, int32_t a, int32_t b, int32_t c) {
    auto* entry = static_cast<Received*>(LwkAllocObject(sizeof(Received), 0, __FILE__, __LINE__));
    if (!entry) {
        return;
    }
    entry->id = id;
    entry->words[0] = a;
    entry->words[1] = b;
    entry->words[2] = c;
    entry->next = m_pReceived;
    m_pReceived = entry;
    // Walks by the address of the link, so an entry can be cut out without a pointer to the one
    // before it. The link advances only when nothing was removed. The walk starts behind the new
    // entry, which has the same id and must stay.
    for (Received** link = &entry->next; *link;) {
        if ((*link)->id == id) {
            Received* dead = *link;
            *link = dead->next;
            LwkFreeObject(dead, __FILE__, __LINE__);
        } else {
            link = &(*link)->next;
        }
    }
}

// Keeps the float's bit pattern and not its rounded value: 1.0f is stored as 0x3F800000. Whoever
// reads the second word back must copy the bits into a float in the same way.
void SglRoot::SetReceivedParam(int32_t id, int32_t a, float b, int32_t c) {
    int32_t bits;
    std::memcpy(&bits, &b, sizeof bits);
    SetReceivedParam(id, a, bits, c);
}

// Null output pointers are allowed for words the caller does not want. When the id is unknown it
// returns 0 and leaves the outputs as they were.
int SglRoot::GetReceivedParam(int32_t id, int32_t* a, int32_t* b, int32_t* c) const {
    for (const Received* r = m_pReceived; r; r = r->next) {
        if (r->id == id) {
            if (a) {
                *a = r->words[0];
            }
            if (b) {
                *b = r->words[1];
            }
            if (c) {
                *c = r->words[2];
            }
            return 1;
        }
    }
    return 0;
}

LwkSpangle* SglRoot::Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                            const LwkSpangleCreateParams* params) {
    return new SglRoot(parent, data, node, params);
}
