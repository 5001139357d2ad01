/*
 * Plays a cell-sprite scene by moving a frame counter and turning the key tracks at that frame
 * into draw records with final corners, colours and visibility. SetScene sizes the tables, Prepare
 * fills them with the resting values and checks the cast links, and then Advance and Evaluate run
 * for each step. Families lie one after another in the tables, with m_familyBase as the first slot
 * of the current one; cast states are indexed by cast, draw records by face. Evaluate walks each
 * cast tree recursively and keeps inherited transform, colour and visibility on one matrix stack
 * shared by all players, so two evaluations must not overlap.
 */
#include "utility/tessaly/ts_player.h"

#include <cmath>
#include <cstring>

namespace Tessaly {

bool CMatrixStack::s_needsScaleOnly = false;
bool CMatrixStack::s_needsRotationOnly = false;

namespace {

const CColor kWhite = {255, 255, 255, 255};

CStackEntry IdentityEntry() {
    CStackEntry entry;
    entry.full = entry.scale = entry.rotation = IdentityMatrix3();
    entry.color = kWhite;
    entry.visible = 1;
    return entry;
}

// Copies rotation and scale only; the third column, which holds the position, stays as it was.
void CopyUpperLeft(CMatrix3& to, const CMatrix3& from) {
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 2; ++c) {
            to.m[r][c] = from.m[r][c];
        }
    }
}

} // namespace

CMatrix3 IdentityMatrix3() {
    CMatrix3 m = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    return m;
}

void TransformPoint(const CMatrix3& m, float x, float y, float* outX, float* outY) {
    *outX = m.m[0][0] * x + m.m[0][1] * y + m.m[0][2];
    *outY = m.m[1][0] * x + m.m[1][1] * y + m.m[1][2];
}

CMatrix3 MultiplyMatrix3(const CMatrix3& a, const CMatrix3& b) {
    CMatrix3 out;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c];
        }
    }
    return out;
}

// One instance serves every player, so Evaluate resets it for each family and nothing on it
// survives between evaluations.
CMatrixStack& CMatrixStack::Shared() {
    static CMatrixStack stack;
    return stack;
}

void CMatrixStack::Reset() {
    m_depth = 0;
    m_current = IdentityEntry();
}

bool CMatrixStack::Push() {
    if (m_depth >= kDepth) {
        return false;
    }
    m_saved[m_depth++] = m_current;
    return true;
}

bool CMatrixStack::Pop() {
    if (m_depth <= 0) {
        return false;
    }
    m_current = m_saved[--m_depth];
    return true;
}

// Goes back to the parent's entry without popping it, so that each sibling starts from the same
// parent. At depth 0 the parent is the identity, white and visible.
void CMatrixStack::Reload() { m_current = m_depth > 0 ? m_saved[m_depth - 1] : IdentityEntry(); }

// The new matrix is multiplied on the right, so the step applied last acts on a point first. After
// Translate(10, 0) and Scale(2, 2), the point (3, 0) becomes 3 * 2 + 10 = 16 in x.
void CMatrixStack::Apply(const CMatrix3& m, bool toScale, bool toRotation) {
    m_current.full = MultiplyMatrix3(m_current.full, m);
    const CMatrix3 identity = IdentityMatrix3();
    const bool keepScale = !s_needsRotationOnly;
    const bool keepRotation = !(s_needsScaleOnly && s_needsRotationOnly);
    if (!keepScale) {
        m_current.scale = identity;
    } else if (toScale) {
        m_current.scale = MultiplyMatrix3(m_current.scale, m);
    }
    if (!keepRotation) {
        m_current.rotation = identity;
    } else if (toRotation) {
        m_current.rotation = MultiplyMatrix3(m_current.rotation, m);
    }
}

void CMatrixStack::Translate(float x, float y) {
    CMatrix3 t = IdentityMatrix3();
    t.m[0][2] = x;
    t.m[1][2] = y;
    Apply(t, false, false);
}

