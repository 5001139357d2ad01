// The backend-independent device: validation, state, CPU copies and the call log.
#include "gfx_core.h"

#include "platform/window.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace plat {
namespace gfx_detail {

// vsnprintf returns the length the whole text would have had, so longer text is cut instead of
// overrunning the buffer: for n = 600 the copy takes 511 characters. A negative n, an encoding
// error, gives an empty string. Callers with text of open length, such as the vertex declaration
// log, join several short results instead.
std::string Format(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0)
        return std::string();
    return std::string(buffer, std::min<size_t>(size_t(n), sizeof buffer - 1));
}

// Bytes for one pixel. Zero does double duty as "not a plain colour format": block-compressed,
// depth and unknown formats all end there, and callers such as IsTextureFormat,
// CreateOffscreenPlainSurface and CheckDeviceFormat test for it. Adding a case here therefore also
// makes the format acceptable for creation.
uint32_t FormatBytes(uint32_t format) {
    switch (format) {
    case kGfxFmtA8R8G8B8:
    case kGfxFmtX8R8G8B8:
    case kGfxFmtA8B8G8R8:
    case kGfxFmtX8B8G8R8:
        return 4;
    case kGfxFmtR5G6B5:
    case kGfxFmtX1R5G5B5:
    case kGfxFmtA1R5G5B5:
    case kGfxFmtA4R4G4B4:
    case kGfxFmtA8L8:
    case kGfxFmtR16F:
        return 2;
    case kGfxFmtA8:
    case kGfxFmtL8:
        return 1;
    case kGfxFmtG16R16F:
    case kGfxFmtR32F:
        return 4;
    case kGfxFmtA16B16G16R16F:
    case kGfxFmtG32R32F:
        return 8;
    case kGfxFmtA32B32G32R32F:
        return 16;
    default:
        return 0;
    }
}

// PixelWord uses this to decide whether the stored top byte is real alpha or must be forced to
// 255. The X formats are left out for that reason, although they have the same pixel size as their
// A counterparts.
bool FormatHasAlpha(uint32_t format) {
    switch (format) {
    case kGfxFmtA8R8G8B8:
    case kGfxFmtA8B8G8R8:
    case kGfxFmtA1R5G5B5:
    case kGfxFmtA4R4G4B4:
    case kGfxFmtA8:
    case kGfxFmtA8L8:
    case kGfxFmtA16B16G16R16F:
    case kGfxFmtA32B32G32R32F:
        return true;
    default:
        return false;
    }
}

// A range test, so it depends on the float format constants being numbered as one unbroken run
// from kGfxFmtR16F to kGfxFmtA32B32G32R32F. PixelWord depends on the order inside that run as
// well.
bool IsFloatFormat(uint32_t format) {
    return format >= kGfxFmtR16F && format <= kGfxFmtA32B32G32R32F;
}

// This list and the one in IsDepthTextureFormat differ on purpose of use: D16Lockable and D32 are
// accepted for surfaces alone, while Intz is accepted for textures alone. CheckDeviceFormat picks
// between the two by resource type.
bool IsDepthSurfaceFormat(uint32_t format) {
    switch (format) {
    case kGfxFmtD16Lockable:
    case kGfxFmtD32:
    case kGfxFmtD24S8:
    case kGfxFmtD24X8:
    case kGfxFmtD16:
        return true;
    default:
        return false;
    }
}

bool IsDepthTextureFormat(uint32_t format) {
    return format == kGfxFmtD16 || format == kGfxFmtD24X8 || format == kGfxFmtD24S8 || format == kGfxFmtIntz;
}

// Clear uses this to refuse a stencil clear when the bound depth surface has no stencil bits.
bool DepthHasStencil(uint32_t format) {
    return format == kGfxFmtD24S8 || format == kGfxFmtIntz;
}

// Bytes for one 4x4 block, or 0 when the format is not block-compressed. The zero lets callers
// write the block test and the size lookup as one condition.
uint32_t FormatBlockBytes(uint32_t format) {
    switch (format) {
    case kGfxFmtDxt1:
        return 8;
    case kGfxFmtDxt2:
    case kGfxFmtDxt3:
    case kGfxFmtDxt4:
    case kGfxFmtDxt5:
        return 16;
    default:
        return 0;
    }
}

bool IsTextureFormat(uint32_t format) {
    return FormatBytes(format) != 0 || FormatBlockBytes(format) != 0;
}

// Bytes in one row of pixels, or in one row of blocks for block formats. Partial blocks are
// rounded up: width 5 in Dxt1 gives (5 + 3) / 4 = 2 blocks, so 16 bytes. Depth formats give 0,
// which TextureImpl::LockRect uses to recognise a level that has no CPU copy.
uint32_t LevelPitch(uint32_t format, uint32_t width) {
    if (uint32_t block = FormatBlockBytes(format))
        return (width + 3) / 4 * block;
    return width * FormatBytes(format);
}

// Block formats store one pitch per four pixel rows, again rounded up. A 2x2 Dxt1 level still
// takes one whole block: 1 row of 8 bytes. The product is made in size_t, so large levels do not
// wrap at 32 bits.
size_t LevelBytes(uint32_t format, uint32_t width, uint32_t height) {
    uint32_t rows = FormatBlockBytes(format) ? (height + 3) / 4 : height;
    return size_t(LevelPitch(format, width)) * rows;
}

std::string FormatName(uint32_t format) {
    return Format("fmt%u", format);
}

namespace {

// Render states are stored as 32-bit words even when they hold a float. memcpy takes over the bit
// pattern without breaking the aliasing rules; 1.0f becomes 0x3F800000. A plain conversion would
// store the integer 1 instead.
uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Render states as the device starts with them.
void DefaultRenderStates(uint32_t* rs, bool depth_buffer) {
    // The states not named below start at 0, so the table must be cleared before the others are
    // set. The caller's array must have room for kRsCount entries.
    std::memset(rs, 0, sizeof(uint32_t) * kRsCount);
    const float one = 1.0f;
    // Depth testing starts on just when the device has an automatic depth buffer. The constructor
    // passes false because it does not know yet, and Init runs this function again with the real
    // answer.
    rs[kRsZEnable] = depth_buffer ? kGfxZbTrue : kGfxZbFalse;
    rs[kRsFillMode] = kGfxFillSolid;
    rs[kRsShadeMode] = 2; // Gouraud
    rs[kRsZWriteEnable] = 1;
    rs[kRsAlphaTestEnable] = 0;
    rs[kRsLastPixel] = 1;
    rs[kRsSrcBlend] = kGfxBlendOne;
    rs[kRsDestBlend] = kGfxBlendZero;
    rs[kRsCullMode] = kGfxCullCcw;
    rs[kRsZFunc] = kGfxCmpLessEqual;
    rs[kRsAlphaRef] = 0;
    rs[kRsAlphaFunc] = kGfxCmpAlways;
    rs[kRsFogEnd] = FloatBits(one);
    rs[kRsFogDensity] = FloatBits(one);
    rs[kRsStencilFail] = kGfxStencilOpKeep;
    rs[kRsStencilZFail] = kGfxStencilOpKeep;
    rs[kRsStencilPass] = kGfxStencilOpKeep;
    rs[kRsStencilFunc] = kGfxCmpAlways;
    rs[kRsStencilMask] = 0xFFFFFFFFu;
    rs[kRsStencilWriteMask] = 0xFFFFFFFFu;
    rs[kRsTextureFactor] = 0xFFFFFFFFu;
    rs[kRsClipping] = 1;
    rs[kRsLighting] = 1;
    rs[kRsColorVertex] = 1;
    rs[kRsLocalViewer] = 1;
    rs[kRsDiffuseMaterialSource] = 1;  // colour 1
    rs[kRsSpecularMaterialSource] = 2; // colour 2
    rs[kRsPointSize] = FloatBits(one);
    rs[kRsPointSizeMin] = FloatBits(one);
    rs[kRsPointScaleA] = FloatBits(one);
    rs[kRsMultisampleAntialias] = 1;
    rs[kRsMultisampleMask] = 0xFFFFFFFFu;
    rs[kRsPointSizeMax] = FloatBits(64.0f);
    rs[kRsColorWriteEnable] = 0xF;
    rs[kRsBlendOp] = kGfxBlendOpAdd;
    rs[kRsPositionDegree] = 3; // cubic
    rs[kRsNormalDegree] = 1;   // linear
    rs[kRsMinTessellationLevel] = FloatBits(one);
    rs[kRsMaxTessellationLevel] = FloatBits(one);
    rs[kRsAdaptiveTessZ] = FloatBits(one);
    rs[kRsCcwStencilFail] = kGfxStencilOpKeep;
    rs[kRsCcwStencilZFail] = kGfxStencilOpKeep;
    rs[kRsCcwStencilPass] = kGfxStencilOpKeep;
    rs[kRsCcwStencilFunc] = kGfxCmpAlways;
    rs[kRsColorWriteEnable1] = 0xF;
    rs[kRsColorWriteEnable2] = 0xF;
    rs[kRsColorWriteEnable3] = 0xF;
    rs[kRsBlendFactor] = 0xFFFFFFFFu;
    rs[kRsSrcBlendAlpha] = kGfxBlendOne;
    rs[kRsDestBlendAlpha] = kGfxBlendZero;
    rs[kRsBlendOpAlpha] = kGfxBlendOpAdd;
}

void DefaultSamplerStates(uint32_t* samp) {
    std::memset(samp, 0, sizeof(uint32_t) * kGfxSamplerStateCount);
    samp[kSampAddressU] = kGfxTaddressWrap;
    samp[kSampAddressV] = kGfxTaddressWrap;
    samp[kSampAddressW] = kGfxTaddressWrap;
    samp[kSampMagFilter] = kGfxTexfPoint;
    samp[kSampMinFilter] = kGfxTexfPoint;
    samp[kSampMipFilter] = kGfxTexfNone;
    samp[kSampMaxAnisotropy] = 1;
}

// Stage 0 starts out multiplying the texture with the current colour, and the later stages start
// disabled. Each stage reads the texture coordinate set with its own number until told otherwise.
void DefaultStageStates(uint32_t* tss, uint32_t stage) {
    std::memset(tss, 0, sizeof(uint32_t) * kGfxTextureStageStateCount);
    tss[kTssColorOp] = stage == 0 ? kGfxTopModulate : kGfxTopDisable;
    tss[kTssColorArg1] = kGfxTaTexture;
    tss[kTssColorArg2] = kGfxTaCurrent;
    tss[kTssAlphaOp] = stage == 0 ? kGfxTopSelectArg1 : kGfxTopDisable;
    tss[kTssAlphaArg1] = kGfxTaTexture;
    tss[kTssAlphaArg2] = kGfxTaCurrent;
    tss[kTssTexCoordIndex] = stage;
    tss[kTssColorArg0] = kGfxTaCurrent;
    tss[kTssAlphaArg0] = kGfxTaCurrent;
    tss[kTssResultArg] = kGfxTaCurrent;
}

// How many vertices, or indices for an indexed draw, a primitive count consumes. Four triangles
// take 12 as a list but 6 as a strip or fan. An unknown type gives 0; DrawCommon is the place that
// refuses it. Strips and fans give 2 for zero primitives, so a count of 0 needs its own test.
uint32_t VertexCount(uint32_t type, uint32_t primitives) {
    switch (type) {
    case kGfxPtPointList:
        return primitives;
    case kGfxPtLineList:
        return primitives * 2;
    case kGfxPtLineStrip:
        return primitives + 1;
    case kGfxPtTriangleList:
        return primitives * 3;
    case kGfxPtTriangleStrip:
    case kGfxPtTriangleFan:
        return primitives + 2;
    default:
        return 0;
    }
}

const char* PrimitiveName(uint32_t type) {
    switch (type) {
    case kGfxPtPointList:
        return "points";
    case kGfxPtLineList:
        return "lines";
    case kGfxPtLineStrip:
        return "line-strip";
    case kGfxPtTriangleList:
        return "triangles";
    case kGfxPtTriangleStrip:
        return "triangle-strip";
    case kGfxPtTriangleFan:
        return "triangle-fan";
    default:
        return "?";
    }
}

// Zero marks a type the device does not accept, and CreateVertexDeclaration refuses elements on
// that basis. DrawPrimitive adds the size to an element's offset to find the last byte it reads.
uint32_t DeclTypeBytes(uint8_t type) {
    switch (type) {
    case kDeclTypeFloat1:
        return 4;
    case kDeclTypeFloat2:
        return 8;
    case kDeclTypeFloat3:
        return 12;
    case kDeclTypeFloat4:
        return 16;
    case kDeclTypeColor:
    case kDeclTypeUbyte4:
    case kDeclTypeShort2:
    case kDeclTypeUbyte4N:
    case kDeclTypeShort2N:
    case kDeclTypeUshort2N:
    case kDeclTypeUdec3:
    case kDeclTypeDec3N:
    case kDeclTypeFloat16x2:
        return 4;
    case kDeclTypeShort4:
    case kDeclTypeShort4N:
    case kDeclTypeUshort4N:
    case kDeclTypeFloat16x4:
        return 8;
    default:
        return 0;
    }
}

// Rectangles are half-open: right and bottom lie just outside. Clear chains this to narrow its
// area step by step.
GfxRect Intersect(const GfxRect& a, const GfxRect& b) {
    GfxRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
    // Rectangles that do not meet would come out inverted. They are collapsed to zero width or
    // height, so a further Intersect and the emptiness test in Clear still work: (0,0)-(10,10)
    // with (20,0)-(30,10) gives left 20 and right 20.
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}

// Replaces a counted reference in a slot; null on either side is allowed. The new object is
// referenced before the old one is released, because binding the object that is already bound
// could otherwise drop its last reference and leave the slot pointing at freed memory.
template <class T> void Hold(T*& slot, T* object) {
    if (object)
        object->AddRef();
    if (slot)
        slot->Release();
    slot = object;
}

// Lets log texts be built before the arguments are validated, since a null object becomes the word
// "none".
template <class T> std::string IdOf(T* object) {
    return object ? object->id : std::string("none");
}

} // namespace

