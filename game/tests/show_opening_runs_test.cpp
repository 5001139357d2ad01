// The opening guide on generated runs: in redemption play and stage one, over many seeds, a
// runner that follows only the guide's commands reaches the hand-over alive; the sample data's
// validator holds the openings to the same and refuses one cut short. The tutorial's run likewise
// gets its runner, moved by the tutorial's own table, to the tutorial's end.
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

// The tutorial run as generated is the course the validator models, and the runner that makes only
// the tutorial's own moves gets through it to the tutorial's end.
TEST_F(OpeningRunsTest, TheTutorialsRunnerGetsThroughTheGeneratedTutorialRun) {
    const std::vector<PassRow> rows = GenerateRows(BG_STAGE_TUTORIAL, 0);
    ASSERT_FALSE(rows.empty());
    std::string why;
    EXPECT_TRUE(fsgen::TutorialCourseCheck(rows, &why)) << why;
    std::vector<const GameplayTemplate*> all;
    for (const auto& t : GameplayTemplateGetAll()) all.push_back(t.get());
    const std::vector<PassRow> model = fsgen::TutorialCourseRows(all);
    ASSERT_FALSE(model.empty());
    size_t matched = 0;
    for (const PassRow& row : rows) {
        if (row.distance >= model.back().distance + kPassSlotLength) break;
        const auto at = std::find_if(model.begin(), model.end(),
                                     [&](const PassRow& r) { return std::fabs(r.distance - row.distance) < 0.5f; });
        ASSERT_NE(at, model.end()) << "the model has no row at " << row.distance;
        for (int lane = 0; lane < 3; ++lane) {
            EXPECT_EQ(at->need[lane], row.need[lane]) << row.distance << " lane " << lane;
        }
        ++matched;
    }
    EXPECT_EQ(matched, model.size());
    BackgroundClearParts();
}

// Courses for the tutorial's runner, which keeps lane 1 to its move left at 50, jumps at 145 and
// rolls at 242 and 342 on lane 0, and must get to the tutorial's end at 630.
TEST(TutorialValidator, HoldsACourseToTheTutorialsOwnMoves) {
    auto lane = [](size_t slots, std::vector<std::pair<size_t, const char*>> marks) {
        std::vector<std::string> cells(slots, "_");
        for (const auto& m : marks) cells.at(m.first) = m.second;
        return cells;
    };
    const struct {
        const char* name;
        std::vector<std::string> lane0, lane1;
        const char* fault; // null: passes
    } cases[] = {
        {"the taught moves only", lane(320, {{78, "l"}, {124, "h"}, {174, "h"}}), lane(320, {{40, "w"}}), nullptr},
        {"a jump on the middle lane before the first lesson", lane(320, {}), lane(320, {{4, "l"}}),
         "something to jump on lane 1 at 8.0, before its first lesson at 48.0"},
        {"a wall on the middle lane during the move left", lane(320, {}), lane(320, {{26, "w"}}),
         "a gap or a wall on lane 1 at 52.0"},
        {"a jump on lane 0 after the jump has landed", lane(320, {{90, "l"}}), lane(320, {}),
         "something to jump on lane 0 at 180.0"},
        {"a roll on lane 0 where the runner jumps", lane(320, {{78, "h"}}), lane(320, {}),
         "something to roll under on lane 0 at 156.0"},
        {"a course that ends early", lane(200, {}), lane(200, {}), "the tutorial's course ends at 400.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The course split over two templates, laid one after the other; another type between
        // them is no part of it.
        const size_t half = c.lane0.size() / 2;
        const auto part = [&](const std::vector<std::string>& l, bool second) {
            return std::vector<std::string>(second ? l.begin() + long(half) : l.begin(),
                                            second ? l.end() : l.begin() + long(half));
        };
        GameplayTemplate first, other, second;
        first.SetType(GT_TYPE_TUTORIAL);
        second.SetType(GT_TYPE_TUTORIAL);
        other.SetType(GT_TYPE_STANDARD);
        ASSERT_TRUE(first.SetLanes(part(c.lane0, false), part(c.lane1, false), std::vector<std::string>(half, "_")));
        ASSERT_TRUE(other.SetLanes({"w"}, {"w"}, {"w"}));
        ASSERT_TRUE(second.SetLanes(part(c.lane0, true), part(c.lane1, true),
                                    std::vector<std::string>(c.lane0.size() - half, "_")));
        std::string why;
        const bool passes = fsgen::TutorialCourseCheck(fsgen::TutorialCourseRows({&first, &other, &second}), &why);
        if (c.fault == nullptr) {
            EXPECT_TRUE(passes) << why;
        } else {
            EXPECT_FALSE(passes);
            EXPECT_NE(why.find(c.fault), std::string::npos) << why;
        }
    }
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
