/*
 * Connects the Quendel script kernel to the spangle tree. The script system owns the kernel and
 * registers a dispatch object with it, which supplies the table of built-in functions and creates
 * the MomScriptInst whose handlers carry them out. A handler reads its arguments with defaults,
 * mostly works on the spangle owning the current script or on one found from it by kind and node
 * id, and ends by setting a return value. LwkCreateScriptSystem has to succeed before LwkRunScript
 * can run anything.
 */
#include "kernel/lwk_script.h"

#include "behaviour/lwk_momentum.h"
#include "common/esc_motion.h"
#include "common/esc_texture.h"
#include "common/lwk_debug_draw.h"
#include "common/lwk_debug_output.h"
#include "common/lwk_geometry.h"
#include "common/lwk_math.h"
#include "kernel/lwk_arbiter.h"
#include "kernel/lwk_command.h"
#include "kernel/lwk_spangle.h"

#include <cstring>

namespace {

// Set only by a successful LwkCreateScriptSystem and null again after LwkDestroyScriptSystem.
LwkScriptSystem* g_system = nullptr;


// The type id test is what makes the cast to SglRoot valid. Null comes back for a null spangle, no
// root, or a root of another type, and the tiny-data handlers then do nothing or return 0.
SglRoot* RootOf(LwkSpangle* s) {
    LwkSpangle* root = s != nullptr ? s->GetRoot() : nullptr;
    if (root == nullptr || root->GetTypeId() != LWK_SPANGLE_TYPE_ROOT) {
        return nullptr;
    }
    return static_cast<SglRoot*>(root);
}

// Rotation of the matrix rows about Z by z, then Y by y, then X by x (16-bit units).
void RotateRows(float* m, int32_t x, int32_t y, int32_t z) {
    // Only the first three columns of rows 0 to 2 change, so the translation in elements 12 to 14
    // stays and the matrix turns in place.
    float s, c;
    float* r0 = m;
    float* r1 = m + 4;
    float* r2 = m + 8;
    LwkSinCos16(&s, &c, z);
    for (int i = 0; i < 3; ++i) {
        // Both old values are copied first because each new row needs both. With s = 1 and c = 0,
        // row 0 becomes the old row 1 and row 1 becomes the negated old row 0.
        const float a = r0[i], b = r1[i];
        r0[i] = c * a + s * b;
        r1[i] = c * b - s * a;
    }
    LwkSinCos16(&s, &c, y);
    for (int i = 0; i < 3; ++i) {
        const float a = r0[i], b = r2[i];
        r0[i] = c * a - s * b;
        r2[i] = c * b + s * a;
    }
    LwkSinCos16(&s, &c, x);
    for (int i = 0; i < 3; ++i) {
        const float a = r1[i], b = r2[i];
        r1[i] = c * a + s * b;
        r2[i] = c * b - s * a;
    }
}

// The built-in table: filled at program start, never changed.
#define LWK_SCRIPT_RECORD(id, args, name)                                                                    \
    { id, 0, args, static_cast<QndHandler>(&MomScriptInst::name), #name, nullptr }

// The table is handed out as a bare pointer without a count, so the QND_END_ID row must stay last.
// The handlers are MomScriptInst members cast to QndHandler and may only be called on such an
// object, which is what CreateInstructionSet makes.
const QndBuiltinRecord kBuiltins[] = {
    LWK_SCRIPT_RECORD(LWK_SGL_MAKE_SPANGLE, 4, SglMakeSpangle),
    LWK_SCRIPT_RECORD(LWK_SGL_ERASE_SPANGLE, 2, SglEraseSpangle),
    LWK_SCRIPT_RECORD(LWK_SGL_SET_MOM_LIST_ID, 4, SglSetMomListId),
    LWK_SCRIPT_RECORD(LWK_SGL_GET_MOM_LIST_ID, 0, SglGetMomListId),
    LWK_SCRIPT_RECORD(LWK_SGL_GET_CHILD_NUM, 4, SglGetChildNum),
    LWK_SCRIPT_RECORD(LWK_SGL_GET_MOM_LIST_NUM, 3, SglGetMomListNum),
    LWK_SCRIPT_RECORD(LWK_SGL_GET_MAKE_NUM, 0, SglGetMakeNum),
    LWK_SCRIPT_RECORD(LWK_SGL_GET_MAKE_NO, 0, SglGetMakeNo),
    LWK_SCRIPT_RECORD(LWK_SGL_COORDINATE, 4, SglCoordinate),
    LWK_SCRIPT_RECORD(LWK_SGL_SET_TIME_RATE, 1, SglSetTimeRate),
    LWK_SCRIPT_RECORD(LWK_SGL_SET_NATIVE_ID, 1, SglSetNativeId),
    LWK_SCRIPT_RECORD(LWK_SGL_RESET_NATIVE_ID, 0, SglResetNativeId),
    LWK_SCRIPT_RECORD(LWK_SGL_SET_TRANSLATE, 3, SglSetTranslate),
    LWK_SCRIPT_RECORD(LWK_SGL_TRANSLATE, 3, SglTranslate),
    LWK_SCRIPT_RECORD(LWK_SGL_ROTATE, 3, SglRotate),
    LWK_SCRIPT_RECORD(LWK_SGL_SCALE, 3, SglScale),
    LWK_SCRIPT_RECORD(LWK_SGL_SET_POSITION, 5, SglSetPosition),
    LWK_SCRIPT_RECORD(LWK_SGL_GET_TRANSLATE_X, 0, SglGetTranslateX),
    LWK_SCRIPT_RECORD(LWK_SGL_GET_TRANSLATE_Y, 0, SglGetTranslateY),
    LWK_SCRIPT_RECORD(LWK_SGL_GET_TRANSLATE_Z, 0, SglGetTranslateZ),
    LWK_SCRIPT_RECORD(LWK_SGL_DISTANCE_2_SGL, 2, SglDistance2Sgl),
    LWK_SCRIPT_RECORD(LWK_SGL_SET_TEXTURE, 3, SglSetTexture),
    LWK_SCRIPT_RECORD(LWK_SGL_SET_TEXTURE_SURFACE, 3, SglSetTextureSurface),
    LWK_SCRIPT_RECORD(LWK_SGL_SET_TEXTURE_UV, 6, SglSetTextureUV),
    LWK_SCRIPT_RECORD(LWK_SGL_SEND_PARAM_2_SGL, 4, SglSendParam2Sgl),
    LWK_SCRIPT_RECORD(LWK_SGL_SEND_PARAM_2_MOM, 5, SglSendParam2Mom),
    LWK_SCRIPT_RECORD(LWK_SGL_SET_TINY_DATA, 3, SglSetTinyData),
    LWK_SCRIPT_RECORD(LWK_SGL_GET_TINY_DATA_S32, 2, SglGetTinyDataS32),
    LWK_SCRIPT_RECORD(LWK_SGL_GET_TINY_DATA_F32, 2, SglGetTinyDataF32),
    LWK_SCRIPT_RECORD(LWK_SGL_ARBITER_SEND_SIGNAL, 1, SglArbiterSendSignal),
    LWK_SCRIPT_RECORD(LWK_SGL_SET_MOTION_FRAME, 1, SglSetMotionFrame),
    {QND_END_ID, 0, 0, nullptr, nullptr, nullptr},
};

#undef LWK_SCRIPT_RECORD

// One value line of a debug panel at the cell; a missing value prints "-", a buffer its label
// (null: nothing).
void PrintVariable(int32_t column, int32_t row, int32_t i, const LwVariant* v, const char* bufferLabel) {
    if (v == nullptr) {
        LwkDebugPrint(column, row, "PARAM[%d] = -", int(i));
        return;
    }
    switch (v->GetType()) {
    case LW_VARIANT_FLOAT:
        LwkDebugPrint(column, row, "PARAM[%02d] = %f", int(i), double(v->GetFloat()));
        break;
    case LW_VARIANT_STRING:
        LwkDebugPrint(column, row, "PARAM[%02d] = %s", int(i), v->GetString());
        break;
    case LW_VARIANT_BUF:
        // Without a label the line stays blank but still uses up its row, since the callers
        // advance the row themselves.
        if (bufferLabel != nullptr) {
            LwkDebugPrint(column, row, "PARAM[%02d] = %s", int(i), bufferLabel);
        }
        break;
    default:
        LwkDebugPrint(column, row, "PARAM[%02d] = %d", int(i), int(v->GetInt()));
        break;
    }
}

} // namespace

// ---- the system ------------------------------------------------------------------------------

LwkScriptSystem::LwkScriptSystem() : m_pKernel(nullptr) {
    SetTag(LWK_TAG('L', 'W', 'S', 'S'));
    m_pKernel = new QndKernel(LWK_SCRIPT_GLOBAL_COUNT);
    // The pointer is cleared after the delete so that the destructor does not free the kernel a
    // second time.
    if (m_pKernel == nullptr || m_pKernel->IsFailed()) {
        delete m_pKernel;
        m_pKernel = nullptr;
        SetFailed();
        return;
    }
    // The kernel is of no use without the scene instruction set.
    MomScriptDispatch* dispatch = new MomScriptDispatch();
    // The dispatch is deleted here only when it was not registered; after success this class keeps
    // no pointer to it.
    if (dispatch == nullptr || m_pKernel->RegisterInstructionSet(dispatch, 1) == 0) {
        delete dispatch;
        delete m_pKernel;
        m_pKernel = nullptr;
        SetFailed();
    }
}

LwkScriptSystem::~LwkScriptSystem() {
    delete m_pKernel;
}

// Calling it again while a system exists returns 1 and makes nothing new. A system that failed to
// build is deleted and g_system stays null, so a later call can try again.
int LwkCreateScriptSystem() {
    if (g_system != nullptr) {
        return 1;
    }
    LwkScriptSystem* system = new LwkScriptSystem();
    if (system == nullptr) {
        return 0;
    }
    if (system->IsFailed()) {
        delete system;
        return 0;
    }
    g_system = system;
    return 1;
}

// Clearing the pointer makes LwkGetScriptKernel return null, so a later LwkRunScript returns 0
// instead of reaching the freed kernel. Without a system the call does nothing.
void LwkDestroyScriptSystem() {
    delete g_system;
    g_system = nullptr;
}

LwkScriptSystem* LwkGetScriptSystem() {
    return g_system;
}

QndKernel* LwkGetScriptKernel() {
    return g_system != nullptr ? g_system->GetKernel() : nullptr;
}

// Runs the script on the global kernel and passes on the result of Run; 0 without a script system
// or a script.
int32_t LwkRunScript(QndScript* script) {
    QndKernel* kernel = LwkGetScriptKernel();
    if (kernel == nullptr || script == nullptr) {
        return 0;
    }
    return kernel->Run(script);
}

void LwkResetScript(QndScript* script) {
    if (script != nullptr) {
        script->Reset();
    }
}

void LwkDrawScriptGlobals(int32_t column, int32_t row) {
    QndKernel* kernel = LwkGetScriptKernel();
    if (kernel == nullptr) {
        return;
    }
    const int32_t globals = kernel->GetGlobalCount();
    LwkSetDebugFontSize(10.0f, 15.0f);
    // The panel begins one cell left of and above the text. Its globals + 4 rows are a margin, the
    // title, a gap, the values and a margin: 8 globals give 12 rows of 15, a height of 180.
    LwkDrawQuad2D(float((column - 1) * 10), float((row - 1) * 15), 220.0f, float((globals + 4) * 15), 0x77000000u,
                  nullptr);
    LwkDebugPrint(column, row, "Quendel Global Param");
    for (int32_t i = 0; i < globals; ++i) {
        PrintVariable(column, row + 2 + i, i, kernel->GetGlobal(i), nullptr);
    }
}

void LwkDrawScriptParams(QndScript* script, int32_t column, int32_t row) {
    if (script == nullptr) {
        return;
    }
    // The globals come from the script's own kernel, so this panel does not depend on the global
    // script system.
    QndKernel* kernel = script->GetKernel();
    const int32_t globals = kernel != nullptr ? kernel->GetGlobalCount() : 0;
    int32_t locals = 0;
    // The locals are counted by probing until GetLocal returns null, with 4096 as the upper limit
    // of the loop.
    while (locals < 4096 && script->GetLocal(locals) != nullptr) {
        ++locals;
    }
    LwkSetDebugFontSize(8.0f, 8.0f);
    // Besides the values, the 8 extra rows hold the margin, title, gap and two section headings,
    // with three rows to spare. 4 globals and 6 locals give 18 rows of 8, a height of 144.
    LwkDrawQuad2D(float((column - 1) * 8), float((row - 1) * 8), 176.0f, float((globals + locals + 8) * 8),
                  0x77000000u, nullptr);
    LwkDebugPrint(column, row, "Quendel Script Param");
    int32_t line = row + 2;
    LwkDebugPrint(column, line++, "[GLOBAL]");
    for (int32_t i = 0; i < globals; ++i) {
        PrintVariable(column, line++, i, kernel->GetGlobal(i), "DATA BUFFER");
    }
    LwkDebugPrint(column, line++, "[LOCAL]");
    for (int32_t i = 0; i < locals; ++i) {
        PrintVariable(column, line++, i, script->GetLocal(i), "DATA BUFFER");
    }
}

// Turns the kind and node id of a script call into a spangle. Kind 0 searches the direct children,
// 1 the siblings, 2 the whole tree from the root; 3 is the owner and 4 its parent, and these two
// ignore the node id. The first match wins. A null owner, an unknown kind or no match gives null,
// which callers must test.
LwkSpangle* LwkSpangleFindTarget(LwkSpangle* owner, int32_t kind, int32_t nodeId) {
    if (owner == nullptr) {
        return nullptr;
    }
    switch (kind) {
    case 0:
        for (LwkSpangle* s = owner->GetFirstChild(); s != nullptr; s = s->GetNextSibling()) {
            if (s->GetNodeId() == nodeId) {
                return s;
            }
        }
        return nullptr;
    case 1: {
        // An owner without a parent may still have siblings, so the walk back over the previous
        // links finds the head of its list.
        LwkSpangle* first = owner->GetParent() != nullptr ? owner->GetParent()->GetFirstChild() : owner;
        while (first != nullptr && first->GetPrevSibling() != nullptr) {
            first = first->GetPrevSibling();
        }
        for (LwkSpangle* s = first; s != nullptr; s = s->GetNextSibling()) {
            // The owner is skipped: if it and a sibling both have node id 12, a search for 12
            // finds the sibling.
            if (s != owner && s->GetNodeId() == nodeId) {
                return s;
            }
        }
        return nullptr;
    }
    case 2: {
        LwkSpangle* root = owner->GetRoot();
        return root != nullptr ? root->FindByNodeId(nodeId) : nullptr;
    }
    case 3:
        return owner;
    case 4:
        return owner->GetParent();
    default:
        return nullptr;
    }
}

const QndBuiltinRecord* LwkScriptBuiltinTable() {
    return kBuiltins;
}

// ---- dispatch --------------------------------------------------------------------------------

MomScriptDispatch::MomScriptDispatch() = default; // the tag stays "BASE"

MomScriptDispatch::~MomScriptDispatch() = default;

const QndBuiltinRecord* MomScriptDispatch::GetTable() {
    return kBuiltins;
}

// Each call makes a new instruction set bound to the given kernel; a null kernel gives null.
QndInstBase* MomScriptDispatch::CreateInstructionSet(QndKernel* kernel) {
    if (kernel == nullptr) {
        return nullptr;
    }
    return new MomScriptInst(kernel);
}

// The kernel pointer is borrowed: the destructor does not delete it.
MomScriptInst::MomScriptInst(QndKernel* kernel) : m_pKernel(kernel), m_spare(0) {
    SetTag(LWK_TAG('M', 'S', 'I', 'N'));
}

MomScriptInst::~MomScriptInst() = default;

void MomScriptInst::Begin() {}

void MomScriptInst::Hook2() {}

// The current script is asked for on each call and not cached, so a handler works for whichever
// script the kernel has current at that moment.
QndScript* MomScriptInst::Script() const {
    return m_pKernel != nullptr ? m_pKernel->GetCurrentScript() : nullptr;
}

LwkSpangle* MomScriptInst::Owner() const {
    QndScript* script = Script();
    return script != nullptr ? script->GetOwner() : nullptr;
}

// Without a current script this is -1, the same value SglResetNativeId stores.
int32_t MomScriptInst::NativeId() const {
    QndScript* script = Script();
    return script != nullptr ? script->GetNativeId() : -1;
}

// A missing argument gives the default of the caller, and the kMaxArgs test keeps the read inside
// m_args even when the count is larger. The index must not be negative.
int32_t MomScriptInst::ArgInt(int32_t i, int32_t def) const {
    return i < m_argCount && i < kMaxArgs ? m_args[i].GetInt() : def;
}

float MomScriptInst::ArgFloat(int32_t i, float def) const {
    return i < m_argCount && i < kMaxArgs ? m_args[i].GetFloat() : def;
}

// Applies one change to the world matrix and to the script matrix, each only if present, so that
// the two stay in step. The callable can run twice in one call and must therefore alter nothing
// but the matrix it is given. LWK_SF_SCRIPT is set for an owner even when it has neither matrix.
template <typename F> void MomScriptInst::Transform(F change) {
    LwkSpangle* owner = Owner();
    if (owner != nullptr) {
        if (owner->GetWorldMatrix() != nullptr) {
            change(owner->GetWorldMatrix());
        }
        if (owner->GetScriptMatrix() != nullptr) {
            change(owner->GetScriptMatrix());
        }
        owner->SetStateFlags(~0u, LWK_SF_SCRIPT, 0);
    }
    ReturnInt(0);
}

void MomScriptInst::SglMakeSpangle() {
    LwkSpangle* owner = Owner();
    const int32_t nodeId = ArgInt(0, -1);
    const int32_t multiplier = ArgInt(1, 1);
    const int32_t kind = ArgInt(2, 3);
    const int32_t state = ArgInt(3, -1);
    const int32_t now = ArgInt(4, 0);
    const int32_t instance = NativeId();
    if (owner != nullptr) {
        // Kinds 0 and 1 send the message to each node of the child or sibling list, the owner
        // included for kind 1. They pass a fixed 1 and -1, so the multiplier and state arguments
        // count only for kinds 2 to 4.
        if (kind == 0 || kind == 1) {
            LwkSpangle* parent = kind == 0 ? owner : owner->GetParent();
            for (LwkSpangle* s = parent != nullptr ? parent->GetFirstChild() : nullptr; s != nullptr;) {
                LwkSpangle* next = s->GetNextSibling(); // children made now join the end
                s->BroadcastMessage(nodeId, 1, now, -1, instance);
                s = next;
            }
        } else {
            // An unknown kind leaves the target null and sends nothing.
            LwkSpangle* target = kind == 2   ? owner->GetRoot()
                                 : kind == 3 ? owner
                                 : kind == 4 ? owner->GetParent()
                                             : nullptr;
            if (target != nullptr) {
                target->BroadcastMessage(nodeId, multiplier, now, state, instance);
            }
        }
    }
    ReturnInt(0);
}

void MomScriptInst::SglEraseSpangle() {
    LwkSpangle* owner = Owner();
    if (owner != nullptr) {
        // The script's order differs from the command's: argument 1 fills the second field and
        // argument 0 the fourth.
        LwkSpangleCommand cmd = {LWK_CMD_ERASE, ArgInt(1, 0), 0, ArgInt(0, -1), 0, 0, 0.0f};
        LwkExecuteSpangleCommand(owner, &cmd, NativeId());
    }
    ReturnInt(0);
}

void MomScriptInst::SglSetMomListId() {
    LwkSpangle* owner = Owner();
    const int32_t listId = ArgInt(0, -1);
    const int32_t kind = ArgInt(1, 3);
    const int32_t nodeId = ArgInt(2, -1);
    const int32_t byId = ArgInt(3, 1);
    if (owner != nullptr) {
        LwkSpangle* target = nullptr;
        // This is not LwkSpangleFindTarget: kinds 0 and 1 take the head of the list whatever its
        // node id, and the id is applied later.
        switch (kind) {
        case 0:
            target = owner->GetFirstChild();
            break;
        case 1:
            target = owner->GetParent() != nullptr ? owner->GetParent()->GetFirstChild() : nullptr;
            break;
        case 2:
            target = owner->GetRoot() != nullptr ? owner->GetRoot()->FindByNodeId(nodeId) : nullptr;
            break;
        case 3:
            target = owner;
            break;
        case 4:
            target = owner->GetParent();
            break;
        default:
            break;
        }
        // A nonzero argument 3, also the default, hands node id, list id and native id to
        // RequestState on the target. With 0 the list id goes straight to RequestStateById.
        if (byId != 0) {
            if (target != nullptr) {
                target->RequestState(target, nodeId, listId, NativeId());
            }
        } else if (kind == 1) {
            // Walks the sibling list from its head, so the owner can be reached too. Erased nodes
            // are passed over and a negative node id matches the rest.
            for (LwkSpangle* s = target; s != nullptr; s = s->GetNextSibling()) {
                if (!s->IsErased() && (nodeId < 0 || s->GetNodeId() == nodeId)) {
                    s->RequestStateById(listId);
                }
            }
        } else if (target != nullptr) {
            target->RequestStateById(listId);
        }
    }
    ReturnInt(0);
}

// With no arguments this asks about the owner itself, since kind 3 is the default. -1 means that
// no target was found.
void MomScriptInst::SglGetMomListId() {
    LwkSpangle* target = LwkSpangleFindTarget(Owner(), ArgInt(0, 3), ArgInt(1, -1));
    ReturnInt(target != nullptr ? target->GetCurrentStateId() : -1);
}

// Argument 0 is handed to CountInTree; the target is picked by arguments 1 and 2, one place later
// than in SglGetMomListId.
void MomScriptInst::SglGetChildNum() {
    LwkSpangle* target = LwkSpangleFindTarget(Owner(), ArgInt(1, 3), ArgInt(2, -1));
    ReturnInt(target != nullptr ? target->CountInTree(ArgInt(0, -1), ArgInt(3, 1)) : 0);
}

void MomScriptInst::SglGetMomListNum() {
    LwkSpangle* target = LwkSpangleFindTarget(Owner(), ArgInt(0, 3), ArgInt(1, -1));
    ReturnInt(target != nullptr ? target->GetStateCount() : 0);
}

// Returns the owner's C value; 0 for a missing owner cannot be told from a stored 0.
void MomScriptInst::SglGetMakeNum() {
    LwkSpangle* owner = Owner();
    ReturnInt(owner != nullptr ? owner->GetParamC() : 0);
}

void MomScriptInst::SglGetMakeNo() {
    LwkSpangle* owner = Owner();
    ReturnInt(owner != nullptr ? owner->GetParamD() : 0);
}

void MomScriptInst::SglCoordinate() {
    LwkSpangle* owner = Owner();
    const int32_t nodeId = ArgInt(0, -1);
    if (owner == nullptr) {
        ReturnInt(0);
        return;
    }
    // A negative node id names no target: the owner's world matrix is frozen instead and the call
    // reports success.
    if (nodeId < 0) {
        owner->FreezeWorldMatrix();
        ReturnInt(1);
        return;
    }
    LwkSpangle* target = LwkSpangleFindTarget(owner, ArgInt(1, 2), nodeId);
    if (target == nullptr) {
        ReturnInt(0);
        return;
    }
    const int32_t sub = ArgInt(2, -1);
    // The link to the target is made before the matrices are looked at, so it is kept, and 1
    // returned, even when either spangle has no world matrix.
    owner->SetCoordinateParent(target);
    float* world = owner->GetWorldMatrix();
    if (world != nullptr && target->GetWorldMatrix() != nullptr) {
        // Copying at once lets later calls in the same script see the new place.
        std::memcpy(world, target->GetWorldMatrix(), 16 * sizeof(float));
        if (sub >= 0) {
            float out[16];
            std::memcpy(out, world, sizeof(out));
            // The result goes to a separate buffer, so when the lookup returns 0 the owner keeps
            // the target's own matrix.
            if (target->GetCoordinateByIndex(world, out, sub) != 0) {
                std::memcpy(world, out, sizeof(out));
            }
        }
        // Resets rows 0 to 2 to identity and leaves elements 12 to 15, so the owner takes the
        // target's position without its rotation or scale.
        if (ArgInt(3, 0) != 0) {
            for (int r = 0; r < 3; ++r) {
                for (int c = 0; c < 4; ++c) {
                    world[r * 4 + c] = r == c ? 1.0f : 0.0f;
                }
            }
        }
    }
    ReturnInt(1);
}

void MomScriptInst::SglSetTimeRate() {
    if (LwkSpangle* owner = Owner()) {
        owner->SetTimeStep(ArgFloat(0, 1.0f));
    }
    ReturnInt(0);
}

// The new id is what NativeId returns from now on, so it affects later make, erase, list and
// position calls of this script. Without an argument it stores -1, like SglResetNativeId.
void MomScriptInst::SglSetNativeId() {
    if (QndScript* script = Script()) {
        script->SetNativeId(ArgInt(0, -1));
    }
    ReturnInt(0);
}

void MomScriptInst::SglResetNativeId() {
    if (QndScript* script = Script()) {
        script->SetNativeId(-1);
    }
    ReturnInt(0);
}

// Hands the position to SetPosition instead of going through Transform, so unlike SglTranslate it
// neither edits the matrices here nor sets LWK_SF_SCRIPT itself.
void MomScriptInst::SglSetTranslate() {
    if (LwkSpangle* owner = Owner()) {
        const float p[3] = {ArgFloat(0, 0.0f), ArgFloat(1, 0.0f), ArgFloat(2, 0.0f)};
        owner->SetPosition(p);
    }
    ReturnInt(0);
}

void MomScriptInst::SglTranslate() {
    const float x = ArgFloat(0, 0.0f), y = ArgFloat(1, 0.0f), z = ArgFloat(2, 0.0f);
    Transform([&](float* m) {
        // The offset is taken along the matrix's own rows, so rotation and scale affect it. With
        // row 0 at (0, 0, 3), an x of 2 adds 6 to element 14, the Z translation.
        for (int i = 0; i < 3; ++i) {
            m[12 + i] += x * m[i] + y * m[4 + i] + z * m[8 + i];
        }
    });
}

void MomScriptInst::SglRotate() {
    // The angles are converted once, before Transform, so both matrices turn by exactly the same
    // amount.
    const int32_t x = LwkDegreesToAngle16(ArgFloat(0, 0.0f));
    const int32_t y = LwkDegreesToAngle16(ArgFloat(1, 0.0f));
    const int32_t z = LwkDegreesToAngle16(ArgFloat(2, 0.0f));
    Transform([&](float* m) { RotateRows(m, x, y, z); });
}

void MomScriptInst::SglScale() {
    // A missing factor is 1 and leaves its axis alone, so a single argument of 2 doubles only the
    // X row and is not a uniform scale.
    const float s[3] = {ArgFloat(0, 1.0f), ArgFloat(1, 1.0f), ArgFloat(2, 1.0f)};
    Transform([&](float* m) {
        // Row 3 is left out, so the spangle scales about its own origin and does not move.
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 4; ++c) {
                m[r * 4 + c] *= s[r];
            }
        }
    });
}

