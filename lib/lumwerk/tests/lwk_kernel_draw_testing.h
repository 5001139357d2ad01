// Test helpers of the kernel's drawing parts: a font of fixed metrics (registered under font id
// 0), a spangle type whose batching answers and draw are set by the test, the registration of
// the texture and material essences, and a spangle data file loaded from the writer's bytes.
#pragma once

#include "common/esc_material.h"
#include "common/esc_texture.h"
#include "common/lwk_essence.h"
#include "common/lwk_font.h"
#include "common/lwk_primitive.h"
#include "common/lwk_sgl_data.h"
#include "common/lwk_sgl_writer.h"
#include "kernel/lwk_spangle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace drawtest {

// Every byte is a glyph 8 pixels wide, every line 16 pixels high; "//" breaks the line. The
// image is opaque white.
class FixedFont : public LwkFontBase {
public:
    static constexpr float kAdvance = 8.0f;
    static constexpr int32_t kLineHeight = 16;

    int SetText(const char* text) override {
        ClearLayout();
        m_text = text;
        std::vector<std::string> lines(1);
        for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
            if (p[0] == '/' && p[1] == '/') {
                lines.emplace_back();
                ++p;
            } else {
                lines.back() += *p;
            }
        }
        int32_t glyphs = 0;
        size_t widest = 0;
        for (const std::string& line : lines) {
            glyphs += int32_t(line.size());
            widest = line.size() > widest ? line.size() : widest;
        }
        if (!AllocLayout(glyphs, int32_t(lines.size()))) {
            return 0;
        }
        for (int32_t i = 0; i < glyphs; ++i) {
            m_pGlyphs[i] = LwkFontGlyph{kAdvance, 1};
        }
        for (size_t j = 0; j < lines.size(); ++j) {
            m_pLines[j] =
                LwkFontLine{int32_t(lines[j].size()), kAdvance * float(lines[j].size()), float(kLineHeight)};
        }
        uint32_t* pixels =
            AllocImage(int32_t(widest) * int32_t(kAdvance), kLineHeight * int32_t(lines.size()));
        if (pixels == nullptr) {
            return 0;
        }
        for (int32_t i = 0; i < m_imageWidth * m_imageHeight; ++i) {
            pixels[i] = 0xFFFFFFFFu;
        }
        AddFlags(LWK_FONT_READY);
        return 1;
    }

    static LwkFontBase* Make() { return new FixedFont(); }
};

// A drawing spangle for tests: its batching answers are fields, AddToBatch writes
// `batchVertices` vertices (format 1) whose x is `marker`, and Draw runs `onDraw`.
class TestSpangle : public LwkSpangle {
public:
    TestSpangle(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node)
        : LwkSpangle(parent, data, node, nullptr) {
        SetWorldMatrixStorage(m_world);
    }
    uint32_t GetTypeId() override { return GetNode() != nullptr ? GetNode()->typeId : 100; }
    int CanBatch() override { return canBatch; }
    int32_t GetBatchVertexCount() override { return batchVertices; }
    void AddToBatch(LwkDynamicPrimitive* primitive) override {
        ++batched;
        for (int32_t i = 0; i < batchVertices; ++i) {
            primitive->AddVertexUV(marker, float(i), 0.0f, 0.0f, 0.0f);
        }
    }
    void Update(LwkSpangle*) override { UpdateWorldMatrix(); }
    void Draw(LwkSpangle*, LwkSpangleSortManager* sort, void*) override {
        ++draws;
        if (onDraw) {
            onDraw(this, sort);
        }
    }

    int canBatch = 0;
    int32_t batchVertices = 0;
    float marker = 0.0f;
    int batched = 0;
    int draws = 0;
    std::function<void(TestSpangle*, LwkSpangleSortManager*)> onDraw;

private:
    float m_world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

inline bool RegisterDrawEssences() {
    return LwkRegisterEssence(EscTexture::Create, EscTexture::StaticTypeId, EscTexture::Load,
                              EscTexture::Release) &&
           LwkRegisterEssence(EscMaterialSpecular::Create, EscMaterialSpecular::StaticTypeId, nullptr,
                              nullptr) &&
           LwkRegisterEssence(EscMaterialEmission::Create, EscMaterialEmission::StaticTypeId, nullptr,
                              nullptr);
}

// A written spangle data file and its data control (made after the essence registry exists,
// which loads the file's resources).
class SglFile {
public:
    explicit SglFile(const LwkSglWriter& writer) : m_bytes(writer.Finish()) {
        EXPECT_FALSE(m_bytes.empty());
        m_data = new LwkSglDataControl(m_bytes.data(), nullptr, m_bytes.size());
        EXPECT_FALSE(m_data->IsFailed());
    }
    ~SglFile() { delete m_data; }
    SglFile(const SglFile&) = delete;
    SglFile& operator=(const SglFile&) = delete;

    LwkSglDataControl* data() const { return m_data; }
    const LwkSpangleNodeData* Node(uint32_t index) const { return m_data->GetNode(index); }

private:
    std::vector<uint8_t> m_bytes;
    LwkSglDataControl* m_data = nullptr;
};

inline std::vector<uint8_t> FloatBlock(const std::vector<float>& values) {
    std::vector<uint8_t> out(values.size() * 4);
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

} // namespace drawtest