// ---- caps -----------------------------------------------------------------------------------

GfxCaps DeviceCaps(uint32_t device_type) {
    // Value initialisation leaves the fields not set below at zero. The result depends on nothing
    // but the device type, so SystemCore can answer before a device exists and agree with what the
    // device says later.
    GfxCaps caps{};
    caps.device_type = device_type;
    caps.adapter_ordinal = 0;
    // The same 8192 limit is written out in the texture, surface and device creation checks.
    // Changing it here alone would make the reported limit disagree with what those calls accept.
    caps.max_texture_width = 8192;
    caps.max_texture_height = 8192;
    caps.max_texture_aspect_ratio = 8192;
    caps.max_anisotropy = 16;
    caps.max_texture_blend_stages = kGfxTextureStages;
    caps.max_simultaneous_textures = kGfxTextureStages;
    caps.max_primitive_count = 0xFFFFFF;
    caps.max_vertex_index = 0xFFFFFF;
    caps.max_streams = kGfxMaxStreams;
    caps.max_stream_stride = 508;
    caps.vertex_shader_version = GfxVsVersion(3, 0);
    caps.max_vertex_shader_const = 256;
    caps.pixel_shader_version = GfxPsVersion(3, 0);
    caps.num_simultaneous_rts = 1;
    caps.vs_20_caps_temps = 32;
    caps.ps_20_caps_temps = 32;
    return caps;
}

// ---- surfaces -------------------------------------------------------------------------------

SurfaceImpl::SurfaceImpl(DeviceCore* device, Kind kind, uint32_t width, uint32_t height, uint32_t format,
                         uint32_t pool, uint32_t usage, TextureImpl* texture, uint32_t level)
    : device_(device), kind_(kind), width_(width), height_(height), format_(format), pool_(pool),
      usage_(usage), texture_(texture), level_(level) {
    // A texture level gets neither memory nor tracking of its own: the texture owns the bytes and
    // is itself tracked. The other kinds register with the device so that it can detach them if it
    // is destroyed first.
    if (kind_ != kTextureLevel) {
        // Render targets and depth surfaces get no CPU bytes here, so their content has to live in
        // the backend.
        if (kind_ == kBackBuffer || kind_ == kPlain)
            own_.assign(LevelBytes(format_, width_, height_), 0);
        if (device_)
            device_->Track(this);
    }
}

SurfaceImpl::~SurfaceImpl() {
    // Matches the creation side: backend CreateSurface is called for render targets and depth
    // surfaces, so DestroySurface is called for just those two. A null device_ means there is no
    // device left to tell, and both steps are skipped.
    if (kind_ != kTextureLevel && device_) {
        if (kind_ == kRenderTarget || kind_ == kDepthStencil)
            device_->backend()->DestroySurface(this);
        device_->Untrack(this);
    }
}

uint32_t SurfaceImpl::AddRef() {
    // A level surface is a member of its texture and has no lifetime of its own, so its references
    // are counted on the texture. Holding a level therefore keeps the whole texture alive, and
    // releasing the last reference through either one destroys both.
    if (kind_ == kTextureLevel)
        return texture_->AddRef();
    return Counted<GfxSurface>::AddRef();
}

uint32_t SurfaceImpl::Release() {
    if (kind_ == kTextureLevel)
        return texture_->Release();
    return Counted<GfxSurface>::Release();
}

GfxResult SurfaceImpl::GetDevice(GfxDevice** device) {
    // Level surfaces are built with a null device, so they find it through their texture. The
    // returned device carries a new reference that the caller must release. Once the owner is gone
    // the call fails.
    DeviceCore* owner = kind_ == kTextureLevel ? texture_->device() : device_;
    if (!device || !owner)
        return kGfxErrInvalidCall;
    owner->AddRef();
    *device = owner;
    return kGfxOk;
}

// The CPU bytes behind the surface, wherever they are kept. GetRenderTargetData writes through
// this together with pitch(), so its destination may be a plain surface or a level of a system
// memory texture.
uint8_t* SurfaceImpl::memory() {
    if (kind_ == kTextureLevel)
        return texture_->level(level_).memory.data();
    return own_.data();
}

GfxResult SurfaceImpl::GetDesc(GfxSurfaceDesc* desc) {
    if (!desc)
        return kGfxErrInvalidCall;
    *desc = GfxSurfaceDesc{format_, kGfxRtypeSurface, usage_, pool_, 0, 0, width_, height_};
    return kGfxOk;
}

// Level surfaces hand the lock to the texture, so locking by surface and by texture share one lock
// state per level. Of the other kinds, plain surfaces alone can be locked, and a second lock
// before UnlockRect is refused.
GfxResult SurfaceImpl::LockRect(GfxLockedRect* locked, const GfxRect* rect, uint32_t flags) {
    if (kind_ == kTextureLevel)
        return texture_->LockRect(level_, locked, rect, flags);
    if (!locked || kind_ != kPlain || locked_)
        return kGfxErrInvalidCall;
    GfxRect whole{0, 0, int32_t(width_), int32_t(height_)};
    GfxRect r = rect ? *rect : whole;
    // A given rectangle must be non-empty and lie fully inside the surface. It is refused rather
    // than clipped, so the returned pointer stands for exactly the corner that was asked for.
    if (r.left < 0 || r.top < 0 || r.right > whole.right || r.bottom > whole.bottom || r.left >= r.right ||
        r.top >= r.bottom)
        return kGfxErrInvalidCall;
    locked->pitch = int32_t(pitch());
    // Plain surfaces are created in formats with a non-zero FormatBytes, so stepping by whole
    // pixels is valid here and needs no block case. For top 2, left 3, 4 bytes a pixel and a pitch
    // of 400 the offset is 812.
    locked->bits = own_.data() + size_t(r.top) * pitch() + size_t(r.left) * FormatBytes(format_);
    locked_ = true;
    lock_flags_ = flags;
    return kGfxOk;
}

GfxResult SurfaceImpl::UnlockRect() {
    if (kind_ == kTextureLevel)
        return texture_->UnlockRect(level_);
    if (!locked_)
        return kGfxErrInvalidCall;
    locked_ = false;
    return kGfxOk;
}

// ---- textures -------------------------------------------------------------------------------

TextureImpl::TextureImpl(DeviceCore* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                         uint32_t format, uint32_t pool)
    : device_(device), width_(width), height_(height), usage_(usage), format_(format), pool_(pool) {
    // Builds the mip chain, halving each side and stopping at 1 so a long thin texture keeps a
    // valid size: 8x2 goes to 4x1, 2x1 and 1x1. Depth formats have a pitch of 0 and so get empty
    // level memory.
    uint32_t w = width, h = height;
    for (uint32_t i = 0; i < levels; ++i) {
        Level level;
        level.width = w;
        level.height = h;
        level.memory.assign(LevelBytes(format, w, h), 0);
        levels_.push_back(std::move(level));
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    // Each level surface gets a null device and a pointer back to this texture, and it refers to
    // its level by index. The texture owns these surfaces; they must not be released into deletion
    // on their own.
    for (uint32_t i = 0; i < levels; ++i)
        levels_[i].surface =
            std::make_unique<SurfaceImpl>(nullptr, SurfaceImpl::kTextureLevel, levels_[i].width,
                                          levels_[i].height, format, pool, usage, this, i);
    device_->Track(this);
}

TextureImpl::~TextureImpl() {
    // A texture that outlives its device has been orphaned, and then there is neither a backend
    // object to destroy nor a list to leave. Otherwise the backend must be told before the
    // texture's memory goes away.
    if (device_) {
        device_->backend()->DestroyTexture(this);
        device_->Untrack(this);
    }
}

// Called from the device's destructor for textures the application still holds. The CPU copy stays
// usable, so LockRect and UnlockRect keep working, but nothing is uploaded or logged, and
// GetDevice fails from then on.
void TextureImpl::Orphan() {
    device_ = nullptr;
    backend = nullptr;
}

GfxResult TextureImpl::GetDevice(GfxDevice** device) {
    if (!device || !device_)
        return kGfxErrInvalidCall;
    device_->AddRef();
    *device = device_;
    return kGfxOk;
}

GfxResult TextureImpl::GetLevelDesc(uint32_t level, GfxSurfaceDesc* desc) {
    if (level >= levels_.size())
        return kGfxErrInvalidCall;
    return levels_[level].surface->GetDesc(desc);
}

GfxResult TextureImpl::GetSurfaceLevel(uint32_t level, GfxSurface** surface) {
    if (level >= levels_.size() || !surface)
        return kGfxErrInvalidCall;
    // The reference goes to the texture because the level surface forwards its counting there. The
    // caller releases the surface as usual, and that gives this reference back.
    AddRef();
    *surface = levels_[level].surface.get();
    return kGfxOk;
}

GfxResult TextureImpl::LockRect(uint32_t index, GfxLockedRect* locked, const GfxRect* rect, uint32_t flags) {
    if (index >= levels_.size() || !locked)
        return kGfxErrInvalidCall;
    Level& level = levels_[index];
    // The pitch test keeps depth textures out: their level memory is empty, so there is no address
    // to hand out.
    if (level.locked || LevelPitch(format_, level.width) == 0)
        return kGfxErrInvalidCall; // already locked, or a depth texture
    GfxRect whole{0, 0, int32_t(level.width), int32_t(level.height)};
    GfxRect r = rect ? *rect : whole;
    if (r.left < 0 || r.top < 0 || r.right > whole.right || r.bottom > whole.bottom || r.left >= r.right ||
        r.top >= r.bottom)
        return kGfxErrInvalidCall;
    uint32_t pitch = LevelPitch(format_, level.width);
    if (uint32_t block = FormatBlockBytes(format_)) {
        // Block levels lock whole blocks: edges on multiples of 4 or on the level's edge.
        auto edge = [](int32_t at, int32_t end) { return at % 4 == 0 || at == end; };
        // Left and top must start a block. Right and bottom may also stop at the level's edge,
        // since small levels need not be a multiple of 4. On a level 10 wide, right may be 4, 8 or
        // 10, but 9 is refused.
        if (r.left % 4 || r.top % 4 || !edge(r.right, whole.right) || !edge(r.bottom, whole.bottom))
            return kGfxErrInvalidCall;
        // Moves in rows and columns of blocks. In Dxt1 with a pitch of 24, top 4 and left 8 give 1
        // * 24 + 2 * 8 = 40 bytes.
        locked->bits = level.memory.data() + size_t(r.top / 4) * pitch + size_t(r.left / 4) * block;
    } else {
        locked->bits = level.memory.data() + size_t(r.top) * pitch + size_t(r.left) * FormatBytes(format_);
    }
    locked->pitch = int32_t(pitch);
    level.locked = true;
    level.lock_flags = flags;
    if (device_ && device_->logging())
        device_->Log(Format("%s.LockRect(%u, 0x%x)", id.c_str(), index, flags), "");
    return kGfxOk;
}

// The flags saved by LockRect decide whether the level goes to the backend. The whole level is
// handed over whatever rectangle was locked, because the rectangle is not kept. Read-only locks
// skip the upload, so writes made under one stay in the CPU copy.
GfxResult TextureImpl::UnlockRect(uint32_t index) {
    if (index >= levels_.size() || !levels_[index].locked)
        return kGfxErrInvalidCall;
    Level& level = levels_[index];
    level.locked = false;
    bool upload = !(level.lock_flags & kGfxLockReadOnly);
    if (device_ && upload && backend)
        device_->backend()->UpdateTextureLevel(this, index);
    if (device_ && device_->logging())
        device_->Log(Format("%s.UnlockRect(%u)", id.c_str(), index),
                     upload ? Format("level %u sent", index) : "");
    return kGfxOk;
}

// ---- buffers --------------------------------------------------------------------------------

template <class Base>
BufferImpl<Base>::BufferImpl(DeviceCore* device, uint32_t length, uint32_t usage, uint32_t format,
                             uint32_t pool, bool index)
    : device_(device) {
    // The CPU copy is held for as long as the buffer exists and starts zeroed. Lock gives out
    // pointers into it, so the byte vector must not be resized after construction.
    data.bytes.assign(length, 0);
    data.usage = usage;
    data.pool = pool;
    data.format = format;
    data.index = index;
    device_->Track(this);
}

template <class Base> BufferImpl<Base>::~BufferImpl() {
    // The same rule as for textures: the backend side is destroyed just while the device is still
    // there, before the buffer leaves the device's list.
    if (device_) {
        device_->backend()->DestroyBuffer(&data);
        device_->Untrack(this);
    }
}

template <class Base> GfxResult BufferImpl<Base>::GetDevice(GfxDevice** device) {
    if (!device || !device_)
        return kGfxErrInvalidCall;
    device_->AddRef();
    *device = device_;
    return kGfxOk;
}

// Locks may nest. The outermost lock starts a dirty range, inner ones widen it, and Unlock sends
// it when the count returns to 0. For example, a lock of 0..10 followed by one of 50..60 sends
// 0..60 in a single update.
template <class Base>
GfxResult BufferImpl<Base>::Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) {
    uint32_t length = uint32_t(data.bytes.size());
    std::string call = Format("%s.Lock(%u, %u, 0x%x)", id.c_str(), offset, size, flags);
    // Comparing size with length - offset, after offset is known to be at most length, avoids the
    // wrap that offset + size could suffer. With length 100, offset 90 and size 20 are refused
    // because 20 is more than 10.
    if (!out || offset > length || (size != 0 && size > length - offset)) {
        if (device_ && device_->logging())
            device_->Log(call, "invalid");
        return kGfxErrInvalidCall;
    }
    // A size of 0 means everything from the offset to the end. At offset == length this is a valid
    // lock of nothing.
    if (size == 0)
        size = length - offset;
    if (data.lock_count == 0) {
        data.dirty_begin = offset;
        data.dirty_end = offset + size;
        data.dirty_discard = false;
    } else {
        data.dirty_begin = std::min(data.dirty_begin, offset);
        data.dirty_end = std::max(data.dirty_end, offset + size);
    }
    // The flag is kept until the outermost Unlock, so a discard asked for by one nested lock
    // applies to the whole combined update.
    if (flags & kGfxLockDiscard)
        data.dirty_discard = true;
    // An outermost read-only lock begins with an empty range. A writing lock nested inside it
    // still widens the range: read-only from 0, then a write of 50..60, sends 0..60. This has to
    // run before lock_count is raised, because it tests for the first lock.
    if (flags & kGfxLockReadOnly && data.lock_count == 0)
        data.dirty_end = data.dirty_begin; // nothing to send back
    ++data.lock_count;
    *out = data.bytes.data() + offset;
    if (device_ && device_->logging()) {
        const char* kind = (flags & kGfxLockDiscard)       ? "discard"
                           : (flags & kGfxLockNoOverwrite) ? "no-overwrite"
                                                           : "plain";
        device_->Log(call, Format("locked %u..%u %s", offset, offset + size, kind));
    }
    return kGfxOk;
}

