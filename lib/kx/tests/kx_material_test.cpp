/*
 * Checks how a material, the two draw-flag words and the library's overrides turn into device
 * states, texture bindings, texture matrices and colour blocks. A test fills a MaterialRecord,
 * wraps it in a draw block with Block(), runs the whole applier or one of its steps, then reads
 * the outcome from the recording device, the shader matrices or the stored colours. Overrides,
 * sampler defaults, projected and shadow slots and the lighting switch live in the library, not in
 * the fixture, so they must be set before the apply call and are put back by the fixture's
 * destructor. Many tests first load values that differ from the expected ones, so that a skipped
 * write shows up as well as a wrong one.
 */
#include "kx/kx_draw_settings.h"
#include "kx/kx_material.h"
#include "kx/kx_math.h"
#include "kx/kx_shader.h"
#include "kx/kx_state.h"
#include "kx/kx_texture.h"
#include "kx_device_testing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using kxtest::KxDevice;
using namespace plat;

// Float sampler states such as the mip bias reach the device as 32-bit words, so expected values
// are compared by bit pattern: -0.5f becomes 0xBF000000. Copying the bytes avoids reading a float
// through an integer pointer, which C++ does not define.
uint32_t Bits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Compares only as many floats as `expected` holds, so a list of 12 checks the first three rows of
// a 16-float matrix and ignores the fourth. `actual` must point to at least that many floats.
void ExpectFloats(const float* actual, const std::vector<float>& expected, const std::string& what) {
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ(actual[i], expected[i]) << what << " [" << i << "]";
}

// One material with its blocks, stages and sampler records; the words are linked in place, so a
// record is neither copied nor moved.
struct MaterialRecord {
    kxEntry entry{};
    kxMaterial header{};
    kxColourBlock colours{};
    kxStateBlock states{};
    // Room for twelve stages; AddStage does not check the count, so a test must not add more.
    // Zeroed filter and lod links mean that a stage has no such record until a test sets one.
    kxTextureStage stages[12]{};
    kxFilterRecord filter{};
    kxLodRecord lod{};

    // The links are made once, so a test can go on changing colours, states and stages directly
    // and the applier sees the changes when it follows the entry.
    MaterialRecord() {
        entry.flags = KX_ENTRY_MATERIAL;
        entry.record.set(&header);
        header.colours.set(&colours);
        header.states.set(&states);
        header.stages.set(stages);
    }
    MaterialRecord(const MaterialRecord&) = delete;
    MaterialRecord& operator=(const MaterialRecord&) = delete;

    // Appends a stage in order, which is also the order in which stages are given texture units.
    // The reference points into this record, so a test can fill in further fields before applying.
    kxTextureStage& AddStage(uint32_t flags, int32_t texture_index) {
        kxTextureStage& s = stages[header.stage_count++];
        s.flags = flags;
        s.texture_index = texture_index;
        // The record starts zeroed, so the scale is set to one here; a stage with KX_STAGE_SCALE
        // would otherwise collapse its coordinates to zero.
        s.scale[0] = s.scale[1] = 1.0f;
        s.address_u = s.address_v = uint16_t(kGfxTaddressWrap);
        // The header collects the kind bits of its stages, and modifier bits such as
        // KX_STAGE_NO_OFFSET are meant to be masked out of that union.
        header.kinds |= flags & KX_STAGE_KIND_MASK;
        return s;
    }
};

// The block of the first mesh of a draw call drawing `material` as material `index`.
kxDrawBlock Block(const MaterialRecord& material, int32_t index = 0, uint32_t low = 0, uint32_t high = 0) {
    // The block points at the material's entry instead of copying it, so the material must outlive
    // the block.
    kxDrawBlock b{};
    b.material_index = index;
    // With -1 as the previous index no real index matches, so the applier does not take the
    // material for a repeat and skip it. Tests of the skip rule overwrite this field.
    b.previous_material_index = -1;
    b.previous_vertex_list_index = -1;
    b.material_entry = &material.entry;
    b.draw_flags_low = low;
    b.draw_flags_high = high;
    return b;
}

// A recording device, a current texture list of three records with textures, and draw settings put
// back to their start-up values afterwards.
class MaterialTest : public ::testing::Test {
protected:
    static constexpr uint32_t kRecords = 3;

    void SetUp() override {
        // A failed ASSERT leaves SetUp at once and the test body does not run, but the destructor
        // still does; list_ may then still be null.
        ASSERT_EQ(dev_.created, kGfxOk);
        // The size is in bytes and the buffer in 8-byte words, which keeps the list aligned for
        // pointers. Dividing and adding one rounds up: 100 bytes give 13 words, or 104 bytes.
        buffer_.assign(kxCalcTexListSize(kRecords) / 8 + 1, 0);
        // The list is built inside buffer_, so buffer_ must not be resized or freed while list_ is
        // in use.
        kxInitTexList(&list_, kRecords, buffer_.data());
        for (uint32_t i = 0; i < kRecords; ++i) {
            ASSERT_EQ(dev_.device->CreateTexture(4, 4, 1, 0, kGfxFmtA8R8G8B8, kGfxPoolManaged,
                                                 &list_->records[i].texture, nullptr),
                      kGfxOk);
        }
        ASSERT_EQ(kxSetTexList(list_), 1);
        // Drops the calls made during setup, so that tests comparing the call log see only their
        // own.
        dev_.ClearLog();
    }
    // The destructor body runs before the members are destroyed, so the device still exists for
    // these calls. Mode 0 means no override; a mode left set here would change the results of
    // whichever test runs next.
    ~MaterialTest() override {
        kxSetAmbientOverride(0, 0, 0, 0);
        kxSetDiffuseOverride(0, 0, 0, 0);
        kxSetSpecularOverride(0, 0, 0, 0);
        kxSetAlphaOverride(0, 0);
        kxSetBlendOverride(0);
        for (int32_t k = 0; k < KX_STAGE_KIND_COUNT; ++k) {
            kxSetStageOffsetOverride(k, 0, 0, 0);
            kxSetStageBiasOverride(k, 0, 0);
        }
        for (int32_t u = 0; u < KX_OVERRIDE_UNIT_COUNT; ++u)
            kxSetUnitOffsetOverride(u, 0, 0, 0);
        kxSetLightingSwitch(1);
        kxResetSamplerDefaults();
        // Projected slots, shadow slots and texture units are emptied before the list's textures
        // are released below, so that none of them still refers to a released texture.
        kxResetProjTextures();
        kxResetShadowTextures();
        kxClearTextureUnits();
        kxBindTexture(0, nullptr, -1); // no current list
        // The check on list_ covers a setup that stopped before the list was built.
        for (uint32_t i = 0; list_ && i < kRecords; ++i)
            kxReleaseTexture(&list_->records[i]);
    }

    // Returns the record's own pointer without adding a reference; tests use it to compare
    // identity, since the three textures are otherwise created alike.
    GfxBaseTexture* ListTexture(uint32_t i) const { return list_->records[i].texture; }

