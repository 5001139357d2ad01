// Transform and material curves on written nodes.
#include "behaviour/mom_curve.h"

#include "behaviour/mom_scene_writer.h"
#include "common/esc_material.h"
#include "mom_behaviour_testing.h"

using namespace momtest;

namespace {

// Alpha is the top byte, then red 0x80, green 0x40 and blue 0x20. The four bytes differ, so a
// swapped channel shows up in the expected colours.
constexpr uint32_t kMaterial = 0xFF804020u;

// One constant curve per channel.
std::vector<uint8_t> Constant(const std::vector<std::pair<int32_t, float>>& channels) {
    // defs[i] and keys[i] describe the same curve, so both lists must grow together. An empty
    // channel list gives a record with count 0, which still loads.
    std::vector<MomCurveDef> defs;
    std::vector<std::vector<MomCurveKey>> keys;
    for (const auto& c : channels) {
        defs.push_back(MomMakeCurveDef(c.first, 1));
        keys.push_back({MomMakeCurveKey(0, c.second)});
    }
    return MomBuildCurveParams(MomCurveParams{int32_t(defs.size()), {}, {}}, defs, keys);
}

class CurveTest : public BehaviourTest {
protected:
    // Needs a material essence on the node, since the result of FindEssence is used directly.
    uint32_t Color() const {
        return static_cast<EscMaterial*>(s->FindEssence(ESC_MATERIAL_TYPE_ID, 0))->GetColor();
    }
    // Gives the node a material of kMaterial, then runs one constant curve per value, with
    // values[i] belonging to defs[i]. The linked node's id is fixed at 20; with link 0 that node
    // need not exist.
    MomMaterialCurve* Material(int32_t base, const std::vector<MomCurveDef>& defs,
                               const std::vector<float>& values, uint32_t link = 0, uint32_t blend = 0) {
        std::vector<std::vector<MomCurveKey>> keys;
        for (float v : values) {
            keys.push_back({MomMakeCurveKey(0, v)});
        }
        std::vector<uint8_t> color(4);
        std::memcpy(color.data(), &kMaterial, 4);
        essences = {{ESC_MATERIAL_TYPE_ID, color}};
        return Own<MomMaterialCurve>(
            MOM_MATERIAL_CURVE_TYPE_ID,
            MomBuildMaterialCurveParams(
                MomMaterialCurveParams{int32_t(defs.size()), link, 20, blend, base, {}}, defs, keys));
    }
};

} // namespace

