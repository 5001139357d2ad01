/*
 * Maps numeric type ids to factory functions for spangles, momentums and cores, and keeps the
 * kernel environment with its list of arbiter roots. Ids below a registry's direct count index a
 * table shared by the instances of that registry class; larger ids go into hash buckets owned by
 * the instance. The global functions work on one registry of each kind and answer 0 or null while
 * it does not exist, so a registry must be created before its standard types are registered.
 * Spangle and momentum lookups report an unknown id to the environment; core lookups stay silent.
 */
#include "kernel/lwk_registry.h"

#include "behaviour/mom_collision.h"
#include "behaviour/mom_arbiter_link.h"
#include "behaviour/mom_coordinate.h"
#include "behaviour/mom_curve.h"
#include "behaviour/mom_goal.h"
#include "behaviour/mom_material.h"
#include "behaviour/mom_matrix.h"
#include "behaviour/mom_motion_set.h"
#include "behaviour/mom_place.h"
#include "behaviour/mom_particle_assist.h"
#include "behaviour/mom_rotate.h"
#include "behaviour/mom_sender.h"
#include "behaviour/mom_shot_frame.h"
#include "behaviour/mom_speed.h"
#include "behaviour/mom_swing.h"
#include "behaviour/mom_texture.h"
#include "behaviour/mom_trigger.h"
#include "behaviour/mom_translate.h"
#include "behaviour/mom_script.h"
#include "common/esc_types.h"
#include "common/lwk_env.h"
#include "common/lwk_heap.h"
#include "kernel/lwk_arbiter.h"
#include "kernel/lwk_spangle.h"
#include "spangle/sgl_2d_particle.h"
#include "spangle/sgl_2d_locus_belt.h"
#include "spangle/sgl_2d_primitive.h"
#include "spangle/sgl_2d_particle2.h"
#include "spangle/sgl_counter.h"
#include "spangle/sgl_lens_flare.h"
#include "spangle/sgl_line.h"
#include "spangle/sgl_locus_belt.h"
#include "spangle/sgl_locus_flag.h"
#include "spangle/sgl_multi_primitive.h"
#include "spangle/sgl_particle.h"
#include "spangle/sgl_particle2.h"
#include "spangle/sgl_primitive.h"
#include "spangle/sgl_solid.h"
#include "spangle/sgl_text.h"
#include "spangle/sgl_thunder.h"
#include "spangle/sgl_camera.h"
#include "spangle/sgl_cell_frame.h"
#include "spangle/sgl_light.h"
#include "spangle/sgl_mask.h"
#include "spangle/sgl_null.h"
#include "spangle/sgl_sound.h"

#include <cstdio>
#include <cstring>

namespace {

LwkSglDispatcher* g_spangleRegistry = nullptr;
LwkSpangleRegistrationWatcher g_spangleWatcher = nullptr;
LwkMomDispatcher* g_momentumRegistry = nullptr;
LwkCoreDispatcher* g_coreRegistry = nullptr;
LwkKernelEnv* g_kernelEnv = nullptr;

void ReportMissing(int32_t kind, uint32_t typeId) {
    LwkEnv* env = LwkGetEnv();
    if (!env) {
        return;
    }
    char text[16];
    // Pads to four characters and prints the id as signed: 7 becomes three spaces and a 7, and
    // 0xFFFFFFFF becomes -1 after two spaces. The longest value, -2147483648, takes 11 characters
    // and the terminator, which fits the 16 bytes.
    std::snprintf(text, sizeof text, "%4d", int(int32_t(typeId)));
    env->ReportError(kind, text);
}

// The three registries are held alike: created once, destroyed to null, and asked only while
// they exist (0 or null otherwise).
template <class Registry>
void CreateOnce(Registry*& registry) {
    // An existing registry is kept with its registered types, so creating twice loses nothing.
    if (!registry) {
        registry = new Registry();
    }
}

template <class Registry>
void DestroyToNull(Registry*& registry) {
    delete registry;
    // Null makes later lookups and registrations answer null or 0, and lets CreateOnce build a new
    // registry.
    registry = nullptr;
}

template <class Registry, class Factory>
int RegisterIn(Registry* registry, Factory factory, LwkTypeIdFunction typeIdFunction) {
    // A missing registry gives the same 0 as a refused type, so callers cannot tell the two apart
    // from the result.
    return registry ? registry->Register(factory, typeIdFunction) : 0;
}

// The return type follows the registry's own Find, so one template serves the three factory types
// without casts.
template <class Registry>
auto FindIn(Registry* registry, uint32_t typeId) -> decltype(registry->Find(typeId)) {
    return registry ? registry->Find(typeId) : nullptr;
}

} // namespace