void MomScriptInst::SglSetPosition() {
    const int32_t kind = ArgInt(0, 3);
    const int32_t nodeId = ArgInt(1, -1);
    const float x = ArgFloat(2, 0.0f), y = ArgFloat(3, 0.0f), z = ArgFloat(4, 0.0f);
    LwkSpangle* target = LwkSpangleFindTarget(Owner(), kind, nodeId);
    if (target != nullptr) {
        // Kind 3 sets the owner's offset directly. The other kinds pass the node id and native id
        // on from the spangle found; for kind 4 the node id plays no part in finding it, only in
        // this call.
        if (kind == 3) {
            target->SetOffsetTranslation(x, y, z);
        } else {
            target->OffsetTranslationInTree(nodeId, NativeId(), x, y, z);
        }
    }
    ReturnInt(0);
}

// Reads element 12 of the world matrix, the X of its translation row; the Y and Z versions read 13
// and 14. A missing owner or matrix gives 0.
void MomScriptInst::SglGetTranslateX() {
    LwkSpangle* owner = Owner();
    ReturnFloat(owner != nullptr && owner->GetWorldMatrix() != nullptr ? owner->GetWorldMatrix()[12] : 0.0f);
}

void MomScriptInst::SglGetTranslateY() {
    LwkSpangle* owner = Owner();
    ReturnFloat(owner != nullptr && owner->GetWorldMatrix() != nullptr ? owner->GetWorldMatrix()[13] : 0.0f);
}