// With this sign layout 90 degrees takes (1, 0) to (0, -1) and (0, 1) to (1, 0).
void CMatrixStack::Rotate(float degrees) {
    const float r = degrees * 0.01745328f;
    const float c = std::cos(r);
    const float s = std::sin(r);
    CMatrix3 m = {{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}};
    Apply(m, false, true);
}

void CMatrixStack::Scale(float x, float y) {
    CMatrix3 m = {{{x, 0, 0}, {0, y, 0}, {0, 0, 1}}};
    Apply(m, true, false);
}

// Keeps just the pointer, so the scene must outlive its use here. Everything is rebuilt with one
// slot per cast; face indices start at -1 and families as not sound, so Evaluate draws nothing
// until Prepare has run.
void CSpritePlayer::SetScene(const CScene* scene) {
    m_pScene = scene;
    m_records.clear();
    m_states.clear();
    m_faceIndex.clear();
    m_familySound.clear();
    m_slotCount = 0;
    if (scene == nullptr) {
        return;
    }
    int64_t slots = 0;
    for (int32_t f = 0; f < scene->GetFamilyCount(); ++f) {
        slots += scene->GetFamily(f)->GetCastList().GetCount();
    }
    m_slotCount = static_cast<int32_t>(slots);
    CDrawRecord record;
    std::memset(&record, 0, sizeof record);
    CCastState state;
    std::memset(&state, 0, sizeof state);
    m_records.assign(size_t(slots), record);
    m_states.assign(size_t(slots), state);
    m_faceIndex.assign(size_t(slots), -1);
    m_familySound.assign(size_t(scene->GetFamilyCount()), 0);
}

// A play count of -1 means endless; Advance counts down positive values only.
void CSpritePlayer::SetLoop(bool loop) {
    m_loop = loop;
    m_playCount = loop ? -1 : 1;
}

// The unsigned comparison makes negative counts loop as well, since -1 becomes the largest value.
// Counts 0 and 1 do not loop.
void CSpritePlayer::SetLoopCount(int32_t n) {
    m_playCount = n;
    m_loop = static_cast<uint32_t>(n) > 1u;
}

const CDrawRecord* CSpritePlayer::GetDrawRecord(int32_t slot) const {
    return slot >= 0 && slot < m_slotCount ? &m_records[size_t(slot)] : nullptr;
}

const CCastState* CSpritePlayer::GetCastState(int32_t slot) const {
    return slot >= 0 && slot < m_slotCount ? &m_states[size_t(slot)] : nullptr;
}

// Walks the tree from cast 0 just as EvaluateCast will, but with a list instead of recursion, so
// bad links cannot hang it or exhaust the call stack. Casts that cast 0 does not reach are not
// checked, and evaluation does not reach them either. An empty family counts as sound.
bool CSpritePlayer::LinksAreSound(const CCastList& casts) {
    const int32_t count = casts.GetCount();
    if (count == 0) {
        return true;
    }
    std::vector<uint8_t> seen(size_t(count), 0);
    // Each entry: a cast index to visit along a sibling chain, and its level (root level 1).
    struct Visit {
        int32_t cast;
        int32_t level;
    };
    std::vector<Visit> pending;
    pending.push_back(Visit{0, 1});
    while (!pending.empty()) {
        Visit visit = pending.back();
        pending.pop_back();
        for (int32_t c = visit.cast; c >= 0;) {
            // Meeting a cast twice means a cycle or a shared child, which would make the recursive
            // walk endless or repeat work. The level limit guarantees that Push in EvaluateCast
            // always finds room.
            if (c >= count || seen[size_t(c)] || visit.level > CMatrixStack::kDepth) {
                return false;
            }
            seen[size_t(c)] = 1;
            const CCast* cast = casts.GetCast(c);
            // Only the first child is queued; its siblings are followed by this loop when that
            // entry is taken up.
            if (cast->firstChild >= 0) {
                pending.push_back(Visit{cast->firstChild, visit.level + 1});
            }
            c = cast->nextSibling;
        }
    }
    return true;
}