template <class Base> GfxResult BufferImpl<Base>::Unlock() {
    if (data.lock_count == 0)
        return kGfxErrInvalidCall;
    // Inner unlocks just lower the count; the last one sends the collected range. An empty range,
    // left by a read-only lock, skips the backend.
    if (--data.lock_count == 0 && device_) {
        uint32_t size = data.dirty_end - data.dirty_begin;
        if (size > 0 && data.backend)
            device_->backend()->UpdateBuffer(&data, data.dirty_begin, size, data.dirty_discard);
        if (device_->logging())
            device_->Log(Format("%s.Unlock()", id.c_str()),
                         size ? Format("sent %u..%u", data.dirty_begin, data.dirty_end) : "");
    }
    return kGfxOk;
}

// The member definitions live in this source file, so the two forms used elsewhere have to be
// instantiated here. Without these lines other files that use them would fail to link.
template class BufferImpl<GfxVertexBuffer>;
template class BufferImpl<GfxIndexBuffer>;

GfxResult VertexBuffer::GetDesc(GfxVertexBufferDesc* desc) {
    if (!desc)
        return kGfxErrInvalidCall;
    *desc = GfxVertexBufferDesc{0,         kGfxRtypeVertexBuffer,       data.usage,
                                data.pool, uint32_t(data.bytes.size()), data.format};
    return kGfxOk;
}

GfxResult IndexBuffer::GetDesc(GfxIndexBufferDesc* desc) {
    if (!desc)
        return kGfxErrInvalidCall;
    *desc = GfxIndexBufferDesc{data.format, kGfxRtypeIndexBuffer, data.usage, data.pool,
                               uint32_t(data.bytes.size())};
    return kGfxOk;
}

// Can be called first with a null array to learn the count, then again to fetch the elements. The
// count includes the end marker, so the array needs room for one more entry than the declaration
// has elements; *count is written and is not read as a capacity.
GfxResult DeclarationImpl::GetDeclaration(GfxVertexElement* out, uint32_t* count) {
    if (!count)
        return kGfxErrInvalidCall;
    if (out) {
        std::copy(elements.begin(), elements.end(), out);
        out[elements.size()] = kGfxDeclEnd;
    }
    *count = uint32_t(elements.size() + 1);
    return kGfxOk;
}

// Works in two calls like GetDeclaration: a null buffer asks for the size. The bytes are the copy
// taken when the shader was made, and the buffer must hold all of them, since *size is not read as
// a limit.
template <class Base> GfxResult ShaderImpl<Base>::GetFunction(void* out, uint32_t* size) {
    if (!size)
        return kGfxErrInvalidCall;
    if (out)
        std::memcpy(out, code.data(), code.size());
    *size = uint32_t(code.size());
    return kGfxOk;
}

template class ShaderImpl<GfxVertexShader>;
template class ShaderImpl<GfxPixelShader>;

// ---- device -----------------------------------------------------------------------------------

DeviceCore::DeviceCore(std::unique_ptr<DeviceBackend> backend, bool logging, GfxSystem* system)
    : backend_(std::move(backend)), logging_(logging), system_(system) {
    // The device keeps its system alive; the destructor gives this reference back as its last
    // step.
    if (system_)
        system_->AddRef();
    for (uint32_t s = 0; s < kGfxSamplerStages; ++s)
        DefaultSamplerStates(samp_[s]);
    for (uint32_t s = 0; s < kGfxTextureStages; ++s)
        DefaultStageStates(tss_[s], s);
    // Gives the state table sound values before Init has run. Init sets it again once it knows
    // whether there is a depth buffer.
    DefaultRenderStates(rs_, false);
}

DeviceCore::~DeviceCore() {
    // Bindings go first, while the backend and the resource list still work. Releasing a last
    // reference runs the resource's destructor, which calls both the backend and Untrack.
    UnbindAll();
    Hold(back_buffer_, static_cast<SurfaceImpl*>(nullptr));
    Hold(auto_depth_, static_cast<SurfaceImpl*>(nullptr));
    // Resources that outlive the device lose their device side now.
    std::set<Tracked*> left;
    // The list is moved aside before it is walked, so tracked_ is already empty while the
    // resources are being detached. After Orphan a resource no longer holds a device pointer, and
    // its later destruction does not reach into this object.
    left.swap(tracked_);
    for (Tracked* resource : left)
        resource->Orphan();
    // The map holds the creation reference of each declaration SetFVF made. fvf_declaration_ is a
    // plain borrowed pointer into it and has to be cleared along with it.
    for (auto& entry : fvf_declarations_)
        entry.second->Release();
    fvf_declarations_.clear();
    fvf_declaration_ = nullptr;
    // Programs are owned by the map and not by the shaders, so they are destroyed here, before
    // Shutdown ends the backend they belong to.
    for (auto& entry : programs_)
        backend_->DestroyProgram(entry.second.get());
    programs_.clear();
    backend_->Shutdown();
    if (system_)
        system_->Release();
}

// Hold with null releases each binding and clears its slot. The back buffer and the automatic
// depth surface survive this, because back_buffer_ and auto_depth_ keep references of their own.
void DeviceCore::UnbindAll() {
    for (auto& texture : textures_)
        Hold(texture, static_cast<TextureImpl*>(nullptr));
    for (auto& stream : streams_) {
        Hold(stream.buffer, static_cast<VertexBuffer*>(nullptr));
        stream.offset = stream.stride = 0;
    }
    Hold(indices_, static_cast<IndexBuffer*>(nullptr));
    Hold(declaration_, static_cast<DeclarationImpl*>(nullptr));
    Hold(vertex_shader_, static_cast<VertexShaderImpl*>(nullptr));
    Hold(pixel_shader_, static_cast<PixelShaderImpl*>(nullptr));
    Hold(render_target_, static_cast<SurfaceImpl*>(nullptr));
    Hold(depth_stencil_, static_cast<SurfaceImpl*>(nullptr));
}

GfxResult DeviceCore::Init(uint32_t device_type, Window* window, const GfxPresentParams& params) {
    device_type_ = device_type;
    window_ = window;
    params_ = params;
    // The backend must be running before the first surface is made. On failure no surface has been
    // created yet, and the caller gives up the device by releasing it.
    GfxResult result = backend_->Init(this);
    if (GfxFailed(result))
        return result;
    DefaultRenderStates(rs_, params_.enable_auto_depth_stencil != 0);
    // The creation reference stays in back_buffer_ and binding adds a second one, so the back
    // buffer outlives a switch to another render target. It is not passed to CreateSurface; the
    // backend meets it through SetTargets.
    back_buffer_ =
        new SurfaceImpl(this, SurfaceImpl::kBackBuffer, params_.back_buffer_width, params_.back_buffer_height,
                        params_.back_buffer_format, kGfxPoolDefault, kGfxUsageRenderTarget, nullptr, 0);
    back_buffer_->id = "backbuffer";
    Hold(render_target_, back_buffer_);
    if (params_.enable_auto_depth_stencil) {
        auto_depth_ = new SurfaceImpl(this, SurfaceImpl::kDepthStencil, params_.back_buffer_width,
                                      params_.back_buffer_height, params_.auto_depth_stencil_format,
                                      kGfxPoolDefault, kGfxUsageDepthStencil, nullptr, 0);
        auto_depth_->id = "autodepth";
        // The depth surface must exist in the backend before SetTargets hands it over below.
        backend_->CreateSurface(auto_depth_);
        Hold(depth_stencil_, auto_depth_);
    }
    backend_->SetTargets(back_buffer_, depth_stencil_);
    viewport_ = GfxViewport{0, 0, params_.back_buffer_width, params_.back_buffer_height, 0.0f, 1.0f};
    scissor_ = GfxRect{0, 0, int32_t(params_.back_buffer_width), int32_t(params_.back_buffer_height)};
    return kGfxOk;
}

// One counter serves every prefix, so the number also shows creation order across kinds: a texture
// tex5 may be followed by a buffer vb6. Programs take numbers from it too, so a shader with new
// text uses up two.
std::string DeviceCore::NextId(const char* prefix) {
    return Format("%s%u", prefix, next_id_++);
}

// Atomic, so devices made on different threads still get different numbers. The first number given
// out is 1.
uint64_t NextDeviceSerial() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1);
}

// Drops the entry when logging is off, but the caller has already paid for building the strings.
// That is why frequently called setters test logging_ before they format.
void DeviceCore::Log(std::string call, std::string state) {
    if (logging_)
        log_.push_back(GfxLogEntry{std::move(call), std::move(state)});
}

// Passes a result through and records it when it is a failure. Successful calls write their own
// entry with the new state, so a call should use one of the two paths and not both.
GfxResult DeviceCore::Answer(GfxResult result, const std::string& call) {
    if (GfxFailed(result))
        Log(call, Format("failed 0x%08X", uint32_t(result)));
    return result;
}

// A state that was never set reads as the identity matrix. Callers can use the result without a
// null test, and GetTransform reports the same default.
const float* DeviceCore::transform(uint32_t state) const {
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    auto it = transforms_.find(state);
    return it == transforms_.end() ? kIdentity : it->second.data();
}

GfxResult DeviceCore::TestCooperativeLevel() {
    return kGfxOk;
}

GfxResult DeviceCore::GetDeviceCaps(GfxCaps* caps) {
    if (!caps)
        return kGfxErrInvalidCall;
    *caps = DeviceCaps(device_type_);
    return kGfxOk;
}

GfxResult DeviceCore::GetPresentParameters(GfxPresentParams* params) {
    if (!params)
        return kGfxErrInvalidCall;
    *params = params_;
    return kGfxOk;
}

GfxResult DeviceCore::GetSystem(GfxSystem** system) {
    if (!system || !system_)
        return kGfxErrInvalidCall;
    system_->AddRef();
    *system = system_;
    return kGfxOk;
}

GfxResult DeviceCore::BeginScene() {
    // Scenes do not nest: a second BeginScene without an EndScene fails and leaves the open scene
    // as it is.
    if (in_scene_)
        return Answer(kGfxErrInvalidCall, "BeginScene()");
    in_scene_ = true;
    Log("BeginScene()", "in scene");
    return kGfxOk;
}

GfxResult DeviceCore::EndScene() {
    if (!in_scene_)
        return Answer(kGfxErrInvalidCall, "EndScene()");
    in_scene_ = false;
    Log("EndScene()", "out of scene");
    return kGfxOk;
}

// The rectangles, the other window and the region are accepted and ignored; the backend is asked
// for one plain present.
GfxResult DeviceCore::Present(const GfxRect*, const GfxRect*, Window*, const void*) {
    backend_->Present();
    Log("Present()", "presented");
    return kGfxOk;
}

// Clears the overlap of viewport, render target, scissor rectangle when enabled, and the caller's
// rectangles. The backend is called once for each part that is not empty, and a call where
// everything is clipped away still succeeds.
GfxResult DeviceCore::Clear(uint32_t count, const GfxClearRect* rects, uint32_t flags, uint32_t color,
                            float z, uint32_t stencil) {
    std::string call = Format("Clear(%u, 0x%x, 0x%08X, %g, %u)", count, flags, color, double(z), stencil);
    // The mask 7 covers the three low clear bits, so unknown bits are refused. Asking for depth or
    // stencil that the bound surface does not have fails the whole call below, and the colour is
    // then left untouched too.
    if ((count > 0 && !rects) || flags == 0 || (flags & ~7u))
        return Answer(kGfxErrInvalidCall, call);
    bool has_depth = depth_stencil_ != nullptr;
    bool has_stencil = has_depth && DepthHasStencil(depth_stencil_->format());
    if (((flags & kGfxClearZBuffer) && !has_depth) || ((flags & kGfxClearStencil) && !has_stencil))
        return Answer(kGfxErrInvalidCall, call);
    GfxRect area{int32_t(viewport_.x), int32_t(viewport_.y), int32_t(viewport_.x + viewport_.width),
                 int32_t(viewport_.y + viewport_.height)};
    if (render_target_)
        area = Intersect(area,
                         GfxRect{0, 0, int32_t(render_target_->width()), int32_t(render_target_->height())});
    if (rs_[kRsScissorTestEnable])
        area = Intersect(area, scissor_);
    std::string cleared;
    // Gets a rectangle already clipped and skips empty ones, so the backend never sees a clear
    // without pixels. With viewport (0,0)-(640,480), scissor (100,100)-(200,200) and rectangle
    // (150,50)-(300,150), it receives (150,100)-(200,150).
    auto one = [&](const GfxRect& r) {
        if (r.right <= r.left || r.bottom <= r.top)
            return;
        backend_->Clear(r, flags, color, z, stencil);
        cleared += Format("%s(%d,%d)-(%d,%d)", cleared.empty() ? "" : " ", r.left, r.top, r.right, r.bottom);
    };
    if (count == 0) {
        one(area);
    } else {
        for (uint32_t i = 0; i < count; ++i)
            one(Intersect(area, GfxRect{rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2}));
    }
    Log(call, cleared.empty() ? "nothing cleared" : "cleared " + cleared);
    return kGfxOk;
}

