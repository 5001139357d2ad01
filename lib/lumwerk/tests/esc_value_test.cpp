// The collision, cut, script, attribute, path, value, tool-data and placement essences, and the
// cut-data holders with their arbiter data controls.
#include "common/esc_collision.h"
#include "common/esc_cut.h"
#include "common/esc_value.h"
#include "common/lwk_chunk_writer.h"
#include "common/lwk_math.h"
#include "common/lwk_sgl_writer_records.h"
#include "common/lwk_stpa.h"
#include "kernel/lwk_arbiter_data.h"

#include "esc_b_testing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using escb::Block;

// Exercises essences that do more than look up a record: shapes that join a collision system, cut
// lists with data holders, tables made from entries, resizable values and placements applied to a
// matrix. A test writes blocks or a whole file, loads it and reads the essences through their
// typed accessors. Where objects are allocated, a heap figure taken before an inner scope is
// compared after it, so destruction at the end of the scope is part of the check. What an essence
// depends on, such as collision system 0 or a registered Load function, has to be in place before
// it is built.
class EscValueTest : public escb::EscFixture {};

// ---- collisions ----

TEST_F(EscValueTest, CollisionShapesAreBuiltAndRegisteredWithSystemZero) {
    // The types read these floats differently: a plane takes a point and a normal, a segment two
    // points, a sphere a centre and radius 4, a rectangle and a quad take width 3 and height 4
    // from the third and fourth. Six different numbers expose a wrong offset.
    const float p[6] = {1, 2, 3, 4, 5, 6};
    auto file = escb::Load({{ESC_COLLISION_TYPE_ID, LwkBuildCollisionBlock(1, p, 0x3)},
                            {ESC_COLLISION_TYPE_ID, LwkBuildCollisionBlock(2, p, 0x4)},
                            {ESC_COLLISION_TYPE_ID, LwkBuildCollisionBlock(3, p, 0x5)},
                            {ESC_COLLISION_TYPE_ID, LwkBuildCollisionBlock(8, p, 0x6)},
                            {ESC_COLLISION_TYPE_ID, LwkBuildCollisionBlock(9, p, 0x7)},
                            {ESC_COLLISION_TYPE_ID, LwkBuildCollisionBlock(11, p, 0x8)},
                            {ESC_COLLISION_TYPE_ID, LwkBuildCollisionBlock(5, p, 0x9)},
                            {ESC_COLLISION_TYPE_ID, {}}});
    const uint32_t atLoad = heaps.BytesInUse();

    // Without collision system 0 nothing is registered and the essence fails.
    {
        EscCollision sphere(file->data.get(), file->Ref(2));
        EXPECT_TRUE(sphere.IsFailed());
        EXPECT_FALSE(sphere.IsRegistered());
        EXPECT_EQ(sphere.GetShapeType(), 3u);
    }
    EXPECT_EQ(heaps.BytesInUse(), atLoad);

    ASSERT_EQ(LwkCollisionSystemCreate(0), 1);
    LwkCollisionSystem* system = LwkCollisionSystemGet(0);
    {
        EscCollision plane(file->data.get(), file->Ref(0));
        EscCollision segment(file->data.get(), file->Ref(1));
        EscCollision sphere(file->data.get(), file->Ref(2));
        EscCollision rect(file->data.get(), file->Ref(3));
        EscCollision quad(file->data.get(), file->Ref(4));
        for (EscCollision* c : {&plane, &segment, &sphere, &rect, &quad}) {
            EXPECT_FALSE(c->IsFailed());
            EXPECT_TRUE(c->IsRegistered());
            ASSERT_NE(c->GetLocalShape(), nullptr);
            // The world shape is an object of its own, so writing to it leaves the local shape as
            // loaded.
            EXPECT_NE(c->GetEntry()->world_shape, c->GetLocalShape());
        }
        EXPECT_EQ(system->GetCount(), 5);
        const auto* pl = static_cast<const LwkGeoPlane*>(plane.GetLocalShape());
        EXPECT_FLOAT_EQ(pl->point.z, 3.0f);
        EXPECT_FLOAT_EQ(pl->normal.x, 4.0f);
        EXPECT_EQ(plane.GetEntry()->collision_mask, 0x3u);
        const auto* sg = static_cast<const LwkGeoSegment*>(segment.GetEntry()->world_shape);
        EXPECT_FLOAT_EQ(sg->p1.z, 6.0f);
        const auto* sp = static_cast<const LwkGeoSphere*>(sphere.GetLocalShape());
        EXPECT_FLOAT_EQ(sp->centre.y, 2.0f);
        EXPECT_FLOAT_EQ(sp->radius, 4.0f);
        const auto* rc = static_cast<const LwkGeoRect*>(rect.GetLocalShape());
        EXPECT_FLOAT_EQ(rc->width, 3.0f);
        EXPECT_FLOAT_EQ(rc->height, 4.0f);
        // Corners (x, y), (x, y + h), (x + w, y + h), (x + w, y), all at z 0.
        const auto* qd = static_cast<const LwkGeoQuad*>(quad.GetLocalShape());
        const float corners[4][2] = {{1, 2}, {1, 6}, {4, 6}, {4, 2}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(qd->c[i].x, corners[i][0]);
            EXPECT_FLOAT_EQ(qd->c[i].y, corners[i][1]);
            EXPECT_FLOAT_EQ(qd->c[i].z, 0.0f);
        }
        // No transform has been applied yet, so the world quad equals the local one byte for byte.
        EXPECT_EQ(std::memcmp(qd, quad.GetEntry()->world_shape, sizeof(LwkGeoQuad)), 0);

        // Type 11 keeps a zeroed segment and fails; unknown types and missing blocks fail.
        EscCollision eleven(file->data.get(), file->Ref(5));
        // Type 11 in the block becomes type 2, the segment, in the entry. A world shape can be
        // read although the essence failed, while the local shape is null, so one pointer says
        // nothing about the other.
        EXPECT_TRUE(eleven.IsFailed());
        EXPECT_EQ(eleven.GetEntry()->shape_type, 2u);
        ASSERT_NE(eleven.GetEntry()->world_shape, nullptr);
        const LwkGeoSegment zero{};
        EXPECT_EQ(std::memcmp(eleven.GetEntry()->world_shape, &zero, sizeof zero), 0);
        EXPECT_EQ(eleven.GetLocalShape(), nullptr);
        EscCollision unknown(file->data.get(), file->Ref(6));
        EXPECT_TRUE(unknown.IsFailed());
        EscCollision none(file->data.get(), file->Ref(7));
        EXPECT_TRUE(none.IsFailed());
        EXPECT_EQ(none.GetShapeType(), 0u);
        EXPECT_EQ(system->GetCount(), 5);

        // Leaves the system ahead of destruction. The destructor then meets a shape that is
        // already out, and the count of 0 after the scope shows that this does no harm to the
        // count.
        plane.Unregister();
        EXPECT_FALSE(plane.IsRegistered());
        EXPECT_EQ(system->GetCount(), 4);
    }
    EXPECT_EQ(system->GetCount(), 0);
    // Comes after the scope because the essences leave the system when they are destroyed, and
    // before the heap check because the system was created after atLoad was taken.
    LwkCollisionSystemDestroy(0);
    EXPECT_EQ(heaps.BytesInUse(), atLoad);
}

