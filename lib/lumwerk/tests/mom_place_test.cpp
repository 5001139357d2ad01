// Instance placement on the instances of a written node: lines, fans and tables.
#include "behaviour/mom_place.h"

#include "mom_behaviour_testing.h"

#include <cmath>

using namespace momtest;

namespace {

class PlaceTest : public BehaviourTest {
protected:
    // The instances of the node, in instance order.
    std::vector<LwkSpangle*> Instances() const {
        std::vector<LwkSpangle*> out;
        for (LwkSpangle* c = top->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
            out.push_back(c);
        }
        return out;
    }
    // Places every instance once with T over the record; answers each world translation.
    template <typename T>
    std::vector<std::vector<float>> PlaceAll(uint32_t type, const std::vector<uint8_t>& p, int32_t count) {
        instances = count;
        Make(Record(type, kNever, p));
        std::vector<std::vector<float>> out;
        for (LwkSpangle* c : Instances()) {
            EXPECT_FALSE(Build<T>(c)->IsFailed());
            Step(c);
            EXPECT_EQ(changed, 1);
            const float* w = c->GetWorldMatrix();
            out.push_back({w[12], w[13], w[14]});
        }
        EXPECT_EQ(int32_t(out.size()), count);
        return out;
    }
};

void ExpectPoints(const std::vector<std::vector<float>>& got, const std::vector<std::vector<float>>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(got[i][j], want[i][j], 1e-3f) << "instance " << i << " axis " << j;
        }
    }
}

} // namespace

TEST_F(PlaceTest, LinearSpreadsInstancesBetweenItsEnds) {
    const MomPlaceLinearParams line{{0, 0, 0}, 0, {10, 0, 0}};
    ExpectPoints(PlaceAll<MomPlaceLinear>(200, MomBuildRecord(line), 3), {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}});
    ExpectPoints(PlaceAll<MomPlaceLinear>(200, MomBuildRecord(line), 1), {{5, 0, 0}});

    // Computed on the first frame only; the accumulator carries the same offset.
    instances = 1;
    MomPlaceLinear* p = Own<MomPlaceLinear>(200, MomBuildRecord(line));
    Step();
    Step();
    EXPECT_FLOAT_EQ(W()[12], 5.0f);
    EXPECT_FLOAT_EQ(acc[12], 5.0f);
    EXPECT_EQ(p->GetTag(), LWK_TAG('M', 'P', 'L', 'N'));
}

TEST_F(PlaceTest, FansOnCirclesAndArcs) {
    struct Case {
        const char* what;
        MomPlaceFanParams fan;
        int32_t count;
        std::vector<float> degrees;
    };
    const Case cases[] = {
        {"full circle of four", {2, 0, 0, 1, 0}, 4, {0, 90, 180, 270}},
        {"arc of 0 to 90 over four", {2, 0, 90, 1, 0}, 4, {0, 30, 60, 90}},
        {"one instance sits at 0 whatever the start", {2, 45, 90, 1, 0}, 1, {0}},
        {"angles above a turn reduce", {2, 400, 400, 1, 0}, 2, {40, 220}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::vector<float>> got =
            PlaceAll<MomPlaceFanShaped>(201, MomBuildRecord(c.fan), c.count);
        std::vector<std::vector<float>> want;
        for (float d : c.degrees) {
            const float r = d * float(M_PI) / 180.0f;
            want.push_back({std::cos(r), std::sin(r), 0}); // plane 2: (cos, sin, 0)
        }
        ExpectPoints(got, want);
    }
    // The other planes place on their own axes; an unknown plane does not move.
    const float s = std::sin(float(M_PI) / 2), c = std::cos(float(M_PI) / 2);
    ExpectPoints({PlaceAll<MomPlaceFanShaped>(201, MomBuildRecord(MomPlaceFanParams{0, 0, 0, 2, 0}), 4)[1]},
                 {{0, 2 * s, 2 * c}});
    ExpectPoints({PlaceAll<MomPlaceFanShaped>(201, MomBuildRecord(MomPlaceFanParams{1, 0, 0, 2, 0}), 4)[1]},
                 {{2 * s, 0, 2 * c}});
    ExpectPoints({PlaceAll<MomPlaceFanShaped>(201, MomBuildRecord(MomPlaceFanParams{7, 0, 0, 2, 0}), 4)[1]},
                 {{0, 0, 0}});
}

TEST_F(PlaceTest, TurningFansTurnEachInstanceAndPushItOut) {
    // The second of four on a full circle: a quarter turn, then out by the radius 3 along the
    // plane's own axis of the turned instance.
    struct Case {
        int32_t plane;
        std::vector<float> position;
        int row; // a row of the world matrix after the turn
        std::vector<float> axis;
    };
    const Case cases[] = {
        {0, {0, -3, 0}, 1, {0, 0, 1}}, // about x: y turns onto +z, out along the turned z
        {1, {3, 0, 0}, 0, {0, 0, -1}}, // about y
        {2, {0, 3, 0}, 0, {0, 1, 0}},  // about z: x turns onto +y, out along the turned x
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plane);
        instances = 4;
        Make(Record(201, kNever, MomBuildRecord(MomPlaceFanParams{c.plane, 0, 0, 3, 1})));
        LwkSpangle* second = Instances()[1];
        auto* fan = Build<MomPlaceFanShaped>(second);
        Step(second);
        EXPECT_EQ(fan->GetAngle(), 0x4000);
        const float* w = second->GetWorldMatrix();
        ExpectRow(w, 3, c.position[0], c.position[1], c.position[2]);
        ExpectRow(w, c.row, c.axis[0], c.axis[1], c.axis[2]);
        ExpectRow(acc, 3, c.position[0], c.position[1], c.position[2]);
    }
}

