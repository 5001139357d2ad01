// The spangle sort manager and the environment entry.
#include "zerith/ze_sort.h"

#include "common/lwk_base.h"
#include "common/lwk_camera.h"
#include "common/lwk_heap.h"
#include "kernel/lwk_draw_spangle.h"
#include "kx/kx_draw_settings.h"
#include "kx/kx_state.h"
#include "zerith/ze_env.h"
#include "zerith/ze_light.h"
#include "zerith/ze_renderstate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// State shared by the setters below, the sort manager and the environment entries. The attribute,
// light set, constants and apply flag are copied into an item when it is added, so a later setter
// call does not alter items already queued. The context and the sphere query are instead read at
// the moment they are used, while drawing or measuring depth.
struct SortState {
    ZeEnv* context = nullptr;
    ZeRenderAttr* attr = nullptr;
    ZeLightSet* lightSet = nullptr;
    ZeVector* consts = nullptr;
    int applyState = 0;
    ZeEntrySphereQuery sphereQuery = nullptr;
};

SortState g_sort;

constexpr uint32_t kNodeSortByBlend = 0x10; // node flag: the blend word decides translucency
constexpr uint32_t kRenderStateColourWrite = 168;
constexpr uint32_t kCompareLessEqual = 0x203;
// Kept apart from -1, which means the walk has not started: at -2 NextInGroup returns null until
// the cursor is reset, instead of starting over at the group's first item.
constexpr int kGroupEnded = -2; // group cursor after the walk ended

// Null spangles and spangles without a node count as not batchable, so a caller may use GetNode()
// freely once this has returned true.
bool IsBatchable(const LwkSpangle* spangle) {
    return spangle != nullptr && spangle->GetNode() != nullptr &&
           (spangle->GetNodeFlags() & LWK_NODE_BATCH) != 0;
}

// NaN depths compare as the farthest, so that the order stays a strict weak one.
float DepthKey(float depth) {
    return std::isnan(depth) ? std::numeric_limits<float>::infinity() : depth;
}

uint32_t PassBit(int pass) {
    if (pass == 1) {
        return ZE_ITEM_DRAWN_OPAQUE;
    }
    if (pass == 2) {
        return ZE_ITEM_DRAWN_TRANSLUCENT;
    }
    return ZE_ITEM_DRAWN_OVERLAY;
}

// out = a x b (row vectors: a's transform first).
void Multiply(ZeMatrix* out, const ZeMatrix* a, const ZeMatrix* b) {
    // The product is built in a local so that out may be the same matrix as a or b; writing in
    // place would overwrite elements that later sums still read.
    ZeMatrix r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += a->m[i * 4 + k] * b->m[k * 4 + j];
            }
            r.m[i * 4 + j] = sum;
        }
    }
    *out = r;
}

struct Vec3 {
    float x, y, z;
};

float Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// False (v unchanged) for a vector too short to have a direction.
bool Normalise(Vec3* v) {
    const float length = std::sqrt(Dot(*v, *v));
    // The negated test also rejects a NaN length, because a comparison with NaN yields false.
    if (!(length > 1e-12f)) {
        return false;
    }
    v->x /= length;
    v->y /= length;
    v->z /= length;
    return true;
}

Vec3 Row(const ZeMatrix& m, int row) {
    return {m.m[row * 4], m.m[row * 4 + 1], m.m[row * 4 + 2]};
}

// v turned by the unit quaternion (u, w).
Vec3 Rotate(const Vec3& v, const Vec3& u, float w) {
    // Computes v + 2w(u x v) + 2u x (u x v), which equals the full quaternion product as long as
    // (u, w) has unit length.
    const Vec3 t = Cross(u, v);
    const Vec3 t2 = {2.0f * t.x, 2.0f * t.y, 2.0f * t.z};
    const Vec3 c = Cross(u, t2);
    return {v.x + w * t2.x + c.x, v.y + w * t2.y + c.y, v.z + w * t2.z + c.z};
}

enum class HalfTurn { Y, Z, X };

