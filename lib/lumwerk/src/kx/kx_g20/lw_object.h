// Object wrappers: one drawable instance of a loaded model (kx/kx_g20/lw_model.h) joined with a
// node motion, a texture list, a morph motion and a material motion (kx/kx_g20/lw_motion.h),
// evaluated at the frames its owner sets and drawn with colour, blend and texture-coordinate
// overrides.
//
// The model, the motions and the texture list are borrowed and must outlive the object. Drawing
// needs the matrix stack the program's set-up publishes as "KXG20_MATRIX_STACK" and, for the
// passes other than 3, the current render environment. Not thread safe: main thread only.
#pragma once

#include "common/lwk_base.h"
#include "kx/kx_texture.h"

#include <cstdint>

class LwMaterialMotion;
class LwModelBase;
class LwModelG20Base;
class LwMorphMotion;
class LwMotion;
class LwMotionBase;
class LwTextureList;
class LwTextureListBase;
struct kxDrawBlock;
struct kxMatrixStack;
struct kxMotion;
struct kxObject;
struct kxTexList;
struct kxWorkRecord;

// Option bits of LwObjectG20Base.
enum : uint32_t {
    LW_OBJECT_KEEP_MATERIAL_FLAG_8 = 0x1, // the material callback leaves material flag 8 alone
    LW_OBJECT_KEEP_MATERIAL_FLAG_4 = 0x2, // ... and material flag 4
    LW_OBJECT_PROJECTED_TEXTURE = 0x4,    // receives the projected texture
};

// Draw-flag bits the object sets.
enum : uint32_t {
    LW_DRAW_AMBIENT_OVERRIDE = 0x100000,
    LW_DRAW_DIFFUSE_OVERRIDE = 0x200000,
    LW_DRAW_ALPHA_OVERRIDE = 0x800000,
    LW_DRAW_BLEND_OVERRIDE = 0x2000000,
    LW_DRAW_OFFSET_OVERRIDE = 0x10000000,
    LW_DRAW_PROJECTED_TEXTURE = 0x20000000,
};

// Pass masks of the draw passes.
constexpr uint32_t LW_PASS_MASK_1 = 0x305;
constexpr uint32_t LW_PASS_MASK_2 = 0x302;
constexpr uint32_t LW_PASS_MASK_ALL = 0x307;

class LwObjectBase : public LwkBase {
public:
    LwObjectBase() = default;
    ~LwObjectBase() override = default;

    // The base answers 0 and does nothing.
    virtual int SetFrame(float frame);
    virtual int SetMorphFrame(int32_t frame);
    virtual int Draw(int32_t reserved, const float* world, int32_t pass);
    virtual int GetTargetMatrixByKey(float* out, const float* parent, const char* key);
    virtual int GetTargetMatrixByIndex(float* out, const float* parent, int32_t index);
    virtual int GetNodeMatrixByKey(float* out, const char* key);
    virtual int GetNodeMatrix(float* out, int32_t index);
    // Store the pointer and answer 0.
    virtual int SetModel(LwModelBase* model);
    virtual int SetMotion(LwMotionBase* motion);
    virtual int SetTextureList(LwTextureListBase* list);

protected:
    LwModelBase* m_baseModel = nullptr;
    LwMotionBase* m_baseMotion = nullptr;
    LwTextureListBase* m_baseTextureList = nullptr;
};

class LwObjectG20Base : public LwObjectBase {
public:
    // `model` is required: without it, without the published matrix stack or when a buffer cannot
    // be had the object is failed (flag bit 1) and draws nothing. Any other pointer may be null.
    LwObjectG20Base(LwModelG20Base* model, LwMotion* motion, LwTextureList* textureList,
                    LwMorphMotion* morphMotion, LwMaterialMotion* materialMotion);
    // Frees the instance state (its textures stay the texture list's), the offset arrays, the
    // palette, the morph and material copies and the object's own work record.
    ~LwObjectG20Base() override;
    LwObjectG20Base(const LwObjectG20Base&) = delete;
    LwObjectG20Base& operator=(const LwObjectG20Base&) = delete;

