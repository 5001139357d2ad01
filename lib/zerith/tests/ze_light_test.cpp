/*
 * Checks the path a light takes from its setters to the model library. A setter writes a 24-word
 * record inside the light, and a light set gives its lights table slots and copies or enables them
 * there. An upload then hands the table to the model library's own light slots, where the tests
 * read the result back. Descriptions and motions run the other way and fill a light from model
 * library data. The slot table and the library's lights are shared state that outlives a test, so
 * the fixture resets both before each one.
 */
#include "zerith/ze_container.h"
#include "zerith/ze_light.h"
#include "zerith/ze_system.h"

#include "kx/kx_camera.h"
#include "kx/kx_file_writer.h"
#include "kx/kx_light.h"
#include "kx/kx_math.h"
#include "kx/kx_motion_writer.h"
#include "kx/kx_state.h"
#include "oxmere_testing/capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Every test runs with an object manager, the model library's lights at their defaults, an
// identity view and an empty light-slot table.
class ZeLightTest : public ::testing::Test {
protected:
    // Runs before each test body. The asserted object manager comes first, because a failed ASSERT
    // returns from here and the body is then skipped.
    void SetUp() override {
        ASSERT_EQ(ZeObjectManagerCreate(nullptr), 1);
        kxInitLights();
        float identity[16];
        kxMakeIdentity(identity);
        kxSetViewMatrix(identity);
        // Clearing the records matters to the test that checks Enable copies nothing: it expects
        // slot 3 to read kind 0 afterwards, which a record left by an earlier test would spoil.
        for (uint32_t slot = 0; slot < ZE_LIGHT_SLOT_COUNT; ++slot) {
            ZeLightSlotSet(slot, nullptr);
        }
        // The ambient test relies on slots 1 and 2 being switched off at its start, since its
        // first upload must leave the ambient colour alone.
        ZeLightsReset();
    }
    // Runs after the test body has returned, so the lights, sets and motions that are locals of
    // the body are destroyed while the object manager still exists.
    void TearDown() override { ZeObjectManagerDestroy(); }
};

// Compares as many components as `expected` holds, so a four-component array can be checked on its
// first three. `actual` must have at least that many.
void ExpectFloats(const float* actual, std::vector<float> expected, float tolerance = 1e-5f) {
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
    }
}

// Reads `count` record words from `first` on as floats. The callers compare the result with ==, so
// the values must match exactly, though a negated zero still equals 0.
std::vector<float> Words(const ZeLightRecord& r, int first, int count) {
    std::vector<float> words;
    for (int i = first; i < first + count; ++i) {
        const uint32_t w = ZeLightRecordWord(&r, i);
        float f;
        // Copying the bytes reinterprets the bits as a float; a conversion would turn the bit
        // pattern into a large number instead.
        std::memcpy(&f, &w, 4);
        words.push_back(f);
    }
    return words;
}

const ZeColor kRed = {1.0f, 0.0f, 0.0f, 1.0f};
// The alpha of 0.5 shows whether alpha travels with the colour: it is looked for in the record and
// again in the library's diffuse colour.
const ZeColor kGreen = {0.0f, 1.0f, 0.0f, 0.5f};
const ZeColor kBlue = {0.0f, 0.0f, 1.0f, 1.0f};

// ---- the light record ----------------------------------------------------------------------

TEST_F(ZeLightTest, NewLightIsADirectionalLightAlongMinusZ) {
    ZeLight light;
    EXPECT_TRUE(light.IsReady());
    EXPECT_EQ(light.GetTag(), OX_TAG('Z', 'L', 'I', 'T'));
    EXPECT_EQ(light.GetType(), ZE_LIGHT_DIRECTIONAL);
    const ZeLightRecord& r = *light.GetRecord();
    // The type is already directional, but the record carries kind 0 until the light is placed in
    // a set.
    EXPECT_EQ(r.kind, 0u);
    EXPECT_EQ(Words(r, 1, 4), std::vector<float>({0, 0, -1, 1}));
    EXPECT_EQ(Words(r, 11, 9), std::vector<float>({1, 1, 1, 1, 1, 1, 1, 1, 1}));
    // Words 20 to 23 hold the range as start squared, end squared, start and end, so the default
    // range is 10 to 20.
    EXPECT_EQ(Words(r, 20, 4), std::vector<float>({100, 400, 10, 20}));

    // Placed in a set it becomes kind 1 and loses its specular colour.
    ZeLightSet set;
    // `r` refers to the record inside the light, so the checks below show that SetLight changes
    // the light itself and not a copy held by the set.
    set.SetLight(0, &light);
    EXPECT_EQ(set.lights[0], &light);
    EXPECT_EQ(r.kind, 1u);
    EXPECT_EQ(Words(r, 1, 3), std::vector<float>({0, 0, -1}));
    EXPECT_EQ(Words(r, 16, 4), std::vector<float>({0, 0, 0, 0}));
}