// Turns the axes of mv about its own origin so that the unit vector a goes onto b (shortest arc);
// half a turn about the given axis when a and b are (nearly) opposite.
void TurnOnto(ZeMatrix* mv, const Vec3& a, const Vec3& b, HalfTurn fallback) {
    // With t as the angle between a and b, s is 2cos(t/2). The cross product has length sin(t), so
    // dividing it by s gives the vector part of the half-angle quaternion, and s/2 is the scalar
    // part. At 90 degrees the dot product is 0, s is about 1.414, and both the length of u and w
    // come to about 0.707.
    const float s = std::sqrt(2.0f * (1.0f + Dot(a, b)));
    // For nearly opposite vectors the cross product shrinks towards zero and gives no dependable
    // axis, so the caller's axis is used. The limit of 0.01 corresponds to a dot product of about
    // -0.99995.
    if (s < 0.01f) {
        ZeMatrix copy = *mv;
        switch (fallback) {
        case HalfTurn::Y:
            ZeMatrixRotateY(mv, &copy, ZeAngle(32768));
            break;
        case HalfTurn::Z:
            ZeMatrixRotateZ(mv, &copy, ZeAngle(32768));
            break;
        case HalfTurn::X:
            ZeMatrixRotateX(mv, &copy, ZeAngle(32768));
            break;
        }
        return;
    }
    const Vec3 c = Cross(a, b);
    const Vec3 u = {c.x / s, c.y / s, c.z / s};
    const float w = s * 0.5f;
    // The three axis rows are turned while row 3, the translation, stays as it is; that makes this
    // a turn about the matrix's own origin.
    for (int row = 0; row < 3; ++row) {
        const Vec3 r = Rotate(Row(*mv, row), u, w);
        mv->m[row * 4] = r.x;
        mv->m[row * 4 + 1] = r.y;
        mv->m[row * 4 + 2] = r.z;
    }
}

} // namespace

// ---- spangle queries ------------------------------------------------------------------------

bool ZeSpangleIsSortFlagged(const LwkSpangle* spangle) {
    // The node decides when its blend mode is nonzero or its flag says so: modes 0 and 1 then
    // count as flagged, and mode 2 does not, whatever the spangle's own flag says. A node with
    // mode 0 and no such flag, or a missing node, leaves the decision to the spangle.
    const LwkSpangleNodeData* node = spangle->GetNode();
    if (node != nullptr && (node->blendMode != 0 || (node->flags & kNodeSortByBlend) != 0)) {
        return node->blendMode == 0 || node->blendMode == 1;
    }
    return spangle->GetSortFlag() != 0;
}

uint32_t ZeSpangleGetSortMode(const LwkSpangle* spangle) {
    const LwkSpangleNodeData* node = spangle->GetNode();
    return node != nullptr ? node->word16 : 0;
}

// ---- module state ---------------------------------------------------------------------------

void ZeSortSetContext(ZeEnv* env) {
    g_sort.context = env;
}
ZeEnv* ZeSortGetContext() {
    return g_sort.context;
}

// Items take over these pointers, not copies of what they point to, so the objects must live until
// the last draw of the items that hold them.
void ZeSortSetState(ZeRenderAttr* attr, ZeLightSet* lightSet, ZeVector* shaderConsts) {
    g_sort.attr = attr;
    g_sort.lightSet = lightSet;
    g_sort.consts = shaderConsts;
}

void ZeSortSetApplyState(int flag) {
    g_sort.applyState = flag;
}

// Used by GetViewDepthSq for the object kinds. With no query set, or when it fails, such an entry
// is measured as a point at its own origin.
void ZeSortSetSphereQuery(ZeEntrySphereQuery query) {
    g_sort.sphereQuery = query;
}

void ZeResetTextureOverrides() {
    for (int kind = 0; kind < KX_STAGE_KIND_COUNT; ++kind) {
        kxSetStageOffsetOverride(kind, 0, 0.0f, 0.0f);
        kxSetStageBiasOverride(kind, 0, 0.0f);
    }
    kxSetDepthTest(1, kCompareLessEqual, 1);
    kxSetRenderState(kRenderStateColourWrite, 0x7);
}

void ZeSortInstallFactory() {
    LwkSetSortManagerFactory(&ZeSpangleSortManager::Create);
}

// ---- sort manager ---------------------------------------------------------------------------

LwkSpangleSortManager* ZeSpangleSortManager::Create(int capacity) {
    return new ZeSpangleSortManager(capacity);
}

