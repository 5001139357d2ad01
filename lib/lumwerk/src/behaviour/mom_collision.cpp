/*
 * Runs spangle commands when a shape, the mouse or a cursor rectangle meets its condition.
 * MomCollision and MomCursorCollision move their shape to the world position in Apply and leave
 * the test to a RunTest callback queued there; MomMouseCollision moves a field of the mouse and
 * reads the answers directly in Apply. Callbacks hold a raw pointer to the behaviour, so a pending
 * one is kept as a ticket, -1 for none, which the callback clears when it runs and the destructor
 * removes otherwise. Debug outlines are queued the same way.
 */
#include "behaviour/mom_collision.h"

#include "behaviour/mom_trigger.h"
#include "common/esc_collision.h"
#include "common/esc_vertex.h"
#include "common/lwk_camera.h"
#include "common/lwk_debug_draw.h"
#include "common/lwk_env.h"
#include "common/lwk_input.h"
#include "common/lwk_input_devices.h"
#include "common/lwk_math.h"
#include "kernel/lwk_spangle.h"

namespace {

constexpr uint32_t kOutline = 0x80FF0000u;
constexpr uint32_t kDebugFlag = 0x80000000u;

// The point (x, y, z) through the row-vector matrix.
LwkGeoVector Through(const float* m, float x, float y, float z) {
    // Elements 12 to 14 are the translation: with an otherwise identity matrix holding 10 and 5
    // there, (1, 2, 0) becomes (11, 7, 0). The fourth component is set to 1 and no perspective
    // divide takes place.
    return LwkGeoVector{x * m[0] + y * m[4] + z * m[8] + m[12], x * m[1] + y * m[5] + z * m[9] + m[13],
                        x * m[2] + y * m[6] + z * m[10] + m[14], 1.0f};
}

LwkGeoVector Through(const float* m, const LwkGeoVector& v) {
    return Through(m, v.x, v.y, v.z);
}

bool Debug(LwkSpangle* spangle) {
    return (spangle->GetNodeFlags() & kDebugFlag) != 0;
}

} // namespace

// ---- shapes ----------------------------------------------------------------------------------

MomCollision::MomCollision(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                           int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_pParams(nullptr), m_pCommands(nullptr),
      m_pEssence(nullptr), m_pLocal(nullptr), m_pEntry(nullptr), m_testTicket(-1), m_outlineTicket(-1),
      m_passing(0) {
    SetTag(LWK_TAG('M', 'C', 'L', 'S'));
    const auto* p = static_cast<const MomCollisionParams*>(CheckParams(sizeof(MomCollisionParams)));
    if (p == nullptr) {
        return;
    }
    LwkSpangleCommand* commands = p->commands.get();
    m_pEssence = static_cast<EscCollision*>(FindEssenceByType(ESC_COLLISION_TYPE_ID));
    // The command array is range checked only when the count is positive. The collision essence is
    // required, because both the shape to move and the entry to test belong to it.
    if ((p->commandCount > 0 && !ContainsArray(commands, p->commandCount, sizeof(LwkSpangleCommand))) ||
        m_pEssence == nullptr) {
        SetFailed();
        return;
    }
    m_pLocal = m_pEssence->GetLocalShape();
    m_pEntry = m_pEssence->GetEntry();
    // A sight line needs no local shape, since Move takes its ends from the camera and the world
    // matrix. For the other kinds Move reads the local shape, mostly without a null check, so a
    // missing one has to fail here.
    if ((m_pEssence->GetShapeType() != MOM_COLLISION_SIGHT_LINE && m_pLocal == nullptr) ||
        m_pEntry == nullptr) {
        SetFailed();
        return;
    }
    // Set only after all checks have passed; RunTest reads the parameters without a null check.
    m_pParams = p;
    m_pCommands = p->commandCount > 0 ? commands : nullptr;
}

// The callback groups 1 and 3 must match those used in Apply. The hit results live in the
// essence's entry, not in this object, so they are cleared here to leave no stale hit behind; the
// essence must therefore still exist at this point.
MomCollision::~MomCollision() {
    if (m_testTicket >= 0) {
        LwkStdCallbackRemove(1, m_testTicket);
    }
    if (m_outlineTicket >= 0) {
        LwkStdCallbackRemove(3, m_outlineTicket);
    }
    if (m_pEntry != nullptr) {
        m_pEntry->hit_flag = 0;
        m_pEntry->hit_mask = 0;
    }
}

LwkMomentum* MomCollision::Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                                  int32_t essenceCount) {
    return new MomCollision(spangle, record, essences, essenceCount);
}