void MomScriptInst::SglGetTranslateZ() {
    LwkSpangle* owner = Owner();
    ReturnFloat(owner != nullptr && owner->GetWorldMatrix() != nullptr ? owner->GetWorldMatrix()[14] : 0.0f);
}

void MomScriptInst::SglDistance2Sgl() {
    LwkSpangle* owner = Owner();
    LwkSpangle* target = LwkSpangleFindTarget(owner, ArgInt(0, 3), ArgInt(1, -1));
    // The owner needs no null test of its own, because LwkSpangleFindTarget returns null for a
    // null owner and the first condition then ends the test.
    if (target == nullptr || owner->GetWorldMatrix() == nullptr || target->GetWorldMatrix() == nullptr) {
        // -1 cannot be a real distance, so scripts can use it to detect a missing target or
        // matrix.
        ReturnFloat(-1.0f);
        return;
    }
    ReturnFloat(LwkDistance3(owner->GetWorldMatrix() + 12, target->GetWorldMatrix() + 12));
}

// The value comes first and the target after it, as arguments 1 and 2. The return is 0 whether or
// not a texture essence was found.
void MomScriptInst::SglSetTexture() {
    LwkSpangle* target = LwkSpangleFindTarget(Owner(), ArgInt(1, 3), ArgInt(2, -1));
    if (target != nullptr) {
        if (LwkEssence* e = target->FindEssence(ESC_TEXTURE_TYPE_ID, 0)) {
            e->SetCurrent(uint32_t(ArgInt(0, 0)), 0);
        }
    }
    ReturnInt(0);
}