// ---- cuts and routes ----

TEST_F(EscValueTest, CutListsAndRoutes) {
    auto file = escb::Load({{ESC_ARBITER_CHUNK_TYPE_ID, LwkBuildCutListBlock({0, ESC_CUT_DISABLED, 0x1})},
                            {ESC_ARBITER_CHUNK_TYPE_ID, LwkBuildCutListBlock({ESC_CUT_DISABLED, 0x3})},
                            {ESC_ARBITER_ROUTE_TYPE_ID, LwkBuildRouteBlock({4, 9, -2}, 9)},
                            {ESC_ARBITER_ROUTE_TYPE_ID, LwkBuildRouteBlock({}, 3)},
                            {ESC_ARBITER_ROUTE_TYPE_ID, {}},
                            {ESC_ARBITER_CHUNK_TYPE_ID, {}}});
    EscArbiterChunk cuts(file->data.get(), file->Ref(0));
    ASSERT_FALSE(cuts.IsFailed());
    EXPECT_EQ(cuts.GetTag(), LWK_TAG('E', 'S', 'C', 'R'));
    EXPECT_EQ(cuts.GetCutCount(), 3);
    EXPECT_EQ(escb::WordAt(cuts.GetCut(2), 0), 2u);
    EXPECT_EQ(cuts.GetCut(3), nullptr);
    EXPECT_EQ(cuts.GetCut(-1), nullptr);
    EXPECT_EQ(cuts.IsCutEnabled(0), 1);
    EXPECT_EQ(cuts.IsCutEnabled(1), 0);
    // Flag 0x1 leaves a cut enabled, while 0x3 in the second list counts as disabled; what
    // separates the two is bit 0x2.
    EXPECT_EQ(cuts.IsCutEnabled(2), 1);
    // A cut that does not exist counts as not enabled, so callers need no range check of their
    // own.
    EXPECT_EQ(cuts.IsCutEnabled(3), 0);
    EXPECT_EQ(cuts.AnyCutEnabled(), 1);
    EscArbiterChunk disabled(file->data.get(), file->Ref(1));
    EXPECT_EQ(disabled.AnyCutEnabled(), 0);
    EscArbiterChunk noBlock(file->data.get(), file->Ref(5));
    EXPECT_TRUE(noBlock.IsFailed());
    EXPECT_EQ(noBlock.GetCutCount(), 0);
    EXPECT_EQ(noBlock.AnyCutEnabled(), 0);

    EscArbiterRoute route(file->data.get(), file->Ref(2));
    ASSERT_FALSE(route.IsFailed());
    EXPECT_EQ(route.GetTag(), LWK_TAG('E', 'S', 'A', 'R'));
    EXPECT_EQ(route.GetTypeId(), ESC_ARBITER_ROUTE_TYPE_ID);
    EXPECT_EQ(route.HasRouteCut(9), 1);
    EXPECT_EQ(route.HasRouteCut(-2), 1);
    EXPECT_EQ(route.HasRouteCut(3), 0);
    EXPECT_EQ(route.GetRouteDefault(), 9);
    EscArbiterRoute empty(file->data.get(), file->Ref(3));
    EXPECT_FALSE(empty.IsFailed());
    // 3 is the default of this route and still not part of it: the default is kept apart from the
    // entries and need not be among them. -1 is the default that a missing block gives.
    for (int32_t v : {0, 3, -1}) {
        EXPECT_EQ(empty.HasRouteCut(v), 0);
    }
    EXPECT_EQ(empty.GetRouteDefault(), 3);
    EscArbiterRoute missing(file->data.get(), file->Ref(4));
    EXPECT_TRUE(missing.IsFailed());
    EXPECT_EQ(missing.GetRouteDefault(), -1);
    EXPECT_EQ(missing.HasRouteCut(0), 0);
}

