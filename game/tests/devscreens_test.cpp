// The developer test screens under the test root: the effect viewer's wait for its banks, its
// players, camera keys and camera lines and its destruction; the pad test's lines and pages; the
// gun test's script, camera, techniques and sound handle.
#include "attract_run_support.h"

#include "app/my_app.h"
#include "app/test_root.h"
#include "kx/kx_debug_print.h"
#include "oxmere/ox_mouse.h"
#include "common/lwk_chunk.h"
#include "kernel/lwk_registry.h"
#include "render/compositor.h"
#include "render/fizmotic_forester.h"
#include "scene/fizmo_effect.h"
#include "runner/cam_ctrl_mgr.h"
#include "runner/camera_table.h"
#include "ui/test_screens.h"
#include "zerith/ze_debug_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

class DevScreenTest : public attract::AttractKeysTest {
protected:
    void SetUp() override {
        attract::AttractKeysTest::SetUp();
        m_savedSystem = g_RvTaskSystem;
        g_RvTaskSystem = m_system.get();
        g_FizmoticCameraX = 0.0f;
        g_FizmoticCameraY = 2.0f;
        g_FizmoticCameraZ = 10.0f;
        m_chars.resize(kxCalcDebugPrintBufferSize(kPrintCapacity));
        m_format.resize(256);
        ZeDebugTextSetup(m_chars.data(), m_format.data(), int32_t(m_chars.size()), int32_t(m_format.size()),
                         kPrintCapacity);
        ZeDebugEnable();
    }
    void TearDown() override {
        attract::AttractKeysTest::TearDown();
        ZeDebugTextShutdown();
        g_RvTaskSystem = m_savedSystem;
        EXPECT_EQ(TestRoot_Get(nullptr), nullptr) << "the test root went with its task system";
    }
    // The text queued for the debug printer since `first`, one line per print (cells of one
    // print share a row and follow each other).
    static std::vector<std::pair<std::string, kxDebugPrintCell>> Lines(int32_t first) {
        std::vector<std::pair<std::string, kxDebugPrintCell>> lines;
        kxDebugPrintCell cell{};
        kxDebugPrintCell last{};
        for (int32_t i = first; kxGetDebugPrintCell(i, &cell); ++i) {
            if (lines.empty() || cell.y != last.y || cell.x != last.x + last.width) {
                lines.push_back({"", cell});
            }
            lines.back().first += char(cell.code);
            last = cell;
        }
        return lines;
    }
    static bool Has(const std::vector<std::pair<std::string, kxDebugPrintCell>>& lines, const std::string& text,
                    kxDebugPrintCell* at = nullptr) {
        for (const auto& l : lines) {
            if (l.first == text) {
                if (at != nullptr) *at = l.second;
                return true;
            }
        }
        return false;
    }

    static constexpr int32_t kPrintCapacity = 4096;
    RvTaskSystem* m_savedSystem = nullptr;
    std::vector<unsigned char> m_chars;
    std::vector<char> m_format;
};