// ---- LwkTypeDispatcher ------------------------------------------------------------------------

LwkTypeDispatcher::LwkTypeDispatcher(uint32_t tag, Shared* shared, uint32_t directCount)
    : m_buckets{}, m_pShared(shared), m_directCount(directCount) {
    SetTag(tag);
    // Only the first instance of a registry class allocates the table; later ones find it in
    // Shared and see the direct types already registered there. If the allocation fails the table
    // stays null: direct registrations are refused, while hashed ones still work.
    if (!m_pShared->table) {
        size_t bytes = sizeof(AnyFactory) * directCount;
        m_pShared->table = static_cast<AnyFactory*>(LwkAllocData(bytes, 0, __FILE__, __LINE__));
        if (m_pShared->table) {
            // A zeroed slot reads as a null factory, which is how FindFactory shows an id that was
            // not registered.
            std::memset(static_cast<void*>(m_pShared->table), 0, bytes);
        }
    }
    // Counted even when the table could not be allocated, to match the decrement in the
    // destructor.
    ++m_pShared->instances;
}

LwkTypeDispatcher::~LwkTypeDispatcher() {
    // Taken by reference, so the bucket itself is advanced and ends as null. The buckets belong to
    // this instance, so they go now whatever the shared count says.
    for (Entry*& head : m_buckets) {
        while (head) {
            Entry* next = head->next;
            LwkFreeObject(head, __FILE__, __LINE__);
            head = next;
        }
    }
    // The count goes down first; the shared table goes with the last instance.
    if (m_pShared->instances > 0) {
        // The test above keeps the count from going below 0 after one of the reset functions has
        // set it to 0.
        --m_pShared->instances;
    }
    // With a count of 2, the first destructor leaves the table and the second frees it. After a
    // reset to 0, the next destructor frees it at once.
    if (m_pShared->instances == 0 && m_pShared->table) {
        LwkFreeData(m_pShared->table, __FILE__, __LINE__);
        m_pShared->table = nullptr;
    }
}

int LwkTypeDispatcher::RegisterDirect(AnyFactory factory, LwkTypeIdFunction typeIdFunction) {
    if (IsFailed() || !factory || !typeIdFunction) {
        return 0;
    }
    // The unsigned cast turns a negative id into a large one: -1 becomes 4294967295, which fails
    // the range check instead of indexing before the table.
    uint32_t id = uint32_t(typeIdFunction());
    if (id >= m_directCount || !m_pShared->table) {
        return 0;
    }
    // Registering an id again replaces the earlier factory and still answers 1, unlike
    // RegisterHashed, which refuses a duplicate.
    m_pShared->table[id] = factory;
    return 1;
}

int LwkTypeDispatcher::RegisterHashed(AnyFactory factory, LwkTypeIdFunction typeIdFunction) {
    if (IsFailed() || !factory || !typeIdFunction) {
        return 0;
    }
    uint32_t id = uint32_t(typeIdFunction());
    // Ids in the direct range are refused because FindFactory looks for them only in the table and
    // would not find them in a bucket.
    if (id < m_directCount) {
        return 0;
    }
    // Ids that differ by a multiple of LWK_DISPATCHER_BUCKETS share a list. The walk checks for a
    // duplicate and ends on the null link where the new entry belongs, so an empty bucket needs no
    // special case.
    Entry** link = &m_buckets[id % LWK_DISPATCHER_BUCKETS];
    while (*link) {
        if ((*link)->typeId == id) {
            return 0;
        }
        link = &(*link)->next;
    }
    auto* entry = static_cast<Entry*>(LwkAllocObject(sizeof(Entry), 0, __FILE__, __LINE__));
    if (!entry) {
        return 0;
    }
    // The entry is filled in completely before it is linked, and it goes to the end of the list.
    entry->factory = factory;
    entry->typeId = id;
    entry->next = nullptr;
    *link = entry;
    return 1;
}