void MomScriptInst::SglSetTextureSurface() {
    // The essence is looked up; the surface selects nothing in this framework.
    LwkSpangle* target = LwkSpangleFindTarget(Owner(), ArgInt(1, 3), ArgInt(2, -1));
    if (target != nullptr) {
        (void)target->FindEssence(ESC_TEXTURE_TYPE_ID, 0);
    }
    ReturnInt(0);
}

void MomScriptInst::SglSetTextureUV() {
    LwkSpangle* target = LwkSpangleFindTarget(Owner(), ArgInt(4, 3), ArgInt(5, -1));
    if (target != nullptr) {
        if (LwkEssence* e = target->FindEssence(ESC_TEXTURE_TYPE_ID, 0)) {
            // The cast relies on the lookup by ESC_TEXTURE_TYPE_ID just above. The rectangle takes
            // arguments 0 to 3, which moves the target to 4 and 5.
            static_cast<EscTexture*>(e)->SetUVRect(ArgFloat(0, 0.0f), ArgFloat(1, 0.0f), ArgFloat(2, 0.0f),
                                                   ArgFloat(3, 0.0f));
        }
    }
    ReturnInt(0);
}

void MomScriptInst::SglSendParam2Sgl() {
    LwkSpangle* target = LwkSpangleFindTarget(Owner(), ArgInt(2, 3), ArgInt(3, -1));
    // The argument is read directly to keep its type, so the count has to be tested by hand here.
    if (target != nullptr && m_argCount >= 2) {
        const LwVariant& v = m_args[1];
        // The type of the value picks the call: an integer 3 goes to SetParamInt, while 3.0 and
        // the remaining types go through GetFloat to SetParamFloat.
        if (v.GetType() == LW_VARIANT_SINT) {
            target->SetParamInt(ArgInt(0, 0), v.GetInt());
        } else {
            target->SetParamFloat(ArgInt(0, 0), v.GetFloat());
        }
    }
    ReturnInt(0);
}