// Loads each cast's resting values, over which the tracks are later written. Needs scene and crop
// table, and has to run again after SetScene because that clears its results.
bool CSpritePlayer::Prepare() {
    if (m_pScene == nullptr || m_pCrops == nullptr || int32_t(m_states.size()) != m_slotCount) {
        return false;
    }
    m_familyBase = 0;
    m_needsScaleOnly = false;
    m_needsRotationOnly = false;
    for (int32_t f = 0; f < m_pScene->GetFamilyCount(); ++f) {
        const CFamily& family = *m_pScene->GetFamily(f);
        const CCastList& casts = family.GetCastList();
        const CFaceList& faces = family.GetFaceList();
        m_familySound[size_t(f)] = LinksAreSound(casts) ? 1 : 0;
        for (int32_t i = 0; i < casts.GetCount(); ++i) {
            const CCast& cast = *casts.GetCast(i);
            const size_t slot = size_t(m_familyBase + i);
            const int32_t faceIndex = faces.FindFaceIndex(cast.faceId);
            m_faceIndex[slot] = faceIndex;
            CCastState& state = m_states[slot];
            state.x = cast.x;
            state.y = cast.y;
            state.scaleX = cast.scaleX;
            state.scaleY = cast.scaleY;
            state.rotation = cast.rotation;
            std::memcpy(state.user, cast.user, sizeof state.user);
            state.hide = 0;
            if (const CFace* face = faces.GetFace(faceIndex)) {
                state.color = face->color;
                std::memcpy(state.corners, face->corners, sizeof state.corners);
                state.cropList = face->initialCropList;
                // Without a valid initial crop the rectangle is left as it is.
                if (face->initialCropList >= 0 && face->initialCrop >= 0) {
                    if (const CCropList* list = m_pCrops->GetCropList(face->initialCropList)) {
                        state.rect = list->GetRect(face->initialCrop);
                    }
                }
            }
            // One cast that does not inherit rotation or scale is enough to set the flag for the
            // whole scene.
            if (!(cast.flags & kCastInheritRotation)) {
                m_needsScaleOnly = true;
            }
            if (!(cast.flags & kCastInheritScale)) {
                m_needsRotationOnly = true;
            }
        }
        m_familyBase += casts.GetCount();
    }
    return true;
}

// Moves the frame by speed times step, in either direction, and handles both ends. With a loop
// count of 3 the first two passes over the end wrap and lower the count to 2 and 1; the third
// stops on the last frame and clears the loop. A step that spans several lengths still costs one
// count.
void CSpritePlayer::Advance(float step) {
    if (m_pScene == nullptr) {
        return;
    }
    m_frame += m_speed * step;
    const CAnimBank* bank = m_pScene->GetAnimBank(m_motion);
    if (bank == nullptr) {
        return;
    }
    const int32_t n = bank->GetFrameCount();
    const bool repeats = m_loop && (m_playCount < 0 || m_playCount > 1);
    // Whole frames reduced modulo n, the fraction kept (both with the frame's sign).
    auto wrap = [n](float frame) {
        const float whole = std::trunc(frame);
        return (frame - whole) + static_cast<float>(std::fmod(double(whole), double(n)));
    };
    if (m_frame >= static_cast<float>(n)) {
        if (repeats && n > 0) {
            if (m_playCount > 0) {
                --m_playCount;
            }
            // With n = 300, frame 310.5 becomes 10.5.
            m_frame = wrap(m_frame);
        } else {
            m_playCount = 0;
            m_loop = false;
            m_frame = static_cast<float>(n);
        }
    }
    // Also catches a negative frame count, which the stop above has just copied into the frame; it
    // ends at 0.
    if (m_frame < 0.0f) {
        const bool again = m_loop && (m_playCount < 0 || m_playCount > 1);
        if (again && n > 0) {
            if (m_playCount > 0) {
                --m_playCount;
            }
            m_frame = wrap(m_frame);
            // The remainder keeps the sign, so -0.25 is still negative here and becomes 299.75 for
            // n = 300.
            if (m_frame < 0.0f) {
                m_frame += static_cast<float>(n);
            }
        } else {
            m_playCount = 0;
            m_loop = false;
            m_frame = 0.0f;
        }
    }
}