ZeSpangleSortManager::ZeSpangleSortManager(int capacity)
    : m_capacity(capacity), m_depthLimitOn(0), m_depthSelect(0), m_pResident(nullptr), m_residentCount(0),
      m_pItems(nullptr), m_itemCount(0), m_layerHeads{}, m_layerCounts{}, m_groupActive(0),
      m_pGroupKey(nullptr), m_groupStart(0), m_groupCursor(-1), m_groupOrder(0), m_pass(1), m_explicitOn(0),
      m_explicitPriority(ZE_SORT_DEFAULT_PRIORITY) {
    // Both arrays get the full capacity, because residents are stored apart and copied behind the
    // added items by Sort. A capacity of zero or less allocates nothing and, like a failed
    // allocation, marks the manager as failed; adding, sorting and drawing then return at once.
    if (capacity > 0) {
        const size_t bytes = sizeof(Item) * size_t(capacity);
        m_pResident = static_cast<Item*>(LwkAllocObject(bytes, 0, __FILE__, __LINE__));
        m_pItems = static_cast<Item*>(LwkAllocObject(bytes, 0, __FILE__, __LINE__));
    }
    if (m_pResident == nullptr || m_pItems == nullptr) {
        SetFailed();
    }
}

ZeSpangleSortManager::~ZeSpangleSortManager() {
    // Frees the list nodes, which are separate allocations outside the two arrays.
    Clear();
    if (m_pResident != nullptr) {
        LwkFreeObject(m_pResident, __FILE__, __LINE__);
    }
    if (m_pItems != nullptr) {
        LwkFreeObject(m_pItems, __FILE__, __LINE__);
    }
}

void ZeSpangleSortManager::FillItem(Item* item, LwkSpangle* spangle, void* drawParam,
                                    void* depthParam) const {
    // Clearing first gives null list links and no pass bits, also in array slots that still hold
    // an item from before the last Clear.
    std::memset(static_cast<void*>(item), 0, sizeof(Item));
    item->spangle = spangle;
    item->drawParam = drawParam;
    item->depthParam = depthParam;
    item->depth = -1.0f;
    item->explicitPriority = m_explicitOn ? m_explicitPriority : ZE_SORT_DEFAULT_PRIORITY;
    item->attr = g_sort.attr;
    item->lightSet = g_sort.lightSet;
    item->shaderConsts = g_sort.consts;
    item->applyState = g_sort.applyState;
}

int ZeSpangleSortManager::AddSpangle(LwkSpangle* spangle, void* drawParam, void* depthParam) {
    // The capacity check comes before the split below, so a full item array refuses environment
    // nodes as well, although they take no slot in it.
    if (IsFailed() || spangle == nullptr || m_itemCount >= m_capacity) {
        return 0;
    }
    const int layer = spangle->GetDrawLayer();
    if (layer >= ZE_SORT_LAYER_COUNT) {
        return 0;
    }
    // Environment nodes go to the linked list of their layer, appended at the tail so that
    // insertion order can settle equal priorities. They are ordered by priority alone, without
    // depth or sort key. Other spangles take the next slot of the flat array.
    if (spangle->IsEnvironmentNode()) {
        auto* node = static_cast<Item*>(LwkAllocObject(sizeof(Item), 0, __FILE__, __LINE__));
        if (node == nullptr) {
            return 0;
        }
        FillItem(node, spangle, drawParam, depthParam);
        Item* tail = m_layerHeads[layer];
        while (tail != nullptr && tail->next != nullptr) {
            tail = tail->next;
        }
        node->prev = tail;
        if (tail != nullptr) {
            tail->next = node;
        } else {
            m_layerHeads[layer] = node;
        }
        ++m_layerCounts[layer];
        return 1;
    }
    FillItem(&m_pItems[m_itemCount++], spangle, drawParam, depthParam);
    return 1;
}

// Residents survive Clear and are copied into the item array by Sort, so adding them once is
// enough. They keep the attribute, light set and constants that were set at the time of this call.
int ZeSpangleSortManager::AddResident(LwkSpangle* spangle, void* drawParam, void* depthParam) {
    if (IsFailed() || spangle == nullptr || m_residentCount >= m_capacity ||
        spangle->GetDrawLayer() >= ZE_SORT_LAYER_COUNT) {
        return 0;
    }
    FillItem(&m_pResident[m_residentCount++], spangle, drawParam, depthParam);
    return 1;
}