GfxResult DeviceCore::GetBackBuffer(uint32_t swap_chain, uint32_t index, uint32_t, GfxSurface** surface) {
    if (swap_chain != 0 || index != 0 || !surface || !back_buffer_)
        return kGfxErrInvalidCall;
    back_buffer_->AddRef();
    *surface = back_buffer_;
    return kGfxOk;
}

// Target 0 alone can be set, and it cannot be unbound with null. Because the usage and pool are
// tested rather than the kind, a level of a render target texture is accepted as well as a created
// surface or the back buffer.
GfxResult DeviceCore::SetRenderTarget(uint32_t index, GfxSurface* surface) {
    auto* target = static_cast<SurfaceImpl*>(surface);
    std::string call = Format("SetRenderTarget(%u, %s)", index, IdOf(target).c_str());
    if (index != 0 || !target || !(target->usage() & kGfxUsageRenderTarget) ||
        target->pool() != kGfxPoolDefault)
        return Answer(kGfxErrInvalidCall, call);
    Hold(render_target_, target);
    backend_->SetTargets(target, depth_stencil_);
    // A new target resets viewport and scissor to its full size. Callers that want a smaller area
    // must set it after this call, and the reset keeps an old, larger viewport from reaching
    // outside the new target.
    viewport_ = GfxViewport{0, 0, target->width(), target->height(), 0.0f, 1.0f};
    scissor_ = GfxRect{0, 0, int32_t(target->width()), int32_t(target->height())};
    Log(call, Format("rt0=%s viewport=(0,0,%u,%u)", target->id.c_str(), target->width(), target->height()));
    return kGfxOk;
}

// Null is allowed and turns depth off. The viewport and scissor stay as they are, unlike in
// SetRenderTarget.
GfxResult DeviceCore::SetDepthStencilSurface(GfxSurface* surface) {
    auto* depth = static_cast<SurfaceImpl*>(surface);
    std::string call = Format("SetDepthStencilSurface(%s)", IdOf(depth).c_str());
    if (depth && (!depth->is_depth() || depth->pool() != kGfxPoolDefault))
        return Answer(kGfxErrInvalidCall, call);
    Hold(depth_stencil_, depth);
    backend_->SetTargets(render_target_, depth_stencil_);
    Log(call, "ds=" + IdOf(depth));
    return kGfxOk;
}

GfxResult DeviceCore::GetDepthStencilSurface(GfxSurface** surface) {
    if (!surface)
        return kGfxErrInvalidCall;
    // No bound depth surface is reported as "not found" with a null result, which the caller can
    // tell apart from a bad argument.
    if (!depth_stencil_) {
        *surface = nullptr;
        return kGfxErrNotFound;
    }
    depth_stencil_->AddRef();
    *surface = depth_stencil_;
    return kGfxOk;
}

GfxResult DeviceCore::StretchRect(GfxSurface* source, const GfxRect* source_rect, GfxSurface* dest,
                                  const GfxRect* dest_rect, uint32_t filter) {
    auto* from = static_cast<SurfaceImpl*>(source);
    auto* to = static_cast<SurfaceImpl*>(dest);
    auto whole = [](const SurfaceImpl* s) {
        return GfxRect{0, 0, int32_t(s->width()), int32_t(s->height())};
    };
    auto shown = [](const GfxRect* r) {
        return r ? Format("(%d,%d)-(%d,%d)", r->left, r->top, r->right, r->bottom) : std::string("all");
    };
    std::string call = Format("StretchRect(%s, %s, %s, %s, %u)", IdOf(from).c_str(),
                              shown(source_rect).c_str(), IdOf(to).c_str(), shown(dest_rect).c_str(), filter);
    auto colour_target = [](const SurfaceImpl* s) {
        return s && (s->usage() & kGfxUsageRenderTarget) && s->pool() == kGfxPoolDefault;
    };
    // The one depth copy: a level of a depth texture onto a G16R16F colour target, the depth in
    // both channels. Every other depth surface stays refused.
    auto depth_texture = [](const SurfaceImpl* s) {
        return s && s->is_depth() && s->kind() == SurfaceImpl::kTextureLevel && s->pool() == kGfxPoolDefault;
    };
    bool depth_copy = depth_texture(from) && colour_target(to) && to->format() == kGfxFmtG16R16F;
    // Both sides must be render targets in the default pool, apart from the one depth case.
    // Copying a surface onto itself is refused even for separate rectangles, and filters above
    // linear are not accepted.
    if ((!depth_copy && !colour_target(from)) || !colour_target(to) || from == to || filter > kGfxTexfLinear)
        return Answer(kGfxErrInvalidCall, call);
    // A missing rectangle means the whole surface. The two may differ in size, in which case the
    // backend scales; neither is clipped, so a rectangle reaching outside its surface fails the
    // call.
    GfxRect src = source_rect ? *source_rect : whole(from);
    GfxRect dst = dest_rect ? *dest_rect : whole(to);
    auto inside = [](const GfxRect& r, const GfxRect& bounds) {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= bounds.right &&
               r.bottom <= bounds.bottom;
    };
    if (!inside(src, whole(from)) || !inside(dst, whole(to)))
        return Answer(kGfxErrInvalidCall, call);
    // A depth source reaches the backend as it stands: the backend copies its depth values.
    backend_->StretchRect(from, src, to, dst, filter == kGfxTexfLinear);
    Log(call, depth_copy ? "depth copied" : "copied");
    return kGfxOk;
}

GfxResult DeviceCore::GetRenderTarget(uint32_t index, GfxSurface** surface) {
    if (!surface)
        return kGfxErrInvalidCall;
    if (index != 0 || !render_target_)
        return kGfxErrNotFound;
    render_target_->AddRef();
    *surface = render_target_;
    return kGfxOk;
}

// Copies a render target into CPU memory. The destination must be in the system memory pool and
// match in size and format, because the backend writes rows directly into it and nothing here
// scales or converts.
GfxResult DeviceCore::GetRenderTargetData(GfxSurface* render_target, GfxSurface* dest) {
    auto* source = static_cast<SurfaceImpl*>(render_target);
    auto* target = static_cast<SurfaceImpl*>(dest);
    std::string call = Format("GetRenderTargetData(%s, %s)", IdOf(source).c_str(), IdOf(target).c_str());
    if (!source || !target || !(source->usage() & kGfxUsageRenderTarget) ||
        target->pool() != kGfxPoolSystemMem || source->width() != target->width() ||
        source->height() != target->height() || source->format() != target->format())
        return Answer(kGfxErrInvalidCall, call);
    backend_->ReadRenderTarget(source, target->memory(), target->pitch());
    Log(call, "copied");
    return kGfxOk;
}

GfxResult DeviceCore::SetViewport(const GfxViewport* viewport) {
    if (!viewport)
        return Answer(kGfxErrInvalidCall, "SetViewport(null)");
    std::string call =
        Format("SetViewport(%u, %u, %u, %u, %g, %g)", viewport->x, viewport->y, viewport->width,
               viewport->height, double(viewport->min_z), double(viewport->max_z));
    // The viewport must fit the bound target, or the back buffer size when none is bound. Since
    // the limits depend on the target, set the target before the viewport.
    uint32_t w = render_target_ ? render_target_->width() : params_.back_buffer_width;
    uint32_t h = render_target_ ? render_target_->height() : params_.back_buffer_height;
    // The sums are made in 64 bits so that a huge x cannot wrap round and pass: x = 0xFFFFFFFF
    // with width 2 would come out as 1 in 32 bits. Depth limits must lie in 0..1 and be in order;
    // equal values are allowed.
    if (viewport->width == 0 || viewport->height == 0 || uint64_t(viewport->x) + viewport->width > w ||
        uint64_t(viewport->y) + viewport->height > h || viewport->min_z < 0.0f || viewport->max_z > 1.0f ||
        viewport->min_z > viewport->max_z)
        return Answer(kGfxErrInvalidCall, call);
    viewport_ = *viewport;
    Log(call, Format("viewport=(%u,%u,%u,%u)", viewport->x, viewport->y, viewport->width, viewport->height));
    return kGfxOk;
}

GfxResult DeviceCore::GetViewport(GfxViewport* viewport) {
    if (!viewport)
        return kGfxErrInvalidCall;
    *viewport = viewport_;
    return kGfxOk;
}

GfxResult DeviceCore::SetScissorRect(const GfxRect* rect) {
    // An empty rectangle is valid and makes scissored clears do nothing, while an inverted one is
    // refused. The size of the target is not checked here, since Clear intersects with it anyway.
    if (!rect || rect->right < rect->left || rect->bottom < rect->top)
        return Answer(kGfxErrInvalidCall, "SetScissorRect()");
    scissor_ = *rect;
    Log(Format("SetScissorRect(%d, %d, %d, %d)", rect->left, rect->top, rect->right, rect->bottom),
        Format("scissor=(%d,%d)-(%d,%d)", rect->left, rect->top, rect->right, rect->bottom));
    return kGfxOk;
}

GfxResult DeviceCore::GetScissorRect(GfxRect* rect) {
    if (!rect)
        return kGfxErrInvalidCall;
    *rect = scissor_;
    return kGfxOk;
}

GfxResult DeviceCore::SetTransform(uint32_t state, const float* matrix) {
    std::string call = Format("SetTransform(%u)", state);
    // Accepts view, projection, the eight texture matrices, and world matrices with numbers below
    // 512. Other numbers are refused so that the map does not collect states that mean nothing.
    bool known = state == kGfxTsView || state == kGfxTsProjection ||
                 (state >= kGfxTsTexture0 && state < kGfxTsTexture0 + 8) ||
                 (state >= kGfxTsWorld && state < 512);
    if (!matrix || !known)
        return Answer(kGfxErrInvalidCall, call);
    // The matrix is copied as 16 floats in the order given, so the caller's array may change or go
    // away after the call.
    std::array<float, 16> m;
    std::copy(matrix, matrix + 16, m.begin());
    transforms_[state] = m;
    Log(call, Format("ts%u set", state));
    return kGfxOk;
}

GfxResult DeviceCore::GetTransform(uint32_t state, float* matrix) {
    if (!matrix)
        return kGfxErrInvalidCall;
    const float* m = transform(state);
    std::copy(m, m + 16, matrix);
    return kGfxOk;
}

GfxResult DeviceCore::SetRenderState(uint32_t state, uint32_t value) {
    // State changes are the hottest calls: their log texts are made only while logging.
    if (state >= kRsCount)
        return Answer(kGfxErrInvalidCall, Format("SetRenderState(%u, %u)", state, value));
    // The number is checked but the value is stored as it comes. Float states arrive as bit
    // patterns, as FloatBits makes them, and GetRenderState gives back the same word.
    rs_[state] = value;
    if (logging_)
        Log(Format("SetRenderState(%u, %u)", state, value), Format("rs%u=%u", state, value));
    return kGfxOk;
}

GfxResult DeviceCore::GetRenderState(uint32_t state, uint32_t* value) {
    if (state >= kRsCount || !value)
        return kGfxErrInvalidCall;
    *value = rs_[state];
    return kGfxOk;
}

GfxResult DeviceCore::SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) {
    // Sampler states are numbered from 1, so 0 is refused although the array has a slot for it.
    // Texture stage states follow the same rule.
    if (sampler >= kGfxSamplerStages || state == 0 || state >= kGfxSamplerStateCount)
        return Answer(kGfxErrInvalidCall, Format("SetSamplerState(%u, %u, %u)", sampler, state, value));
    samp_[sampler][state] = value;
    if (logging_)
        Log(Format("SetSamplerState(%u, %u, %u)", sampler, state, value),
            Format("samp%u.%u=%u", sampler, state, value));
    return kGfxOk;
}

GfxResult DeviceCore::GetSamplerState(uint32_t sampler, uint32_t state, uint32_t* value) {
    if (sampler >= kGfxSamplerStages || state == 0 || state >= kGfxSamplerStateCount || !value)
        return kGfxErrInvalidCall;
    *value = samp_[sampler][state];
    return kGfxOk;
}

GfxResult DeviceCore::SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) {
    if (stage >= kGfxTextureStages || state == 0 || state >= kGfxTextureStageStateCount)
        return Answer(kGfxErrInvalidCall, Format("SetTextureStageState(%u, %u, %u)", stage, state, value));
    tss_[stage][state] = value;
    if (logging_)
        Log(Format("SetTextureStageState(%u, %u, %u)", stage, state, value),
            Format("tss%u.%u=%u", stage, state, value));
    return kGfxOk;
}

GfxResult DeviceCore::GetTextureStageState(uint32_t stage, uint32_t state, uint32_t* value) {
    if (stage >= kGfxTextureStages || state == 0 || state >= kGfxTextureStageStateCount || !value)
        return kGfxErrInvalidCall;
    *value = tss_[stage][state];
    return kGfxOk;
}