TEST_F(EscValueTest, CutAndValueCountsPastTheNodeTableFail) {
    const uint32_t big = 0x00100000;
    struct Case {
        const char* what;
        uint32_t typeId;
        std::vector<uint8_t> block;
        // Byte offset of the count that gets overwritten: 0 for three of the blocks, 4 for the
        // tool data, where another word comes first.
        size_t at;
    };
    EscPlacementRecord placement{};
    const std::vector<Case> cases = {
        {"cut records", ESC_ARBITER_CHUNK_TYPE_ID, LwkBuildCutListBlock({0}), 0},
        {"route numbers", ESC_ARBITER_ROUTE_TYPE_ID, LwkBuildRouteBlock({1, 2}, 1), 0},
        {"placements", ESC_PLACEMENT_TYPE_ID, LwkBuildPlacementBlock({placement}), 0},
        {"tool-data values", ESC_STPA_TYPE_ID, LwkBuildStpaBlock({1, 2}), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> block = c.block;
        escb::Patch(block, c.at, big);
        auto file = escb::Load({{c.typeId, block}});
        ASSERT_FALSE(file->data->IsFailed());
        // The accessors differ by type, so there is a branch per class with that class's answers
        // after a failure: 0 for counts and values, null for a cut, the identity for a placement.
        if (c.typeId == ESC_ARBITER_CHUNK_TYPE_ID) {
            EscArbiterChunk e(file->data.get(), file->Ref(0));
            EXPECT_TRUE(e.IsFailed());
            EXPECT_EQ(e.GetCutCount(), 0);
            EXPECT_EQ(e.GetCut(0), nullptr);
            EXPECT_EQ(e.AnyCutEnabled(), 0);
        } else if (c.typeId == ESC_ARBITER_ROUTE_TYPE_ID) {
            EscArbiterRoute e(file->data.get(), file->Ref(0));
            EXPECT_TRUE(e.IsFailed());
            EXPECT_EQ(e.HasRouteCut(1), 0);
            EXPECT_EQ(e.GetCutCount(), 0);
        } else if (c.typeId == ESC_PLACEMENT_TYPE_ID) {
            EscPlacement e(file->data.get(), file->Ref(0));
            EXPECT_TRUE(e.IsFailed());
            float m[16];
            e.ApplyPlacement(0, m);
            float id[16];
            LwkMatrixIdentity(id);
            EXPECT_EQ(std::memcmp(m, id, sizeof m), 0);
        } else {
            EscStpa e(file->data.get(), file->Ref(0));
            EXPECT_TRUE(e.IsFailed());
            EXPECT_EQ(e.GetValueCount(), 0);
            EXPECT_EQ(e.GetValue(0), 0);
        }
    }
}

// An arbiter file for a cut holder: one node, no resources.
std::vector<uint8_t> ArbiterFile() {
    LwkSglWriter w;
    w.AddNode(5, 1, "arbiter");
    return w.Finish();
}

// The owned field is set by Load and decides what a release does with the data control: 1 frees it
// together with the holder, 0 leaves it to whoever made it.
TEST_F(EscValueTest, CutHoldersOwnOnlyTheDataControlsTheyMade) {
    // Without data: not owned, no data control; a control set later is not freed with it.
    auto* empty = static_cast<EscCutHolder*>(EscArbiterChunk::Load(nullptr, 0, nullptr));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->owned, 0u);
    EXPECT_EQ(empty->dataControl, nullptr);
    std::vector<uint8_t> bytes = ArbiterFile();
    auto* own = new LwkSglArbiterDataCtrl(bytes.data(), nullptr, bytes.size(), 32);
    EXPECT_FALSE(own->IsFailed());
    EXPECT_EQ(own->GetTag(), LWK_TAG('S', 'A', 'D', 'C'));
    EXPECT_EQ(own->GetAlignment(), 32u);
    EXPECT_EQ(own->GetResourceDirectory().GetLength(), 0);
    EXPECT_EQ(own->GetNodeCount(), 1u);
    empty->dataControl = own;
    EXPECT_EQ(EscArbiterChunk::ReleaseHolder(empty), 1);
    // Reads through the control after the holder is gone, to show that it is still alive; the test
    // then deletes it itself.
    EXPECT_EQ(own->GetNodeCount(), 1u);
    delete own;
    EXPECT_EQ(EscArbiterChunk::ReleaseHolder(nullptr), 0);

    // With data: owned and freed with the holder; data that does not parse gives a failed one.
    std::vector<uint8_t> good = ArbiterFile();
    auto* made = static_cast<EscCutHolder*>(EscArbiterChunk::Load(good.data(), uint32_t(good.size()), nullptr));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->owned, 1u);
    ASSERT_NE(made->dataControl, nullptr);
    EXPECT_FALSE(made->dataControl->IsFailed());
    EscArbiterChunk::Release(made, good.data(), uint32_t(good.size()), nullptr);
    std::vector<uint8_t> junk(64, 0xAB);
    auto* bad = static_cast<EscCutHolder*>(EscArbiterChunk::Load(junk.data(), uint32_t(junk.size()), nullptr));
    ASSERT_NE(bad, nullptr);
    ASSERT_NE(bad->dataControl, nullptr);
    // Load does not answer null for data it cannot read. The holder and the control both exist, so
    // a caller has to ask the control whether it failed.
    EXPECT_TRUE(bad->dataControl->IsFailed());
    EXPECT_EQ(bad->dataControl->GetTag(), LWK_TAG('S', 'A', 'D', 'C'));
    EscArbiterChunk::Release(bad, nullptr, 0, nullptr);
    EXPECT_EQ(Extra(), 0u);
}

