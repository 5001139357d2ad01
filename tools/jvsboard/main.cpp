// jvsboard: I/O boards on a pseudo-terminal, for running the program without a cabinet.
//
//   jvsboard [--boards N] [--echo] [SCRIPT]
//
// Prints the terminal's path on the first line (set VELOTREK_JVS_PORT to it, and
// VELOTREK_JVS_NODES to N), then follows the script (standard input without one), a command a
// line:
//   coin BOARD SLOT COUNT     drops coins (boards from 0, slots from 1)
//   switch BOARD BYTE...      the system byte and the players' bytes, in hex
//   board BOARD PLAYERS BITS [ANALOG [ROTARY]]
//                             the inputs the board reports from then on (its function list):
//                             players, switches per player, analog and rotary channels
//   fault NAME                noreply, badsum, status2, status3, status4, torn, noise, reset, powercut
//   dispenser BOARD N [STOCK] a ticket dispenser: one ticket every N exchanges while driven
//                             (STOCK tickets, without end when left out; N 0 removes it)
//   dispenser-error BOARD 0|1 the dispenser's error input
//   dispenser-reset BOARD 0|1 the dispenser's reset input
//   wait MS                   pauses the script
//   quit                      ends
// and keeps answering after the script's end until it is stopped.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "jvs_board.h"
#include "platform/os.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) {
    g_stop = 1;
}

bool FaultByName(const std::string& name, jvsboard::Fault* fault) {
    static const struct {
        const char* name;
        jvsboard::Fault fault;
    } kFaults[] = {{"noreply", jvsboard::Fault::kNoReply}, {"badsum", jvsboard::Fault::kBadSum},
                   {"status2", jvsboard::Fault::kStatus2}, {"status3", jvsboard::Fault::kStatus3},
                   {"status4", jvsboard::Fault::kStatus4}, {"torn", jvsboard::Fault::kTorn},
                   {"noise", jvsboard::Fault::kNoise},     {"reset", jvsboard::Fault::kReset},
                   {"powercut", jvsboard::Fault::kPowerCut}};
    for (const auto& f : kFaults) {
        if (name == f.name) {
            *fault = f.fault;
            return true;
        }
    }
    return false;
}

// Follows one script line; false at "quit".
bool Follow(jvsboard::Emulator& emulator, int boards, const std::string& line) {
    std::istringstream in(line);
    std::string command;
    if (!(in >> command) || command[0] == '#')
        return true;
    if (command == "quit")
        return false;
    if (command == "coin") {
        int board = -1, slot = 0, count = 0;
        if (in >> board >> slot >> count && board >= 0 && board < boards && slot >= 1 && slot <= 8) {
            emulator.AddCoins(board, slot, count);
            return true;
        }
    } else if (command == "switch") {
        int board = -1;
        std::vector<uint8_t> bytes;
        std::string hex;
        if (in >> board && board >= 0 && board < boards) {
            while (in >> hex)
                bytes.push_back(static_cast<uint8_t>(std::strtoul(hex.c_str(), nullptr, 16)));
            emulator.SetSwitches(board, bytes);
            return true;
        }
    } else if (command == "board") {
        int board = -1, players = 0, bits = 0, analog = 0, rotary = 0;
        if (in >> board >> players >> bits && board >= 0 && board < boards && players >= 0 && players < 256 &&
            bits >= 0 && bits < 256) {
            if (in >> analog)
                in >> rotary;
            if (analog >= 0 && analog < 256 && rotary >= 0 && rotary < 256) {
                jvsboard::BoardSetup setup;
                setup.functions = jvsboard::BoardFunctions(players, bits, analog, rotary);
                emulator.SetBoard(board, setup);
                return true;
            }
        }
    } else if (command == "dispenser") {
        int board = -1, exchanges = 0, stock = -1;
        if (in >> board >> exchanges && board >= 0 && board < boards && exchanges >= 0) {
            if (!(in >> stock))
                stock = -1;
            emulator.SetDispenser(board, exchanges, stock);
            return true;
        }
    } else if (command == "dispenser-error" || command == "dispenser-reset") {
        int board = -1, on = 0;
        if (in >> board >> on && board >= 0 && board < boards) {
            if (command == "dispenser-error")
                emulator.SetDispenserError(board, on != 0);
            else
                emulator.SetDispenserReset(board, on != 0);
            return true;
        }
    } else if (command == "fault") {
        std::string name;
        jvsboard::Fault fault;
        if (in >> name && FaultByName(name, &fault)) {
            emulator.QueueFault(fault);
            return true;
        }
    } else if (command == "wait") {
        int ms = 0;
        if (in >> ms && ms >= 0) {
            plat::Sleep(static_cast<uint32_t>(ms));
            return true;
        }
    }
    std::fprintf(stderr, "jvsboard: cannot follow \"%s\"\n", line.c_str());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int boards = 1;
    bool echo = false;
    const char* script = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--boards") == 0 && i + 1 < argc) {
            boards = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--echo") == 0) {
            echo = true;
        } else if (argv[i][0] != '-') {
            script = argv[i];
        } else {
            std::fprintf(stderr, "usage: jvsboard [--boards N] [--echo] [SCRIPT]\n");
            return 2;
        }
    }
    if (boards < 0 || boards > 31) {
        std::fprintf(stderr, "jvsboard: 0 to 31 boards\n");
        return 2;
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    jvsboard::Emulator emulator(boards);
    emulator.SetEcho(echo);
    if (!emulator.Start()) {
        std::fprintf(stderr, "jvsboard: no pseudo-terminal\n");
        return 1;
    }
    std::printf("%s\n", emulator.Path().c_str());
    std::fflush(stdout);
    std::ifstream file;
    if (script) {
        file.open(script);
        if (!file) {
            std::fprintf(stderr, "jvsboard: cannot read %s\n", script);
            return 1;
        }
    }
    std::istream& in = script ? static_cast<std::istream&>(file) : std::cin;
    std::string line;
    while (!g_stop && std::getline(in, line)) {
        if (!Follow(emulator, boards, line))
            return 0;
    }
    while (!g_stop)
        plat::Sleep(50);
    return 0;
}