TEST_F(DevScreenTest, TheViewerWaitsForItsBanksThenPlaysFourEffectsAndFliesItsCamera) {
    // The node, behaviour and essence types the effects are built from, as the program's device
    // start registers them.
    LwkRegisterStandardEssences();
    LwkRegisterStandardMomentums();
    LwkRegisterStandardSpangles();
    CFizmoticTest* viewer = FizmoticTestCreate();
    ASSERT_NE(viewer, nullptr);
    TestRoot* root = TestRoot_Get();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(viewer->m_pParent, root);
    EXPECT_EQ(root->m_pParent, nullptr);
    EXPECT_EQ(TestRoot_GetCurrent(), viewer);
    KeyFrame();
    EXPECT_FALSE(viewer->m_bStarted) << "banks 38 and 60 are not in";

    LoadGeneratedBanks({38, 60});
    KeyFrame();
    ASSERT_TRUE(viewer->m_bStarted);
    // Players A to D hold bank 60's entries 6, 5, 1 and 2, each loaded once. A loaded copy has its
    // offsets made pointers, so it is matched to the entry it differs least from (the sample's
    // entries 0 and 2 to 5 are the same file, 1 and 6 are others).
    const int entries[CFizmoticTest::kPlayerCount] = {6, 5, 1, 2};
    std::vector<std::string> files;
    for (int entry : entries) {
        size_t size = 0;
        const void* data = FizmoEffect_GetBankEffect(CFizmoticTest::kEffectBank, entry, &size);
        ASSERT_NE(data, nullptr) << entry;
        files.emplace_back(static_cast<const char*>(data), size);
    }
    for (int i = 0; i < CFizmoticTest::kPlayerCount; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(viewer->m_pPlayers[i], nullptr);
        EXPECT_GE(viewer->m_playIds[i], 0) << "bank 60's entry loaded";
        EXPECT_EQ(viewer->m_pPlayers[i]->GetEntryCount(), 1);
        const _fzkFstInfo* loaded = viewer->m_pPlayers[i]->FindEntry(viewer->m_playIds[i]);
        ASSERT_NE(loaded, nullptr);
        ASSERT_NE(loaded->dataCopy, nullptr);
        auto differing = [&](const std::string& file) {
            const auto* bytes = static_cast<const unsigned char*>(loaded->dataCopy);
            if (LwkChunkGetDataSize(bytes) != LwkChunkGetDataSize(file.data()))
                return file.size() + 1;
            size_t n = 0;
            for (size_t b = 0; b < file.size(); ++b)
                n += bytes[b] != static_cast<unsigned char>(file[b]) ? 1 : 0;
            return n;
        };
        const size_t own = differing(files[size_t(i)]);
        EXPECT_LT(own, files[size_t(i)].size() / 4) << "little besides the pointers";
        for (int k = 0; k < CFizmoticTest::kPlayerCount; ++k) {
            if (files[size_t(k)] != files[size_t(i)]) {
                EXPECT_GT(differing(files[size_t(k)]), own) << "closer to entry " << entries[k];
            }
        }
    }
    EXPECT_EQ(viewer->m_pCurrent, nullptr);

    // Camera keys held for one frame each move by 16.666666; Z puts the camera back at 3500.
    const struct {
        SDL_Scancode key;
        float x, y, z;
    } moves[] = {
        {SDL_SCANCODE_LEFT, -16.666666f, 2.0f, 10.0f},
        {SDL_SCANCODE_RIGHT, 0.0f, 2.0f, 10.0f},
        {SDL_SCANCODE_UP, 0.0f, 18.666666f, 10.0f},
        {SDL_SCANCODE_DOWN, 0.0f, 2.0f, 10.0f},
        {SDL_SCANCODE_SPACE, 0.0f, 2.0f, -6.666666f},
        {SDL_SCANCODE_COMMA, 0.0f, 2.0f, 10.0f},
        {SDL_SCANCODE_Z, 0.0f, 2.0f, 3500.0f},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(SDL_GetScancodeName(m.key));
        Tap(m.key);
        EXPECT_NEAR(g_FizmoticCameraX, m.x, 1e-3f);
        EXPECT_NEAR(g_FizmoticCameraY, m.y, 1e-3f);
        EXPECT_NEAR(g_FizmoticCameraZ, m.z, 1e-3f);
    }
    // Keys 1 to 4 pick the players A to D with their play ids.
    const SDL_Scancode picks[] = {SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3, SDL_SCANCODE_4};
    for (int i = 0; i < 4; ++i) {
        Tap(picks[i]);
        EXPECT_EQ(viewer->m_pCurrent, viewer->m_pPlayers[i]) << i;
        EXPECT_EQ(viewer->m_currentId, viewer->m_playIds[i]) << i;
    }
    // R replays the current player's effects: its trees are built anew.
    auto serials = [&] {
        std::vector<uint64_t> out;
        const _fzkFstInfo* e = viewer->m_pCurrent->FindEntry(viewer->m_currentId);
        for (int32_t t = 0; e != nullptr && t < e->treeCount; ++t)
            out.push_back(e->trees[t].serial);
        return out;
    };
    const std::vector<uint64_t> before = serials();
    ASSERT_FALSE(before.empty());
    for (uint64_t serial : before)
        ASSERT_NE(serial, 0u) << "playing";
    Tap(SDL_SCANCODE_R);
    const std::vector<uint64_t> after = serials();
    ASSERT_EQ(after.size(), before.size());
    for (size_t t = 0; t < after.size(); ++t) {
        EXPECT_NE(after[t], 0u) << t;
        EXPECT_NE(after[t], before[t]) << "tree " << t << " built again";
    }
    // The camera lines at their cells.
    const int32_t first = kxGetDebugPrintCount();
    viewer->Update();
    const auto lines = Lines(first);
    kxDebugPrintCell at{};
    ASSERT_TRUE(Has(lines, "Camera", &at));
    float w = 0.0f, h = 0.0f;
    kxDebugGetCellSize(&w, &h);
    if (w > 0.0f && h > 0.0f) {
        EXPECT_FLOAT_EQ(at.x, float(int(100 / w)) * w);
        EXPECT_FLOAT_EQ(at.y, float(int(104 / h)) * h);
    }
    EXPECT_TRUE(Has(lines, "Pos x =   0.0"));
    EXPECT_TRUE(Has(lines, "Pos y =   2.0"));
    EXPECT_TRUE(Has(lines, "Pos z = 3500.0"));

    for (int i = 0; i < CFizmoticTest::kPlayerCount; ++i) {
        EXPECT_EQ(viewer->m_pPlayers[i]->GetEntryCount(), 1) << "not loaded again";
    }

    // Its destruction frees all four players (the leak check sees any left over).
    viewer->Kill();
    KeyFrame();
    EXPECT_EQ(TestRoot_GetCurrent(), nullptr);
}

