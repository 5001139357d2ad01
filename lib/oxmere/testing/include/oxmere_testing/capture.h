// Test helpers: capture what the libraries print and catch the fatal stop.
#pragma once

#include "oxmere/ox_debug.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace oxtest {

// While alive, every piece sent to the platform debug output is kept here instead of going to
// standard error. It also sets up the debug output as at start-up (OxDebugInit).
class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    // Everything written so far, concatenated.
    std::string Text() const;
    const std::vector<std::string>& Pieces() const { return m_pieces; }
    bool Contains(const std::string& needle) const { return Text().find(needle) != std::string::npos; }
    void Clear() { m_pieces.clear(); }

private:
    static void Sink(const char* text, void* user);
    std::vector<std::string> m_pieces;
};

// Thrown out of OxErrorTrap while a TrapCatcher is alive.
struct TrapException : std::runtime_error {
    TrapException(int code, int context);
    int code;
    int context;
};

// While alive, OxErrorTrap throws TrapException instead of stopping the process. Make it after
// any DebugCapture, whose set-up clears the trap handler.
class TrapCatcher {
public:
    TrapCatcher();
    ~TrapCatcher();
    TrapCatcher(const TrapCatcher&) = delete;
    TrapCatcher& operator=(const TrapCatcher&) = delete;

private:
    OxErrorTrapHandler m_previous;
};

}  // namespace oxtest
