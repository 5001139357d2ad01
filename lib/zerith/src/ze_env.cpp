// Render environments: lifecycle, the environment list, the matrix stack, the copy-on-write
// records and their stacks, and the draw entries. Drawing is in ze_env_draw.cpp.
#include "zerith/ze_env.h"

#include "common/lwk_env.h"
#include "common/lwk_file.h"
#include "common/lwk_file_server.h"
#include "common/lwk_font_dds.h"
#include "common/lwk_font_server.h"
#include "oxmere/ox_debug.h"
#include "zerith/ze_sort.h"
#include "zerith/ze_system.h"

#include <cstring>
#include <new>

namespace {

// Builds and destroys environments and records what a frame will draw. AddEntry stores pointers to
// the current attribute, light and constant records instead of copies, and marks them captured;
// the Detach functions then move the environment to a fresh copy before the next change, so queued
// entries keep the values they were added with. Those copies come from work memory that does not
// outlast the frame, so EndFrame must bring the current values back into the environment's own
// records before that memory is emptied. All environments are linked in one list, which
// ZeEnvEndFrameAll walks.
constexpr uint32_t kTagEnv = OX_TAG('Z', 'E', 'N', 'V');
constexpr int32_t kMatrixDepth = 64;
// Must not exceed the length of the records array in ZeRecordChunk, since ChunkPush fills a chunk
// up to this count.
constexpr int32_t kChunkRecords = 30;
// Room for the two 64-byte matrices that AddEntry gives each entry.
constexpr size_t kMatrixSlot = 128;

// Head of a doubly linked list through m_pPrev and m_pNext, newest environment first. None of
// these three pointers owns its environment; the destructor clears those that still name the dying
// one.
ZeEnv* g_list = nullptr;
ZeEnv* g_current = nullptr;
ZeEnv* g_drawing = nullptr;

int32_t ChunkDepth(const ZeRecordChunk* chunk) {
    int32_t depth = 0;
    for (; chunk != nullptr; chunk = chunk->next) {
        depth += chunk->count;
    }
    return depth;
}

// Appends a pointer at the end of the chain; 0 when a new chunk is needed and cannot be had.
int ChunkPush(ZeRecordChunk** head, void* record) {
    // link ends on the null pointer that closes the chain, either the head itself or the last
    // chunk's next, so storing the new chunk through it serves both cases. With 30 records to a
    // chunk, the 31st push allocates the second one.
    ZeRecordChunk** link = head;
    ZeRecordChunk* last = nullptr;
    while (*link != nullptr) {
        last = *link;
        link = &(*link)->next;
    }
    if (last == nullptr || last->count >= kChunkRecords) {
        auto* chunk = static_cast<ZeRecordChunk*>(ZeGraphicsAlloc(sizeof(ZeRecordChunk)));
        if (chunk == nullptr) {
            return 0;
        }
        chunk->next = nullptr;
        chunk->count = 0;
        *link = chunk;
        last = chunk;
    }
    last->records[last->count++] = record;
    return 1;
}

// Takes the last pointer (freeing a chunk that empties); null on an empty chain.
void* ChunkPop(ZeRecordChunk** head) {
    ZeRecordChunk** link = head;
    if (*link == nullptr) {
        return nullptr;
    }
    while ((*link)->next != nullptr) {
        link = &(*link)->next;
    }
    ZeRecordChunk* last = *link;
    // An empty tail chunk holds nothing to return, so it is unlinked and the search starts again
    // from the head, which may by then be null.
    if (last->count == 0) {
        ZeGraphicsFree(last);
        *link = nullptr;
        return ChunkPop(head);
    }
    void* record = last->records[--last->count];
    // A chunk is freed as soon as its last record leaves, so a fully popped stack holds no memory
    // and its head is null again.
    if (last->count == 0) {
        ZeGraphicsFree(last);
        *link = nullptr;
    }
    return record;
}

void ChunkFreeAll(ZeRecordChunk** head) {
    while (*head != nullptr) {
        // The next pointer must be read before the chunk that holds it is freed.
        ZeRecordChunk* next = (*head)->next;
        ZeGraphicsFree(*head);
        *head = next;
    }
}

} // namespace