GfxResult DeviceCore::SetTexture(uint32_t stage, GfxBaseTexture* texture) {
    auto* t = static_cast<TextureImpl*>(texture);
    std::string call = Format("SetTexture(%u, %s)", stage, IdOf(t).c_str());
    if (stage >= kGfxSamplerStages)
        return Answer(kGfxErrInvalidCall, call);
    if (t) {
        // A texture must belong to this device and be in the default or managed pool. Those are
        // the pools for which CreateTexture makes a backend texture, so textures in system memory
        // or scratch cannot be sampled.
        if (t->device() != this || (t->pool() != kGfxPoolDefault && t->pool() != kGfxPoolManaged))
            return Answer(kGfxErrInvalidCall, call);
    }
    // The slot holds a reference, so the application may release a texture while it is bound. Null
    // clears the slot.
    Hold(textures_[stage], t);
    Log(call, Format("tex%u=%s", stage, IdOf(t).c_str()));
    return kGfxOk;
}

GfxResult DeviceCore::GetTexture(uint32_t stage, GfxBaseTexture** texture) {
    if (stage >= kGfxSamplerStages || !texture)
        return kGfxErrInvalidCall;
    // Returns the bound texture with a new reference, or null with success when the slot is empty.
    // The other getters for bound objects follow the same pattern, and the caller releases what it
    // gets.
    if (textures_[stage])
        textures_[stage]->AddRef();
    *texture = textures_[stage];
    return kGfxOk;
}

GfxResult DeviceCore::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                    uint32_t format, uint32_t pool, GfxTexture** texture, void*) {
    std::string call =
        Format("CreateTexture(%u, %u, %u, 0x%x, %u, %u)", width, height, levels, usage, format, pool);
    if (!texture || width == 0 || height == 0 || width > 8192 || height > 8192 || pool > kGfxPoolScratch)
        return Answer(kGfxErrInvalidCall, call);
    // Depth textures: depth-stencil usage, one level, default pool; everything else is a colour or
    // block format without depth-stencil usage.
    bool depth = (usage & kGfxUsageDepthStencil) != 0;
    // The two halves test different things: a depth texture must have a depth format and none of
    // the listed usages, while a colour texture needs a plain or block format. A depth format
    // without depth-stencil usage fails in the second half.
    if (depth ? !IsDepthTextureFormat(format) || pool != kGfxPoolDefault || levels > 1 ||
                    (usage & (kGfxUsageRenderTarget | kGfxUsageDynamic | kGfxUsageAutoGenMipmap))
              : !IsTextureFormat(format))
        return Answer(kGfxErrInvalidCall, call);
    if (depth)
        levels = 1;
    // Block formats are sampled only: they are neither drawn into nor mip-mapped by the device.
    if (FormatBlockBytes(format) &&
        (usage & (kGfxUsageRenderTarget | kGfxUsageDepthStencil | kGfxUsageAutoGenMipmap)))
        return Answer(kGfxErrInvalidCall, call);
    if ((usage & kGfxUsageRenderTarget) && pool != kGfxPoolDefault)
        return Answer(kGfxErrInvalidCall, call);
    if ((usage & kGfxUsageDynamic) && pool == kGfxPoolManaged)
        return Answer(kGfxErrInvalidCall, call);
    // Length of the full mip chain down to 1x1, taken from the longer side: 256x64 halves eight
    // times and so has 9 levels. Requests for more are refused further down.
    uint32_t chain = 1;
    for (uint32_t size = std::max(width, height); size > 1; size /= 2)
        ++chain;
    // Zero asks for the full chain. With automatic mipmaps the texture exposes a single level
    // whatever count was passed, so the lower levels cannot be locked by the application.
    if (levels == 0 || (usage & kGfxUsageAutoGenMipmap))
        levels = (usage & kGfxUsageAutoGenMipmap) ? 1 : chain;
    if (levels > chain)
        return Answer(kGfxErrInvalidCall, call);
    auto* made = new TextureImpl(this, width, height, levels, usage, format, pool);
    made->id = NextId("tex");
    // Levels are named after the texture, for example tex5.0 and tex5.1, which makes a level
    // recognisable in the log when it is used as a render target.
    for (uint32_t i = 0; i < levels; ++i)
        made->level(i).surface->id = Format("%s.%u", made->id.c_str(), i);
    // Textures in the other pools exist in CPU memory alone. The backend call comes after
    // construction because the level sizes and memory have to be in place by then.
    if (pool == kGfxPoolDefault || pool == kGfxPoolManaged)
        backend_->CreateTexture(made);
    *texture = made;
    Log(call, "made " + made->id);
    return kGfxOk;
}

GfxResult DeviceCore::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format,
                                                  uint32_t pool, GfxSurface** surface, void*) {
    std::string call = Format("CreateOffscreenPlainSurface(%u, %u, %u, %u)", width, height, format, pool);
    // FormatBytes being non-zero limits this to plain colour formats; block and depth formats are
    // refused. SurfaceImpl::LockRect depends on that when it steps by whole pixels.
    if (!surface || width == 0 || height == 0 || width > 8192 || height > 8192 || FormatBytes(format) == 0 ||
        pool == kGfxPoolManaged || pool > kGfxPoolScratch)
        return Answer(kGfxErrInvalidCall, call);
    auto* made = new SurfaceImpl(this, SurfaceImpl::kPlain, width, height, format, pool, 0, nullptr, 0);
    made->id = NextId("surf");
    *surface = made;
    Log(call, "made " + made->id);
    return kGfxOk;
}

GfxResult DeviceCore::CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format,
                                         uint32_t multisample_type, uint32_t, int32_t, GfxSurface** surface,
                                         void*) {
    std::string call = Format("CreateRenderTarget(%u, %u, %u, %u)", width, height, format, multisample_type);
    // A sample type of 1 or above 16 is a malformed request, while 2 to 16 is well formed but not
    // offered. The different error codes below let a caller fall back to 0 in the second case.
    if (!surface || width == 0 || height == 0 || width > 8192 || height > 8192 ||
        !GfxFormatIsRenderTarget(format) || multisample_type == 1 || multisample_type > 16)
        return Answer(kGfxErrInvalidCall, call);
    if (multisample_type != 0)
        return Answer(kGfxErrNotAvailable, call);
    auto* made = new SurfaceImpl(this, SurfaceImpl::kRenderTarget, width, height, format, kGfxPoolDefault,
                                 kGfxUsageRenderTarget, nullptr, 0);
    made->id = NextId("rt");
    backend_->CreateSurface(made);
    *surface = made;
    Log(call, "made " + made->id);
    return kGfxOk;
}

GfxResult DeviceCore::CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format,
                                                uint32_t multisample_type, uint32_t, int32_t,
                                                GfxSurface** surface, void*) {
    std::string call =
        Format("CreateDepthStencilSurface(%u, %u, %u, %u)", width, height, format, multisample_type);
    // Uses the surface list of depth formats, so a format that exists for depth textures alone,
    // such as Intz, is refused here. The sample types are treated as in CreateRenderTarget.
    if (!surface || width == 0 || height == 0 || width > 8192 || height > 8192 ||
        !IsDepthSurfaceFormat(format) || multisample_type == 1 || multisample_type > 16)
        return Answer(kGfxErrInvalidCall, call);
    if (multisample_type != 0)
        return Answer(kGfxErrNotAvailable, call);
    auto* made = new SurfaceImpl(this, SurfaceImpl::kDepthStencil, width, height, format, kGfxPoolDefault,
                                 kGfxUsageDepthStencil, nullptr, 0);
    made->id = NextId("ds");
    backend_->CreateSurface(made);
    *surface = made;
    Log(call, "made " + made->id);
    return kGfxOk;
}

GfxResult DeviceCore::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                         GfxVertexBuffer** buffer, void*) {
    std::string call = Format("CreateVertexBuffer(%u, 0x%x, 0x%x, %u)", length, usage, fvf, pool);
    if (!buffer || length == 0 || pool > kGfxPoolScratch ||
        ((usage & kGfxUsageDynamic) && pool == kGfxPoolManaged))
        return Answer(kGfxErrInvalidCall, call);
    auto* made = new VertexBuffer(this, length, usage, fvf, pool, false);
    made->id = NextId("vb");
    // Buffers are announced to the backend in every pool, unlike textures. Just the data part is
    // passed, and it is a member of the buffer, so its address holds until the destructor calls
    // DestroyBuffer.
    backend_->CreateBuffer(&made->data);
    *buffer = made;
    Log(call, "made " + made->id);
    return kGfxOk;
}

GfxResult DeviceCore::CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                                        GfxIndexBuffer** buffer, void*) {
    std::string call = Format("CreateIndexBuffer(%u, 0x%x, %u, %u)", length, usage, format, pool);
    // The index size is fixed at creation: the format must be one of the two index formats, and
    // DrawIndexedPrimitive later reads it back to choose 2 or 4 bytes an index.
    if (!buffer || length == 0 || (format != kGfxFmtIndex16 && format != kGfxFmtIndex32) ||
        pool > kGfxPoolScratch || ((usage & kGfxUsageDynamic) && pool == kGfxPoolManaged))
        return Answer(kGfxErrInvalidCall, call);
    auto* made = new IndexBuffer(this, length, usage, format, pool, true);
    made->id = NextId("ib");
    backend_->CreateBuffer(&made->data);
    *buffer = made;
    Log(call, "made " + made->id);
    return kGfxOk;
}

GfxResult DeviceCore::CreateVertexDeclaration(const GfxVertexElement* elements,
                                              GfxVertexDeclaration** declaration) {
    if (!elements || !declaration)
        return Answer(kGfxErrInvalidCall, "CreateVertexDeclaration()");
    std::vector<GfxVertexElement> list;
    std::string text;
    // The list ends at an element whose stream is 0xFF, and that marker is not stored;
    // GetDeclaration adds it back. An array without the marker is read until the element limit
    // stops it with an error.
    for (uint32_t i = 0; elements[i].stream != 0xFF; ++i) {
        const GfxVertexElement& e = elements[i];
        // The text grows before the element is checked, so the log entry of a refused declaration
        // ends with the element that was at fault.
        text += Format("%s%u:%u:%u:%u:%u", text.empty() ? "" : " ", e.stream, e.offset, e.type, e.usage,
                       e.usage_index);
        if (i >= kGfxMaxDeclElements || e.stream >= kGfxMaxStreams || DeclTypeBytes(e.type) == 0 ||
            e.usage > 13)
            return Answer(kGfxErrInvalidCall, "CreateVertexDeclaration(" + text + ")");
        // Each pair of usage and usage index may appear once, because a shader input is matched by
        // that pair and a second one would be ambiguous.
        for (const GfxVertexElement& other : list)
            if (other.usage == e.usage && other.usage_index == e.usage_index)
                return Answer(kGfxErrInvalidCall, "CreateVertexDeclaration(" + text + ")");
        list.push_back(e);
    }
    auto* made = new DeclarationImpl(std::move(list));
    made->id = NextId("decl");
    *declaration = made;
    Log("CreateVertexDeclaration(" + text + ")", "made " + made->id);
    return kGfxOk;
}

// Shaders with equal text share one compiled program. The stage letter is put in front of the key
// so that the same text used for both stages stays apart. A failed compile is not stored, so the
// next request with that text tries again.
Program* DeviceCore::ProgramFor(uint32_t stage, const std::string& text, std::string* error) {
    std::string key = (stage ? "p" : "v") + text;
    auto it = programs_.find(key);
    if (it != programs_.end())
        return it->second.get();
    auto program = std::make_unique<Program>();
    program->stage = stage;
    program->text = text;
    if (!backend_->CreateProgram(program.get(), error))
        return nullptr;
    // The name is taken after the compile succeeded, so failed attempts leave no gap in the
    // numbering.
    program->id = NextId(stage ? "prog-ps" : "prog-vs");
    Program* raw = program.get();
    programs_[key] = std::move(program);
    return raw;
}

GfxResult DeviceCore::CreateVertexShader(const void* code, GfxVertexShader** shader) {
    uint32_t stage = 0, size = 0;
    std::string text, error;
    // ParseCode must recognise the code and report stage 0; pixel shader code is refused here,
    // just as CreatePixelShader refuses vertex code. It also reports the size, as the caller
    // passes no length.
    if (!shader || !ParseCode(code, &stage, &text, &size) || stage != 0)
        return Answer(kGfxErrInvalidCall, "CreateVertexShader()");
    Program* program = ProgramFor(0, text, &error);
    if (!program)
        return Answer(kGfxFail, "CreateVertexShader()");
    const auto* bytes = static_cast<const uint8_t*>(code);
    // The shader points to a program the device owns, and keeps its own copy of the code bytes so
    // that GetFunction can return them.
    auto* made = new VertexShaderImpl(program, std::vector<uint8_t>(bytes, bytes + size));
    made->id = NextId("vs");
    *shader = made;
    Log("CreateVertexShader()", "made " + made->id);
    return kGfxOk;
}

GfxResult DeviceCore::CreatePixelShader(const void* code, GfxPixelShader** shader) {
    uint32_t stage = 0, size = 0;
    std::string text, error;
    if (!shader || !ParseCode(code, &stage, &text, &size) || stage != 1)
        return Answer(kGfxErrInvalidCall, "CreatePixelShader()");
    Program* program = ProgramFor(1, text, &error);
    if (!program)
        return Answer(kGfxFail, "CreatePixelShader()");
    const auto* bytes = static_cast<const uint8_t*>(code);
    auto* made = new PixelShaderImpl(program, std::vector<uint8_t>(bytes, bytes + size));
    made->id = NextId("ps");
    *shader = made;
    Log("CreatePixelShader()", "made " + made->id);
    return kGfxOk;
}