TEST_F(EscValueTest, CutEntriesReachTheirHolders) {
    // Has to come before the data control is constructed: Load and Release are what turn the entry
    // of a cut essence into a holder and clean it up again.
    ASSERT_TRUE(LwkRegisterEssence(EscArbiterChunk::Create, EscArbiterChunk::StaticTypeId, EscArbiterChunk::Load,
                                   EscArbiterChunk::Release));
    const uint32_t registered = heaps.BytesInUse();
    std::vector<uint8_t> arbiter = ArbiterFile();
    LwkSglWriter w;
    uint32_t node = w.AddNode(6, 1, "cut");
    uint32_t res = w.AddEmbeddedResource(arbiter.data(), arbiter.size(), "data/cut.afb", "cut.afb");
    std::vector<uint8_t> block = LwkBuildCutListBlock({0});
    int32_t essence = w.AddEssence(node, ESC_ARBITER_CHUNK_TYPE_ID, block.data(), block.size());
    // Ties the resource to the essence as its first entry, which is cut 0 in the calls below. The
    // 3 passed here does not serve as an index there.
    w.AddEntry(essence, res, 3);
    std::vector<uint8_t> bytes = w.Finish();
    {
        LwkSglDataControl data(bytes.data(), nullptr, bytes.size());
        ASSERT_FALSE(data.IsFailed());
        const LwkEssenceRef* ref = data.GetNode(0)->essences.get();
        EscArbiterChunk cuts(&data, ref);
        ASSERT_FALSE(cuts.IsFailed());
        EXPECT_STREQ(cuts.GetCutFileName(0), "cut.afb");
        EXPECT_EQ(cuts.IsCutDataOwned(0), 1);
        LwkSglArbiterDataCtrl* loaded = cuts.GetCutDataControl(0);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->GetNodeCount(), 1u);
        // Takes the control out of the holder without deleting it, so loaded is still valid and
        // can be put back. Once back, it is freed along with the data, which the heap check after
        // the scope relies on.
        EXPECT_EQ(cuts.DetachCutDataControl(0), 1);
        EXPECT_EQ(cuts.GetCutDataControl(0), nullptr);
        EXPECT_EQ(cuts.SetCutDataControl(0, loaded), 1);
        EXPECT_EQ(cuts.GetCutDataControl(0), loaded);
        // Entries that do not exist have no holder.
        EXPECT_EQ(cuts.IsCutDataOwned(1), 0);
        EXPECT_EQ(cuts.SetCutDataControl(1, loaded), 0);
        EXPECT_EQ(cuts.DetachCutDataControl(1), 0);
        EXPECT_EQ(cuts.GetCutDataControl(1), nullptr);
    }
    EXPECT_EQ(heaps.BytesInUse(), registered);
}