void ZeRenderAttr::SetDefaults() {
    colour_r = colour_g = colour_b = 0.0f;
    alpha = 0.0f;
    extra_low = extra_high = 0;
    flags = 0;
    stored_a = stored_b = 0;
    stored_value = 0.5f;
    wire_colour = 0xFFFFFFFFu;
    fog_b = -65536.0f;
    fog_a = -1.0f;
    fog_value_a = fog_value_b = 0.0f;
    fog_blue = fog_green = fog_red = fog_fourth = 0xFF;
    stored_c = 0.5f;
    stored_d = 1.0f;
    material_callback = nullptr;
    rejected_mesh_callback = nullptr;
    mipmap_bias = 0.0f;
    draw_flag_byte = 0;
    priority = 127;
    // ApplyDepth reads these bytes. The first and third work inverted as depth-write switches: 0
    // leaves writing on and 1 turns it off.
    const uint8_t switch_defaults[6] = {0, 0, 1, 1, 1, 1};
    std::memcpy(switches, switch_defaults, sizeof(switches));
    stored_e = stored_f = 0;
    shading_mode = 3;
    // ApplySamplers takes the low three bits as the filter, here 7 for linear filtering
    // throughout, and the clear bits 0x08 and 0x10 as wrapped addressing.
    texture_mode = 0x07;
    // Zero still programs one sampler stage, because ApplySamplers raises it to 1.
    stage_count = 0;
    stored_g = 0;
    stencil_func = 7;
    stencil_op = 0;
    stencil_ref = 0;
    stencil_mask = 0xFFFFFFFFu;
    scissor_test = 0;
}

// Linking into the list comes before anything that can fail, so a failed environment is listed too
// and its destructor unlinks it in the usual way. A capacity of 0 is accepted and gives an
// environment whose AddEntry always reports that it is full; a negative one fails.
ZeEnv::ZeEnv(int32_t capacity)
    : m_pPrev(nullptr), m_pNext(nullptr), m_iWordA(0), m_iWordB(0), m_pCamera(nullptr), m_pScreen(nullptr),
      m_pProjection(nullptr), m_Vectors{}, m_iVectorMode(1), m_View{}, m_OwnAttr{}, m_pAttr(&m_OwnAttr),
      m_iAttrCaptured(0), m_pLastAttr(nullptr), m_OwnLightSet{}, m_pLightSet(&m_OwnLightSet),
      m_iLightCaptured(0), m_pLastLightSet(nullptr), m_uLastLightMask(1023), m_pOwnConsts(nullptr),
      m_pConsts(nullptr), m_iConstsCaptured(0), m_iConstCount(0), m_pLastConsts(nullptr),
      m_pMatrixStack(nullptr), m_pAttrStack(nullptr), m_pLightStack(nullptr), m_pEntries(nullptr),
      m_pMatrixBlock(nullptr), m_iCapacity(0), m_pMatrixStart(nullptr), m_iEntryCount(0), m_pLwkEnv(nullptr),
      m_iObjectKind(ZE_ENTRY_OBJECT), m_iDrawnEmpty(0), m_iOwnClear(0), m_fClearR(0.0f), m_fClearG(0.0f),
      m_fClearB(0.0f), m_fClearA(1.0f), m_iSwitchA(1), m_iSwitchB(1), m_iLwkCameraGiven(0) {
    SetTag(kTagEnv);
    m_pNext = g_list;
    if (g_list != nullptr) {
        g_list->m_pPrev = this;
    }
    g_list = this;
    for (ZeProjTexture& record : m_ProjTextures) {
        record.Clear();
    }
    ZeMatrixIdentity(&m_View);
    m_OwnAttr.SetDefaults();
    ZeMatrixStackHook();

    bool ok = capacity >= 0;
    m_pLwkEnv = new LwkEnv(-1, 4);
    if (m_pLwkEnv != nullptr) {
        if (LwkFileServer* files = m_pLwkEnv->GetFileServer()) {
            files->SetDefaultProtocol(LwkFcpCurrentCreate, LwkFcpCurrentMatch);
            files->AddProtocol(LwkFcpPontivoCreate, LwkFcpPontivoMatch);
        }
        if (LwkFontServer* fonts = m_pLwkEnv->GetFontServer()) {
            fonts->AddFont(LwkCreateFontDDS, 0, nullptr);
        }
    } else {
        ok = false;
    }
    // Each step below runs only while ok still holds, so a failure anywhere falls through to the
    // single exit at the end.
    if (ok) {
        m_pMatrixStack = new (std::nothrow) ZeMatrixStack(kMatrixDepth, ZeGetGraphicsHeap());
        ok = m_pMatrixStack != nullptr && m_pMatrixStack->m_pBase != nullptr;
    }
    if (ok && capacity > 0) {
        m_pEntries = new ZeLwkEnvEntry[size_t(capacity)];
        ok = m_pEntries != nullptr;
    }
    if (ok) {
        // One slot more than the entries need, to leave room for the alignment step below.
        m_pMatrixBlock = ZeGraphicsAlloc(size_t(capacity + 1) * kMatrixSlot);
        ok = m_pMatrixBlock != nullptr;
    }
    if (ok) {
        // Rounds the start up to a multiple of 64: 0x1010 becomes 0x1040. The move is at most 63
        // bytes, which the spare 128-byte slot absorbs. The unrounded pointer is kept in
        // m_pMatrixBlock because that is the one to free.
        const uintptr_t start = (reinterpret_cast<uintptr_t>(m_pMatrixBlock) + 63) & ~uintptr_t(63);
        m_pMatrixStart = reinterpret_cast<uint8_t*>(start);
        m_iCapacity = capacity;
        int32_t count = ZeGetShaderConstantCount();
        // Clamped to 0 to 256; with 0 no constant block is allocated and m_pConsts stays null.
        m_iConstCount = count < 0 ? 0 : (count > 256 ? 256 : count);
        if (m_iConstCount > 0) {
            m_pOwnConsts = static_cast<ZeVector*>(ZeGraphicsAlloc(size_t(m_iConstCount) * sizeof(ZeVector)));
            ok = m_pOwnConsts != nullptr;
        }
    }
    if (!ok) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_ENV_CREATE);
        // The object stays alive but marked failed, which makes Draw and DrawToFrameBuffer return
        // 0.
        AddFlags(OX_BASE_FAILED);
        Release();
        return;
    }
    ResetRecords();
}