// One light goes through a chain of setters, so a field that a setter forgets to write shows up as
// a value left by the setter before it.
TEST_F(ZeLightTest, SettersRebuildTheWholeRecord) {
    ZeLight light;
    const ZeVector3 v = {1.0f, 2.0f, 3.0f};
    const ZeVector3 t = {4.0f, 5.0f, 6.0f};
    // Taken once and read after every setter, which works because the setters rewrite the record
    // in place.
    const ZeLightRecord& r = *light.GetRecord();

    light.SetSpot(&v, &t, &kRed, 2.0f, 6.0f, 100, 200);
    light.SetAmbient(&kGreen);
    EXPECT_EQ(light.GetType(), ZE_LIGHT_AMBIENT);
    EXPECT_EQ(r.kind, 0u);
    EXPECT_EQ(Words(r, 1, 10), std::vector<float>(10, 0.0f)); // no spot left-overs
    // Words 11 to 14 are the colour and 16 to 19 the specular colour, which an ambient light has
    // at zero.
    EXPECT_EQ(Words(r, 11, 9), std::vector<float>({0, 1, 0, 0.5f, 1, 0, 0, 0, 0}));
    EXPECT_EQ(Words(r, 20, 4), std::vector<float>({0, 0, 0, 1}));

    light.SetDirectionalSpecular(&v, &kRed, &kBlue);
    EXPECT_EQ(light.GetType(), ZE_LIGHT_DIRECTIONAL_SPECULAR);
    // The record stores the direction negated, pointing back towards the light. GetDirection
    // negates it again, so the caller gets (1, 2, 3) back.
    EXPECT_EQ(Words(r, 1, 3), std::vector<float>({-1, -2, -3}));
    ZeVector3 d;
    light.GetDirection(&d);
    EXPECT_EQ(std::vector<float>({d.x, d.y, d.z}), std::vector<float>({1, 2, 3}));
    EXPECT_EQ(Words(r, 16, 4), std::vector<float>({0, 0, 1, 1}));

    light.SetPointSpecular(&v, &kRed, &kBlue, 3.0f, 5.0f);
    EXPECT_EQ(light.GetType(), ZE_LIGHT_POINT_SPECULAR);
    EXPECT_EQ(r.kind, 2u);
    // A position is stored with its sign unchanged, unlike a direction, and is followed by a 1.
    EXPECT_EQ(Words(r, 1, 4), std::vector<float>({1, 2, 3, 1}));
    EXPECT_EQ(Words(r, 20, 4), std::vector<float>({9, 25, 3, 5}));

    light.SetPointKind18(&v, &kRed, 1.0f, 2.0f);
    EXPECT_EQ(light.GetType(), ZE_LIGHT_POINT_KIND18);
    EXPECT_EQ(r.kind, 18u);
    // The blue specular colour of the preceding point light must be gone.
    EXPECT_EQ(Words(r, 16, 4), std::vector<float>({0, 0, 0, 0}));

    light.SetSpot(&v, &t, &kRed, 2.0f, 6.0f, 100, 200);
    EXPECT_EQ(light.GetType(), ZE_LIGHT_SPOT);
    EXPECT_EQ(r.kind, 7u);
    EXPECT_EQ(Words(r, 5, 4), std::vector<float>({4, 5, 6, 1}));
    EXPECT_EQ(light.GetSpotInner(), 100);
    EXPECT_EQ(light.GetSpotOuter(), 200);
    // A spot light uses the first two words for a linear fall-off a * d + b, with a = 1 / (2 - 6)
    // = -0.25 and b = 6 / (6 - 2) = 1.5. That gives 1 at distance 2 and 0 at distance 6.
    EXPECT_EQ(Words(r, 20, 4), std::vector<float>({-0.25f, 1.5f, 2, 6}));
}

