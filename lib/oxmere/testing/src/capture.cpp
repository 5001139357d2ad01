/*
 * Collects debug output as strings and turns the fatal trap into a C++ exception. Both work
 * through global hooks set in a constructor and undone in the destructor. The sink is reset to
 * null, but the trap handler goes back to the saved one, so nested catchers must end in reverse
 * order.
 */
#include "oxmere_testing/capture.h"

#include "oxmere/ox_debug.h"
#include "platform/os.h"

namespace oxtest {

DebugCapture::DebugCapture() {
    OxDebugInit();
    plat::SetDebugSink(&DebugCapture::Sink, this);
}

DebugCapture::~DebugCapture() { plat::SetDebugSink(nullptr, nullptr); }

void DebugCapture::Sink(const char* text, void* user) {
    static_cast<DebugCapture*>(user)->m_pieces.emplace_back(text);
}

std::string DebugCapture::Text() const {
    std::string all;
    for (const std::string& piece : m_pieces) {
        all += piece;
    }
    return all;
}

TrapException::TrapException(int c, int ctx) : std::runtime_error("OxErrorTrap"), code(c), context(ctx) {}

namespace {
void ThrowingHandler(int code, int context) { throw TrapException(code, context); }
}  // namespace

TrapCatcher::TrapCatcher() : m_previous(OxErrorTrapGetHandler()) {
    OxSetErrorTrapHandler(&ThrowingHandler);
}

TrapCatcher::~TrapCatcher() { OxSetErrorTrapHandler(m_previous); }

}  // namespace oxtest