TEST_F(CurveTest, TransformChannels) {
    // Channels 0 to 2 move, 5 turns about z in degrees and 6 to 8 scale. Scale does not multiply
    // the translation: scale 2 with z 5 still ends at z 5. Channels -1 and 9 are skipped and leave
    // the changed flag at 0.
    const struct {
        const char* what;
        std::vector<std::pair<int32_t, float>> channels;
        float row0[3], row3[3];
        int32_t changed;
    } cases[] = {
        {"no curves", {}, {1, 0, 0}, {0, 0, 0}, 0},
        {"a quarter turn about z", {{5, 90}}, {0, 1, 0}, {0, 0, 0}, 1},
        {"double scale", {{6, 2}, {7, 2}, {8, 2}}, {2, 0, 0}, {0, 0, 0}, 1},
        {"translation", {{0, 1}, {1, 2}, {2, 5}}, {1, 0, 0}, {1, 2, 5}, 1},
        {"scaled, then moved", {{6, 2}, {2, 5}}, {2, 0, 0}, {0, 0, 5}, 1},
        {"channels past the table", {{9, 7}, {-1, 7}}, {1, 0, 0}, {0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* m = Own<MomCurve>(MOM_CURVE_TYPE_ID, Constant(c.channels));
        ASSERT_FALSE(m->IsFailed());
        Step();
        EXPECT_EQ(changed, c.changed);
        ExpectRow(W(), 0, c.row0[0], c.row0[1], c.row0[2]);
        ExpectRow(W(), 3, c.row3[0], c.row3[1], c.row3[2]);
        ExpectRow(acc, 0, c.row0[0], c.row0[1], c.row0[2]);
    }
    // A linear curve from 0 to 10 over 10 frames, evaluated at the clock; a matrix essence as
    // target leaves the world matrix alone.
    const std::vector<uint8_t> ramp = MomBuildCurveParams(MomCurveParams{1, {}, {}}, {MomMakeCurveDef(0, 2)},
                                                          {{MomMakeCurveKey(0, 0), MomMakeCurveKey(10, 10)}});
    // Index -1 drives the world matrix, index 0 the node's first matrix essence.
    for (int32_t index : {-1, 0}) {
        SCOPED_TRACE(index);
        auto* m = Own<MomCurve>(MOM_CURVE_TYPE_ID, ramp, index, 1);
        for (int i = 0; i < 6; ++i) {
            if (index == 0) {
                // Back to identity before every step, so the value checked below comes from the
                // last evaluation alone.
                LwkMatrixIdentity(s->GetMatrix(0));
            }
            Step();
        }
        // The curve is evaluated before the clock advances: six steps sample frames 0 to 5, so the
        // clock reads 6 while the translation is 5.
        EXPECT_FLOAT_EQ(m->GetClock(), 6.0f);
        const float* target = index == 0 ? s->GetMatrix(0) : W();
        EXPECT_NEAR(target[12], 5.0f, 1e-4f);
        EXPECT_FLOAT_EQ(W()[12], index == 0 ? 0.0f : 5.0f);
    }
    // A curve without keys, curves past the node table, no record.
    EXPECT_TRUE(Own<MomCurve>(MOM_CURVE_TYPE_ID,
                              MomBuildCurveParams(MomCurveParams{1, {}, {}}, {MomMakeCurveDef(0, 0)}, {{}}))
                    ->IsFailed());
    // The count claims 16777216 curves while the record holds one.
    EXPECT_TRUE(Own<MomCurve>(MOM_CURVE_TYPE_ID,
                              MomBuildCurveParams(MomCurveParams{1 << 24, {}, {}}, {MomMakeCurveDef(0, 1)},
                                                  {{MomMakeCurveKey(0, 0)}}))
                    ->IsFailed());
    EXPECT_TRUE(Own<MomCurve>(MOM_CURVE_TYPE_ID, {})->IsFailed());
}

TEST_F(CurveTest, MaterialChannelsAndBases) {
    // Without the clamp just the low byte of the value survives: 300 is 0x12C, so red becomes
    // 0x2C. With it, 300 becomes 255 and -5 becomes 0.
    MomCurveDef free = MomMakeCurveDef(10, 1);
    free.noClamp = 1;
    // Channels 9 to 12 set alpha, red, green and blue over the colour chosen by base. Base 4
    // starts from zero and multiplies at the end: 0xFFFF0000 times 0xFF804020 gives 0xFF800000.
    const struct {
        const char* what;
        int32_t base;
        std::vector<MomCurveDef> defs;
        std::vector<float> values;
        uint32_t expect;
        // The expected sort flag, 1 where the final alpha is below 255. Base 1004 uses alpha 128
        // up in scaling the colour (0x80 becomes 0x40) and ends opaque, hence 0.
        int32_t translucent;
    } cases[] = {
        {"white with alpha 128", 1003, {MomMakeCurveDef(9, 1)}, {128}, 0x80FFFFFFu, 1},
        {"300 without clamping", 1003, {free}, {300}, 0xFF2CFFFFu, 0},
        {"300 clamped", 1003, {MomMakeCurveDef(10, 1)}, {300}, 0xFFFFFFFFu, 0},
        {"-5 clamped", 1003, {MomMakeCurveDef(11, 1)}, {-5}, 0xFFFF00FFu, 0},
        {"the colour scaled by alpha 128", 1004, {MomMakeCurveDef(9, 1)}, {128}, 0xFF402010u, 0},
        {"opaque black and blue", 1002, {MomMakeCurveDef(12, 1)}, {255}, 0xFF0000FFu, 0},
        {"the material's colour", 77, {MomMakeCurveDef(9, 1)}, {16}, 0x10804020u, 1},
        {"black blended as the material's colour", 0, {}, {}, kMaterial, 0},
        {"product with the material's colour",
         4,
         {MomMakeCurveDef(9, 1), MomMakeCurveDef(10, 1)},
         {255, 255},
         0xFF800000u,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto* m = Material(c.base, c.defs, c.values);
        ASSERT_FALSE(m->IsFailed());
        // The start colour is the material's own, taken before the first step and whatever the
        // base.
        EXPECT_EQ(m->GetStartColor(), kMaterial);
        Step();
        EXPECT_EQ(Color(), c.expect);
        EXPECT_EQ(s->GetSortFlag(), c.translucent);
    }
    // Linked to node 20's material, taking its colour (blend 5).
    extraNodes = [](LwkSglWriter& w, uint32_t t) {
        // The id must match the 20 written by Material().
        const uint32_t n = AddForestNode(w, kNodeType, 20, LWK_NODE_AUTO_START, Forever(), "linked");
        w.AddChild(t, n);
        const uint32_t blue = 0xFF0000FFu;
        w.AddEssence(n, ESC_MATERIAL_TYPE_ID, &blue, 4);
    };
    // With no curves the base stays white and the node's own material is kMaterial, so blue can
    // come only from the linked node.
    Material(1003, {}, {}, 1, 5);
    Step();
    EXPECT_EQ(Color(), 0xFF0000FFu);
    // Without a material nothing happens.
    essences.clear();
    // Cleared as well, or the next tree would be written with node 20 again.
    extraNodes = nullptr;
    auto* none = Own<MomMaterialCurve>(
        MOM_MATERIAL_CURVE_TYPE_ID,
        MomBuildMaterialCurveParams(MomMaterialCurveParams{0, 0, 0, 0, 1003, {}}, {}, {}));
    // A missing material is not a failure; the step just has to run through, and there is no
    // colour to read afterwards.
    EXPECT_FALSE(none->IsFailed());
    Step();
}
