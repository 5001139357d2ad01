/*
 * Keeps a vertex primitive for one spangle and chooses at each draw how it reaches the device.
 * Draw first renews the texture stages, then takes one of four ways: screen drawing, the sort
 * manager's group, the sibling batch, or the plain draw. The plain and screen ways use the
 * primitive made in the constructor, with the states and materials applied there. The merged ways
 * collect their members in a work heap array and hand it to DrawMerged, which builds a temporary
 * dynamic primitive and derives the states afresh from the spangle.
 */
#include "kernel/lwk_sgl_primitive.h"

#include "common/esc_material.h"
#include "common/esc_texture.h"
#include "common/lwk_heap.h"
#include "common/lwk_primitive.h"
#include "kernel/lwk_sort.h"
#include "kernel/lwk_spangle.h"

// Only reads the spangle, which must not be null. With both node depth flags set, options 0 gives
// zTest 0 and zWrite 0; adding LWK_DRAW_OPT_DEPTH_FROM_OPTIONS gives 1 and 1; adding
// LWK_DRAW_OPT_NO_DEPTH_WRITE to that turns only zWrite back to 0.
LwkSglRenderStates LwkSglRenderStates::From(const LwkSpangle* spangle) {
    const uint32_t options = spangle->GetDrawOptions();
    const uint32_t nodeFlags = spangle->GetNodeFlags();
    const bool nodeDecides = (options & LWK_DRAW_OPT_DEPTH_FROM_OPTIONS) == 0;
    LwkSglRenderStates s{};
    s.zTest = (options & LWK_DRAW_OPT_NO_DEPTH_TEST) != 0 ||
                      (nodeDecides && (nodeFlags & LWK_NODE_DEPTH_TEST_OFF) != 0)
                  ? 0
                  : 1;
    s.zWrite = (options & LWK_DRAW_OPT_NO_DEPTH_WRITE) != 0 ||
                       (nodeDecides && (nodeFlags & LWK_NODE_DEPTH_WRITE_OFF) != 0)
                   ? 0
                   : 1;
    s.spare = 0x20;
    s.blendMode = spangle->GetNode() != nullptr ? spangle->GetNode()->blendMode : 0;
    s.zFunc = (options & LWK_DRAW_OPT_DEPTH_ALWAYS) != 0 ? 7 : 3;
    // The order is enable, source, destination, operation, as in LwkSetSeparateAlpha. With the
    // option set, blend mode 4 yields 1, 1, 2, 1 and any other mode 1, 7, 2, 3. A spangle without
    // a node record has mode 0 and so takes the second set.
    if ((options & LWK_DRAW_OPT_SEPARATE_ALPHA) != 0) {
        s.separate[0] = 1;
        s.separate[1] = s.blendMode == 4 ? 1 : 7;
        s.separate[2] = 2;
        s.separate[3] = s.blendMode == 4 ? 1 : 3;
    } else {
        s.separate[0] = 0;
        s.separate[1] = 2;
        s.separate[2] = 1;
        s.separate[3] = 1;
    }
    return s;
}

namespace {

// A template because it serves both LwkPrimitive and LwkDynamicPrimitive; each must offer these
// setters and an accessible m_separateAlpha of at least four elements.
template <typename Primitive> void ApplyStates(Primitive* p, const LwkSglRenderStates& s) {
    p->SetBlendMode(s.blendMode);
    p->SetSpare(s.spare);
    p->SetZWrite(s.zWrite);
    p->SetZTest(s.zTest);
    p->SetZFunc(s.zFunc);
    for (int i = 0; i < 4; ++i) {
        p->m_separateAlpha[i] = s.separate[i];
    }
}

// Values are set only for essences that are found, so without one the primitive keeps what it had.
template <typename Primitive> void ApplyMaterials(Primitive* p, LwkSpangle* spangle) {
    auto* specular =
        static_cast<EscMaterialSpecular*>(spangle->FindEssence(ESC_MATERIAL_SPECULAR_TYPE_ID, 0));
    if (specular != nullptr) {
        const float* c = specular->GetColor();
        p->SetSpecular(c[0], c[1], c[2], c[3], specular->GetPower());
    }
    auto* emission =
        static_cast<EscMaterialEmission*>(spangle->FindEssence(ESC_MATERIAL_EMISSION_TYPE_ID, 0));
    if (emission != nullptr) {
        const float* c = emission->GetColor();
        p->SetEmissive(c[0], c[1], c[2], c[3]);
    }
}

} // namespace

