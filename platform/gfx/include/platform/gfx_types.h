// platform/gfx types: the device's numbers and plain records.
//
// Every number here is the one our libraries pass: render-state, sampler-state and texture-stage
// numbers, formats, pools, usages, lock flags, primitive types and result codes.
#pragma once

#include <cstdint>

namespace plat {

// Numbers and plain records that callers and the device exchange; there is no state here and
// hardly any logic. Callers fill the records and pass the constants as arguments, then test the
// answers with GfxFailed, which relies on error codes being negative. Some groups are bits to be
// combined with |, others are exclusive choices, and mixing the two styles up yields a different
// valid number rather than an error. The records have no constructors or default values, so a
// caller zeroes them with {} before setting fields. The small constexpr functions build
// four-character codes and shader versions at compile time.
struct Window;

using GfxResult = int32_t;

constexpr GfxResult kGfxOk = 0;
// The literal is unsigned because 0x80004005 does not fit in an int32_t; the cast keeps the bits
// and gives -2147467259. The set top bit is what makes this and the codes below count as failures.
constexpr GfxResult kGfxFail = int32_t(0x80004005u);
constexpr GfxResult kGfxErrOutOfMemory = int32_t(0x8007000Eu);
constexpr GfxResult kGfxErrNotAvailable = int32_t(0x8876086Au);
constexpr GfxResult kGfxErrInvalidCall = int32_t(0x8876086Cu);
constexpr GfxResult kGfxErrNotFound = int32_t(0x88760866u);
constexpr GfxResult kGfxErrDeviceLost = int32_t(0x88760868u);

// Looks at the sign only, so a positive answer counts as success just as kGfxOk does. Code that
// has to react to one particular failure, such as kGfxErrDeviceLost, must compare with that code
// before treating the answer as a plain failure.
inline bool GfxFailed(GfxResult result) {
    return result < 0;
}

// The version argument of GfxCreate.
constexpr uint32_t kGfxSdkVersion = 32;

// ---- adapters and devices -----------------------------------------------------------------

constexpr uint32_t kGfxAdapterDefault = 0;

constexpr uint32_t kGfxDevTypeHal = 1;
constexpr uint32_t kGfxDevTypeRef = 2;
constexpr uint32_t kGfxDevTypeSw = 3;

// Separate bits, to be combined with |: multithreaded with hardware vertex processing is 0x04 |
// 0x40 = 0x44.
constexpr uint32_t kGfxCreateFpuPreserve = 0x02;
constexpr uint32_t kGfxCreateMultithreaded = 0x04;
constexpr uint32_t kGfxCreateSoftwareVertexProcessing = 0x20;
constexpr uint32_t kGfxCreateHardwareVertexProcessing = 0x40;
constexpr uint32_t kGfxCreateMixedVertexProcessing = 0x80;

// Exclusive numbers, not bits: kGfxSwapEffectDiscard | kGfxSwapEffectFlip is 3, which is
// kGfxSwapEffectCopy.
constexpr uint32_t kGfxSwapEffectDiscard = 1;
constexpr uint32_t kGfxSwapEffectFlip = 2;
constexpr uint32_t kGfxSwapEffectCopy = 3;

constexpr uint32_t kGfxPresentIntervalDefault = 0;
constexpr uint32_t kGfxPresentIntervalOne = 1;
// Only the top bit is set, so the value must stay in an unsigned 32-bit field; as an int32_t it
// would turn negative.
constexpr uint32_t kGfxPresentIntervalImmediate = 0x80000000u;

constexpr uint32_t kGfxMultisampleNone = 0; // 2 .. 16 are that many samples

// ---- formats, pools, usages, locks --------------------------------------------------------

constexpr uint32_t kGfxFmtUnknown = 0;
// The integer formats name their channels from the highest bits down. A8R8G8B8 is the word
// 0xAARRGGBB, which little-endian memory holds as the bytes B, G, R, A.
constexpr uint32_t kGfxFmtR8G8B8 = 20;
constexpr uint32_t kGfxFmtA8R8G8B8 = 21;
constexpr uint32_t kGfxFmtX8R8G8B8 = 22;
constexpr uint32_t kGfxFmtR5G6B5 = 23;
constexpr uint32_t kGfxFmtX1R5G5B5 = 24;
constexpr uint32_t kGfxFmtA1R5G5B5 = 25;
constexpr uint32_t kGfxFmtA4R4G4B4 = 26;
constexpr uint32_t kGfxFmtA8 = 28;
// Red sits in the lowest byte here, so little-endian memory holds R, G, B, A. Copying such pixels
// into an A8R8G8B8 surface unchanged swaps red and blue.
constexpr uint32_t kGfxFmtA8B8G8R8 = 32;
constexpr uint32_t kGfxFmtX8B8G8R8 = 33;
constexpr uint32_t kGfxFmtL8 = 50;
constexpr uint32_t kGfxFmtA8L8 = 51;
constexpr uint32_t kGfxFmtD16Lockable = 70;
constexpr uint32_t kGfxFmtD32 = 71;
constexpr uint32_t kGfxFmtD24S8 = 75;
constexpr uint32_t kGfxFmtD24X8 = 77;
constexpr uint32_t kGfxFmtD16 = 80;
// Two bytes an index, so the largest vertex number it can express is 65535; kGfxFmtIndex32 takes
// four bytes.
constexpr uint32_t kGfxFmtIndex16 = 101;
constexpr uint32_t kGfxFmtIndex32 = 102;
// Float colour formats: 16-bit (half) or 32-bit floats, red first in memory.
constexpr uint32_t kGfxFmtR16F = 111;
constexpr uint32_t kGfxFmtG16R16F = 112;
constexpr uint32_t kGfxFmtA16B16G16R16F = 113;
constexpr uint32_t kGfxFmtR32F = 114;
constexpr uint32_t kGfxFmtG32R32F = 115;
constexpr uint32_t kGfxFmtA32B32G32R32F = 116;

// Block-compressed formats: their four-character codes, first character in the low byte. Levels
// hold rows of 4 x 4 blocks, 8 bytes a block for DXT1 and 16 for the others; a level's pitch is
// the byte size of one row of blocks.
constexpr uint32_t GfxFourCC(char a, char b, char c, char d) {
    // Each character goes through uint8_t first, since a negative char would otherwise sign-extend
    // over the higher bytes, and then through uint32_t, so that the shift by 24 is not done in a
    // signed int. ('D', 'X', 'T', '1') gives 0x31545844.
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
// A 64 x 64 level has 16 blocks in a row, so its pitch is 16 * 8 = 128 bytes and it holds 16 such
// rows, 2048 bytes in all.
constexpr uint32_t kGfxFmtDxt1 = GfxFourCC('D', 'X', 'T', '1');
// DXT2 shares the bit layout of DXT3, and DXT4 that of DXT5; by convention the even-numbered ones
// hold colours already multiplied by alpha.
constexpr uint32_t kGfxFmtDxt2 = GfxFourCC('D', 'X', 'T', '2');
constexpr uint32_t kGfxFmtDxt3 = GfxFourCC('D', 'X', 'T', '3');
constexpr uint32_t kGfxFmtDxt4 = GfxFourCC('D', 'X', 'T', '4');
constexpr uint32_t kGfxFmtDxt5 = GfxFourCC('D', 'X', 'T', '5');
// A depth-stencil texture format (24-bit depth, 8-bit stencil) whose depth can be sampled.
constexpr uint32_t kGfxFmtIntz = GfxFourCC('I', 'N', 'T', 'Z');

// Pools are exclusive numbers: kGfxPoolManaged | kGfxPoolSystemMem would be 3, which is
// kGfxPoolScratch. A zeroed record asks for the default pool.
constexpr uint32_t kGfxPoolDefault = 0;
constexpr uint32_t kGfxPoolManaged = 1;
constexpr uint32_t kGfxPoolSystemMem = 2;
constexpr uint32_t kGfxPoolScratch = 3;

// Usages are bits, unlike pools: a dynamic write-only resource is 0x200 | 0x008 = 0x208.
constexpr uint32_t kGfxUsageRenderTarget = 0x001;
constexpr uint32_t kGfxUsageDepthStencil = 0x002;
constexpr uint32_t kGfxUsageWriteOnly = 0x008;
constexpr uint32_t kGfxUsageSoftwareProcessing = 0x010;
constexpr uint32_t kGfxUsageDynamic = 0x200;
constexpr uint32_t kGfxUsageAutoGenMipmap = 0x400;

// Bits as well. Their values overlap with neither the pools' meaning nor the usages', so keep each
// set in its own argument: 0x0010 is read-only here but software processing among the usages.
constexpr uint32_t kGfxLockReadOnly = 0x0010;
constexpr uint32_t kGfxLockNoSysLock = 0x0800;
constexpr uint32_t kGfxLockNoOverwrite = 0x1000;
constexpr uint32_t kGfxLockDiscard = 0x2000;
constexpr uint32_t kGfxLockDoNotWait = 0x4000;
constexpr uint32_t kGfxLockNoDirtyUpdate = 0x8000;

constexpr uint32_t kGfxRtypeSurface = 1;
constexpr uint32_t kGfxRtypeTexture = 3;
constexpr uint32_t kGfxRtypeVertexBuffer = 6;
constexpr uint32_t kGfxRtypeIndexBuffer = 7;

constexpr uint32_t kGfxBackBufferTypeMono = 0;

// ---- drawing ------------------------------------------------------------------------------

constexpr uint32_t kGfxPtPointList = 1;
// Draw calls in this style count primitives, not vertices. Ten triangles take 30 vertices as a
// list but 12 as a strip or a fan; ten lines take 20 as a list and 11 as a strip.
constexpr uint32_t kGfxPtLineList = 2;
constexpr uint32_t kGfxPtLineStrip = 3;
constexpr uint32_t kGfxPtTriangleList = 4;
constexpr uint32_t kGfxPtTriangleStrip = 5;
constexpr uint32_t kGfxPtTriangleFan = 6;

// Bits: clearing colour, depth and stencil together is 1 | 2 | 4 = 7.
constexpr uint32_t kGfxClearTarget = 1;
constexpr uint32_t kGfxClearZBuffer = 2;
constexpr uint32_t kGfxClearStencil = 4;

// Transform-state numbers.
constexpr uint32_t kGfxTsView = 2;
// The numbers are sparse. Texture stage n uses 16 + n, and the world matrix at 256 means that an
// array indexed directly by these numbers needs 257 entries.
constexpr uint32_t kGfxTsProjection = 3;
constexpr uint32_t kGfxTsTexture0 = 16; // .. 23
constexpr uint32_t kGfxTsWorld = 256;

// ---- render states ------------------------------------------------------------------------

constexpr uint32_t kRsZEnable = 7;
// State numbers have gaps and follow no grouping by topic, so loops over a range will meet numbers
// that have no name here.
constexpr uint32_t kRsFillMode = 8;
constexpr uint32_t kRsShadeMode = 9;
constexpr uint32_t kRsZWriteEnable = 14;
constexpr uint32_t kRsAlphaTestEnable = 15;
constexpr uint32_t kRsLastPixel = 16;
constexpr uint32_t kRsSrcBlend = 19;
constexpr uint32_t kRsDestBlend = 20;
constexpr uint32_t kRsCullMode = 22;
constexpr uint32_t kRsZFunc = 23;
constexpr uint32_t kRsAlphaRef = 24;
constexpr uint32_t kRsAlphaFunc = 25;
constexpr uint32_t kRsDitherEnable = 26;
constexpr uint32_t kRsAlphaBlendEnable = 27;
constexpr uint32_t kRsFogEnable = 28;
constexpr uint32_t kRsSpecularEnable = 29;
constexpr uint32_t kRsFogColor = 34;
constexpr uint32_t kRsFogTableMode = 35;
constexpr uint32_t kRsFogStart = 36;
constexpr uint32_t kRsFogEnd = 37;
constexpr uint32_t kRsFogDensity = 38;
constexpr uint32_t kRsRangeFogEnable = 48;
constexpr uint32_t kRsStencilEnable = 52;
// The clockwise-or-only set of stencil operations. The kRsCcwStencil* states repeat fail, z-fail,
// pass and function in this order, 133 higher: 53 becomes 186 and 56 becomes 189. The reference
// and the two masks have no such second number.
constexpr uint32_t kRsStencilFail = 53;
constexpr uint32_t kRsStencilZFail = 54;
constexpr uint32_t kRsStencilPass = 55;
constexpr uint32_t kRsStencilFunc = 56;
constexpr uint32_t kRsStencilRef = 57;
constexpr uint32_t kRsStencilMask = 58;
constexpr uint32_t kRsStencilWriteMask = 59;
constexpr uint32_t kRsTextureFactor = 60;
// Adding a set number to this works only for sets 0 to 7: 128 + 8 is 136, which is kRsClipping.
// Set 8 starts again at kRsWrap8.
constexpr uint32_t kRsWrap0 = 128;
constexpr uint32_t kRsClipping = 136;
constexpr uint32_t kRsLighting = 137;
constexpr uint32_t kRsAmbient = 139;
constexpr uint32_t kRsFogVertexMode = 140;
constexpr uint32_t kRsColorVertex = 141;
constexpr uint32_t kRsLocalViewer = 142;
constexpr uint32_t kRsNormalizeNormals = 143;
constexpr uint32_t kRsDiffuseMaterialSource = 145;
constexpr uint32_t kRsSpecularMaterialSource = 146;
constexpr uint32_t kRsAmbientMaterialSource = 147;
constexpr uint32_t kRsEmissiveMaterialSource = 148;
constexpr uint32_t kRsVertexBlend = 151;
constexpr uint32_t kRsClipPlaneEnable = 152;
constexpr uint32_t kRsPointSize = 154;
constexpr uint32_t kRsPointSizeMin = 155;
constexpr uint32_t kRsPointSpriteEnable = 156;
constexpr uint32_t kRsPointScaleEnable = 157;
constexpr uint32_t kRsPointScaleA = 158;
constexpr uint32_t kRsPointScaleB = 159;
constexpr uint32_t kRsPointScaleC = 160;
constexpr uint32_t kRsMultisampleAntialias = 161;
constexpr uint32_t kRsMultisampleMask = 162;
constexpr uint32_t kRsPatchEdgeStyle = 163;
constexpr uint32_t kRsDebugMonitorToken = 165;
constexpr uint32_t kRsPointSizeMax = 166;
constexpr uint32_t kRsIndexedVertexBlendEnable = 167;
constexpr uint32_t kRsColorWriteEnable = 168;
constexpr uint32_t kRsTweenFactor = 170;
constexpr uint32_t kRsBlendOp = 171;
constexpr uint32_t kRsPositionDegree = 172;
constexpr uint32_t kRsNormalDegree = 173;
constexpr uint32_t kRsScissorTestEnable = 174;
constexpr uint32_t kRsSlopeScaleDepthBias = 175;
constexpr uint32_t kRsAntialiasedLineEnable = 176;
constexpr uint32_t kRsMinTessellationLevel = 178;
constexpr uint32_t kRsMaxTessellationLevel = 179;
constexpr uint32_t kRsAdaptiveTessX = 180;
constexpr uint32_t kRsAdaptiveTessY = 181;
constexpr uint32_t kRsAdaptiveTessZ = 182;
constexpr uint32_t kRsAdaptiveTessW = 183;
constexpr uint32_t kRsEnableAdaptiveTessellation = 184;
constexpr uint32_t kRsTwoSidedStencilMode = 185;
constexpr uint32_t kRsCcwStencilFail = 186;
constexpr uint32_t kRsCcwStencilZFail = 187;
constexpr uint32_t kRsCcwStencilPass = 188;
constexpr uint32_t kRsCcwStencilFunc = 189;
// Targets 1 to 3 are at 189 + n, but target 0 is kRsColorWriteEnable at 168; the same sum for n =
// 0 would hit kRsCcwStencilFunc.
constexpr uint32_t kRsColorWriteEnable1 = 190;
constexpr uint32_t kRsColorWriteEnable2 = 191;
constexpr uint32_t kRsColorWriteEnable3 = 192;
constexpr uint32_t kRsBlendFactor = 193;
constexpr uint32_t kRsSrgbWriteEnable = 194;
constexpr uint32_t kRsDepthBias = 195;
constexpr uint32_t kRsWrap8 = 198;
constexpr uint32_t kRsSeparateAlphaBlendEnable = 206;
constexpr uint32_t kRsSrcBlendAlpha = 207;
constexpr uint32_t kRsDestBlendAlpha = 208;
constexpr uint32_t kRsBlendOpAlpha = 209;
// One above the highest state, 209, so an array of this size can be indexed by state number. A new
// state with a higher number needs this raised too.
constexpr uint32_t kRsCount = 210; // states are numbered 0 .. kRsCount - 1

// Values.
constexpr uint32_t kGfxZbFalse = 0;
constexpr uint32_t kGfxZbTrue = 1;
constexpr uint32_t kGfxFillPoint = 1;
constexpr uint32_t kGfxFillWireframe = 2;
constexpr uint32_t kGfxFillSolid = 3;
// Culling is switched off with 1. Zero is not one of the cull modes, so a zero-filled state table
// does not mean "no culling".
constexpr uint32_t kGfxCullNone = 1;
constexpr uint32_t kGfxCullCw = 2;
constexpr uint32_t kGfxCullCcw = 3;
// Compare functions: never 1, less 2, equal 3, less-equal 4, greater 5, not-equal 6,
// greater-equal 7, always 8.
constexpr uint32_t kGfxCmpNever = 1;
// Less one, the value is a set of accepted outcomes: 1 for less, 2 for equal, 4 for greater.
// Less-equal is 1 + (1 | 2) = 4, not-equal is 1 + (1 | 4) = 6, and always is 1 + 7 = 8.
constexpr uint32_t kGfxCmpLess = 2;
constexpr uint32_t kGfxCmpEqual = 3;
constexpr uint32_t kGfxCmpLessEqual = 4;
constexpr uint32_t kGfxCmpGreater = 5;
constexpr uint32_t kGfxCmpNotEqual = 6;
constexpr uint32_t kGfxCmpGreaterEqual = 7;
constexpr uint32_t kGfxCmpAlways = 8;
constexpr uint32_t kGfxBlendZero = 1;
constexpr uint32_t kGfxBlendOne = 2;
constexpr uint32_t kGfxBlendSrcColor = 3;
// An inverse factor is the plain one plus 1, here and in the pairs below: 5 and 6 for source
// alpha, 14 and 15 for the blend factor.
constexpr uint32_t kGfxBlendInvSrcColor = 4;
constexpr uint32_t kGfxBlendSrcAlpha = 5;
constexpr uint32_t kGfxBlendInvSrcAlpha = 6;
constexpr uint32_t kGfxBlendDestAlpha = 7;
constexpr uint32_t kGfxBlendInvDestAlpha = 8;
constexpr uint32_t kGfxBlendDestColor = 9;
constexpr uint32_t kGfxBlendInvDestColor = 10;
constexpr uint32_t kGfxBlendSrcAlphaSat = 11;
constexpr uint32_t kGfxBlendBlendFactor = 14;
constexpr uint32_t kGfxBlendInvBlendFactor = 15;
constexpr uint32_t kGfxBlendOpAdd = 1;
// Source minus destination; kGfxBlendOpRevSubtract takes destination minus source.
constexpr uint32_t kGfxBlendOpSubtract = 2;
constexpr uint32_t kGfxBlendOpRevSubtract = 3;
constexpr uint32_t kGfxBlendOpMin = 4;
constexpr uint32_t kGfxBlendOpMax = 5;
constexpr uint32_t kGfxStencilOpKeep = 1;
constexpr uint32_t kGfxStencilOpZero = 2;
constexpr uint32_t kGfxStencilOpReplace = 3;
// The Sat forms stop at the ends of the stencil range, while kGfxStencilOpIncr and
// kGfxStencilOpDecr wrap: with 8 bits, incrementing 255 leaves 255 here and gives 0 there.
constexpr uint32_t kGfxStencilOpIncrSat = 4;
constexpr uint32_t kGfxStencilOpDecrSat = 5;
constexpr uint32_t kGfxStencilOpInvert = 6;
constexpr uint32_t kGfxStencilOpIncr = 7;
constexpr uint32_t kGfxStencilOpDecr = 8;

// ---- sampler states (stages 0-15; states 1-13) --------------------------------------------

constexpr uint32_t kSampAddressU = 1;
constexpr uint32_t kSampAddressV = 2;
constexpr uint32_t kSampAddressW = 3;
constexpr uint32_t kSampBorderColor = 4;
constexpr uint32_t kSampMagFilter = 5;
constexpr uint32_t kSampMinFilter = 6;
constexpr uint32_t kSampMipFilter = 7;
constexpr uint32_t kSampMipMapLodBias = 8;
constexpr uint32_t kSampMaxMipLevel = 9;
constexpr uint32_t kSampMaxAnisotropy = 10;
constexpr uint32_t kSampSrgbTexture = 11;
constexpr uint32_t kSampElementIndex = 12;
constexpr uint32_t kSampDmapOffset = 13;
constexpr uint32_t kGfxSamplerStages = 16;
// One above the highest state number, so slot 0 of an array indexed by state stays unused. A table
// for all stages has 16 * 14 = 224 entries.
constexpr uint32_t kGfxSamplerStateCount = 14; // numbered 1 .. 13

constexpr uint32_t kGfxTaddressWrap = 1;
constexpr uint32_t kGfxTaddressMirror = 2;
constexpr uint32_t kGfxTaddressClamp = 3;
constexpr uint32_t kGfxTaddressBorder = 4;
constexpr uint32_t kGfxTaddressMirrorOnce = 5;
// Filters start at 0, unlike the address modes above, so a zeroed filter state has a meaning but a
// zeroed address state does not.
constexpr uint32_t kGfxTexfNone = 0;
constexpr uint32_t kGfxTexfPoint = 1;
constexpr uint32_t kGfxTexfLinear = 2;
constexpr uint32_t kGfxTexfAnisotropic = 3;

// ---- texture-stage states (stages 0-7) ----------------------------------------------------

constexpr uint32_t kTssColorOp = 1;
constexpr uint32_t kTssColorArg1 = 2;
constexpr uint32_t kTssColorArg2 = 3;
constexpr uint32_t kTssAlphaOp = 4;
constexpr uint32_t kTssAlphaArg1 = 5;
constexpr uint32_t kTssAlphaArg2 = 6;
constexpr uint32_t kTssTexCoordIndex = 11;
constexpr uint32_t kTssTextureTransformFlags = 24;
// Argument 0 cannot be reached by counting down from argument 1: the number below kTssColorArg1 is
// kTssColorOp, and the one below kTssAlphaArg1 is kTssAlphaOp.
constexpr uint32_t kTssColorArg0 = 26;
constexpr uint32_t kTssAlphaArg0 = 27;
constexpr uint32_t kTssResultArg = 28;
constexpr uint32_t kTssConstant = 32;
constexpr uint32_t kGfxTextureStages = 8;
// Sized for direct indexing up to kTssConstant, 32; many of the slots between the named states are
// unused.
constexpr uint32_t kGfxTextureStageStateCount = 33; // numbered 1 .. 32

constexpr uint32_t kGfxTopDisable = 1;
constexpr uint32_t kGfxTopSelectArg1 = 2;
constexpr uint32_t kGfxTopSelectArg2 = 3;
constexpr uint32_t kGfxTopModulate = 4;
constexpr uint32_t kGfxTopModulate2x = 5;
constexpr uint32_t kGfxTopModulate4x = 6;
constexpr uint32_t kGfxTopAdd = 7;
constexpr uint32_t kGfxTaDiffuse = 0;
constexpr uint32_t kGfxTaCurrent = 1;
constexpr uint32_t kGfxTaTexture = 2;
constexpr uint32_t kGfxTaTFactor = 3;
constexpr uint32_t kGfxTaSpecular = 4;

// ---- vertex declarations ------------------------------------------------------------------

constexpr uint8_t kDeclTypeFloat1 = 0;
// For the four float types the size in bytes is 4 * (type + 1): Float3 is 2, so 12 bytes. The rule
// ends at kDeclTypeColor, which is 4 bytes.
constexpr uint8_t kDeclTypeFloat2 = 1;
constexpr uint8_t kDeclTypeFloat3 = 2;
constexpr uint8_t kDeclTypeFloat4 = 3;
constexpr uint8_t kDeclTypeColor = 4; // 32-bit 0xAARRGGBB, read as (r, g, b, a) in 0..1
constexpr uint8_t kDeclTypeUbyte4 = 5;
constexpr uint8_t kDeclTypeShort2 = 6;
constexpr uint8_t kDeclTypeShort4 = 7;
// Bytes are taken in memory order. kDeclTypeColor differs: its little-endian bytes are b, g, r, a,
// so the two types read the same four bytes with red and blue exchanged.
constexpr uint8_t kDeclTypeUbyte4N = 8;
constexpr uint8_t kDeclTypeShort2N = 9;
constexpr uint8_t kDeclTypeShort4N = 10;
constexpr uint8_t kDeclTypeUshort2N = 11;
constexpr uint8_t kDeclTypeUshort4N = 12;
// Packed 32-bit 10:10:10: x in bits 0-9, y in bits 10-19, z in bits 20-29, a 2-bit field in bits
// 30-31. Udec3 reads the fields as unsigned integers (0 .. 1023); Dec3N reads them as signed
// two's-complement values normalised to -1 .. 1 (c / 511, with -512 read as -1). Shaders must read
// only xyz of these elements (declare the input vec3): w is the 2-bit field (Udec3 0 .. 3, Dec3N
// -1, 0 or 1), not the constant 1 that three-component float elements give.
constexpr uint8_t kDeclTypeUdec3 = 13;
// A field of 0x1FF reads as 511 / 511 = 1, and 0x3FF as -1 / 511, about -0.002; Udec3 reads that
// same 0x3FF as 1023.
constexpr uint8_t kDeclTypeDec3N = 14;
constexpr uint8_t kDeclTypeFloat16x2 = 15;
constexpr uint8_t kDeclTypeFloat16x4 = 16;
constexpr uint8_t kDeclTypeUnused = 17;

constexpr uint8_t kDeclMethodDefault = 0;

constexpr uint8_t kDeclUsagePosition = 0;
constexpr uint8_t kDeclUsageBlendWeight = 1;
constexpr uint8_t kDeclUsageBlendIndices = 2;
constexpr uint8_t kDeclUsageNormal = 3;
constexpr uint8_t kDeclUsagePSize = 4;
constexpr uint8_t kDeclUsageTexCoord = 5;
constexpr uint8_t kDeclUsageTangent = 6;
constexpr uint8_t kDeclUsageBinormal = 7;
// The number 8 is skipped, so usages do not run on from kDeclUsageBinormal without a gap.
constexpr uint8_t kDeclUsagePositionT = 9; // pre-transformed x, y (pixels), z (depth), rhw
constexpr uint8_t kDeclUsageColor = 10;
constexpr uint8_t kDeclUsageFog = 11;

// One component of a vertex. The fields pack into 8 bytes without padding, and a declaration is an
// array of them closed by kGfxDeclEnd.
struct GfxVertexElement {
    uint16_t stream; // 0xFF ends the list
    // Byte position within the vertex of that stream: a Float3 position at 0 puts a tightly packed
    // normal at 12.
    uint16_t offset;
    uint8_t type;
    uint8_t method;
    uint8_t usage;
    // Tells components of one usage apart, as in COLOR 0 and COLOR 1.
    uint8_t usage_index;
};

// Must close a declaration, or a reader runs past the array. Stream 0xFF lies far above the
// kGfxMaxStreams range of 0 to 15, so no real element can be mistaken for it.
constexpr GfxVertexElement kGfxDeclEnd = {0xFF, 0, kDeclTypeUnused, 0, 0, 0};
constexpr uint32_t kGfxMaxStreams = 16;
constexpr uint32_t kGfxMaxDeclElements = 64;

// Where vertex elements reach a GLSL vertex shader: `layout(location = N) in ...`.
// Elements of other usages (or other usage indices) are not fed to shaders.
constexpr uint32_t kGfxAttribPosition = 0;     // POSITION 0 and POSITIONT 0
// Locations are not usage numbers, though some coincide: normal is 3 in both, but colour is usage
// 10 and location 4. Locations 0 to 15 are all taken, as TEXCOORD 7 lands on 15.
constexpr uint32_t kGfxAttribBlendWeight = 1;  // BLENDWEIGHT 0
constexpr uint32_t kGfxAttribBlendIndices = 2; // BLENDINDICES 0
constexpr uint32_t kGfxAttribNormal = 3;       // NORMAL 0
constexpr uint32_t kGfxAttribColor0 = 4;       // COLOR 0
constexpr uint32_t kGfxAttribColor1 = 5;       // COLOR 1
constexpr uint32_t kGfxAttribTangent = 6;      // TANGENT 0
constexpr uint32_t kGfxAttribBinormal = 7;     // BINORMAL 0
constexpr uint32_t kGfxAttribTexCoord0 = 8;    // TEXCOORD n at 8 + n, n = 0 .. 7

// What a GLSL pixel shader receives when no vertex shader is bound (the device's own vertex
// stage serves the declaration): `layout(location = N) in vec4 ...`.
constexpr uint32_t kGfxVaryingColor0 = 0;    // diffuse (white when the vertices have none)
// White leaves a texture unchanged when multiplied in, and black adds nothing, so a shader can
// apply both colours without knowing whether the vertices had them.
constexpr uint32_t kGfxVaryingColor1 = 1;    // specular (black when none)
// Varyings are numbered apart from vertex attributes: TEXCOORD 0 is 2 here but 8 as an attribute.
constexpr uint32_t kGfxVaryingTexCoord0 = 2; // TEXCOORD n at 2 + n, (u, v, 0, 1) for two floats

// ---- records ------------------------------------------------------------------------------

struct GfxPresentParams {
    // A record zeroed with {} means an unknown format, no multisampling, the default present
    // interval and, because `windowed` is 0, full screen.
    uint32_t back_buffer_width;
    uint32_t back_buffer_height;
    uint32_t back_buffer_format;
    uint32_t back_buffer_count;
    uint32_t multisample_type;
    uint32_t multisample_quality;
    uint32_t swap_effect;
    // A plain pointer: copying or destroying the record does nothing to the window.
    Window* device_window;
    int32_t windowed;
    int32_t enable_auto_depth_stencil;
    uint32_t auto_depth_stencil_format;
    uint32_t flags;
    uint32_t fullscreen_refresh_rate;
    uint32_t presentation_interval;
};

struct GfxDisplayMode {
    uint32_t width;
    uint32_t height;
    uint32_t refresh_rate;
    uint32_t format;
};

// Shader versions: 0xFFFE0000 | major << 8 | minor for vertex shaders, 0xFFFF0000 | ... for pixel.
constexpr uint32_t GfxVsVersion(uint32_t major, uint32_t minor) {
    // Shader version 3.0 gives 0xFFFE0300. Within one shader kind, versions order as integers, so
    // >= tests for "at least". The minor number must stay below 256 or it runs into the major one.
    return 0xFFFE0000u | (major << 8) | minor;
}
constexpr uint32_t GfxPsVersion(uint32_t major, uint32_t minor) {
    // Pixel version 3.0 gives 0xFFFF0300. Any ordinary pixel version is above any vertex version,
    // so compare only within the same kind.
    return 0xFFFF0000u | (major << 8) | minor;
}

struct GfxCaps {
    uint32_t device_type;
    uint32_t adapter_ordinal;
    uint32_t max_texture_width;
    uint32_t max_texture_height;
    uint32_t max_texture_aspect_ratio;
    uint32_t max_anisotropy;
    uint32_t max_texture_blend_stages;
    uint32_t max_simultaneous_textures;
    uint32_t max_primitive_count;
    uint32_t max_vertex_index;
    uint32_t max_streams;
    uint32_t max_stream_stride;
    uint32_t vertex_shader_version;
    uint32_t max_vertex_shader_const;
    uint32_t pixel_shader_version;
    uint32_t num_simultaneous_rts;
    uint32_t vs_20_caps_temps;
    uint32_t ps_20_caps_temps;
};

// Origin and size, where GfxRect holds edges; the one cannot be filled from the other without
// converting.
struct GfxViewport {
    uint32_t x;
    uint32_t y;
    uint32_t width;
    uint32_t height;
    float min_z;
    float max_z;
};

// Four edges, signed, so a negative left or top can be expressed and a bounds check has to look at
// both ends.
struct GfxRect {
    int32_t left, top, right, bottom;
};

struct GfxClearRect {
    int32_t x1, y1, x2, y2;
};

struct GfxLockedRect {
    // Bytes from one row to the next, which may exceed the bytes of the pixels in it. Row y starts
    // at bits + y * pitch; with block-compressed formats a row is four texels high, so texel row 9
    // lies in block row 2.
    int32_t pitch;
    void* bits;
};

struct GfxSurfaceDesc {
    uint32_t format;
    uint32_t type;
    uint32_t usage;
    uint32_t pool;
    uint32_t multisample_type;
    uint32_t multisample_quality;
    uint32_t width;
    uint32_t height;
};

struct GfxVertexBufferDesc {
    uint32_t format;
    uint32_t type;
    uint32_t usage;
    uint32_t pool;
    // In bytes, not vertices.
    uint32_t size;
    uint32_t fvf;
};

struct GfxIndexBufferDesc {
    uint32_t format;
    uint32_t type;
    uint32_t usage;
    uint32_t pool;
    // In bytes: 600 bytes are 300 indices of kGfxFmtIndex16 or 150 of kGfxFmtIndex32.
    uint32_t size;
};

// Fixed-function lighting: colours are 0..1 floats per channel.
struct GfxColorValue {
    // Red comes first, unlike a packed 0xAARRGGBB colour, where alpha is on top.
    float r, g, b, a;
};

constexpr uint32_t kGfxLightPoint = 1;
constexpr uint32_t kGfxLightSpot = 2;
constexpr uint32_t kGfxLightDirectional = 3;
constexpr uint32_t kGfxMaxLights = 8;

// Positions and directions are in world space.
struct GfxLight {
    uint32_t type; // kGfxLight*
    // Specular comes before ambient here but after it in GfxMaterial, so positional initialisers
    // cannot be carried from one record to the other.
    GfxColorValue diffuse, specular, ambient;
    float position[3];
    float direction[3];
    // In the fixed-function model a light fades by 1 / (attenuation0 + attenuation1 * d +
    // attenuation2 * d * d). With 1, 0 and 0.25 a distance of 2 gives 0.5; three zeros leave a
    // zero divisor.
    float range, falloff, attenuation0, attenuation1, attenuation2, theta, phi;
};

struct GfxMaterial {
    GfxColorValue diffuse, ambient, specular, emissive;
    float power;
};

// Flexible vertex format bits: the components a vertex holds, in this order.
constexpr uint32_t kGfxFvfXyz = 0x002;
// The order fixes the offsets. Position, normal, diffuse and one pair of texture coordinates are
// 0x152: 12 + 12 + 4 + 8 = 36 bytes, with the normal at 12, the colour at 24 and the coordinates
// at 28.
constexpr uint32_t kGfxFvfNormal = 0x010;
constexpr uint32_t kGfxFvfDiffuse = 0x040;
constexpr uint32_t kGfxFvfSpecular = 0x080;
constexpr uint32_t kGfxFvfTex1 = 0x100;

// Values of the material-source render states.
constexpr uint32_t kGfxMcsMaterial = 0, kGfxMcsColor1 = 1, kGfxMcsColor2 = 2;
// Values of kTssTextureTransformFlags.
constexpr uint32_t kGfxTtffDisable = 0, kGfxTtffCount2 = 2;

} // namespace plat