void MomScriptInst::SglSendParam2Mom() {
    LwkSpangle* target = LwkSpangleFindTarget(Owner(), ArgInt(3, 3), ArgInt(4, -1));
    // Two lookups: arguments 3 and 4 find the spangle, then argument 0 is the key of the momentum
    // on it. If either fails, nothing is sent.
    LwkMomentum* m = target != nullptr ? target->FindMomentumByKey(ArgInt(0, 0)) : nullptr;
    if (m != nullptr && m_argCount >= 3) {
        const LwVariant& v = m_args[2];
        if (v.GetType() == LW_VARIANT_SINT) {
            m->SetParamInt(ArgInt(1, 0), v.GetInt());
        } else {
            m->SetParamFloat(ArgInt(1, 0), v.GetFloat());
        }
    }
    ReturnInt(0);
}

// The data is kept by the root, so scripts anywhere in the same tree share it by id.
void MomScriptInst::SglSetTinyData() {
    SglRoot* root = RootOf(Owner());
    if (root != nullptr && m_argCount >= 2) {
        const int32_t id = ArgInt(0, 0);
        // The type of argument 1 decides how both values are stored. Integers go in as they are;
        // floats are stored as their bit patterns, so 1.0 is kept as 0x3F800000.
        if (m_args[1].GetType() == LW_VARIANT_SINT) {
            root->SetReceivedParam(id, m_args[1].GetInt(), ArgInt(2, 0), 0);
        } else {
            root->SetReceivedParam(id, int32_t(LwkFloatToBits(m_args[1].GetFloat())), int32_t(LwkFloatToBits(ArgFloat(2, 0.0f))), 0);
        }
    }
    ReturnInt(0);
}