LwkSglPrimitive::LwkSglPrimitive(LwkSpangle* spangle, uint32_t type, uint32_t vertexCount, uint32_t optionA,
                                 uint32_t optionB)
    : m_pSpangle(spangle), m_type(int32_t(type)), m_vertexCount(int32_t(vertexCount)),
      m_optionB(int32_t(optionB)), m_optionA(int32_t(optionA)),
      m_layerCount(0), m_pTextures{nullptr, nullptr, nullptr}, m_pPrimitive(nullptr) {
    // Leaves before anything is allocated; m_pPrimitive is still null, so the destructor has
    // nothing to delete.
    if (spangle == nullptr || vertexCount == 0) {
        SetFailed();
        return;
    }
    for (int i = 0; i < 3; ++i) {
        m_pTextures[i] = static_cast<EscTexture*>(spangle->FindEssence(ESC_TEXTURE_TYPE_ID, i));
        EscTexture* t = m_pTextures[i];
        // An essence with an external source needs no list of its own.
        if (t != nullptr &&
            (t->GetTextureList(-1) != nullptr ||
             (t->GetTextureState() != nullptr && t->GetTextureState()->GetSourceKind() != 0))) {
            ++m_layerCount;
        }
    }
    // The layer count is a constructor argument, so the textures have to be counted before this
    // point. optionA is cut to its low eight bits here, as it is again in DrawMerged.
    m_pPrimitive = new LwkPrimitive(type, vertexCount, uint32_t(m_layerCount), uint8_t(optionA), optionB);
    if (m_pPrimitive == nullptr || m_pPrimitive->IsFailed()) {
        delete m_pPrimitive;
        m_pPrimitive = nullptr;
        SetFailed();
        return;
    }
    for (int i = 0; i < 3; ++i) {
        if (m_pTextures[i] != nullptr) {
            m_pPrimitive->SetStageTexture(uint32_t(i), m_pTextures[i]->GetTextureList(-1),
                                          m_pTextures[i]->GetTextureState());
        }
    }
    m_pPrimitive->SetDrawHook(spangle->FindEssenceByEntry(1, 0));
    ApplyStates(m_pPrimitive, LwkSglRenderStates::From(spangle));
    ApplyMaterials(m_pPrimitive, spangle);
}

LwkSglPrimitive::~LwkSglPrimitive() {
    delete m_pPrimitive;
}

// Asks each essence for its current list again, so a list changed since the last draw takes
// effect. It uses m_pPrimitive unchecked, which is why Draw tests for failure first.
void LwkSglPrimitive::RefreshTextures() {
    for (int i = 0; i < 3; ++i) {
        if (m_pTextures[i] != nullptr) {
            m_pPrimitive->SetStageTexture(uint32_t(i), m_pTextures[i]->GetTextureList(-1),
                                          m_pTextures[i]->GetTextureState());
        }
    }
    if (m_pSpangle->GetTextureList() != nullptr) {
        // The spangle's own list follows the counted layers: with one counted layer it goes to
        // stage 1.
        m_pPrimitive->SetStageTexture(uint32_t(m_layerCount), m_pSpangle->GetTextureList(),
                                      m_pSpangle->GetTextureState());
    }
}

// Gives a temporary primitive the set-up that the constructor and RefreshTextures give the kept
// one. All of it comes from m_pSpangle, so the members of a merged draw share this spangle's
// textures, states and materials.
void LwkSglPrimitive::SetUpDynamic(LwkDynamicPrimitive* primitive) const {
    for (int i = 0; i < 3; ++i) {
        if (m_pTextures[i] != nullptr) {
            primitive->SetStageTexture(uint32_t(i), m_pTextures[i]->GetTextureList(-1),
                                       m_pTextures[i]->GetTextureState());
        }
    }
    if (m_pSpangle->GetTextureList() != nullptr) {
        primitive->SetStageTexture(uint32_t(m_layerCount), m_pSpangle->GetTextureList(),
                                   m_pSpangle->GetTextureState());
    }
    primitive->SetDrawHook(m_pSpangle->FindEssenceByEntry(1, 0));
    ApplyStates(primitive, LwkSglRenderStates::From(m_pSpangle));
    ApplyMaterials(primitive, m_pSpangle);
}

