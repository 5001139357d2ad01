/*
 * Fills a device vertex batch from one spangle's settings and draws either that spangle alone or a
 * set of like spangles together. The constructor gathers the textures and applies the states;
 * Begin rebinds the textures and chooses the path. On the single path the caller adds vertices
 * between Begin and End, with m_begun linking the two calls. On the two merged paths each member
 * adds its own vertices through AddToBatch, the batch is drawn before Begin returns, and End then
 * finds nothing begun.
 */
#include "kernel/lwk_sgl_dynamic.h"

#include "common/esc_material.h"
#include "common/esc_texture.h"
#include "common/lwk_essence.h"
#include "common/lwk_primitive.h"
#include "common/lwk_sgl_data.h"
#include "kernel/lwk_sort.h"
#include "kernel/lwk_spangle.h"

namespace {

constexpr uint32_t kTextureEssence = 300;
constexpr uint32_t kSpecularEssence = 110;
constexpr uint32_t kEmissionEssence = 111;
constexpr int kOptionWord = 0x20;
constexpr int kZFuncAlways = 7;
constexpr int kZFuncLessEqual = 3;
constexpr int32_t kAdditiveBlend = 4;

} // namespace

void LwkSetSeparateAlpha(LwkDynamicPrimitive* primitive, int enable, int source, int destination,
                         int operation) {
    if (!primitive) {
        return;
    }
    primitive->m_separateAlpha[0] = enable;
    primitive->m_separateAlpha[1] = source;
    primitive->m_separateAlpha[2] = destination;
    primitive->m_separateAlpha[3] = operation;
}

LwkSglDynamicPrimitive::LwkSglDynamicPrimitive(LwkSpangle* spangle)
    : m_pSpangle(spangle), m_pTextures{}, m_textureCount(0), m_vertexKind(0), m_reserved(0), m_begun(0),
      m_pPrimitive(nullptr) {
    if (!spangle) {
        SetFailed();
        return;
    }
    // Essence i feeds stage i. The count rises only for an essence that has a current list; one
    // without a list is still remembered, because BindTextures asks it again at each Begin.
    for (int i = 0; i < 3; ++i) {
        m_pTextures[i] = static_cast<EscTexture*>(spangle->FindEssence(kTextureEssence, i));
        if (m_pTextures[i] && m_pTextures[i]->GetTextureList(-1)) {
            ++m_textureCount;
        }
    }
    m_pPrimitive = new LwkDynamicPrimitive();
    // Dropping a failed primitive here leaves m_pPrimitive null, which is what Begin and End test
    // before they use it.
    if (!m_pPrimitive || m_pPrimitive->IsFailed()) {
        delete m_pPrimitive;
        m_pPrimitive = nullptr;
        SetFailed();
        return;
    }
    for (int i = 0; i < 3; ++i) {
        if (m_pTextures[i]) {
            m_pPrimitive->SetStageTexture(uint32_t(i), m_pTextures[i]->GetTextureList(-1),
                                          m_pTextures[i]->GetTextureState());
        }
    }
    ApplySpangleStates(m_pPrimitive);
}

LwkSglDynamicPrimitive::LwkSglDynamicPrimitive()
    : m_pSpangle(nullptr), m_pTextures{}, m_textureCount(0), m_vertexKind(0), m_reserved(0), m_begun(0),
      m_pPrimitive(nullptr) {
    m_pPrimitive = new LwkDynamicPrimitive();
    if (!m_pPrimitive || m_pPrimitive->IsFailed()) {
        delete m_pPrimitive;
        m_pPrimitive = nullptr;
        SetFailed();
        return;
    }
    m_pPrimitive->SetBlendMode(3);
    m_pPrimitive->SetZTest(1);
    m_pPrimitive->SetZWrite(1);
    m_pPrimitive->SetSpare(kOptionWord);
}

LwkSglDynamicPrimitive::~LwkSglDynamicPrimitive() {
    delete m_pPrimitive;
}