    void ExpectRenderStates(const std::vector<std::pair<uint32_t, uint32_t>>& states) {
        for (const auto& s : states)
            EXPECT_EQ(dev_.RenderState(s.first), s.second) << "render state " << s.first;
    }
    void ExpectSamplerStates(uint32_t unit, const std::vector<std::pair<uint32_t, uint32_t>>& states) {
        for (const auto& s : states)
            EXPECT_EQ(dev_.SamplerState(unit, s.first), s.second)
                << "unit " << unit << " sampler state " << s.first;
    }
    // Texture transforms are read from the matrices kept for shaders, not from device states. The
    // 16 floats run row by row, with a two-dimensional offset at elements 8 and 9.
    const float* TextureMatrix(uint32_t unit) { return kxGetShaderMatrices()->texture[unit]; }

    // Declared first so that it is destroyed last, after the buffer holding the texture list.
    KxDevice dev_;
    std::vector<uint64_t> buffer_;
    kxTexList* list_ = nullptr;
};

// ---- the applier ------------------------------------------------------------------------------

TEST_F(MaterialTest, AMaterialSetsItsRenderSamplerAndTextureStates) {
    // Runs the whole applier once with nearly every field set to a distinctive value, so that a
    // value sent to the wrong state shows up. The flags must name each group: the state-block test
    // below shows what happens to blending, alpha test and depth test without them.
    MaterialRecord m;
    m.states.flags = KX_STATES_BLEND | KX_STATES_SEPARATE_ALPHA | KX_STATES_ALPHA_TEST | KX_STATES_DEPTH_TEST;
    m.states.src_blend = kGfxBlendSrcColor;
    m.states.dest_blend = kGfxBlendInvSrcColor;
    m.states.src_blend_alpha = kGfxBlendDestAlpha;
    m.states.dest_blend_alpha = kGfxBlendInvDestAlpha;
    // The block has one operation for both colour and alpha: with separate alpha set, Max is
    // expected in kRsBlendOp and kRsBlendOpAlpha alike, while the alpha factors have fields of
    // their own.
    m.states.blend_op = kGfxBlendOpMax;
    m.states.blend_factor = 0x11223344u;
    m.states.alpha_func = kGfxCmpGreaterEqual;
    m.states.depth_func = kGfxCmpLess;
    m.states.alpha_ref = 0x80;
    m.colours.diffuse[0] = 0.25f;
    m.colours.diffuse[3] = 1.0f;
    m.colours.shininess = 7.0f;
    kxTextureStage& base = m.AddStage(KX_STAGE_BASE, 1);
    base.address_u = uint16_t(kGfxTaddressClamp);
    base.address_v = uint16_t(kGfxTaddressMirror);
    base.border_colour = 0xFF00FF00u;
    base.offset[0] = 0.25f;
    base.offset[1] = 0.5f;
    // In order these are the min, mag and mip filters and the maximum anisotropy, as the sampler
    // states expected below show. The list record's own filters must not win over them.
    m.filter = kxFilterRecord{2, 3, 1, 4};
    base.filter.set(&m.filter);
    // The maximum mip level, then the mip bias.
    m.lod = kxLodRecord{2, -0.5f};
    base.lod.set(&m.lod);
    m.AddStage(KX_STAGE_DECAL, 2);

    kxDrawBlock block = Block(m);
    EXPECT_EQ(kxApplyMaterial(&block), 1);

    ExpectRenderStates({{kRsFillMode, kGfxFillSolid},
                        {kRsCullMode, kGfxCullCw},
                        {kRsLighting, 1},
                        {kRsZWriteEnable, 1},
                        {kRsColorWriteEnable, 0xF},
                        {kRsAlphaBlendEnable, 1},
                        {kRsSrcBlend, kGfxBlendSrcColor},
                        {kRsDestBlend, kGfxBlendInvSrcColor},
                        {kRsBlendOp, kGfxBlendOpMax},
                        {kRsSeparateAlphaBlendEnable, 1},
                        {kRsSrcBlendAlpha, kGfxBlendDestAlpha},
                        {kRsDestBlendAlpha, kGfxBlendInvDestAlpha},
                        {kRsBlendOpAlpha, kGfxBlendOpMax},
                        {kRsBlendFactor, 0x11223344u},
                        {kRsAlphaTestEnable, 1},
                        {kRsAlphaRef, 0x80},
                        {kRsAlphaFunc, kGfxCmpGreaterEqual},
                        {kRsZEnable, 1},
                        {kRsZFunc, kGfxCmpLess}});
    ExpectSamplerStates(0, {{kSampAddressU, kGfxTaddressClamp},
                            {kSampAddressV, kGfxTaddressMirror},
                            {kSampBorderColor, 0xFF00FF00u},
                            {kSampMinFilter, 2},
                            {kSampMagFilter, 3},
                            {kSampMipFilter, 1},
                            {kSampMaxAnisotropy, 4},
                            {kSampMaxMipLevel, 2},
                            {kSampMipMapLodBias, Bits(-0.5f)}});
    // The decal stage has no level-of-detail record: the sampler defaults.
    ExpectSamplerStates(1, {{kSampMaxMipLevel, 0}, {kSampMipMapLodBias, 0}, {kSampSrgbTexture, 0}});
    EXPECT_EQ(dev_.Texture(0), ListTexture(1));
    EXPECT_EQ(dev_.Texture(1), ListTexture(2));
    // Units past the last stage are expected to be empty, so a texture from an earlier draw cannot
    // stay bound.
    for (uint32_t unit = 2; unit < 8; ++unit)
        EXPECT_EQ(dev_.Texture(unit), nullptr) << unit;
    EXPECT_EQ(kxGetMaterialTextureUnitCount(), 2);
    // A two-dimensional transform: the offset in the third row.
    ExpectFloats(TextureMatrix(0), {1, 0, 0, 0, 0, 1, 0, 0, 0.25f, 0.5f, 0, 1}, "unit 0 matrix");

    kxColourBlock read;
    kxGetMaterialColours(kxGetMaterialColourTarget(), &read);
    ExpectFloats(read.diffuse, {0.25f, 0, 0, 1}, "diffuse");
    EXPECT_FLOAT_EQ(read.shininess, 7.0f);
}

