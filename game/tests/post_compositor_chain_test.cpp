// The compositor framework: creating and finding techniques, linking the enabled ones into a
// chain, the output environment, constants by name, the define order, a pass's target and
// camera, the script rows with and without a manager, and the render-target inspector.
#include "post_compositor_support.h"

#include "cabinet/dev_input.h"
#include "oxmere/ox_keyboard.h"
#include "oxmere/ox_mouse.h"
#include "render/technique_hdr.h"
#include "render/technique_single.h"

#include <cmath>
#include <cstring>

namespace {

using comptest::CompositorTest;

// Adds nothing to the fixture but its own suite name. A fresh environment table, task tree and
// script state are built for each test, so techniques made in one test do not reach the next.
class CompositorChain : public CompositorTest {};

// This test must not call Manager(), because that helper creates the manager whose absence is
// checked here.
TEST_F(CompositorChain, WithoutAManagerTheScriptRowsDoNothingButTheGaussSettersWrite) {
    ASSERT_EQ(GetCompositorManager(), nullptr);
    // The calls share one script chunk, so a raise in an early one would fail the whole string.
    // They have valid arguments and no manager to act on, and must still finish without an error.
    EXPECT_TRUE(Succeeds("CompositorEnable(5) CompositorDisable(5) CompositorEnable(0)"
                         " CompositorSetConstant(TN_ColorFilter, 'Gamma', 2.0)"
                         " SepiaSetParam(0.3, 0.1, 0.5) RadialBlurSetParam(0.1, 0.2, 0.3, 0.4)"));
    EXPECT_EQ(GetCompositorManager(), nullptr);
    // A null view shows that the enable and parameter calls did not create the technique's render
    // target as a side effect.
    EXPECT_EQ(EnvMgr_GetEnvView(ENV_ID_Sepia), nullptr);

    // The Gauss values live in globals and not in a technique, so these setters take effect before
    // a manager exists.
    EXPECT_TRUE(Succeeds("CompositorSetGaussMultiplier(0.5) CompositorSetGaussMean(0.25)"
                         " CompositorSetGaussStdDev(2.0)"));
    EXPECT_FLOAT_EQ(g_CompositorGaussMultiplier, 0.5f);
    EXPECT_FLOAT_EQ(g_CompositorGaussMean, 0.25f);
    EXPECT_FLOAT_EQ(g_CompositorGaussStdDev, 2.0f);
    // Each value is required: without one the call raises and the globals keep their values.
    for (const char* call : {"CompositorSetGaussMultiplier()", "CompositorSetGaussMean()",
                             "CompositorSetGaussStdDev()", "CompositorEnable()", "CompositorDisable()"}) {
        EXPECT_FALSE(Succeeds(call)) << call;
    }
    EXPECT_FLOAT_EQ(g_CompositorGaussMultiplier, 0.5f);
    EXPECT_FLOAT_EQ(g_CompositorGaussStdDev, 2.0f);
    // The globals outlive the fixture, so they go back to multiplier 0.2, mean 0 and deviation 1.
    // The HDR bloom test starts from these and expects a centre weight of 0.2 / sqrt(2 pi), about
    // 0.0798.
    CompositorSetGaussMultiplier(0.2f);
    CompositorSetGaussMean(0.0f);
    CompositorSetGaussStdDev(1.0f);
}

// The numbers are fixed here because scripts may pass a plain id: the table below uses 4 where
// other tests write TN_ColorFilter.
TEST_F(CompositorChain, ConstantsAndWrongArguments) {
    EXPECT_TRUE(Succeeds("assert(TN_HDR == 0 and TN_SMAA == 1 and TN_Sepia == 2 and TN_RadialBlur == 3)"));
    EXPECT_TRUE(Succeeds("assert(TN_ColorFilter == 4 and TN_SoftParticles == 5 and TN_DepthOfField == 6)"));
    EXPECT_TRUE(Succeeds("assert(TN_Border == 7 and TN_VolumeLight == 8 and TN_Refraction == 9)"));
    // TN_MAX is one past the last technique id, which is why the creation test can use it as the
    // first id that must be refused.
    EXPECT_TRUE(Succeeds("assert(TN_Depth == 10 and TN_MAX == 11)"));

    // A row pairs a faulty call with the name of the function it concerns. The faults are a wrong
    // type, a missing or extra argument, and a name and value in swapped order.
    const WrongCall cases[] = {
        {"CompositorEnable('HDR')", "CompositorEnable"},
        {"CompositorEnable(1, 2)", "CompositorEnable"},
        {"CompositorDisable({})", "CompositorDisable"},
        {"CompositorSetConstant(4, 'Gamma')", "CompositorSetConstant"},
        {"CompositorSetConstant(4, 2.0, 'Gamma')", "CompositorSetConstant"},
        {"CompositorSetConstant(4, 'Gamma', 2.0, 1)", "CompositorSetConstant"},
        {"CompositorSetGaussMultiplier('x')", "CompositorSetGaussMultiplier"},
        {"CompositorSetGaussMean(1, 2)", "CompositorSetGaussMean"},
        {"CompositorSetGaussStdDev({})", "CompositorSetGaussStdDev"},
        {"RadialBlurSetParam(0.5, 0.5, 0.4)", "RadialBlurSetParam"},
        {"SepiaSetParam(0.3, 0.1, 'x')", "SepiaSetParam"},
        {"SepiaSetParam(0.3, 0.1, 0.5, 1)", "SepiaSetParam"},
    };
    // No manager exists in this test, so the arguments have to be checked even when the call would
    // have nothing to act on.
    ExpectWrongCallsReported(cases);
}

TEST_F(CompositorChain, ManagerIsOneAndMakesTheGameTargets) {
    CompositorManager* manager = Manager();
    ASSERT_NE(manager, nullptr);
    // Manager() has already called CreateCompositorManager(root_), so this is the second call with
    // the same parent. Helpers can therefore ask for the manager repeatedly without adding another
    // task to the tree.
    EXPECT_EQ(CreateCompositorManager(root_), manager) << "a second creation answers the first";
    EXPECT_EQ(GetCompositorManager(), manager);
    int32_t w = 0;
    int32_t h = 0;
    // No technique has been created yet, so creating the manager alone must make both game
    // targets, at the 1280 x 720 size of the fixture's display mode.
    ASSERT_TRUE(EnvMgr_GetRenderTargetSize(ENV_ID_GamePre, &w, &h));
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    ASSERT_TRUE(EnvMgr_GetRenderTargetSize(ENV_ID_Game, &w, &h));
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(EnvMgr_GetEnv(ENV_ID_Game)->m_iSwitchB, 0) << "the game picture's colour is not cleared";
    EXPECT_EQ(manager->GetOutputEnvId(), -1) << "no technique";
}

// The positions are indices into the manager's list, and the list order is also the order in which
// techniques are chained.
TEST_F(CompositorChain, CreateTechniqueKeepsOneEntryPerIdAndPlacesByPosition) {
    CompositorManager* manager = Manager();
    ASSERT_NE(manager, nullptr);
    CompositionTechnique* sepia = manager->CreateTechnique(TN_Sepia, -1);
    ASSERT_NE(sepia, nullptr);
    EXPECT_EQ(sepia->id, TN_Sepia);
    EXPECT_EQ(sepia->label, "Shader|Sepia");
    EXPECT_TRUE(sepia->enabled);
    EXPECT_FALSE(sepia->inspect);
    ASSERT_EQ(sepia->GetPassCount(), 1);
    EXPECT_EQ(sepia->GetLastPass()->label, "Shader|Sepia");

    // Position 0 is ignored for an id that is already present: the technique is neither duplicated
    // nor moved.
    EXPECT_EQ(manager->CreateTechnique(TN_Sepia, 0), sepia) << "an existing id answers the technique";
    EXPECT_EQ(manager->GetTechniqueCount(), 1);

    struct Case {
        int32_t id;
        int32_t position;
        int32_t expectedIndex;
    };
    // The rows build on each other, starting from a list with Sepia alone. Position 7 puts
    // RadialBlur at 1, position 0 shifts both entries up, -5 appends VolumeLight at 3, 4 equals
    // the count and appends, and 2 inserts SoftParticles between Sepia and RadialBlur. Reordering
    // the rows changes the expected indices.
    const Case cases[] = {
        {TN_RadialBlur, 7, 1},    // past the end: appended
        {TN_ColorFilter, 0, 0},   // at the front
        {TN_VolumeLight, -5, 3},  // negative: appended
        {TN_Refraction, 4, 4},    // exactly the count: appended
        {TN_SoftParticles, 2, 2}, // in the middle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        CompositionTechnique* technique = manager->CreateTechnique(c.id, c.position);
        ASSERT_NE(technique, nullptr);
        // The index is checked straight after the insertion, because a later row may shift the
        // technique: RadialBlur is placed at 1 and ends at 3.
        EXPECT_EQ(manager->GetTechniqueAt(c.expectedIndex), technique);
    }
    EXPECT_EQ(manager->GetTechniqueCount(), 6);
    const int32_t order[] = {TN_ColorFilter, TN_Sepia, TN_SoftParticles, TN_RadialBlur, TN_VolumeLight,
                             TN_Refraction};
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(manager->GetTechniqueAt(i)->id, order[i]) << i;
    }
    // Valid ids run from 0 to TN_MAX - 1. An id outside that range gives null and adds no entry.
    EXPECT_EQ(manager->CreateTechnique(TN_MAX, -1), nullptr);
    EXPECT_EQ(manager->CreateTechnique(-1, -1), nullptr);
    // With six entries, 6 is the first index past the end. Both it and a negative index answer
    // null.
    EXPECT_EQ(manager->GetTechniqueAt(6), nullptr);
    EXPECT_EQ(manager->GetTechniqueAt(-1), nullptr);