// A spot light whose fall-off range has no length gets a step at the end distance instead of
// a division by zero, whichever setter gives it the range.
TEST_F(ZeLightTest, SpotAttenuationOfAnEmptyRangeIsAStepAtTheEnd) {
    const ZeVector3 p = {0.0f, 0.0f, 0.0f};
    const ZeVector3 t = {0.0f, 0.0f, -1.0f};
    // For an empty range the pair is -1e12 and end * 1e12, so a * d + b equals 1e12 * (end - d):
    // hugely positive before the end distance and hugely negative past it. For 5 .. 5 that is
    // -1e12 and 5e12.
    const struct {
        float start, end;
        float a, b;
    } cases[] = {
        {2.0f, 6.0f, -0.25f, 1.5f},
        {5.0f, 5.0f, -1e12f, 5e12f},
        {0.0f, 0.0f, -1e12f, 0.0f},
        {7.0f, 3.0f, -1e12f, 3e12f}, // a reversed range counts as empty
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " .. " + std::to_string(c.end));
        ZeLight light;
        light.SetSpot(&p, &t, &kRed, c.start, c.end, 0, 0);
        const ZeLightRecord& r = *light.GetRecord();
        EXPECT_FLOAT_EQ(r.attenuation[0], c.a);
        EXPECT_FLOAT_EQ(r.attenuation[1], c.b);
        EXPECT_TRUE(std::isfinite(r.attenuation[0]) && std::isfinite(r.attenuation[1]));

        // The range setters of a spot light keep the spot form.
        light.SetRange(1.0f, 9.0f);
        EXPECT_FLOAT_EQ(r.attenuation[0], -0.125f);
        light.SetRange(c.start, c.end);
        EXPECT_FLOAT_EQ(r.attenuation[0], c.a);
        EXPECT_FLOAT_EQ(r.attenuation[1], c.b);
        // Moving the start onto the end empties the range through the single-value setter: 2 .. 6
        // becomes 6 .. 6 and must yield -1e12 and 6e12.
        light.SetRangeStart(c.end);
        EXPECT_FLOAT_EQ(r.attenuation[0], -1e12f);
        EXPECT_FLOAT_EQ(r.attenuation[1], c.end * 1e12f);
    }
}

TEST_F(ZeLightTest, RangesAndColoursAreClampedWhereTheSettersSaySo) {
    ZeLight light;
    const ZeLightRecord& r = *light.GetRecord();
    // The negative start is raised to 0 before it is squared; otherwise word 20 would read 25. The
    // end gives 8 * 8 = 64.
    light.SetRange(-5.0f, 8.0f);
    EXPECT_EQ(Words(r, 20, 4), std::vector<float>({0, 64, 0, 8}));
    // Changing one end keeps the other and must refresh the square as well as the plain value,
    // here 9 and 3.
    light.SetRangeEnd(3.0f);
    EXPECT_EQ(Words(r, 20, 4), std::vector<float>({0, 9, 0, 3}));
    light.SetRangeStart(2.0f);
    float start, end;
    light.GetRange(&start, &end);
    EXPECT_EQ(start, 2.0f);
    EXPECT_EQ(end, 3.0f);
    EXPECT_EQ(r.attenuation[0], 4.0f);

    // The four-component form limits every component to 0 .. 1, so 1.5 becomes 1 and -0.2 becomes
    // 0.
    light.SetColor(1.5f, -0.2f, 0.5f, 1.0f);
    ZeColor c;
    light.GetColor(&c);
    EXPECT_EQ(std::vector<float>({c.r, c.g, c.b, c.a}), std::vector<float>({1.0f, 0.0f, 0.5f, 1.0f}));
    light.SetSpecular(2.0f, 0.25f, -1.0f, 3.0f);
    light.GetSpecular(&c);
    EXPECT_EQ(std::vector<float>({c.r, c.g, c.b, c.a}), std::vector<float>({1.0f, 0.25f, 0.0f, 1.0f}));
    const ZeColor bright = {2.0f, 2.0f, 2.0f, 2.0f}; // the colour form is taken as it is
    light.SetColor(&bright);
    light.GetColor(&c);
    EXPECT_EQ(c.r, 2.0f);
}

