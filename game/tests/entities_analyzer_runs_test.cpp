// The analyser over generated runs: for every stage kind with fixed generator states, each placed
// template's new tree entries per kind against the counts its cells give (walls, pits, mines,
// enemies, section and gap markers, objects, capsules within their requests) and its rings
// against the placements of a plan of the same marks; owner tags are new and distinct per entity.
#include "app/stage_mgr.h"
#include "rovane/rv_task.h"
#include "scene/scene_node.h"
#include "track/background_mgr.h"
#include "track/enemy_mgr.h"
#include "track/gameplay_template.h"
#include "track/obstacle_mgr.h"
#include "track/powerup_capsule.h"
#include "track/ring.h"
#include "track/ring_planner.h"
#include "track/template_analyzer.h"
#include "track/track_gen.h"
#include "track/track_info.h"
#include "track/track_object.h"
#include "track/track_piece.h"
#include "zerith/ze_scalar.h"

#include "script_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

class RootTask : public RvTask {
public:
    using RvTask::RvTask;
};

// CheckingHook is installed as a plain function pointer and cannot see the fixture, so what it
// shares with the test lives at namespace scope. SetUp fills this node before the hook goes in,
// and TearDown releases it after the hook is out.
SceneNode* g_partRoot = nullptr;
// The three counters are never reset between stages; they add up over every type and seed and are
// read once, at the end of the test.
int g_templates = 0;
int g_ringTemplates = 0;
int g_entries = 0;  // new entries of every kind over all templates

// Counts one template's cells give over the slots its requests cover.
struct Derived {
    // Keyed by the kind mask of the tree entry. Enemies stay out of this map because an "e" cell
    // does not fix which of kinds 1 and 2 it becomes.
    std::map<int32_t, int> kinds;  // exact kinds
    int enemies = 0;
    int spikes = 0;    // "k": kind 1
    int clawbits = 0;  // "c": kind 2
    int capsuleRequests = 0;
};

bool HasGapLane(const TrackRunPiece* piece, int lane) { return piece != nullptr && piece->IsGapLane(lane); }

// Pairs each request with the piece of the same index and walks only the slots that request
// covers, so template rows outside the requests add nothing.
Derived Derive(const std::vector<TrackPieceRequest>& requests, const std::vector<TrackRunPiece*>& pieces,
               GameplayTemplate* t) {
    Derived d;
    for (size_t i = 0; i < requests.size() && i < pieces.size(); ++i) {
        for (int32_t s = requests[i].startSlot; s < requests[i].startSlot + requests[i].slotCount; ++s) {
            // All three lanes are decoded before any is counted, since the kind of a wall depends
            // on its neighbours in the row.
            TemplateCellItem items[3];
            for (int l = 0; l < 3; ++l) TemplateDecodeCell(t->GetCell(s, l), &items[l]);
            bool full = false;
            // A row is one full wall only if the same wall bit is on all three lanes. "l l l"
            // gives three entries of kind 16, while "l l m" gives two of kind 8 and one of kind
            // 32.
            for (int32_t bit : {0x10, 0x20, 0x40}) {
                full |= (items[0].flags & bit) && (items[1].flags & bit) && (items[2].flags & bit);
            }
            for (int l = 0; l < 3; ++l) {
                const int32_t f = items[l].flags;
                if (f & 0x1) ++d.enemies;
                if (f & 0x2) ++d.enemies, ++d.spikes;
                if (f & 0x4) ++d.enemies, ++d.clawbits;
                // Wall, dodge, mine and pit form one chain, so a cell counts for at most one of
                // them, the wall first. Enemies, capsules and markers are tested on their own and
                // can add to it.
                if (f & 0x70) {
                    if (!full) {
                        d.kinds[(f & 0x10) ? 8 : (f & 0x20) ? 32 : 128] += 1;
                    } else if (l == 1) {
                        // A full wall is counted once, at the middle lane, but has an entry per
                        // lane, hence 3. Counting it on every lane would give 9.
                        d.kinds[(f & 0x10) ? 16 : (f & 0x20) ? 64 : 128] += 3;
                    }
                } else if (f & 0x80) {
                    d.kinds[256] += 1;
                } else if (f & 0x8) {
                    d.kinds[4] += 1;
                } else if (f & 0x100) {
                    d.kinds[512] += 1;
                }
                // A capsule letter alone sits in the flags ("p" is 0x400), one after a wall or pit
                // letter in the modifier ("lp" is 0x10 with modifier 0x400), so both words are
                // looked at.
                if (f & 0x1C00) ++d.capsuleRequests;
                if (items[l].modifier & 0x1C00) ++d.capsuleRequests;
                if (f & 0x10000) d.kinds[0x20000] += 1;
                if (f & 0x8000) d.kinds[0x10000] += 1;
                // An "o" gives a marker only on an outer lane that is a gap on this piece;
                // elsewhere it is expected to leave no entry.
                if ((f & 0x40000) && l != 1 && HasGapLane(pieces[i], l)) d.kinds[0x1C0000] += 1;
            }
        }
    }
    return d;
}