// Writes the world shape from the local one on each call, so nothing accumulates between frames.
// Just the positions are written for planes, spheres and rectangles, while segments and quads have
// every point transformed.
void MomCollision::Move(LwkSpangle* spangle) {
    const float* w = spangle->GetWorldMatrix();
    void* world = m_pEntry->world_shape;
    const uint32_t kind = m_pEssence->GetShapeType();
    if (w == nullptr || world == nullptr) {
        return;
    }
    switch (kind) {
    case LWK_COLLISION_PLANE: {
        auto* out = static_cast<LwkGeoPlane*>(world);
        const auto* in = static_cast<const LwkGeoPlane*>(m_pLocal);
        out->point = in != nullptr ? Through(w, in->point) : Through(w, 0, 0, 0);
        break;
    }
    case LWK_COLLISION_SEGMENT: {
        auto* out = static_cast<LwkGeoSegment*>(world);
        const auto* in = static_cast<const LwkGeoSegment*>(m_pLocal);
        out->p0 = Through(w, in->p0);
        out->p1 = Through(w, in->p1);
        break;
    }
    case LWK_COLLISION_SPHERE: {
        auto* out = static_cast<LwkGeoSphere*>(world);
        const auto* in = static_cast<const LwkGeoSphere*>(m_pLocal);
        out->centre = Through(w, in->centre);
        break;
    }
    case LWK_COLLISION_RECT: {
        auto* out = static_cast<LwkGeoRect*>(world);
        const auto* in = static_cast<const LwkGeoRect*>(m_pLocal);
        const LwkGeoVector c = Through(w, in->x, in->y, 0);
        // Width and height are left alone, so the rectangle follows the spangle's position but
        // does not grow or turn with it.
        out->x = c.x;
        out->y = c.y;
        break;
    }
    case LWK_COLLISION_QUAD: {
        auto* out = static_cast<LwkGeoQuad*>(world);
        const auto* in = static_cast<const LwkGeoQuad*>(m_pLocal);
        for (int i = 0; i < 4; ++i) {
            // Transforming each corner lets a quad follow rotation and scale, which the rectangle
            // above does not.
            out->c[i] = Through(w, in->c[i].x, in->c[i].y, 0);
        }
        break;
    }
    case MOM_COLLISION_SIGHT_LINE: {
        auto* out = static_cast<LwkGeoSegment*>(world);
        LwkEnv* env = LwkGetEnv();
        // The sight line runs from the camera to the spangle's world origin. Without an
        // environment or camera the eye stays at (0, 0, 0).
        float eye[4] = {0, 0, 0, 0};
        if (env != nullptr && env->GetCamera() != nullptr) {
            env->GetCamera()->GetPosition(eye);
        }
        out->p0 = LwkGeoVector{eye[0], eye[1], eye[2], 1.0f};
        out->p1 = LwkGeoVector{w[12], w[13], w[14], 1.0f};
        break;
    }
    default:
        break;
    }
}

// Moves the shape and clears the last results before queueing the test, so RunTest sees the
// current position. Once the done flag is set nothing is moved, cleared or queued any more.
void MomCollision::Apply(LwkSpangle* spangle, float*, int32_t*) {
    if ((GetFlags() & LWK_MOMENTUM_DONE) != 0) {
        return;
    }
    Move(spangle);
    m_pEntry->hit_flag = 0;
    m_pEntry->hit_mask = 0;
    // A ticket of 0 or more means a test is still waiting, so at most one is queued per behaviour.
    if (m_testTicket < 0) {
        m_testTicket = LwkStdCallbackAdd(&MomCollision::RunTest, 1, 0, this, spangle, 0, 0);
    }
    if (Debug(spangle) && m_outlineTicket < 0) {
        m_outlineTicket = LwkStdCallbackAdd(&MomCollision::DrawOutline, 3, 0, this, spangle, 0, 0);
    }
}

