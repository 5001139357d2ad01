// Velotrek's program entry: the arguments after the program name, joined by single blanks, are
// the game's command line.
//
// VELOTREK_FRAMES=N runs N frames and ends. Without it the program runs until its window is
// closed, or 60 frames when there is no display (nothing could close it there).
#include "app/my_app.h"
#include "oxmere/ox_debug.h"
#include "platform/window.h"

#include <string>

int main(int argc, char** argv) {
    std::string command_line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            command_line += ' ';
        }
        command_line += argv[i];
    }
    int exit_code = ProgramMain(command_line.c_str());
    plat::ShutdownWindowSystem();
    OxPrintInfo("velotrek: done");
    OxDebugExit();
    return exit_code;
}