// ---- scripts, attributes, paths, values, tool data ----

TEST_F(EscValueTest, ImagesPathsAndMissingBlocks) {
    const char image[] = "script-image";
    const char path[] = "data/fx/path.txt";
    auto file = escb::Load({{ESC_SCRIPT_TYPE_ID, LwkBuildImageBlock(image, sizeof image)},
                            {ESC_ATRE_TYPE_ID, LwkBuildImageBlock(image, sizeof image)},
                            {ESC_FILE_PATH_TYPE_ID, std::vector<uint8_t>(path, path + sizeof path)},
                            {ESC_SCRIPT_TYPE_ID, {}},
                            {ESC_ATRE_TYPE_ID, {}},
                            {ESC_FILE_PATH_TYPE_ID, {}}});
    EscScript script(file->data.get(), file->Ref(0));
    EXPECT_FALSE(script.IsFailed());
    ASSERT_NE(script.GetImage(), nullptr);
    EXPECT_STREQ(static_cast<const char*>(script.GetImage()), image);
    EscAtre atre(file->data.get(), file->Ref(1));
    EXPECT_FALSE(atre.IsFailed());
    EXPECT_STREQ(static_cast<const char*>(atre.GetData()), image);
    EscFilePath filePath(file->data.get(), file->Ref(2));
    EXPECT_STREQ(filePath.GetPath(), path);
    EXPECT_EQ(filePath.GetTag(), LWK_TAG('E', 'V', 'T', 'X'));

    EscScript noScript(file->data.get(), file->Ref(3));
    EXPECT_TRUE(noScript.IsFailed());
    EXPECT_EQ(noScript.GetImage(), nullptr);
    EscAtre noAtre(file->data.get(), file->Ref(4));
    EXPECT_TRUE(noAtre.IsFailed());
    EXPECT_EQ(noAtre.GetData(), nullptr);
    EscFilePath noPath(file->data.get(), file->Ref(5));
    EXPECT_FALSE(noPath.IsFailed());
    EXPECT_EQ(noPath.GetPath(), nullptr);
}