    manager->RemoveTechnique(TN_Sepia);
    EXPECT_EQ(manager->FindTechnique(TN_Sepia), nullptr);
    EXPECT_EQ(manager->GetTechniqueCount(), 5);
    // Removal closes the gap: SoftParticles moves from index 2 to index 1, where Sepia was.
    EXPECT_EQ(manager->GetTechniqueAt(1)->id, TN_SoftParticles);
}

// Linking happens in PreUpdate, so a changed enabled flag shows in a pass's input after the next
// RunPreUpdate. The output id follows the flags at once.
TEST_F(CompositorChain, EnabledTechniquesChainAndTheLastGivesTheOutput) {
    CompositorManager* manager = Manager();
    ASSERT_NE(manager, nullptr);
    CompositionTechnique* a = manager->CreateTechnique(TN_Sepia, -1);       // EnvId 42
    CompositionTechnique* b = manager->CreateTechnique(TN_RadialBlur, -1);  // EnvId 43
    CompositionTechnique* c = manager->CreateTechnique(TN_ColorFilter, -1); // EnvId 40
    ASSERT_TRUE(a && b && c);

    // Links the three techniques in list order, so a pass reads the target of the enabled
    // technique before it: Game to 42, 42 to 43, 43 to 40.
    system_->RunPreUpdate();
    EXPECT_EQ(a->GetLastPass()->GetInputEnvId(), ENV_ID_Game) << "the first reads the game picture";
    EXPECT_EQ(b->GetLastPass()->GetInputEnvId(), ENV_ID_Sepia);
    EXPECT_EQ(c->GetLastPass()->GetInputEnvId(), ENV_ID_RadialBlur);
    EXPECT_EQ(manager->GetOutputEnvId(), ENV_ID_ColorFilter);

    b->SetEnabled(false);
    system_->RunPreUpdate();
    // With the middle technique off, the link from c skips it and goes to a. The disabled
    // technique keeps its place in the list.
    EXPECT_EQ(c->previous, a);
    EXPECT_EQ(c->GetLastPass()->GetInputEnvId(), ENV_ID_Sepia) << "the disabled one is skipped";
    EXPECT_EQ(manager->GetOutputEnvId(), ENV_ID_ColorFilter);

    c->SetEnabled(false);
    // There is no PreUpdate between the flag change and this check. With b and c off, the last
    // enabled technique is a, so its target is the output.
    EXPECT_EQ(manager->GetOutputEnvId(), ENV_ID_Sepia);

    a->SetEnabled(false);
    b->SetEnabled(true);
    system_->RunPreUpdate();
    // Now b is the sole enabled technique. It has no predecessor, so its input falls back to the
    // game picture although a still stands before it in the list.
    EXPECT_EQ(b->GetLastPass()->GetInputEnvId(), ENV_ID_Game);

    // Removing a technique leaves no link to it, even before the next chain linking.
    manager->RemoveTechnique(TN_RadialBlur);
    // Both remaining techniques are switched on again so that the next linking makes c point at a,
    // which is the link that the second removal has to break.
    a->SetEnabled(true);
    c->SetEnabled(true);
    system_->RunPreUpdate();
    EXPECT_EQ(c->previous, a);
    manager->RemoveTechnique(TN_Sepia);
    // No PreUpdate has run since the removal, so RemoveTechnique itself must clear the pointer.
    // Otherwise c would keep a link to a technique the manager no longer holds.
    EXPECT_EQ(c->previous, nullptr);
    EXPECT_EQ(c->GetLastPass()->GetInputEnvId(), ENV_ID_Game);

    // Switches the flags off but leaves the techniques in the list, so c can still be inspected
    // below.
    manager->DisableAll();
    EXPECT_EQ(manager->GetOutputEnvId(), -1);
    EXPECT_FALSE(c->enabled);
}

