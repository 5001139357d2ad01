// The framework's script system: the one shared script kernel (32 globals) that effect scripts
// run on, and the scene instruction set through which a running program acts on spangles. Every
// scene built-in acts on the owner of the kernel's current script, or on a spangle found from
// it; without a current script, owner, target or essence it answers its default result.
//
// Not thread safe: scripts run on the main thread inside the tree passes.
#pragma once

#include "common/lwk_base.h"
#include "utility/script/qnd_kernel.h"

#include <cstdint>

class LwkSpangle;

constexpr uint16_t LWK_SCRIPT_GLOBAL_COUNT = 32;

// Ids of the scene built-ins.
enum : uint16_t {
    LWK_SGL_MAKE_SPANGLE = 0x3300,
    LWK_SGL_ERASE_SPANGLE = 0x3301,
    LWK_SGL_SET_MOM_LIST_ID = 0x3302,
    LWK_SGL_GET_MOM_LIST_ID = 0x3303,
    LWK_SGL_GET_CHILD_NUM = 0x3304,
    LWK_SGL_GET_MOM_LIST_NUM = 0x3305,
    LWK_SGL_GET_MAKE_NUM = 0x3306,
    LWK_SGL_GET_MAKE_NO = 0x3307,
    LWK_SGL_COORDINATE = 0x3308,
    LWK_SGL_SET_TIME_RATE = 0x3309,
    LWK_SGL_SET_NATIVE_ID = 0x330A,
    LWK_SGL_RESET_NATIVE_ID = 0x330B,
    LWK_SGL_SET_TRANSLATE = 0x330C,
    LWK_SGL_TRANSLATE = 0x330D,
    LWK_SGL_ROTATE = 0x330E,
    LWK_SGL_SCALE = 0x330F,
    LWK_SGL_SET_POSITION = 0x3310,
    LWK_SGL_GET_TRANSLATE_X = 0x3311,
    LWK_SGL_GET_TRANSLATE_Y = 0x3312,
    LWK_SGL_GET_TRANSLATE_Z = 0x3313,
    LWK_SGL_DISTANCE_2_SGL = 0x3314,
    LWK_SGL_SET_TEXTURE = 0x3315,
    LWK_SGL_SET_TEXTURE_SURFACE = 0x3316,
    LWK_SGL_SET_TEXTURE_UV = 0x3317,
    LWK_SGL_SEND_PARAM_2_SGL = 0x3318,
    LWK_SGL_SEND_PARAM_2_MOM = 0x3319,
    LWK_SGL_SET_TINY_DATA = 0x331A,
    LWK_SGL_GET_TINY_DATA_S32 = 0x331B,
    LWK_SGL_GET_TINY_DATA_F32 = 0x331C,
    LWK_SGL_ARBITER_SEND_SIGNAL = 0x331D,
    LWK_SGL_SET_MOTION_FRAME = 0x331E,
};

// Owns the shared kernel. One instance at a time (LwkCreateScriptSystem).
class LwkScriptSystem : public LwkBase {
public:
    // Tag "LWSS"; failed (and without kernel) when the kernel or its scene instruction set
    // cannot be made.
    LwkScriptSystem();
    ~LwkScriptSystem() override;
    LwkScriptSystem(const LwkScriptSystem&) = delete;
    LwkScriptSystem& operator=(const LwkScriptSystem&) = delete;

    QndKernel* GetKernel() const { return m_pKernel; }

private:
    QndKernel* m_pKernel;
};

// Makes the instance when there is none: 1 when one exists afterwards, 0 (and no instance) when
// it or its kernel cannot be made.
int LwkCreateScriptSystem();
void LwkDestroyScriptSystem();
LwkScriptSystem* LwkGetScriptSystem();
// The shared kernel; null without an instance.
QndKernel* LwkGetScriptKernel();
// Runs one script on the shared kernel; 0 without an instance, kernel or script.
int32_t LwkRunScript(QndScript* script);
// Stops and rewinds a script so that it starts again from "main".
void LwkResetScript(QndScript* script);
// Debug panels of the kernel's globals and of one script (through the debug printer).
void LwkDrawScriptGlobals(int32_t column, int32_t row);
void LwkDrawScriptParams(QndScript* script, int32_t column, int32_t row);

// The spangle a built-in addresses: 0 the owner's first direct child with the node id, 1 the
// owner's first other sibling with it, 2 the first live spangle with it from the root, 3 the
// owner, 4 its parent; null otherwise.
LwkSpangle* LwkSpangleFindTarget(LwkSpangle* owner, int32_t kind, int32_t nodeId);

// The scene instruction set.
class MomScriptDispatch : public QndDispatchBase {
public:
    MomScriptDispatch();
    ~MomScriptDispatch() override;
    const QndBuiltinRecord* GetTable() override;
    QndInstBase* CreateInstructionSet(QndKernel* kernel) override;
};

// The call object of a scene built-in. The handlers are the records' handlers.
class MomScriptInst : public QndInstBase {
public:
    explicit MomScriptInst(QndKernel* kernel);
    ~MomScriptInst() override;
    void Begin() override;
    void Hook2() override;

    QndKernel* GetKernel() const { return m_pKernel; }

    void SglMakeSpangle();
    void SglEraseSpangle();
    void SglSetMomListId();
    void SglGetMomListId();
    void SglGetChildNum();
    void SglGetMomListNum();
    void SglGetMakeNum();
    void SglGetMakeNo();
    void SglCoordinate();
    void SglSetTimeRate();
    void SglSetNativeId();
    void SglResetNativeId();
    void SglSetTranslate();
    void SglTranslate();
    void SglRotate();
    void SglScale();
    void SglSetPosition();
    void SglGetTranslateX();
    void SglGetTranslateY();
    void SglGetTranslateZ();
    void SglDistance2Sgl();
    void SglSetTexture();
    void SglSetTextureSurface();
    void SglSetTextureUV();
    void SglSendParam2Sgl();
    void SglSendParam2Mom();
    void SglSetTinyData();
    void SglGetTinyDataS32();
    void SglGetTinyDataF32();
    void SglArbiterSendSignal();
    void SglSetMotionFrame();

private:
    QndScript* Script() const;
    LwkSpangle* Owner() const;
    int32_t NativeId() const;
    int32_t ArgInt(int32_t i, int32_t def) const;
    float ArgFloat(int32_t i, float def) const;
    void ReturnInt(int32_t v) { SetReturnValue(LwVariant(v)); }
    void ReturnFloat(float v) { SetReturnValue(LwVariant(v)); }
    // Applies the change to the owner's world matrix and the matrix a running script behaviour
    // lends it, and marks the owner changed by script.
    template <typename F> void Transform(F change);

    QndKernel* m_pKernel;
    [[maybe_unused]] int32_t m_spare;
};

// The scene built-in table (31 records and the end record).
const QndBuiltinRecord* LwkScriptBuiltinTable();