TEST_F(ZeLightTest, TypeNumbersAndKindCodesConvertBothWays) {
    // Each pair is a type number and its record kind. The two numberings follow different orders,
    // so neither can be used in place of the other.
    const uint32_t pairs[][2] = {{1, 5}, {2, 6}, {3, 1}, {4, 2}, {7, 18}, {9, 3}, {10, 4}, {11, 7}};
    for (const auto& p : pairs) {
        EXPECT_EQ(ZeLightTypeToKind(p[0]), p[1]);
        EXPECT_EQ(ZeLightKindToType(p[1]), p[0]);
    }
    // Numbers without a counterpart convert to 0 in both directions, so a caller has to treat 0 as
    // no match.
    for (uint32_t other : {0u, 5u, 6u, 8u, 12u, 255u}) {
        EXPECT_EQ(ZeLightTypeToKind(other), 0u) << other;
    }
    EXPECT_EQ(ZeLightKindToType(0), 0u);
    EXPECT_EQ(ZeLightKindToType(8), 0u);

    // Left uninitialised on purpose of the checks below: the record functions have to write every
    // word that is compared.
    ZeLightRecord r;
    const ZeVector3 dir = {0.0f, -1.0f, 0.0f};
    ZeLightRecordDirectional(&r, &dir, &kRed, nullptr);
    EXPECT_EQ(r.kind, 1u);
    // The bare record function leaves the intensity at 0, and without a specular colour it still
    // produces kind 1.
    EXPECT_EQ(r.intensity, 0.0f);
    EXPECT_EQ(Words(r, 1, 3), std::vector<float>({0, 1, 0}));
    EXPECT_EQ(Words(r, 20, 4), std::vector<float>({0, 0, 0, 1}));
    // `dir` merely serves as a position here. The range 2 .. 4 is stored as 4, 16, 2, 4, right
    // behind the specular colour in words 16 to 19.
    ZeLightRecordPoint(&r, &dir, &kRed, &kBlue, 2.0f, 4.0f);
    EXPECT_EQ(r.kind, 2u);
    EXPECT_EQ(Words(r, 16, 8), std::vector<float>({0, 0, 1, 1, 4, 16, 2, 4}));
    // Copying from null clears the record, which the next check confirms for words 0 to 23. Index
    // 24 is past the last word and reads as 0.
    ZeLightRecordCopy(&r, nullptr);
    EXPECT_EQ(Words(r, 0, 24), std::vector<float>(24, 0.0f));
    EXPECT_EQ(ZeLightRecordWord(&r, 24), 0u);
}

TEST_F(ZeLightTest, LoadingALightFromDataIsRefusedButLeavesADefaultLight) {
    // Has to exist before the light is built, because the constructor is what reports the error.
    oxtest::DebugCapture capture;
    const unsigned char data[32] = {'T', 'P', 'M', 'E', 16, 0, 0, 0, 16};
    ZeLight light(data, sizeof(data));
    // A refused load is told by the debug text alone: the light is still ready and has the default
    // type.
    EXPECT_TRUE(light.IsReady());
    EXPECT_EQ(light.GetType(), ZE_LIGHT_DIRECTIONAL);
    EXPECT_NE(capture.Text().find("Zerith error"), std::string::npos) << capture.Text();
}

// ---- light sets and the slot table ---------------------------------------------------------

TEST_F(ZeLightTest, AssignSlotsNumbersTheDeviceLightsInOrder) {
    ZeLight ambient, point, directional;
    ambient.SetAmbient(&kRed);
    const ZeVector3 v = {0.0f, 1.0f, 0.0f};
    point.SetPoint(&v, &kRed, 1.0f, 2.0f);
    directional.SetDirectional(&v, &kRed);
    ZeLightSet set;
    // A marker value. AssignSlots must skip the ambient light at index 0 and leave its slot number
    // as it was.
    set.slots[0] = 9;
    set.SetLight(0, &ambient);
    set.SetLight(1, &point);
    set.SetLight(2, &directional);
    // Index 8 and index -1 are ignored, so the point light stays at index 1 alone.
    set.SetLight(8, &point); // not an index of the set
    set.SetLight(-1, &point);
    set.AssignSlots();
    EXPECT_EQ(set.slots[0], 9u);
    // Device lights are numbered from 3 in index order. The ambient light uses up no number, so
    // indices 1 and 2 get 3 and 4, while the empty index 3 keeps 0.
    EXPECT_EQ(set.slots[1], 3u);
    EXPECT_EQ(set.slots[2], 4u);
    EXPECT_EQ(set.slots[3], 0u);

    set.SetLight(1, nullptr);
    EXPECT_EQ(set.lights[1], nullptr);
}