void LwkSglPrimitive::DrawMerged(LwkSpangle* const* members, int count, int pass) {
    uint32_t total = 0;
    for (int i = 0; i < count; ++i) {
        const int32_t n = members[i]->GetBatchVertexCount();
        // A negative count must not reach the unsigned sum: 4, -1 and 6 give 10, whereas
        // converting -1 would wrap the total to 9, too few for the other two members.
        total += n > 0 ? uint32_t(n) : 0;
    }
    auto* primitive = new LwkDynamicPrimitive();
    if (primitive == nullptr) {
        return;
    }
    if (!primitive->IsFailed()) {
        SetUpDynamic(primitive);
        // The matrix is null because the batch has no single owner; each member supplies its own
        // vertices through AddToBatch.
        if (primitive->Begin(uint32_t(m_type), total, uint32_t(m_layerCount), uint32_t(m_optionB),
                             uint8_t(m_optionA), nullptr, uint8_t(pass)) != 0) {
            for (int i = 0; i < count; ++i) {
                members[i]->AddToBatch(primitive);
            }
            primitive->Draw();
        }
    }
    delete primitive;
}

void LwkSglPrimitive::DrawGroup(LwkSpangleSortManager* batch, int pass) {
    const int count = batch->CountGroup();
    auto** members = static_cast<LwkSpangle**>(
        LwkWorkHeap != nullptr ? LwkWorkHeap->Alloc(sizeof(LwkSpangle*) * size_t(count)) : nullptr);
    // Without a work heap or memory the group is not drawn, and its members have not been marked
    // yet.
    if (members == nullptr) {
        return;
    }
    int found = 0;
    batch->ResetGroupCursor();
    int index = 0;
    // The limit on found keeps the writes inside the array, which was sized by CountGroup before
    // this walk.
    for (LwkSpangle* s = batch->NextInGroup(&index); s != nullptr && found < count;
         s = batch->NextInGroup(&index)) {
        members[found++] = s;
        // NextInGroup reports the member's position through index, and MarkDrawn needs it before
        // the next step overwrites it.
        batch->MarkDrawn(index);
    }
    DrawMerged(members, found, pass);
    LwkWorkHeap->Free(members);
}

void LwkSglPrimitive::DrawSiblings(int pass) {
    const LwkSpangleNodeData* node = m_pSpangle->GetNode();
    LwkSpangle* parent = m_pSpangle->GetParent();
    if (parent == nullptr) {
        // A spangle without a parent has no siblings to share its draw with.
        LwkSpangle* self = m_pSpangle;
        DrawMerged(&self, 1, pass);
        return;
    }
    // The first walk only sizes the array. The second repeats the same node and erased tests, so
    // it finds the same members, and its bound on found guards the array as well.
    int count = 0;
    for (LwkSpangle* p = parent; p != nullptr; p = p->GetNextSibling()) {
        for (LwkSpangle* c = p->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
            if (c->GetNode() == node && !c->IsErased()) {
                ++count;
            }
        }
    }
    auto** members = static_cast<LwkSpangle**>(LwkWorkHeap != nullptr && count > 0
                                                   ? LwkWorkHeap->Alloc(sizeof(LwkSpangle*) * size_t(count))
                                                   : nullptr);
    if (members == nullptr) {
        return;
    }
    int found = 0;
    for (LwkSpangle* p = parent; p != nullptr; p = p->GetNextSibling()) {
        for (LwkSpangle* c = p->GetFirstChild(); c != nullptr && found < count; c = c->GetNextSibling()) {
            if (c->GetNode() == node && !c->IsErased()) {
                members[found++] = c;
                // Set on each collected child, m_pSpangle included when the walk meets it.
                c->SetSkipDrawOnce(1);
            }
        }
    }
    DrawMerged(members, found, pass);
    LwkWorkHeap->Free(members);
}

void LwkSglPrimitive::Draw(LwkSpangleSortManager* batch, const float* matrix, int pass) {
    if (IsFailed()) {
        return;
    }
    RefreshTextures();
    // Tested ahead of the batch conditions, so a primitive with the 2D option is never merged with
    // others.
    if (m_pPrimitive->TestOptions(LWK_SGL_PRIM_2D) != 0) {
        if (m_pPrimitive->ApplyStates() != 0) {
            m_pPrimitive->DrawScreen(matrix, 0);
        }
        return;
    }
    // A group of one gains nothing from merging. As the sibling case below requires a null sort
    // manager, such a spangle goes on to the plain draw.
    if (batch != nullptr && batch->CountGroup() > 1 && m_pSpangle->CanBatch() == 1) {
        DrawGroup(batch, pass);
        return;
    }
    if (batch == nullptr && m_pSpangle->CanBatch() == 1 &&
        (m_pSpangle->GetNodeFlags() & LWK_NODE_BATCH) != 0) {
        DrawSiblings(pass);
        return;
    }
    // An answer of 0 from ApplyStates means nothing is drawn, here as in the screen case.
    if (m_pPrimitive->ApplyStates() != 0) {
        m_pPrimitive->Draw(matrix, 0);
    }
}
