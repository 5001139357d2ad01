// OpenGL 4.5 core backend: draws into a framebuffer object that Present shows on the window.
#include "gfx_core.h"
#include "gl_context.h"

#include "platform/gfx_image.h"
#include "platform/os.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include <cmath>
#include <cstring>
#include <map>

namespace plat {
namespace gfx_detail {
namespace {

// How one device format lives in OpenGL: internal is the storage format, format and type describe
// the bytes in memory for uploads and readbacks, and swizzle says which stored channel each of r,
// g, b and a is sampled from.
struct GlFormat {
    GLenum internal;
    GLenum format;
    GLenum type;
    GLint swizzle[4];
};

// Fills out and returns true for a listed format; for another one it returns false and leaves out
// untouched. The DXT formats are not listed, as CreateTexture handles them apart.
bool GlFormatOf(uint32_t format, GlFormat* out) {
    const GLint rgba[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
    // For formats whose fourth channel is padding or absent: sampling gives alpha 1 whatever the
    // unused bits hold.
    const GLint rgb1[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ONE};
    auto set = [&](GLenum internal, GLenum fmt, GLenum type, const GLint* swizzle) {
        out->internal = internal;
        out->format = fmt;
        out->type = type;
        std::memcpy(out->swizzle, swizzle, sizeof out->swizzle);
        return true;
    };
    switch (format) {
    case kGfxFmtA8R8G8B8:
        // The _REV types read a pixel as one integer with the first component in the lowest bits.
        // With GL_BGRA, 0x80FF4020 gives blue 0x20, green 0x40, red 0xFF and alpha 0x80.
        return set(GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, rgba);
    case kGfxFmtX8R8G8B8:
        return set(GL_RGB8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, rgb1);
    case kGfxFmtA8B8G8R8:
        return set(GL_RGBA8, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, rgba);
    case kGfxFmtX8B8G8R8:
        return set(GL_RGB8, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, rgb1);
    case kGfxFmtR5G6B5:
        // Without _REV the first component sits in the highest bits, so red takes the top five:
        // 0xF800 is pure red.
        return set(GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, rgb1);
    case kGfxFmtX1R5G5B5:
        return set(GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, rgb1);
    case kGfxFmtA1R5G5B5:
        return set(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, rgba);
    case kGfxFmtA4R4G4B4:
        return set(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, rgba);
    case kGfxFmtA8: {
        // The alpha values are stored in the red channel and the swizzle moves them to alpha,
        // while the colours sample as 0.
        const GLint s[4] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
        return set(GL_R8, GL_RED, GL_UNSIGNED_BYTE, s);
    }
    case kGfxFmtL8: {
        const GLint s[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
        return set(GL_R8, GL_RED, GL_UNSIGNED_BYTE, s);
    }
    case kGfxFmtA8L8: {
        // Luminance is stored in red and alpha in green, in the order of the bytes: 0x40, 0xFF
        // samples as about 0.25 in r, g and b, and 1 in a.
        const GLint s[4] = {GL_RED, GL_RED, GL_RED, GL_GREEN};
        return set(GL_RG8, GL_RG, GL_UNSIGNED_BYTE, s);
    }
    // Float formats sample their missing channels as 1.
    case kGfxFmtR16F: {
        const GLint s[4] = {GL_RED, GL_ONE, GL_ONE, GL_ONE};
        return set(GL_R16F, GL_RED, GL_HALF_FLOAT, s);
    }
    case kGfxFmtG16R16F: {
        const GLint s[4] = {GL_RED, GL_GREEN, GL_ONE, GL_ONE};
        return set(GL_RG16F, GL_RG, GL_HALF_FLOAT, s);
    }
    case kGfxFmtA16B16G16R16F:
        return set(GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, rgba);
    case kGfxFmtR32F: {
        const GLint s[4] = {GL_RED, GL_ONE, GL_ONE, GL_ONE};
        return set(GL_R32F, GL_RED, GL_FLOAT, s);
    }
    case kGfxFmtG32R32F: {
        const GLint s[4] = {GL_RED, GL_GREEN, GL_ONE, GL_ONE};
        return set(GL_RG32F, GL_RG, GL_FLOAT, s);
    }
    case kGfxFmtA32B32G32R32F:
        return set(GL_RGBA32F, GL_RGBA, GL_FLOAT, rgba);
    // Depth formats: depth textures sample their depth in every channel.
    case kGfxFmtD16:
    case kGfxFmtD16Lockable: {
        const GLint s[4] = {GL_RED, GL_RED, GL_RED, GL_RED};
        return set(GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, s);
    }
    case kGfxFmtD24X8: {
        const GLint s[4] = {GL_RED, GL_RED, GL_RED, GL_RED};
        return set(GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, s);
    }
    case kGfxFmtD32: {
        const GLint s[4] = {GL_RED, GL_RED, GL_RED, GL_RED};
        return set(GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, s);
    }
    // Both formats share one packed storage of 24 depth bits and 8 stencil bits. Sampling such a
    // texture reads the depth, which is GL's default for depth-stencil textures.
    case kGfxFmtD24S8:
    case kGfxFmtIntz: {
        const GLint s[4] = {GL_RED, GL_RED, GL_RED, GL_RED};
        return set(GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, s);
    }
    default:
        return false;
    }
}

// The S3TC internal formats (GL_EXT_texture_compression_s3tc). DXT2 and DXT4 differ from DXT3
// and DXT5 only in what their colours mean, so they share those formats and are sampled as stored.
constexpr GLenum kGlCompressedRgbaDxt1 = 0x83F1;
constexpr GLenum kGlCompressedRgbaDxt3 = 0x83F2;
constexpr GLenum kGlCompressedRgbaDxt5 = 0x83F3;

// Zero means that the format has no compressed counterpart. CreateTexture asks only when the S3TC
// extension is present, and UpdateTextureLevel later takes a value other than 0 as the sign to
// upload the blocks as they are.
GLenum CompressedFormatOf(uint32_t format) {
    switch (format) {
    case kGfxFmtDxt1:
        return kGlCompressedRgbaDxt1;
    case kGfxFmtDxt2:
    case kGfxFmtDxt3:
        return kGlCompressedRgbaDxt3;
    case kGfxFmtDxt4:
    case kGfxFmtDxt5:
        return kGlCompressedRgbaDxt5;
    default:
        return 0;
    }
}

// A core profile no longer offers the extensions as one long string, so the names are read one by
// one and compared whole. A context has to be current.
bool HasExtension(const char* name) {
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const auto* text = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
        if (text && std::strcmp(text, name) == 0)
            return true;
    }
    return false;
}

// Relies on both enumerations running in the same order without gaps: never, less, equal, less or
// equal, greater, not equal, greater or equal, always. kGfxCmpNever + 3 thus becomes GL_NEVER + 3,
// which is GL_LEQUAL. A value outside the range lets everything pass.
GLenum CompareOf(uint32_t value) {
    if (value < kGfxCmpNever || value > kGfxCmpAlways)
        return GL_ALWAYS;
    return GL_NEVER + (value - kGfxCmpNever);
}

// source_side matters for the two combined factors and for the fallback: an unknown value becomes
// GL_ONE for the source and GL_ZERO for the destination, which with addition writes the source
// colour unchanged.
GLenum BlendFactorOf(uint32_t value, bool source_side) {
    switch (value) {
    case kGfxBlendZero:
        return GL_ZERO;
    case kGfxBlendOne:
        return GL_ONE;
    case kGfxBlendSrcColor:
        return GL_SRC_COLOR;
    case kGfxBlendInvSrcColor:
        return GL_ONE_MINUS_SRC_COLOR;
    case kGfxBlendSrcAlpha:
        return GL_SRC_ALPHA;
    case kGfxBlendInvSrcAlpha:
        return GL_ONE_MINUS_SRC_ALPHA;
    case kGfxBlendDestAlpha:
        return GL_DST_ALPHA;
    case kGfxBlendInvDestAlpha:
        return GL_ONE_MINUS_DST_ALPHA;
    case kGfxBlendDestColor:
        return GL_DST_COLOR;
    case kGfxBlendInvDestColor:
        return GL_ONE_MINUS_DST_COLOR;
    case kGfxBlendSrcAlphaSat:
        return GL_SRC_ALPHA_SATURATE;
    case 12: // both source alpha: source alpha here, one minus source alpha for the destination
        return source_side ? GL_SRC_ALPHA : GL_ONE_MINUS_SRC_ALPHA;
    case 13: // both inverse source alpha
        return source_side ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
    case kGfxBlendBlendFactor:
        return GL_CONSTANT_COLOR;
    case kGfxBlendInvBlendFactor:
        return GL_ONE_MINUS_CONSTANT_COLOR;
    default:
        return source_side ? GL_ONE : GL_ZERO;
    }
}

// GL_FUNC_SUBTRACT computes source minus destination and GL_FUNC_REVERSE_SUBTRACT destination
// minus source, so the two must not be swapped. An unknown value adds.
GLenum BlendOpOf(uint32_t value) {
    switch (value) {
    case kGfxBlendOpSubtract:
        return GL_FUNC_SUBTRACT;
    case kGfxBlendOpRevSubtract:
        return GL_FUNC_REVERSE_SUBTRACT;
    case kGfxBlendOpMin:
        return GL_MIN;
    case kGfxBlendOpMax:
        return GL_MAX;
    default:
        return GL_FUNC_ADD;
    }
}

// The saturating steps stop at the ends of the stencil range and the plain ones wrap: from 255 in
// an 8-bit buffer GL_INCR stays at 255, while GL_INCR_WRAP goes to 0. An unknown value keeps the
// stencil as it is.
GLenum StencilOpOf(uint32_t value) {
    switch (value) {
    case kGfxStencilOpZero:
        return GL_ZERO;
    case kGfxStencilOpReplace:
        return GL_REPLACE;
    case kGfxStencilOpIncrSat:
        return GL_INCR;
    case kGfxStencilOpDecrSat:
        return GL_DECR;
    case kGfxStencilOpInvert:
        return GL_INVERT;
    case kGfxStencilOpIncr:
        return GL_INCR_WRAP;
    case kGfxStencilOpDecr:
        return GL_DECR_WRAP;
    default:
        return GL_KEEP;
    }
}

// Unknown modes repeat. GL_CLAMP_TO_BORDER takes its colour from GL_TEXTURE_BORDER_COLOR, which
// ApplyTextures sets on the same sampler.
GLenum AddressOf(uint32_t value) {
    switch (value) {
    case kGfxTaddressMirror:
        return GL_MIRRORED_REPEAT;
    case kGfxTaddressClamp:
        return GL_CLAMP_TO_EDGE;
    case kGfxTaddressBorder:
        return GL_CLAMP_TO_BORDER;
    case kGfxTaddressMirrorOnce:
        return GL_MIRROR_CLAMP_TO_EDGE;
    default:
        return GL_REPEAT;
    }
}

// A type that is not listed draws as separate triangles.
GLenum PrimitiveOf(uint32_t type) {
    switch (type) {
    case kGfxPtPointList:
        return GL_POINTS;
    case kGfxPtLineList:
        return GL_LINES;
    case kGfxPtLineStrip:
        return GL_LINE_STRIP;
    case kGfxPtTriangleStrip:
        return GL_TRIANGLE_STRIP;
    case kGfxPtTriangleFan:
        return GL_TRIANGLE_FAN;
    default:
        return GL_TRIANGLES;
    }
}

// The arguments glVertexArrayAttribFormat needs for one element type. size is a component count,
// except for colours, where it is the token GL_BGRA.
struct AttribFormat {
    GLint size;
    GLenum type;
    GLboolean normalized;
};

AttribFormat AttribFormatOf(uint8_t type) {
    switch (type) {
    case kDeclTypeFloat1:
        return {1, GL_FLOAT, GL_FALSE};
    case kDeclTypeFloat2:
        return {2, GL_FLOAT, GL_FALSE};
    case kDeclTypeFloat3:
        return {3, GL_FLOAT, GL_FALSE};
    case kDeclTypeFloat4:
        return {4, GL_FLOAT, GL_FALSE};
    case kDeclTypeColor:
        // GL_BGRA in place of a count makes GL swap red and blue while fetching, so the bytes b,
        // g, r, a reach the shader as rgba. GL accepts it only for normalised data.
        return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};
    // Integers that are not normalised reach the shader as floats of the same value, a byte 200 as
    // 200.0; normalised ones are scaled, so an unsigned byte 255 becomes 1.0.
    case kDeclTypeUbyte4:
        return {4, GL_UNSIGNED_BYTE, GL_FALSE};
    case kDeclTypeShort2:
        return {2, GL_SHORT, GL_FALSE};
    case kDeclTypeShort4:
        return {4, GL_SHORT, GL_FALSE};
    case kDeclTypeUbyte4N:
        return {4, GL_UNSIGNED_BYTE, GL_TRUE};
    case kDeclTypeShort2N:
        return {2, GL_SHORT, GL_TRUE};
    case kDeclTypeShort4N:
        return {4, GL_SHORT, GL_TRUE};
    case kDeclTypeUshort2N:
        return {2, GL_UNSIGNED_SHORT, GL_TRUE};
    case kDeclTypeUshort4N:
        return {4, GL_UNSIGNED_SHORT, GL_TRUE};
    case kDeclTypeUdec3: // the packed types take four components only: w is the 2-bit field
        return {4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE};
    case kDeclTypeDec3N:
        return {4, GL_INT_2_10_10_10_REV, GL_TRUE};
    case kDeclTypeFloat16x2:
        return {2, GL_HALF_FLOAT, GL_FALSE};
    case kDeclTypeFloat16x4:
        return {4, GL_HALF_FLOAT, GL_FALSE};
    default:
        // VertexProgram takes a size of 0 for a texture coordinate as an absent set and declares
        // nothing for it.
        return {0, GL_FLOAT, GL_FALSE};
    }
}

// The shader input location of an element, or -1.
int AttribLocation(const GfxVertexElement& e) {
    // Colours have two consecutive locations and texture coordinates eight: coordinate set 3 goes
    // to kGfxAttribTexCoord0 + 3. The generated vertex text writes its locations as literals (0,
    // 3, 4, 5 and 8 upwards), so the kGfxAttrib values have to agree with them. SetupVertices
    // skips elements that give -1.
    switch (e.usage) {
    case kDeclUsagePosition:
    // Both kinds of position use the same input; VertexProgram looks at the usage to choose the
    // code that handles it.
    case kDeclUsagePositionT:
        return e.usage_index == 0 ? int(kGfxAttribPosition) : -1;
    case kDeclUsageBlendWeight:
        return e.usage_index == 0 ? int(kGfxAttribBlendWeight) : -1;
    case kDeclUsageBlendIndices:
        return e.usage_index == 0 ? int(kGfxAttribBlendIndices) : -1;
    case kDeclUsageNormal:
        return e.usage_index == 0 ? int(kGfxAttribNormal) : -1;
    case kDeclUsageColor:
        return e.usage_index < 2 ? int(kGfxAttribColor0 + e.usage_index) : -1;
    case kDeclUsageTangent:
        return e.usage_index == 0 ? int(kGfxAttribTangent) : -1;
    case kDeclUsageBinormal:
        return e.usage_index == 0 ? int(kGfxAttribBinormal) : -1;
    case kDeclUsageTexCoord:
        return e.usage_index < 8 ? int(kGfxAttribTexCoord0 + e.usage_index) : -1;
    default:
        return -1;
    }
}

// The backend side of a Program: one linked single-stage program, held through Program::backend
// from CreateProgram to DestroyProgram.
struct GlProgram {
    GLuint name = 0;
    GLint alpha_func = -1; // the alpha test of a pixel shader, when it has one
    GLint alpha_ref = -1;
    // Filled by SetUniform as names are first used. A uniform the program lacks is kept as -1, so
    // GL is asked about a name only once.
    std::map<std::string, GLint> locations;
};

// Held through TextureImpl::backend from CreateTexture to DestroyTexture. At most one of
// compressed, decoded and depth is set, and UpdateTextureLevel picks its upload path by them; with
// none set, format describes the bytes to upload.
struct GlTexture {
    GLuint name = 0;
    GlFormat format{};
    GLenum compressed = 0; // block formats uploaded as they are
    bool decoded = false;  // block formats decoded to RGBA8 on upload
    bool depth = false;    // depth textures have no CPU copy to upload
};

// A standalone render-target or depth-stencil surface: a one-level texture.
struct GlSurface {
    GLuint name = 0;
};

// The backend pointer holds the GL name itself, with no allocation behind it. A null pointer gives
// 0, which is GL's name for no buffer.
GLuint BufferName(const BufferData* buffer) {
    return GLuint(reinterpret_cast<uintptr_t>(buffer->backend));
}

// Carries out the device's calls in OpenGL. Init makes the context and the long-lived objects,
// SetTargets decides what draw_fbo_ holds, and Draw derives programs and state from DeviceCore
// each time, so clears and copies may change the scissor and write masks in between. Most objects
// are edited by name, while one vertex array, one program pipeline and the draw framebuffer stay
// bound between calls.
class GlBackend final : public DeviceBackend {
public:
    // core is borrowed and has to outlive its use here. After a failure the context may already
    // exist while some names are still 0; GL's delete calls ignore those, so Shutdown can still
    // run.
    GfxResult Init(DeviceCore* core) override {
        core_ = core;
        std::string error;
        context_ = MakeGlContext(core->window(), &error);
        if (!context_) {
            DebugOutput(("gfx: " + error + "\n").c_str());
            return kGfxErrNotAvailable;
        }
        const GfxPresentParams& params = core->params();
        width_ = params.back_buffer_width;
        height_ = params.back_buffer_height;
        // Makes y = 0 the top row and depth run from 0 to 1, so rectangles measured from the top
        // left go to GL as they are. The window's own rows still count from the bottom, which is
        // why Present flips the picture.
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        // Rows in memory have no padding. With GL's default alignment of 4, a row of three 16-bit
        // texels (6 bytes) would be taken as 8 bytes long.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // A core profile needs a bound vertex array to draw; SetupVertices describes each draw's
        // layout in this single one.
        glCreateVertexArrays(1, &vao_);
        s3tc_ = HasExtension("GL_EXT_texture_compression_s3tc");
        glBindVertexArray(vao_);
        // The pipeline joins separately linked vertex and fragment programs, so a caller's stage
        // can be paired with a generated one. It takes effect only while no program is set with
        // glUseProgram.
        glCreateProgramPipelines(1, &pipeline_);
        glBindProgramPipeline(pipeline_);
        glCreateBuffers(1, &stream_buffer_);
        glCreateBuffers(1, &stream_indices_);
        // Filter and address state belong to the stage, not to the texture, so a texture bound to
        // two stages can be sampled in two different ways.
        glCreateSamplers(kGfxSamplerStages, samplers_);

        GlFormat format;
        GlFormatOf(params.back_buffer_format, &format);
        // The back buffer is a texture instead of the window's framebuffer, so it also exists on a
        // surfaceless context and can be copied, read and drawn to like other targets.
        glCreateTextures(GL_TEXTURE_2D, 1, &color_);
        glTextureStorage2D(color_, 1, format.internal, GLsizei(width_), GLsizei(height_));
        // The back buffer alone (what Present shows), the draw target (colour and depth as set)
        // and two for copies.
        glCreateFramebuffers(1, &back_fbo_);
        glNamedFramebufferTexture(back_fbo_, GL_COLOR_ATTACHMENT0, color_, 0);
        if (glCheckNamedFramebufferStatus(back_fbo_, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            DebugOutput("gfx: the back buffer cannot be made\n");
            return kGfxErrNotAvailable;
        }
        // These start without attachments: SetTargets fills draw_fbo_, and the copies attach
        // textures to the other two and detach them when done.
        glCreateFramebuffers(1, &draw_fbo_);
        glCreateFramebuffers(1, &read_fbo_);
        glCreateFramebuffers(1, &copy_fbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, draw_fbo_);
        return kGfxOk;
    }

    void Shutdown() override {
        // Nothing to do when Init made no context or when Shutdown has already run, since the
        // context is reset at the end.
        if (!context_)
            return;
        // Names are deleted in whichever context is current, so it has to be this device's own,
        // and the context itself goes last.
        context_->MakeCurrent();
        // A generated program that failed to link is stored as 0, which glDeleteProgram ignores.
        for (auto& entry : generated_)
            glDeleteProgram(entry.second);
        generated_.clear();
        glDeleteSamplers(kGfxSamplerStages, samplers_);
        GLuint buffers[2] = {stream_buffer_, stream_indices_};
        glDeleteBuffers(2, buffers);
        glDeleteProgramPipelines(1, &pipeline_);
        glDeleteVertexArrays(1, &vao_);
        if (depth_copy_program_)
            glDeleteProgram(depth_copy_program_);
        depth_copy_program_ = 0;
        GLuint fbos[4] = {back_fbo_, draw_fbo_, read_fbo_, copy_fbo_};
        glDeleteFramebuffers(4, fbos);
        glDeleteTextures(1, &color_);
        context_.reset();
    }

    // Clears a rectangle of the targets attached by SetTargets. GL clears obey the scissor test
    // and the write masks, so the rectangle is applied as the scissor and each mask is opened
    // before its clear. The next Draw applies its own state again.
    void Clear(const GfxRect& rect, uint32_t flags, uint32_t color, float z, uint32_t stencil) override {
        Use();
        glEnable(GL_SCISSOR_TEST);
        glScissor(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
        if (flags & kGfxClearTarget) {
            glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            // The colour is packed as 0xAARRGGBB: 0xFFFF8000 gives red 1, green 128 / 255 or about
            // 0.502, blue 0 and alpha 1.
            const GLfloat rgba[4] = {float((color >> 16) & 0xFF) / 255.0f,
                                     float((color >> 8) & 0xFF) / 255.0f, float(color & 0xFF) / 255.0f,
                                     float(color >> 24) / 255.0f};
            glClearNamedFramebufferfv(draw_fbo_, GL_COLOR, 0, rgba);
        }
        // A depth flag without a depth attachment is ignored, and so is a stencil flag without a
        // stencil part.
        if ((flags & kGfxClearZBuffer) && has_depth_) {
            glDepthMask(GL_TRUE);
            glClearNamedFramebufferfv(draw_fbo_, GL_DEPTH, 0, &z);
        }
        if ((flags & kGfxClearStencil) && has_stencil_) {
            glStencilMask(0xFF);
            // Only the low eight bits count: 0x1FF clears to 255.
            GLint value = GLint(stencil & 0xFF);
            glClearNamedFramebufferiv(draw_fbo_, GL_STENCIL, 0, &value);
        }
    }

    // Finds the two programs first, then applies state, textures and vertex layout, and only then
    // issues the call. Without either program the draw is skipped before any of that state is
    // touched.
    void Draw(const DrawRequest& request) override {
        Use();
        DeclarationImpl* declaration = core_->declaration();
        GLuint vs = VertexProgram(declaration, request.type);
        GLuint ps = PixelProgram(request.type);
        if (!vs || !ps)
            return;
        // Generated programs size their points; programs of the caller get the point-size state.
        if (request.type == kGfxPtPointList && !core_->vertex_program()) {
            glEnable(GL_PROGRAM_POINT_SIZE);
        } else {
            glDisable(GL_PROGRAM_POINT_SIZE);
            // glPointSize rejects sizes that are not above 0, so the state is raised to at least 1
            // pixel.
            glPointSize(std::max(1.0f, StateFloat(core_->render_state(kRsPointSize))));
        }
        // Both stages are set for each draw, since either may come from the caller or from the
        // generated programs.
        glUseProgramStages(pipeline_, GL_VERTEX_SHADER_BIT, vs);
        glUseProgramStages(pipeline_, GL_FRAGMENT_SHADER_BIT, ps);
        ApplyRasterState();
        ApplyTextures();
        SetupVertices(declaration, request);
        GLenum mode = PrimitiveOf(request.type);
        if (!request.indexed) {
            glDrawArrays(mode, GLint(request.start_vertex), GLsizei(request.vertex_count));
            return;
        }
        GLenum index_type;
        uintptr_t first;
        if (request.up_indices) {
            // Indices handed over with the call are copied to stream_indices_. Replacing the whole
            // store lets the driver use fresh memory when an earlier draw still reads the old one.
            glNamedBufferData(stream_indices_, request.up_index_bytes, request.up_indices, GL_STREAM_DRAW);
            glVertexArrayElementBuffer(vao_, stream_indices_);
            index_type = request.up_index_format == kGfxFmtIndex32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
            first = 0;
        } else {
            IndexBuffer* indices = core_->indices();
            glVertexArrayElementBuffer(vao_, BufferName(&indices->data));
            bool wide = indices->data.format == kGfxFmtIndex32;
            index_type = wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
            // GL takes the start as a byte offset in the form of a pointer: start_index 6 is byte
            // 24 with 32-bit indices and byte 12 with 16-bit ones.
            first = uintptr_t(request.start_index) * (wide ? 4 : 2);
        }
        // vertex_count is the number of indices here. base_vertex is added to each index after it
        // is read, so 16-bit indices can reach vertices beyond 65535.
        glDrawElementsBaseVertex(mode, GLsizei(request.vertex_count), index_type,
                                 reinterpret_cast<void*>(first), request.base_vertex);
    }

    void Present() override {
        Use();
        if (context_->HasWindow()) {
            // The back buffer keeps its size; a window shown smaller (scaled to fit the desktop)
            // gets the picture scaled to its drawable.
            int shown_width = 0, shown_height = 0;
            context_->DrawableSize(&shown_width, &shown_height);
            // Without a usable drawable size the back buffer's own size is taken, which makes the
            // blit a copy without scaling.
            if (shown_width <= 0 || shown_height <= 0) {
                shown_width = int(width_);
                shown_height = int(height_);
            }
            // Equal sizes are copied exactly with nearest filtering; linear filtering is kept for
            // a real resize, such as 1280 x 720 shown at 960 x 540.
            bool same = uint32_t(shown_width) == width_ && uint32_t(shown_height) == height_;
            // back_fbo_ is named as the source, so the back buffer is shown whatever SetTargets
            // has attached for drawing. Framebuffer 0 is the window; giving its y range as
            // shown_height down to 0 flips the rows, as its row 0 is at the bottom.
            glBlitNamedFramebuffer(back_fbo_, 0, 0, 0, GLint(width_), GLint(height_), 0, GLint(shown_height),
                                   GLint(shown_width), 0, GL_COLOR_BUFFER_BIT, same ? GL_NEAREST : GL_LINEAR);
            context_->Swap();
        } else {
            glFlush();
        }
    }

    // Uploads buffer->bytes as the first contents and leaves the GL name in buffer->backend for
    // BufferName. The usage is a hint to the driver about how often the data will change.
    void CreateBuffer(BufferData* buffer) override {
        Use();
        GLuint name = 0;
        glCreateBuffers(1, &name);
        glNamedBufferData(name, GLsizeiptr(buffer->bytes.size()), buffer->bytes.data(),
                          (buffer->usage & kGfxUsageDynamic) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        buffer->backend = reinterpret_cast<void*>(uintptr_t(name));
    }

    void DestroyBuffer(BufferData* buffer) override {
        Use();
        GLuint name = BufferName(buffer);
        if (name)
            glDeleteBuffers(1, &name);
        // From now on BufferName gives 0, so a repeated call deletes nothing.
        buffer->backend = nullptr;
    }

    // Sends a changed range of the CPU copy, which must already hold the new data; offset + size
    // has to stay within buffer->bytes.
    void UpdateBuffer(BufferData* buffer, uint32_t offset, uint32_t size, bool) override {
        Use();
        glNamedBufferSubData(BufferName(buffer), offset, size, buffer->bytes.data() + offset);
    }

    // Chooses storage and upload path by format: block formats stay compressed when S3TC is
    // available and are decoded to RGBA8 otherwise, and the rest goes through GlFormatOf. The
    // storage is immutable, so size and level count are fixed here and only the contents can
    // change later.
    void CreateTexture(TextureImpl* texture) override {
        Use();
        auto* made = new GlTexture;
        if (FormatBlockBytes(texture->format())) {
            const GLint rgba[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
            made->format =
                GlFormat{GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {rgba[0], rgba[1], rgba[2], rgba[3]}};
            if (s3tc_) {
                made->compressed = CompressedFormatOf(texture->format());
                made->format.internal = made->compressed;
            } else {
                made->decoded = true;
            }
        } else {
            GlFormatOf(texture->format(), &made->format);
            // Textures with this usage get their contents from rendering or clearing, so
            // UpdateTextureLevel passes over them.
            made->depth = (texture->usage() & kGfxUsageDepthStencil) != 0;
        }
        glCreateTextures(GL_TEXTURE_2D, 1, &made->name);
        glTextureStorage2D(made->name, GLsizei(texture->GetLevelCount()), made->format.internal,
                           GLsizei(texture->width()), GLsizei(texture->height()));
        // The swizzle is a property of the texture, so generated and caller's shaders alike see
        // the device's channel layout without knowing how it is stored.
        glTextureParameteriv(made->name, GL_TEXTURE_SWIZZLE_RGBA, made->format.swizzle);
        // Limits sampling to levels that exist: a texture of four levels has 3 as its highest.
        glTextureParameteri(made->name, GL_TEXTURE_MAX_LEVEL, GLint(texture->GetLevelCount()) - 1);
        // Has to be set before the loop, because UpdateTextureLevel fetches the GL object from it.
        texture->backend = made;
        for (uint32_t level = 0; level < texture->GetLevelCount(); ++level)
            UpdateTextureLevel(texture, level);
    }

    void DestroyTexture(TextureImpl* texture) override {
        Use();
        auto* gl = static_cast<GlTexture*>(texture->backend);
        if (!gl)
            return;
        glDeleteTextures(1, &gl->name);
        delete gl;
        texture->backend = nullptr;
    }

    // Sends one whole level from the CPU copy, along the path CreateTexture chose. The rows have
    // to follow each other without gaps, as Init sets an unpack alignment of 1.
    void UpdateTextureLevel(TextureImpl* texture, uint32_t level) override {
        Use();
        auto* gl = static_cast<GlTexture*>(texture->backend);
        const TextureImpl::Level& data = texture->level(level);
        if (gl->depth)
            return;
        if (gl->compressed) {
            // Compressed data is described by its byte size instead of a pixel layout, and the
            // format has to be the one the storage was made with.
            glCompressedTextureSubImage2D(gl->name, GLint(level), 0, 0, GLsizei(data.width),
                                          GLsizei(data.height), gl->compressed, GLsizei(data.memory.size()),
                                          data.memory.data());
            return;
        }
        if (gl->decoded) {
            // Describes this level as an image of its own that starts at byte 0, so the decoder is
            // asked for level 0 whichever level is being updated.
            GfxImageDesc desc{};
            desc.width = data.width;
            desc.height = data.height;
            desc.level_count = 1;
            desc.format = texture->format();
            desc.pixel.kind = kGfxImageKindCompressed;
            desc.pixel.four_cc = texture->format();
            desc.levels[0] = GfxImageLevel{data.width, data.height, 0, data.memory.size()};
            // Decoded texels take four bytes each, so a 16 x 8 level needs 512. When decoding
            // fails, the GL level keeps its former contents.
            std::vector<uint8_t> rgba(size_t(data.width) * data.height * 4);
            if (!GfxImageLevelToRgba8(desc, data.memory.data(), data.memory.size(), 0, rgba.data()))
                return;
            glTextureSubImage2D(gl->name, GLint(level), 0, 0, GLsizei(data.width), GLsizei(data.height),
                                GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
            return;
        }
        glTextureSubImage2D(gl->name, GLint(level), 0, 0, GLsizei(data.width), GLsizei(data.height),
                            gl->format.format, gl->format.type, data.memory.data());
    }

    // For a format GlFormatOf does not know, this returns before making a GL object and leaves
    // surface->backend as it was.
    void CreateSurface(SurfaceImpl* surface) override {
        Use();
        GlFormat format;
        if (!GlFormatOf(surface->format(), &format))
            return;
        auto* made = new GlSurface;
        // Being a texture and not a renderbuffer, the surface can be attached like a texture
        // level, and CopyDepth can sample it when it holds depth.
        glCreateTextures(GL_TEXTURE_2D, 1, &made->name);
        glTextureStorage2D(made->name, 1, format.internal, GLsizei(surface->width()),
                           GLsizei(surface->height()));
        surface->backend = made;
    }

    void DestroySurface(SurfaceImpl* surface) override {
        Use();
        auto* gl = static_cast<GlSurface*>(surface->backend);
        if (!gl)
            return;
        glDeleteTextures(1, &gl->name);
        delete gl;
        surface->backend = nullptr;
    }

    // Attaches the pair of surfaces that Clear and Draw work on. Texture 0 detaches, so a null
    // colour leaves the framebuffer without one.
    void SetTargets(SurfaceImpl* color, SurfaceImpl* depth) override {
        Use();
        GLint level = 0;
        glNamedFramebufferTexture(draw_fbo_, GL_COLOR_ATTACHMENT0, TextureOf(color, &level), level);
        // Depth and stencil are both detached first. Otherwise a change from a depth-stencil
        // surface to a depth-only one would leave the old stencil attached beside the new depth.
        glNamedFramebufferTexture(draw_fbo_, GL_DEPTH_STENCIL_ATTACHMENT, 0, 0);
        // Clear and ApplyRasterState check these flags, so depth or stencil work asked for without
        // a matching attachment is left out.
        has_depth_ = depth != nullptr;
        has_stencil_ = depth && DepthHasStencil(depth->format());
        if (depth)
            glNamedFramebufferTexture(draw_fbo_,
                                      has_stencil_ ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                      TextureOf(depth, &level), level);
        glBindFramebuffer(GL_FRAMEBUFFER, draw_fbo_);
    }

    // Depth sources go through the compute copy, where linear plays no part; colour goes through a
    // framebuffer blit, which also scales when the rectangles differ in size.
    void StretchRect(SurfaceImpl* source, const GfxRect& from, SurfaceImpl* dest, const GfxRect& to,
                     bool linear) override {
        Use();
        if (source->is_depth()) {
            CopyDepth(source, from, dest, to);
            return;
        }
        GLint level = 0;
        glNamedFramebufferTexture(read_fbo_, GL_COLOR_ATTACHMENT0, TextureOf(source, &level), level);
        glNamedFramebufferTexture(copy_fbo_, GL_COLOR_ATTACHMENT0, TextureOf(dest, &level), level);
        glNamedFramebufferReadBuffer(read_fbo_, GL_COLOR_ATTACHMENT0);
        glNamedFramebufferDrawBuffer(copy_fbo_, GL_COLOR_ATTACHMENT0);
        // Copies ignore the scissor test and the colour write mask.
        glDisable(GL_SCISSOR_TEST);
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glBlitNamedFramebuffer(read_fbo_, copy_fbo_, from.left, from.top, from.right, from.bottom, to.left,
                               to.top, to.right, to.bottom, GL_COLOR_BUFFER_BIT,
                               linear ? GL_LINEAR : GL_NEAREST);
        // A texture deleted while attached to a framebuffer that is not bound stays alive, so the
        // attachments are dropped as soon as the copy is issued.
        glNamedFramebufferTexture(read_fbo_, GL_COLOR_ATTACHMENT0, 0, 0);
        glNamedFramebufferTexture(copy_fbo_, GL_COLOR_ATTACHMENT0, 0, 0);
    }

    // The depth copy: a compute pass reads the depth texture by nearest sampling and writes the
    // depth into both channels of the G16R16F destination. It binds nothing the draws rely on
    // (a texture unit past the sampler stages, image unit 0, the program only for the dispatch).
    void CopyDepth(SurfaceImpl* source, const GfxRect& from, SurfaceImpl* dest, const GfxRect& to) {
        // Built at the first depth copy and kept until Shutdown. After a failed build the next
        // copy tries again.
        if (!depth_copy_program_) {
            // Each invocation writes one destination pixel p, and the centre of p is scaled to the
            // source. From a width of 4 to a width of 8, p.x = 7 reads 7.5 * 4 / 8 = 3.75, which
            // is texel 3. The early return drops invocations beyond the rectangle when its size is
            // not a multiple of 8.
            static const char kText[] =
                "#version 450 core\n"
                "layout(local_size_x = 8, local_size_y = 8) in;\n"
                "layout(binding = 31) uniform sampler2D s_Depth;\n"
                "layout(binding = 0, rg16f) writeonly uniform image2D i_Dest;\n"
                "uniform ivec4 u_From;\n" // left, top, width, height
                "uniform ivec4 u_To;\n"
                "void main() {\n"
                "    ivec2 p = ivec2(gl_GlobalInvocationID.xy);\n"
                "    if (p.x >= u_To.z || p.y >= u_To.w) return;\n"
                "    ivec2 q = u_From.xy + ivec2((vec2(p) + 0.5) * vec2(u_From.zw) / vec2(u_To.zw));\n"
                "    float d = texelFetch(s_Depth, q, 0).r;\n"
                "    imageStore(i_Dest, u_To.xy + p, vec4(d, d, 0.0, 1.0));\n"
                "}\n";
            depth_copy_program_ = Link(GL_COMPUTE_SHADER, kText, nullptr);
            if (!depth_copy_program_) {
                DebugOutput("gfx: the depth copy cannot be made\n");
                return;
            }
        }
        GLint source_level = 0, dest_level = 0;
        GLuint depth = TextureOf(source, &source_level);
        GLuint target = TextureOf(dest, &dest_level);
        if (!depth || !target)
            return;
        // Has to equal the binding of s_Depth in the shader text.
        constexpr GLuint kUnit = 31;
        glBindTextureUnit(kUnit, depth);
        glBindSampler(kUnit, 0);
        glBindImageTexture(0, target, dest_level, GL_FALSE, 0, GL_WRITE_ONLY, GL_RG16F);
        glProgramUniform4i(depth_copy_program_, glGetUniformLocation(depth_copy_program_, "u_From"),
                           from.left, from.top, from.right - from.left, from.bottom - from.top);
        GLint w = to.right - to.left, h = to.bottom - to.top;
        glProgramUniform4i(depth_copy_program_, glGetUniformLocation(depth_copy_program_, "u_To"), to.left,
                           to.top, w, h);
        glUseProgram(depth_copy_program_);
        // A group covers 8 x 8 pixels, so the counts are rounded up: a width of 20 gives 27 / 8 =
        // 3 groups, or 24 columns, of which the shader skips the last 4.
        glDispatchCompute(GLuint(w + 7) / 8, GLuint(h + 7) / 8, 1);
        // A program set with glUseProgram takes precedence over the bound pipeline, so without
        // this the following draws would not use their own stages.
        glUseProgram(0);
        // Image writes are not ordered with later reads by themselves; the barrier makes them
        // visible to the sampling, blits and draws that follow.
        glMemoryBarrier(GL_ALL_BARRIER_BITS);
        glBindImageTexture(0, 0, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RG16F);
        glBindTextureUnit(kUnit, 0);
    }

    // Goes through copy_fbo_, so the targets set for drawing stay attached. As in Clear, the
    // scissor limits the fill to the rectangle, and the colour mask is opened because a clear
    // would obey it.
    void ColorFill(SurfaceImpl* surface, const GfxRect& rect, uint32_t color) override {
        Use();
        GLint level = 0;
        glNamedFramebufferTexture(copy_fbo_, GL_COLOR_ATTACHMENT0, TextureOf(surface, &level), level);
        glNamedFramebufferDrawBuffer(copy_fbo_, GL_COLOR_ATTACHMENT0);
        glEnable(GL_SCISSOR_TEST);
        glScissor(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        const GLfloat rgba[4] = {float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                                 float(color & 0xFF) / 255.0f, float(color >> 24) / 255.0f};
        glClearNamedFramebufferfv(copy_fbo_, GL_COLOR, 0, rgba);
        glNamedFramebufferTexture(copy_fbo_, GL_COLOR_ATTACHMENT0, 0, 0);
    }

    // Reads the whole surface, row 0 first, and starts a new row in out every pitch bytes; pitch
    // has to be at least the bytes of one row. For a format GlFormatOf does not know, out stays
    // untouched.
    void ReadRenderTarget(SurfaceImpl* surface, uint8_t* out, uint32_t pitch) override {
        Use();
        GlFormat format;
        if (!GlFormatOf(surface->format(), &format))
            return;
        GLint level = 0;
        glNamedFramebufferTexture(read_fbo_, GL_COLOR_ATTACHMENT0, TextureOf(surface, &level), level);
        // glReadPixels takes its framebuffer only from the read binding, so read_fbo_ is bound for
        // the call and draw_fbo_ is put back afterwards.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, read_fbo_);
        glNamedFramebufferReadBuffer(read_fbo_, GL_COLOR_ATTACHMENT0);
        uint32_t row_bytes = surface->width() * FormatBytes(surface->format());
        // The pixels are read without gaps first, since pitch may be larger than a row: 100 pixels
        // of 4 bytes make rows of 400 bytes, which are then copied to 0, pitch, 2 * pitch and so
        // on.
        std::vector<uint8_t> rows(size_t(row_bytes) * surface->height());
        glReadPixels(0, 0, GLsizei(surface->width()), GLsizei(surface->height()), format.format, format.type,
                     rows.data());
        for (uint32_t y = 0; y < surface->height(); ++y)
            std::memcpy(out + size_t(y) * pitch, rows.data() + size_t(y) * row_bytes, row_bytes);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, draw_fbo_);
        glNamedFramebufferTexture(read_fbo_, GL_COLOR_ATTACHMENT0, 0, 0);
    }

    // Links the text as given, and only that result decides success and fills error. A pixel
    // shader is then linked again with an alpha test added; if that does not work out, the plain
    // program stays and alpha_func remains -1, so PixelProgram sets no test on it.
    bool CreateProgram(Program* program, std::string* error) override {
        Use();
        GLuint name = Link(program->stage ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER, program->text, error);
        if (!name)
            return false;
        auto* made = new GlProgram;
        made->name = name;
        if (program->stage == 1) {
            // Pixel shaders get the alpha test after their entry, driven by two uniforms.
            std::string wrapped = WithAlphaTest(name, program->text);
            GLuint tested = wrapped.empty() ? 0 : Link(GL_FRAGMENT_SHADER, wrapped, nullptr);
            if (tested) {
                // The plain program has served to find the name of the colour output and is
                // replaced by the wrapped one.
                glDeleteProgram(name);
                made->name = tested;
                made->alpha_func = glGetUniformLocation(tested, "vt_AlphaFunc");
                made->alpha_ref = glGetUniformLocation(tested, "vt_AlphaRef");
            }
        }
        program->backend = made;
        return true;
    }

    void DestroyProgram(Program* program) override {
        Use();
        auto* gl = static_cast<GlProgram*>(program->backend);
        if (!gl)
            return;
        glDeleteProgram(gl->name);
        delete gl;
        program->backend = nullptr;
    }

    // Writes into the named program without making it current. data holds count values of gl_type
    // one after another, and the type has to suit the uniform's declaration. A name the linked
    // program does not have is ignored.
    void SetUniform(Program* program, const std::string& name, uint32_t gl_type, uint32_t count,
                    const void* data) override {
        Use();
        auto* gl = static_cast<GlProgram*>(program->backend);
        auto it = gl->locations.find(name);
        if (it == gl->locations.end())
            it = gl->locations.emplace(name, glGetUniformLocation(gl->name, name.c_str())).first;
        GLint location = it->second;
        if (location < 0)
            return;
        const auto* f = static_cast<const GLfloat*>(data);
        const auto* i = static_cast<const GLint*>(data);
        GLsizei n = GLsizei(count);
        switch (gl_type) {
        case GL_FLOAT:
            glProgramUniform1fv(gl->name, location, n, f);
            break;
        case GL_FLOAT_VEC2:
            glProgramUniform2fv(gl->name, location, n, f);
            break;
        case GL_FLOAT_VEC3:
            glProgramUniform3fv(gl->name, location, n, f);
            break;
        case GL_FLOAT_VEC4:
            glProgramUniform4fv(gl->name, location, n, f);
            break;
        case GL_FLOAT_MAT2:
            // GL_FALSE means that matrices are taken as stored, column after column; the same
            // holds for the other sizes.
            glProgramUniformMatrix2fv(gl->name, location, n, GL_FALSE, f);
            break;
        case GL_FLOAT_MAT3:
            glProgramUniformMatrix3fv(gl->name, location, n, GL_FALSE, f);
            break;
        case GL_FLOAT_MAT4:
            glProgramUniformMatrix4fv(gl->name, location, n, GL_FALSE, f);
            break;
        case GL_FLOAT_MAT4x3:
            glProgramUniformMatrix4x3fv(gl->name, location, n, GL_FALSE, f);
            break;
        case GL_FLOAT_MAT3x4:
            glProgramUniformMatrix3x4fv(gl->name, location, n, GL_FALSE, f);
            break;
        case GL_INT:
        case GL_BOOL:
            glProgramUniform1iv(gl->name, location, n, i);
            break;
        case GL_INT_VEC2:
        case GL_BOOL_VEC2:
            glProgramUniform2iv(gl->name, location, n, i);
            break;
        case GL_INT_VEC3:
        case GL_BOOL_VEC3:
            glProgramUniform3iv(gl->name, location, n, i);
            break;
        case GL_INT_VEC4:
        case GL_BOOL_VEC4:
            glProgramUniform4iv(gl->name, location, n, i);
            break;
        default:
            break; // samplers keep their layout binding
        }
    }

private:
    // The GL texture behind a colour or depth surface, and its level.
    GLuint TextureOf(SurfaceImpl* surface, GLint* level) {
        *level = 0;
        if (!surface)
            return 0;
        // The back buffer is the backend's own texture, a texture level shares the GL texture of
        // its parent, and standalone surfaces have one of their own. A surface without a GL object
        // gives 0.
        switch (surface->kind()) {
        case SurfaceImpl::kBackBuffer:
            return color_;
        case SurfaceImpl::kTextureLevel: {
            auto* gl = static_cast<GlTexture*>(surface->texture()->backend);
            *level = GLint(surface->level());
            return gl ? gl->name : 0;
        }
        case SurfaceImpl::kRenderTarget:
        case SurfaceImpl::kDepthStencil: {
            auto* gl = static_cast<GlSurface*>(surface->backend);
            return gl ? gl->name : 0;
        }
        default:
            return 0;
        }
    }

    // Every call works on this device's context, whichever was current before.
    void Use() {
        if (!context_->IsCurrent())
            context_->MakeCurrent();
    }

    // A linked separable program, or 0 (with the compiler's messages in `error`).
    static GLuint Link(GLenum stage, const std::string& text, std::string* error) {
        const char* source = text.c_str();
        // glCreateShaderProgramv compiles and links one stage as a separable program, the kind
        // glUseProgramStages requires. A compile error shows as a program that is not linked, with
        // the messages in its log; a result of 0 has no log at all, which LinkLog covers.
        GLuint name = glCreateShaderProgramv(stage, 1, &source);
        GLint linked = GL_FALSE;
        if (name)
            glGetProgramiv(name, GL_LINK_STATUS, &linked);
        if (linked)
            return name;
        // The log belongs to the program, so it is read before the program is deleted.
        if (error)
            *error = LinkLog(name);
        if (name)
            glDeleteProgram(name);
        return 0;
    }

    // The code text with its entry renamed and a main that runs the entry and then the alpha test
    // on the colour output at location 0; empty when the shader has no such vec4 output.
    static std::string WithAlphaTest(GLuint program, const std::string& text) {
        // The outputs are asked of the linked program instead of being searched for in the text,
        // so program has to be linked already.
        GLint outputs = 0;
        glGetProgramInterfaceiv(program, GL_PROGRAM_OUTPUT, GL_ACTIVE_RESOURCES, &outputs);
        std::string output;
        for (GLint i = 0; i < outputs; ++i) {
            const GLenum props[] = {GL_LOCATION, GL_TYPE};
            GLint values[2] = {-1, 0};
            glGetProgramResourceiv(program, GL_PROGRAM_OUTPUT, GLuint(i), 2, props, 2, nullptr, values);
            // Only a vec4 at location 0 will do, so an output at location 1 or one of another type
            // is passed over.
            if (values[0] != 0 || values[1] != GL_FLOAT_VEC4)
                continue;
            char name[256] = {};
            glGetProgramResourceName(program, GL_PROGRAM_OUTPUT, GLuint(i), sizeof name, nullptr, name);
            output = name;
        }
        // Array outputs are reported with a bracket, as in color[0]; such shaders are not wrapped.
        if (output.empty() || output.find('[') != std::string::npos)
            return std::string();
        // The entry point's line is the first "#define <entry> main" of the text.
        size_t line = 0;
        while (line < text.size()) {
            size_t end = text.find('\n', line);
            if (end == std::string::npos)
                return std::string();
            std::string current = text.substr(line, end - line);
            // A match is the 8 characters of "#define ", a name without spaces and the 5
            // characters of " main", hence more than 13 in all. "#define PSMain main" has 19, and
            // the name is the 6 characters from position 8.
            if (current.compare(0, 8, "#define ") == 0 && current.size() > 13 &&
                current.compare(current.size() - 5, 5, " main") == 0 &&
                current.find(' ', 8) == current.size() - 5) {
                std::string entry = current.substr(8, current.size() - 13);
                // The shader's entry becomes vt_entry, and the new main runs it, reads the colour
                // output back and may discard the pixel. Alpha is rounded to a whole number from 0
                // to 255 to match the reference: 0.5 gives floor(128.0) = 128. Functions 2 to 7
                // compare, 1 fails every pixel, and other values pass every pixel.
                return text.substr(0, line) + "#define " + entry + " vt_entry\n" + text.substr(end + 1) +
                       "#undef main\n"
                       "uniform int vt_AlphaFunc;\n"
                       "uniform float vt_AlphaRef;\n"
                       "void main() {\n"
                       "    vt_entry();\n"
                       "    float a = floor(clamp(" +
                       output +
                       ".a, 0.0, 1.0) * 255.0 + 0.5), r = vt_AlphaRef;\n"
                       "    bool pass = vt_AlphaFunc == 2 ? a < r : vt_AlphaFunc == 3 ? a == r :\n"
                       "                vt_AlphaFunc == 4 ? a <= r : vt_AlphaFunc == 5 ? a > r :\n"
                       "                vt_AlphaFunc == 6 ? a != r : vt_AlphaFunc == 7 ? a >= r : "
                       "vt_AlphaFunc != 1;\n"
                       "    if (!pass) discard;\n"
                       "}\n";
            }
            line = end + 1;
        }
        return std::string();
    }

    static std::string LinkLog(GLuint program) {
        if (!program)
            return "the shader does not compile";
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        // The reported length includes the closing zero, so the string is cut at the first zero
        // afterwards. A program without messages reports 0, and one byte is set aside even then.
        std::string log(size_t(std::max(length, 1)), '\0');
        glGetProgramInfoLog(program, length, nullptr, &log[0]);
        log.resize(std::strlen(log.c_str()));
        return log;
    }

    // A generated program, linked once per distinct text.
    GLuint Generated(GLenum stage, const std::string& text) {
        // The whole source is the key. Values that change from draw to draw therefore belong in
        // uniforms; written into the text, each new value would link another program.
        auto it = generated_.find(text);
        if (it != generated_.end())
            return it->second;
        const char* source = text.c_str();
        GLuint name = glCreateShaderProgramv(stage, 1, &source);
        GLint linked = GL_FALSE;
        glGetProgramiv(name, GL_LINK_STATUS, &linked);
        if (!linked) {
            DebugOutput(("gfx: generated program does not link: " + LinkLog(name) + "\n").c_str());
            glDeleteProgram(name);
            name = 0;
        }
        // A failure is stored as well, as 0, so the same text is not compiled and reported again
        // at every draw.
        generated_[text] = name;
        return name;
    }

    // Stages 0 to 2 with a bound texture and the count-2 texture-transform flag run their
    // coordinates through texture transform 16 + stage (the stages the pixel program samples).
    bool StageTransformed(uint32_t stage) const {
        // VertexProgram and PixelProgram both ask here, so the v_StageCoord output of one and the
        // input of the other appear together.
        if (stage > 2)
            return false;
        // The pixel program stops at the first stage whose colour operation is disabled, so a
        // transform behind such a stage would not be read. Stage 2 thus counts only when stages 0,
        // 1 and 2 are all enabled.
        for (uint32_t s = 0; s <= stage; ++s)
            if (core_->stage_state(s, kTssColorOp) == kGfxTopDisable)
                return false;
        return core_->texture(stage) &&
               core_->stage_state(stage, kTssTextureTransformFlags) == kGfxTtffCount2;
    }

    // Point sprites replace every stage's coordinates with the sprite's own.
    bool DrawsSprites(uint32_t type) const {
        return type == kGfxPtPointList && core_->render_state(kRsPointSpriteEnable) != 0;
    }

    // Float states are kept as raw 32-bit patterns, so the bits are copied and not converted:
    // 0x3F800000 is 1.0. Infinity and NaN become 0 before they can reach GL or a shader.
    static float StateFloat(uint32_t bits) {
        float value;
        std::memcpy(&value, &bits, 4);
        return std::isfinite(value) ? value : 0.0f;
    }

    // Turns 0xAARRGGBB into r, g, b, a from 0 to 1: 0x80FF0000 gives (1, 0, 0, 0.502).
    static void ColorOf(uint32_t argb, float* rgba) {
        rgba[0] = float((argb >> 16) & 0xFF) / 255.0f;
        rgba[1] = float((argb >> 8) & 0xFF) / 255.0f;
        rgba[2] = float(argb & 0xFF) / 255.0f;
        rgba[3] = float(argb >> 24) / 255.0f;
    }

    // The lighting part of the generated vertex program: colours from the enabled lights, the
    // material (or the vertex colours the material sources pick) and the ambient state, computed
    // in world x view space. Sets the uniforms it declares on `name` afterwards (SetLightUniforms).
    std::string LightingText(bool color0, bool color1) const {
        bool colour_vertex = core_->render_state(kRsColorVertex) != 0;
        // A material colour comes from the vertex only when vertex colours are enabled, the state
        // picks that colour and the declaration has it. This keeps the text from naming an input
        // that VertexProgram has not declared.
        auto source = [&](uint32_t state, const char* material) {
            uint32_t value = core_->render_state(state);
            if (colour_vertex && value == kGfxMcsColor1 && color0)
                return std::string("a_Color0");
            if (colour_vertex && value == kGfxMcsColor2 && color1)
                return std::string("a_Color1");
            return std::string(material);
        };
        bool specular = core_->render_state(kRsSpecularEnable) != 0;
        // P and N are the position and normal in view space. The inverse transpose keeps normals
        // at right angles to the surface when the matrix scales unevenly.
        std::string text = "    vec3 P = (vt_WorldView * vec4(a_Position.xyz, 1.0)).xyz;\n"
                           "    vec3 N = transpose(inverse(mat3(vt_WorldView))) * a_Normal.xyz;\n";
        // A zero normal is left as it is, since normalising it would divide by zero.
        if (core_->render_state(kRsNormalizeNormals))
            text += "    N = length(N) > 0.0 ? normalize(N) : N;\n";
        // md, ma, ms and me are the diffuse, ambient, specular and emissive colours; slots 0 to 3
        // follow the order in which SetLightUniforms fills vt_Material. V points from the surface
        // to the eye, which sits at the origin of view space.
        text += "    vec4 md = " + source(kRsDiffuseMaterialSource, "vt_Material[0]") +
                ";\n"
                "    vec4 ma = " +
                source(kRsAmbientMaterialSource, "vt_Material[1]") +
                ";\n"
                "    vec4 ms = " +
                source(kRsSpecularMaterialSource, "vt_Material[2]") +
                ";\n"
                "    vec4 me = " +
                source(kRsEmissiveMaterialSource, "vt_Material[3]") +
                ";\n"
                "    vec3 diffuse = vec3(0.0), ambient = vec3(0.0), specular = vec3(0.0);\n"
                "    vec3 V = length(P) > 0.0 ? -normalize(P) : vec3(0.0, 0.0, 1.0);\n";
        // The lights are unrolled into the text: disabled ones add no code, and the set of enabled
        // lights with their kinds becomes part of the key under which Generated keeps the program.
        for (uint32_t i = 0; i < kGfxMaxLights; ++i) {
            if (!core_->light_enabled(i))
                continue;
            text += "    {\n";
            // A directional light has a fixed direction and no falloff. For the others k is one
            // over the attenuation polynomial: with factors (1, 0, 0.25) and d = 2 it is 1 / (1 +
            // 0.25 * 4) = 0.5. Beyond the range k is 0, and a polynomial that is not above 0 gives
            // 1.
            if (core_->light(i).type == kGfxLightDirectional)
                text += Format("        vec3 L = vt_LightDirection[%u];\n"
                               "        float k = 1.0;\n",
                               i);
            else // spot lights shine as point lights
                text += Format("        vec3 toward = vt_LightPosition[%u] - P;\n"
                               "        float d = length(toward);\n"
                               "        vec3 L = d > 0.0 ? toward / d : vec3(0.0);\n"
                               "        vec4 att = vt_LightAttenuation[%u];\n"
                               "        float den = att.x + att.y * d + att.z * d * d;\n"
                               "        float k = d > att.w ? 0.0 : den > 0.0 ? 1.0 / den : 1.0;\n",
                               i, i);
            // The ambient share ignores the angle to the light, while the diffuse share is scaled
            // by nl, which is held at 0 for surfaces facing away.
            text += Format("        float nl = max(dot(N, L), 0.0);\n"
                           "        ambient += vt_LightAmbient[%u].rgb * k;\n"
                           "        diffuse += vt_LightDiffuse[%u].rgb * nl * k;\n",
                           i, i);
            // The highlight uses the direction halfway between light and eye and appears only on
            // the lit side. A power of 0 gives 1.0 directly, because GLSL leaves pow(0, 0)
            // undefined.
            if (specular)
                text +=
                    Format("        if (nl > 0.0) {\n"
                           "            float nh = max(dot(N, normalize(L + V)), 0.0);\n"
                           "            float power = vt_Material[4].x;\n"
                           "            specular += vt_LightSpecular[%u].rgb * (power > 0.0 ? pow(nh, power) "
                           ": 1.0) * k;\n"
                           "        }\n",
                           i);
            text += "    }\n";
        }
        // The sums are clamped per vertex, before interpolation. Specular light travels apart in
        // v_Color1, so the pixel stage can add it after texturing. Light does not touch alpha,
        // which comes from the diffuse and specular sources.
        text +=
            "    v_Color0 = vec4(clamp(me.rgb + ma.rgb * (vt_Ambient.rgb + ambient) + md.rgb * diffuse, 0.0, "
            "1.0), clamp(md.a, 0.0, 1.0));\n"
            "    v_Color1 = vec4(clamp(ms.rgb * specular, 0.0, 1.0), clamp(ms.a, 0.0, 1.0));\n";
        return text;
    }

    // For programs whose text includes LightingText. Disabled lights are uploaded too, so that
    // array positions equal the light numbers written into the text.
    void SetLightUniforms(GLuint name) {
        const GfxMaterial& m = core_->material();
        // Five vec4s in the order LightingText indexes them; the power is the x of the last, and
        // the zeros fill that slot up.
        const float material[20] = {m.diffuse.r,  m.diffuse.g,  m.diffuse.b,  m.diffuse.a,  m.ambient.r,
                                    m.ambient.g,  m.ambient.b,  m.ambient.a,  m.specular.r, m.specular.g,
                                    m.specular.b, m.specular.a, m.emissive.r, m.emissive.g, m.emissive.b,
                                    m.emissive.a, m.power,      0.0f,         0.0f,         0.0f};
        glProgramUniform4fv(name, glGetUniformLocation(name, "vt_Material"), 5, material);
        float ambient[4];
        ColorOf(core_->render_state(kRsAmbient), ambient);
        glProgramUniform4fv(name, glGetUniformLocation(name, "vt_Ambient"), 1, ambient);
        float diffuse[4 * kGfxMaxLights] = {}, specular[4 * kGfxMaxLights] = {}, amb[4 * kGfxMaxLights] = {};
        float position[3 * kGfxMaxLights] = {}, direction[3 * kGfxMaxLights] = {},
                           attenuation[4 * kGfxMaxLights] = {};
        const float* view = core_->transform(kGfxTsView);
        for (uint32_t i = 0; i < kGfxMaxLights; ++i) {
            const GfxLight& l = core_->light(i);
            const GfxColorValue* colours[3] = {&l.diffuse, &l.specular, &l.ambient};
            float* outs[3] = {diffuse, specular, amb};
            for (int c = 0; c < 3; ++c) {
                outs[c][4 * i + 0] = colours[c]->r;
                outs[c][4 * i + 1] = colours[c]->g;
                outs[c][4 * i + 2] = colours[c]->b;
                outs[c][4 * i + 3] = colours[c]->a;
            }
            // Row vectors: p x view (with translation), d x view (without); the direction
            // uniform points toward the light.
            float d[3] = {0.0f, 0.0f, 0.0f};
            for (int col = 0; col < 3; ++col) {
                // The translation sits in elements 12 to 14. With a view that only moves by (0, 0,
                // 5), a light at (1, 2, 3) comes to (1, 2, 8), while a direction of (0, 0, 1)
                // ignores the move and is turned round to (0, 0, -1).
                float p = view[12 + col];
                for (int k = 0; k < 3; ++k) {
                    p += l.position[k] * view[k * 4 + col];
                    d[col] -= l.direction[k] * view[k * 4 + col];
                }
                position[3 * i + col] = p;
            }
            float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            // A zero direction stays zero instead of being divided by its length; nl is then 0 and
            // the light adds only its ambient share.
            for (int col = 0; col < 3; ++col)
                direction[3 * i + col] = length > 0.0f ? d[col] / length : 0.0f;
            attenuation[4 * i + 0] = l.attenuation0;
            attenuation[4 * i + 1] = l.attenuation1;
            attenuation[4 * i + 2] = l.attenuation2;
            attenuation[4 * i + 3] = l.range;
        }
        GLsizei n = GLsizei(kGfxMaxLights);
        glProgramUniform4fv(name, glGetUniformLocation(name, "vt_LightDiffuse"), n, diffuse);
        glProgramUniform4fv(name, glGetUniformLocation(name, "vt_LightSpecular"), n, specular);
        glProgramUniform4fv(name, glGetUniformLocation(name, "vt_LightAmbient"), n, amb);
        glProgramUniform3fv(name, glGetUniformLocation(name, "vt_LightPosition"), n, position);
        glProgramUniform3fv(name, glGetUniformLocation(name, "vt_LightDirection"), n, direction);
        glProgramUniform4fv(name, glGetUniformLocation(name, "vt_LightAttenuation"), n, attenuation);
    }

    // Returns the caller's vertex program when one is set. Otherwise it writes GLSL for this
    // declaration, primitive type and set of states, gets the program from Generated and fills its
    // uniforms. Choices shape the text, while matrices, lights, viewport and sizes are uniforms. A
    // result of 0 makes Draw give up.
    GLuint VertexProgram(DeclarationImpl* declaration, uint32_t type) {
        if (Program* program = core_->vertex_program())
            return static_cast<GlProgram*>(program->backend)->name;
        bool pretransformed = false, color0 = false, color1 = false, normal = false;
        int texcoords[8] = {}; // component count per coordinate set
        for (const GfxVertexElement& e : declaration->elements) {
            if (e.usage == kDeclUsagePositionT && e.usage_index == 0)
                pretransformed = true;
            if (e.usage == kDeclUsageNormal && e.usage_index == 0)
                normal = true;
            if (e.usage == kDeclUsageColor && e.usage_index == 0)
                color0 = true;
            if (e.usage == kDeclUsageColor && e.usage_index == 1)
                color1 = true;
            // The component count decides later how w is filled and how the set enters a texture
            // transform; 0 means the set is absent and gets neither input nor output.
            if (e.usage == kDeclUsageTexCoord && e.usage_index < 8)
                texcoords[e.usage_index] = AttribFormatOf(e.type).size;
        }
        // Vertices without a normal are not lit: their colours pass as they are.
        bool lit = core_->render_state(kRsLighting) && normal && !pretransformed;
        bool points = type == kGfxPtPointList;
        // Scaling works from the distance to the eye, which cannot be had from vertices that are
        // already transformed.
        bool scaled = points && !pretransformed && core_->render_state(kRsPointScaleEnable);
        std::string text = "#version 450 core\n"
                           "layout(location = 0) in vec4 a_Position;\n";
        // A separable vertex program has to redeclare gl_PerVertex with the built-in outputs it
        // writes, so gl_PointSize is listed only for points.
        text += points ? "out gl_PerVertex { vec4 gl_Position; float gl_PointSize; };\n"
                       : "out gl_PerVertex { vec4 gl_Position; };\n";
        // Flat shading: each primitive takes the colours of its first vertex (the provoking vertex,
        // ApplyRasterState), when the pixel stage is generated too, so both sides agree.
        const char* colour_out = FlatShading() && !core_->pixel_program() ? "flat out" : "out";
        text += Format("layout(location = 0) %s vec4 v_Color0;\n"
                       "layout(location = 1) %s vec4 v_Color1;\n",
                       colour_out, colour_out);
        // The arrays have a literal size of 8, while LightingText and SetLightUniforms count up to
        // kGfxMaxLights, so the literal has to cover that constant.
        if (lit)
            text += "layout(location = 3) in vec4 a_Normal;\n"
                    "uniform mat4 vt_WorldView;\n"
                    "uniform vec4 vt_Material[5];\n" // diffuse, ambient, specular, emissive, (power)
                    "uniform vec4 vt_Ambient;\n"
                    "uniform vec4 vt_LightDiffuse[8], vt_LightSpecular[8], vt_LightAmbient[8];\n"
                    "uniform vec3 vt_LightPosition[8], vt_LightDirection[8];\n"
                    "uniform vec4 vt_LightAttenuation[8];\n"; // constant, linear, quadratic, range
        // Point scaling needs the world x view matrix too; with lighting on it is already
        // declared, and a second declaration would not compile.
        if (scaled && !lit)
            text += "uniform mat4 vt_WorldView;\n";
        if (points)
            text += "uniform vec4 vt_PointSize;\n"; // size, minimum, maximum
        if (scaled)
            text += "uniform vec3 vt_PointScale;\n";
        if (color0)
            text += "layout(location = 4) in vec4 a_Color0;\n";
        if (color1)
            text += "layout(location = 5) in vec4 a_Color1;\n";
        // Set n comes in at location 8 + n and goes out at 2 + n, behind the two colours: set 3
        // comes in at 11 and goes out at 5. Separately linked stages are matched by location, so
        // PixelProgram has to use the same output numbers.
        for (int n = 0; n < 8; ++n)
            if (texcoords[n])
                text += Format("layout(location = %d) in vec4 a_TexCoord%d;\n"
                               "layout(location = %d) out vec4 v_TexCoord%d;\n",
                               8 + n, n, 2 + n, n);
        bool transformed[3] = {};
        // Transformed coordinates take outputs 10 to 12, right after the eight plain sets. Sprites
        // need none, as they use gl_PointCoord.
        for (uint32_t s = 0; s < 3; ++s) {
            transformed[s] = StageTransformed(s) && !DrawsSprites(type);
            if (transformed[s])
                text += Format("uniform mat4 vt_TextureTransform%u;\n"
                               "layout(location = %u) out vec4 v_StageCoord%u;\n",
                               s, 10 + s, s);
        }
        text += "uniform vec4 vt_Viewport;\nuniform vec2 vt_DepthMap;\nuniform mat4 vt_Transform;\n"
                "void main() {\n";
        // Pre-transformed positions are in pixels, with 1 / w in the fourth component, so the
        // viewport mapping is undone here for GL to apply again. Adding 0.5 puts whole coordinates
        // on pixel centres: with a viewport 640 wide at 0, x = 319.5 gives 320 / 640 * 2 - 1 = 0,
        // the middle. Multiplying by w cancels GL's own division and keeps interpolation
        // perspective-correct.
        if (pretransformed)
            text += "    float w = a_Position.w != 0.0 ? 1.0 / a_Position.w : 1.0;\n"
                    "    vec2 ndc = vec2((a_Position.x + 0.5 - vt_Viewport.x) / vt_Viewport.z * 2.0 - 1.0,\n"
                    "                    1.0 - (a_Position.y + 0.5 - vt_Viewport.y) / vt_Viewport.w * 2.0);\n"
                    "    float z = (a_Position.z - vt_DepthMap.x) * vt_DepthMap.y;\n"
                    "    gl_Position = vec4(ndc * w, z * w, w);\n";
        else
            text += "    gl_Position = vt_Transform * vec4(a_Position.xyz, 1.0);\n";
        if (lit) {
            text += LightingText(color0, color1);
        } else {
            // The defaults are neutral: white for the colour that is usually multiplied, black for
            // the one that is added.
            text += color0 ? "    v_Color0 = a_Color0;\n" : "    v_Color0 = vec4(1.0);\n";
            text += color1 ? "    v_Color1 = a_Color1;\n" : "    v_Color1 = vec4(0.0, 0.0, 0.0, 1.0);\n";
        }
        // Sets with fewer than four components get w = 1; GL itself fills a missing y or z with 0.
        for (int n = 0; n < 8; ++n)
            if (texcoords[n])
                text += Format("    v_TexCoord%d = vec4(a_TexCoord%d.xyz, %s);\n", n, n,
                               texcoords[n] == 4 ? Format("a_TexCoord%d.w", n).c_str() : "1.0");
        for (uint32_t s = 0; s < 3; ++s) {
            if (!transformed[s])
                continue;
            // Two-component coordinates enter as (u, v, 1, 0), so the third row of the transform
            // moves them; three enter as (u, v, w, 1).
            uint32_t set = core_->stage_state(s, kTssTexCoordIndex) & 7;
            // The low three bits of the state choose the set. When the declaration lacks it, (0,
            // 0, 1, 0) is transformed instead, so only the third row of the matrix counts.
            int size = texcoords[set];
            std::string in = size == 4   ? Format("a_TexCoord%u", set)
                             : size == 3 ? Format("vec4(a_TexCoord%u.xyz, 1.0)", set)
                             : size > 0  ? Format("vec4(a_TexCoord%u.xy, 1.0, 0.0)", set)
                                         : std::string("vec4(0.0, 0.0, 1.0, 0.0)");
            // Only x and y of the product are used. With a matrix that doubles u and has 0.5 at
            // the start of its third row, u = 0.25 becomes 0.25 * 2 + 1 * 0.5 = 1.0.
            text += Format("    v_StageCoord%u = vec4((vt_TextureTransform%u * %s).xy, 0.0, 1.0);\n", s, s,
                           in.c_str());
        }
        if (points) {
            // A scaled size is relative to the viewport height and shrinks with distance: height
            // 480, size 0.1, factors (0, 0, 1) and eye distance 4 give 480 * 0.1 * sqrt(1 / 16) =
            // 12 pixels. A denominator that is not above 0 gives the maximum size.
            if (scaled)
                text +=
                    "    float eye = length((vt_WorldView * vec4(a_Position.xyz, 1.0)).xyz);\n"
                    "    float den = vt_PointScale.x + vt_PointScale.y * eye + vt_PointScale.z * eye * eye;\n"
                    "    float size = den > 0.0 ? vt_Viewport.w * vt_PointSize.x * sqrt(1.0 / den) : "
                    "vt_PointSize.z;\n";
            else
                text += "    float size = vt_PointSize.x;\n";
            // Both limits are raised to at least one pixel, so a minimum state of 0 does not let
            // points shrink away.
            text += "    gl_PointSize = clamp(size, max(vt_PointSize.y, 1.0), max(vt_PointSize.z, 1.0));\n";
        }
        text += "}\n";
        // The same program may serve draws with other values, so its uniforms are set again each
        // time from here on.
        GLuint name = Generated(GL_VERTEX_SHADER, text);
        if (!name)
            return 0;
        const GfxViewport& vp = core_->viewport();
        glProgramUniform4f(name, glGetUniformLocation(name, "vt_Viewport"), float(vp.x), float(vp.y),
                           float(vp.width), float(vp.height));
        // GL maps depth into min_z to max_z, so the shader first takes z out of that range: with
        // 0.2 to 0.7, z = 0.45 becomes 0.25 * 2 = 0.5, which GL turns back into 0.45. An empty
        // range uses a factor of 1 instead of dividing by zero.
        float range = vp.max_z - vp.min_z;
        glProgramUniform2f(name, glGetUniformLocation(name, "vt_DepthMap"), vp.min_z,
                           range > 0.0f ? 1.0f / range : 1.0f);
        if (!pretransformed) {
            // world x view x projection, handed over as stored (GLSL m * v is then v x M).
            float wv[16], wvp[16];
            Multiply(core_->transform(kGfxTsWorld), core_->transform(kGfxTsView), wv);
            Multiply(wv, core_->transform(kGfxTsProjection), wvp);
            glProgramUniformMatrix4fv(name, glGetUniformLocation(name, "vt_Transform"), 1, GL_FALSE, wvp);
            if (lit || scaled)
                glProgramUniformMatrix4fv(name, glGetUniformLocation(name, "vt_WorldView"), 1, GL_FALSE, wv);
        }
        if (lit)
            SetLightUniforms(name);
        for (uint32_t s = 0; s < 3; ++s)
            if (transformed[s])
                glProgramUniformMatrix4fv(
                    name, glGetUniformLocation(name, Format("vt_TextureTransform%u", s).c_str()), 1, GL_FALSE,
                    core_->transform(kGfxTsTexture0 + s));
        if (points) {
            glProgramUniform4f(name, glGetUniformLocation(name, "vt_PointSize"),
                               StateFloat(core_->render_state(kRsPointSize)),
                               StateFloat(core_->render_state(kRsPointSizeMin)),
                               StateFloat(core_->render_state(kRsPointSizeMax)), 0.0f);
            if (scaled)
                glProgramUniform3f(name, glGetUniformLocation(name, "vt_PointScale"),
                                   StateFloat(core_->render_state(kRsPointScaleA)),
                                   StateFloat(core_->render_state(kRsPointScaleB)),
                                   StateFloat(core_->render_state(kRsPointScaleC)));
        }
        return name;
    }

    // Row-major product in which a is applied first to a row vector. out must not overlap a or b,
    // since it is written while they are still being read.
    static void Multiply(const float* a, const float* b, float* out) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                float sum = 0.0f;
                for (int k = 0; k < 4; ++k)
                    sum += a[r * 4 + k] * b[k * 4 + c];
                out[r * 4 + c] = sum;
            }
    }

    // Gives the GLSL name that holds an argument. Only the low four bits choose the source, and an
    // unlisted one means the result so far. PixelProgram declares t0, t1 and so on only for stages
    // with a texture and replaces expressions that would name others.
    static std::string ArgText(uint32_t arg, uint32_t stage) {
        switch (arg & 0xF) {
        case kGfxTaDiffuse:
            return "v_Color0";
        case kGfxTaTexture:
            return Format("t%u", stage);
        case kGfxTaTFactor:
            return "vt_TFactor";
        case kGfxTaSpecular:
            return "v_Color1";
        default:
            return "current";
        }
    }

    // Works on operands of any equal width; PixelProgram passes .rgb and .a parts in turn.
    // Unlisted operations multiply, and the parentheses keep the result whole wherever it is
    // inserted.
    static std::string OpText(uint32_t op, const std::string& a, const std::string& b) {
        switch (op) {
        case kGfxTopSelectArg1:
            return a;
        case kGfxTopSelectArg2:
            return b;
        case kGfxTopModulate2x:
            return "(" + a + " * " + b + " * 2.0)";
        case kGfxTopModulate4x:
            return "(" + a + " * " + b + " * 4.0)";
        case kGfxTopAdd:
            return "(" + a + " + " + b + ")";
        default:
            return "(" + a + " * " + b + ")";
        }
    }

    // Returns the caller's pixel program when one is set, after updating its alpha test, and
    // otherwise turns the texture stages into GLSL. Declarations gather in text and statements in
    // body, because one stage can add to both; they are joined at the end.
    GLuint PixelProgram(uint32_t type) {
        if (Program* program = core_->pixel_program()) {
            auto* gl = static_cast<GlProgram*>(program->backend);
            if (gl->alpha_func >= 0) {
                // With the alpha test off, function 8 is sent, which the wrapper from
                // WithAlphaTest passes for every pixel.
                bool on = core_->render_state(kRsAlphaTestEnable) != 0;
                glProgramUniform1i(gl->name, gl->alpha_func,
                                   on ? GLint(core_->render_state(kRsAlphaFunc)) : 8);
                glProgramUniform1f(gl->name, gl->alpha_ref, float(core_->render_state(kRsAlphaRef) & 0xFF));
            }
            return gl->name;
        }
        const char* colour_in = FlatShading() && !core_->vertex_program() ? "flat in" : "in";
        std::string text = "#version 450 core\n" +
                           Format("layout(location = 0) %s vec4 v_Color0;\n"
                                  "layout(location = 1) %s vec4 v_Color1;\n",
                                  colour_in, colour_in) +
                           "layout(location = 0) out vec4 o_Color;\n"
                           "uniform vec4 vt_TFactor;\nuniform float vt_AlphaRef;\n";
        // current is the running result. It starts as the interpolated vertex colour, so with no
        // stage enabled that colour is what comes out.
        std::string body = "void main() {\n    vec4 current = v_Color0;\n";
        bool sprites = DrawsSprites(type);
        // Sprite coordinates run from (0, 0) at the top left to (1, 1) at the bottom right; GL
        // measures point coordinates from the bottom, which the upper-left origin puts on top.
        if (sprites)
            body += "    vec2 vt_SpriteCoord = vec2(gl_PointCoord.x, 1.0 - gl_PointCoord.y);\n";
        // Several stages may read the same coordinate set, but GLSL allows its input to be
        // declared only once.
        bool declared[8] = {};
        for (uint32_t s = 0; s < kGfxTextureStages; ++s) {
            uint32_t color_op = core_->stage_state(s, kTssColorOp);
            // The first disabled stage ends the chain, even when later stages are set up.
            if (color_op == kGfxTopDisable)
                break;
            uint32_t alpha_op = core_->stage_state(s, kTssAlphaOp);
            uint32_t coords = core_->stage_state(s, kTssTexCoordIndex) & 7;
            if (core_->texture(s)) {
                text += Format("layout(binding = %u) uniform sampler2D vt_Texture%u;\n", s, s);
                if (sprites) {
                    body += Format("    vec4 t%u = texture(vt_Texture%u, vt_SpriteCoord);\n", s, s);
                } else if (StageTransformed(s)) {
                    text += Format("layout(location = %u) in vec4 v_StageCoord%u;\n", 10 + s, s);
                    body += Format("    vec4 t%u = texture(vt_Texture%u, v_StageCoord%u.xy);\n", s, s, s);
                } else {
                    if (!declared[coords])
                        text += Format("layout(location = %u) in vec4 v_TexCoord%u;\n", 2 + coords, coords);
                    declared[coords] = true;
                    body += Format("    vec4 t%u = texture(vt_Texture%u, v_TexCoord%u.xy);\n", s, s, coords);
                }
            }
            std::string c1 = ArgText(core_->stage_state(s, kTssColorArg1), s);
            std::string c2 = ArgText(core_->stage_state(s, kTssColorArg2), s);
            std::string a1 = ArgText(core_->stage_state(s, kTssAlphaArg1), s);
            std::string a2 = ArgText(core_->stage_state(s, kTssAlphaArg2), s);
            // A stage without a texture passes the colour on where it would have used the texture.
            bool bound = core_->texture(s) != nullptr;
            auto uses_texture = [](uint32_t a, uint32_t b) {
                return (a & 0xF) == kGfxTaTexture || (b & 0xF) == kGfxTaTexture;
            };
            uint32_t ca1 = core_->stage_state(s, kTssColorArg1), ca2 = core_->stage_state(s, kTssColorArg2);
            uint32_t aa1 = core_->stage_state(s, kTssAlphaArg1), aa2 = core_->stage_state(s, kTssAlphaArg2);
            std::string rgb =
                !bound && uses_texture(ca1, ca2) ? "current.rgb" : OpText(color_op, c1 + ".rgb", c2 + ".rgb");
            // Alpha is decided apart from the colour: with its operation disabled it keeps the
            // current value while the same stage still changes the colour.
            std::string alpha = alpha_op == kGfxTopDisable || (!bound && uses_texture(aa1, aa2))
                                    ? "current.a"
                                    : OpText(alpha_op, a1 + ".a", a2 + ".a");
            // Clamping after each stage keeps an excess out of the next one: modulate 2x of 0.8
            // and 0.9 gives 1.44, which is stored as 1.0.
            body += "    current = clamp(vec4(" + rgb + ", " + alpha + "), 0.0, 1.0);\n";
        }
        if (core_->render_state(kRsAlphaTestEnable)) {
            static const char* const kCompare[] = {"false", "a < r",  "a == r", "a <= r",
                                                   "a > r", "a != r", "a >= r", "true"};
            // The table is indexed by the function minus one, so 5 gives a > r, and a value
            // outside 1 to 8 passes. The comparison is part of the text and leads to a program per
            // function in use, while the reference stays a uniform.
            uint32_t func = core_->render_state(kRsAlphaFunc);
            const char* test = func >= 1 && func <= 8 ? kCompare[func - 1] : "true";
            body += Format("    float a = floor(current.a * 255.0 + 0.5), r = vt_AlphaRef;\n"
                           "    if (!(%s)) discard;\n",
                           test);
        }
        // The secondary colour is added after the alpha test and leaves alpha as it is.
        if (core_->render_state(kRsSpecularEnable))
            body += "    current.rgb = clamp(current.rgb + v_Color1.rgb, 0.0, 1.0);\n";
        body += "    o_Color = current;\n}\n";
        GLuint name = Generated(GL_FRAGMENT_SHADER, text + body);
        if (!name)
            return 0;
        uint32_t factor = core_->render_state(kRsTextureFactor);
        // A uniform that the linked program does not use has location -1, and GL ignores writes
        // there, so no check is needed for texts that never read the factor.
        glProgramUniform4f(name, glGetUniformLocation(name, "vt_TFactor"),
                           float((factor >> 16) & 0xFF) / 255.0f, float((factor >> 8) & 0xFF) / 255.0f,
                           float(factor & 0xFF) / 255.0f, float(factor >> 24) / 255.0f);
        glProgramUniform1f(name, glGetUniformLocation(name, "vt_AlphaRef"),
                           float(core_->render_state(kRsAlphaRef) & 0xFF));
        return name;
    }

    // Shade mode 1 (flat) of render state 9; anything else shades smoothly.
    bool FlatShading() const { return core_->render_state(kRsShadeMode) == 1; }

    // Copies the render states into GL before a draw. The switches are set both on and off each
    // time, because Clear, StretchRect and ColorFill change some of the same state in between.
    void ApplyRasterState() {
        // The device's flat shading takes the colour of each primitive's first vertex.
        glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
        const GfxViewport& vp = core_->viewport();
        glViewportIndexedf(0, float(vp.x), float(vp.y), float(vp.width), float(vp.height));
        glDepthRangeIndexed(0, vp.min_z, vp.max_z);

        if (core_->render_state(kRsScissorTestEnable)) {
            const GfxRect& r = core_->scissor();
            glEnable(GL_SCISSOR_TEST);
            // GL rejects a negative width or height, so the rectangle is cut at zero: left -10 and
            // right 50 give x = 0 and width 50, and a rectangle wholly left of the target gets
            // width 0 and draws nothing.
            glScissor(std::max(0, r.left), std::max(0, r.top), std::max(0, r.right - std::max(0, r.left)),
                      std::max(0, r.bottom - std::max(0, r.top)));
        } else {
            glDisable(GL_SCISSOR_TEST);
        }

        uint32_t fill = core_->render_state(kRsFillMode);
        glPolygonMode(GL_FRONT_AND_BACK, fill == kGfxFillPoint       ? GL_POINT
                                         : fill == kGfxFillWireframe ? GL_LINE
                                                                     : GL_FILL);

        // The device's front faces wind clockwise on screen.
        glFrontFace(kFrontFace);
        // The state names the winding to drop. Clockwise faces are the front ones here, so
        // dropping them means culling GL_FRONT.
        switch (core_->render_state(kRsCullMode)) {
        case kGfxCullCw:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_FRONT);
            break;
        case kGfxCullCcw:
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            break;
        default:
            glDisable(GL_CULL_FACE);
            break;
        }

        if (core_->render_state(kRsZEnable) && has_depth_) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(CompareOf(core_->render_state(kRsZFunc)));
        } else {
            glDisable(GL_DEPTH_TEST);
        }
        // The mask matters only while the depth test is on: GL does not write depth with
        // GL_DEPTH_TEST disabled.
        glDepthMask(core_->render_state(kRsZWriteEnable) ? GL_TRUE : GL_FALSE);

        float bias, slope;
        uint32_t bias_bits = core_->render_state(kRsDepthBias),
                 slope_bits = core_->render_state(kRsSlopeScaleDepthBias);
        std::memcpy(&bias, &bias_bits, 4);
        std::memcpy(&slope, &slope_bits, 4);
        if (bias != 0.0f || slope != 0.0f) {
            glEnable(GL_POLYGON_OFFSET_FILL);
            // GL multiplies the second argument by the smallest depth step, so the bias is scaled
            // up from depth values to steps: 0.0001 becomes about 1678. The slope factor needs no
            // scaling.
            glPolygonOffset(slope, bias * 16777215.0f);
        } else {
            glDisable(GL_POLYGON_OFFSET_FILL);
        }

        if (core_->render_state(kRsStencilEnable) && has_stencil_) {
            glEnable(GL_STENCIL_TEST);
            GLint ref = GLint(core_->render_state(kRsStencilRef) & 0xFF);
            GLuint mask = core_->render_state(kRsStencilMask);
            // Both faces get the same settings first, and the two-sided mode then replaces those
            // of the back faces, which are the counter-clockwise ones here. Reference and mask are
            // shared by both sides.
            glStencilFuncSeparate(GL_FRONT_AND_BACK, CompareOf(core_->render_state(kRsStencilFunc)), ref,
                                  mask);
            glStencilOpSeparate(GL_FRONT_AND_BACK, StencilOpOf(core_->render_state(kRsStencilFail)),
                                StencilOpOf(core_->render_state(kRsStencilZFail)),
                                StencilOpOf(core_->render_state(kRsStencilPass)));
            if (core_->render_state(kRsTwoSidedStencilMode)) {
                glStencilFuncSeparate(GL_BACK, CompareOf(core_->render_state(kRsCcwStencilFunc)), ref, mask);
                glStencilOpSeparate(GL_BACK, StencilOpOf(core_->render_state(kRsCcwStencilFail)),
                                    StencilOpOf(core_->render_state(kRsCcwStencilZFail)),
                                    StencilOpOf(core_->render_state(kRsCcwStencilPass)));
            }
            glStencilMask(core_->render_state(kRsStencilWriteMask));
        } else {
            glDisable(GL_STENCIL_TEST);
        }

        uint32_t mask = core_->render_state(kRsColorWriteEnable);
        // Bits 0 to 3 let red, green, blue and alpha through: a mask of 7 leaves the target's
        // alpha unchanged.
        glColorMaski(0, (mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);

        if (core_->render_state(kRsAlphaBlendEnable)) {
            glEnablei(GL_BLEND, 0);
            uint32_t src = core_->render_state(kRsSrcBlend), dst = core_->render_state(kRsDestBlend);
            uint32_t op = core_->render_state(kRsBlendOp);
            // Alpha follows the colour settings unless separate alpha blending is on.
            uint32_t src_a = src, dst_a = dst, op_a = op;
            if (core_->render_state(kRsSeparateAlphaBlendEnable)) {
                src_a = core_->render_state(kRsSrcBlendAlpha);
                dst_a = core_->render_state(kRsDestBlendAlpha);
                op_a = core_->render_state(kRsBlendOpAlpha);
            }
            glBlendFuncSeparatei(0, BlendFactorOf(src, true), BlendFactorOf(dst, false),
                                 BlendFactorOf(src_a, true), BlendFactorOf(dst_a, false));
            glBlendEquationSeparatei(0, BlendOpOf(op), BlendOpOf(op_a));
            uint32_t factor = core_->render_state(kRsBlendFactor);
            glBlendColor(float((factor >> 16) & 0xFF) / 255.0f, float((factor >> 8) & 0xFF) / 255.0f,
                         float(factor & 0xFF) / 255.0f, float(factor >> 24) / 255.0f);
        } else {
            glDisablei(GL_BLEND, 0);
        }
    }

    void ApplyTextures() {
        for (uint32_t s = 0; s < kGfxSamplerStages; ++s) {
            TextureImpl* texture = core_->texture(s);
            auto* gl = texture ? static_cast<GlTexture*>(texture->backend) : nullptr;
            // Binding 0 empties the unit of a stage without a texture, so nothing left from an
            // earlier draw is sampled there.
            glBindTextureUnit(s, gl ? gl->name : 0);
            if (!gl)
                continue;
            GLuint sampler = samplers_[s];
            glBindSampler(s, sampler);
            uint32_t min = core_->sampler_state(s, kSampMinFilter);
            uint32_t mip = core_->sampler_state(s, kSampMipFilter);
            uint32_t mag = core_->sampler_state(s, kSampMagFilter);
            bool min_linear = min == kGfxTexfLinear || min == kGfxTexfAnisotropic;
            // GL packs the minifying and the mip filter into one value. Without a mip filter only
            // the base level is used, point picks the nearest level, and other values blend two
            // levels. Linear with point gives GL_LINEAR_MIPMAP_NEAREST: smooth within a level,
            // with a step between levels.
            GLenum min_filter = mip == kGfxTexfNone ? (min_linear ? GL_LINEAR : GL_NEAREST)
                                : mip == kGfxTexfPoint
                                    ? (min_linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST)
                                    : (min_linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR);
            glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GLint(min_filter));
            glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                                mag == kGfxTexfLinear || mag == kGfxTexfAnisotropic ? GL_LINEAR : GL_NEAREST);
            // The state counts only when a filter asks for it and is held to 1 to 16, so 0 becomes
            // 1 and 32 becomes 16. Otherwise 1.0 is written, since the sampler may still hold a
            // higher value from an earlier draw.
            float anisotropy =
                min == kGfxTexfAnisotropic || mag == kGfxTexfAnisotropic
                    ? float(std::max(1u, std::min(16u, core_->sampler_state(s, kSampMaxAnisotropy))))
                    : 1.0f;
            glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY, anisotropy);
            glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S,
                                GLint(AddressOf(core_->sampler_state(s, kSampAddressU))));
            glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T,
                                GLint(AddressOf(core_->sampler_state(s, kSampAddressV))));
            glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R,
                                GLint(AddressOf(core_->sampler_state(s, kSampAddressW))));
            uint32_t border = core_->sampler_state(s, kSampBorderColor);
            const GLfloat border_rgba[4] = {float((border >> 16) & 0xFF) / 255.0f,
                                            float((border >> 8) & 0xFF) / 255.0f,
                                            float(border & 0xFF) / 255.0f, float(border >> 24) / 255.0f};
            glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border_rgba);
            uint32_t bias_bits = core_->sampler_state(s, kSampMipMapLodBias);
            float bias;
            std::memcpy(&bias, &bias_bits, 4);
            glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, std::isfinite(bias) ? bias : 0.0f);
            // Level 0 is the largest picture, so the state for the largest level allowed becomes a
            // lower limit in GL: a value of 2 keeps levels 0 and 1 from being sampled.
            glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD,
                                float(core_->sampler_state(s, kSampMaxMipLevel)));
        }
    }

    // Describes the declaration in vao_. The 16 locations are switched off first, because the
    // array is shared and a location only the previous declaration used would otherwise still be
    // read.
    void SetupVertices(DeclarationImpl* declaration, const DrawRequest& request) {
        for (GLuint location = 0; location < 16; ++location)
            glDisableVertexArrayAttrib(vao_, location);
        // Vertices handed over with the call go into one shared buffer, which is bound below to
        // each stream the declaration names.
        if (request.up_vertices)
            glNamedBufferData(stream_buffer_, request.up_vertex_bytes, request.up_vertices, GL_STREAM_DRAW);
        bool bound[kGfxMaxStreams] = {};
        for (const GfxVertexElement& e : declaration->elements) {
            int location = AttribLocation(e);
            if (location < 0)
                continue;
            AttribFormat format = AttribFormatOf(e.type);
            glEnableVertexArrayAttrib(vao_, GLuint(location));
            // e.offset is the place within a vertex, and the stream's own offset is added by the
            // buffer binding below. With stream offset 64, stride 32 and element offset 12, vertex
            // 2 is read at 64 + 64 + 12 = 140.
            glVertexArrayAttribFormat(vao_, GLuint(location), format.size, format.type, format.normalized,
                                      e.offset);
            glVertexArrayAttribBinding(vao_, GLuint(location), e.stream);
            // Elements often share a stream, and its buffer is bound once, at the first of them.
            // e.stream has to be below kGfxMaxStreams.
            if (bound[e.stream])
                continue;
            bound[e.stream] = true;
            if (request.up_vertices) {
                glVertexArrayVertexBuffer(vao_, e.stream, stream_buffer_, 0, GLsizei(request.up_stride));
            } else {
                const StreamBinding& stream = core_->stream(e.stream);
                glVertexArrayVertexBuffer(vao_, e.stream, BufferName(&stream.buffer->data), stream.offset,
                                          GLsizei(stream.stride));
            }
        }
    }

    // With the upper-left clip origin GL measures winding as seen on screen.
    static constexpr GLenum kFrontFace = GL_CW;

    // Borrowed in Init. Render, stage and sampler states are read from it at each draw, so no
    // copies are kept here that could go stale.
    DeviceCore* core_ = nullptr;
    // Null before Init and after Shutdown. The GL names below belong to this context and mean
    // nothing without it.
    std::unique_ptr<GlContext> context_;
    uint32_t width_ = 0, height_ = 0;
    GLuint vao_ = 0, pipeline_ = 0, stream_buffer_ = 0, stream_indices_ = 0;
    GLuint samplers_[kGfxSamplerStages] = {};
    GLuint color_ = 0, back_fbo_ = 0, draw_fbo_ = 0, read_fbo_ = 0, copy_fbo_ = 0;
    GLuint depth_copy_program_ = 0;                // made on the first depth copy
    bool has_depth_ = false, has_stencil_ = false; // of the current depth-stencil surface
    bool s3tc_ = false;                            // block formats upload compressed
    // Full GLSL text to GL name, for vertex and pixel programs together. It grows with each new
    // combination of states and is emptied only in Shutdown.
    std::map<std::string, GLuint> generated_;
};

} // namespace

// The new backend has no context and no GL objects yet. Init has to succeed before the other
// calls, since nearly all of them start by using the context.
std::unique_ptr<DeviceBackend> MakeGlBackend() {
    return std::make_unique<GlBackend>();
}

// Multisampled back buffers are not made yet: devices are created without multisampling.
uint32_t GlMultiSampleMask() {
    return 0;
}

} // namespace gfx_detail
} // namespace plat