// Two things make the applier skip its work: an entry without KX_ENTRY_MATERIAL, and on pass 0 an
// index equal to the previous one. A skip still returns 1, so the return value cannot tell it from
// an apply; the test looks at the colours and the call log instead.
TEST_F(MaterialTest, RepeatsAndEntriesWithoutTheMaterialBitApplyNothing) {
    MaterialRecord a;
    a.colours.diffuse[0] = 1.0f;
    a.AddStage(KX_STAGE_BASE, 0);
    MaterialRecord b;
    b.entry.flags = 0;
    // This flag, the blending and the second texture are there only as traces: had this entry been
    // applied, depth writes, blending and unit 0 would differ in the checks at the end.
    b.header.flags = KX_MATERIAL_NO_DEPTH_WRITE;
    b.states.flags = KX_STATES_BLEND;
    b.AddStage(KX_STAGE_BASE, 1);
    kxColourBlock other{};
    other.diffuse[1] = 1.0f;

    kxDrawBlock block = Block(a, 0);
    kxApplyMaterial(&block);
    struct Case {
        const char* what;
        const MaterialRecord* material;
        int32_t index;
        int32_t previous;
        int32_t pass;
        bool applied; // the colours of `a` are back
    };
    const Case cases[] = {
        {"the same material again on pass 0", &a, 0, 0, 0, false},
        {"an entry without the material bit", &b, 1, 0, 0, false},
        {"the same material on a later pass", &a, 0, 0, 1, true},
        {"the same material in a new draw call", &a, 0, -1, 0, true},
    };
    for (const Case& c : cases) {
        // Puts the marker colour, whose red is 0, into both colour blocks before each case. Red
        // reads 1 afterwards only if the first material's colours were applied again.
        kxSetMaterialColours(2, &block, &other);
        // Cleared after the marker is written, so a skipped case can be held to an empty log.
        dev_.ClearLog();
        kxDrawBlock repeat = Block(*c.material, c.index);
        repeat.previous_material_index = c.previous;
        repeat.pass = c.pass;
        EXPECT_EQ(kxApplyMaterial(&repeat), 1);
        kxColourBlock read;
        kxGetMaterialColours(0, &read);
        EXPECT_FLOAT_EQ(read.diffuse[0], c.applied ? 1.0f : 0.0f) << c.what;
        if (!c.applied) {
            EXPECT_EQ(dev_.Calls(), std::vector<std::string>{}) << c.what;
        }
    }
    // The skipped entry left the first material's states and texture in force.
    ExpectRenderStates({{kRsZWriteEnable, 1}, {kRsAlphaBlendEnable, 0}});
    EXPECT_EQ(dev_.Texture(0), ListTexture(0));
}

// Lighting is on only when the switch is non-zero and the material is not KX_MATERIAL_UNLIT. A
// switch of 7 must still send 1, since the state is a plain on or off.
TEST_F(MaterialTest, TheLightingSwitchDecidesRenderState137) {
    MaterialRecord lit;
    MaterialRecord unlit;
    unlit.header.flags = KX_MATERIAL_UNLIT;
    const struct {
        int32_t lighting_switch;
        const MaterialRecord* material;
        uint32_t expected;
    } cases[] = {{1, &lit, 1}, {0, &lit, 0}, {1, &unlit, 0}, {7, &lit, 1}, {0, &unlit, 0}};
    EXPECT_EQ(kxGetLightingSwitch(), 1);
    for (const auto& c : cases) {
        kxSetLightingSwitch(c.lighting_switch);
        kxDrawBlock block = Block(*c.material);
        kxApplyMaterial(&block);
        EXPECT_EQ(dev_.RenderState(kRsLighting), c.expected)
            << "switch " << c.lighting_switch << " flags " << c.material->header.flags;
    }
    // Switching it sends the state once; the cache holds it after that.
    kxSetLightingSwitch(1);
    // The last row left the state at 0, so the first apply below has a real change to send and the
    // second has none.
    dev_.ClearLog();
    for (int i = 0; i < 2; ++i) {
        // The previous index is -1 in both rounds, so the second apply is not skipped as a repeat;
        // the single logged call is owed to the render state cache.
        kxDrawBlock block = Block(lit);
        kxApplyMaterial(&block);
    }
    EXPECT_EQ(dev_.Calls("SetRenderState(137"), std::vector<std::string>{"SetRenderState(137, 1)"});
}

// Bits 5 and 6 of the low word form a culling field: 0 follows the material's two-sided flag, 1 is
// no culling, 2 counter-clockwise and 3 clockwise. Bit 2 stops depth writes and bit 31 clears the
// whole colour mask, whatever the material says.
TEST_F(MaterialTest, MaterialStatesFollowTheDrawFlags) {
    const struct {
        uint32_t low;
        uint32_t flags;
        // The mask has one bit per channel: red 1, green 2, blue 4, alpha 8. Without red and blue,
        // 0xF loses 1 and 4 and leaves 0xA; without alpha it loses 8 and leaves 0x7.
        uint32_t cull, depth_write, mask;
    } cases[] = {
        {0, 0, kGfxCullCw, 1, 0xF},
        {0, KX_MATERIAL_TWO_SIDED, kGfxCullNone, 1, 0xF},
        {1u << 5, 0, kGfxCullNone, 1, 0xF},
        {2u << 5, KX_MATERIAL_TWO_SIDED, kGfxCullCcw, 1, 0xF},
        {3u << 5, KX_MATERIAL_TWO_SIDED, kGfxCullCw, 1, 0xF},
        {1u << 2, 0, kGfxCullCw, 0, 0xF},
        {0, KX_MATERIAL_NO_DEPTH_WRITE, kGfxCullCw, 0, 0xF},
        {0, KX_MATERIAL_NO_RED | KX_MATERIAL_NO_BLUE, kGfxCullCw, 1, 0xA},
        {0, KX_MATERIAL_NO_ALPHA, kGfxCullCw, 1, 0x7},
        {1u << 31, 0, kGfxCullCw, 1, 0},
    };
    for (const auto& c : cases) {
        MaterialRecord m;
        kxDrawBlock block = Block(m, 0, c.low);
        // The material flags are passed as an argument, so the header of `m` stays zero and plays
        // no part here.
        kxApplyMaterialStates(&block, c.flags);
        SCOPED_TRACE("low " + std::to_string(c.low) + " flags " + std::to_string(c.flags));
        ExpectRenderStates(
            {{kRsCullMode, c.cull}, {kRsZWriteEnable, c.depth_write}, {kRsColorWriteEnable, c.mask}});
    }
}