LwkTypeDispatcher::AnyFactory LwkTypeDispatcher::FindFactory(uint32_t typeId) const {
    if (IsFailed()) {
        return nullptr;
    }
    // The same split as at registration: a direct id costs one table read and does not fall
    // through to the buckets, even when its slot is empty.
    if (typeId < m_directCount) {
        return m_pShared->table ? m_pShared->table[typeId] : nullptr;
    }
    for (Entry* e = m_buckets[typeId % LWK_DISPATCHER_BUCKETS]; e; e = e->next) {
        if (e->typeId == typeId) {
            return e->factory;
        }
    }
    return nullptr;
}

bool LwkTypeDispatcher::IsInDirectTable(uint32_t typeId) const {
    // Tests the slot as well as the range, so a direct id that was not registered answers false.
    return typeId < m_directCount && m_pShared->table && m_pShared->table[typeId];
}

int32_t LwkTypeDispatcher::FindBucket(uint32_t typeId) const {
    // Scans the buckets instead of computing the index, so the answer is where the entry really
    // sits. A direct id gives -1 even when registered, as it has no entry.
    for (int b = 0; b < LWK_DISPATCHER_BUCKETS; ++b) {
        for (Entry* e = m_buckets[b]; e; e = e->next) {
            if (e->typeId == typeId) {
                return b;
            }
        }
    }
    return -1;
}

// ---- the three registries ------------------------------------------------------------------------

LwkTypeDispatcher::Shared LwkSglDispatcher::s_shared = {nullptr, 0};
// A separate Shared for each registry class keeps the tables apart, so the same id can stand for a
// spangle, a momentum and a core at once.
LwkTypeDispatcher::Shared LwkMomDispatcher::s_shared = {nullptr, 0};
LwkTypeDispatcher::Shared LwkCoreDispatcher::s_shared = {nullptr, 0};

LwkSglDispatcher::LwkSglDispatcher()
    : LwkTypeDispatcher(LWK_TAG('L', 'K', 'S', 'D'), &s_shared, LWK_SPANGLE_DIRECT_COUNT) {}
LwkSglDispatcher::~LwkSglDispatcher() = default;

int LwkSglDispatcher::Register(LwkSpangleFactory factory, LwkTypeIdFunction typeIdFunction) {
    if (!factory || !typeIdFunction) {
        return 0;
    }
    // Factories are stored under one common function pointer type. Find must cast back to the
    // original type before anyone calls the factory, as calling through the wrong type is
    // undefined.
    auto any = reinterpret_cast<AnyFactory>(factory);
    // The id function is called here and again in the chosen register method, so it must give the
    // same id each time.
    if (uint32_t(typeIdFunction()) < GetDirectCount()) {
        return RegisterDirect(any, typeIdFunction);
    }
    return RegisterHashed(any, typeIdFunction);
}

LwkSpangleFactory LwkSglDispatcher::Find(uint32_t typeId) const {
    AnyFactory f = FindFactory(typeId);
    // A miss is reported as an error, not just returned, so this is no silent way to probe for a
    // type; IsInDirectTable and FindBucket look without reporting.
    if (!f) {
        ReportMissing(LWK_ERROR_NO_SPANGLE_TYPE, typeId);
        return nullptr;
    }
    return reinterpret_cast<LwkSpangleFactory>(f);
}

LwkMomDispatcher::LwkMomDispatcher()
    : LwkTypeDispatcher(LWK_TAG('L', 'K', 'M', 'D'), &s_shared, LWK_MOMENTUM_DIRECT_COUNT) {}
LwkMomDispatcher::~LwkMomDispatcher() = default;

// Chooses between table and buckets by id, as the spangle registry does, but against the momentum
// direct count.
int LwkMomDispatcher::Register(LwkMomentumFactory factory, LwkTypeIdFunction typeIdFunction) {
    if (!factory || !typeIdFunction) {
        return 0;
    }
    auto any = reinterpret_cast<AnyFactory>(factory);
    if (uint32_t(typeIdFunction()) < GetDirectCount()) {
        return RegisterDirect(any, typeIdFunction);
    }
    return RegisterHashed(any, typeIdFunction);
}