TEST_F(DevScreenTest, ThePadTestShowsEachButtonAndTurnsItsPageOnAClick) {
    CDevPadTest* pads = DevPadTestCreate();
    ASSERT_NE(pads, nullptr);
    EXPECT_EQ(TestRoot_GetCurrent(), pads);
    KeyFrame();
    int32_t first = kxGetDebugPrintCount();
    pads->Draw();
    auto lines = Lines(first);
    EXPECT_TRUE(Has(lines, "Developing Gamepad TEST(1/2)"));
    EXPECT_TRUE(Has(lines, "PORT_A"));
    EXPECT_TRUE(Has(lines, "PORT_B"));
    EXPECT_TRUE(Has(lines, "OX_PAD_START :OFF"));
    EXPECT_TRUE(Has(lines, "OX_PAD_AKEY_RIGHT:   0"));
    EXPECT_EQ(pads->m_started, 1);

    // A held button reads "ON " (pad 0's word set as its reader would).
    ASSERT_NE(pads->m_pPads[0], nullptr);
    pads->m_pPads[0]->m_uCurrent |= 0x1000u;
    first = kxGetDebugPrintCount();
    pads->Draw();
    lines = Lines(first);
    EXPECT_TRUE(Has(lines, "OX_PAD_START :ON "));
    EXPECT_TRUE(Has(lines, "OX_PAD_SELECT:OFF"));

    // A click of mouse button 0 turns to page 2 of 2, which shows the title only; another back.
    OxMouse* mouse = DevInput_GetMouse();
    ASSERT_NE(mouse, nullptr);
    for (int page : {1, 0}) {
        mouse->m_Buttons[0] = {1, 0, 0}; // down this frame
        DevInput_Update();
        pads->Update();
        EXPECT_EQ(pads->m_page, page);
        mouse->m_Buttons[0] = {1, 1, 1}; // held: no new click
        DevInput_Update();
        pads->Update();
        EXPECT_EQ(pads->m_page, page);
        mouse->m_Buttons[0] = {0, 1, 0};
        DevInput_Update();
        pads->Update();
    }
    pads->m_page = 1;
    first = kxGetDebugPrintCount();
    pads->Draw();
    lines = Lines(first);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, "Developing Gamepad TEST(2/2)");
    EXPECT_GT(pads->m_frames, 3);
    EXPECT_EQ(pads->m_started, 1) << "stops at 1";
}