void MomScriptInst::SglGetTinyDataS32() {
    SglRoot* root = RootOf(Owner());
    int32_t a = 0, b = 0;
    if (root == nullptr || root->GetReceivedParam(ArgInt(0, 0), &a, &b, nullptr) == 0) {
        ReturnInt(0);
        return;
    }
    // A nonzero argument 1 picks the second value. The stored integer is returned unconverted, so
    // a value written as 1.0 reads here as 1065353216.
    ReturnInt(ArgInt(1, 0) != 0 ? b : a);
}

void MomScriptInst::SglGetTinyDataF32() {
    SglRoot* root = RootOf(Owner());
    int32_t a = 0, b = 0;
    if (root == nullptr || root->GetReceivedParam(ArgInt(0, 0), &a, &b, nullptr) == 0) {
        ReturnFloat(0.0f);
        return;
    }
    // Undoes the bit storage of SglSetTinyData, so it gives a meaningful number only for values
    // written as floats.
    ReturnFloat(LwkBitsToFloat(uint32_t(ArgInt(1, 0) != 0 ? b : a)));
}

// No owner is looked up, so the request does not depend on where the script is attached.
void MomScriptInst::SglArbiterSendSignal() {
    LwkArbiterRequestCutAll(ArgInt(0, -1));
    ReturnInt(0);
}

void MomScriptInst::SglSetMotionFrame() {
    LwkSpangle* owner = Owner();
    LwkEssence* e = owner != nullptr ? owner->FindEssence(ESC_MOTION_TYPE_ID, 0) : nullptr;
    if (e == nullptr) {
        ReturnFloat(0.0f);
        return;
    }
    EscMotion* motion = static_cast<EscMotion*>(e);
    const float length = motion->GetCurrentEndFrame();
    float frame = ArgFloat(0, 0.0f);
    // A frame outside the motion is moved by one length: with a length of 30, 35 becomes 5 and -4
    // becomes 26. Exactly 30 stays 30, as the test is strict.
    if (frame > length) {
        frame -= length;
    } else if (frame < 0.0f) {
        frame += length;
    }
    motion->SetFrame(frame);
    // Returns the frame after wrapping, which can differ from the one asked for.
    ReturnFloat(frame);
}