// A constant travels in two steps: setting it by name changes the pass's own value, and the next
// update copies that value into the shader set that PixelValue reads.
TEST_F(CompositorChain, ScriptEnablesAndSetsConstantsThroughTheManager) {
    CompositorManager* manager = Manager();
    ASSERT_NE(manager, nullptr);
    CompositionTechnique* filter = manager->CreateTechnique(TN_ColorFilter, -1);
    ASSERT_NE(filter, nullptr);
    CompositionPass* pass = filter->FindPass(0);
    ASSERT_NE(pass, nullptr);

    EXPECT_TRUE(Succeeds("CompositorDisable(TN_ColorFilter)"));
    EXPECT_FALSE(filter->enabled);
    EXPECT_TRUE(Succeeds("CompositorEnable(TN_ColorFilter) CompositorEnable(TN_HDR)")) << "a missing id is no error";
    EXPECT_TRUE(filter->enabled);

    // Updates this one technique directly, which puts the default Gamma into the shader set before
    // the script changes it.
    filter->Update();
    EXPECT_FLOAT_EQ(PixelValue(pass, "Gamma"), 1.0f);
    EXPECT_TRUE(Succeeds("CompositorSetConstant(TN_ColorFilter, 'Gamma', 2.0)"));
    EXPECT_FLOAT_EQ(PixelValue(pass, "Gamma"), 1.0f) << "the shader set follows at the next update";
    system_->RunUpdate();
    EXPECT_FLOAT_EQ(PixelValue(pass, "Gamma"), 2.0f);

    // A copy of the shader set taken before the bad names are tried, so that a stray write to
    // another constant would show too.
    const CShaderSet before = pass->shaders;
    // The trailing space makes this a different name. Names are matched exactly, and a miss
    // returns false; the script row below does not turn that result into an error.
    EXPECT_FALSE(filter->SetConstant("Gamma ", 5.0f));
    EXPECT_TRUE(Succeeds("CompositorSetConstant(TN_ColorFilter, 'NoSuchConstant', 5.0)"));
    system_->RunUpdate();
    EXPECT_EQ(std::memcmp(before.pixel_values, pass->shaders.pixel_values, sizeof before.pixel_values), 0);
}