void ZeSpangleSortManager::KeyItem(Item* item) const {
    item->passFlags = 0;
    if (item->spangle == nullptr) {
        return;
    }
    auto* camera = static_cast<LwkCamera*>(item->depthParam);
    // One switch selects the measure for the whole array, so the depths compared within one sort
    // are of the same sort. The depth parameter has to be a camera or null here.
    item->depth =
        m_depthSelect ? item->spangle->GetViewDepthSq(camera) : item->spangle->GetCameraDistanceSq(camera);
    // Packs layer and priority into one number. Layer 2 with priority 5 gives 2 * 1000 + 5 + 128 =
    // 2133, and DrawPass recovers the layer as 2133 / 1000 = 2. This works for priorities from
    // -128 to 871; beyond that an item would land in a neighbouring layer.
    item->layerKey =
        int32_t(item->spangle->GetDrawLayer()) * 1000 + ZeSpangleGetPriority(item->spangle) + 128;
    // The explicit priority sits above the low 32 bits and so outweighs the layer key: priority 1
    // with layer key 128 gives 4294967424, far more than priority 0 with layer key 9999.
    item->sortKey = uint64_t(int64_t(item->explicitPriority) * (int64_t(1) << 32) + int64_t(item->layerKey));
}

void ZeSpangleSortManager::SortLayerList(int layer) {
    const int count = m_layerCounts[layer];
    if (count < 2) {
        return;
    }
    // Sorts an array of node pointers and relinks the nodes afterwards, so the nodes themselves do
    // not move. If the array cannot be allocated, the list keeps its insertion order.
    auto** nodes = static_cast<Item**>(LwkAllocObject(sizeof(Item*) * size_t(count), 0, __FILE__, __LINE__));
    if (nodes == nullptr) {
        return;
    }
    int n = 0;
    for (Item* node = m_layerHeads[layer]; node != nullptr && n < count; node = node->next) {
        nodes[n++] = node;
    }
    // Highest priority first; equal priorities keep their order.
    for (int pass = 0; pass + 1 < n; ++pass) {
        for (int i = 0; i + 1 < n - pass; ++i) {
            if (ZeSpangleGetPriority(nodes[i]->spangle) < ZeSpangleGetPriority(nodes[i + 1]->spangle)) {
                std::swap(nodes[i], nodes[i + 1]);
            }
        }
    }
    // Both links are rebuilt because both are used: DrawPass follows next from the head, and
    // DrawLayerList follows prev from the tail.
    for (int i = 0; i < n; ++i) {
        nodes[i]->prev = i > 0 ? nodes[i - 1] : nullptr;
        nodes[i]->next = i + 1 < n ? nodes[i + 1] : nullptr;
    }
    m_layerHeads[layer] = n > 0 ? nodes[0] : nullptr;
    LwkFreeObject(nodes, __FILE__, __LINE__);
}

// Has to run after the items are added and before a draw pass, since DrawPass reads an item's
// layer from the key set here. Residents are appended on each call, so a second Sort without Clear
// in between would queue them twice.
void ZeSpangleSortManager::Sort() {
    if (IsFailed()) {
        return;
    }
    for (int layer = 0; layer < ZE_SORT_LAYER_COUNT; ++layer) {
        SortLayerList(layer);
    }
    // Residents that do not fit behind the added items are left out of this round: with a capacity
    // of 100, 95 items and 10 residents, the first 5 residents are copied.
    const int room = m_capacity - m_itemCount;
    const int residents = std::min(room, m_residentCount);
    std::memcpy(static_cast<void*>(m_pItems + m_itemCount), m_pResident, sizeof(Item) * size_t(residents));
    m_itemCount += residents;
    for (int i = 0; i < m_itemCount; ++i) {
        KeyItem(&m_pItems[i]);
        m_pItems[i].order = uint32_t(i);
    }
    std::sort(m_pItems, m_pItems + m_itemCount, [](const Item& a, const Item& b) {
        // The larger key comes first, so the explicit priority decides before the layer, and the
        // layer before the spangle's own priority.
        if (a.sortKey != b.sortKey) {
            return a.sortKey > b.sortKey;
        }
        const float da = DepthKey(a.depth);
        const float db = DepthKey(b.depth);
        if (da != db) {
            return da < db;
        }
        // std::sort is not stable, so the array position recorded above settles full ties and
        // makes the draw order repeatable.
        return a.order < b.order;
    });
}

