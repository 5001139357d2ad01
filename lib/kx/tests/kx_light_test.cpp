/*
 * Checks the light code from descriptor to shader constant. Descriptors are filled, loaded into
 * one of eight slots or bypassed by the field setters, then kxUpdateLightState turns the
 * switched-on slots into view-space records grouped as parallel, point and spot, and
 * kxUploadLights sends those records to a shader's constant tables. Slots, view matrix, derived
 * state and shader configuration are shared by the tests, so each test resets what it relies on,
 * and it must call the update after its setters before it reads records or uploads. Uploads are
 * caught by a constant table that logs each set call as text. The last test compares the rotation
 * orders of lights with those of nodes.
 */
#include "kx/kx_light.h"
#include "kx/kx_math.h"
#include "kx/kx_motion.h"
#include "kx/kx_node_motion.h"
#include "kx/kx_object_writer.h"
#include "kx/kx_shader.h"
#include "kx/kx_state.h"
#include "kx_device_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

// Default absolute tolerance. Comparisons that must match exactly pass 0 instead.
constexpr float kEps = 1e-5f;

// The length of the expected list decides how many components are compared, so a three-value list
// leaves a fourth component unchecked. The array must hold at least as many floats as the list. A
// tolerance of 0 demands equal values.
void ExpectVec(const float* actual, std::vector<float> expected, float tolerance = kEps) {
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

float Radians(int32_t angle) {
    return float(angle) * 6.2831853f / 65536.0f;
}

// Every test starts from the defaults with an identity view.
class KxLight : public ::testing::Test {
protected:
    // The view matrix is set as well as the lights because some tests install a turned or scaled
    // view, which would otherwise carry over into the next test's directions.
    void SetUp() override {
        kxInitLights();
        float identity[16];
        kxMakeIdentity(identity);
        kxSetViewMatrix(identity);
    }
    // Valid for slots 0 to 7 only: kxGetLightSlot returns null from 8 up, and this dereferences
    // the result.
    const kxLightSlot& Slot(uint32_t slot) { return *kxGetLightSlot(slot); }
    // Holds what the last kxUpdateLightState derived, so read it after an update and not straight
    // after a setter.
    const kxLightState& State() { return *kxGetLightState(); }
};

const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const float kZero3[3] = {0.0f, 0.0f, 0.0f};

// ---- descriptions ---------------------------------------------------------------------------

TEST(KxLightDesc, SizesFollowTheLowSixBitsOfTheKind) {
    // Kinds 0 and 3 match no single listed kind and get the largest size, 68. The last two cases
    // carry higher bits: 0x41 & 0x3F is 1, giving 36, and 0x84 & 0x3F is 4, giving 64.
    const struct {
        uint32_t kind;
        uint32_t size;
    } cases[] = {{1, 36},  {2, 44}, {4, 64}, {8, 68},    {16, 68},
                 {32, 68}, {0, 68}, {3, 68}, {0x41, 36}, {0x84, 64}};
    for (const auto& c : cases)
        EXPECT_EQ(kxGetLightDescSize(c.kind), c.size) << "kind " << c.kind;
}

// The fillers write their fields at the documented byte offsets and nothing else: word 0 and
// every word beyond the kind's size keep the caller's bytes.
TEST(KxLightDesc, FillersWriteOnlyTheirFieldsAtTheirOffsets) {
    // Offsets are in bytes. Copying the four bytes out reads a field as raw bits whatever its
    // declared type, which a pointer cast could not do within the aliasing rules.
    auto word = [](const kxLightDesc& d, int offset) {
        uint32_t w;
        std::memcpy(&w, reinterpret_cast<const uint8_t*>(&d) + offset, 4);
        return w;
    };
    // The same read for float fields, so that they compare by value.
    auto fword = [](const kxLightDesc& d, int offset) {
        float f;
        std::memcpy(&f, reinterpret_cast<const uint8_t*>(&d) + offset, 4);
        return f;
    };
    const float color[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    const float p[3] = {1.0f, 2.0f, 3.0f};
    const float t[3] = {4.0f, 5.0f, 6.0f};
    const int32_t angles[3] = {0x100, 0x200, 0x300};
    // Four bytes of 0xA5, the pattern reset() paints over the descriptor, so an untouched word
    // reads back as exactly this value.
    constexpr uint32_t kSentinel = 0xA5A5A5A5u;

    kxLightDesc d;
    auto reset = [&] { std::memset(&d, 0xA5, sizeof d); };
    // Checks the part the kinds share: colour at bytes 4 to 19, intensity at 20 and the first
    // vector at 24 to 35. From size to the end of the descriptor each word must still be the
    // sentinel. With size 44, for example, the first word checked for being untouched is at 44.
    auto expect_common = [&](uint32_t size) {
        EXPECT_EQ(word(d, 0), kSentinel);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(fword(d, 4 + 4 * i), color[i]);
        EXPECT_EQ(fword(d, 20), 0.5f);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(fword(d, 24 + 4 * i), p[i]);
        for (uint32_t o = size; o < sizeof d; o += 4)
            EXPECT_EQ(word(d, int(o)), kSentinel) << "offset " << o;
    };

    reset();
    // This kind has nothing beyond the shared part, which ends at 36. Its vector is a direction,
    // while the point and spot fillers put a position at the same offset.
    kxInitParallelLight(&d, color, 0.5f, p);
    expect_common(36);

    reset();
    kxInitPointLight(&d, color, 0.5f, p, 7.0f, 8.0f);
    expect_common(44);
    EXPECT_EQ(fword(d, 36), 7.0f);
    EXPECT_EQ(fword(d, 40), 8.0f);

    reset();
    // The target takes bytes 36 to 47 and pushes the cone to 48 and 52. The cone angles stay
    // integers here and become radians when the descriptor is loaded into a slot.
    kxInitSpotLight(&d, color, 0.5f, p, t, 0x1000, 0x2000, 7.0f, 8.0f);
    expect_common(64);
    EXPECT_EQ(fword(d, 36), 4.0f);
    EXPECT_EQ(fword(d, 44), 6.0f);
    EXPECT_EQ(word(d, 48), 0x1000u);
    EXPECT_EQ(word(d, 52), 0x2000u);
    EXPECT_EQ(fword(d, 56), 7.0f);
    EXPECT_EQ(fword(d, 60), 8.0f);

    reset();
    // The rotation order at 36 and three angles at 40 to 51 take one word more than a target, so
    // the cone and the range each sit four bytes later than in the targeted spot light.
    kxInitAngledSpotLight(&d, color, 0.5f, p, 4, angles, 0x1000, 0x2000, 7.0f, 8.0f);
    expect_common(68);
    EXPECT_EQ(word(d, 36), 4u);
    EXPECT_EQ(word(d, 40), 0x100u);
    EXPECT_EQ(word(d, 48), 0x300u);
    EXPECT_EQ(word(d, 52), 0x1000u);
    EXPECT_EQ(word(d, 56), 0x2000u);
    EXPECT_EQ(fword(d, 60), 7.0f);
    EXPECT_EQ(fword(d, 64), 8.0f);

    reset();
    // Same layout as the targeted spot light with two floats in place of the cone angles.
    // kxGetLightDescSize gives 68 for this kind although its fields end at 64, hence the smaller
    // size passed to the check.
    kxInitTargetParallelLight(&d, color, 0.5f, p, t, 9.0f, 10.0f, 7.0f, 8.0f);
    expect_common(64); // 64 to 67 is not a field of this kind
    EXPECT_EQ(fword(d, 40), 5.0f);
    EXPECT_EQ(fword(d, 48), 9.0f);
    EXPECT_EQ(fword(d, 52), 10.0f);
    EXPECT_EQ(fword(d, 56), 7.0f);
    EXPECT_EQ(fword(d, 60), 8.0f);

    reset();
    // Same layout as the angled spot light, again with two floats where the cone angles were.
    kxInitAngledParallelLight(&d, color, 0.5f, p, 1, angles, 9.0f, 10.0f, 7.0f, 8.0f);
    expect_common(68);
    EXPECT_EQ(word(d, 36), 1u);
    EXPECT_EQ(word(d, 44), 0x200u);
    EXPECT_EQ(fword(d, 52), 9.0f);
    EXPECT_EQ(fword(d, 56), 10.0f);
    EXPECT_EQ(fword(d, 60), 7.0f);
    EXPECT_EQ(fword(d, 64), 8.0f);
}

// ---- slots ----------------------------------------------------------------------------------

TEST_F(KxLight, InitLoadsTheDefaults) {
    // Dirty everything first.
    kxSetAmbientLight(0.8f, 0.7f, 0.6f);
    // The values set here differ from the defaults expected below, so a field that the reset left
    // alone would show. Attenuation has no call of its own: kxSetLightRange(i, 2, 5) changes it to
    // (1, 0, 1 / 2^2) = (1, 0, 0.25).
    for (uint32_t i = 0; i < 8; ++i) {
        kxSwitchLight(i, 1);
        kxSetLightKind(i, 4);
        kxSetLightPosition(i, 1, 2, 3);
        kxSetLightDirection(i, 1, 2, 3);
        kxSetLightTarget(i, 1, 2, 3);
        kxSetLightColor(i, 0.5f, 0.5f, 0.5f);
        kxSetLightIntensity(i, 3);
        kxSetLightRange(i, 2, 5);
        kxSetLightSpecular(i, 1, 1, 1, 1);
        kxSetLightAmbient(i, 1, 1, 1, 1);
        kxSetLightDiffuse(i, 0, 0, 0, 0);
        kxSetLightCone(i, 0x1000, 0x2000, 4);
    }
    kxInitLights();
    ExpectVec(kxGetAmbientLight(), {0, 0, 0, 0});
    for (uint32_t i = 0; i < 8; ++i) {
        // Adds the slot number to a failure, which the bare comparisons would not name.
        SCOPED_TRACE(i);
        const kxLightSlot& s = Slot(i);
        EXPECT_EQ(s.on, 0u);
        EXPECT_EQ(s.kind, 1u);
        ExpectVec(s.position, {0, 0, 0});
        ExpectVec(s.direction, {0, 0, 0});
        ExpectVec(s.target, {0, 0, 0});
        ExpectVec(s.color, {1, 1, 1, 1});
        EXPECT_EQ(s.intensity, 1.0f);
        EXPECT_EQ(s.falloff_start, 0.0f);
        EXPECT_EQ(s.falloff_end, 0.0f);
        ExpectVec(s.diffuse, {1, 1, 1, 1});
        ExpectVec(s.specular, {0, 0, 0, 0});
        ExpectVec(s.ambient, {0, 0, 0, 0});
        EXPECT_EQ(s.spot_exponent, 1.0f);
        ExpectVec(s.attenuation, {1, 0, 0});
        EXPECT_EQ(s.cone_inner, 0.0f);
        EXPECT_EQ(s.cone_outer, 0.0f);
    }
    // The ambient setter leaves alpha.
    kxSetAmbientLight(0.8f, 0.8f, 0.8f);
    ExpectVec(kxGetAmbientLight(), {0.8f, 0.8f, 0.8f, 0});
}

TEST_F(KxLight, LoadingEachKindFillsItsFields) {
    const float color[4] = {0.25f, 0.5f, 0.75f, 0.5f};
    const float p[3] = {1, 2, 3};
    const float t[3] = {4, 5, 6};
    const int32_t angles[3] = {0x100, 0x200, 0x300};
    // One descriptor is refilled for each kind. Each filler writes its fields over the last
    // contents, so the kind passed to kxSetLight must match the filler called just before it.
    kxLightDesc d{};

    // Kind 1: direction and colour; the attenuation stays as it was.
    kxSetLightAttenuation(0, 2, 3, 4);
    // A non-zero ambient beforehand shows that loading a descriptor clears it, where the
    // attenuation set above is kept for this kind.
    kxSetLightAmbient(0, 1, 1, 1, 1);
    kxInitParallelLight(&d, color, 2.0f, p);
    kxSetLight(0, &d, 1);
    EXPECT_EQ(Slot(0).kind, 1u);
    // For kind 1 the descriptor's vector is loaded as a direction, so the position stays at its
    // default.
    ExpectVec(Slot(0).direction, {1, 2, 3});
    ExpectVec(Slot(0).position, {0, 0, 0});
    ExpectVec(Slot(0).color, {0.25f, 0.5f, 0.75f, 0.5f});
    // Intensity is stored beside the colours and not multiplied in: diffuse and specular below
    // equal the descriptor colour although the intensity is 2. The multiplication happens in the
    // update.
    EXPECT_EQ(Slot(0).intensity, 2.0f);
    ExpectVec(Slot(0).diffuse, {0.25f, 0.5f, 0.75f, 0.5f});
    ExpectVec(Slot(0).specular, {0.25f, 0.5f, 0.75f, 0.5f});
    ExpectVec(Slot(0).ambient, {0, 0, 0, 0});
    ExpectVec(Slot(0).attenuation, {2, 3, 4});

    // Kind 2: position, range (end twice) and the point attenuation.
    kxInitPointLight(&d, color, 1.0f, p, 2.0f, 10.0f);
    kxSetLight(1, &d, 2);
    ExpectVec(Slot(1).position, {1, 2, 3});
    EXPECT_EQ(Slot(1).falloff_start, 2.0f);
    EXPECT_EQ(Slot(1).falloff_end, 10.0f);
    EXPECT_EQ(Slot(1).falloff_end_copy, 10.0f);
    // Compared exactly. These coefficients are not the rule kxSetLightRange applies, which for a
    // start of 2 would give (1, 0, 0.25).
    ExpectVec(Slot(1).attenuation, {1.0f, 0.020833f, 0.000868f}, 0);

    // Kind 4: target, cone in radians, spot attenuation and exponent.
    kxSetLightCone(2, 0, 0, 7.0f);
    kxInitSpotLight(&d, color, 1.0f, p, t, 0x1000, 0x2000, 3.0f, 9.0f);
    kxSetLight(2, &d, 4);
    ExpectVec(Slot(2).target, {4, 5, 6});
    EXPECT_NEAR(Slot(2).cone_inner, Radians(0x1000), 1e-6);
    EXPECT_NEAR(Slot(2).cone_outer, Radians(0x2000), 1e-6);
    EXPECT_EQ(Slot(2).spot_exponent, 1.0f);
    // The spot coefficients do not follow the range: here it is 3 to 9, and a later test gets the
    // same three numbers with 2 to 10.
    ExpectVec(Slot(2).attenuation, {1.0f, 0.1137f, 0.001f}, 0);
    EXPECT_EQ(Slot(2).falloff_start, 3.0f);
    EXPECT_EQ(Slot(2).falloff_end_copy, 9.0f);

    // Kind 8: rotation, cone, spot attenuation.
    kxInitAngledSpotLight(&d, color, 1.0f, p, 4, angles, 0x800, 0x1000, 3.0f, 9.0f);
    kxSetLight(3, &d, 8);
    EXPECT_EQ(Slot(3).rotation_order, 4);
    // Rotation angles stay in integer units in the slot, while cone angles are converted to
    // radians.
    EXPECT_EQ(Slot(3).angles[0], 0x100);
    EXPECT_EQ(Slot(3).angles[2], 0x300);
    EXPECT_NEAR(Slot(3).cone_outer, Radians(0x1000), 1e-6);
    ExpectVec(Slot(3).attenuation, {1.0f, 0.1137f, 0.001f}, 0);
    EXPECT_EQ(Slot(3).falloff_end, 9.0f);

    // Kinds 16 and 32: the two unused floats and the range attenuation (1, 0, 1 / start^2).
    kxInitTargetParallelLight(&d, color, 1.0f, p, t, 11.0f, 12.0f, 2.0f, 9.0f);
    kxSetLight(4, &d, 16);
    ExpectVec(Slot(4).target, {4, 5, 6});
    ExpectVec(Slot(4).parameter, {11, 12});
    // The start is 2, so the quadratic term is 1 / (2 * 2) = 0.25.
    ExpectVec(Slot(4).attenuation, {1.0f, 0.0f, 0.25f}, 0);
    // A start of 0 would divide by zero. The quadratic term expected below is the finite limit
    // 1e12.
    kxInitAngledParallelLight(&d, color, 1.0f, p, 1, angles, 11.0f, 12.0f, 0.0f, 9.0f);
    kxSetLight(5, &d, 32);
    EXPECT_EQ(Slot(5).rotation_order, 1);
    ExpectVec(Slot(5).parameter, {11, 12});
    ExpectVec(Slot(5).attenuation, {1.0f, 0.0f, 1e12f}, 0);
    EXPECT_EQ(Slot(5).falloff_end, 9.0f);
}

TEST_F(KxLight, KindsOutsideTheListAndSlotsPastSevenLoadNothing) {
    const float color[4] = {0.5f, 0.5f, 0.5f, 1};
    const float p[3] = {1, 2, 3};
    kxLightDesc d{};
    kxInitPointLight(&d, color, 2.0f, p, 1.0f, 2.0f);

    // Kind 3 (low bits name no kind): the kind is taken, nothing else changes.
    kxSetLight(0, &d, 3);
    EXPECT_EQ(Slot(0).kind, 3u);
    ExpectVec(Slot(0).position, {0, 0, 0});
    ExpectVec(Slot(0).specular, {0, 0, 0, 0});
    EXPECT_EQ(Slot(0).intensity, 1.0f);

    // Higher bits: loaded by the low six bits.
    kxSetLight(1, &d, 0x42);
    // The slot keeps the whole value 0x42 although 0x42 & 0x3F = 2 chose the point fields. This
    // matters later: the update compares the whole kind and leaves such a light out.
    EXPECT_EQ(Slot(1).kind, 0x42u);
    ExpectVec(Slot(1).position, {1, 2, 3});
    EXPECT_EQ(Slot(1).falloff_end, 2.0f);

    // Slot 8 and beyond: every slot function ignores them.
    std::vector<kxLightSlot> before(8);
    for (uint32_t i = 0; i < 8; ++i)
        before[i] = Slot(i);
    // 8 is the first slot past the end. 0xFFFFFFFF would be -1 in a signed comparison and pass a
    // test for being below 8, so it checks that the bound is unsigned.
    for (uint32_t slot : {8u, 9u, 0xFFFFFFFFu}) {
        kxSetLight(slot, &d, 2);
        kxSwitchLight(slot, 1);
        kxSetLightSpecular(slot, 1, 1, 1, 1);
        kxSetLightKind(slot, 2);
        kxSetLightPosition(slot, 9, 9, 9);
        kxSetLightDirection(slot, 9, 9, 9);
        kxSetLightTarget(slot, 9, 9, 9);
        kxSetLightRotation(slot, 1, 9, 9, 9);
        kxSetLightColor(slot, 9, 9, 9);
        kxSetLightAlpha(slot, 9);
        kxSetLightIntensity(slot, 9);
        kxSetLightRange(slot, 9, 9);
        kxSetLightAttenuation(slot, 9, 9, 9);
        kxSetLightCone(slot, 9, 9, 9);
        kxSetLightConeHalf(slot, 9, 9);
        kxSetLightDiffuse(slot, 9, 9, 9, 9);
        kxSetLightAmbient(slot, 9, 9, 9, 9);
        kxSetLightPair(slot, 9, 9);
        EXPECT_EQ(kxGetLightSlot(slot), nullptr);
    }
    // A byte comparison covers the whole slot, including fields that have no check of their own in
    // this test.
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(std::memcmp(&before[i], &Slot(i), sizeof(kxLightSlot)), 0) << "slot " << i;
}

TEST_F(KxLight, FieldSettersStoreTheirValues) {
    kxSwitchLight(0, 1);
    EXPECT_EQ(Slot(0).on, 1u);
    kxSwitchLight(0, 2); // only 1 switches on
    EXPECT_EQ(Slot(0).on, 0u);

    kxSetLightRotation(1, 4, 0x10, 0x20, 0x30);
    EXPECT_EQ(Slot(1).rotation_order, 4);
    EXPECT_EQ(Slot(1).angles[1], 0x20);
    kxSetLightColor(1, 0.1f, 0.2f, 0.3f);
    kxSetLightAlpha(1, 0.4f);
    ExpectVec(Slot(1).color, {0.1f, 0.2f, 0.3f, 0.4f});
    ExpectVec(Slot(1).diffuse, {1, 1, 1, 1}); // the kept colour only

    // Setting the range also replaces the attenuation with (1, 0, 1 / start^2), here 1 / 0.25 = 4.
    // Code that wants its own attenuation must set it after the range.
    kxSetLightRange(1, 0.5f, 4.0f);
    EXPECT_EQ(Slot(1).falloff_end_copy, 4.0f);
    ExpectVec(Slot(1).attenuation, {1, 0, 4}, 0);
    // 1 / start^2 would be 1e26. The result stops at 1e12, the same limit as for a start of 0.
    kxSetLightRange(1, 1e-13f, 4.0f);
    ExpectVec(Slot(1).attenuation, {1, 0, 1e12f}, 0);

    kxSetLightCone(1, 0x1000, 0x2000, 3.0f);
    EXPECT_NEAR(Slot(1).cone_inner, Radians(0x1000), 1e-6);
    EXPECT_NEAR(Slot(1).cone_outer, Radians(0x2000), 1e-6);
    EXPECT_EQ(Slot(1).spot_exponent, 3.0f);
    // Takes half angles and stores them doubled: 0x800 becomes 0x1000 and 0x1800 becomes 0x3000.
    // It also puts the exponent back to 1, which the call above had set to 3.
    kxSetLightConeHalf(1, 0x800, 0x1800);
    EXPECT_NEAR(Slot(1).cone_inner, Radians(0x1000), 1e-6);
    EXPECT_NEAR(Slot(1).cone_outer, Radians(0x3000), 1e-6);
    EXPECT_EQ(Slot(1).spot_exponent, 1.0f);

    kxSetLightPair(1, 5, 6);
    ExpectVec(Slot(1).parameter, {5, 6});
    // Twelve different numbers, so a setter that wrote to a neighbouring colour or swapped
    // components would be seen.
    kxSetLightDiffuse(1, 1, 2, 3, 4);
    kxSetLightAmbient(1, 5, 6, 7, 8);
    kxSetLightSpecular(1, 9, 10, 11, 12);
    ExpectVec(Slot(1).diffuse, {1, 2, 3, 4});
    ExpectVec(Slot(1).ambient, {5, 6, 7, 8});
    ExpectVec(Slot(1).specular, {9, 10, 11, 12});
}

// ---- update: selection ----------------------------------------------------------------------

TEST_F(KxLight, SelectionKeepsFourPerGroupInSlotOrder) {
    // Five parallel lights in slots 0-4 (told apart by their diffuse red), a point light in 5.
    for (uint32_t i = 0; i < 5; ++i) {
        // Even slots get kind 1 and odd slots kind 16. Both belong to the parallel group, so
        // together they compete for its four places and slot 4 is dropped.
        kxSetLightKind(i, i % 2 ? 16 : 1);
        kxSetLightDiffuse(i, float(i), 0, 0, 1);
        kxSwitchLight(i, 1);
    }
    kxSetLightKind(5, 2);
    kxSetLightDiffuse(5, 50, 0, 0, 1);
    kxSwitchLight(5, 1);
    // Switched off, or of a kind outside the list: no part.
    kxSetLightKind(6, 2);
    kxSwitchLight(6, 0);
    // Its low six bits say point light, yet the point count below stays 1: selection looks at the
    // whole kind, unlike loading from a descriptor.
    kxSetLightKind(7, 0x42);
    kxSwitchLight(7, 1);
    kxUpdateLightState();
    EXPECT_EQ(State().parallel_count, 4);
    EXPECT_EQ(State().point_count, 1);
    EXPECT_EQ(State().spot_count, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(State().records[i].diffuse[0], float(i));
    // The point light follows directly after the last parallel record, so a group's first record
    // index is the sum of the counts before it.
    EXPECT_EQ(State().records[4].diffuse[0], 50.0f);

    // Groups interleaved across slots: parallel first, then points, then spots.
    kxInitLights();
    // Kinds 1 and 32 are parallel, 2 is point, 4 and 8 are spot. That puts slots 2 and 5 in the
    // first group, 1 and 4 in the second, and 0, 3, 6 and 7 in the third.
    const uint32_t kinds[8] = {4, 2, 1, 8, 2, 32, 4, 4};
    for (uint32_t i = 0; i < 8; ++i) {
        kxSetLightKind(i, kinds[i]);
        kxSetLightDiffuse(i, float(i), 0, 0, 1);
        kxSwitchLight(i, 1);
    }
    kxUpdateLightState();
    EXPECT_EQ(State().parallel_count, 2);
    EXPECT_EQ(State().point_count, 2);
    EXPECT_EQ(State().spot_count, 4);
    // Diffuse red was set to the slot number, so this list reads as the slot behind each record.
    const float order[8] = {2, 5, 1, 4, 0, 3, 6, 7};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(State().records[i].diffuse[0], order[i]) << "record " << i;
}

// ---- update: directions and positions -------------------------------------------------------

TEST_F(KxLight, DirectionsAndPositionsGoIntoViewSpace) {
    // View: a quarter turn about y, then a move by (1, 2, 3).
    float view[16];
    // Vectors are rows multiplied by the matrix, with the translation in elements 12 to 14. The
    // turn takes +x to -z and -z to -x, which gives both results expected below.
    kxMakeRotationY(view, 0x4000);
    view[12] = 1;
    view[13] = 2;
    view[14] = 3;
    kxSetViewMatrix(view);

    kxSetLightKind(0, 1);
    kxSetLightDirection(0, 0, 0, -2); // turned to (-2, 0, 0) and normalised
    kxSetLightKind(1, 2);
    kxSetLightPosition(1, 1, 0, 0); // (c, 0, -s) + (1, 2, 3) = (1, 2, 2)
    for (uint32_t i = 0; i < 2; ++i)
        kxSwitchLight(i, 1);
    kxUpdateLightState();
    // Record 0 is the parallel light by group order, which here happens to match the slot order as
    // well.
    const kxLightRecord& parallel = State().records[0];
    const kxLightRecord& point = State().records[1];
    ExpectVec(Slot(0).view_direction, {-1, 0, 0});
    ExpectVec(parallel.position, {1, 0, 0, 0}); // negated view direction, w 0
    ExpectVec(parallel.spot_direction, {-1, 0, 0});
    // w is 0 for a point light too, and likewise for spots, so w cannot be used to tell a position
    // from a direction.
    ExpectVec(point.position, {1, 2, 2, 0});
    ExpectVec(Slot(1).view_position, {1, 2, 2});
}

TEST_F(KxLight, TargetDirectionsAreNormalisedBeforeTheViewOnly) {
    float view[16];
    // A uniform scale of 2 makes the order of steps visible: a direction normalised before the
    // view ends with length 2, one normalised after it with length 1.
    kxMakeScaling(view, 2, 2, 2);
    view[12] = 5; // translation never reaches a direction
    kxSetViewMatrix(view);

    // Spot at (1, 1, 1) aimed at (1, 4, 5): direction (0, 0.6, 0.8), view direction doubled.
    kxSetLightKind(0, 4);
    // Target minus position is (0, 3, 4), of length 5, hence (0, 0.6, 0.8). The direction set two
    // lines down is overwritten by the update, because this kind derives it from the target.
    kxSetLightPosition(0, 1, 1, 1);
    kxSetLightTarget(0, 1, 4, 5);
    kxSetLightDirection(0, 9, 9, 9);
    // Parallel light from a position at a target: the same rule, record position negated.
    kxSetLightKind(1, 16);
    kxSetLightPosition(1, 0, 0, 0);
    kxSetLightTarget(1, 0, 0, -3);
    // Kind 1 is normalised after the view.
    kxSetLightKind(2, 1);
    kxSetLightDirection(2, 0, 3, 4);
    for (uint32_t i = 0; i < 3; ++i)
        kxSwitchLight(i, 1);
    kxUpdateLightState();

    ExpectVec(Slot(0).direction, {0, 0.6f, 0.8f});
    ExpectVec(Slot(0).view_direction, {0, 1.2f, 1.6f});
    // (1, 1, 1) doubled is (2, 2, 2), and the translation then adds 5 to x. Positions take the
    // translation, directions do not.
    ExpectVec(Slot(0).view_position, {7, 2, 2});
    // Slot 0 lands in record 2 because the two parallel lights in slots 1 and 2 go first.
    const kxLightRecord& spot = State().records[2];
    ExpectVec(spot.spot_direction, {0, 1.2f, 1.6f});
    ExpectVec(spot.position, {7, 2, 2, 0});

    ExpectVec(Slot(1).direction, {0, 0, -1});
    // Slot 1: the unit direction (0, 0, -1) becomes (0, 0, -2) in view space and is stored
    // negated, still with length 2.
    ExpectVec(State().records[0].position, {0, 0, 2, 0});
    ExpectVec(Slot(2).direction, {0, 3, 4}); // the slot keeps its own direction
    // Slot 2: (0, 3, 4) becomes (0, 6, 8) in view space and is divided by 10.
    ExpectVec(State().records[1].spot_direction, {0, 0.6f, 0.8f});
    ExpectVec(State().records[1].position, {0, -0.6f, -0.8f, 0});
}

TEST_F(KxLight, AngledLightsTurnMinusZByTheirRotationOrder) {
    // Quarter turns about all three axes give three different directions for the three
    // orders; an order outside the list turns as XYZ.
    const struct {
        uint32_t kind;
        int32_t order;
        std::vector<float> direction;
    } cases[] = {
        {8, 0, {-1, 0, 0}},  {8, 1, {0, 0, 1}},  {8, 4, {0, 1, 0}},
        {32, 0, {-1, 0, 0}}, {32, 4, {0, 1, 0}}, {8, 7, {-1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " order " << c.order);
        kxInitLights();
        kxSetLightKind(0, c.kind);
        // Traced for order 0: the x turn takes (0, 0, -1) to (0, 1, 0), the y turn leaves it, and
        // the z turn takes it to (-1, 0, 0). Order 1 turns about z before y: (0, 1, 0) goes to
        // (-1, 0, 0) and then to (0, 0, 1). Order 4 starts with z, which leaves the axis alone,
        // and x then gives (0, 1, 0).
        kxSetLightRotation(0, c.order, 0x4000, 0x4000, 0x4000);
        kxSwitchLight(0, 1);
        kxUpdateLightState();
        // The update writes the derived direction into the slot. With the identity view from the
        // fixture the view direction is the same vector.
        ExpectVec(Slot(0).direction, c.direction);
        ExpectVec(Slot(0).view_direction, c.direction);
    }
    // One turn about y alone: (0, 0, -1) goes to (-1, 0, 0) for every order.
    kxInitLights();
    kxSetLightKind(0, 8);
    kxSetLightRotation(0, 1, 0, 0x4000, 0);
    kxSwitchLight(0, 1);
    kxUpdateLightState();
    ExpectVec(Slot(0).direction, {-1, 0, 0});
}

TEST_F(KxLight, PointLightsKeepTheirViewDirection) {
    kxSetLightKind(0, 4);
    // The position is still the origin, so the target itself gives the direction.
    kxSetLightTarget(0, 0, 0, -1);
    kxSwitchLight(0, 1);
    kxUpdateLightState();
    ExpectVec(Slot(0).view_direction, {0, 0, -1});
    // The slot turns into a point light: its view direction stays what the spot left.
    kxSetLightKind(0, 2);
    kxSetLightPosition(0, 1, 2, 3);
    kxUpdateLightState();
    ExpectVec(Slot(0).view_direction, {0, 0, -1});
    // The record copies the slot's view direction for a point light as well, so a slot that was a
    // spot before still carries that direction into its record.
    ExpectVec(State().records[0].spot_direction, {0, 0, -1});
    ExpectVec(State().records[0].position, {1, 2, 3, 0});
}

// ---- update: record values ------------------------------------------------------------------

TEST_F(KxLight, RecordColoursScaleByTheIntensityButNotAlpha) {
    // No kind is set for either slot: the default kind 1 takes part in the update as soon as the
    // slot is switched on.
    kxSetLightDiffuse(0, 0.5f, 0.5f, 0.5f, 1.0f);
    kxSetLightSpecular(0, 0.25f, 0.0f, 0.125f, 0.5f);
    kxSetLightAmbient(0, 0.1f, 0.2f, 0.3f, 0.4f);
    kxSetLightIntensity(0, 2.0f);
    kxSwitchLight(0, 1);
    kxSetLightDiffuse(1, 0.3f, 0.6f, 0.9f, 0.7f);
    kxSwitchLight(1, 1);
    kxUpdateLightState();
    const kxLightRecord& r = State().records[0];
    ExpectVec(r.diffuse, {1, 1, 1, 1});
    // 0.25 * 2 and 0.125 * 2 for the colour, while alpha stays at 0.5.
    ExpectVec(r.specular, {0.5f, 0, 0.25f, 0.5f});
    ExpectVec(r.ambient, {0.2f, 0.4f, 0.6f, 0.4f});
    // Intensity 1: copied as they are.
    ExpectVec(State().records[1].diffuse, {0.3f, 0.6f, 0.9f, 0.7f}, 0);
}

TEST_F(KxLight, SpotRecordAndFallOffValues) {
    // Spot: inner 0x1000 (22.5 degrees), outer 0x2000 (45 degrees), fall-off 2 to 10.
    const float p[3] = {0, 0, 0};
    const float t[3] = {0, 0, -1};
    kxLightDesc d{};
    kxInitSpotLight(&d, kWhite, 1.0f, p, t, 0x1000, 0x2000, 2.0f, 10.0f);
    kxSetLight(0, &d, 4);
    kxSwitchLight(0, 1);
    kxUpdateLightState();
    const kxLightRecord& r = State().records[0];
    // The cutoff is the outer cone angle in degrees: 0x2000 / 65536 * 360 = 45. Its cosine comes
    // from the same angle, and the inner cone enters only the angle scale below.
    EXPECT_NEAR(r.spot_cutoff, 45.0f, 1e-3);
    EXPECT_NEAR(r.spot_cos_cutoff, 0.707107f, 1e-4);
    EXPECT_EQ(r.spot_exponent, 1.0f);
    EXPECT_EQ(r.falloff_end, 10.0f);
    EXPECT_EQ(r.constant_attenuation, 1.0f);
    EXPECT_EQ(r.linear_attenuation, 0.1137f);
    EXPECT_EQ(r.quadratic_attenuation, 0.001f);
    EXPECT_EQ(State().spot_falloff_end[0], 10.0f);
    // 1 / (end - start) = 1 / (10 - 2).
    EXPECT_FLOAT_EQ(State().spot_falloff_scale[0], 0.125f);
    // 1 / (cos 45 - cos 22.5) = 1 / (0.707107 - 0.923880)
    EXPECT_NEAR(State().spot_angle_scale[0], -4.61312f, 1e-4);
}

TEST_F(KxLight, FallOffAndAngleScalesAtTheirLimits) {
    // The angle scale is 1 / (cos outer - cos inner), negative for a proper cone. With inner
    // 0x2000 and outer 0x1000 the difference would be about +0.217, yet -1e12 is expected, so
    // reversed cones are held at the negative limit just like equal ones. An empty or reversed
    // range gives +1e12.
    const struct {
        float start, end;
        int32_t inner, outer;
        float falloff_scale, angle_scale;
    } cases[] = {
        {3.0f, 3.0f, 0x1000, 0x2000, 1e12f, -4.6131f}, // empty range
        {5.0f, 3.0f, 0x1000, 0x2000, 1e12f, -4.6131f}, // reversed range
        {0.0f, 4.0f, 0x0000, 0x4000, 0.25f, -1.0f},    // cos 90 - cos 0 = -1
        {0.0f, 4.0f, 0x2000, 0x2000, 0.25f, -1e12f},   // equal cones: no division by zero
        {0.0f, 4.0f, 0x0000, 0x0000, 0.25f, -1e12f},
        {0.0f, 4.0f, 0x2000, 0x1000, 0.25f, -1e12f}, // inner wider than outer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "-" << c.end << " cone " << c.inner << "/" << c.outer);
        kxInitLights();
        kxSetLightKind(0, 8);
        kxSetLightRange(0, c.start, c.end);
        kxSetLightCone(0, c.inner, c.outer, 1.0f);
        kxSwitchLight(0, 1);
        // The point light gets the same range as the spot, so one table row checks the fall-off
        // scale of both groups.
        kxSetLightKind(1, 2);
        kxSetLightRange(1, c.start, c.end);
        kxSwitchLight(1, 1);
        kxUpdateLightState();
        // The entries at index 0 mean something only if each group has its light, so the test
        // stops here otherwise.
        ASSERT_EQ(State().point_count, 1);
        ASSERT_EQ(State().spot_count, 1);
        EXPECT_EQ(State().point_falloff_end[0], c.end);
        // The tolerance grows with the expected value. Near 1e12 neighbouring floats are 65536
        // apart, so a fixed small tolerance would amount to demanding equality.
        EXPECT_NEAR(State().point_falloff_scale[0], c.falloff_scale, 1e-6f * c.falloff_scale);
        EXPECT_NEAR(State().spot_falloff_scale[0], c.falloff_scale, 1e-6f * c.falloff_scale);
        EXPECT_TRUE(std::isfinite(State().spot_angle_scale[0]));
        EXPECT_NEAR(State().spot_angle_scale[0], c.angle_scale, std::fabs(c.angle_scale) * 5e-4f);
    }
}

TEST_F(KxLight, GroupArraysUseTheIndexWithinTheGroup) {
    // Two parallel lights ahead of the points and spots: their arrays still start at 0.
    kxSwitchLight(0, 1);
    kxSwitchLight(1, 1);
    for (uint32_t i = 2; i < 8; ++i) {
        // Slots 2 to 4 become points and 5 to 7 spots. Each range ends at the slot number, so a
        // value found in an array names the slot it came from.
        kxSetLightKind(i, i < 5 ? 2 : 4);
        kxSetLightRange(i, 0.0f, float(i));
        kxSwitchLight(i, 1);
    }
    kxUpdateLightState();
    EXPECT_EQ(State().point_count, 3);
    EXPECT_EQ(State().spot_count, 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(State().point_falloff_end[k], float(2 + k));
        EXPECT_FLOAT_EQ(State().point_falloff_scale[k], 1.0f / float(2 + k));
        EXPECT_EQ(State().spot_falloff_end[k], float(5 + k));
        // Records are indexed across the groups and the arrays within one. Slot 4, for example, is
        // record 4 but entry 2 of the point arrays, with a scale of 1 / 4.
        EXPECT_EQ(State().records[2 + k].falloff_end, float(2 + k));
        EXPECT_EQ(State().records[5 + k].falloff_end, float(5 + k));
    }
}

// ---- upload into a standard shader ----------------------------------------------------------

// A constant table that hands out named handles and records every set call.
class RecordingTable : public plat::GfxConstantTable {
public:
    // A handle is the address of the stored name, so the log can turn it back into text. It stays
    // valid as long as the table and must not be passed to another interpretation of a handle.
    plat::GfxHandle Handle(const std::string& name) {
        names_.push_back(name);
        return reinterpret_cast<plat::GfxHandle>(&names_.back());
    }
    // Handles for elements 0 .. count - 1 of u_LightSource; members given by name, "*" all.
    void AddLights(kxStdShaderHandles* h, int count, const std::vector<std::string>& members) {
        // True if the member was asked for by name or the list holds "*".
        auto has = [&](const char* m) {
            for (const std::string& name : members)
                if (name == "*" || name == m)
                    return true;
            return false;
        };
        for (int e = 0; e < count; ++e) {
            kxStdShaderLightHandles& l = h->light_source[e];
            std::string p = "L" + std::to_string(e) + ".";
            // Set for each element regardless of the member list, so an element can exist while
            // some of its members have no handle.
            l.element = Handle(p);
            // Pairs each handle field with its shader name. Fields not asked for are left as they
            // were, which is null for an entry that was value-initialised.
            const struct {
                plat::GfxHandle* slot;
                const char* name;
            } all[] = {{&l.ambient, "ambient"},
                       {&l.diffuse, "diffuse"},
                       {&l.specular, "specular"},
                       {&l.position, "position"},
                       {&l.half_vector, "halfVector"},
                       {&l.spot_direction, "spotDirection"},
                       {&l.spot_exponent, "spotExponent"},
                       {&l.spot_cutoff, "spotCutoff"},
                       {&l.spot_cos_cutoff, "spotCosCutoff"},
                       {&l.constant_attenuation, "constantAttenuation"},
                       {&l.linear_attenuation, "linearAttenuation"},
                       {&l.quadratic_attenuation, "quadraticAttenuation"}};
            for (const auto& m : all)
                if (has(m.name))
                    *m.slot = Handle(p + m.name);
        }
    }
    // One handle stands for a whole group array, so an upload is expected to send the used entries
    // in a single call.
    void AddGroups(kxStdShaderHandles* h) {
        h->num_parallel_light = Handle("NumParallel");
        h->num_point_light = Handle("NumPoint");
        h->num_spot_light = Handle("NumSpot");
        h->point_light_fall_off_end = Handle("PointEnd");
        h->point_light_fall_off_scale = Handle("PointScale");
        h->spot_light_fall_off_end = Handle("SpotEnd");
        h->spot_light_fall_off_scale = Handle("SpotScale");
        h->spot_light_angle_scale = Handle("SpotAngle");
    }

    // "name=v0,v1,..." per call, values as %g.
    std::vector<std::string> calls;
    plat::GfxDevice* last_device = nullptr;

    // References are not counted: the tables are members of the fixture and live as long as it
    // does.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    // This query and the lookups after it fail or return null, so an upload has to work from the
    // handles already in the entry.
    plat::GfxResult GetDesc(plat::GfxConstantTableDesc*) override { return plat::kGfxFail; }
    plat::GfxResult GetConstantDesc(plat::GfxHandle, plat::GfxConstantDesc*, uint32_t*) override {
        return plat::kGfxFail;
    }
    int32_t GetSamplerIndex(plat::GfxHandle) override { return -1; }
    plat::GfxHandle GetConstant(plat::GfxHandle, uint32_t) override { return nullptr; }
    plat::GfxHandle GetConstantByName(plat::GfxHandle, const char*) override { return nullptr; }
    plat::GfxHandle GetConstantElement(plat::GfxHandle, uint32_t) override { return nullptr; }
    plat::GfxResult SetDefaults(plat::GfxDevice*) override { return Log("SetDefaults", nullptr, nullptr, 0); }
    // Setters that the expected lists do not use log their own name and no values, so a call to
    // one appears as a mismatch.
    plat::GfxResult SetValue(plat::GfxDevice* d, plat::GfxHandle c, const void*, uint32_t) override {
        return Log("SetValue", d, c, 0);
    }
    plat::GfxResult SetBool(plat::GfxDevice* d, plat::GfxHandle c, int32_t v) override {
        return Log("SetBool", d, c, 0, {float(v)});
    }
    plat::GfxResult SetInt(plat::GfxDevice* d, plat::GfxHandle c, int32_t v) override {
        // The prefix separates an integer count from a float of the same value, which would
        // otherwise print alike.
        return Log("int ", d, c, 1, {float(v)});
    }
    plat::GfxResult SetIntArray(plat::GfxDevice* d, plat::GfxHandle c, const int32_t*, uint32_t) override {
        return Log("SetIntArray", d, c, 0);
    }
    plat::GfxResult SetFloat(plat::GfxDevice* d, plat::GfxHandle c, float v) override {
        return Log("", d, c, 1, {v});
    }
    plat::GfxResult SetFloatArray(plat::GfxDevice* d, plat::GfxHandle c, const float* v,
                                  uint32_t n) override {
        // Logged without a prefix like a single float, so an array of one and a plain SetFloat
        // give the same text. The number of values printed shows how many entries were sent.
        return Log("", d, c, n, std::vector<float>(v, v + n));
    }
    plat::GfxResult SetVector(plat::GfxDevice* d, plat::GfxHandle c, const float* v) override {
        return Log("", d, c, 4, std::vector<float>(v, v + 4));
    }
    plat::GfxResult SetVectorArray(plat::GfxDevice* d, plat::GfxHandle c, const float*, uint32_t) override {
        return Log("SetVectorArray", d, c, 0);
    }
    plat::GfxResult SetMatrix(plat::GfxDevice* d, plat::GfxHandle c, const float*) override {
        return Log("SetMatrix", d, c, 0);
    }
    plat::GfxResult SetMatrixArray(plat::GfxDevice* d, plat::GfxHandle c, const float*, uint32_t) override {
        return Log("SetMatrixArray", d, c, 0);
    }
    plat::GfxResult SetMatrixTranspose(plat::GfxDevice* d, plat::GfxHandle c, const float*) override {
        return Log("SetMatrixTranspose", d, c, 0);
    }

private:
    plat::GfxResult Log(const char* kind, plat::GfxDevice* device, plat::GfxHandle c, uint32_t,
                        std::vector<float> values = {}) {
        last_device = device;
        std::string text = kind;
        // The handle must come from Handle() or be null, as it is read back as a string.
        // SetDefaults passes null and prints "(null)".
        text += c ? *reinterpret_cast<const std::string*>(c) : std::string("(null)");
        text += "=";
        for (size_t i = 0; i < values.size(); ++i) {
            char number[32];
            // %g prints six significant digits: 0.70710678 becomes 0.707107, 1e12 becomes 1e+12,
            // and a negative zero prints as -0. The expected strings rely on this form.
            std::snprintf(number, sizeof number, "%s%g", i ? "," : "", double(values[i]));
            text += number;
        }
        calls.push_back(text);
        return plat::kGfxOk;
    }
    // A deque keeps its elements in place when one is added at the end. A vector could move them
    // and leave earlier handles dangling.
    std::deque<std::string> names_;
};

// Compares call lists entry by entry, so that a difference names its entry.
void ExpectCalls(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
    // A length difference is reported but does not stop the comparison, which goes on over the
    // entries both lists have.
    EXPECT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size() && i < expected.size(); ++i)
        EXPECT_EQ(actual[i], expected[i]) << "call " << i;
}

// Lights: parallel slots 0-1, point slot 2, spots slots 3-4, each with values that tell it
// apart; shader maxima of one parallel, two point and one spot light.
class KxLightUpload : public KxLight {
protected:
    void SetUp() override {
        KxLight::SetUp();
        // The configuration outlives a test, so it is saved before the change and put back in
        // TearDown.
        kxGetStdShaderConfig(&saved_config_);
        kxStdShaderConfig config;
        kxInitStdShaderConfig(&config);
        config.max_parallel_light = 1;
        config.max_point_light = 2;
        config.max_spot_light = 1;
        kxSetStdShaderConfig(&config);

        const uint32_t kinds[5] = {1, 16, 2, 4, 8};
        for (uint32_t i = 0; i < 5; ++i) {
            kxSetLightKind(i, kinds[i]);
            kxSetLightDiffuse(i, float(i), 0, 0, 1);
            kxSwitchLight(i, 1);
        }
        kxSetLightDirection(0, 0, 0, -1);
        kxSetLightAmbient(2, 0.5f, 0.25f, 0.125f, 1);
        kxSetLightSpecular(2, 1, 1, 1, 0.5f);
        kxSetLightPosition(2, 1, 2, 3);
        kxSetLightRange(2, 2, 6);
        // Must follow kxSetLightRange, which would replace these values with (1, 0, 0.25).
        kxSetLightAttenuation(2, 1, 0.5f, 0.25f);
        // Doubles the colours in the record but not alpha: diffuse red 2 is uploaded as 4, and
        // specular (1, 1, 1, 0.5) as (2, 2, 2, 0.5).
        kxSetLightIntensity(2, 2);
        kxSetLightTarget(3, 0, 0, -1);
        // The start of 0 gives this light a quadratic attenuation of 1e12, which is why that
        // number appears in the expected upload.
        kxSetLightRange(3, 0, 8);
        kxSetLightCone(3, 0x1000, 0x2000, 2);
        // An end of 16 marks the second spot, so its values would stand out if it were sent
        // despite the maximum of one.
        kxSetLightRange(4, 0, 16);
        kxUpdateLightState();
        // Starts each test with null handles. Each test then adds just the elements and groups its
        // shader is meant to have.
        entry_ = kxStdShader{};
        entry_.vertex_constants = &vs_;
        entry_.pixel_constants = &ps_;
    }
    void TearDown() override { kxSetStdShaderConfig(&saved_config_); }

    kxtest::KxDevice device_;
    RecordingTable vs_, ps_;
    kxStdShader entry_;
    kxStdShaderConfig saved_config_;
};

TEST_F(KxLightUpload, RecordsGoToTheirElementsByGroupWithTheUsedCounts) {
    vs_.AddLights(&entry_.vs, 8, {"*"});
    vs_.AddGroups(&entry_.vs);
    ps_.AddGroups(&entry_.ps); // the pixel shader gets the point arrays only
    kxUploadLights(&entry_);
    EXPECT_EQ(vs_.last_device, device_.device);

    // Element 0: record 0 (slot 0); element 1: the first point light, record 2 (slot 2);
    // element 2: the first spot light, record 3 (slot 3).
    const std::vector<std::string> expected = {"L0.ambient=0,0,0,0",
                                               "L0.diffuse=0,0,0,1",
                                               "L0.specular=0,0,0,0",
                                               "L0.position=-0,-0,1,0",
                                               "L0.halfVector=0,0,0,0",
                                               "L0.spotDirection=0,0,-1,0",
                                               "L0.spotExponent=1",
                                               "L0.spotCutoff=0",
                                               "L0.spotCosCutoff=1",
                                               "L0.constantAttenuation=1",
                                               "L0.linearAttenuation=0",
                                               "L0.quadraticAttenuation=0",
                                               "L1.ambient=1,0.5,0.25,1",
                                               "L1.diffuse=4,0,0,1",
                                               "L1.specular=2,2,2,0.5",
                                               "L1.position=1,2,3,0",
                                               "L1.halfVector=0,0,0,0",
                                               "L1.spotDirection=0,0,0,6",
                                               "L1.spotExponent=1",
                                               "L1.spotCutoff=0",
                                               "L1.spotCosCutoff=1",
                                               "L1.constantAttenuation=1",
                                               "L1.linearAttenuation=0.5",
                                               "L1.quadraticAttenuation=0.25",
                                               "L2.ambient=0,0,0,0",
                                               "L2.diffuse=3,0,0,1",
                                               "L2.specular=0,0,0,0",
                                               "L2.position=0,0,0,0",
                                               "L2.halfVector=0,0,0,0",
                                               "L2.spotDirection=0,0,-1,8",
                                               "L2.spotExponent=2",
                                               "L2.spotCutoff=45",
                                               "L2.spotCosCutoff=0.707107",
                                               "L2.constantAttenuation=1",
                                               "L2.linearAttenuation=0",
                                               "L2.quadraticAttenuation=1e+12",
                                               "int NumParallel=1",
                                               "int NumPoint=1",
                                               "int NumSpot=1",
                                               "PointEnd=6",
                                               "PointScale=0.25",
                                               "SpotEnd=8",
                                               "SpotScale=0.125",
                                               "SpotAngle=-4.61312"};
    ExpectCalls(vs_.calls, expected);
    EXPECT_EQ(ps_.calls, (std::vector<std::string>{"PointEnd=6", "PointScale=0.25"}));
}

TEST_F(KxLightUpload, RunsStopAtTheFirstMissingElementAndMissingMembersAreSkipped) {
    // Maxima of four are more than the lights switched on, so here the runs are limited by the
    // lights and by the elements that have handles.
    kxStdShaderConfig config;
    kxInitStdShaderConfig(&config);
    config.max_parallel_light = 4;
    config.max_point_light = 4;
    config.max_spot_light = 4;
    kxSetStdShaderConfig(&config);
    // Two elements: both parallel lights fit, the point and spot runs find no element.
    vs_.AddLights(&entry_.vs, 2, {"diffuse", "spotCutoff"});
    ps_.AddLights(&entry_.ps, 3, {"position"});
    kxUploadLights(&entry_);
    // Both lights send just the two members that have handles, and without group handles no counts
    // or arrays are sent.
    EXPECT_EQ(vs_.calls, (std::vector<std::string>{"L0.diffuse=0,0,0,1", "L0.spotCutoff=0",
                                                   "L1.diffuse=1,0,0,1", "L1.spotCutoff=0"}));
    // Three elements in the pixel shader: the third takes the first point light.
    EXPECT_EQ(ps_.calls, (std::vector<std::string>{"L0.position=-0,-0,1,0", "L1.position=-0,-0,-0,0",
                                                   "L2.position=1,2,3,0"}));
}

TEST_F(KxLightUpload, WithoutLightsOnlyTheZeroCountsAreSent) {
    for (uint32_t i = 0; i < 8; ++i)
        kxSwitchLight(i, 0);
    kxUpdateLightState();
    vs_.AddLights(&entry_.vs, 8, {"*"});
    vs_.AddGroups(&entry_.vs);
    ps_.AddLights(&entry_.ps, 8, {"*"});
    ps_.AddGroups(&entry_.ps);
    kxUploadLights(&entry_);
    // The counts are sent even when zero, so a shader does not keep those of an earlier upload.
    // The arrays have no entries and are left out.
    EXPECT_EQ(vs_.calls, (std::vector<std::string>{"int NumParallel=0", "int NumPoint=0", "int NumSpot=0"}));
    EXPECT_TRUE(ps_.calls.empty());

    // A shader configured for no lights of a group sends none of them.
    kxInitLights();
    // Slot 0 needs no kind: the reset has made it a parallel light, kind 1.
    kxSwitchLight(0, 1);
    kxSetLightKind(1, 2);
    kxSwitchLight(1, 1);
    kxUpdateLightState();
    kxStdShaderConfig config;
    kxInitStdShaderConfig(&config);
    // The initial configuration allows no lights in any group, so the counts are zero although the
    // update has found two lights.
    kxSetStdShaderConfig(&config);
    // The log keeps growing across uploads and must be emptied before the next comparison.
    vs_.calls.clear();
    kxUploadLights(&entry_);
    EXPECT_EQ(vs_.calls, (std::vector<std::string>{"int NumParallel=0", "int NumPoint=0", "int NumSpot=0"}));

    // No entry, or an entry without constant tables: nothing at all.
    vs_.calls.clear();
    kxUploadLights(nullptr);
    kxStdShader bare{};
    kxUploadLights(&bare);
    EXPECT_TRUE(vs_.calls.empty());
}

// An angled light of rotation order n aims where a node of rotation-order code n << 8 with the same
// angles turns the forward axis (0, 0, -1).
TEST(KxLightRotation, OrdersTurnAsTheNodeCodesOfTheSameOrder) {
    // Three different angles, one of them negative, so that turning in the wrong order or with the
    // wrong sign changes the result.
    const int32_t angles[3] = {0x1000, 0x2C00, -0x0900};
    const struct {
        int32_t light_order;
        uint32_t node_code;
    } cases[] = {{KX_LIGHT_ROTATION_XYZ, KX_ROTATION_XYZ},
                 {KX_LIGHT_ROTATION_XZY, KX_ROTATION_XZY},
                 {KX_LIGHT_ROTATION_ZXY, KX_ROTATION_ZXY}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.light_order);
        kxInitLights();
        kxSetLightKind(0, 32);
        kxSetLightRotation(0, c.light_order, angles[0], angles[1], angles[2]);
        kxSwitchLight(0, 1);
        // This test has no fixture, so it sets the lights and the view itself.
        float view[16];
        kxMakeIdentity(view);
        kxSetViewMatrix(view);
        kxUpdateLightState();
        // The slot's world-space direction as derived by the update, not the view direction.
        const float* light = kxGetLightSlot(0)->direction;

        // One node at rest with the angles, walked in its base pose.
        struct alignas(16) OneNode {
            kxObject object;
            uint32_t pad[2];
            kxNode node;
        } one{};
        one.node = kxMakeNode();
        // The order code and the palette flag share the flags word. With matrix index 0 the node's
        // matrix goes to the start of the palette, which holds exactly one.
        one.node.flags = c.node_code | KX_NODE_PALETTE_DIRECT;
        one.node.matrix_index = 0;
        std::memcpy(one.node.rotation, angles, sizeof angles);
        one.object.node_count = 1;
        ASSERT_TRUE(one.object.nodes.set(&one.node));
        // Room for four matrices of 16 floats, matching the count given to kxInitMatrixStack
        // below.
        float stack_buffer[4 * 16];
        kxMatrixStack stack;
        kxInitMatrixStack(&stack, stack_buffer, 4);
        float palette[16];
        kxEvalBasePoseToMatrixStack(palette, nullptr, &one.object, nullptr, &stack, 0);
        // The forward axis as a row vector through the node's rotation: minus its z row.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(light[i], -palette[8 + i], 1e-5f) << i;
    }
    // Puts the defaults back, since no fixture will do it for a later test that does not reset the
    // lights.
    kxInitLights();
}

} // namespace