// Returns false only when scene, crops or tables are missing. A motion number without a bank
// counts as success and leaves the records as they were.
bool CSpritePlayer::Evaluate(bool force) {
    if (m_pScene == nullptr || m_pCrops == nullptr || int32_t(m_states.size()) != m_slotCount) {
        return false;
    }
    const CAnimBank* bank = m_pScene->GetAnimBank(m_motion);
    if (bank == nullptr) {
        return true;
    }
    // The flags live on the shared stack class, so another player may have changed them since the
    // last call.
    CMatrixStack::s_needsScaleOnly = m_needsScaleOnly;
    CMatrixStack::s_needsRotationOnly = m_needsRotationOnly;
    CMatrixStack& stack = CMatrixStack::Shared();
    m_familyBase = 0;
    for (int32_t f = 0; f < m_pScene->GetFamilyCount(); ++f) {
        const CFamily& family = *m_pScene->GetFamily(f);
        const int32_t casts = family.GetCastList().GetCount();
        // Families with unsound links are skipped whole, but their slots still count towards the
        // base so that later families keep their places.
        if (casts > 0 && size_t(f) < m_familySound.size() && m_familySound[size_t(f)]) {
            stack.Reset();
            EvaluateCast(family, *bank, 0, force);
        }
        m_familyBase += casts;
    }
    return true;
}