TEST_F(CompositorChain, DefinesReachTheCompilerInNameOrder) {
    CompositorManager* manager = Manager();
    ASSERT_NE(manager, nullptr);
    CompositionPass* pass = manager->CreateTechnique(TN_Sepia, -1)->FindPass(0);
    ASSERT_NE(pass, nullptr);
    // The names are set out of order and ALPHA twice. The later value replaces the earlier one, so
    // three entries remain.
    pass->SetDefine("ZETA", "3");
    pass->SetDefine("ALPHA", "1");
    pass->SetDefine("MID", "");
    pass->SetDefine("ALPHA", "2");
    const std::vector<plat::GfxMacro> macros = pass->DefineArray();
    // Three defines plus the terminator make four. MID keeps its entry although its definition is
    // empty.
    ASSERT_EQ(macros.size(), 4u);
    EXPECT_STREQ(macros[0].name, "ALPHA");
    EXPECT_STREQ(macros[0].definition, "2");
    EXPECT_STREQ(macros[1].name, "MID");
    EXPECT_STREQ(macros[2].name, "ZETA");
    EXPECT_EQ(macros[3].name, nullptr) << "ended by an empty entry";
    pass->ClearDefines();
    // The terminator is present even with no defines, so the array is not empty.
    EXPECT_EQ(pass->DefineArray().size(), 1u);
}