// The set of the game's usual kinds, applied and uploaded: each device light of the model
// library gets the kind and values of its record.
TEST_F(ZeLightTest, LightSetUploadsIntoTheModelLibrarysLightSlots) {
    ZeLight ambient, sun, lamp, spot, kind18, unused;
    const ZeColor grey = {0.2f, 0.3f, 0.4f, 1.0f};
    ambient.SetAmbient(&grey);
    // Has length 2 so that the normalising done on the way to the library is visible: the record
    // holds (0, 2, 0) and the library slot (0, 1, 0).
    const ZeVector3 down = {0.0f, -2.0f, 0.0f};
    sun.SetDirectionalSpecular(&down, &kRed, &kBlue);
    sun.SetIntensity(0.5f);
    const ZeVector3 lamp_at = {1.0f, 2.0f, 3.0f};
    lamp.SetPoint(&lamp_at, &kGreen, 4.0f, 8.0f);
    const ZeVector3 spot_at = {0.0f, 5.0f, 0.0f};
    const ZeVector3 spot_to = {0.0f, 0.0f, 0.0f};
    spot.SetSpot(&spot_at, &spot_to, &kBlue, 1.0f, 9.0f, 0x1000, 0x2000);
    kind18.SetPointKind18(&lamp_at, &kRed, 1.0f, 2.0f);
    unused.SetPoint(&lamp_at, &kRed, 1.0f, 2.0f);

    ZeLightSet set;
    set.SetAmbientLight(&ambient);
    set.SetLight(0, &sun);
    set.SetLight(1, &lamp);
    set.SetLight(2, &spot);
    set.SetLight(3, &kind18);
    set.SetLight(4, &unused);
    // Must come before Apply, which needs the slot numbers. Lights 0 to 4 get table slots 3 to 7
    // here, and table slot 3 corresponds to the library's light 0.
    set.AssignSlots();
    ZeMatrix view;
    ZeMatrixIdentity(&view);
    // Light 4 is left out by the mask.
    set.Apply(&view, 1023 & ~(4u << 4));
    // Apply changes the table but not yet the library, so the table counts as out of date until
    // the upload. The mask value 4u << 4 is bit 6, which keeps slot 7 off while slot 6 is on.
    EXPECT_FALSE(ZeLightSlotsValid());
    EXPECT_TRUE(ZeLightSlotIsEnabled(1));
    EXPECT_FALSE(ZeLightSlotIsEnabled(2));
    EXPECT_TRUE(ZeLightSlotIsEnabled(6));
    EXPECT_FALSE(ZeLightSlotIsEnabled(7));
    ZeLightSlotsUpload();
    EXPECT_TRUE(ZeLightSlotsValid());

    ExpectFloats(kxGetAmbientLight(), {0.2f, 0.3f, 0.4f});

    const kxLightSlot* s = kxGetLightSlot(0);
    EXPECT_EQ(s->on, 1u);
    EXPECT_EQ(s->kind, KX_LIGHT_PARALLEL);
    ExpectFloats(s->direction, {0, 1, 0}); // the record's words 1-3, normalised
    ExpectFloats(s->diffuse, {1, 0, 0, 1});
    ExpectFloats(s->specular, {0, 0, 1});
    EXPECT_EQ(s->intensity, 0.5f);

    s = kxGetLightSlot(1);
    EXPECT_EQ(s->on, 1u);
    EXPECT_EQ(s->kind, KX_LIGHT_POINT);
    ExpectFloats(s->position, {1, 2, 3});
    EXPECT_EQ(s->falloff_start, 4.0f);
    EXPECT_EQ(s->falloff_end, 8.0f);
    ExpectFloats(s->diffuse, {0, 1, 0, 0.5f});
    ExpectFloats(s->specular, {0, 0, 0});

    s = kxGetLightSlot(2);
    EXPECT_EQ(s->on, 1u);
    EXPECT_EQ(s->kind, KX_LIGHT_SPOT);
    ExpectFloats(s->position, {0, 5, 0});
    ExpectFloats(s->target, {0, 0, 0});
    // Angles count 65536 units to a full turn, so 0x2000 is 8192 / 65536, an eighth of a turn or
    // about 0.785 radians.
    EXPECT_NEAR(s->cone_outer, 0x2000 * 6.2831853f / 65536.0f, 1e-5f);
    EXPECT_EQ(s->falloff_end, 9.0f);

    // Kind 18 is switched on with no description: the slot keeps its start-up kind.
    s = kxGetLightSlot(3);
    EXPECT_EQ(s->on, 1u);
    EXPECT_EQ(s->kind, KX_LIGHT_PARALLEL);
    ExpectFloats(s->position, {0, 0, 0});

    // Library light 4 belongs to the masked-out lamp in table slot 7, and light 7 to a table slot
    // the set never filled.
    EXPECT_EQ(kxGetLightSlot(4)->on, 0u);
    EXPECT_EQ(kxGetLightSlot(7)->on, 0u);

    // The update ran: one light of each group.
    const kxLightState* state = kxGetLightState();
    EXPECT_EQ(state->parallel_count, 2); // the sun and the kind-18 light's start-up kind
    EXPECT_EQ(state->point_count, 1);
    EXPECT_EQ(state->spot_count, 1);

    // Nothing changed: the next upload sends nothing.
    kxSwitchLight(1, 0);
    ZeLightSlotsUpload();
    EXPECT_EQ(kxGetLightSlot(1)->on, 0u);
    // A change of the table sends it again.
    ZeLightSlotEnable(10, 0);
    ZeLightSlotsUpload();
    EXPECT_EQ(kxGetLightSlot(1)->on, 1u);
}