// The rings a plan of the template's marks places (the analyser's walk, two units per slot).
size_t PlannedRings(const std::vector<TrackPieceRequest>& requests, const std::vector<TrackRunPiece*>& pieces,
                    GameplayTemplate* t) {
    RingPlanner planner;
    for (size_t i = 0; i < requests.size() && i < pieces.size(); ++i) {
        // A new tracker for each piece starts the walk at that piece's own beginning, so no
        // distance carries over from the piece before.
        SplineTracker tracker;
        tracker.InitOnPiece(pieces[i]);
        // A set piece starts its slots further in: 2 units, then 0.309 of the length its slots
        // leave free, plus 1. With an average lane of 100 units and 40 slots, 20 are free, so the
        // first slot is at 2 + 6.18 + 1 = 9.18.
        if ((t->GetType() & GT_TYPE_SET_PIECE) != 0) {
            tracker.Move(2.0f);
            const TrackRunPiece* p = pieces[i];
            const float average = (p->GetLaneLength(0) + p->GetLaneLength(1) + p->GetLaneLength(2)) / 3.0f;
            tracker.Move((average - 2.0f * float(t->GetSlotCount())) * 0.309f + 1.0f);
        }
        for (int32_t s = requests[i].startSlot; s < requests[i].startSlot + requests[i].slotCount; ++s) {
            // A step is opened for every slot, with or without a ring mark, to keep the planner's
            // steps in line with the slots.
            planner.BeginStep(TrackLane(), tracker);
            for (int l = 0; l < 3; ++l) {
                TemplateCellItem item;
                TemplateDecodeCell(t->GetCell(s, l), &item);
                // The ring letter in the flags is a ring on the ground; behind another letter, as
                // in "*r", it lands in the modifier and means a ring in the air.
                if (item.flags & 0x200) planner.SetGroundRing(l);
                if (item.modifier & 0x200) planner.SetAirRing(l);
            }
            tracker.Move(2.0f);
        }
    }
    RingPlacementList placements;
    planner.Finish(&placements, MakeJumpArc(3.0f, 0.8f, 31.5f), 2.0f);
    return placements.size();
}

// Gives every piece of the template its part node, then analyses and checks the new entries.
void CheckingHook(const std::vector<TrackPieceRequest>& requests, const std::vector<TrackRunPiece*>& pieces,
                  GameplayTemplate* t) {
    // The analyser gives nothing to a piece without a part node, so each piece that has a model
    // gets one first. Pieces whose model already has a node are left as they are, which avoids a
    // second part for the same id.
    for (TrackRunPiece* r : pieces) {
        if (r == nullptr || r->modelId == 0 || BackgroundGetPartNode(r->modelId) != nullptr) continue;
        auto* part = new CBackground(r->modelId, nullptr, false);
        auto* node = new SceneNode();
        node->InitWithMatrix(g_partRoot, &r->world);
        node->AttachObject(part);
        g_pBackgroundMgr->m_parts.push_back({part, node});
    }
    // Must be read before Analyze runs: tags from here on belong to this template, and lower ones
    // to templates placed earlier in the stage.
    const int32_t firstTag = TrackOwnerTagCounter + 1;
    GamePlayTemplateAnalyzer::Analyze(requests, pieces, t);
    ++g_templates;
    SCOPED_TRACE(t->GetName());

    std::vector<TrackObjectEntry> all;
    StageMgr_GetTrackInfo()->CollectAllInRange(&all, -1.0e9f, 1.0e9f);
    std::map<int32_t, int> kinds;
    std::map<int32_t, std::set<int32_t>> kindsOfTag;
    for (const TrackObjectEntry& e : all) {
        if (e.ownerTag < firstTag) continue;
        // The start, middle and end gap marks are counted together, because Derive knows only that
        // a marker is due and not which of the three. The set per tag below still keeps the exact
        // kind.
        const int32_t k = (e.kindMask & 0x1C0000) != 0 ? 0x1C0000 : e.kindMask;
        ++kinds[k];
        ++g_entries;
        kindsOfTag[e.ownerTag].insert(e.kindMask);
        if (k == 0x1C0000) {
            EXPECT_NE(e.lane, 1);
        }
    }
    // Several entries may share a tag, as the three of a full wall do, but they must then be of
    // one kind.
    for (const auto& [tag, set] : kindsOfTag) EXPECT_EQ(set.size(), 1u) << "tag " << tag;
    const Derived d = Derive(requests, pieces, t);
    for (int32_t k : {4, 8, 16, 32, 64, 128, 256, 512, 0x10000, 0x20000, 0x1C0000}) {
        EXPECT_EQ(kinds[k], d.kinds.count(k) ? d.kinds.at(k) : 0) << "kind " << k;
    }
    // Only the sum is exact. Cells "e", "k" and "c" must give three enemies, with at least one of
    // kind 1 and one of kind 2, and the "e" may be either.
    EXPECT_EQ(kinds[1] + kinds[2], d.enemies);
    EXPECT_GE(kinds[1], d.spikes);
    EXPECT_GE(kinds[2], d.clawbits);
    // The requests are an upper bound only: a capsule request may end without a capsule.
    EXPECT_LE(kinds[2048] + kinds[4096] + kinds[8192], d.capsuleRequests);
    const size_t rings = PlannedRings(requests, pieces, t);
    EXPECT_EQ(size_t(kinds[TRACK_KIND_RING]), rings);
    g_ringTemplates += rings > 0 ? 1 : 0;
}

class AnalyzerRunsTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        system_ = std::make_unique<RvTaskSystem>();
        root_ = new RootTask(system_.get());
        StageMgr::Create(root_);
        ASSERT_NE(CBackgroundMgr::Create(root_), nullptr);
        RingMgr::Create(root_);
        ObstacleMgr::Create(root_);
        EnemyMgr::Create(root_);
        PowerupMgr::Create(root_);
        ObjMgr::Create(root_);
        ASSERT_NE(GamePlayTemplateAnalyzer::Create(root_), nullptr);
        g_partRoot = new SceneNode();
        g_partRoot->InitWithMatrix(nullptr, nullptr);
        // Installed last, when the managers and the part root exist. It takes the generator's call
        // in place of the analyser and calls Analyze itself.
        TrackGenInstallAnalyzerHook(&CheckingHook);
    }
    void TearDown() override {
        // The hook goes first so that nothing can call into CheckingHook while its globals are
        // taken down. The parts are cleared before the root node they hang under is released.
        TrackGenInstallAnalyzerHook(nullptr);
        BackgroundClearParts();
        system_.reset();
        TrackGenShutdown();
        g_partRoot->Release();
        g_partRoot = nullptr;
        ScriptTest::TearDown();
    }
    void RunUntilReady() {
        // The limit ends the loop for a stage that never becomes ready; the caller's check of the
        // piece count then follows.
        for (int i = 0; i < 256 && !BackgroundIsStageReady(); ++i) system_->RunUpdate();
    }

    std::unique_ptr<RvTaskSystem> system_;
    RootTask* root_ = nullptr;
};

TEST_F(AnalyzerRunsTest, EveryPlacedTemplateGetsTheEntriesItsCellsGive) {
    const int32_t types[] = {BG_STAGE_1, BG_STAGE_2, BG_STAGE_BOSS, BG_STAGE_TUTORIAL, BG_STAGE_DEMO1,
                             BG_STAGE_BOSSDEMO, BG_STAGE_REDEMPTION};
    for (uint64_t seed : {11u, 29u}) {
        for (int32_t type : types) {
            SCOPED_TRACE(testing::Message() << "type " << type << " seed " << seed);
            if (type > BG_STAGE_BOSS) BackgroundDestroyStage();
            // Set right before creation, so the random numbers a stage draws do not depend on how
            // many the stages before it used.
            ZeRandIntSetState(seed);
            BackgroundCreateStage(type, 0);
            RunUntilReady();
            EXPECT_GT(TrackGetPieceCount(), 1);
        }
        BackgroundDestroyStage();
    }
    // The real checks run inside the hook, so a hook that was never called would fail nothing.
    // These floors make sure that enough templates, rings and entries were seen.
    EXPECT_GT(g_templates, 20);
    EXPECT_GT(g_ringTemplates, 0);
    EXPECT_GT(g_entries, 100);
    std::printf("%d templates, %d with rings, %d entries\n", g_templates, g_ringTemplates, g_entries);
}

} // namespace