// Without an override, the block's flags decide which groups are on; low bit 25 makes the blend
// override take over, even for a block that does not blend. Kinds 0 to 2 set their own factors and
// operation, and kind 3 only turns blending on.
TEST_F(MaterialTest, StateBlocksAndTheBlendOverride) {
    using States = std::vector<std::pair<uint32_t, uint32_t>>;
    // Leaves out KX_STATES_SEPARATE_ALPHA, so the alpha factors must come out as one and zero and
    // not from the block.
    const uint32_t blend_alpha = KX_STATES_BLEND | KX_STATES_ALPHA_TEST | KX_STATES_DEPTH_TEST;
    const struct {
        const char* what;
        uint32_t low, high, flags;
        int32_t kind;
        States expected;
    } cases[] = {
        {"blending from the block, alpha factors one and zero",
         0,
         0,
         blend_alpha,
         0,
         {{kRsAlphaBlendEnable, 1},
          {kRsSrcBlend, kGfxBlendDestColor},
          {kRsDestBlend, kGfxBlendSrcColor},
          {kRsBlendOp, kGfxBlendOpSubtract},
          {kRsSeparateAlphaBlendEnable, 0},
          {kRsSrcBlendAlpha, kGfxBlendOne},
          {kRsDestBlendAlpha, kGfxBlendZero},
          {kRsBlendOpAlpha, kGfxBlendOpAdd},
          {kRsBlendFactor, 0x55u},
          {kRsAlphaTestEnable, 1},
          {kRsAlphaRef, 9},
          {kRsAlphaFunc, kGfxCmpEqual},
          {kRsZEnable, 1},
          {kRsZFunc, kGfxCmpGreater}}},
        {"no blending",
         0,
         0,
         0,
         0,
         {{kRsAlphaBlendEnable, 0},
          {kRsSrcBlend, kGfxBlendOne},
          {kRsDestBlend, kGfxBlendZero},
          {kRsBlendOp, kGfxBlendOpAdd},
          {kRsBlendFactor, 0x55u},
          {kRsAlphaTestEnable, 0},
          {kRsZEnable, 0}}},
        {"the high word turns the alpha test off, draw flag 3 the depth test",
         1u << 3,
         1u,
         blend_alpha,
         0,
         {{kRsAlphaTestEnable, 0}, {kRsZEnable, 0}}},
        {"override kind 0",
         1u << 25,
         0,
         0,
         0,
         {{kRsAlphaBlendEnable, 1},
          {kRsSrcBlend, kGfxBlendSrcAlpha},
          {kRsDestBlend, kGfxBlendInvSrcAlpha},
          {kRsBlendOp, kGfxBlendOpAdd},
          {kRsSeparateAlphaBlendEnable, 0},
          {kRsSrcBlendAlpha, kGfxBlendOne},
          {kRsDestBlendAlpha, kGfxBlendZero}}},
        {"override kind 1",
         1u << 25,
         0,
         blend_alpha,
         1,
         {{kRsSrcBlend, kGfxBlendSrcAlpha}, {kRsDestBlend, kGfxBlendOne}, {kRsBlendOp, kGfxBlendOpAdd}}},
        {"override kind 2",
         1u << 25,
         0,
         0,
         2,
         {{kRsSrcBlend, kGfxBlendSrcAlpha},
          {kRsDestBlend, kGfxBlendOne},
          {kRsBlendOp, kGfxBlendOpRevSubtract}}},
        {"override kind 3 leaves the factors and the operation",
         1u << 25,
         0,
         0,
         3,
         {{kRsAlphaBlendEnable, 1},
          {kRsSrcBlend, kGfxBlendInvDestColor},
          {kRsDestBlend, kGfxBlendSrcAlphaSat},
          {kRsBlendOp, kGfxBlendOpMin}}},
    };
    for (const auto& c : cases) {
        MaterialRecord m;
        m.states.flags = c.flags;
        m.states.src_blend = kGfxBlendDestColor;
        m.states.dest_blend = kGfxBlendSrcColor;
        m.states.blend_op = kGfxBlendOpSubtract;
        // The blend factor is expected on the device even in the row without blending, so it does
        // not depend on KX_STATES_BLEND.
        m.states.blend_factor = 0x55u;
        m.states.alpha_ref = 9;
        m.states.alpha_func = kGfxCmpEqual;
        m.states.depth_func = kGfxCmpGreater;
        // These three values occur neither in the block nor in the other rows' expectations. Kind
        // 3 must leave them standing, and the rows that expect other factors or operations must
        // replace them.
        kxSetRenderState(kRsSrcBlend, kGfxBlendInvDestColor);
        kxSetRenderState(kRsDestBlend, kGfxBlendSrcAlphaSat);
        kxSetRenderState(kRsBlendOp, kGfxBlendOpMin);
        // Set for each row, but it has no effect unless the row also carries draw flag 25; the
        // first three rows do not.
        kxSetBlendOverride(c.kind);
        kxDrawBlock block = Block(m, 0, c.low, c.high);
        kxApplyStateBlock(&block, &m.states);
        SCOPED_TRACE(c.what);
        ExpectRenderStates(c.expected);
    }
}

// ---- colours ----------------------------------------------------------------------------------