// Keeps a float copy of the values with the program and passes the caller's data on unchanged. The
// values belong to the program, so shaders that share one through ProgramFor also share its
// uniforms.
void DeviceCore::SetUniform(Program* program, const std::string& name, uint32_t gl_type, uint32_t count,
                            const void* data) {
    UniformType type = UniformTypeOf(gl_type);
    // count is the number of array elements: two elements with four components make 8 floats. The
    // data must hold that many 32-bit values, read as integers or floats according to the
    // uniform's type.
    std::vector<float> values(size_t(type.components) * count);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] =
            type.integer ? float(static_cast<const int32_t*>(data)[i]) : static_cast<const float*>(data)[i];
    program->values[name] = values;
    backend_->SetUniform(program, name, gl_type, count, data);
    if (logging_) {
        std::string shown;
        // Long arrays are cut after 16 numbers in the log to keep entries short; the stored values
        // are complete.
        for (size_t i = 0; i < values.size() && i < 16; ++i)
            shown += Format("%s%g", i ? ", " : "", double(values[i]));
        if (values.size() > 16)
            shown += ", ...";
        Log(Format("SetUniform(%s, %s, %u)", program->id.c_str(), name.c_str(), count),
            name + "=(" + shown + ")");
    }
}

GfxResult DeviceCore::SetStreamSource(uint32_t stream, GfxVertexBuffer* buffer, uint32_t offset,
                                      uint32_t stride) {
    auto* vb = static_cast<VertexBuffer*>(buffer);
    std::string call = Format("SetStreamSource(%u, %s, %u, %u)", stream, IdOf(vb).c_str(), offset, stride);
    // A bound buffer needs a stride and an offset no larger than the buffer. Whether the vertices
    // fit is left to DrawPrimitive, which knows the range. For a null buffer the stride may be 0.
    if (stream >= kGfxMaxStreams || (vb && (stride == 0 || offset > vb->data.bytes.size())))
        return Answer(kGfxErrInvalidCall, call);
    Hold(streams_[stream].buffer, vb);
    streams_[stream].offset = offset;
    streams_[stream].stride = stride;
    Log(call, Format("s%u=%s+%u/%u", stream, IdOf(vb).c_str(), offset, stride));
    return kGfxOk;
}

GfxResult DeviceCore::GetStreamSource(uint32_t stream, GfxVertexBuffer** buffer, uint32_t* offset,
                                      uint32_t* stride) {
    if (stream >= kGfxMaxStreams || !buffer || !offset || !stride)
        return kGfxErrInvalidCall;
    if (streams_[stream].buffer)
        streams_[stream].buffer->AddRef();
    *buffer = streams_[stream].buffer;
    *offset = streams_[stream].offset;
    *stride = streams_[stream].stride;
    return kGfxOk;
}

GfxResult DeviceCore::SetIndices(GfxIndexBuffer* buffer) {
    auto* ib = static_cast<IndexBuffer*>(buffer);
    Hold(indices_, ib);
    Log(Format("SetIndices(%s)", IdOf(ib).c_str()), "ib=" + IdOf(ib));
    return kGfxOk;
}

GfxResult DeviceCore::GetIndices(GfxIndexBuffer** buffer) {
    if (!buffer)
        return kGfxErrInvalidCall;
    if (indices_)
        indices_->AddRef();
    *buffer = indices_;
    return kGfxOk;
}

GfxResult DeviceCore::SetVertexDeclaration(GfxVertexDeclaration* declaration) {
    auto* decl = static_cast<DeclarationImpl*>(declaration);
    // A declaration and a vertex format exclude each other. Setting one, even to null, clears the
    // other, so the draw calls have a single layout to work from.
    Hold(declaration_, decl);
    fvf_ = 0;
    fvf_declaration_ = nullptr;
    Log(Format("SetVertexDeclaration(%s)", IdOf(decl).c_str()), "decl=" + IdOf(decl));
    return kGfxOk;
}

GfxResult DeviceCore::GetVertexDeclaration(GfxVertexDeclaration** declaration) {
    if (!declaration)
        return kGfxErrInvalidCall;
    // Reports just what SetVertexDeclaration bound. After SetFVF this is null, since the
    // declaration built from the format is internal and can be seen through GetFVF alone.
    if (declaration_)
        declaration_->AddRef();
    *declaration = declaration_;
    return kGfxOk;
}

GfxResult DeviceCore::SetVertexShader(GfxVertexShader* shader) {
    auto* vs = static_cast<VertexShaderImpl*>(shader);
    Hold(vertex_shader_, vs);
    Log(Format("SetVertexShader(%s)", IdOf(vs).c_str()), "vs=" + IdOf(vs));
    return kGfxOk;
}

GfxResult DeviceCore::GetVertexShader(GfxVertexShader** shader) {
    if (!shader)
        return kGfxErrInvalidCall;
    if (vertex_shader_)
        vertex_shader_->AddRef();
    *shader = vertex_shader_;
    return kGfxOk;
}

GfxResult DeviceCore::SetPixelShader(GfxPixelShader* shader) {
    auto* ps = static_cast<PixelShaderImpl*>(shader);
    Hold(pixel_shader_, ps);
    Log(Format("SetPixelShader(%s)", IdOf(ps).c_str()), "ps=" + IdOf(ps));
    return kGfxOk;
}

GfxResult DeviceCore::GetPixelShader(GfxPixelShader** shader) {
    if (!shader)
        return kGfxErrInvalidCall;
    if (pixel_shader_)
        pixel_shader_->AddRef();
    *shader = pixel_shader_;
    return kGfxOk;
}

// Describes the bindings for the log entry of a draw, leaving out empty streams and texture slots.
// It reads the state as it is when called, so the UP draws must not clear stream 0 before
// DrawCommon has logged.
std::string DeviceCore::PipelineText() const {
    std::string text = Format("vs=%s ps=%s decl=%s", IdOf(vertex_shader_).c_str(),
                              IdOf(pixel_shader_).c_str(), IdOf(declaration_).c_str());
    if (fvf_)
        text += Format(" fvf=0x%x", fvf_);
    for (uint32_t s = 0; s < kGfxMaxStreams; ++s)
        if (streams_[s].buffer)
            text += Format(" s%u=%s+%u/%u", s, streams_[s].buffer->id.c_str(), streams_[s].offset,
                           streams_[s].stride);
    if (indices_)
        text += " ib=" + indices_->id;
    for (uint32_t t = 0; t < kGfxSamplerStages; ++t)
        if (textures_[t])
            text += Format(" tex%u=%s", t, textures_[t]->id.c_str());
    return text;
}

// The common end of the four draw calls: it checks the type and layout, fills in the shared fields
// and calls the backend. Callers have validated their own buffers by then. For indexed draws
// vertex_count holds the number of indices.
GfxResult DeviceCore::DrawCommon(uint32_t type, uint32_t primitive_count, DrawRequest& request,
                                 const std::string& call) {
    if (type < kGfxPtPointList || type > kGfxPtTriangleFan || !declaration())
        return Answer(kGfxErrInvalidCall, call);
    request.type = type;
    request.vertex_count = VertexCount(type, primitive_count);
    // Drawing nothing is a success and does not reach the backend. The type and layout were
    // checked before this, so a bad call fails even with a count of 0.
    if (primitive_count == 0) {
        Log(call, "nothing drawn");
        return kGfxOk;
    }
    backend_->Draw(request);
    if (logging_)
        Log(call, Format("drew %u %s: ", primitive_count, PrimitiveName(type)) + PipelineText());
    return kGfxOk;
}

// Checks that each declared element has a buffer and that the last vertex fits in it. Without a
// layout the loop is skipped, and DrawCommon then refuses the call.
GfxResult DeviceCore::DrawPrimitive(uint32_t type, uint32_t start_vertex, uint32_t primitive_count) {
    std::string call = Format("DrawPrimitive(%u, %u, %u)", type, start_vertex, primitive_count);
    if (DeclarationImpl* declaration = this->declaration()) {
        uint64_t last = uint64_t(start_vertex) + VertexCount(type, primitive_count);
        for (const GfxVertexElement& e : declaration->elements) {
            const StreamBinding& s = streams_[e.stream];
            if (!s.buffer)
                return Answer(kGfxErrInvalidCall, call);
            // Measures up to the last byte the final vertex reads rather than a whole stride. Two
            // listed triangles from vertex 3 end at vertex 8; with stride 32 and a Float3 at
            // offset 12 this needs 8 * 32 + 12 + 12 = 280 bytes. last is 64 bits wide, so the sum
            // does not wrap at 32 bits.
            if (primitive_count && s.offset + (last - 1) * s.stride + e.offset + DeclTypeBytes(e.type) >
                                       s.buffer->data.bytes.size())
                return Answer(kGfxErrInvalidCall, call);
        }
    }
    DrawRequest request;
    request.start_vertex = start_vertex;
    return DrawCommon(type, primitive_count, request, call);
}

GfxResult DeviceCore::DrawIndexedPrimitive(uint32_t type, int32_t base_vertex, uint32_t min_index,
                                           uint32_t vertex_count, uint32_t start_index,
                                           uint32_t primitive_count) {
    std::string call = Format("DrawIndexedPrimitive(%u, %d, %u, %u, %u, %u)", type, base_vertex, min_index,
                              vertex_count, start_index, primitive_count);
    if (!indices_)
        return Answer(kGfxErrInvalidCall, call);
    uint32_t index_bytes = indices_->data.format == kGfxFmtIndex32 ? 4 : 2;
    // The indices to be read must lie inside the index buffer: 2 triangles from index 6 with
    // 16-bit indices need (6 + 6) * 2 = 24 bytes. The index values themselves are not looked at
    // here; the streams just have to be bound.
    if ((uint64_t(start_index) + VertexCount(type, primitive_count)) * index_bytes >
        indices_->data.bytes.size())
        return Answer(kGfxErrInvalidCall, call);
    if (DeclarationImpl* declaration = this->declaration())
        for (const GfxVertexElement& e : declaration->elements)
            if (!streams_[e.stream].buffer)
                return Answer(kGfxErrInvalidCall, call);
    DrawRequest request;
    request.indexed = true;
    request.base_vertex = base_vertex;
    request.start_index = start_index;
    return DrawCommon(type, primitive_count, request, call);
}

GfxResult DeviceCore::DrawPrimitiveUP(uint32_t type, uint32_t primitive_count, const void* vertices,
                                      uint32_t stride) {
    std::string call = Format("DrawPrimitiveUP(%u, %u, %u)", type, primitive_count, stride);
    if (!vertices || stride == 0)
        return Answer(kGfxErrInvalidCall, call);
    // The caller hands over a single vertex array, which stands in for stream 0. A layout that
    // reads from another stream cannot be served and is refused.
    if (DeclarationImpl* declaration = this->declaration())
        for (const GfxVertexElement& e : declaration->elements)
            if (e.stream != 0)
                return Answer(kGfxErrInvalidCall, call);
    DrawRequest request;
    // The request borrows the caller's memory and no copy is made here, so the pointer is good for
    // the duration of this call alone.
    request.up_vertices = vertices;
    request.up_stride = stride;
    request.up_vertex_bytes = VertexCount(type, primitive_count) * stride;
    GfxResult result = DrawCommon(type, primitive_count, request, call);
    // A successful draw from user memory leaves stream 0 unbound, so the next buffered draw needs
    // SetStreamSource again. This also holds for a draw of zero primitives; a refused draw leaves
    // the binding alone.
    if (!GfxFailed(result)) {
        Hold(streams_[0].buffer, static_cast<VertexBuffer*>(nullptr));
        streams_[0].offset = streams_[0].stride = 0;
    }
    return result;
}

GfxResult DeviceCore::DrawIndexedPrimitiveUP(uint32_t type, uint32_t min_index, uint32_t vertex_count,
                                             uint32_t primitive_count, const void* indices,
                                             uint32_t index_format, const void* vertices, uint32_t stride) {
    std::string call = Format("DrawIndexedPrimitiveUP(%u, %u, %u, %u, %u, %u)", type, min_index, vertex_count,
                              primitive_count, index_format, stride);
    if (!vertices || !indices || stride == 0 ||
        (index_format != kGfxFmtIndex16 && index_format != kGfxFmtIndex32))
        return Answer(kGfxErrInvalidCall, call);
    if (DeclarationImpl* declaration = this->declaration())
        for (const GfxVertexElement& e : declaration->elements)
            if (e.stream != 0)
                return Answer(kGfxErrInvalidCall, call);
    uint32_t index_count = VertexCount(type, primitive_count);
    uint32_t index_bytes = index_format == kGfxFmtIndex32 ? 4 : 2;
    // Every index must lie inside the vertices handed over.
    for (uint32_t i = 0; i < index_count; ++i) {
        uint32_t index = index_bytes == 4 ? static_cast<const uint32_t*>(indices)[i]
                                          : static_cast<const uint16_t*>(indices)[i];
        // min_index + vertex_count is the number of vertices counted from the start of the array.
        // The sum is made in 64 bits so it cannot wrap and turn the limit into a small number.
        if (index >= uint64_t(min_index) + vertex_count)
            return Answer(kGfxErrInvalidCall, call);
    }
    DrawRequest request;
    request.indexed = true;
    request.up_vertices = vertices;
    request.up_stride = stride;
    // The vertex pointer stands for vertex 0 and not for min_index, so the size covers the skipped
    // vertices too: min_index 4, 10 vertices and stride 20 give 280 bytes.
    request.up_vertex_bytes = (min_index + vertex_count) * stride;
    request.up_indices = indices;
    request.up_index_bytes = index_count * index_bytes;
    request.up_index_format = index_format;
    GfxResult result = DrawCommon(type, primitive_count, request, call);
    // Index data came from the caller as well, so a successful draw clears the index buffer
    // binding in addition to stream 0.
    if (!GfxFailed(result)) {
        Hold(streams_[0].buffer, static_cast<VertexBuffer*>(nullptr));
        streams_[0].offset = streams_[0].stride = 0;
        Hold(indices_, static_cast<IndexBuffer*>(nullptr));
    }
    return result;
}

// ---- fixed-function state --------------------------------------------------------------------

