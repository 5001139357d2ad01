// The opening guide on generated runs: in redemption play and stage one, over many seeds, a
// runner that follows only the guide's commands reaches the hand-over alive; the sample data's
// validator holds the openings to the same and refuses one cut short.
#include "script_test_support.h"
#include "template_validate.h"

#include "app/stage_mgr.h"
#include "app/diff_mgr.h"
#include "app/mt_random.h"
#include "cabinet/backup_mgr.h"
#include "rovane/rv_task.h"
#include "track/background_mgr.h"
#include "track/gameplay_template.h"
#include "track/passability.h"
#include "track/spline_tracker.h"
#include "track/track_gen.h"
#include "zerith/ze_scalar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

class RootTask : public RvTask {
public:
    using RvTask::RvTask;
};

// The rows of every template the generator placed, at the run distances of its pieces.
std::vector<PassRow> g_rows;
TrackAnalyzerHook g_next = nullptr;

void RecordRows(const std::vector<TrackPieceRequest>& requests, const std::vector<TrackRunPiece*>& pieces,
                GameplayTemplate* t) {
    const size_t count = std::min(requests.size(), pieces.size());
    for (size_t i = 0; t != nullptr && i < count; ++i) {
        const TrackPieceRequest& r = requests[i];
        const TrackRunPiece* piece = pieces[i];
        const int gapLane = piece->IsGapLane(0) ? 0 : piece->IsGapLane(2) ? 2 : -1;
        for (int32_t s = r.startSlot; s < r.startSlot + r.slotCount; ++s) {
            PassAddRow(&g_rows, piece->GetStartDistance() + kPassSlotLength * float(s - r.startSlot),
                       t->GetSlotCells(s), gapLane);
        }
    }
    if (g_next != nullptr) {
        g_next(requests, pieces, t);
    }
}

class OpeningRunsTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        system_ = std::make_unique<RvTaskSystem>();
        root_ = new RootTask(system_.get());
        MtRandomInit(1);
        BackupMgr_Create(640, 480);
        // The difficulty task lays out the play phases and picks the level, as in a game.
        ASSERT_NE(StageMgr::Create(root_), nullptr);
        ASSERT_NE(DiffMgr_Create(root_), nullptr);
        ASSERT_NE(CBackgroundMgr::Create(root_), nullptr);
    }
    void TearDown() override {
        TrackGenInstallAnalyzerHook(nullptr);
        g_next = nullptr;
        system_.reset();
        TrackGenShutdown();
        BackupMgr_Destroy();
        ScriptTest::TearDown();
    }
    // The rows of a whole generated run of the stage type, in run order; gap pieces between
    // templates block every lane.
    std::vector<PassRow> GenerateRows(int32_t type, int seed) {
        BackgroundDestroyStage();
        g_rows.clear();
        ZeRandIntSetState(uint32_t(seed));
        MtRandomInit(uint32_t(seed));
        g_next = TrackGenGetAnalyzerHook();
        TrackGenInstallAnalyzerHook(RecordRows);
        BackgroundCreateStage(type, 0);
        for (int i = 0; i < 64 && !BackgroundIsStageReady(); ++i) {
            system_->RunUpdate();
        }
        EXPECT_TRUE(BackgroundIsStageReady());
        TrackGenInstallAnalyzerHook(g_next);
        for (int i = 0; i < TrackGetPieceCount(); ++i) {
            const TrackRunPiece* piece = TrackGetPiece(i);
            if (!piece->IsEmptyAir()) {
                continue;
            }
            for (float d = 0.0f; d < piece->GetLaneLength(1); d += kPassSlotLength) {
                PassRow row;
                row.distance = piece->GetStartDistance() + d;
                for (PassNeed& need : row.need) {
                    need = PASS_NEED_BLOCKED;
                }
                g_rows.push_back(row);
            }
        }
        std::stable_sort(g_rows.begin(), g_rows.end(),
                         [](const PassRow& a, const PassRow& b) { return a.distance < b.distance; });
        return g_rows;
    }

    std::unique_ptr<RvTaskSystem> system_;
    RootTask* root_ = nullptr;
};

