// Internal: OpenGL 4.5 core contexts, on an SDL window or surfaceless through EGL.
#pragma once

#include "platform/window.h"

#include <memory>
#include <string>

namespace plat {
namespace gfx_detail {

class GlContext {
public:
    virtual ~GlContext() = default;
    virtual void MakeCurrent() = 0;
    virtual bool IsCurrent() const = 0;
    // Shows the window's back buffer; nothing for a surfaceless context.
    virtual void Swap() = 0;
    virtual bool HasWindow() const = 0;
    // The window's drawable size in pixels; 0 x 0 for a surfaceless context.
    virtual void DrawableSize(int* width, int* height) const = 0;
};

// A context on the window's SDL window, or a surfaceless one for a headless window. Current on
// return. Null (with a message) when none can be made.
std::unique_ptr<GlContext> MakeGlContext(Window* window, std::string* error);

// Makes some OpenGL context current for the shader compiler while it lives: the current one when
// there is one, else a private surfaceless context (made once per process).
class CompilerContextScope {
public:
    CompilerContextScope();
    ~CompilerContextScope();
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

private:
    bool ok_ = false;
    bool made_current_ = false;
    std::string error_;
};

} // namespace gfx_detail
} // namespace plat