// Requires a spangle. Besides the constructor, DrawSiblingBatch calls it for its temporary
// primitive, where this one spangle's states and materials stand for the whole batch.
void LwkSglDynamicPrimitive::ApplySpangleStates(LwkDynamicPrimitive* primitive) {
    LwkSpangle* s = m_pSpangle;
    // The first essence that is a draw hook supplies the vertices' shading.
    for (int32_t i = 0; i < s->GetEssenceCount(); ++i) {
        LwkEssence* e = s->GetEssence(i);
        if (e && e->Hook() == 1) {
            primitive->SetDrawHook(e);
            break;
        }
    }
    const LwkSpangleNodeData* node = s->GetNode();
    // Without a node record the primitive keeps the blend mode it has, and the 0 held here only
    // steers the separate-alpha choice below to its non-additive branch.
    int32_t blendMode = node ? node->blendMode : 0;
    if (node) {
        primitive->SetBlendMode(blendMode);
    }
    uint32_t options = s->GetDrawOptions();
    uint32_t nodeFlags = s->GetNodeFlags();
    // Each depth switch has two sources, and the node flags count only while the options do not
    // take over. Node flags 0x20 with options 0 turn the test off; with options 0x01 the test
    // stays on; with options 0x11 it is off again, this time by the option bit.
    bool fromOptions = (options & LWK_DRAW_OPT_DEPTH_FROM_OPTIONS) != 0;
    bool depthTest = !((options & LWK_DRAW_OPT_NO_DEPTH_TEST) || (!fromOptions && (nodeFlags & 0x20)));
    bool depthWrite = !((options & LWK_DRAW_OPT_NO_DEPTH_WRITE) || (!fromOptions && (nodeFlags & 0x10)));
    primitive->SetZTest(depthTest ? 1 : 0);
    primitive->SetZWrite(depthWrite ? 1 : 0);
    primitive->SetSpare(kOptionWord);
    primitive->SetZFunc((options & LWK_DRAW_OPT_DEPTH_ALWAYS) ? kZFuncAlways : kZFuncLessEqual);
    if (options & LWK_DRAW_OPT_SEPARATE_ALPHA) {
        if (blendMode == kAdditiveBlend) {
            LwkSetSeparateAlpha(primitive, 1, 1, 2, 1);
        } else {
            LwkSetSeparateAlpha(primitive, 1, 7, 2, 3);
        }
    } else {
        LwkSetSeparateAlpha(primitive, 0, 2, 1, 1);
    }
    // A missing material essence leaves the primitive's own value untouched; nothing is reset
    // here.
    if (auto* specular = static_cast<EscMaterialSpecular*>(s->FindEssence(kSpecularEssence, 0))) {
        const float* c = specular->GetColor();
        primitive->SetSpecular(c[0], c[1], c[2], c[3], specular->GetPower());
    }
    if (auto* emission = static_cast<EscMaterialEmission*>(s->FindEssence(kEmissionEssence, 0))) {
        const float* c = emission->GetColor();
        primitive->SetEmissive(c[0], c[1], c[2], c[3]);
    }
}

void LwkSglDynamicPrimitive::BindTextures(LwkDynamicPrimitive* primitive) {
    for (int i = 0; i < 3; ++i) {
        if (m_pTextures[i]) {
            primitive->SetStageTexture(uint32_t(i), m_pTextures[i]->GetTextureList(-1),
                                       m_pTextures[i]->GetTextureState());
        }
    }
    // The spangle's own list goes to the stage numbered by the essence count: stage 0 with no
    // counted essence, stage 2 with two.
    if (m_pSpangle && m_pSpangle->GetTextureList()) {
        primitive->SetStageTexture(uint32_t(m_textureCount), m_pSpangle->GetTextureList(),
                                   m_pSpangle->GetTextureState());
    }
}