TEST_F(OpeningRunsTest, TheGuidedRunnerReachesTheHandOverOnEveryGeneratedRun) {
    const struct {
        int32_t type;
        int kind;
    } kinds[] = {{BG_STAGE_REDEMPTION, 0}, {BG_STAGE_1, 1}};
    for (const auto& k : kinds) {
        int failed = 0;
        for (int seed = 0; seed < 150; ++seed) {
            SCOPED_TRACE(std::string(fsgen::TemplateOpeningName(k.kind)) + ", seed " + std::to_string(seed));
            const std::vector<PassRow> rows = GenerateRows(k.type, seed);
            ASSERT_FALSE(rows.empty());
            std::string why;
            if (!fsgen::GuidedOpeningCheck(rows, &why, false)) {
                ++failed;
                ADD_FAILURE() << why;
            }
            // The generated opening lies where the validator's model of it says.
            const float end = fsgen::GuidedOpeningEnd();
            const GameplayTemplate* opening[fsgen::kTemplateOpeningLength] = {};
            for (int i = 0; i < fsgen::kTemplateOpeningLength; ++i) {
                for (const auto& t : GameplayTemplateGetAll()) {
                    if (t->GetType() == fsgen::kTemplateOpeningTypes[i]) {
                        opening[i] = t.get();
                        break;
                    }
                }
            }
            const std::vector<PassRow> model = fsgen::TemplateOpeningRows(k.kind, opening);
            auto near = [](const std::vector<PassRow>& list, float d) {
                return std::find_if(list.begin(), list.end(),
                                    [d](const PassRow& r) { return std::fabs(r.distance - d) < 0.5f; });
            };
            // Every generated row of the guided stretch is the model's row there; a model row
            // without a generated one is plain track.
            const float modelEnd = model.empty() ? 0.0f : model.back().distance + kPassSlotLength;
            for (const PassRow& row : rows) {
                if (row.distance >= std::min(end, modelEnd)) break;
                const auto at = near(model, row.distance);
                ASSERT_NE(at, model.end()) << "the model has no row at " << row.distance;
                for (int lane = 0; lane < 3; ++lane) {
                    EXPECT_EQ(at->need[lane], row.need[lane]) << row.distance << " lane " << lane;
                }
            }
            for (const PassRow& row : model) {
                if (row.distance >= end) break;
                if (near(rows, row.distance) == rows.end()) {
                    for (int lane = 0; lane < 3; ++lane) {
                        EXPECT_EQ(row.need[lane], PASS_NEED_NONE) << row.distance << " lane " << lane;
                    }
                }
            }
            if (failed > 3) break;
        }
    }
    BackgroundClearParts();
}

// The sample openings pass the validator; a FixedStart cut back to 16 slots, or one with a wall
// or a jump in the guided lane, is refused.
TEST(OpeningValidator, RefusesAnOpeningThatFailsTheGuidedRunner) {
    std::ifstream in("../fs/track/gameplay_templates.csv", std::ios::binary);
    ASSERT_TRUE(in);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> faults;
    EXPECT_TRUE(fsgen::ValidateTemplateText(text, &faults)) << (faults.empty() ? "" : faults.front());

    auto blank = [](size_t n) { return std::vector<std::string>(n, "_"); };
    const struct {
        const char* name;
        std::vector<std::string> lane0, lane1;
        const char* fault;
    } cases[] = {
        {"cut back to 16 slots", blank(16), blank(16), "before the guide hands over at 190.0"},
        {"a wall in lane 0 after the left turn", [&] { auto l = blank(48); l[20] = "w"; return l; }(), blank(48),
         "meets a gap or a wall on lane 0"},
        {"a jump in lane 1 at the lane change back", blank(48), [&] { auto l = blank(48); l[45] = "l"; return l; }(),
         "on lane 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GameplayTemplateSet set;
        std::vector<std::string> messages;
        GameplayTemplateReadBuffer(text.data(), text.size(), &set, &messages);
        std::vector<const GameplayTemplate*> list;
        for (auto& t : set) {
            if (t->GetType() == GT_TYPE_FIXED_START) {
                ASSERT_TRUE(t->SetLanes(c.lane0, c.lane1, blank(c.lane0.size())));
            }
            list.push_back(t.get());
        }
        const std::string path = ::testing::TempDir() + "opening_templates.csv";
        ASSERT_TRUE(GameplayTemplateFileWrite(path, list));
        faults.clear();
        EXPECT_FALSE(fsgen::ValidateTemplateFile(path, &faults));
        std::string all;
        for (const std::string& f : faults) all += f + "\n";
        EXPECT_NE(all.find(c.fault), std::string::npos) << all;
        std::remove(path.c_str());
    }
}

} // namespace