// Runs on a failed construction and again from the destructor, so each freed pointer is set to
// null and a second call does nothing. Clearing the capacity and count also makes AddEntry and
// GetEntry refuse from then on.
void ZeEnv::Release() {
    ChunkFreeAll(&m_pAttrStack);
    ChunkFreeAll(&m_pLightStack);
    if (m_pOwnConsts != nullptr) {
        ZeGraphicsFree(m_pOwnConsts);
        m_pOwnConsts = nullptr;
    }
    m_pConsts = nullptr;
    if (m_pMatrixBlock != nullptr) {
        ZeGraphicsFree(m_pMatrixBlock);
        m_pMatrixBlock = nullptr;
    }
    m_pMatrixStart = nullptr;
    delete[] m_pEntries;
    m_pEntries = nullptr;
    m_iCapacity = 0;
    m_iEntryCount = 0;
    delete m_pMatrixStack;
    m_pMatrixStack = nullptr;
}

ZeEnv::~ZeEnv() {
    Release();
    // The shared pointers must not go on naming an environment that is being destroyed.
    if (g_current == this) {
        g_current = nullptr;
    }
    if (g_drawing == this) {
        g_drawing = nullptr;
    }
    // With no predecessor this is either the list head or an environment that ZeEnvReset has
    // already unlinked. The comparison with g_list tells them apart, so an unlinked one cannot
    // overwrite the head of a newer list.
    if (m_pPrev != nullptr) {
        m_pPrev->m_pNext = m_pNext;
    } else if (g_list == this) {
        g_list = m_pNext;
    }
    if (m_pNext != nullptr) {
        m_pNext->m_pPrev = m_pPrev;
    }
    m_pPrev = m_pNext = nullptr;
    if (m_pLwkEnv != nullptr) {
        // The framework's current environment is cleared first if it is this one, since the next
        // step deletes it.
        if (LwkGetEnv() == m_pLwkEnv) {
            LwkSetEnv(nullptr);
        }
        delete m_pLwkEnv;
        m_pLwkEnv = nullptr;
    }
    for (ZeProjTexture& record : m_ProjTextures) {
        record.Clear();
    }
    ZeMatrixStackHook();
}