LwkMomentumFactory LwkMomDispatcher::Find(uint32_t typeId) const {
    AnyFactory f = FindFactory(typeId);
    // Reported under its own error kind, so a missing momentum can be told from a missing spangle
    // with the same id.
    if (!f) {
        ReportMissing(LWK_ERROR_NO_MOMENTUM_TYPE, typeId);
        return nullptr;
    }
    return reinterpret_cast<LwkMomentumFactory>(f);
}

LwkCoreDispatcher::LwkCoreDispatcher()
    : LwkTypeDispatcher(LWK_TAG('L', 'K', 'C', 'D'), &s_shared, LWK_CORE_DIRECT_COUNT) {}
LwkCoreDispatcher::~LwkCoreDispatcher() = default;

LwkCoreFactory LwkCoreDispatcher::Find(uint32_t typeId) const {
    // No report on a miss: a caller that needs an unknown core to be noticed must check for null
    // itself.
    return reinterpret_cast<LwkCoreFactory>(FindFactory(typeId));
}

// ---- globals ------------------------------------------------------------------------------------

void LwkCreateSpangleRegistry() {
    CreateOnce(g_spangleRegistry);
}

void LwkDestroySpangleRegistry() {
    DestroyToNull(g_spangleRegistry);
}

LwkSglDispatcher* LwkGetSpangleRegistry() {
    return g_spangleRegistry;
}

int LwkRegisterSpangleType(LwkSpangleFactory factory, LwkTypeIdFunction typeIdFunction) {
    const int registered = RegisterIn(g_spangleRegistry, factory, typeIdFunction);
    // The watcher hears only of accepted types. Registering a direct id again is accepted and so
    // is announced again, while a hashed duplicate is not.
    if (registered && g_spangleWatcher) {
        g_spangleWatcher(uint32_t(typeIdFunction()));
    }
    return registered;
}

void LwkSetSpangleRegistrationWatcher(LwkSpangleRegistrationWatcher watcher) {
    // There is one watcher: a new one replaces the old, and null removes it. It is held outside
    // the registry, so it stays set when the registry is destroyed and created again.
    g_spangleWatcher = watcher;
}

LwkSpangleFactory LwkFindSpangleFactory(uint32_t typeId) {
    return FindIn(g_spangleRegistry, typeId);
}

void LwkResetSpangleRegistryCount() {
    // Changes only the count; the table and the registry stay. The next spangle registry to be
    // destroyed then frees the table, even if other instances existed.
    LwkSglDispatcher::s_shared.instances = 0;
}

void LwkCreateMomentumRegistry() {
    // Adds no types itself; LwkRegisterStandardMomentums does that and needs this call first.
    CreateOnce(g_momentumRegistry);
}

void LwkDestroyMomentumRegistry() {
    DestroyToNull(g_momentumRegistry);
}

LwkMomDispatcher* LwkGetMomentumRegistry() {
    return g_momentumRegistry;
}

int LwkRegisterMomentumType(LwkMomentumFactory factory, LwkTypeIdFunction typeIdFunction) {
    return RegisterIn(g_momentumRegistry, factory, typeIdFunction);
}

LwkMomentumFactory LwkFindMomentumFactory(uint32_t typeId) {
    return FindIn(g_momentumRegistry, typeId);
}

void LwkResetMomentumRegistryCount() {
    // Affects the momentum count alone, as the three registry classes do not share theirs.
    LwkMomDispatcher::s_shared.instances = 0;
}

void LwkCreateCoreRegistry() {
    if (!g_coreRegistry) {
        // The global is set before the standard cores are registered, because LwkRegisterCoreType
        // and LwkRegisterCoreTypeHashed go through it and answer 0 while it is null. Unlike the
        // other two registries, this one is filled as part of its creation.
        g_coreRegistry = new LwkCoreDispatcher();
        if (g_coreRegistry) {
            LwkRegisterStandardCores();
        }
    }
}

void LwkDestroyCoreRegistry() {
    DestroyToNull(g_coreRegistry);
}

LwkCoreDispatcher* LwkGetCoreRegistry() {
    return g_coreRegistry;
}

int LwkRegisterCoreType(LwkCoreFactory factory, LwkTypeIdFunction typeIdFunction) {
    // Goes straight to the direct table, so an id at or above the core direct count is refused
    // here, not passed on to the buckets.
    return g_coreRegistry ? g_coreRegistry->RegisterDirect(
                                reinterpret_cast<LwkTypeDispatcher::AnyFactory>(factory), typeIdFunction)
                          : 0;
}

