// Model wrappers: a model-library model held by a spangle data file, with the private copy of its
// object, the device resources built for it and its standard shaders; and the record of standard
// shader sources the program's set-up publishes for them.
//
// A model wrapper lives in the resource state of its data file and is destroyed by its essence;
// object wrappers (kx/kx_g20/lw_object.h) borrow it. Not thread safe: main thread only.
#pragma once

#include "common/lwk_base.h"

#include <cstddef>
#include <cstdint>

struct kxMorphSet;
struct kxObject;
struct kxTexListData;
struct kxWorkRecord;

// The data-transfer names of the records the program's set-up publishes.
constexpr const char* LW_STD_SHADER_DATA_NAME = "STD_SHADER_DATA_BUFF";
constexpr const char* LW_KX_MATRIX_STACK_NAME = "KXG20_MATRIX_STACK";
// The matrix stack published as LW_KX_MATRIX_STACK_NAME: a kxMatrixStack over this many matrices.
constexpr uint32_t LW_KX_MATRIX_STACK_ENTRIES = 256;
constexpr uint32_t LW_KX_MATRIX_STACK_BYTES = LW_KX_MATRIX_STACK_ENTRIES * 16 * sizeof(float);

// The standard-shader sources published as LW_STD_SHADER_DATA_NAME. The texts are not owned and
// need not be terminated.
struct LwStdShaderData {
    uint32_t vertexSize; // bytes of vertexSource
    uint32_t pixelSize;  // bytes of pixelSource
    const char* vertexSource;
    const char* pixelSource;
    const char* moduleDir; // the program's module folder
};

// Flag words of the shader preparation and of drawing.
constexpr uint32_t LW_MODEL_SHADER_FLAGS = 0x10000;
constexpr uint32_t LW_MODEL_SHADOW_FLAGS = 0x880;      // added to the first word for shadow drawing
constexpr uint32_t LW_MODEL_SHADOW_FLAGS_2 = 0x4;      // added to the second word for shadow drawing
constexpr uint32_t LW_MODEL_PROJECTED_FLAGS = 0x20000000; // added for the projected texture

class LwModelBase : public LwkBase {
public:
    LwModelBase() = default;
    ~LwModelBase() override = default;
    // Base: 0.
    virtual int Load(void* data, size_t size, bool* fixedUp);
};

class LwModelG20Base : public LwModelBase {
public:
    LwModelG20Base();
    // Releases the device buffers of the work record and of the object copy, then frees the copy,
    // the work record and the node flags.
    ~LwModelG20Base() override;

    // Fixes the image up through the owner's flag `fixedUp`, finds its object and texture-name list,
    // copies the object with its device buffers, builds its work record and node flags, prepares the
    // standard shaders for the three drawing forms and creates the pending ones from the published
    // sources ("STD_SHADER_DATA_BUFF"; without the record they stay pending). 1 on success; 0 with the
    // failed flag set for an image without a valid object or when memory runs out. A second load of
    // the same wrapper answers 0.
    int Load(void* data, size_t size, bool* fixedUp) override;

    // Keeps the morph set of `image` (its last "NZMT", checked against the object), fixing the image
    // up through its owner's flag. 0 when targets are set already, the model is not loaded or the
    // image holds no valid set; else 1.
    int SetMorphTargets(void* image, size_t size, bool* fixedUp);

    uint32_t GetShaderFlags() const { return m_shaderFlags; }
    uint32_t GetShaderFlags2() const { return m_shaderFlags2; }
    kxObject* GetObject() const { return m_object; }
    kxWorkRecord* GetWork() const { return m_work; }
    const kxTexListData* GetTextureNames() const { return m_textureNames; }
    uint32_t* GetNodeFlags() const { return m_nodeFlags; }
    const kxMorphSet* GetMorphTargets() const { return m_morphTargets; }
    // Node count of the object; 0 before a load.
    int32_t GetNodeCount() const;
    // Name count of the texture-name list; 0 without one.
    int32_t GetTextureCount() const;

private:
    void Release();

    uint32_t m_shaderFlags;
    uint32_t m_shaderFlags2;
    kxObject* m_object;
    kxWorkRecord* m_work;
    kxTexListData* m_textureNames;
    uint32_t* m_nodeFlags;
    kxMorphSet* m_morphTargets;
};

// The model loader's check and creation: null for data that does not start with "NZIF", a size of
// 0, or a load that fails (the wrapper is then destroyed).
LwModelG20Base* LwCreateModel(void* data, size_t size, bool* fixedUp);