    // Stores the frame and clears the model's node flags; 1 (0 for a failed object).
    int SetFrame(float frame) override;
    // Stores the frame; with morph targets on the model, a morph motion with data and the morph
    // copy, evaluates the weights and rebuilds the morphed lists. 1 (0 for a failed object).
    int SetMorphFrame(int32_t frame) override;
    // Evaluates the node matrices under `world` and draws the pass (1, 2, 3, any other: all).
    // Pass 3 is the shadow form: viewed through the device layer's view-stack top, never
    // marked evaluated. 1, or 0 for a failed object or a null world matrix.
    int Draw(int32_t reserved, const float* world, int32_t pass) override;
    // out = node matrix x parent; 0 when the node matrix cannot be had (never by key).
    int GetTargetMatrixByKey(float* out, const float* parent, const char* key) override;
    int GetTargetMatrixByIndex(float* out, const float* parent, int32_t index) override;
    // 0: there is no key look-up.
    int GetNodeMatrixByKey(float* out, const char* key) override;
    // The node's matrix at the current frame (node motion when one with data is set, else base
    // pose); 0 for a null output, a negative index or one not below the node count.
    int GetNodeMatrix(float* out, int32_t index) override;
    // Store the pointer (the buffers stay those built for the construction's model) and answer 0.
    int SetModel(LwModelBase* model) override;
    int SetMotion(LwMotionBase* motion) override;
    int SetTextureList(LwTextureListBase* list) override;
    // Draws the material copy when there is one, else the morph copy, else the model's object,
    // with the palette, the node flags, `passFlags` and the draw flags of the last Draw. A model
    // skinned on the processor draws its skinned sets from the object's own work record.
    virtual int DrawObject(uint32_t passFlags);

    // Stores the frame; with the material copy and a material motion with data, evaluates it.
    void SetMaterialFrame(int32_t frame);

    void SetBlendMode(int32_t mode) { m_blendMode = mode; }
    int32_t GetBlendMode() const { return m_blendMode; }
    void SetColorOverride(int32_t on, uint32_t color) {
        m_colorOverride = on;
        m_color = color;
    }
    void SetSkipDraw(int32_t skip) { m_skipDraw = skip; }
    void SetOptions(uint32_t options) { m_options = options; }
    uint32_t GetOptions() const { return m_options; }
    // Turns the texture-coordinate override on and sets texture `index`'s offset; 0 for an index
    // outside the model's textures.
    int SetTexCoordOffset(int32_t index, float u, float v);
    void SetTexCoordOverride(int32_t on) { m_texOverride = on; }
    // The projected texture's depth scale and bias.
    void SetProjection(float scale, float bias) {
        m_projScale = scale;
        m_projBias = bias;
    }
    float GetProjectionScale() const { return m_projScale; }
    float GetProjectionBias() const { return m_projBias; }
    // Texture-coordinate offsets the object holds.
    int32_t GetOverrideCount() const { return m_overrideCount; }
    void SetReserved(int32_t first, int32_t second) {
        m_reserved1 = first;
        m_reserved2 = second;
    }

    float GetFrame() const { return m_frame; }
    int32_t GetMorphFrame() const { return m_morphFrame; }
    int32_t GetMaterialFrame() const { return m_materialFrame; }
    int32_t IsEvaluated() const { return m_evaluated; }
    uint32_t GetDrawFlags() const { return m_drawFlags; }
    uint32_t GetDrawFlags2() const { return m_drawFlags2; }
    const float* GetPalette() const { return m_palette; }
    kxTexList* GetInstanceState() const { return m_instanceState; }
    kxObject* GetMorphCopy() const { return m_morphCopy; }
    kxObject* GetMaterialCopy() const { return m_materialCopy; }
    kxWorkRecord* GetOwnWork() const { return m_ownWork; }

private:
    // A model with its object is set and the object did not fail.
    bool Ready() const;
    void BuildInstanceState();
    // The palette and node flags under `root`, and the own work record skinned from them.
    void Evaluate(const float* root);
    void SetUpProjectedTexture(const float* world);
    // A pointer the object uses and may be absent.
    kxMotion* NodeMotion() const;

    LwModelG20Base* m_model;
    LwMotion* m_motion;
    LwTextureList* m_textureList;
    LwMorphMotion* m_morphMotion;
    LwMaterialMotion* m_materialMotion;
    int32_t m_reserved1;
    float m_frame;
    int32_t m_morphFrame;
    int32_t m_materialFrame;
    int32_t m_blendMode;
    int32_t m_colorOverride;
    uint32_t m_color;
    int32_t m_reserved2;
    int32_t m_skipDraw;
    int32_t m_texOverride;
    float* m_uOffsets;
    float* m_vOffsets;
    int32_t m_overrideCount;
    uint32_t m_options;
    int32_t m_evaluated;
    float* m_palette;
    kxTexList* m_instanceState;
    void* m_instanceBuffer;
    uint32_t m_drawFlags;
    uint32_t m_drawFlags2;
    kxMatrixStack* m_matrixStack;
    kxObject* m_morphCopy;
    float* m_morphWeights;
    kxObject* m_materialCopy;
    float m_projScale;
    float m_projBias;
    // Beyond the fields above: the work record of a model skinned on the processor (skinned per
    // instance), and the record that lends the projected texture to the model library.
    kxWorkRecord* m_ownWork;
    kxTextureRecord m_projRecord;
};

// The per-mesh material callback the objects install: adds material flags 8 and 4 unless the
// drawing object's options keep them, then runs the library's default material step.
int LwObjectMaterialCallback(kxDrawBlock* block);
