// OpenGL contexts: SDL for SDL windows, EGL surfaceless (Mesa) for everything else.
#include "gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL2/SDL.h>

namespace plat {
namespace gfx_detail {
namespace {

// The process's surfaceless display; initialised once and kept.
EGLDisplay SurfacelessDisplay(std::string* error) {
    // Both statics outlive the call: tried records that a start was attempted and display keeps
    // its result. A failed first attempt therefore stays failed, and later callers get
    // EGL_NO_DISPLAY with the general message instead of the specific one.
    static EGLDisplay display = EGL_NO_DISPLAY;
    static bool tried = false;
    if (tried) {
        if (display == EGL_NO_DISPLAY && error)
            *error = "no surfaceless EGL display";
        return display;
    }
    tried = true;
    // An extension entry point has to be looked up at run time; a null pointer means this EGL
    // cannot open a display by platform.
    auto get_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!get_display) {
        if (error)
            *error = "EGL has no platform displays";
        return EGL_NO_DISPLAY;
    }
    EGLDisplay candidate = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (candidate == EGL_NO_DISPLAY || !eglInitialize(candidate, &major, &minor)) {
        if (error)
            *error = "the surfaceless EGL display does not start";
        return EGL_NO_DISPLAY;
    }
    display = candidate;
    return display;
}

// Needs an initialised display and a non-null error, which is written without a check. The new
// context is not current on return; both callers see to that themselves.
EGLContext MakeSurfacelessContext(EGLDisplay display, std::string* error) {
    // eglCreateContext creates for the API bound on the calling thread, which starts out as OpenGL
    // ES, so desktop OpenGL has to be bound first.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        *error = "EGL has no desktop OpenGL";
        return EGL_NO_CONTEXT;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 4,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    // No config is given because the context is not tied to an EGL surface; it is made current
    // with EGL_NO_SURFACE for both drawing and reading.
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT)
        *error = "no OpenGL 4.5 core context";
    return context;
}

// Owns its EGLContext but not the display, which stays with SurfacelessDisplay for other contexts.
class EglContext final : public GlContext {
public:
    EglContext(EGLDisplay display, EGLContext context) : display_(display), context_(context) {}
    ~EglContext() override {
        // EGL puts off destroying a context that is still current, so it is released first. If
        // another context is current, that one is left alone.
        if (eglGetCurrentContext() == context_)
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display_, context_);
    }
    void MakeCurrent() override { eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_); }
    bool IsCurrent() const override { return eglGetCurrentContext() == context_; }
    void Swap() override {}
    bool HasWindow() const override { return false; }
    void DrawableSize(int* width, int* height) const override {
        *width = 0;
        *height = 0;
    }

private:
    EGLDisplay display_;
    EGLContext context_;
};

// Owns the SDL_GLContext but only borrows the window, which has to outlive this object because the
// destructor may still pass it to SDL.
class SdlContext final : public GlContext {
public:
    SdlContext(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {}
    ~SdlContext() override {
        if (SDL_GL_GetCurrentContext() == context_)
            SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(context_);
    }
    void MakeCurrent() override { SDL_GL_MakeCurrent(window_, context_); }
    bool IsCurrent() const override { return SDL_GL_GetCurrentContext() == context_; }
    void Swap() override { SDL_GL_SwapWindow(window_); }
    bool HasWindow() const override { return true; }
    void DrawableSize(int* width, int* height) const override {
        SDL_GL_GetDrawableSize(window_, width, height);
    }

private:
    SDL_Window* window_;
    SDL_GLContext context_;
};

// Both libraries are asked, since SDL may have made its context through something other than EGL,
// which EGL would not report.
bool SomeContextCurrent() {
    return eglGetCurrentContext() != EGL_NO_CONTEXT || SDL_GL_GetCurrentContext();
}

} // namespace

std::unique_ptr<GlContext> MakeGlContext(Window* window, std::string* error) {
    if (auto* native = static_cast<SDL_Window*>(GetNativeWindow(window))) {
        // Our own display keeps the driver mapped when SDL unloads its EGL at video shutdown, so
        // that the driver's process-lifetime allocations stay attributable to it.
        SurfacelessDisplay(nullptr);
        // SDL reads these attributes when it creates a context, so they have to be set before
        // SDL_GL_CreateContext.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GLContext context = SDL_GL_CreateContext(native);
        if (!context) {
            *error = std::string("no OpenGL 4.5 core context: ") + SDL_GetError();
            return nullptr;
        }
        auto made = std::make_unique<SdlContext>(native, context);
        made->MakeCurrent();
        return made;
    }
    EGLDisplay display = SurfacelessDisplay(error);
    if (display == EGL_NO_DISPLAY)
        return nullptr;
    EGLContext context = MakeSurfacelessContext(display, error);
    if (context == EGL_NO_CONTEXT)
        return nullptr;
    auto made = std::make_unique<EglContext>(display, context);
    made->MakeCurrent();
    return made;
}

CompilerContextScope::CompilerContextScope() {
    // A context that is already current serves the compiler and stays current afterwards:
    // made_current_ remains false, so the destructor does nothing.
    if (SomeContextCurrent()) {
        ok_ = true;
        return;
    }
    // Shared by the scopes of the whole process. A failed creation is tried again by the next
    // scope, since the handle is then still EGL_NO_CONTEXT.
    static EGLContext compiler = EGL_NO_CONTEXT;
    EGLDisplay display = SurfacelessDisplay(&error_);
    if (display == EGL_NO_DISPLAY)
        return;
    if (compiler == EGL_NO_CONTEXT)
        compiler = MakeSurfacelessContext(display, &error_);
    if (compiler == EGL_NO_CONTEXT)
        return;
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, compiler)) {
        error_ = "the compiler's context cannot be made current";
        return;
    }
    ok_ = true;
    made_current_ = true;
}

CompilerContextScope::~CompilerContextScope() {
    // Releases only what the constructor made current; the context itself survives for the next
    // scope.
    if (made_current_)
        eglMakeCurrent(SurfacelessDisplay(nullptr), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

} // namespace gfx_detail
} // namespace plat