int MomCollision::RunTest(void* data, void* spangle, int32_t, int32_t, int32_t) {
    auto* self = static_cast<MomCollision*>(data);
    // The ticket is spent once the callback runs; clearing it before any early return lets the
    // next Apply queue another and keeps the destructor from removing a finished one.
    self->m_testTicket = -1;
    LwkCollisionSystem* system = LwkCollisionSystemGet(0);
    if (system == nullptr) {
        return 0;
    }
    const MomCollisionParams& p = *self->m_pParams;
    bool pass;
    switch (p.test) {
    case MOM_TEST_NEVER:
        // Leaves without running commands, though Apply still keeps the shape at its world
        // position.
        return 0;
    case MOM_TEST_HIT:
    case MOM_TEST_NO_HIT:
        // Comparing the result with the wanted kind serves both tests of a pair. With no hit, the
        // left side is false: MOM_TEST_HIT makes the right side true and fails, MOM_TEST_NO_HIT
        // makes it false and passes.
        pass = (system->Test(self->m_pEntry, p.mask) != 0) == (p.test == MOM_TEST_HIT);
        break;
    case MOM_TEST_NEARER:
    case MOM_TEST_NOT_NEARER:
        // With a limit of 50, a distance of 30 passes as nearer; exactly 50 is not below the limit
        // and passes as not nearer.
        pass = (p.distance > system->Distance(self->m_pEntry, p.mask)) == (p.test == MOM_TEST_NEARER);
        break;
    case MOM_TEST_IN_FRONT:
    case MOM_TEST_BEHIND:
        // A side of 0 counts as in front.
        pass = (system->Side(self->m_pEntry, p.mask) >= 0) == (p.test == MOM_TEST_IN_FRONT);
        break;
    default:
        self->m_passing = 0;
        return 0;
    }
    if (!pass) {
        self->m_passing = 0;
        return 0;
    }
    // Repeat 0 runs the commands once each time the test starts to pass; it has to fail in
    // between, which clears m_passing, before they run again. Repeat 1 and 2 run them a single
    // time, and other values run them on every passing test.
    if (p.repeat == 0 && self->m_passing != 0) {
        return 0;
    }
    if (p.repeat == 1 || p.repeat == 2) {
        self->AddFlags(LWK_MOMENTUM_DONE);
    }
    // Repeat 2 also takes the shape out through its essence, where repeat 1 merely stops this
    // behaviour from testing.
    if (p.repeat == 2) {
        self->m_pEssence->Unregister();
    }
    MomRunCommands(static_cast<LwkSpangle*>(spangle), self->m_pCommands, p.commandCount);
    self->m_passing = 1;
    return 0;
}

int MomCollision::DrawOutline(void* data, void*, int32_t, int32_t, int32_t) {
    auto* self = static_cast<MomCollision*>(data);
    self->m_outlineTicket = -1;
    const void* world = self->m_pEntry->world_shape;
    if (world == nullptr) {
        return 0;
    }
    // Just rectangles and quads have an outline; for the other shapes the callback does nothing
    // but give up its ticket.
    if (self->m_pEssence->GetShapeType() == LWK_COLLISION_RECT) {
        const auto* r = static_cast<const LwkGeoRect*>(world);
        LwkDrawQuad2D(r->x, r->y, r->width, r->height, kOutline, nullptr);
    } else if (self->m_pEssence->GetShapeType() == LWK_COLLISION_QUAD) {
        const auto* q = static_cast<const LwkGeoQuad*>(world);
        float corners[8];
        for (int i = 0; i < 4; ++i) {
            // Packs the corners as x, y pairs, so corner 2 lands in elements 4 and 5.
            corners[i * 2] = q->c[i].x;
            corners[i * 2 + 1] = q->c[i].y;
        }
        LwkDrawQuad2DCorners(corners, kOutline, nullptr, -1.0f);
    }
    return 0;
}

// ---- mouse fields ----------------------------------------------------------------------------