// Points the three records back at the environment's own storage with default contents and clears
// their captured marks. The matrix stack, the record stacks and the entries are left as they are.
void ZeEnv::ResetRecords() {
    m_OwnAttr.SetDefaults();
    m_pAttr = &m_OwnAttr;
    m_iAttrCaptured = 0;
    m_OwnLightSet = ZeLightSet{};
    m_pLightSet = &m_OwnLightSet;
    m_iLightCaptured = 0;
    if (m_pOwnConsts != nullptr) {
        std::memset(static_cast<void*>(m_pOwnConsts), 0, size_t(m_iConstCount) * sizeof(ZeVector));
    }
    m_pConsts = m_pOwnConsts;
    m_iConstsCaptured = 0;
    ForgetApplied();
    ZeMatrixIdentity(&m_View);
    m_iVectorMode = 1;
    std::memset(static_cast<void*>(m_Vectors), 0, sizeof(m_Vectors));
}

// The Apply functions skip a record whose address equals the last one applied. These pointers must
// therefore be dropped whenever the device state, the pass or the memory behind the records has
// changed, or a needed update would be skipped.
void ZeEnv::ForgetApplied() {
    m_pLastAttr = nullptr;
    m_pLastLightSet = nullptr;
    m_uLastLightMask = 1023;
    m_pLastConsts = nullptr;
}

void ZeEnv::SetClearColor(float r, float g, float b, float a) {
    m_fClearR = r;
    m_fClearG = g;
    m_fClearB = b;
    m_fClearA = a;
}

// ---- matrix stack ----------------------------------------------------------------------------

ZeMatrix* ZeEnv::PushMatrix() {
    ZeMatrixStack* stack = m_pMatrixStack;
    // The test keeps the top inside the array: with a capacity of 64, the push from depth 62
    // succeeds and the one from depth 63 is refused.
    if (stack == nullptr || stack->m_pBase == nullptr || stack->m_iDepth + 1 >= stack->m_iCapacity) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_MATRIX_STACK_OVER);
        return nullptr;
    }
    // The new top starts as a copy of the old one, so later changes build on the parent transform.
    ZeMatrix* next = stack->m_pTop + 1;
    ZeMatrixCopy(next, stack->m_pTop);
    stack->m_pTop = next;
    ++stack->m_iDepth;
    return next;
}

ZeMatrix* ZeEnv::PopMatrix() {
    ZeMatrixStack* stack = m_pMatrixStack;
    // Depth 0 is the base matrix, which cannot be popped.
    if (stack == nullptr || stack->m_pBase == nullptr || stack->m_iDepth <= 0) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_MATRIX_STACK_UNDER);
        return nullptr;
    }
    --stack->m_pTop;
    --stack->m_iDepth;
    return stack->m_pTop;
}

// Replaces the top without changing the depth; a null matrix leaves the top as it was.
ZeMatrix* ZeEnv::LoadMatrix(const ZeMatrix* matrix) {
    ZeMatrix* top = GetMatrix();
    if (top != nullptr && matrix != nullptr) {
        ZeMatrixCopy(top, matrix);
    }
    return top;
}

// ---- copy-on-write records -------------------------------------------------------------------

ZeRenderAttr* ZeEnv::DetachAttr() {
    // Copies only if an entry or the stack holds the current record, so many changes between two
    // captures share one copy. Callers must write through the returned pointer, since an earlier
    // one may belong to a queued entry.
    if (m_iAttrCaptured) {
        m_iAttrCaptured = 0;
        auto* copy = static_cast<ZeRenderAttr*>(ZeWorkAlloc(sizeof(ZeRenderAttr)));
        if (copy == nullptr) {
            OxPrintWithCaller(this, "prim buffer full.");
        } else {
            *copy = *m_pAttr;
            m_pAttr = copy;
        }
    }
    return m_pAttr;
}

ZeLightSet* ZeEnv::DetachLightSet() {
    if (m_iLightCaptured) {
        m_iLightCaptured = 0;
        auto* copy = static_cast<ZeLightSet*>(ZeWorkAlloc(sizeof(ZeLightSet)));
        if (copy == nullptr) {
            OxPrintWithCaller(this, "prim buffer full.");
        } else {
            *copy = *m_pLightSet;
            m_pLightSet = copy;
        }
    }
    return m_pLightSet;
}