TEST_F(ZeLightTest, AmbientColourComesFromEitherAmbientSlot) {
    ZeLightRecord a, b;
    const ZeColor one = {0.1f, 0.2f, 0.3f, 1.0f};
    const ZeColor two = {0.4f, 0.4f, 0.4f, 1.0f};
    ZeLightRecordAmbient(&a, &one);
    ZeLightRecordAmbient(&b, &two);
    ZeLightSlotSet(1, &a);
    ZeLightSlotSet(2, &b);
    // A colour neither record contains, so an upload that wrongly wrote the ambient light would be
    // noticed.
    kxSetAmbientLight(0.9f, 0.9f, 0.9f);

    ZeLightSlotsUpload(); // neither enabled: unchanged
    ExpectFloats(kxGetAmbientLight(), {0.9f, 0.9f, 0.9f});
    ZeLightSlotEnable(2, 1);
    ZeLightSlotsUpload();
    ExpectFloats(kxGetAmbientLight(), {0.4f, 0.4f, 0.4f});
    ZeLightSlotEnable(1, 1);
    ZeLightSlotsUpload();
    // With both slots enabled the colours are added: 0.1 + 0.4, 0.2 + 0.4 and 0.3 + 0.4.
    ExpectFloats(kxGetAmbientLight(), {0.5f, 0.6f, 0.7f});
    ZeLightSlotEnable(2, 0);
    ZeLightSlotsUpload();
    ExpectFloats(kxGetAmbientLight(), {0.1f, 0.2f, 0.3f});
}

TEST_F(ZeLightTest, EnableSwitchesTheSetsSlotsWithoutCopyingRecords) {
    ZeLight ambient, lamp;
    ambient.SetAmbient(&kRed);
    const ZeVector3 at = {1.0f, 1.0f, 1.0f};
    lamp.SetPoint(&at, &kRed, 1.0f, 2.0f);
    ZeLightSet set;
    set.SetAmbientLight(&ambient);
    set.SetLight(5, &lamp);
    set.AssignSlots();
    // The slot number depends on the order among the device lights, not on the index: the lamp at
    // index 5 is the first one and gets 3.
    EXPECT_EQ(set.slots[5], 3u);
    // Slot 9 belongs to no light of the set. Enable must switch it off, so it replaces the enabled
    // state of the table and does not just add to it.
    ZeLightSlotEnable(9, 1);

    set.mask = 1023 & ~1u; // the set leaves its ambient light out
    // A light is on if both the set's own mask and the argument allow it. Here the set's mask
    // clears bit 0, the ambient light; further down the argument 1 leaves nothing but that light.
    set.Enable(1023);
    EXPECT_FALSE(ZeLightSlotIsEnabled(1));
    EXPECT_TRUE(ZeLightSlotIsEnabled(3));
    EXPECT_FALSE(ZeLightSlotIsEnabled(9));
    EXPECT_EQ(ZeGetLightSlots()->records[3].kind, 0u); // nothing copied

    set.mask = 1023;
    set.Enable(1);
    EXPECT_TRUE(ZeLightSlotIsEnabled(1));
    EXPECT_FALSE(ZeLightSlotIsEnabled(3));

    // Slot numbers past the table are ignored.
    lamp.CopyToSlot(11);
    ZeLightSlotEnable(200, 1);
    EXPECT_FALSE(ZeLightSlotIsEnabled(11));
}

// ---- descriptions and light motion ---------------------------------------------------------

// A light description as the model library's evaluation leaves it: the head (kind and a
// self-relative word to the block) and the block right behind it.
struct Description {
    uint32_t kind;
    Rel32<kxLightDesc> block;
    kxLightDesc desc;
    explicit Description(uint32_t k) : kind(k) {
        // Zeroes the fields that the kxInit call for a given kind does not fill in.
        std::memset(&desc, 0, sizeof(desc));
        // The word stores a distance from its own address, so `block` and `desc` must keep their
        // relative position.
        block.set(&desc);
    }
};