int LwkRegisterCoreTypeHashed(LwkCoreFactory factory, LwkTypeIdFunction typeIdFunction) {
    // The counterpart for large ids: one below the direct count is refused. For cores the caller
    // makes the choice that Register makes for spangles and momentums.
    return g_coreRegistry ? g_coreRegistry->RegisterHashed(
                                reinterpret_cast<LwkTypeDispatcher::AnyFactory>(factory), typeIdFunction)
                          : 0;
}

LwkCoreFactory LwkFindCoreFactory(uint32_t typeId) {
    return FindIn(g_coreRegistry, typeId);
}

void LwkResetCoreRegistryCount() {
    LwkCoreDispatcher::s_shared.instances = 0;
}

// ---- standard tables ------------------------------------------------------------------------------
// Rows whose types do not exist yet are added in place by their issues.

void LwkRegisterStandardSpangles() {
    // The spangle registry must exist by now, otherwise these calls answer 0 and add nothing.
    // Results are ignored, so a refused row does not stop the rows after it. Running the list
    // again is harmless to lookups: direct slots get the same factory and hashed duplicates are
    // refused. A watcher that is to hear of these types must be set beforehand.
    LwkRegisterSpangleType(&SglRoot::Create, &SglRoot::TypeId);
    LwkRegisterSpangleType(&SglPrimitive::Create, &SglPrimitive::TypeId);
    LwkRegisterSpangleType(&SglLine::Create, &SglLine::TypeId);
    LwkRegisterSpangleType(&SglParticle::Create, &SglParticle::TypeId);
    LwkRegisterSpangleType(&SglParticle2::Create, &SglParticle2::TypeId);
    LwkRegisterSpangleType(&SglLocusBelt::Create, &SglLocusBelt::TypeId);
    LwkRegisterSpangleType(&SglLocusFlag::Create, &SglLocusFlag::TypeId);
    LwkRegisterSpangleType(&SglThunder::Create, &SglThunder::TypeId);
    LwkRegisterSpangleType(&SglSolid::Create, &SglSolid::TypeId);
    LwkRegisterSpangleType(&Sgl2DPrimitive::Create, &Sgl2DPrimitive::TypeId);
    LwkRegisterSpangleType(&Sgl2DParticle::Create, &Sgl2DParticle::TypeId);
    LwkRegisterSpangleType(&Sgl2DParticle2::Create, &Sgl2DParticle2::TypeId);
    LwkRegisterSpangleType(&Sgl2DLocusBelt::Create, &Sgl2DLocusBelt::TypeId);
    LwkRegisterSpangleType(&SglLensFlare::Create, &SglLensFlare::TypeId);
    LwkRegisterSpangleType(&SglMultiPrimitive::Create, &SglMultiPrimitive::TypeId);
    LwkRegisterSpangleType(&SglCamera::Create, &SglCamera::TypeId);
    LwkRegisterSpangleType(&SglLight::Create, &SglLight::TypeId);
    LwkRegisterSpangleType(&SglFog::Create, &SglFog::TypeId);
    LwkRegisterSpangleType(&SglSound::Create, &SglSound::TypeId);
    LwkRegisterSpangleType(&SglText::Create, &SglText::TypeId);
    LwkRegisterSpangleType(&SglCounter::Create, &SglCounter::TypeId);
    LwkRegisterSpangleType(&SglNull::Create, &SglNull::TypeId);
    LwkRegisterSpangleType(&SglMask::Create, &SglMask::TypeId);
    LwkRegisterSpangleType(&SglArbiterRoot::Create, &SglArbiterRoot::TypeId);
    LwkRegisterSpangleType(&SglArbiterCut::Create, &SglArbiterCut::TypeId);
    LwkRegisterSpangleType(&SglCellFrame::Create, &SglCellFrame::TypeId);
    LwkRegisterSpangleType(&SglFeelRoot::Create, &SglFeelRoot::TypeId);
    LwkRegisterSpangleType(&SglFeelWindow::Create, &SglFeelWindow::TypeId);
}