// Same scheme as DetachAttr, for an array of m_iConstCount vectors. With no constants there is
// nothing to copy, and no message is printed.
ZeVector* ZeEnv::DetachShaderConsts() {
    if (m_iConstsCaptured) {
        m_iConstsCaptured = 0;
        const size_t bytes = size_t(m_iConstCount) * sizeof(ZeVector);
        auto* copy = bytes > 0 ? static_cast<ZeVector*>(ZeWorkAlloc(bytes)) : nullptr;
        if (copy == nullptr) {
            if (bytes > 0) {
                OxPrintWithCaller(this, "prim buffer full.");
            }
        } else {
            std::memcpy(static_cast<void*>(copy), m_pConsts, bytes);
            m_pConsts = copy;
        }
    }
    return m_pConsts;
}

int ZeEnv::PushAttr() {
    if (!ChunkPush(&m_pAttrStack, m_pAttr)) {
        OxPrintWithCaller(this, "attr stack over.");
        return 0;
    }
    // The stack now holds this pointer just as an entry would, so it is marked captured by hand
    // and detached at once. Later changes go to the copy and the pushed record keeps the values to
    // restore.
    m_iAttrCaptured = 1;
    DetachAttr();
    return 1;
}

int ZeEnv::PopAttr() {
    auto* record = static_cast<ZeRenderAttr*>(ChunkPop(&m_pAttrStack));
    if (record == nullptr) {
        OxPrintWithCaller(this, "attr stack under.");
        return 0;
    }
    // The saved values are copied into a detached record instead of making the saved one current,
    // because queued entries may still point at either.
    ZeRenderAttr* current = DetachAttr();
    // They are the same record when the push happened before a frame end, as EndFrame points
    // stacked entries at m_OwnAttr. Such a pop leaves the current values unchanged.
    if (current != record) {
        *current = *record;
    }
    return 1;
}

int ZeEnv::PushLightSet() {
    if (!ChunkPush(&m_pLightStack, m_pLightSet)) {
        OxPrintWithCaller(this, "light stack over.");
        return 0;
    }
    // Marked and detached for the same reason as in PushAttr.
    m_iLightCaptured = 1;
    DetachLightSet();
    return 1;
}

int ZeEnv::PopLightSet() {
    auto* record = static_cast<ZeLightSet*>(ChunkPop(&m_pLightStack));
    if (record == nullptr) {
        OxPrintWithCaller(this, "light stack under.");
        return 0;
    }
    // Detached before the write so that entries which captured the current lights keep them.
    ZeLightSet* current = DetachLightSet();
    if (current != record) {
        *current = *record;
    }
    return 1;
}

int32_t ZeEnv::GetAttrStackDepth() const {
    return ChunkDepth(m_pAttrStack);
}

int32_t ZeEnv::GetLightStackDepth() const {
    return ChunkDepth(m_pLightStack);
}

// ---- entries ---------------------------------------------------------------------------------

ZeLwkEnvEntry* ZeEnv::AddEntry(int32_t selector_a, int32_t selector_b, int32_t kind) {
    if (m_pEntries == nullptr || m_iEntryCount >= m_iCapacity) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_ENV_ENTRY_FULL);
        return nullptr;
    }
    ZeLwkEnvEntry* entry = &m_pEntries[m_iEntryCount];
    // Each entry owns slot number m_iEntryCount in the aligned block. Both matrices start as
    // copies of the stack top, so later pushes, pops and loads do not move an entry already added.
    auto* matrices = reinterpret_cast<ZeMatrix*>(m_pMatrixStart + size_t(m_iEntryCount) * kMatrixSlot);
    ZeMatrixCopy(&matrices[0], GetMatrix());
    ZeMatrixCopy(&matrices[1], GetMatrix());
    m_pLightSet->AssignSlots();
    entry->SetEntryFlags(m_pAttr->flags);
    entry->SetKind(kind);
    entry->SetPriority(m_pAttr->priority);
    entry->SetSelectorA(uint32_t(selector_a));
    entry->SetSelectorB(uint32_t(selector_b));
    entry->SetMatrices(matrices);
    entry->SetCallback(nullptr);
    entry->SetUserData(nullptr);
    entry->SetCaptured(m_pAttr, m_pLightSet, m_pConsts);
    entry->SetVectors(m_Vectors);
    // From here the entry shares these records, so the next change to any of them must go through
    // its Detach function first.
    m_iAttrCaptured = 1;
    m_iLightCaptured = 1;
    m_iConstsCaptured = 1;
    ++m_iEntryCount;
    return entry;
}