TEST_F(DevScreenTest, TheGunTestRunsItsScriptSetsItsCameraAndGivesItsSoundHandleBack) {
    // The camera table the camera control reads, and the compositor with every technique made
    // and switched off.
    CameraTableCreate();
    ASSERT_NE(g_pCameraTable, nullptr);
    RvTask* side = new RvTask(m_system.get());
    CompositorManager* compositor = CreateCompositorManager(side);
    ASSERT_NE(compositor, nullptr);
    for (int32_t id = 0; id < TN_MAX; ++id) {
        CompositionTechnique* technique = compositor->CreateTechnique(id, -1);
        ASSERT_NE(technique, nullptr) << id;
        technique->SetEnabled(false);
    }

    CKrGunTest* gun = KrGunTestCreate();
    ASSERT_NE(gun, nullptr);
    EXPECT_EQ(TestRoot_GetCurrent(), gun);
    EXPECT_GE(gun->m_soundHandle, 0);
    EXPECT_TRUE(gun->m_bStarted) << "\"test1\", the only script run here, announced the scene";
    ASSERT_NE(g_pCamCtrlMgr, nullptr);
    EXPECT_EQ(static_cast<RvTask*>(g_pCamCtrlMgr)->m_pParent, gun);
    EXPECT_FLOAT_EQ(g_pCamCtrlMgr->m_fixedFar, 8191.0f);
    // Signal 5 set the fixed camera 20 in front of the origin, looking at it.
    EXPECT_EQ(g_pCamCtrlMgr->GetActiveState()->mode, CAMCTRL_FIX);
    ZeVector position{}, target{};
    ASSERT_TRUE(CameraGetPosition(&position));
    ASSERT_TRUE(CameraGetTarget(&target));
    EXPECT_FLOAT_EQ(position.x, 0.0f);
    EXPECT_FLOAT_EQ(position.y, 0.0f);
    EXPECT_FLOAT_EQ(position.z, 20.0f);
    EXPECT_FLOAT_EQ(target.x, 0.0f);
    EXPECT_FLOAT_EQ(target.y, 0.0f);
    EXPECT_FLOAT_EQ(target.z, 0.0f);
    // Techniques 7, 4 and 1 on, and no other.
    std::vector<int32_t> enabled;
    for (int32_t i = 0; i < compositor->GetTechniqueCount(); ++i) {
        if (compositor->GetTechniqueAt(i)->enabled)
            enabled.push_back(compositor->GetTechniqueAt(i)->id);
    }
    std::sort(enabled.begin(), enabled.end());
    EXPECT_EQ(enabled, (std::vector<int32_t>{TN_SMAA, TN_ColorFilter, TN_Border}));
    KeyFrame();

    const int32_t handle = gun->m_soundHandle;
    gun->Kill();
    KeyFrame();
    EXPECT_EQ(g_pCamCtrlMgr, nullptr) << "its managers went with it";
    EXPECT_EQ(g_ScriptMgr->listeners.count(K::UTILITY::Delegate1<int, void>(gun, &CKrGunTest::OnScriptSignal)), 0u);
    const int32_t again = SoundMgr_AllocSEHandle();
    EXPECT_EQ(again, handle) << "the handle was released";
    SoundMgr_ReleaseSEHandle(again);
    side->Kill();
    m_system->Sweep();
    CameraTableDestroy();
}

} // namespace