MomMouseCollision::MomMouseCollision(LwkSpangle* spangle, const LwkSglBehaviour* record,
                                     LwkEssence** essences, int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_pParams(nullptr), m_fieldId(-1),
      m_fieldSerial(0), m_outlineTicket(-1), m_pVertex(nullptr), m_pArmed(nullptr) {
    SetTag(LWK_TAG('M', 'C', 'L', 'S'));
    const auto* p = static_cast<const MomMouseCollisionParams*>(CheckParams(sizeof(MomMouseCollisionParams)));
    LwkMouse* mouse = LwkGetMouse();
    if (p == nullptr || mouse == nullptr) {
        SetFailed();
        return;
    }
    if ((p->enterCount > 0 &&
         !ContainsArray(p->enterCommands.get(), p->enterCount, sizeof(LwkSpangleCommand))) ||
        (p->leaveCount > 0 &&
         !ContainsArray(p->leaveCommands.get(), p->leaveCount, sizeof(LwkSpangleCommand))) ||
        (p->buttonCount > 0 && !ContainsArray(p->buttons.get(), p->buttonCount, sizeof(MomInputEntry)))) {
        SetFailed();
        return;
    }
    // A field id of 0 or more is used as it stands, -1 asks the mouse for a free one from the base
    // id, and any other negative value adds the spangle's parameter to the base. A base of 100 and
    // a parameter of 3 give field 103.
    m_fieldId = p->fieldId >= 0    ? p->fieldId
                : p->fieldId == -1 ? mouse->NextFreeFieldId(p->baseId, 1000000)
                                   : p->baseId + spangle->GetParamD();
    if (m_fieldId >= 0) {
        m_fieldSerial = mouse->AddRect(m_fieldId, 0.0f, 0.0f, p->width, p->height, p->initialised);
    }
    // Covers both a negative id, for which no field was requested, and a refused AddRect: the
    // serial is 0 in either case.
    if (m_fieldSerial == 0) {
        SetFailed();
        return;
    }
    if (p->buttonCount > 0) {
        // One armed flag per button entry, used by the click events in Apply. If this allocation
        // fails the field already exists, and the destructor removes it through its serial.
        m_pArmed = LwkNewArray<int32_t>(size_t(p->buttonCount));
        if (m_pArmed == nullptr) {
            SetFailed();
            return;
        }
    }
    m_pParams = p;
    // The vertex essence may be missing; Apply then falls back to the rectangle in the parameters.
    m_pVertex = static_cast<EscVertex*>(FindEssenceByType(ESC_VERTEX_TYPE_ID));
}

MomMouseCollision::~MomMouseCollision() {
    if (m_outlineTicket >= 0) {
        LwkStdCallbackRemove(3, m_outlineTicket);
    }
    LwkDeleteArray(m_pArmed);
    LwkMouse* mouse = LwkGetMouse();
    if (mouse != nullptr && m_fieldSerial != 0) {
        // The serial is nonzero only after AddRect succeeded, so a behaviour that failed earlier
        // removes nothing. The mouse may be gone by now, hence the check.
        mouse->RemoveFieldBySerial(m_fieldSerial);
    }
}

LwkMomentum* MomMouseCollision::Create(LwkSpangle* spangle, const LwkSglBehaviour* record,
                                       LwkEssence** essences, int32_t essenceCount) {
    return new MomMouseCollision(spangle, record, essences, essenceCount);
}

// Places the field first, then reacts to entering, leaving and buttons, each switched on by its
// own run flag. The field is looked up by id on every call; if it is gone or not a rectangle, the
// behaviour fails and Run skips it from then on.
void MomMouseCollision::Apply(LwkSpangle* spangle, float*, int32_t*) {
    LwkMouse* mouse = LwkGetMouse();
    auto* field = mouse != nullptr ? dynamic_cast<LwkMouseRect*>(mouse->FindField(m_fieldId)) : nullptr;
    if (field == nullptr) {
        SetFailed();
        return;
    }
    const MomMouseCollisionParams& p = *m_pParams;
    const float* w = spangle->GetWorldMatrix();
    const float wx = w != nullptr ? w[12] : 0.0f;
    const float wy = w != nullptr ? w[13] : 0.0f;
    const EscVertexBounds* box = p.rectSource == 1 && m_pVertex != nullptr ? m_pVertex->GetBounds() : nullptr;
    if (box != nullptr) {
        // Bounds from (-10, -5) to (10, 5) on a spangle at (100, 50) give a rectangle at (90, 45)
        // of size 20 by 10. The world translation is all that is applied, so rotation and scale do
        // not reach the field.
        field->SetRect(box->min[0] + wx, box->min[1] + wy, box->max[0] - box->min[0],
                       box->max[1] - box->min[1]);
    } else {
        field->SetRect(p.x + wx, p.y + wy, -1.0f, -1.0f);
    }
    if (p.runEnter != 0 && mouse->IsFieldEntered(m_fieldId) != 0) {
        MomRunCommands(spangle, p.enterCommands.get(), p.enterCount);
    }
    if (p.runLeave != 0 && mouse->IsFieldLeft(m_fieldId) != 0) {
        MomRunCommands(spangle, p.leaveCommands.get(), p.leaveCount);
    }
    if (p.runButtons != 0) {
        MomInputEntry* entries = p.buttons.get();
        const bool inside = mouse->IsFieldHit(m_fieldId) > 0;
        for (int32_t i = 0; i < p.buttonCount; ++i) {
            MomInputEntry& e = entries[i];
            // In this behaviour the entry's device is the mouse button and its input the kind of
            // event, unlike the cursor rectangles below, where they are the device and its button
            // or key.
            const int32_t button = e.device;
            if (!inside) {
                // A release outside the field disarms a click begun inside, so dragging off and
                // letting go runs nothing. Leaving with the button still down keeps it armed, and
                // coming back to release it inside still counts.
                if (mouse->IsRelease(button) != 0) {
                    m_pArmed[i] = 0;
                }
                continue;
            }
            bool run = false;
            if (e.input == 0) {
                run = mouse->IsRepeat(button) != 0;
            } else if (e.input == 1) {
                run = mouse->IsRelease(button) != 0;
            } else if (e.input == 2) {
                // Input 2 is a full click: one frame arms the entry when IsRepeat answers, and a
                // later frame inside the field runs the command on release. Arming and running
                // never happen in the same frame.
                if (m_pArmed[i] == 0) {
                    m_pArmed[i] = mouse->IsRepeat(button) != 0 ? 1 : 0;
                } else if (mouse->IsRelease(button) != 0) {
                    run = true;
                    m_pArmed[i] = 0;
                }
            }
            if (run) {
                LwkExecuteSpangleCommand(spangle, &e.command, -1);
            }
        }
    }
    if (Debug(spangle) && m_outlineTicket < 0) {
        m_outlineTicket = LwkStdCallbackAdd(&MomMouseCollision::DrawOutline, 3, 0, this, spangle, 0, 0);
    }
}

int MomMouseCollision::DrawOutline(void* data, void*, int32_t, int32_t, int32_t) {
    auto* self = static_cast<MomMouseCollision*>(data);
    self->m_outlineTicket = -1;
    LwkMouse* mouse = LwkGetMouse();
    // Looked up again because the field may have been removed since Apply queued this; here a
    // missing one just draws nothing.
    auto* field = mouse != nullptr ? dynamic_cast<LwkMouseRect*>(mouse->FindField(self->m_fieldId)) : nullptr;
    if (field != nullptr) {
        float x, y, width, height;
        field->GetRect(&x, &y, &width, &height);
        LwkDrawQuad2D(x, y, width, height, kOutline, nullptr);
    }
    return 0;
}

// ---- cursor rectangles -----------------------------------------------------------------------

MomCursorCollision::MomCursorCollision(LwkSpangle* spangle, const LwkSglBehaviour* record,
                                       LwkEssence** essences, int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount),
      m_pParams(nullptr), m_rect{0, 0, 0, 0}, m_entry{LWK_COLLISION_RECT, &m_rect, 0, 0, 0}, m_registered(0),
      m_testTicket(-1), m_outlineTicket(-1), m_previousHit(0) {
    SetTag(LWK_TAG('C', 'C', 'L', 'S'));
    const auto* p =
        static_cast<const MomCursorCollisionParams*>(CheckParams(sizeof(MomCursorCollisionParams)));
    LwkCollisionSystem* system = LwkCollisionSystemGet(0);
    // Without a collision system there is nothing to register the entry with, so the behaviour
    // fails at once.
    if (p == nullptr || system == nullptr) {
        SetFailed();
        return;
    }
    if ((p->startCount > 0 &&
         !ContainsArray(p->startCommands.get(), p->startCount, sizeof(LwkSpangleCommand))) ||
        (p->endCount > 0 && !ContainsArray(p->endCommands.get(), p->endCount, sizeof(LwkSpangleCommand))) ||
        (p->inputCount > 0 && !ContainsArray(p->inputs.get(), p->inputCount, sizeof(MomInputEntry)))) {
        SetFailed();
        return;
    }
    // The entry points at m_rect, so the rectangle is filled in before the system gets the entry.
    m_rect = LwkGeoRect{p->x, p->y, p->width, p->height};
    if (system->Add(&m_entry) == 0) {
        SetFailed();
        return;
    }
    // Tells the destructor that there is an entry to take back; it stays 0 on every failing path.
    m_registered = 1;
    m_pParams = p;
}

MomCursorCollision::~MomCursorCollision() {
    if (m_testTicket >= 0) {
        LwkStdCallbackRemove(1, m_testTicket);
    }
    if (m_outlineTicket >= 0) {
        LwkStdCallbackRemove(3, m_outlineTicket);
    }
    LwkCollisionSystem* system = LwkCollisionSystemGet(0);
    if (m_registered != 0 && system != nullptr) {
        // The system was given the address of a member of this object, so the entry has to be
        // removed before the object goes.
        system->Remove(&m_entry, 0);
    }
}

LwkMomentum* MomCursorCollision::Create(LwkSpangle* spangle, const LwkSglBehaviour* record,
                                        LwkEssence** essences, int32_t essenceCount) {
    return new MomCursorCollision(spangle, record, essences, essenceCount);
}

void MomCursorCollision::Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) {
    const float* w = spangle->GetWorldMatrix();
    if (w != nullptr) {
        // Starts from the parameters and not from m_rect, which already holds a world position;
        // otherwise the offset would add up each frame. A local x of 5 under a translation of 100
        // gives 105 every time.
        const LwkGeoVector c = Through(w, m_pParams->x, m_pParams->y, 0);
        m_rect.x = c.x;
        m_rect.y = c.y;
        LwkMatrixPreTranslate(accumulator, c.x, c.y, c.z);
        *changed = 1;
    }
    // Cleared before the test is queued, so results from the previous frame do not linger in the
    // entry.
    m_entry.hit_flag = 0;
    m_entry.hit_mask = 0;
    if (m_testTicket < 0) {
        m_testTicket = LwkStdCallbackAdd(&MomCursorCollision::RunTest, 1, 0, this, spangle, 0, 0);
    }
    if (Debug(spangle) && m_outlineTicket < 0) {
        m_outlineTicket = LwkStdCallbackAdd(&MomCursorCollision::DrawOutline, 3, 0, this, spangle, 0, 0);
    }
}