namespace {

constexpr uint32_t kFvfXyzRhw = 0x004;
constexpr uint32_t kFvfPositionMask = 0x00E;
constexpr uint32_t kFvfTexCountMask = 0xF00;
constexpr uint32_t kFvfTexCountShift = 8;

// The elements of a flexible vertex format (position, normal, diffuse, specular, 2D texture
// coordinates, in that order); false for formats the device does not draw.
bool FvfElements(uint32_t fvf, std::vector<GfxVertexElement>* out) {
    uint32_t position = fvf & kFvfPositionMask;
    uint32_t known = kFvfPositionMask | kGfxFvfNormal | kGfxFvfDiffuse | kGfxFvfSpecular | kFvfTexCountMask;
    // Bits outside the known set are refused instead of ignored, since they would change the
    // vertex size and shift the elements behind them. The position must be exactly one of the two
    // supported kinds.
    if ((fvf & ~known) || (position != kGfxFvfXyz && position != kFvfXyzRhw))
        return false;
    uint32_t textures = (fvf & kFvfTexCountMask) >> kFvfTexCountShift;
    // The count field has four bits and could say up to 15, but there are at most eight coordinate
    // sets.
    if (textures > 8)
        return false;
    uint16_t offset = 0;
    // Appends an element at the running offset and moves on by its size, so the order of the calls
    // below defines the layout. Position, normal and one texture coordinate land at offsets 0, 12
    // and 24, for a 32-byte vertex.
    auto add = [&](uint8_t type, uint8_t usage, uint8_t index, uint16_t bytes) {
        out->push_back(GfxVertexElement{0, offset, type, kDeclMethodDefault, usage, index});
        offset = uint16_t(offset + bytes);
    };
    // Untransformed positions have three floats. The pre-transformed kind has four and gets its
    // own usage, so that later stages can tell that the vertex is already in screen space.
    if (position == kGfxFvfXyz)
        add(kDeclTypeFloat3, kDeclUsagePosition, 0, 12);
    else
        add(kDeclTypeFloat4, kDeclUsagePositionT, 0, 16);
    if (fvf & kGfxFvfNormal)
        add(kDeclTypeFloat3, kDeclUsageNormal, 0, 12);
    if (fvf & kGfxFvfDiffuse)
        add(kDeclTypeColor, kDeclUsageColor, 0, 4);
    if (fvf & kGfxFvfSpecular)
        add(kDeclTypeColor, kDeclUsageColor, 1, 4);
    for (uint32_t t = 0; t < textures; ++t)
        add(kDeclTypeFloat2, kDeclUsageTexCoord, uint8_t(t), 8);
    return true;
}

std::string ColorText(const GfxColorValue& c) {
    return Format("(%g,%g,%g,%g)", double(c.r), double(c.g), double(c.b), double(c.a));
}

std::string LightText(const GfxLight& l) {
    const char* type = l.type == kGfxLightPoint ? "point" : l.type == kGfxLightSpot ? "spot" : "directional";
    return Format("%s d%s s%s a%s p(%g,%g,%g) dir(%g,%g,%g) range=%g att=(%g,%g,%g)", type,
                  ColorText(l.diffuse).c_str(), ColorText(l.specular).c_str(), ColorText(l.ambient).c_str(),
                  double(l.position[0]), double(l.position[1]), double(l.position[2]), double(l.direction[0]),
                  double(l.direction[1]), double(l.direction[2]), double(l.range), double(l.attenuation0),
                  double(l.attenuation1), double(l.attenuation2));
}

} // namespace

// Builds a declaration the first time a format is used and takes it from the map afterwards, so
// switching between formats costs no allocation. A refused format returns before any binding
// changes. Zero clears both the format and the declaration.
GfxResult DeviceCore::SetFVF(uint32_t fvf) {
    std::string call = Format("SetFVF(0x%x)", fvf);
    DeclarationImpl* made = nullptr;
    if (fvf != 0) {
        auto it = fvf_declarations_.find(fvf);
        if (it == fvf_declarations_.end()) {
            std::vector<GfxVertexElement> elements;
            if (!FvfElements(fvf, &elements))
                return Answer(kGfxErrInvalidCall, call);
            made = new DeclarationImpl(std::move(elements));
            made->id = Format("fvf0x%x", fvf);
            // The creation reference passes to the map, which keeps the declaration until the
            // device is destroyed. fvf_declaration_ adds no reference of its own.
            it = fvf_declarations_.emplace(fvf, made).first;
        }
        made = it->second;
    }
    Hold(declaration_, static_cast<DeclarationImpl*>(nullptr));
    fvf_ = fvf;
    fvf_declaration_ = made;
    Log(call, Format("fvf=0x%x decl=none", fvf));
    return kGfxOk;
}

GfxResult DeviceCore::GetFVF(uint32_t* fvf) {
    if (!fvf)
        return kGfxErrInvalidCall;
    *fvf = fvf_;
    return kGfxOk;
}

GfxResult DeviceCore::SetLight(uint32_t index, const GfxLight* light) {
    std::string call = Format("SetLight(%u)", index);
    // The range test is written as a negated >= so that NaN fails along with negative numbers. A
    // plain range < 0 would let NaN through.
    if (index >= kGfxMaxLights || !light ||
        (light->type != kGfxLightPoint && light->type != kGfxLightSpot &&
         light->type != kGfxLightDirectional) ||
        !(light->range >= 0.0f))
        return Answer(kGfxErrInvalidCall, call);
    lights_[index] = *light;
    if (logging_)
        Log(call, Format("light%u=", index) + LightText(*light));
    return kGfxOk;
}

GfxResult DeviceCore::GetLight(uint32_t index, GfxLight* light) {
    if (index >= kGfxMaxLights || !light)
        return kGfxErrInvalidCall;
    *light = lights_[index];
    return kGfxOk;
}

GfxResult DeviceCore::LightEnable(uint32_t index, int32_t enable) {
    std::string call = Format("LightEnable(%u, %d)", index, enable);
    if (index >= kGfxMaxLights)
        return Answer(kGfxErrInvalidCall, call);
    // Enabling is separate from SetLight: a light may be switched on before it is described, and
    // describing it does not switch it on.
    light_enabled_[index] = enable != 0;
    Log(call, Format("light%u %s", index, enable ? "on" : "off"));
    return kGfxOk;
}

GfxResult DeviceCore::GetLightEnable(uint32_t index, int32_t* enable) {
    if (index >= kGfxMaxLights || !enable)
        return kGfxErrInvalidCall;
    *enable = light_enabled_[index] ? 1 : 0;
    return kGfxOk;
}

GfxResult DeviceCore::SetMaterial(const GfxMaterial* material) {
    if (!material)
        return Answer(kGfxErrInvalidCall, "SetMaterial(null)");
    material_ = *material;
    if (logging_)
        Log("SetMaterial()", "material=d" + ColorText(material->diffuse) + " a" +
                                 ColorText(material->ambient) + " s" + ColorText(material->specular) + " e" +
                                 ColorText(material->emissive) +
                                 Format(" power=%g", double(material->power)));
    return kGfxOk;
}

GfxResult DeviceCore::GetMaterial(GfxMaterial* material) {
    if (!material)
        return kGfxErrInvalidCall;
    *material = material_;
    return kGfxOk;
}

GfxResult DeviceCore::ColorFill(GfxSurface* surface, const GfxRect* rect, uint32_t color) {
    auto* target = static_cast<SurfaceImpl*>(surface);
    std::string shown = rect ? Format("(%d,%d)-(%d,%d)", rect->left, rect->top, rect->right, rect->bottom)
                             : std::string("all");
    std::string call = Format("ColorFill(%s, %s, 0x%08X)", IdOf(target).c_str(), shown.c_str(), color);
    // Takes the same surfaces as SetRenderTarget, but the surface need not be bound. Viewport and
    // scissor play no part, and a rectangle outside the surface is refused, not clipped as in
    // Clear.
    if (!target || !(target->usage() & kGfxUsageRenderTarget) || target->pool() != kGfxPoolDefault)
        return Answer(kGfxErrInvalidCall, call);
    GfxRect whole{0, 0, int32_t(target->width()), int32_t(target->height())};
    GfxRect area = rect ? *rect : whole;
    if (area.left < 0 || area.top < 0 || area.left >= area.right || area.top >= area.bottom ||
        area.right > whole.right || area.bottom > whole.bottom)
        return Answer(kGfxErrInvalidCall, call);
    backend_->ColorFill(target, area, color);
    Log(call, Format("filled (%d,%d)-(%d,%d)", area.left, area.top, area.right, area.bottom));
    return kGfxOk;
}

// ---- system ---------------------------------------------------------------------------------

SystemCore::SystemCore(GfxBackend kind) : kind_(kind) {
    // Bit n set means n samples are offered. The recording backend can replace this through
    // GfxRecordingSetMultiSampleMask, so results can be made independent of the machine.
    multisample_mask = GlMultiSampleMask();
}

void SystemCore::Log(std::string call, std::string state) {
    log.push_back(GfxLogEntry{std::move(call), std::move(state)});
}

uint32_t SystemCore::GetAdapterModeCount(uint32_t adapter, uint32_t format) {
    if (adapter != 0)
        return 0;
    uint32_t count = 0;
    for (const DisplayMode& mode : GetDisplayModes())
        if (mode.format == format)
            ++count;
    return count;
}

// The index counts just the modes with the requested format, to match GetAdapterModeCount. If the
// second mode in the list is the first one with that format, it has index 0. Running past the last
// match is an error, which ends a caller's enumeration.
GfxResult SystemCore::EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t index,
                                       GfxDisplayMode* mode) {
    if (adapter != 0 || !mode)
        return kGfxErrInvalidCall;
    uint32_t seen = 0;
    for (const DisplayMode& m : GetDisplayModes()) {
        if (m.format != format)
            continue;
        if (seen++ == index) {
            *mode = GfxDisplayMode{m.width, m.height, m.refresh_rate, m.format};
            return kGfxOk;
        }
    }
    return kGfxErrInvalidCall;
}

GfxResult SystemCore::GetAdapterDisplayMode(uint32_t adapter, GfxDisplayMode* mode) {
    if (adapter != 0 || !mode)
        return kGfxErrInvalidCall;
    std::vector<DisplayMode> modes = GetDisplayModes();
    // Without a mode list a 1920x1080 mode at 60 Hz is reported, so callers get a usable size.
    // Otherwise the first mode in the list stands for the current one.
    if (modes.empty())
        *mode = GfxDisplayMode{1920, 1080, 60, kGfxFmtX8R8G8B8};
    else
        *mode = GfxDisplayMode{modes[0].width, modes[0].height, modes[0].refresh_rate, modes[0].format};
    return kGfxOk;
}

GfxResult SystemCore::CheckDeviceMultiSampleType(uint32_t adapter, uint32_t device_type, uint32_t format,
                                                 int32_t windowed, uint32_t multisample_type,
                                                 uint32_t* quality_levels) {
    std::string call = Format("CheckDeviceMultiSampleType(%u, %u, %u, %d, %u)", adapter, device_type, format,
                              windowed, multisample_type);
    GfxResult result = kGfxOk;
    // The limit of 16 also keeps the shift below 32. Type 4 tests bit 0x10 of the mask, and type
    // 0, no multisampling, passes without looking at the mask.
    if (adapter != 0 || multisample_type > 16 || multisample_type == 1 || FormatBytes(format) == 0)
        result = kGfxErrInvalidCall;
    else if (multisample_type != 0 && !(multisample_mask & (1u << multisample_type)))
        result = kGfxErrNotAvailable;
    // Written on failure too, as 0, so the caller does not read an unset value.
    if (quality_levels)
        *quality_levels = result == kGfxOk ? 1 : 0;
    Log(call, result == kGfxOk ? "supported" : Format("failed 0x%08X", uint32_t(result)));
    return result;
}

GfxResult SystemCore::GetDeviceCaps(uint32_t adapter, uint32_t device_type, GfxCaps* caps) {
    if (adapter != 0 || !caps || (device_type != kGfxDevTypeHal && device_type != kGfxDevTypeRef))
        return kGfxErrInvalidCall;
    *caps = DeviceCaps(device_type);
    return kGfxOk;
}

GfxResult SystemCore::CheckDeviceFormat(uint32_t adapter, uint32_t device_type, uint32_t adapter_format,
                                        uint32_t usage, uint32_t resource_type, uint32_t format) {
    std::string call = Format("CheckDeviceFormat(%u, %u, %u, 0x%x, %u, 0x%x)", adapter, device_type,
                              adapter_format, usage, resource_type, format);
    GfxResult result = kGfxOk;
    bool texture = resource_type == kGfxRtypeTexture;
    // A malformed question gets the "invalid" code, while a well-formed one about an unsupported
    // format gets "not available". Callers that probe for formats rely on that difference.
    if (adapter != 0 || (device_type != kGfxDevTypeHal && device_type != kGfxDevTypeRef) ||
        (adapter_format != kGfxFmtX8R8G8B8 && adapter_format != kGfxFmtA8R8G8B8) ||
        (resource_type != kGfxRtypeSurface && !texture)) {
        result = kGfxErrInvalidCall;
    } else {
        bool supported;
        if (usage & kGfxUsageDepthStencil)
            supported = !(usage & kGfxUsageRenderTarget) &&
                        (texture ? IsDepthTextureFormat(format) : IsDepthSurfaceFormat(format));
        else if (usage & kGfxUsageRenderTarget)
            supported = GfxFormatIsRenderTarget(format);
        else
            supported = texture ? IsTextureFormat(format) : FormatBytes(format) != 0;
        // Formats given to GfxRecordingRefuseFormat are turned down after the normal rules, which
        // lets a caller try its fallback for a missing format. The set affects this query and not
        // the creation calls.
        if (!supported || refused_formats.count(format))
            result = kGfxErrNotAvailable;
    }
    Log(call, result == kGfxOk ? "supported" : Format("failed 0x%08X", uint32_t(result)));
    return result;
}