TEST_F(MaterialTest, ColourOverridesFollowTheirFlagsAndModes) {
    kxColourBlock base{};
    base.flags = KX_COLOURS_SCALED_SPECULAR;
    const float ambient[4] = {0.1f, 0.2f, 0.3f, 0.5f};
    const float diffuse[4] = {0.4f, 0.5f, 0.6f, 0.7f};
    const float specular[4] = {0.8f, 0.6f, 0.4f, 0.9f};
    const float emissive[4] = {0.05f, 0.06f, 0.07f, 1.0f};
    std::memcpy(base.ambient, ambient, sizeof ambient);
    std::memcpy(base.diffuse, diffuse, sizeof diffuse);
    std::memcpy(base.specular, specular, sizeof specular);
    std::memcpy(base.emissive, emissive, sizeof emissive);
    base.shininess = 12.0f;
    base.specular_scale = 0.5f;
    const std::vector<float> same_ambient(ambient, ambient + 4), same_diffuse(diffuse, diffuse + 4);
    // The scale of 0.5 applies to the three colour channels only: 0.8, 0.6, 0.4 become 0.4, 0.3,
    // 0.2 while the fourth float stays 0.9. A specular add works on this scaled colour, so adding
    // 0.1 gives 0.5, 0.4, 0.3.
    const std::vector<float> scaled_specular = {0.4f, 0.3f, 0.2f, 0.9f};

    enum Which { kNone, kAmbient, kDiffuse, kSpecular, kAlpha };
    const struct {
        const char* what;
        uint32_t low;
        Which which;
        int32_t mode;
        float r, g, b;
        // The fourth float follows its own rules: replacing diffuse keeps 0.7, while replacing
        // ambient or specular sets 1. The alpha override acts on the diffuse alpha, so multiplying
        // by 0.5 gives 0.7 * 0.5 = 0.35.
        std::vector<float> ambient, diffuse, specular;
    } cases[] = {
        {"no override flag: copy, scaled specular", 0, kNone, 0, 0, 0, 0, same_ambient, same_diffuse,
         scaled_specular},
        {"diffuse mode 0", 1u << 20, kDiffuse, 0, 9, 9, 9, same_ambient, same_diffuse, scaled_specular},
        {"diffuse mode 4", 1u << 20, kDiffuse, 4, 9, 9, 9, same_ambient, same_diffuse, scaled_specular},
        {"diffuse replace",
         1u << 20,
         kDiffuse,
         1,
         1,
         0,
         0.5f,
         same_ambient,
         {1, 0, 0.5f, 0.7f},
         scaled_specular},
        {"diffuse add",
         1u << 20,
         kDiffuse,
         2,
         0.1f,
         0.1f,
         0.1f,
         same_ambient,
         {0.5f, 0.6f, 0.7f, 0.7f},
         scaled_specular},
        {"diffuse multiply",
         1u << 20,
         kDiffuse,
         3,
         2,
         0,
         1,
         same_ambient,
         {0.8f, 0, 0.6f, 0.7f},
         scaled_specular},
        {"a diffuse override without its flag", 1u << 21, kDiffuse, 1, 1, 1, 1, same_ambient, same_diffuse,
         scaled_specular},
        {"ambient replace forces alpha 1",
         1u << 21,
         kAmbient,
         1,
         0.7f,
         0.8f,
         0.9f,
         {0.7f, 0.8f, 0.9f, 1.0f},
         same_diffuse,
         scaled_specular},
        {"ambient add keeps alpha",
         1u << 21,
         kAmbient,
         2,
         0.1f,
         0.1f,
         0.1f,
         {0.2f, 0.3f, 0.4f, 0.5f},
         same_diffuse,
         scaled_specular},
        {"alpha multiply",
         1u << 23,
         kAlpha,
         3,
         0.5f,
         0,
         0,
         same_ambient,
         {0.4f, 0.5f, 0.6f, 0.35f},
         scaled_specular},
        {"specular replace sets the fourth float",
         1u << 22,
         kSpecular,
         1,
         1,
         1,
         1,
         same_ambient,
         same_diffuse,
         {1, 1, 1, 1}},
        {"specular add to the scaled colour",
         1u << 22,
         kSpecular,
         2,
         0.1f,
         0.1f,
         0.1f,
         same_ambient,
         same_diffuse,
         {0.5f, 0.4f, 0.3f, 0.9f}},
        {"draw flag 10 zeroes the specular colour over its override",
         (1u << 10) | (1u << 22),
         kSpecular,
         1,
         1,
         1,
         1,
         same_ambient,
         same_diffuse,
         {0, 0, 0, 0}},
        {"another override flag only: the scaled specular", 1u << 11, kNone, 0, 0, 0, 0, same_ambient,
         same_diffuse, scaled_specular},
    };
    for (const auto& c : cases) {
        // Each setter is called in each row, with mode 0 unless the row picks it, which clears
        // what the row before left behind. The alpha override takes its single operand from `r`.
        kxSetAmbientOverride(c.which == kAmbient ? c.mode : 0, c.r, c.g, c.b);
        kxSetDiffuseOverride(c.which == kDiffuse ? c.mode : 0, c.r, c.g, c.b);
        kxSetSpecularOverride(c.which == kSpecular ? c.mode : 0, c.r, c.g, c.b);
        kxSetAlphaOverride(c.which == kAlpha ? c.mode : 0, c.r);
        MaterialRecord m;
        kxDrawBlock block = Block(m, 0, c.low);
        // Target 2 stores the result in both colour blocks, so the loop below can check them
        // against the same expectation.
        kxSetMaterialColours(2, &block, &base);
        for (int32_t which = 0; which < 2; ++which) {
            kxColourBlock read;
            kxGetMaterialColours(which, &read);
            const std::string what = std::string(c.what) + ", block " + std::to_string(which);
            ExpectFloats(read.ambient, c.ambient, what + " ambient");
            ExpectFloats(read.diffuse, c.diffuse, what + " diffuse");
            ExpectFloats(read.specular, c.specular, what + " specular");
            ExpectFloats(read.emissive, std::vector<float>(emissive, emissive + 4), what + " emissive");
            EXPECT_FLOAT_EQ(read.shininess, 12.0f) << what;
            // The source block had a flag and a scale of 0.5, yet both read back as zero: the
            // stored specular colour already holds the scaled result, so nothing is left to apply
            // to it.
            EXPECT_EQ(read.flags, 0u) << what;
            EXPECT_EQ(read.specular_scale, 0.0f) << what;
        }
    }
}

// Targets 0 and 1 write one block and reset the other; 2 and -1 write both. The target itself is
// kept as given, so -1 reads back as -1.
TEST_F(MaterialTest, TheColourTargetChoosesTheBlocksAndResetsTheOther) {
    kxColourBlock colours{};
    colours.diffuse[0] = 0.5f;
    colours.shininess = 4.0f;
    MaterialRecord m;
    kxDrawBlock block = Block(m);
    // A reset block holds black with alpha 1 and shininess 1. The colours written here have alpha
    // 0 and shininess 4, so the two conditions cannot be confused even where the colour channels
    // are equal.
    const std::vector<float> unset = {0, 0, 0, 1};
    const struct {
        int32_t which;
        bool block0, block1;
    } cases[] = {{0, true, false}, {1, false, true}, {2, true, true}, {-1, true, true}};
    for (const auto& c : cases) {
        // Without this step, a block still in its reset condition could not be told from one that
        // the next call had reset.
        kxSetMaterialColours(2, &block, &colours); // both set before
        kxSetMaterialColours(c.which, &block, &colours);
        EXPECT_EQ(kxGetMaterialColourTarget(), c.which);
        const bool set[2] = {c.block0, c.block1};
        for (int32_t which = 0; which < 2; ++which) {
            kxColourBlock read;
            kxGetMaterialColours(which, &read);
            const std::string what = "which " + std::to_string(c.which) + " block " + std::to_string(which);
            ExpectFloats(read.diffuse, set[which] ? std::vector<float>{0.5f, 0, 0, 0} : unset, what);
            ExpectFloats(read.ambient, set[which] ? std::vector<float>{0, 0, 0, 0} : unset, what);
            EXPECT_FLOAT_EQ(read.shininess, set[which] ? 4.0f : 1.0f) << what;
        }
    }
}

// ---- texture stages ---------------------------------------------------------------------------

TEST_F(MaterialTest, TheHighDrawWordDisablesStageKinds) {
    const struct {
        uint32_t low, high, mask;
    } cases[] = {
        {0, 0, 0xFFFFF},
        {0xFFFFFFFFu, 0x3FFu | 0xFC000000u, 0xFFFFF}, // the low word and bits outside 10-25 do not count
        {0, 1u << 10, 0xFFFFE},
        {0, 1u << 11, 0xFFFFF & ~0x8u},
        {0, (1u << 12) | (1u << 13) | (1u << 14), 0xFFFFF & ~0xE00u},
        {0, (1u << 15) | (1u << 16) | (1u << 17), 0xFFFFF & ~0x70u},
        {0, 0xFFu << 18, 0x00FFF},
        {0, 0x03FFFC00u, 0x186}, // base and decals stay
    };
    for (const auto& c : cases)
        EXPECT_EQ(kxStageKindMask(c.low, c.high), c.mask) << std::hex << c.high;
}