// Decides from the sort bits whether the spangle belongs to the pass, and sets told to the number
// its draw call receives. With ZE_SORT_BY_TRANSLUCENCY the sort flag picks one of passes 1 and 2;
// without it both may admit the spangle, unless another bit or the selector forbids it.
bool ZeSpangleSortManager::PassAdmits(int pass, LwkSpangle* spangle, int* told) const {
    const uint8_t flags = spangle->GetSortBits();
    *told = pass;
    // The overlay pass looks at its own bit alone, so a spangle barred from the other two passes
    // can still be drawn here.
    if (pass == 3) {
        return (flags & ZE_SORT_OVERLAY) != 0;
    }
    if (pass == 1) {
        if (flags & (ZE_SORT_NOT_OPAQUE | ZE_SORT_NO_PASS)) {
            return false;
        }
        if ((flags & ZE_SORT_BY_TRANSLUCENCY) && ZeSpangleIsSortFlagged(spangle)) {
            return false;
        }
    } else {
        if (flags & (ZE_SORT_NOT_TRANSLUCENT | ZE_SORT_NO_PASS)) {
            return false;
        }
        if ((flags & ZE_SORT_BY_TRANSLUCENCY) && !ZeSpangleIsSortFlagged(spangle)) {
            return false;
        }
    }
    if (flags & ZE_SORT_BY_SELECTOR) {
        const uint32_t selector = ZeSpangleGetSortMode(spangle);
        // Selector 2 ties the spangle to pass 1 and selector 1 ties it to pass 2, and its draw is
        // then told 0 in place of the pass number. Other values leave the decision above as it
        // stands.
        if (selector == 2 || selector == 1) {
            if ((selector == 2) != (pass == 1)) {
                return false;
            }
            *told = 0;
        }
    }
    return true;
}

int ZeSpangleSortManager::ItemIndex(int step, int count, int order) const {
    // With 5 items, step 0 means index 0 for order 1 and index 4 for other values.
    return order == 1 ? step : count - 1 - step;
}

void ZeSpangleSortManager::DrawPass(int pass, float limit, int order, int layer) {
    if (IsFailed() || layer < 0 || layer >= ZE_SORT_LAYER_COUNT) {
        return;
    }
    int told = 0;
    // List nodes come before the array items of the layer. They receive the pass number itself,
    // not told, and the state captured in them is not applied here.
    for (Item* node = m_layerHeads[layer]; node != nullptr; node = node->next) {
        if (node->spangle != nullptr && PassAdmits(pass, node->spangle, &told)) {
            LwkDrawSpangle(node->spangle, node->drawParam, this, pass);
        }
    }
    const uint32_t bit = PassBit(pass);
    const int count = m_itemCount;
    for (int step = 0; step < count; ++step) {
        const int i = ItemIndex(step, count, order);
        Item* item = &m_pItems[i];
        // The pass bit skips items that an earlier batch of this pass has already drawn and
        // reported through MarkDrawn; without it they would be drawn twice.
        if (item->spangle == nullptr || (item->passFlags & bit) || item->layerKey / 1000 != layer ||
            !PassAdmits(pass, item->spangle, &told)) {
            continue;
        }
        if (m_depthLimitOn && (order == 1 ? item->depth <= limit : item->depth >= limit)) {
            break;
        }
        // Opens a group around the coming draw call, so that the spangle being drawn can collect
        // others with the same node through NextInGroup and report them with MarkDrawn. m_pass
        // tells MarkDrawn which bit to set.
        if (IsBatchable(item->spangle)) {
            m_groupActive = 1;
            m_pGroupKey = item->spangle->GetNode();
            m_groupStart = i;
            m_groupCursor = -1;
            m_groupOrder = order;
            m_pass = uint8_t(pass);
        }
        // Passes 1 and 2 restore the state captured when the item was added, while the overlay
        // pass draws with whatever is current. Without a context the three Apply calls on it are
        // skipped, but the apply step below still runs.
        if (pass != 3) {
            ZeEnv* env = g_sort.context;
            if (env != nullptr) {
                if (item->attr != nullptr) {
                    env->ApplyAttr(item->attr);
                }
                if (item->lightSet != nullptr) {
                    env->ApplyLightSet(item->lightSet, 0x3FF);
                }
                if (item->shaderConsts != nullptr) {
                    env->ApplyShaderConsts(item->shaderConsts);
                }
            }
            if (item->applyState) {
                ZeRenderStateApply();
                ZeLightSlotsUpload();
                if (env != nullptr) {
                    env->InvalidateAttr();
                }
                ZeResetTextureOverrides();
            }
        }
        LwkDrawSpangle(item->spangle, item->drawParam, this, pass == 3 ? 3 : told);
        // Closes the group, so that NextInGroup returns null and MarkDrawn does nothing until the
        // next batchable item is drawn.
        m_groupActive = 0;
        // The draw may not add items, but keep the index valid whatever it did.
        if (i < m_itemCount) {
            m_pItems[i].passFlags |= bit;
        }
    }
}

