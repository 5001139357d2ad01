// The game's application and its spine: the program entry's helpers, the ordered start-up and
// teardown of every game service, the per-frame driver that runs the task tree in its passes, the
// staged start that brings the cabinet platform up before the first mode, and a few diagnostics.
//
// Process: the entry creates the I/O-board manager, the backup-data manager and MyApp, runs the
// application's main loop (Initialize -> frames -> Finalize) and deletes them again. Everything
// here runs on the main thread and nothing is thread safe.
#pragma once

#include "zerith/ze_app.h"

#include <cstdint>
#include <stdexcept>

class RvTaskSystem;

// The single application object. Initialize brings the system and the game up, Update runs the
// game frame, EndFrame exchanges I/O-board data, presents and waits in the frame-rate
// controller, Finalize tears everything down.
class MyApp : public ZerithApplication {
public:
    // The window pair of the current display-mode row is both the window and the screen size;
    // refresh 60; the argument list stays the caller's.
    MyApp(const char* title, uint32_t width, uint32_t height, int argument_count, char** arguments);
    ~MyApp() override;

    // Prints "MyApp::Initialize()", the library up, clear colour (0, 0, 0, 1), the initialised
    // flag set and the platform-ready flag cleared, then AppStart. Answers 0, or the library's
    // failure.
    int32_t Initialize() override;
    // GameFrame, then the base Update; answers the base result.
    int32_t Update() override;
    // Prints "MyApp::Finalize()", AppEnd, the I/O-board manager finished, the library down.
    int32_t Finalize() override;
    // The I/O-board receive and output steps (initialised and platform ready), the library's
    // frame end and present, the I/O-board frame step, then the frame-rate controller's wait.
    int32_t EndFrame() override;

    // Frames the program runs before it asks to quit; -1 without a limit. From VELOTREK_FRAMES,
    // or 60 when that is unset and no real display exists (nothing could close the window).
    void SetFrameLimit(int frames) { m_frameLimit = frames; }
    int GetFrameLimit() const { return m_frameLimit; }
    // Frames whose Update ran.
    int GetFramesDone() const { return m_framesDone; }

    // The configuration record's 24 words for a width x height display.
    static ZeSystemConfig GameConfig(uint32_t width, uint32_t height);

private:
    int m_frameLimit = -1;
    int m_framesDone = 0;
};

// The application; null before the entry made it and after it was deleted.
extern MyApp* g_MyApp;

// The program entry with its command line (the arguments after the program name, joined by
// single blanks): the I/O-board manager, the command line split, the display-mode flags reset,
// the backup-data manager at the current row's window size, the application (made by `make`
// when given, else a MyApp) created and run, then everything deleted again. Answers the main
// loop's exit code. A window or device that cannot be made is the fatal stop.
using MyAppMaker = MyApp* (*)(const char* title, uint32_t width, uint32_t height, int argument_count,
                              char** arguments);
int ProgramMain(const char* command_line, MyAppMaker make = nullptr);

// Application flags.
bool IsAppInitialized();
// False while not initialised.
bool IsPlatformReady();
// Sets the platform-ready flag when initialised; otherwise nothing.
void MarkPlatformReady();
// Asks the application's loop to end after its current turn (nothing without an application),
// withdraws the command line from it, then FreeCommandLine.
void QuitApplication();

// The command line split at blanks and tabs: entry 0 is "Velotrek", then the tokens in order, and
// a null entry after the last. The count (1 + tokens) goes to g_ArgumentCount. The vector and its
// texts stay valid until FreeCommandLine, which a second SplitCommandLine calls first. A null text
// reads as an empty one.
char** SplitCommandLine(const char* text);
// Frees the vector and the copy of the text; harmless when called twice.
void FreeCommandLine();
extern int g_ArgumentCount;
extern char** g_ArgumentVector;

// Diagnostics. DumpMemoryStatus prints the process's memory figures, the C run-time error
// number with its text, the reason and the place. AppendProgramLog appends the text to
// "Y:\VTBX\Velotrek_R.log" (drive Y: the state directory unless set otherwise); 0 when the
// file cannot be opened (the folder missing), else 1.
void DumpMemoryStatus(int reason, uintptr_t place);
int AppendProgramLog(const char* text);

// Start-up and teardown.
void AppStart(plat::Window* window);
void AppEnd();
void InitSystem(plat::Window* window);
void ExitSystem();
// 1, or 0 when TaskInit failed (the later steps are skipped then).
int InitApp();
// The folder InitApp enters in place of the program's own (null or empty: the program's own), so
// that a tool's "../fs/" is the data folder beside it.
void App_SetWorkFolder(const char* folder);
int ExitApp();
// Creates the task system and sets the staged-start state to 0; 0 when it cannot be allocated.
int TaskInit();
// Destroys the mode controller, the payout controller and the task system.
int TaskExit();
// Stores the current tick count of stopwatch channel 0 as the power-on time.
void InitPowerOnTimer();
uint64_t GetPowerOnTime();

// The task system; null outside TaskInit .. TaskExit.
extern RvTaskSystem* g_RvTaskSystem;

// Per frame. GameFrame: RunFrame (abandoned on GameFrameAbort, with "There is unknown
// exception."), TakeDisplayModeChanged, FrameServices once.
void GameFrame();
int RunFrame();
// One staged-start transition, then the passes of `mask` (1 pre-update, 2 update, 4 draw, 8 late
// update, 0x10 sweep) in that order when the task system exists. Answers 1.
int RunGameTasks(uint32_t mask);
// The per-frame services, also pumped by waiting loops: texture system, file server, ADX server,
// sound ports; at most once per 8 ms the backup save, credit and sound steps.
void FrameServices();
// The staged-start state, 0 to 4.
int GetStagedStartState();
// How often FrameServices has run its timed steps since the program started.
uint32_t FrameServicesTimedRuns();

// Thrown by game work that cannot go on with this frame (a divisor of zero from data, ...). The
// frame guard catches it, reports it and goes on with the rest of the frame.
class GameFrameAbort : public std::runtime_error {
public:
    explicit GameFrameAbort(const char* what = "game frame abandoned") : std::runtime_error(what) {}
};

// The long-frame report of RunFrame: prints the warning when elapsed_microseconds is 200,000 or
// more. Answers whether it printed.
bool ReportLongFrame(uint64_t elapsed_microseconds);