TEST_F(EscValueTest, VariantsResizeKeepingWhatBothHold) {
    auto file = escb::Load({{ESC_VARIANT_TYPE_ID, LwkBuildVariantBlock(3)},
                            {ESC_VARIANT_TYPE_ID, LwkBuildVariantBlock(0)},
                            {ESC_VARIANT_TYPE_ID, {}}});
    const uint32_t atLoad = heaps.BytesInUse();
    {
        EscVariant values(file->data.get(), file->Ref(0));
        ASSERT_FALSE(values.IsFailed());
        ASSERT_EQ(values.GetValueCount(), 3);
        for (int32_t i = 0; i < 3; ++i) {
            ASSERT_NE(values.GetValue(i), nullptr);
            EXPECT_EQ(values.GetValue(i)->GetInt(), 0);
            values.GetValue(i)->SetInt(10 + i);
        }
        EXPECT_EQ(values.GetValue(3), nullptr);
        EXPECT_EQ(values.GetValue(-1), nullptr);

        // Growing with true keeps the old values and sets the new ones to 0: slot 2 still holds 12
        // and slot 4 reads 0.
        ASSERT_TRUE(values.Resize(5, true));
        EXPECT_EQ(values.GetValue(2)->GetInt(), 12);
        EXPECT_EQ(values.GetValue(4)->GetInt(), 0);
        // Shrinking drops the tail: slot 2 held 12 and is now out of range. Values are fetched
        // again by index after a resize, since the array behind an earlier pointer may have been
        // replaced.
        ASSERT_TRUE(values.Resize(2, true));
        EXPECT_EQ(values.GetValue(1)->GetInt(), 11);
        EXPECT_EQ(values.GetValue(2), nullptr);
        // The size stays at 2, but false discards the content, so the 11 in slot 1 becomes 0.
        ASSERT_TRUE(values.Resize(2, false));
        EXPECT_EQ(values.GetValue(1)->GetInt(), 0);
        ASSERT_TRUE(values.Resize(0, true));
        EXPECT_EQ(values.GetValue(0), nullptr);

        EscVariant none(file->data.get(), file->Ref(1));
        // A block that asks for 0 values is valid, while a missing block is a failure; both give
        // null for value 0.
        EXPECT_FALSE(none.IsFailed());
        EXPECT_EQ(none.GetValue(0), nullptr);
        EscVariant missing(file->data.get(), file->Ref(2));
        EXPECT_TRUE(missing.IsFailed());
        EXPECT_EQ(missing.GetValue(0), nullptr);
    }
    EXPECT_EQ(heaps.BytesInUse(), atLoad);
}

std::vector<uint8_t> ToolTable() {
    LwkStpaWriter table;
    int e = table.AddEntry("speed", "fast");
    table.AddInt(e, 42);
    LwkContainerWriter writer;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so does not
    // compile in a function that returns a vector.
    EXPECT_TRUE(table.Write(&writer, false));
    return writer.Finish();
}