void LwkRegisterStandardMomentums() {
    // Needs the momentum registry first, and like the spangle list it ignores the results. No
    // watcher is told of momentums.
    LwkRegisterMomentumType(&MomMatrix::Create, &MomMatrix::TypeId);
    LwkRegisterMomentumType(&MomMatrixGoal::Create, &MomMatrixGoal::TypeId);
    LwkRegisterMomentumType(&MomMatrixSpeed::Create, &MomMatrixSpeed::TypeId);
    LwkRegisterMomentumType(&MomTranslateGoal::Create, &MomTranslateGoal::TypeId);
    LwkRegisterMomentumType(&MomTranslateInput::Create, &MomTranslateInput::TypeId);
    LwkRegisterMomentumType(&MomMouseDrag::Create, &MomMouseDrag::TypeId);
    LwkRegisterMomentumType(&MomMatrixErase::Create, &MomMatrixErase::TypeId);
    LwkRegisterMomentumType(&MomChangeRotate::Create, &MomChangeRotate::TypeId);
    LwkRegisterMomentumType(&MomScaleProportional::Create, &MomScaleProportional::TypeId);
    LwkRegisterMomentumType(&MomTurnCamera::Create, &MomTurnCamera::TypeId);
    LwkRegisterMomentumType(&MomTurnDirection::Create, &MomTurnDirection::TypeId);
    LwkRegisterMomentumType(&MomMoveBound::Create, &MomMoveBound::TypeId);
    LwkRegisterMomentumType(&MomMovePendulum::Create, &MomMovePendulum::TypeId);
    LwkRegisterMomentumType(&MomPlaceLinear::Create, &MomPlaceLinear::TypeId);
    LwkRegisterMomentumType(&MomPlaceFanShaped::Create, &MomPlaceFanShaped::TypeId);
    LwkRegisterMomentumType(&MomPlaceIndividual::Create, &MomPlaceIndividual::TypeId);
    LwkRegisterMomentumType(&MomCoordinate::Create, &MomCoordinate::TypeId);
    LwkRegisterMomentumType(&MomDimensionConvert::Create, &MomDimensionConvert::TypeId);
    LwkRegisterMomentumType(&MomMaterial::Create, &MomMaterial::TypeId);
    LwkRegisterMomentumType(&MomMaterialInterlocked::Create, &MomMaterialInterlocked::TypeId);
    LwkRegisterMomentumType(&MomTexturePatternAnimation::Create, &MomTexturePatternAnimation::TypeId);
    LwkRegisterMomentumType(&MomMotionSet::Create, &MomMotionSet::TypeId);
    LwkRegisterMomentumType(&MomUvSet::Create, &MomUvSet::TypeId);
    LwkRegisterMomentumType(&MomUvScroll::Create, &MomUvScroll::TypeId);
    LwkRegisterMomentumType(&MomEssenceSet::Create, &MomEssenceSet::TypeId);
    LwkRegisterMomentumType(&MomTimeRate::Create, &MomTimeRate::TypeId);
    LwkRegisterMomentumType(&MomChangeState::Create, &MomChangeState::TypeId);
    LwkRegisterMomentumType(&MomParticleAssist::Create, &MomParticleAssist::TypeId);
    LwkRegisterMomentumType(&MomSendParam::Create, &MomSendParam::TypeId);
    LwkRegisterMomentumType(&MomRandomSeed::Create, &MomRandomSeed::TypeId);
    LwkRegisterMomentumType(&MomCollision::Create, &MomCollision::TypeId);
    LwkRegisterMomentumType(&MomMouseCollision::Create, &MomMouseCollision::TypeId);
    LwkRegisterMomentumType(&MomCursorCollision::Create, &MomCursorCollision::TypeId);
    LwkRegisterMomentumType(&MomScript::Create, &MomScript::TypeId);
    LwkRegisterMomentumType(&MomVertex::Create, &MomVertex::TypeId);
    LwkRegisterMomentumType(&MomArbiterLink::Create, &MomArbiterLink::TypeId);
    LwkRegisterMomentumType(&MomBlendSet::Create, &MomBlendSet::TypeId);
    LwkRegisterMomentumType(&MomCurve::Create, &MomCurve::TypeId);
    LwkRegisterMomentumType(&MomMaterialCurve::Create, &MomMaterialCurve::TypeId);
    LwkRegisterMomentumType(&MomShotFrame::Create, &MomShotFrame::TypeId);
}