void ZeSpangleSortManager::DrawOpaque(float limit, int order, int layer) {
    DrawPass(1, limit, order, layer);
}
void ZeSpangleSortManager::DrawTranslucent(float limit, int order, int layer) {
    DrawPass(2, limit, order, layer);
}
void ZeSpangleSortManager::DrawOverlay(float limit, int order, int layer) {
    DrawPass(3, limit, order, layer);
}

// Goes from tail to head, the reverse of DrawPass, so after Sort the lowest priority comes first.
// The draw parameter of these nodes must point to a spangle or be null, because it is cast to one.
void ZeSpangleSortManager::DrawLayerList(int layer) {
    if (IsFailed() || layer < 0 || layer >= ZE_SORT_LAYER_COUNT) {
        return;
    }
    Item* tail = m_layerHeads[layer];
    while (tail != nullptr && tail->next != nullptr) {
        tail = tail->next;
    }
    for (Item* node = tail; node != nullptr; node = node->prev) {
        LwkSpangle* s = node->spangle;
        if (s != nullptr && (s->GetStateFlags() & ZE_SORT_HIDDEN_FLAGS) == 0 && !s->IsFailed()) {
            s->OnChildrenDrawn(static_cast<LwkSpangle*>(node->drawParam), this, nullptr);
        }
    }
}

// Empties the item array and the layer lists but keeps the residents, which the next Sort copies
// in again.
void ZeSpangleSortManager::Clear() {
    m_itemCount = 0;
    for (int layer = 0; layer < ZE_SORT_LAYER_COUNT; ++layer) {
        Item* node = m_layerHeads[layer];
        while (node != nullptr) {
            // Read before the node is freed, because the link is stored inside it.
            Item* next = node->next;
            LwkFreeObject(node, __FILE__, __LINE__);
            node = next;
        }
        m_layerHeads[layer] = nullptr;
        m_layerCounts[layer] = 0;
    }
}

// Goes by the sort flag and the pass bit and does not ask PassAdmits. The result is -1 when the
// manager has failed or no such item is left.
float ZeSpangleSortManager::NextOpaqueDepth(int order) {
    if (IsFailed()) {
        return -1.0f;
    }
    for (int step = 0; step < m_itemCount; ++step) {
        const Item& item = m_pItems[order == 1 ? m_itemCount - 1 - step : step];
        if (item.spangle != nullptr && !(item.passFlags & ZE_ITEM_DRAWN_OPAQUE) &&
            !ZeSpangleIsSortFlagged(item.spangle)) {
            return item.depth;
        }
    }
    return -1.0f;
}

// Counterpart of NextOpaqueDepth for spangles whose sort flag is set, with the same -1 when
// nothing is found.
float ZeSpangleSortManager::NextTranslucentDepth(int order) {
    if (IsFailed()) {
        return -1.0f;
    }
    for (int step = 0; step < m_itemCount; ++step) {
        const Item& item = m_pItems[order == 1 ? m_itemCount - 1 - step : step];
        if (item.spangle != nullptr && !(item.passFlags & ZE_ITEM_DRAWN_TRANSLUCENT) &&
            ZeSpangleIsSortFlagged(item.spangle)) {
            return item.depth;
        }
    }
    return -1.0f;
}

// Puts the walk back before its first item, so a spangle can go through its group a second time
// within one draw.
void ZeSpangleSortManager::ResetGroupCursor() {
    m_groupCursor = -1;
}