TEST_F(EscValueTest, ToolDataIsMadeOncePerEntry) {
    std::vector<uint8_t> table = ToolTable();
    const char junk[] = "not a table at all, only bytes";
    LwkSglWriter w;
    uint32_t node = w.AddNode(2, 1, "n");
    uint32_t good = w.AddEmbeddedResource(table.data(), table.size(), "t.stp", "t.stp");
    uint32_t bad = w.AddEmbeddedResource(junk, sizeof junk, "j.stp", "j.stp");
    // A table cut short: its header claims more data than the entry holds.
    uint32_t cut = w.AddEmbeddedResource(table.data(), 40, "c.stp", "c.stp");
    std::vector<uint8_t> block = LwkBuildStpaBlock({5, -6, 7});
    int32_t with = w.AddEssence(node, ESC_STPA_TYPE_ID, block.data(), block.size());
    // Tables are asked for by position: GetStpa(0) finds the first entry although it was added
    // with 1. The order of these three calls therefore fixes which index is good and which is
    // damaged.
    w.AddEntry(with, good, 1);
    w.AddEntry(with, bad, 2);
    w.AddEntry(with, cut, 4);
    w.AddEssence(node, ESC_STPA_TYPE_ID, block.data(), block.size()); // no entries
    // With a writer passed in and no blocks, Load adds nothing and just finishes and loads what
    // the writer holds, so the node and its entries must be complete before this line.
    auto file = escb::Load({}, &w);
    ASSERT_FALSE(file->data->IsFailed());
    const uint32_t atLoad = heaps.BytesInUse();
    {
        EscStpa tools(file->data.get(), file->Ref(0));
        // Two of the three entries are unusable and the essence still does not fail; the damage
        // shows as a null table for those entries alone.
        ASSERT_FALSE(tools.IsFailed());
        EXPECT_EQ(tools.GetValueCount(), 3);
        EXPECT_EQ(tools.GetValue(1), -6);
        EXPECT_EQ(tools.GetValue(3), 0);
        EXPECT_EQ(tools.GetValue(-1), 0);
        LwkStpa* stpa = tools.GetStpa(0);
        ASSERT_NE(stpa, nullptr);
        EXPECT_EQ(stpa->GetInt(0, 0, -1), 42);
        EXPECT_STREQ(stpa->GetName(0), "speed");
        EXPECT_EQ(tools.GetStpa(0), stpa);
        EXPECT_EQ(tools.GetStpa(1), nullptr);
        EXPECT_EQ(tools.GetStpa(2), nullptr);
        EXPECT_EQ(tools.GetStpa(3), nullptr);

        // The same value block as before, but without entries the essence fails, and its three
        // values are hidden as well.
        EscStpa noEntries(file->data.get(), file->Ref(1));
        EXPECT_TRUE(noEntries.IsFailed());
        EXPECT_EQ(noEntries.GetValueCount(), 0);
        EXPECT_EQ(noEntries.GetStpa(0), nullptr);
    }
    EXPECT_EQ(heaps.BytesInUse(), atLoad);
}

// ---- placements ----

EscPlacementRecord Placement(float x, float y, float z, float rx, float ry, float rz, float sx = 1, float sy = 1,
                             float sz = 1) {
    // Rotation is in degrees. The scale defaults to 1 on each axis, because the 0 left by this
    // initialiser would flatten the matrix.
    EscPlacementRecord p{};
    p.position[0] = x;
    p.position[1] = y;
    p.position[2] = z;
    p.rotation[0] = rx;
    p.rotation[1] = ry;
    p.rotation[2] = rz;
    p.scale[0] = sx;
    p.scale[1] = sy;
    p.scale[2] = sz;
    return p;
}

void ExpectMatrix(const float* m, const float* expected) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(m[i], expected[i], 1e-4f) << "element " << i;
    }
}