// Checks the request, fills in defaults on a copy of the parameters, then makes and initialises
// the device. The caller's parameters are updated on success alone, and each way out of the
// function leaves an entry in the system's log.
GfxResult SystemCore::CreateDevice(uint32_t adapter, uint32_t device_type, Window* focus_window,
                                   uint32_t behavior_flags, GfxPresentParams* params, GfxDevice** device) {
    std::string call = Format("CreateDevice(%u, %u, 0x%x", adapter, device_type, behavior_flags);
    if (params)
        call += Format(", %ux%u fmt%u x%u ms%u swap%u windowed%d depth%d/%u hz%u interval0x%x)",
                       params->back_buffer_width, params->back_buffer_height, params->back_buffer_format,
                       params->back_buffer_count, params->multisample_type, params->swap_effect,
                       params->windowed, params->enable_auto_depth_stencil, params->auto_depth_stencil_format,
                       params->fullscreen_refresh_rate, params->presentation_interval);
    else
        call += ", null)";
    auto fail = [&](GfxResult result) {
        Log(call, Format("failed 0x%08X", uint32_t(result)));
        return result;
    };
    if (!device || !params || adapter != 0)
        return fail(kGfxErrInvalidCall);
    *device = nullptr;
    uint32_t processing =
        behavior_flags & (kGfxCreateSoftwareVertexProcessing | kGfxCreateHardwareVertexProcessing |
                          kGfxCreateMixedVertexProcessing);
    // Exactly one of the three processing flags must be given: none leaves 0, two leave a combined
    // value, and neither equals a single flag.
    if (processing != kGfxCreateSoftwareVertexProcessing &&
        processing != kGfxCreateHardwareVertexProcessing && processing != kGfxCreateMixedVertexProcessing)
        return fail(kGfxErrInvalidCall);
    if (device_type != kGfxDevTypeHal && device_type != kGfxDevTypeRef)
        return fail(kGfxErrNotAvailable);
    Window* window = params->device_window ? params->device_window : focus_window;
    if (!window || !IsWindow(window))
        return fail(kGfxErrInvalidCall);

    GfxPresentParams final_params = *params;
    if (final_params.back_buffer_count == 0)
        final_params.back_buffer_count = 1;
    if (final_params.back_buffer_count > 3)
        return fail(kGfxErrInvalidCall);
    // A windowed device takes a missing size from the window's client area and a missing format as
    // X8R8G8B8. Fullscreen must name its size, and an unknown format there fails the format test
    // that follows.
    if (final_params.windowed) {
        Rect client;
        GetClientRect(window, &client);
        if (final_params.back_buffer_width == 0)
            final_params.back_buffer_width = uint32_t(client.right);
        if (final_params.back_buffer_height == 0)
            final_params.back_buffer_height = uint32_t(client.bottom);
        if (final_params.back_buffer_format == kGfxFmtUnknown)
            final_params.back_buffer_format = kGfxFmtX8R8G8B8;
    } else if (final_params.back_buffer_width == 0 || final_params.back_buffer_height == 0) {
        return fail(kGfxErrInvalidCall);
    }
    if (final_params.back_buffer_format != kGfxFmtX8R8G8B8 &&
        final_params.back_buffer_format != kGfxFmtA8R8G8B8)
        return fail(kGfxErrInvalidCall);
    if (final_params.back_buffer_width > 8192 || final_params.back_buffer_height > 8192)
        return fail(kGfxErrInvalidCall);
    if (final_params.enable_auto_depth_stencil &&
        !IsDepthSurfaceFormat(final_params.auto_depth_stencil_format))
        return fail(kGfxErrInvalidCall);
    if (final_params.multisample_type == 1 || final_params.multisample_type > 16 ||
        (final_params.multisample_type != 0 && !(multisample_mask & (1u << final_params.multisample_type))))
        return fail(kGfxErrInvalidCall);
    // Asked after the request has passed the checks above, so it sees valid requests alone. It
    // gets the caller's original parameters, without the defaults filled in.
    if (filter && !filter(device_type, behavior_flags, params, filter_user))
        return fail(kGfxErrNotAvailable);

    // The recording backend starts with the call log on and the OpenGL one with it off;
    // GfxEnableCallLog can change that later.
    auto* made = new DeviceCore(kind_ == GfxBackend::kOpenGl ? MakeGlBackend() : MakeRecordingBackend(),
                                kind_ == GfxBackend::kRecording, this);
    final_params.device_window = window;
    GfxResult result = made->Init(device_type, window, final_params);
    if (GfxFailed(result)) {
        // Gives back the creation reference of the half-made device. Its destructor still calls
        // the backend's Shutdown, so a backend has to cope with Shutdown after a failed Init.
        made->Release();
        return fail(result);
    }
    // Tells the caller which size, format and count were really used, for instance when the width
    // was 0 and came from the window.
    params->back_buffer_width = final_params.back_buffer_width;
    params->back_buffer_height = final_params.back_buffer_height;
    params->back_buffer_format = final_params.back_buffer_format;
    params->back_buffer_count = final_params.back_buffer_count;
    *device = made;
    Log(call, Format("made device %ux%u fmt%u", final_params.back_buffer_width,
                     final_params.back_buffer_height, final_params.back_buffer_format));
    return kGfxOk;
}

} // namespace gfx_detail

// ---- public entry points ------------------------------------------------------------------

using namespace gfx_detail;

namespace {
GfxBackend g_default_backend = GfxBackend::kOpenGl;
}

void GfxSetDefaultBackend(GfxBackend backend) {
    g_default_backend = backend;
}
GfxBackend GfxDefaultBackend() {
    return g_default_backend;
}

GfxSystem* GfxCreate(uint32_t sdk_version) {
    return GfxCreateWithBackend(sdk_version, g_default_backend);
}

GfxSystem* GfxCreateWithBackend(uint32_t sdk_version, GfxBackend backend) {
    // A different version number gives null instead of a system, so callers have to test the
    // result before using it.
    if (sdk_version != kGfxSdkVersion)
        return nullptr;
    return new SystemCore(backend);
}

// Null when logging is off, even if older entries remain. The pointer refers to the device's own
// list, which grows with further calls and goes away with the device.
const std::vector<GfxLogEntry>* GfxCallLog(GfxDevice* device) {
    auto* core = static_cast<DeviceCore*>(device);
    return core && core->logging() ? &core->log() : nullptr;
}

const std::vector<GfxLogEntry>* GfxSystemCallLog(GfxSystem* system) {
    return system ? &static_cast<SystemCore*>(system)->log : nullptr;
}

void GfxClearCallLog(GfxDevice* device) {
    if (device)
        static_cast<DeviceCore*>(device)->log().clear();
}

void GfxEnableCallLog(GfxDevice* device, bool enable) {
    if (device)
        static_cast<DeviceCore*>(device)->set_logging(enable);
}

void GfxRecordingSetCreateFilter(GfxSystem* system, GfxCreateFilter filter, void* user) {
    auto* core = static_cast<SystemCore*>(system);
    // The filter and its user pointer are stored and used by later CreateDevice calls, so what
    // user points to has to stay alive. On a system with another backend the call does nothing.
    if (!core || core->kind() != GfxBackend::kRecording)
        return;
    core->filter = filter;
    core->filter_user = user;
}

void GfxRecordingSetMultiSampleMask(GfxSystem* system, uint32_t mask) {
    auto* core = static_cast<SystemCore*>(system);
    if (core && core->kind() == GfxBackend::kRecording)
        core->multisample_mask = mask;
}

void GfxRecordingRefuseFormat(GfxSystem* system, uint32_t format) {
    auto* core = static_cast<SystemCore*>(system);
    if (core && core->kind() == GfxBackend::kRecording)
        core->refused_formats.insert(format);
}

// The 32-bit and 16-bit colour formats with three colour channels, plus the float formats.
// CreateRenderTarget and CheckDeviceFormat share this list, so the answer to the query matches
// what creation accepts.
bool GfxFormatIsRenderTarget(uint32_t format) {
    switch (format) {
    case kGfxFmtA8R8G8B8:
    case kGfxFmtX8R8G8B8:
    case kGfxFmtA8B8G8R8:
    case kGfxFmtX8B8G8R8:
    case kGfxFmtR5G6B5:
    case kGfxFmtX1R5G5B5:
    case kGfxFmtA1R5G5B5:
    case kGfxFmtA4R4G4B4:
        return true;
    default:
        return IsFloatFormat(format);
    }
}

namespace {

// Splits the 16 bits into sign, 5-bit exponent and 10-bit mantissa and builds the matching 32-bit
// float. 0x3C00 has exponent 15 and mantissa 0 and becomes 1.0.
float HalfToFloat(uint16_t half) {
    uint32_t sign = uint32_t(half >> 15) << 31;
    uint32_t exponent = (half >> 10) & 0x1F;
    uint32_t mantissa = half & 0x3FF;
    uint32_t bits;
    // Exponent 0 holds zero and the subnormal values, which have no hidden leading 1. They are
    // mantissa * 2^-24, so 0x0001 is about 5.96e-8. The sign is applied afterwards, which keeps
    // negative zero.
    if (exponent == 0) {
        float value = std::ldexp(float(mantissa), -24);
        return sign ? -value : value;
    }
    // Exponent 31 means infinity or NaN and maps to the float's all-ones exponent, with the
    // mantissa kept so that NaN stays NaN. Otherwise the bias moves from 15 to 127, hence the 112:
    // exponent 16 becomes 128, a factor of 2.
    if (exponent == 31)
        bits = sign | 0x7F800000u | (mantissa << 13);
    else
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// Clamps to 0..1 and rounds to the nearest byte: 0.5 gives 127.5 and becomes 128. The negated test
// also sends NaN to 0, so lround is not called on it.
uint32_t UnitByte(float value) {
    if (!(value > 0.0f))
        return 0;
    if (value >= 1.0f)
        return 255;
    return uint32_t(std::lround(value * 255.0f));
}

// One pixel of a 32-bit colour or float target as 0xAARRGGBB.
uint32_t PixelWord(uint32_t format, const uint8_t* pixel) {
    if (!IsFloatFormat(format)) {
        uint32_t value;
        std::memcpy(&value, pixel, 4);
        // Swaps the red and blue bytes and leaves alpha and green in place: 0xFF112233 becomes
        // 0xFF332211.
        if (format == kGfxFmtA8B8G8R8 || format == kGfxFmtX8B8G8R8)
            value = (value & 0xFF00FF00u) | ((value >> 16) & 0xFF) | ((value & 0xFF) << 16);
        return FormatHasAlpha(format) ? value : value | 0xFF000000u;
    }
    // Relies on the half formats being numbered before the 32-bit float ones. The channel count
    // follows from the pixel size: 8 bytes of halves make 4 channels.
    bool half = format <= kGfxFmtA16B16G16R16F;
    uint32_t channels = FormatBytes(format) / (half ? 2 : 4);
    // Channels the format lacks keep these values. A one-channel format thus comes out as red with
    // full alpha, not as a transparent pixel.
    float c[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (uint32_t i = 0; i < channels && i < 4; ++i) {
        if (half) {
            uint16_t h;
            std::memcpy(&h, pixel + 2 * i, 2);
            c[i] = HalfToFloat(h);
        } else {
            std::memcpy(&c[i], pixel + 4 * i, 4);
        }
    }
    return UnitByte(c[3]) << 24 | UnitByte(c[0]) << 16 | UnitByte(c[1]) << 8 | UnitByte(c[2]);
}

} // namespace

// Copies render target 0 into a temporary system memory surface, locks that and converts it pixel
// by pixel. It works through the public device calls, so with logging on it adds entries to the
// call log, and the temporary surface uses up a name number.
GfxResult GfxReadRenderTarget(GfxDevice* device, std::vector<uint32_t>* pixels, uint32_t* width,
                              uint32_t* height) {
    if (!device || !pixels)
        return kGfxErrInvalidCall;
    GfxSurface* target = nullptr;
    GfxResult result = device->GetRenderTarget(0, &target);
    if (GfxFailed(result))
        return result;
    GfxSurfaceDesc desc;
    target->GetDesc(&desc);
    // PixelWord reads four bytes for a colour format that is not float, so 16-bit targets are
    // refused here. The reference from GetRenderTarget must be given back on this early way out as
    // well.
    if (!IsFloatFormat(desc.format) && FormatBytes(desc.format) != 4) {
        target->Release();
        return kGfxErrInvalidCall;
    }
    GfxSurface* copy = nullptr;
    result = device->CreateOffscreenPlainSurface(desc.width, desc.height, desc.format, kGfxPoolSystemMem,
                                                 &copy, nullptr);
    // Each step runs just if the ones before it succeeded, and result keeps the first failure.
    // This way the releases at the end serve both outcomes.
    if (!GfxFailed(result))
        result = device->GetRenderTargetData(target, copy);
    if (!GfxFailed(result)) {
        GfxLockedRect locked;
        result = copy->LockRect(&locked, nullptr, kGfxLockReadOnly);
        if (!GfxFailed(result)) {
            // The output is touched after the lock has succeeded, so a failed call leaves the
            // caller's vector and sizes unchanged. Rows are found through the pitch, while the
            // output is packed without gaps.
            pixels->assign(size_t(desc.width) * desc.height, 0);
            uint32_t bytes = FormatBytes(desc.format);
            for (uint32_t y = 0; y < desc.height; ++y) {
                const auto* row =
                    static_cast<const uint8_t*>(locked.bits) + size_t(y) * uint32_t(locked.pitch);
                for (uint32_t x = 0; x < desc.width; ++x)
                    (*pixels)[size_t(y) * desc.width + x] = PixelWord(desc.format, row + x * bytes);
            }
            copy->UnlockRect();
            if (width)
                *width = desc.width;
            if (height)
                *height = desc.height;
        }
    }
    if (copy)
        copy->Release();
    target->Release();
    return result;
}

} // namespace plat