// Members share the same node pointer; equal node contents are not enough. The index must lie
// inside the item array, which the callers check beforehand.
bool ZeSpangleSortManager::IsGroupMember(int index) const {
    const LwkSpangle* s = m_pItems[index].spangle;
    return IsBatchable(s) && s->GetNode() == m_pGroupKey;
}

// Returns the next item of the open group, beginning with the item being drawn. Batchable items
// with another node are stepped over, and the first item that is not batchable ends the walk. For
// nodes A, B, A, then a non-batchable item, then A, it returns the first and the third item and
// then null.
LwkSpangle* ZeSpangleSortManager::NextInGroup(int* index) {
    if (!m_groupActive || m_groupCursor == kGroupEnded) {
        return nullptr;
    }
    const int step = m_groupOrder == 1 ? 1 : -1;
    for (int i = m_groupCursor < 0 ? m_groupStart : m_groupCursor + step; i >= 0 && i < m_itemCount;
         i += step) {
        if (!IsBatchable(m_pItems[i].spangle)) {
            break;
        }
        if (IsGroupMember(i)) {
            m_groupCursor = i;
            if (index != nullptr) {
                *index = i;
            }
            return m_pItems[i].spangle;
        }
    }
    m_groupCursor = kGroupEnded;
    return nullptr;
}

// Covers the same range as NextInGroup but leaves the cursor alone, so it can be called in the
// middle of a walk. The item being drawn is counted too.
int ZeSpangleSortManager::CountGroup() {
    if (!m_groupActive) {
        return 0;
    }
    const int step = m_groupOrder == 1 ? 1 : -1;
    int count = 0;
    for (int i = m_groupStart; i >= 0 && i < m_itemCount; i += step) {
        if (!IsBatchable(m_pItems[i].spangle)) {
            break;
        }
        if (IsGroupMember(i)) {
            ++count;
        }
    }
    return count;
}

// Expects the index that NextInGroup stored. A call without an open group or with an index out of
// range is ignored.
void ZeSpangleSortManager::MarkDrawn(int index) {
    if (m_groupActive && index >= 0 && index < m_itemCount) {
        m_pItems[index].passFlags |= PassBit(m_pass);
    }
}

int ZeSpangleSortManager::GetLayerCount(int layer) const {
    return layer >= 0 && layer < ZE_SORT_LAYER_COUNT ? m_layerCounts[layer] : 0;
}

const ZeSpangleSortManager::Item* ZeSpangleSortManager::GetLayerHead(int layer) const {
    return layer >= 0 && layer < ZE_SORT_LAYER_COUNT ? m_layerHeads[layer] : nullptr;
}

// ---- environment entry ------------------------------------------------------------------------

ZeLwkEnvEntry::ZeLwkEnvEntry()
    : LwkSpangle(), m_entryFlags(0), m_kind(0), m_priority(0), m_selectorA(0), m_selectorB(0),
      m_pMatrices(nullptr), m_callback(nullptr), m_pUserData(nullptr), m_pAttr(nullptr), m_pLightSet(nullptr),
      m_pShaderConsts(nullptr), m_vectors{} {}

ZeLwkEnvEntry::~ZeLwkEnvEntry() = default;

// The block must be as large as m_vectors, since the whole array is copied; null keeps the old
// values.
void ZeLwkEnvEntry::SetVectors(const ZeVector* block) {
    if (block != nullptr) {
        std::memcpy(m_vectors, block, sizeof(m_vectors));
    }
}

void ZeLwkEnvEntry::Draw(LwkSpangle*, LwkSpangleSortManager*, void* arg) {
    DrawEntry(LwkPassFromArg(arg));
}

int ZeLwkEnvEntry::DrawEntry(int pass) {
    return m_callback != nullptr ? m_callback(this, g_sort.context, pass) : 0;
}