int LwkSglDynamicPrimitive::Begin(LwkSpangleSortManager* batch, uint32_t vertexKind, uint32_t vertexCount,
                                  uint32_t flags, uint8_t form, const float* matrix, uint8_t mode) {
    if (IsFailed() || !m_pPrimitive) {
        return 0;
    }
    // Stored before the path is chosen, because both merged paths read the vertex format from the
    // member instead of receiving it as an argument.
    m_vertexKind = vertexKind;
    BindTextures(m_pPrimitive);
    // Either bit of the mask is enough, so flags 0x02 alone draws directly. An object without a
    // spangle must also take this way, since the batch tests below dereference it.
    bool direct = !m_pSpangle || (flags & LWK_SGL_BEGIN_NO_BATCH) != 0;
    if (!direct) {
        bool canBatch = m_pSpangle->CanBatch() != 0;
        // The sibling batch is considered only without a sort manager. With one, a group of fewer
        // than two members falls through to the single draw.
        if (!batch) {
            if (canBatch && (m_pSpangle->GetNodeFlags() & LWK_NODE_BATCH)) {
                return DrawSiblingBatch(vertexCount, flags, form, mode);
            }
        } else if (canBatch && batch->CountGroup() >= 2) {
            return DrawGroup(batch, flags, form, mode);
        }
    }
    m_begun = 1;
    return m_pPrimitive->Begin(vertexKind, vertexCount, uint32_t(m_textureCount), flags, form, matrix, mode);
}

void LwkSglDynamicPrimitive::End() {
    if (!m_begun || !m_pPrimitive) {
        return;
    }
    // Cleared before drawing, so a second End without a new Begin does nothing.
    m_begun = 0;
    m_pPrimitive->Draw();
}

// Uses the object's own primitive, which already has its states from the constructor and its
// textures from Begin. The total must be known first because the device Begin takes it: members of
// 4, 4 and 6 vertices open a batch of 14.
int LwkSglDynamicPrimitive::DrawGroup(LwkSpangleSortManager* batch, uint32_t flags, uint8_t form,
                                      uint8_t mode) {
    // Two walks over the group: the vertex count first, then the vertices.
    uint32_t sum = 0;
    int index = -1;
    batch->ResetGroupCursor();
    while (LwkSpangle* s = batch->NextInGroup(&index)) {
        sum += uint32_t(s->GetBatchVertexCount());
    }
    if (m_pPrimitive->Begin(m_vertexKind, sum, uint32_t(m_textureCount), flags, form, nullptr, mode)) {
        batch->ResetGroupCursor();
        while (LwkSpangle* s = batch->NextInGroup(&index)) {
            s->AddToBatch(m_pPrimitive);
            // Reached only after a successful Begin; when that fails, the members stay unmarked.
            batch->MarkDrawn(index);
        }
        m_pPrimitive->Draw();
    }
    return 0;
}

int LwkSglDynamicPrimitive::DrawSiblingBatch(uint32_t /*vertexCount*/, uint32_t flags, uint8_t form,
                                             uint8_t mode) {
    const LwkSpangleNodeData* node = m_pSpangle->GetNode();
    LwkSpangle* parent = m_pSpangle->GetParent();
    // The group: children of the parent and of the parent's later siblings made from the same
    // node record, so that several instances of one tree batch together.
    auto forEachMember = [&](auto&& visit) {
        if (!parent) {
            visit(m_pSpangle);
            return;
        }
        // The walk runs forward only. With parents A, B and C in sibling order, a call for a child
        // of B gathers from B and C but not from A.
        for (LwkSpangle* p = parent; p; p = p->GetNextSibling()) {
            for (LwkSpangle* c = p->GetFirstChild(); c; c = c->GetNextSibling()) {
                if (c->GetNode() == node && !c->IsErased()) {
                    visit(c);
                }
            }
        }
    };
    // Counting and filling share forEachMember, so both apply the same node and erased tests and
    // the total covers the same members that add vertices later.
    uint32_t sum = 0;
    forEachMember([&](LwkSpangle* s) { sum += uint32_t(s->GetBatchVertexCount()); });

    LwkDynamicPrimitive* primitive = new LwkDynamicPrimitive();
    if (!primitive || primitive->IsFailed()) {
        delete primitive;
        return 0;
    }
    // This primitive is new and has none of the set-up made in the constructor, so textures and
    // states have to be applied again before Begin.
    BindTextures(primitive);
    ApplySpangleStates(primitive);
    if (primitive->Begin(m_vertexKind, sum, uint32_t(m_textureCount), flags, form, nullptr, mode)) {
        forEachMember([&](LwkSpangle* s) {
            s->AddToBatch(primitive);
            // The visited members include the spangle that asked for the draw, so it is marked as
            // well.
            s->SetSkipDrawOnce(1);
        });
        primitive->Draw();
    }
    delete primitive;
    return 0;
}
