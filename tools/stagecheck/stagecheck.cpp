// The stage-script checking tool: the program's start-up headless with the checker switch on;
// where the mode controller would create its first mode it creates the stage-script checker, the
// tool chooses a stage entry through the checker's pointer selection and runs frames until the
// script ends its scene, the frame limit, or an ERROR that ends the checker.
//
//   stagecheck [--stage 0-0] [--frames N] [--work DIR]
//
// DIR is entered in place of the tool's own folder, so "DIR/../fs" is the data folder checked.
// Exit status: 0 without an ERROR report, 1 after one, 2 when the check could not start.
#include "app/my_app.h"
#include "app/script_mgr.h"
#include "oxmere/ox_debug.h"
#include "platform/gfx.h"
#include "platform/window.h"
#include "script/check_stage_script.h"
#include "script/check_stage_script_mgr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kDefaultFrames = 3600;

struct Options {
    std::string stage = "0-0";
    int frames = kDefaultFrames;
    std::string work;
};

struct Progress {
    bool checker_seen = false;
    bool selected = false;
    bool ended = false;
};

Options g_options;
Progress g_progress;

class CheckApp : public MyApp {
public:
    using MyApp::MyApp;

    int32_t UserUpdate() override {
        CheckStageScriptMgr* checker = g_pCheckStageScriptMgr;
        if (checker == nullptr) {
            // An ERROR under the exit setting ends the checker through the mode controller.
            if (g_progress.checker_seen && !g_progress.ended) {
                g_progress.ended = true;
                QuitApplication();
            }
            return 0;
        }
        g_progress.checker_seen = true;
        if (!g_progress.selected && checker->m_state == CheckStageScriptMgr::kSelecting) {
            float x = 0.0f;
            float y = 0.0f;
            if (!checker->EntryCentre(g_options.stage.c_str(), &x, &y) || !checker->Select(x, y)) {
                std::fprintf(stderr, "stagecheck: no enabled stage entry \"%s\"\n", g_options.stage.c_str());
                g_progress.ended = true;
                QuitApplication();
                return 0;
            }
            g_progress.selected = true;
        } else if (g_progress.selected && !g_progress.ended && checker->m_finishedCount > 0) {
            g_progress.ended = true;
            QuitApplication();
        }
        return 0;
    }
};

MyApp* MakeCheckApp(const char* title, uint32_t width, uint32_t height, int count, char** arguments) {
    auto* app = new CheckApp(title, width, height, count, arguments);
    app->SetFrameLimit(g_options.frames);
    return app;
}

bool ParseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (i + 1 >= argc) {
            return false;
        }
        const char* value = argv[++i];
        if (argument == "--stage") {
            options->stage = value;
        } else if (argument == "--frames") {
            char* end = nullptr;
            const long frames = std::strtol(value, &end, 10);
            if (end == value || *end != '\0' || frames < 2 || frames > 10000000) {
                return false;
            }
            options->frames = static_cast<int>(frames);
        } else if (argument == "--work") {
            options->work = value;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (!ParseOptions(argc, argv, &g_options)) {
        std::fprintf(stderr, "usage: stagecheck [--stage 0-0] [--frames N] [--work DIR]\n");
        return 2;
    }
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    plat::SetWindowBackend(plat::WindowBackend::kHeadless);
    plat::GfxSetDefaultBackend(plat::GfxBackend::kRecording);
    SetCheckStageScriptEnabled(true);
    if (!g_options.work.empty()) {
        App_SetWorkFolder(g_options.work.c_str());
    }
    ProgramMain("", &MakeCheckApp);
    plat::ShutdownWindowSystem();
    OxDebugExit();
    if (!g_progress.selected) {
        std::fprintf(stderr, "stagecheck: the checker did not start\n");
        return 2;
    }
    return CheckStageScript_GetErrorCount() > 0 ? 1 : 0;
}