// Compares this hit with the previous one to find where contact starts and ends. For hits of 0, 4,
// 6 and 0 the start commands run at 4, nothing runs at 6 since contact goes on, and the end
// commands run at the last 0.
int MomCursorCollision::RunTest(void* data, void* spangle, int32_t, int32_t, int32_t) {
    auto* self = static_cast<MomCursorCollision*>(data);
    self->m_testTicket = -1;
    LwkCollisionSystem* system = LwkCollisionSystemGet(0);
    if (system == nullptr) {
        return 0;
    }
    auto* s = static_cast<LwkSpangle*>(spangle);
    const MomCursorCollisionParams& p = *self->m_pParams;
    const uint32_t hit = system->Test(&self->m_entry, p.mask);
    if (p.runStart != 0 && hit != 0 && self->m_previousHit == 0) {
        MomRunCommands(s, p.startCommands.get(), p.startCount);
    }
    if (p.runEnd != 0 && hit == 0 && self->m_previousHit != 0) {
        MomRunCommands(s, p.endCommands.get(), p.endCount);
    }
    // While in contact, each entry runs its command on the release of its button or key: device 0
    // is the pad, 1 the mouse, 2 the keyboard. Another device number, or a device that is absent,
    // never runs it.
    if (p.runInputs != 0 && hit != 0) {
        MomInputEntry* inputs = p.inputs.get();
        for (int32_t i = 0; i < p.inputCount; ++i) {
            MomInputEntry& e = inputs[i];
            bool released = false;
            if (e.device == 0) {
                auto* pad = dynamic_cast<LwkPad*>(LwkGetInputDevice(0));
                released = pad != nullptr && pad->IsRelease(e.input) != 0;
            } else if (e.device == 1) {
                LwkMouse* mouse = LwkGetMouse();
                released = mouse != nullptr && mouse->IsRelease(e.input) != 0;
            } else if (e.device == 2) {
                LwkKeyboard* keyboard = LwkGetKeyboard();
                released = keyboard != nullptr && keyboard->IsRelease(e.input) != 0;
            }
            if (released) {
                LwkExecuteSpangleCommand(s, &e.command, -1);
            }
        }
    }
    // Stored after both edge checks, which need the old value. When the system is missing the
    // early return keeps it, so the next test compares with the last real result.
    self->m_previousHit = hit;
    return 0;
}

int MomCursorCollision::DrawOutline(void* data, void*, int32_t, int32_t, int32_t) {
    auto* self = static_cast<MomCursorCollision*>(data);
    self->m_outlineTicket = -1;
    // Draws the rectangle as the latest Apply placed it.
    LwkDrawQuad2D(self->m_rect.x, self->m_rect.y, self->m_rect.width, self->m_rect.height, kOutline, nullptr);
    return 0;
}