TEST_F(CompositorChain, APassSetsUpItsOwnEnvironmentAndCamera) {
    ZeCamera* refractCamera = CameraTableGetCamera(CAM_ID_RefractMap);
    ASSERT_NE(refractCamera, nullptr);
    // A marker value set before the technique is created. It must survive the creation, which
    // gives another camera its aspect.
    refractCamera->SetAspect(1.25f);
    CompositorManager* manager = Manager();
    ASSERT_NE(manager, nullptr);
    CompositionTechnique* blur = manager->CreateTechnique(TN_RadialBlur, -1);
    ASSERT_NE(blur, nullptr);
    const CompositionPass* pass = blur->FindPass(0);
    ASSERT_NE(pass, nullptr);
    EXPECT_EQ(pass->envId, ENV_ID_RadialBlur);
    EXPECT_EQ(pass->width, 1280u);
    EXPECT_EQ(pass->height, 720u);
    int32_t w = 0;
    int32_t h = 0;
    ASSERT_TRUE(EnvMgr_GetRenderTargetSize(ENV_ID_RadialBlur, &w, &h));
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    ZeEnv* env = EnvMgr_GetEnv(ENV_ID_RadialBlur);
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    env->GetScreen()->GetViewport(&x0, &y0, &x1, &y1);
    EXPECT_EQ(x1, 1280.0f);
    EXPECT_EQ(y1, 720.0f);
    ZeVector2 centre{};
    env->GetScreen()->GetCenter(&centre);
    // The centre is half the target size, 1280 / 2 and 720 / 2, so it must follow the pass's size.
    EXPECT_EQ(centre.x, 640.0f);
    EXPECT_EQ(centre.y, 360.0f);
    // The aspect goes to the camera the environment draws with, not to the camera whose id
    // equals the environment id (that one renders the refraction map).
    EXPECT_FLOAT_EQ(env->GetCamera()->GetAspect(), 1280.0f / 720.0f * 0.5f);
    // If the pass used its environment id as a camera id, this would read 1280 / 720 * 0.5, about
    // 0.889, and no longer 1.25.
    EXPECT_FLOAT_EQ(refractCamera->GetAspect(), 1.25f);
}

// The inspector, driven by the mouse reader's button state and the debug keyboard's key state.
class CompositorInspector : public CompositorTest {
protected:
    void SetUp() override {
        CompositorTest::SetUp();
        // Creates the mouse and keyboard objects that Frame() writes to directly. The assertions
        // below stop the test before it could use a null device.
        DevInput_Init();
        ASSERT_NE(DevInput_GetMouse(), nullptr);
        ASSERT_NE(g_pDevKeyboard, nullptr);
    }
    void TearDown() override {
        DevInput_Exit();
        CompositorTest::TearDown();
    }
    // One frame; with a click (button 1 down this frame) at (x, y) and/or Backspace going down.
    void Frame(float x = -1.0f, float y = -1.0f, bool backspace = false) {
        OxMouse* mouse = DevInput_GetMouse();
        // A negative x means no click, so the default arguments give an idle frame.
        const bool click = x >= 0.0f;
        mouse->m_iX = int32_t(x);
        mouse->m_iY = int32_t(y);
        // Previous up and current down make a fresh press, so two clicking frames in a row count
        // as two clicks.
        mouse->m_Buttons[1].previous = 0;
        mouse->m_Buttons[1].current = click ? 1 : 0;
        // The keyboard keeps two state buffers. Flipping the index selects the other as current;
        // the key is then written there and cleared in the previous one, so Backspace counts as
        // newly pressed every time it is requested.
        g_pDevKeyboard->m_uCurrent ^= 1;
        g_pDevKeyboard->m_KeyState[g_pDevKeyboard->m_uCurrent][14] = backspace ? 0x80 : 0;
        g_pDevKeyboard->m_KeyState[g_pDevKeyboard->m_uCurrent ^ 1][14] = 0;
        DevInput_Update(); // the frame's mouse position and button masks
        // The stages run in the game's frame order: chain linking, constants, then drawing. The
        // input must be refreshed before them so that the inspector sees this frame's click.
        system_->RunPreUpdate();
        system_->RunUpdate();
        system_->RunDraw();
        ZeEnvEndFrameAll();
    }
};