TEST_F(ZeLightTest, SetFromDescriptionByKind) {
    const float colour[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    const float position[3] = {1.0f, 2.0f, 3.0f};
    const float target[3] = {1.0f, 2.0f, 13.0f};
    ZeLight light;

    Description parallel(KX_LIGHT_PARALLEL);
    const float direction[3] = {0.0f, -1.0f, 0.0f};
    // Unlike the light setters' record words, the description takes the direction as the caller
    // means it, and GetDirection must return it unchanged.
    kxInitParallelLight(&parallel.desc, colour, 2.0f, direction);
    EXPECT_EQ(light.SetFromDescription(&parallel), 1);
    EXPECT_EQ(light.GetType(), ZE_LIGHT_DIRECTIONAL);
    ZeVector3 v;
    light.GetDirection(&v);
    EXPECT_EQ(std::vector<float>({v.x, v.y, v.z}), std::vector<float>({0, -1, 0}));
    EXPECT_EQ(light.GetIntensity(), 2.0f);
    ZeColor c;
    light.GetColor(&c);
    EXPECT_EQ(c.b, 1.0f);

    Description point(KX_LIGHT_POINT);
    kxInitPointLight(&point.desc, colour, 3.0f, position, 2.0f, 4.0f);
    EXPECT_EQ(light.SetFromDescription(&point), 1);
    EXPECT_EQ(light.GetType(), ZE_LIGHT_POINT);
    EXPECT_EQ(Words(*light.GetRecord(), 1, 4), std::vector<float>({1, 2, 3, 1}));
    EXPECT_EQ(Words(*light.GetRecord(), 20, 4), std::vector<float>({4, 16, 2, 4}));
    EXPECT_EQ(light.GetIntensity(), 3.0f);

    Description spot(KX_LIGHT_SPOT);
    // The range 5 .. 5 is empty, which shows that descriptions go through the same step fall-off
    // as the setters.
    kxInitSpotLight(&spot.desc, colour, 1.5f, position, target, 300, 600, 5.0f, 5.0f);
    EXPECT_EQ(light.SetFromDescription(&spot), 1);
    EXPECT_EQ(light.GetType(), ZE_LIGHT_SPOT);
    light.GetSpotTarget(&v);
    EXPECT_EQ(v.z, 13.0f);
    EXPECT_EQ(light.GetSpotOuter(), 600);
    EXPECT_EQ(light.GetRecord()->attenuation[0], -1e12f);

    Description aimed(KX_LIGHT_TARGET_PARALLEL);
    kxInitTargetParallelLight(&aimed.desc, colour, 1.0f, position, target, 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(light.SetFromDescription(&aimed), 1);
    EXPECT_EQ(light.GetType(), ZE_LIGHT_DIRECTIONAL);
    light.GetDirection(&v);
    // The direction is target minus position, (1, 2, 13) - (1, 2, 3), and is not normalised.
    EXPECT_EQ(std::vector<float>({v.x, v.y, v.z}), std::vector<float>({0, 0, 10}));

    // Angled: (0, 0, -1) turned a quarter turn about Y.
    Description angled(KX_LIGHT_ANGLED_PARALLEL);
    const int32_t angles[3] = {0, 16384, 0};
    kxInitAngledParallelLight(&angled.desc, colour, 1.0f, position, 0, angles, 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(light.SetFromDescription(&angled), 1);
    light.GetDirection(&v);
    // The sign is left open, so the test fixes the size of the turn but not its sense.
    EXPECT_NEAR(std::fabs(v.x), 1.0f, 1e-4f);
    EXPECT_NEAR(v.z, 0.0f, 1e-4f);

    // Kind 8 is accepted and changes nothing; another kind is refused.
    const ZeLightRecord before = *light.GetRecord();
    Description angled_spot(KX_LIGHT_ANGLED_SPOT);
    EXPECT_EQ(light.SetFromDescription(&angled_spot), 1);
    Description other(64);
    EXPECT_EQ(light.SetFromDescription(&other), 0);
    EXPECT_EQ(light.SetFromDescription(nullptr), 0);
    EXPECT_EQ(std::memcmp(&before, light.GetRecord(), sizeof(before)), 0);
}

// A chunk file with an "NZLI" point light and an "NZML" motion that moves its x position from 0
// at frame 0 to 20 at frame 10 and its intensity from 1 to 3.
std::vector<unsigned char> LightFile() {
    kxChunkWriter writer;
    writer.BeginChunk(KX_TAG_NZLI);
    // The second word is a placeholder for the pointer to the block, whose offset is not known
    // until the block has been appended.
    const uint32_t head[2] = {KX_LIGHT_POINT, 0};
    const uint32_t at = writer.Append(head, sizeof(head));
    kxLightDesc desc;
    std::memset(&desc, 0, sizeof(desc));
    const float colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
    const float position[3] = {0.0f, 4.0f, 0.0f};
    kxInitPointLight(&desc, colour, 1.0f, position, 2.0f, 6.0f);
    // Writes as many bytes as a point light's description takes, which the library reports per
    // kind.
    const uint32_t block_at = writer.Append(&desc, kxGetLightDescSize(KX_LIGHT_POINT));
    // `at` is where the head begins, so `at` + 4 is its second word.
    writer.SetPointer(at + 4, block_at);

    kxMotionWriter motion(KX_MOTION_LIGHT | KX_MOTION_CLAMP, 0.0f, 10.0f);
    const kxMotionChannelDesc x = {0x100, KX_KEY_LINEAR | KX_MOTION_CLAMP, 0, 0.0f, 10.0f, 0.0f, 10.0f};
    // Linear keys from 0 at frame 0 to 20 at frame 10 give x = 10 at frame 5. The intensity
    // channel gives 2 at the same frame.
    motion.AddChannel(x, std::vector<kxKeyFloat>{{0.0f, 0.0f}, {10.0f, 20.0f}});
    const kxMotionChannelDesc intensity = {0x2000000, KX_KEY_LINEAR | KX_MOTION_CLAMP, 0, 0.0f, 10.0f, 0.0f,
                                           10.0f};
    motion.AddChannel(intensity, std::vector<kxKeyFloat>{{0.0f, 1.0f}, {10.0f, 3.0f}});
    motion.Write(&writer, KX_TAG_NZML);
    return writer.Build();
}

TEST_F(ZeLightTest, LightMotionDrivesTheLight) {
    const std::vector<unsigned char> file = LightFile();
    ASSERT_FALSE(file.empty());
    ZeLightMotion motion(file.data(), file.size());
    ASSERT_TRUE(motion.IsReady());
    EXPECT_EQ(motion.GetTag(), OX_TAG('Z', 'L', 'M', 'T'));
    EXPECT_EQ(motion.GetEndFrame(), 10.0f);
    EXPECT_NE(motion.GetMotionData(), nullptr);

    ZeLight light;
    // SetFrame just picks the frame; the light changes when ApplyMotion is called. Halfway
    // through, x and intensity come from the channels, while y = 4 and the range end 6 come from
    // the unanimated block.
    motion.SetFrame(5.0f);
    EXPECT_EQ(light.ApplyMotion(&motion), 1);
    EXPECT_EQ(light.GetType(), ZE_LIGHT_POINT);
    ZeVector3 v;
    light.GetPosition(&v);
    EXPECT_NEAR(v.x, 10.0f, 1e-4f);
    EXPECT_EQ(v.y, 4.0f);
    EXPECT_NEAR(light.GetIntensity(), 2.0f, 1e-5f);
    EXPECT_EQ(light.GetRangeEnd(), 6.0f);

    // Adds to the current frame, 5 + 5 = 10, which lands on the last key.
    motion.AddFrame(5.0f);
    EXPECT_EQ(light.ApplyMotion(&motion), 1);
    light.GetPosition(&v);
    EXPECT_NEAR(v.x, 20.0f, 1e-4f);

    EXPECT_EQ(light.ApplyMotion(nullptr), 0);
    // A light that is not ready is refused even with a good motion. The flag is put back before
    // the light is destroyed.
    light.ClearFlags(ZE_CONTAINER_READY);
    EXPECT_EQ(light.ApplyMotion(&motion), 0);
    light.AddFlags(ZE_CONTAINER_READY);
}

TEST_F(ZeLightTest, LightMotionOverDataThatDoesNotResolveIsNotReady) {
    oxtest::DebugCapture capture;
    const unsigned char junk[64] = {'N', 'Z', 'I', 'F', 0, 0, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
    ZeLightMotion motion(junk, sizeof(junk));
    EXPECT_FALSE(motion.IsReady());
    // The frame getters must cope with a motion that has no data and answer 0.
    EXPECT_EQ(motion.GetEndFrame(), 0.0f);
    EXPECT_EQ(motion.GetStartFrame(), 0.0f);
    ZeLight light;
    EXPECT_EQ(light.ApplyMotion(&motion), 0);
}

} // namespace