TEST_F(PlaceTest, IndividualEntriesBySelection) {
    std::vector<MomPlaceEntry> entries(3);
    for (int i = 0; i < 3; ++i) {
        entries[size_t(i)] = MomPlaceEntry{{float(i) * 10, 0, 0}, 0, {0, 0, 0}, 0, {1, 1, 1}, 0};
    }
    entries[2] = MomPlaceEntry{{1, 0, 0}, 0, {0, 0, 90}, 0, {2, 2, 2}, 0};
    MomPlaceIndividualParams head{0, 3, {}};

    // Instance 7 of 8 over three entries uses entry 1.
    instances = 8;
    Make(Record(202, kNever, MomBuildRecord(head, 8, entries)));
    LwkSpangle* seventh = Instances()[7];
    auto* p = Build<MomPlaceIndividual>(seventh);
    ASSERT_FALSE(p->IsFailed());
    Step(seventh);
    EXPECT_EQ(p->GetEntryIndex(), 1);
    EXPECT_FLOAT_EQ(seventh->GetWorldMatrix()[12], 10.0f);
    EXPECT_EQ(p->GetEntry(-1), nullptr);
    EXPECT_EQ(p->GetEntry(3), nullptr);
    EXPECT_EQ(p->GetEntry(2), &p->GetEntry(0)[2]);

    // Scale, then the turn about z, then the translation: (1, 0, 0) lands on (1, 2, 0).
    instances = 3;
    Make(Record(202, kNever, MomBuildRecord(head, 8, entries)));
    LwkSpangle* third = Instances()[2];
    Build<MomPlaceIndividual>(third);
    Step(third);
    const float* w = third->GetWorldMatrix();
    for (int j = 0; j < 3; ++j) {
        EXPECT_NEAR(1 * w[j] + w[12 + j], j == 0 ? 1.0f : j == 1 ? 2.0f : 0.0f, 1e-4f) << j;
    }

    // Selections 0 to 3 pick once; others draw every frame.
    instances = 1;
    for (uint32_t selection : {0u, 1u, 2u, 3u, 4u, 9u}) {
        SCOPED_TRACE(selection);
        head.selection = selection;
        std::vector<MomPlaceEntry> many(64, entries[0]);
        head.entryCount = 64;
        auto* q = Own<MomPlaceIndividual>(202, MomBuildRecord(head, 8, many));
        std::vector<int32_t> picked;
        for (int i = 0; i < 6; ++i) {
            Step();
            picked.push_back(q->GetEntryIndex());
            EXPECT_GE(picked.back(), 0);
            EXPECT_LT(picked.back(), 64);
        }
        bool same = true;
        for (int32_t v : picked) {
            same = same && v == picked[0];
        }
        EXPECT_EQ(same, selection <= 3);
    }
}