TEST_F(MaterialTest, StagesBindUpToTheDeviceUnitsSkippingDisabledKinds) {
    const uint32_t units = kxGetDeviceCaps()->max_simultaneous_textures;
    // The expected arrays and the checks for calls on unit 8 are written for eight units, so the
    // test stops if the device reports another number.
    ASSERT_EQ(units, 8u);
    MaterialRecord many;
    // Ten stages for eight units: the last two must be dropped without a call. The index runs 0,
    // 1, 2, 0 and so on, so neighbouring units differ and a shift by one unit is noticed; unit 7
    // gets record 1.
    for (int i = 0; i < 10; ++i)
        many.AddStage(KX_STAGE_BASE, i % 3);
    kxDrawBlock block = Block(many);
    kxApplyMaterial(&block);
    EXPECT_EQ(kxGetMaterialTextureUnitCount(), 8);
    for (uint32_t unit = 0; unit < units; ++unit)
        EXPECT_EQ(dev_.Texture(unit), ListTexture(unit % 3)) << unit;
    EXPECT_EQ(dev_.Calls("SetTexture(8"), std::vector<std::string>{});

    // Normal map and specular kinds off; an index at the list's count and a negative one unbind.
    MaterialRecord some;
    // Traced through: the two disabled stages use up no unit, so the base stage lands on unit 0.
    // The decals with indices 3 and -1 take units 1 and 2 but bind nothing, and the last decal
    // gets unit 3. The count is therefore 4, although only two textures are bound.
    some.AddStage(KX_STAGE_NORMAL_MAP, 0);
    some.AddStage(KX_STAGE_BASE, 1);
    some.AddStage(KX_STAGE_SPECULAR, 2);
    some.AddStage(KX_STAGE_DECAL, int32_t(kRecords));
    some.AddStage(KX_STAGE_DECAL2, -1);
    some.AddStage(KX_STAGE_DECAL3, 2);
    block = Block(some, 1, 0, (1u << 10) | (1u << 11));
    kxApplyMaterial(&block);
    EXPECT_EQ(kxGetMaterialTextureUnitCount(), 4);
    // The entries not listed are null, so units 4 to 7, filled by the material before, must have
    // been emptied again.
    const GfxBaseTexture* expected[8] = {ListTexture(1), nullptr, nullptr, ListTexture(2)};
    for (uint32_t unit = 0; unit < units; ++unit)
        EXPECT_EQ(dev_.Texture(unit), expected[unit]) << unit;

    // No textures at all under draw flag 11.
    block = Block(many, 0, 1u << 11);
    kxApplyMaterial(&block);
    EXPECT_EQ(kxGetMaterialTextureUnitCount(), 0);
    for (uint32_t unit = 0; unit < units; ++unit)
        EXPECT_EQ(dev_.Texture(unit), nullptr) << unit;
}

// A stage stores its replacement as a handle word, and the lookup must check that the handle
// belongs to the stage it is asked about. If it does not, the stage falls back to its entry in the
// current texture list.
TEST_F(MaterialTest, AStageTextureReplacesTheListEntryAndStaysWithItsStage) {
    MaterialRecord m;
    kxTextureStage& stage = m.AddStage(KX_STAGE_BASE, 0);
    // kxGetStageTexture returns this same address, so the record is referred to and not copied,
    // and must outlive its use by the stage. It borrows the texture of list record 2.
    kxTextureRecord replacement{};
    replacement.texture = list_->records[2].texture;
    // A filter unlike the list record's shows that the sampler settings come from the replacement
    // too, not just the texture.
    replacement.min_filter = 3;

    kxSetStageTexture(&stage, &replacement);
    EXPECT_EQ(kxGetStageTexture(&stage), &replacement);
    EXPECT_NE(stage.replacement, 0u);
    // A null draw block is accepted and the stage is applied without draw flags.
    kxApplyTextureStage(0, nullptr, &stage);
    EXPECT_EQ(dev_.Texture(0), ListTexture(2));
    EXPECT_EQ(dev_.SamplerState(0, kSampMinFilter), 3u);

    // A byte copy of the stage, and words that are no handle of this stage, read as none.
    kxTextureStage copy;
    // The copy carries the same non-zero handle at another address. It must read as having no
    // replacement and bind list record 0, or two stages would share one replacement after a plain
    // copy of the data.
    std::memcpy(&copy, &stage, sizeof copy);
    EXPECT_EQ(kxGetStageTexture(&copy), nullptr);
    kxApplyTextureStage(1, nullptr, &copy);
    EXPECT_EQ(dev_.Texture(1), ListTexture(0));
    // An arbitrary word must be rejected by the lookup, since stage data can hold values that were
    // never issued as handles.
    copy.replacement = 0xFFFFFFFFu;
    EXPECT_EQ(kxGetStageTexture(&copy), nullptr);

    // Setting null both ends the replacement and zeroes the word; the next apply then goes back to
    // the list entry.
    kxSetStageTexture(&stage, nullptr);
    EXPECT_EQ(stage.replacement, 0u);
    EXPECT_EQ(kxGetStageTexture(&stage), nullptr);
    kxApplyTextureStage(0, nullptr, &stage);
    EXPECT_EQ(dev_.Texture(0), ListTexture(0));
    // A null stage only unbinds.
    kxApplyTextureStage(0, nullptr, nullptr);
    EXPECT_EQ(dev_.Texture(0), nullptr);
}