TEST_F(EscValueTest, PlacementsTranslateRotateAndScale) {
    auto file = escb::Load({{ESC_PLACEMENT_TYPE_ID,
                             LwkBuildPlacementBlock({Placement(1, 2, 3, 0, 0, 0, 2, 3, 4),
                                                     Placement(0, 0, 0, 0, 0, 725.5f),
                                                     Placement(0, 0, 0, 0, 0, 5.5f),
                                                     Placement(0, 0, 0, 0, 0, -30.0f),
                                                     Placement(0, 0, 0, 90.0f, 0, 0),
                                                     Placement(0, 0, 0, 0, 90.0f, 0),
                                                     Placement(0, 0, 0, 360.0f, 720.0f, 0)})},
                            {ESC_PLACEMENT_TYPE_ID, {}}});
    EscPlacement placements(file->data.get(), file->Ref(0));
    ASSERT_FALSE(placements.IsFailed());
    EXPECT_EQ(placements.GetPlacementCount(), 7);

    // Translation in the matrix's own frame, then the scale on the rows.
    float m[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 20, 30, 0};
    // With rows (0, 1, 0), (-1, 0, 0) and (0, 0, 1), the move by (1, 2, 3) gives (10, 20, 30) +
    // (0, 1, 0) + (-2, 0, 0) + (0, 0, 3) = (8, 21, 33). The first three rows are then multiplied
    // by 2, 3 and 4, and the last element goes from 0 to 1.
    placements.ApplyPlacement(0, m);
    const float moved[16] = {0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 4, 0, 8, 21, 33, 1};
    ExpectMatrix(m, moved);

    // Whole turns above 360 degrees are dropped; negative angles are kept.
    float a[16];
    float b[16];
    LwkMatrixIdentity(a);
    LwkMatrixIdentity(b);
    // 725.5 is two turns of 360 plus 5.5, so it has to give the same matrix as placement 2.
    placements.ApplyPlacement(1, a);
    placements.ApplyPlacement(2, b);
    ExpectMatrix(a, b);
    float s;
    float c;
    // The expected values come from the library's own integer-angle function and not from
    // std::sin: 5.5 * 182.04445 is about 1001.2 and is cut to 1001. That permits the tight bound
    // of 1e-6.
    LwkSinCos16(&s, &c, int32_t(5.5f * 182.04445f));
    EXPECT_NEAR(a[0], c, 1e-6f);
    EXPECT_NEAR(a[1], s, 1e-6f);
    EXPECT_NEAR(a[4], -s, 1e-6f);
    // Two identity matrices would also have compared equal above. The sine of 5.5 degrees is about
    // 0.096, so this shows a real turn in the positive direction.
    EXPECT_GT(a[1], 0.09f);
    LwkMatrixIdentity(a);
    placements.ApplyPlacement(3, a);
    EXPECT_NEAR(a[1], -0.5f, 1e-3f);
    EXPECT_NEAR(a[0], 0.8660254f, 1e-3f);

    // About x: row 1 turns towards row 2; about y: row 0 away from row 2.
    LwkMatrixIdentity(a);
    placements.ApplyPlacement(4, a);
    const float aboutX[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
    ExpectMatrix(a, aboutX);
    LwkMatrixIdentity(a);
    placements.ApplyPlacement(5, a);
    const float aboutY[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    ExpectMatrix(a, aboutY);
    // Full turns reduce to no turn at all.
    LwkMatrixIdentity(a);
    placements.ApplyPlacement(6, a);
    LwkMatrixIdentity(b);
    ExpectMatrix(a, b);

    // Out of range, or without a block: the identity.
    float out[16] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
    // Index 7 is one past the last of the seven placements. The 5s are overwritten and not
    // multiplied, so a bad index resets the caller's matrix instead of leaving it alone.
    placements.ApplyPlacement(7, out);
    ExpectMatrix(out, b);
    EscPlacement none(file->data.get(), file->Ref(1));
    EXPECT_TRUE(none.IsFailed());
    // Filled again because the call before left the identity in out, and a call that does nothing
    // would otherwise pass.
    std::fill(out, out + 16, 5.0f);
    none.ApplyPlacement(0, out);
    ExpectMatrix(out, b);
}

} // namespace