// Handles a cast and its following siblings in a loop and goes one level deeper for children. It
// relies on LinksAreSound having accepted the family; a link of -1 ends the loop because GetCast
// then returns null.
void CSpritePlayer::EvaluateCast(const CFamily& family, const CAnimBank& bank, int32_t index, bool force) {
    CMatrixStack& stack = CMatrixStack::Shared();
    const CCastList& casts = family.GetCastList();
    const CFaceList& faces = family.GetFaceList();
    for (const CCast* cast = casts.GetCast(index); cast != nullptr; cast = casts.GetCast(cast->nextSibling)) {
        // The index comes from pointer distance, which works because the casts lie in one
        // contiguous array.
        const int32_t castIndex = static_cast<int32_t>(cast - casts.GetCast(0));
        const size_t stateSlot = size_t(m_familyBase + castIndex);
        const int32_t faceIndex = m_faceIndex[stateSlot];
        const CFace* face = faces.GetFace(faceIndex);
        const CMotion* motion = bank.FindMotion(cast->id);
        const int32_t recordSlot = m_familyBase + faceIndex;
        if (face != nullptr && motion != nullptr && recordSlot < m_slotCount) {
            CCastState& state = m_states[stateSlot];
            CDrawRecord& record = m_records[size_t(recordSlot)];
            record.written = 1;
            // Hide is evaluated first because it decides whether the other tracks are worth
            // reading. A float track without keys leaves its state untouched, so the value from
            // Prepare stays in force.
            motion->hide.Evaluate(&state.hide, m_frame);
            record.visible = state.hide == 0 ? 1 : 0;
            const bool compute = !(state.hide != 0 && !force && m_skipHidden);
            if (compute) {
                motion->x.Evaluate(&state.x, m_frame);
                motion->y.Evaluate(&state.y, m_frame);
                motion->scaleX.Evaluate(&state.scaleX, m_frame);
                motion->scaleY.Evaluate(&state.scaleY, m_frame);
                motion->rotation.Evaluate(&state.rotation, m_frame);
                state.originX = state.originY = 0.0f;
                motion->color.Evaluate(&state.color, m_frame);
                for (int k = 0; k < 4; ++k) {
                    motion->corners[k].Evaluate(&state.corners[k], m_frame);
                }
                record.color = state.color;
                // The middle two change places: the states run down the left side and then the
                // right, while the record runs left to right in each row, matching cx and cy
                // below.
                record.corners[0] = state.corners[0];
                record.corners[1] = state.corners[2];
                record.corners[2] = state.corners[1];
                record.corners[3] = state.corners[3];
                for (int k = 0; k < 3; ++k) {
                    motion->user[k].Evaluate(&state.user[k], m_frame);
                }
                if (face->kind == kFaceQuad) {
                    motion->pattern.EvaluatePattern(&state.rect, &state.cropList, m_pCrops, &face->patterns, m_frame);
                    record.cropList = state.cropList;
                    record.rect = state.rect;
                }
            }
            // Drops what the previous sibling left in the current entry and starts from the parent
            // again.
            stack.Reload();
            CStackEntry& current = stack.GetCurrent();
            if (compute) {
                // The move is applied while full still holds the parent's rotation and scale, so
                // the position follows the parent even if the cast then discards either of them.
                if (cast->flags & kCastRelativePosition) {
                    stack.Translate(state.x, state.y);
                }
                // White is skipped because multiplying by it changes nothing.
                if ((cast->flags & kCastInheritColor) && !IsWhite(current.color)) {
                    record.color = MultiplyColor(record.color, current.color);
                }
                // Children see this cast's own result, whether or not it took the parent's colour.
                current.color = record.color;
            }
            if (!(cast->flags & kCastInheritVisibility)) {
                current.visible = 1;
            }
            // A hidden parent hides a cast that inherits visibility, and storing the result passes
            // it on to the children.
            record.visible = (record.visible && current.visible) ? 1 : 0;
            current.visible = record.visible;
            // Getting in here implies that compute was true, so the record's colours are fresh
            // from the states and the corner multiplication below cannot build up from frame to
            // frame.
            if (record.visible || force || !m_skipHidden) {
                const CMatrix3 identity = IdentityMatrix3();
                if (!(cast->flags & kCastInheritRotation)) {
                    CopyUpperLeft(current.full, current.scale);
                    CopyUpperLeft(current.rotation, identity);
                }
                // Runs after the rotation case and overrides its result in full, so with both
                // flags clear the cast starts from the identity.
                if (!(cast->flags & kCastInheritScale)) {
                    CopyUpperLeft(current.scale, identity);
                    CopyUpperLeft(current.full, (cast->flags & kCastInheritRotation) ? current.rotation : identity);
                }
                // An absolute position replaces the inherited one outright.
                if (!(cast->flags & kCastRelativePosition)) {
                    current.full.m[0][2] = state.x;
                    current.full.m[1][2] = state.y;
                }
                // Rotation before scale on the stack means that a corner is scaled along the
                // cast's own axes first and then turned.
                stack.Rotate(state.rotation);
                stack.Scale(state.scaleX, state.scaleY);
                TransformPoint(current.full, 0.0f, 0.0f, &state.originX, &state.originY);
                if (face->kind == kFaceQuad && (face->drawn || force)) {
                    const float w = static_cast<float>(face->width);
                    const float h = static_cast<float>(face->height);
                    const float px = cast->pivotX;
                    const float py = cast->pivotY;
                    // Corners are relative to the pivot: width 40, height 20 and pivot (10, 5)
                    // give (-10, -5), (30, -5), (-10, 15) and (30, 15).
                    const float cx[4] = {-px, w - px, -px, w - px};
                    const float cy[4] = {-py, -py, h - py, h - py};
                    record.drawFlags = face->drawFlags;
                    if (!IsWhite(record.color)) {
                        for (CColor& corner : record.corners) {
                            corner = MultiplyColor(corner, record.color);
                        }
                    }
                    for (int k = 0; k < 4; ++k) {
                        TransformPoint(current.full, cx[k], cy[k], &record.cornerX[k], &record.cornerY[k]);
                    }
                } else {
                    // Only the record is turned off; current.visible keeps its value, so an
                    // undrawn cast can still carry visible children.
                    record.visible = 0;
                }
            }
        }
        if (cast->firstChild >= 0) {
            // Saves this cast's entry as the parent that Reload hands to every child; Pop brings
            // it back afterwards.
            stack.Push();
            // Children are evaluated without force, even when this cast was forced.
            EvaluateCast(family, bank, cast->firstChild, false);
            stack.Pop();
        }
    }
}

} // namespace Tessaly