// Offset and scale combine in that order, so the scale also acts on the offset: 0.25 * 2 = 0.5 and
// 0.5 * 4 = 2. With draw flag 28 a kind override is tried first, then the unit override if the
// kind has no mode, and last the stage's own offset. An override applies even to a stage that
// ignores its offset.
TEST_F(MaterialTest, TextureMatricesFromOffsetsScalesSourcesAndOverrides) {
    enum OverrideKind { kNoOverride, kKindOverride, kUnitOverride };
    const struct {
        const char* what;
        uint32_t extra_flags; // beyond the base kind
        int32_t source;
        uint32_t low;
        OverrideKind override_kind;
        int32_t mode;
        // With the generation matrix, the third row is 0.25 times the first plus 0.5 times the
        // second. For source -2 that gives 0.125, -0.25 and, in the fourth column, 0.125 + 0.25 =
        // 0.375. Source -1 then replaces the second column by the fourth minus the second, so
        // -0.25 becomes 0.375 + 0.25 = 0.625.
        std::vector<float> expected; // elements 0-11
    } cases[] = {
        {"the offset", 0, 0, 0, kNoOverride, 0, {1, 0, 0, 0, 0, 1, 0, 0, 0.25f, 0.5f, 0, 1}},
        {"offset ignored", KX_STAGE_NO_OFFSET, 0, 0, kNoOverride, 0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}},
        {"offset then scale", KX_STAGE_SCALE, 0, 0, kNoOverride, 0, {2, 0, 0, 0, 0, 4, 0, 0, 0.5f, 2, 0, 1}},
        {"source -1 flips v", 0, -1, 0, kNoOverride, 0, {1, 0, 0, 0, 0, -1, 0, 0, 0.25f, 0.5f, 0, 1}},
        {"source -2 without draw flag 24",
         0,
         -2,
         0,
         kNoOverride,
         0,
         {1, 0, 0, 0, 0, 1, 0, 0, 0.25f, 0.5f, 0, 1}},
        {"source -2 with the generation matrix",
         0,
         -2,
         1u << 24,
         kNoOverride,
         0,
         {0.5f, 0, 0, 0.5f, 0, -0.5f, 0, 0.5f, 0.125f, -0.25f, 0, 0.375f}},
        {"source -1 with the generation matrix, then the flip",
         0,
         -1,
         1u << 24,
         kNoOverride,
         0,
         {0.5f, 0.5f, 0, 0.5f, 0, 1, 0, 0.5f, 0.125f, 0.625f, 0, 0.375f}},
        {"kind offset replace, even when the stage ignores its offset",
         KX_STAGE_NO_OFFSET,
         0,
         1u << 28,
         kKindOverride,
         1,
         {1, 0, 0, 0, 0, 1, 0, 0, 0.1f, 0.2f, 0, 1}},
        {"kind offset add", 0, 0, 1u << 28, kKindOverride, 2, {1, 0, 0, 0, 0, 1, 0, 0, 0.35f, 0.7f, 0, 1}},
        {"kind offset multiply",
         0,
         0,
         1u << 28,
         kKindOverride,
         3,
         {1, 0, 0, 0, 0, 1, 0, 0, 0.025f, 0.1f, 0, 1}},
        {"kind override without draw flag 28",
         0,
         0,
         0,
         kKindOverride,
         1,
         {1, 0, 0, 0, 0, 1, 0, 0, 0.25f, 0.5f, 0, 1}},
        {"unit offset add when the kind has no mode",
         0,
         0,
         1u << 28,
         kUnitOverride,
         2,
         {1, 0, 0, 0, 0, 1, 0, 0, 0.35f, 0.7f, 0, 1}},
        {"no mode at all: the stage offset",
         0,
         0,
         1u << 28,
         kNoOverride,
         0,
         {1, 0, 0, 0, 0, 1, 0, 0, 0.25f, 0.5f, 0, 1}},
        {"no mode and the offset ignored",
         KX_STAGE_NO_OFFSET,
         0,
         1u << 28,
         kNoOverride,
         0,
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        MaterialRecord m;
        kxTextureStage& stage = m.AddStage(KX_STAGE_BASE | c.extra_flags, 0);
        stage.coord_source = c.source;
        stage.offset[0] = 0.25f;
        stage.offset[1] = 0.5f;
        // The scale is filled in for each row but may only act under KX_STAGE_SCALE; the other
        // rows without a generation matrix expect 1 or -1 on the diagonal.
        stage.scale[0] = 2.0f;
        stage.scale[1] = 4.0f;
        // The kind override is set for index 1, the base kind, and the unit override for unit 3,
        // where the stage is applied. Both are written each time, with mode 0 for the one not
        // under test, so no mode carries over between rows.
        kxSetStageOffsetOverride(1, c.override_kind == kKindOverride ? c.mode : 0, 0.1f, 0.2f);
        kxSetUnitOffsetOverride(3, c.override_kind == kUnitOverride ? c.mode : 0, 0.1f, 0.2f);
        kxDrawBlock block = Block(m, 0, c.low);
        kxApplyTextureStage(3, &block, &stage);
        ExpectFloats(TextureMatrix(3), c.expected, c.what);
    }

    // A dual-paraboloid stage leaves the unit's matrix alone.
    float sentinel[16];
    // Loads a translation that none of the cases above produces and compares all sixteen floats
    // afterwards, so a write to any part of the matrix is caught.
    kxMakeTranslation(sentinel, 7, 8, 9);
    kxSetTextureMatrix(3, sentinel);
    MaterialRecord m;
    kxTextureStage& stage = m.AddStage(KX_STAGE_DUAL_PARABOLOID, 0);
    kxApplyTextureStage(3, nullptr, &stage);
    ExpectFloats(TextureMatrix(3), std::vector<float>(sentinel, sentinel + 16), "dual paraboloid");
}

// A stage without a level-of-detail record takes its maximum mip level and bias from the sampler
// defaults; with a record, only those two change and the sRGB, element and displacement values
// still come from the defaults. Draw flag 26 then lets the bias override of the stage's own kind
// act on whichever bias was chosen.
TEST_F(MaterialTest, SamplerDefaultsAndBiasOverridesForStagesWithoutRecords) {
    kxSamplerParams defaults;
    kxInitSamplerParams(&defaults);
    defaults.max_mip_level = 3;
    // The parameter holds the bias as a raw word, so the float's bits are stored and not a
    // converted number.
    defaults.mip_bias = Bits(0.25f);
    defaults.srgb_texture = 1;
    defaults.element_index = 2;
    defaults.displacement_offset = 5;
    defaults.min_filter = 3; // not taken by stages
    kxSetSamplerDefaults(&defaults);

    const struct {
        const char* what;
        bool lod;
        uint32_t low;
        int32_t kind, mode;
        uint32_t max_level;
        float bias;
    } cases[] = {
        {"the defaults", false, 0, 1, 0, 3, 0.25f},
        {"the level-of-detail record", true, 0, 1, 0, 1, -1.0f},
        {"bias add", true, 1u << 26, 1, 2, 1, -0.5f},
        {"bias replace on the defaults", false, 1u << 26, 1, 1, 3, 2.0f},
        {"bias multiply", true, 1u << 26, 1, 3, 1, -0.5f},
        {"another kind's override", true, 1u << 26, 2, 1, 1, -1.0f},
        {"without draw flag 26", true, 0, 1, 1, 1, -1.0f},
    };
    for (const auto& c : cases) {
        MaterialRecord m;
        kxTextureStage& stage = m.AddStage(KX_STAGE_BASE, 0);
        m.lod = kxLodRecord{1, -1.0f};
        if (c.lod)
            stage.lod.set(&m.lod);
        // Both kinds used by the table are cleared first, because a row sets only one of them and
        // the other would keep the mode of an earlier row.
        kxSetStageBiasOverride(1, 0, 0);
        kxSetStageBiasOverride(2, 0, 0);
        // Replace uses 2.0 and the other modes 0.5. Adding to the record's bias gives -1.0 + 0.5 =
        // -0.5; replacing the default bias of 0.25 gives 2.0, with the maximum level still 3.
        kxSetStageBiasOverride(c.kind, c.mode, c.mode == 1 ? 2.0f : 0.5f);
        kxDrawBlock block = Block(m, 0, c.low);
        kxApplyTextureStage(2, &block, &stage);
        SCOPED_TRACE(c.what);
        ExpectSamplerStates(2, {{kSampMaxMipLevel, c.max_level},
                                {kSampMipMapLodBias, Bits(c.bias)},
                                {kSampSrgbTexture, 1},
                                {kSampElementIndex, 2},
                                {kSampDmapOffset, 5},
                                {kSampMinFilter, 0}}); // from the list record, not the defaults
    }
}