void LwkRegisterStandardEssences() {
    size_t count = 0;
    const LwkEssenceTypeRow* rows = LwkStandardEssenceTypes(&count);
    // Essence rows carry a loader and a release function besides the factory and type id, and they
    // go to the essence registry, not to a dispatcher of this code.
    for (size_t i = 0; i < count; ++i) {
        LwkRegisterEssence(rows[i].factory, rows[i].typeId, rows[i].loader, rows[i].release);
    }
}

// ---- kernel environment ---------------------------------------------------------------------------

LwkKernelEnv::LwkKernelEnv() : m_pHead(nullptr) {
    SetTag(LWK_TAG('L', 'W', 'K', 'E'));
}

LwkKernelEnv::~LwkKernelEnv() {
    // Frees the list nodes only; the roots they point to are not owned and stay as they are.
    while (m_pHead) {
        Node* next = m_pHead->next;
        LwkFreeObject(m_pHead, __FILE__, __LINE__);
        m_pHead = next;
    }
}

void LwkKernelEnv::AddArbiterRoot(LwkSpangle* root) {
    if (!root) {
        return;
    }
    // Walks to the end, so roots are kept in the order they were added, and stops early when the
    // root is already listed. A root therefore appears at most once and a single removal is
    // enough.
    Node** link = &m_pHead;
    while (*link) {
        if ((*link)->root == root) {
            return;
        }
        link = &(*link)->next;
    }
    auto* node = static_cast<Node*>(LwkAllocObject(sizeof(Node), 0, __FILE__, __LINE__));
    // Without memory the root is left out and the caller is not told; it then gets no cut from
    // RequestCutAll.
    if (!node) {
        return;
    }
    // The pointer is stored without ownership, so a root must be removed before it is destroyed,
    // as RequestCutAll reads its flags.
    node->root = root;
    node->next = nullptr;
    *link = node;
}

void LwkKernelEnv::RemoveArbiterRoot(LwkSpangle* root) {
    // Holding the address of the link lets the first node be unlinked like the others: removing B
    // from A, B, C makes A's link point to C, and removing A moves the head to B. A root that is
    // not listed changes nothing.
    for (Node** link = &m_pHead; *link; link = &(*link)->next) {
        if ((*link)->root == root) {
            Node* dead = *link;
            *link = dead->next;
            LwkFreeObject(dead, __FILE__, __LINE__);
            return;
        }
    }
}

void LwkKernelEnv::RequestCutAll(int32_t cut) {
    for (Node* n = m_pHead; n; n = n->next) {
        // Roots with this flag bit set are passed over; the others get the same cut number, in the
        // order they were added. The next link is read after the request, so the request must not
        // remove the root being handled from the list.
        if ((n->root->GetFlags() & 0x10) == 0) {
            LwkArbiterRequestCut(n->root, cut);
        }
    }
}

int32_t LwkKernelEnv::CountArbiterRoots() const {
    int32_t count = 0;
    for (Node* n = m_pHead; n; n = n->next) {
        ++count;
    }
    return count;
}

namespace {
// The current environment can be switched with LwkSetKernelEnv, independently of g_kernelEnv,
// which is the one the kernel stop deletes.
LwkKernelEnv* g_currentKernelEnv = nullptr;
}

LwkKernelEnv* LwkGetKernelEnv() {
    return g_kernelEnv;
}
bool LwkIsKernelDebugDisplay() {
    // Reads the owned environment, not the current one, so switching with LwkSetKernelEnv does not
    // affect the answer. Without an environment it is false.
    return g_kernelEnv != nullptr && (g_kernelEnv->GetKernelFlags() & LWK_KERNEL_DEBUG_DISPLAY) != 0;
}
void LwkSetKernelEnv(LwkKernelEnv* env) {
    // Only stores the pointer: nothing is deleted and ownership does not pass, so the caller keeps
    // the environment alive while it is current.
    g_currentKernelEnv = env;
}
LwkKernelEnv* LwkGetCurrentKernelEnv() {
    return g_currentKernelEnv;
}

// Used by the kernel start and stop.
void LwkKernelSetOwnedEnv(LwkKernelEnv* env) {
    // Both pointers move together, so a fresh environment is also the current one, and null at the
    // stop drops any override as well. The previous environment is not deleted here; LwkKernelStop
    // does that just before the call.
    g_kernelEnv = env;
    g_currentKernelEnv = env;
}