TEST_F(CompositorInspector, TilesClicksAndBackspace) {
    CompositorManager* manager = Manager();
    ASSERT_NE(manager, nullptr);
    RenderTargetInspector* inspector = GetRenderTargetInspector();
    // Ten columns on a display 1280 wide make tiles 128 wide, which the click positions below rely
    // on.
    EXPECT_EQ(inspector->columns, 10);
    EXPECT_EQ(inspector->rows, 5);

    CompositionTechnique* sepia = manager->CreateTechnique(TN_Sepia, -1);
    CompositionTechnique* border = manager->CreateTechnique(TN_Border, -1);
    ASSERT_TRUE(sepia && border);
    Frame();
    EXPECT_TRUE(inspector->tiles.empty()) << "only inspected techniques show";

    sepia->inspect = true;
    border->inspect = true;
    Frame();
    ASSERT_EQ(inspector->tiles.size(), 2u);
    EXPECT_EQ(inspector->tiles[0].label, "[Sepia]Pass0");
    EXPECT_EQ(inspector->tiles[1].label, "[Border]Pass0");
    EXPECT_EQ(inspector->tiles[1].x, 128.0f);
    EXPECT_EQ(inspector->tiles[1].surface, EnvMgr_GetEnvView(ENV_ID_BorderComposer));

    Frame(128.0f, 64.0f); // on a tile's edge: no tile
    EXPECT_EQ(inspector->state, RenderTargetInspector::STATE_OVERVIEW);
    // x = 200 lies between 128 and 256, inside tile 1, which is Border. The click before it hit
    // the shared edge at 128 and selected neither neighbour.
    Frame(200.0f, 64.0f);
    EXPECT_EQ(inspector->state, RenderTargetInspector::STATE_PASS);
    EXPECT_EQ(inspector->selectedPass, border->FindPass(0));
    EXPECT_EQ(inspector->passLabel, "[Border]Pass0");

    // The click has changed the state; this idle frame lets the tiles be rebuilt for the selected
    // pass before they are counted.
    Frame();
    ASSERT_EQ(inspector->tiles.size(), 4u) << "one tile per input of the selected pass";
    EXPECT_EQ(inspector->tiles[2].label, "Texture2");
    EXPECT_EQ(inspector->tiles[2].surface, EnvMgr_GetEnvView(ENV_ID_Border));
    // x = 300 lies between 256 and 384, so this picks tile 2, the border layer's picture.
    Frame(300.0f, 100.0f);
    EXPECT_EQ(inspector->state, RenderTargetInspector::STATE_INPUT);
    EXPECT_EQ(inspector->selectedInput, 2);
    EXPECT_EQ(inspector->inputLabel, "Texture2");

    Frame(-1.0f, -1.0f, true);
    EXPECT_EQ(inspector->state, RenderTargetInspector::STATE_PASS) << "Backspace steps back to the pass";
    EXPECT_EQ(inspector->selectedInput, -1);
    EXPECT_TRUE(inspector->inputLabel.empty());
    Frame(-1.0f, -1.0f, true);
    EXPECT_EQ(inspector->state, RenderTargetInspector::STATE_OVERVIEW);
    EXPECT_EQ(inspector->selectedPass, nullptr);

    // Losing the inspect flag also returns to the overview.
    Frame(10.0f, 10.0f);
    ASSERT_EQ(inspector->state, RenderTargetInspector::STATE_PASS);
    // The click at (10, 10) selected tile 0, Sepia. Border is still inspected, so the return to
    // the overview comes from the selected technique losing its flag.
    sepia->inspect = false;
    Frame();
    EXPECT_EQ(inspector->state, RenderTargetInspector::STATE_OVERVIEW);
}

} // namespace