// After the material's own stages, projected slots take the next free units and shadow slots
// follow. Bits 29 and 30 of the low word give the number of projected slots, and bit 27 of the
// high word selects shadow slot 1. The slots keep their settings between draws, so one setup
// serves all the blocks below.
TEST_F(MaterialTest, ProjectedAndShadowSlotsTakeTheNextUnits) {
    float proj0[16], proj1[16], shadow1[16];
    // Translations of 1, 2 and 3 make the three matrices distinct, so a slot that lands on the
    // wrong unit is seen in its matrix as well as its texture.
    kxMakeTranslation(proj0, 1, 0, 0);
    kxMakeTranslation(proj1, 2, 0, 0);
    kxMakeTranslation(shadow1, 3, 0, 0);
    kxSamplerParams projected;
    kxInitProjTexParam(&projected);
    projected.min_filter = 2;
    kxSamplerParams plain;
    kxInitShadowTexParam(&plain);
    plain.address_u = kGfxTaddressClamp;
    kxSetProjTexture(0, &list_->records[2], proj0, 1, 0, 0, &projected);
    // Passing null for the sampler parameters gives the projected defaults: border addressing and
    // a min filter of 1, as unit 2 is checked for below.
    kxSetProjTexture(1, &list_->records[1], proj1, 0, 1, 0, nullptr);
    kxSetShadowTexture(1, &list_->records[0], shadow1, &plain);

    MaterialRecord m;
    m.AddStage(KX_STAGE_BASE, 0);
    kxDrawBlock block = Block(m, 0, 2u << 29, 1u << 27);
    // Four units in all: the base stage on 0, the projected slots with records 2 and 1 on units 1
    // and 2, and shadow slot 1 with record 0 on unit 3. Shadow slot 0 is not selected and takes no
    // unit.
    EXPECT_EQ(kxApplyTextureStages(&block, m.stages, m.header.stage_count), 4);
    EXPECT_EQ(dev_.Texture(0), ListTexture(0));
    EXPECT_EQ(dev_.Texture(1), ListTexture(2));
    EXPECT_EQ(dev_.Texture(2), ListTexture(1));
    EXPECT_EQ(dev_.Texture(3), ListTexture(0));
    for (uint32_t unit = 4; unit < 8; ++unit)
        EXPECT_EQ(dev_.Texture(unit), nullptr) << unit;
    ExpectFloats(TextureMatrix(1), std::vector<float>(proj0, proj0 + 16), "projected slot 0");
    ExpectFloats(TextureMatrix(2), std::vector<float>(proj1, proj1 + 16), "projected slot 1");
    ExpectFloats(TextureMatrix(3), std::vector<float>(shadow1, shadow1 + 16), "shadow slot 1");
    // The slot's sampler record holds, not the texture record's filters.
    ExpectSamplerStates(1, {{kSampAddressU, kGfxTaddressBorder},
                            {kSampAddressV, kGfxTaddressBorder},
                            {kSampBorderColor, 0xFFFFFFFFu},
                            {kSampMinFilter, 2}});
    ExpectSamplerStates(2, {{kSampAddressU, kGfxTaddressBorder}, {kSampMinFilter, 1}});
    ExpectSamplerStates(
        3, {{kSampAddressU, kGfxTaddressClamp}, {kSampAddressV, kGfxTaddressWrap}, {kSampBorderColor, 0}});

    // One projected unit (value 1); value 3 adds none; slots never pass the device's units.
    block = Block(m, 0, 1u << 29);
    EXPECT_EQ(kxApplyTextureStages(&block, m.stages, m.header.stage_count), 2);
    block = Block(m, 0, 3u << 29);
    EXPECT_EQ(kxApplyTextureStages(&block, m.stages, m.header.stage_count), 1);
    MaterialRecord full;
    // Seven stages fill units 0 to 6 and leave one. Projected slot 0 with record 2 gets unit 7,
    // and projected slot 1 and the shadow slots requested by the high word are dropped.
    for (int i = 0; i < 7; ++i)
        full.AddStage(KX_STAGE_BASE, 0);
    block = Block(full, 0, 2u << 29, 0xFC000000u);
    EXPECT_EQ(kxApplyTextureStages(&block, full.stages, full.header.stage_count), 8);
    EXPECT_EQ(dev_.Texture(7), ListTexture(2));
    EXPECT_EQ(dev_.Calls("SetTexture(8"), std::vector<std::string>{});
}

// Under draw flag 8 or a non-zero draw mode, which starts at bit 12, the material's states and
// textures give way to a fixed set. The applier still returns 1.
TEST_F(MaterialTest, DebugDrawingFlagsResetTheBlendStatesAndClearTextures) {
    MaterialRecord m;
    // The material asks for no depth writes, blending and a texture, and has lighting on by
    // default. The expected states contradict these wishes, which shows that the material's own
    // settings were not used.
    m.header.flags = KX_MATERIAL_TWO_SIDED | KX_MATERIAL_NO_DEPTH_WRITE;
    m.states.flags = KX_STATES_BLEND;
    m.AddStage(KX_STAGE_BASE, 0);
    using States = std::vector<std::pair<uint32_t, uint32_t>>;
    const States reset = {{kRsLighting, 0},
                          {kRsZWriteEnable, 1},
                          {kRsColorWriteEnable, 0xF},
                          {kRsSrcBlend, kGfxBlendSrcAlpha},
                          {kRsBlendOp, kGfxBlendOpAdd},
                          {kRsDestBlend, kGfxBlendInvSrcAlpha},
                          {kRsSrcBlendAlpha, kGfxBlendOne},
                          {kRsBlendOpAlpha, kGfxBlendOpAdd},
                          {kRsDestBlendAlpha, kGfxBlendZero},
                          {kRsAlphaTestEnable, 0},
                          {kRsZEnable, 1},
                          {kRsZFunc, kGfxCmpLessEqual}};
    const struct {
        const char* what;
        uint32_t low;
        // Fill and culling are the two states that vary between the rows: draw mode 1 is wireframe
        // without culling, and draw mode 2 is solid with the culling field, here 3 for clockwise.
        uint32_t fill, cull;
    } cases[] = {
        {"the debug dispatcher", 1u << 8, kGfxFillSolid, kGfxCullCcw},
        {"draw mode 1", 1u << 12, kGfxFillWireframe, kGfxCullNone},
        {"draw mode 2 with culling from the flags", (2u << 12) | (3u << 5), kGfxFillSolid, kGfxCullCw},
    };
    for (const auto& c : cases) {
        // Chosen so that missing writes show: point fill is expected in no row, the alpha test
        // must go off and the texture must be unbound. Counter-clockwise culling is what the first
        // row expects to find still in force, since no culling field is given there.
        kxSetRenderState(kRsCullMode, kGfxCullCcw);
        kxSetRenderState(kRsFillMode, kGfxFillPoint);
        kxSetRenderState(kRsAlphaTestEnable, 1);
        kxSetTexture(0, ListTexture(1));
        kxDrawBlock block = Block(m, 0, c.low);
        EXPECT_EQ(kxApplyMaterial(&block), 1);
        SCOPED_TRACE(c.what);
        ExpectRenderStates(reset);
        ExpectRenderStates({{kRsFillMode, c.fill}, {kRsCullMode, c.cull}});
        EXPECT_EQ(dev_.Texture(0), nullptr);
    }
}

} // namespace