// Valid indices run from 0 to the entry count less one; after EndFrame the count is 0 and every
// index gives null.
ZeLwkEnvEntry* ZeEnv::GetEntry(int32_t index) const {
    if (m_pEntries == nullptr || index < 0 || index >= m_iEntryCount) {
        return nullptr;
    }
    return &m_pEntries[index];
}

// ---- frame end and the library's list ---------------------------------------------------------

void ZeEnv::EndFrame() {
    // Current values are carried into the next frame by copying them home; a record that is
    // already the environment's own needs no copy.
    if (m_pAttr != &m_OwnAttr) {
        m_OwnAttr = *m_pAttr;
        m_pAttr = &m_OwnAttr;
    }
    if (m_pLightSet != &m_OwnLightSet) {
        m_OwnLightSet = *m_pLightSet;
        m_pLightSet = &m_OwnLightSet;
    }
    if (m_pConsts != m_pOwnConsts && m_pOwnConsts != nullptr && m_pConsts != nullptr) {
        std::memcpy(static_cast<void*>(m_pOwnConsts), m_pConsts, size_t(m_iConstCount) * sizeof(ZeVector));
    }
    m_pConsts = m_pOwnConsts;
    m_iAttrCaptured = m_iLightCaptured = m_iConstsCaptured = 0;
    // Records pointed at by the stacks may live in the work area that is about to be emptied:
    // the chunks stay (the game's pops still match) but each entry is kept as the current record.
    for (ZeRecordChunk* chunk = m_pAttrStack; chunk != nullptr; chunk = chunk->next) {
        for (int32_t i = 0; i < chunk->count; ++i) {
            chunk->records[i] = &m_OwnAttr;
        }
    }
    for (ZeRecordChunk* chunk = m_pLightStack; chunk != nullptr; chunk = chunk->next) {
        for (int32_t i = 0; i < chunk->count; ++i) {
            chunk->records[i] = &m_OwnLightSet;
        }
    }
    // Only a message: the leftover depth is kept, and pops in the next frame still find their
    // entries.
    if (ChunkDepth(m_pAttrStack) > 0) {
        OxPrintWithCaller(this, "Attr stack was left.");
    }
    if (ChunkDepth(m_pLightStack) > 0) {
        OxPrintWithCaller(this, "Light stack was left.");
    }
    m_iEntryCount = 0;
    // Next frame's copies may land on the same addresses as this frame's, and a stale pointer
    // would make a new record look already applied.
    ForgetApplied();
}

ZeEnv* ZeGetCurrentEnv() {
    return g_current;
}

void ZeSetCurrentEnv(ZeEnv* env) {
    g_current = env;
}

ZeEnv* ZeGetDrawingEnv() {
    return g_drawing;
}

void ZeEnvSetDrawing(ZeEnv* env) {
    g_drawing = env;
}

ZeEnv* ZeGetEnvList() {
    return g_list;
}

int ZeEnvReset() {
    g_current = nullptr;
    g_drawing = nullptr;
    // Environments that outlive a shutdown stay valid objects; only the list forgets them.
    for (ZeEnv* env = g_list; env != nullptr;) {
        // The successor is saved first because the links are cleared in the next step.
        ZeEnv* next = env->m_pNext;
        env->m_pPrev = env->m_pNext = nullptr;
        env = next;
    }
    g_list = nullptr;
    return 1;
}

void ZeEnvEndFrameAll() {
    for (ZeEnv* env = g_list; env != nullptr; env = env->m_pNext) {
        env->EndFrame();
    }
}

ZeScreen* ZeEnvCurrentScreen() {
    return g_current != nullptr ? g_current->GetScreen() : nullptr;
}