// The result is the plain distance, whatever the name says: offsets of 3, 4 and 0 give 5, not 25.
// It uses the world matrix, so it does not depend on PrepareMatrix.
float ZeLwkEnvEntry::GetCameraDistanceSq(LwkCamera* camera) {
    if (camera == nullptr || m_pMatrices == nullptr) {
        return 0.0f;
    }
    float position[4];
    camera->GetPosition(position);
    const float* w = m_pMatrices[0].m;
    const float dx = w[12] - position[0];
    const float dy = w[13] - position[1];
    const float dz = w[14] - position[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Measures along the view axis from the second matrix, so PrepareMatrix has to run before Sort for
// the depth to be current. Points in front of the eye have negative z, hence the change of sign.
// The value is linear, not squared.
float ZeLwkEnvEntry::GetViewDepthSq(LwkCamera*) {
    if (m_pMatrices == nullptr) {
        return 0.0f;
    }
    const float* mv = m_pMatrices[1].m;
    if (m_kind >= ZE_ENTRY_OBJECT && m_kind <= ZE_ENTRY_OBJECT_FAR) {
        float centre[3] = {0.0f, 0.0f, 0.0f};
        float radius = 0.0f;
        if (g_sort.sphereQuery == nullptr || !g_sort.sphereQuery(m_pUserData, centre, &radius)) {
            // Discards whatever a failed query may have written, so the entry's own origin is
            // measured.
            centre[0] = centre[1] = centre[2] = 0.0f;
            radius = 0.0f;
        }
        const float z = centre[0] * mv[2] + centre[1] * mv[6] + centre[2] * mv[10] + mv[14];
        // With the centre at view z -10 and a radius of 2, the near kind gives 8, the far kind 12
        // and the plain object kind 10.
        if (m_kind == ZE_ENTRY_OBJECT_NEAR) {
            return -z - radius;
        }
        if (m_kind == ZE_ENTRY_OBJECT_FAR) {
            return -z + radius;
        }
        return -z;
    }
    return -mv[14];
}

// Fills the second matrix from the first, the world matrix, as the entry flags direct. A null view
// counts as identity. GetViewDepthSq reads the result.
void ZeLwkEnvEntry::PrepareMatrix(const ZeMatrix* view) {
    if (m_pMatrices == nullptr) {
        return;
    }
    ZeMatrix identity;
    if (view == nullptr) {
        ZeMatrixIdentity(&identity);
        view = &identity;
    }
    const ZeMatrix* world = &m_pMatrices[0];
    ZeMatrix* mv = &m_pMatrices[1];
    const uint32_t f = m_entryFlags;
    if ((f & 0x7F00) == 0) {
        Multiply(mv, world, view);
        return;
    }
    if (f & ZE_ENTRY_SCREEN) {
        *mv = *world;
        return;
    }
    Multiply(mv, world, view);
    // The billboard turns apply when no bit of 0xF00 is set; otherwise the two copy flags are
    // looked at instead, so the two groups do not combine.
    if ((f & 0xF00) == 0) {
        // Can be read once for the turns below, because TurnOnto leaves the translation alone.
        const Vec3 position = {mv->m[12], mv->m[13], mv->m[14]};
        // Turns the x axis square to the horizontal direction from the eye. At (0, 0, -10) b is
        // (0, 0, -1) and the target is (1, 0, 0); at (10, 0, 0) the target is (0, 0, 1). Straight
        // above or below the eye b has no length and the entry stays unturned.
        if (f & ZE_ENTRY_BILLBOARD_Y) {
            Vec3 a = Row(*mv, 0);
            Vec3 b = {position.x, 0.0f, position.z};
            if (Normalise(&a) && Normalise(&b)) {
                TurnOnto(mv, a, {-b.z, b.y, b.x}, HalfTurn::Y);
            }
        }
        // The same in the y-z plane for the y axis: at (0, 0, -10) the target is (0, 1, 0).
        if (f & ZE_ENTRY_BILLBOARD_X) {
            Vec3 a = Row(*mv, 1);
            Vec3 b = {0.0f, position.y, position.z};
            if (Normalise(&a) && Normalise(&b)) {
                TurnOnto(mv, a, {b.x, -b.z, b.y}, HalfTurn::Z);
            }
        }
        // Points the negative z axis from the eye towards the entry, so that its positive z axis
        // faces the eye.
        if (f & ZE_ENTRY_BILLBOARD_FACE) {
            Vec3 z = Row(*mv, 2);
            Vec3 a = {-z.x, -z.y, -z.z};
            Vec3 b = position;
            if (Normalise(&a) && Normalise(&b)) {
                TurnOnto(mv, a, b, HalfTurn::X);
            }
        }
        return;
    }
    if (f & ZE_ENTRY_COPY_TRANSLATION) {
        ZeMatrixCopyTranslation(mv, world);
    }
    if (f & ZE_ENTRY_COPY_ROTATION) {
        ZeMatrixCopyRotation(mv, world);
    }
}
