/*
 * Selects what a spangle's texture essences sample by writing their UV rectangle, UV offset or
 * current texture; the matrix arguments of Apply go unused. The constructors look up the essences
 * and check the record, and m_pParams stays null on failure, which Apply does not test, so a
 * failed instance must not be applied. Pattern animation keeps its position in three nested
 * counters that Advance moves. The two UV behaviours own an array of exposed parameters,
 * registered with the base class through SetParams and read back while applying, so a value
 * changed from outside takes effect on the next read.
 */
#include "behaviour/mom_texture.h"

#include "behaviour/mom_transform.h"
#include "common/esc_texture.h"
#include "common/lw_variant.h"
#include "common/lwk_math.h"
#include "kernel/lwk_spangle.h"

namespace {

// At most this many steps of a scroll's countdown in one frame.
constexpr int32_t kMaxSteps = 65536;

// MomAngle turns the degrees into the angle units LwkSin16 takes.
float Sine(float degrees) {
    return LwkSin16(MomAngle(degrees));
}

// The spangle's texture essences 0 to 2 (null where missing); false without the first.
bool FindTextures(LwkSpangle* spangle, EscTexture** out) {
    for (int32_t n = 0; n < 3; ++n) {
        out[n] = spangle != nullptr ? static_cast<EscTexture*>(spangle->FindEssence(ESC_TEXTURE_TYPE_ID, n))
                                    : nullptr;
    }
    return out[0] != nullptr;
}

// The result can be null, so both constructors test it before registering it and again before
// accepting the record.
LwVariant* MakeParams(int32_t count) {
    return LwkNewArray<LwVariant>(size_t(count));
}

} // namespace

// ---- pattern animation -----------------------------------------------------------------------

MomTexturePatternAnimation::MomTexturePatternAnimation(LwkSpangle* spangle, const LwkSglBehaviour* record,
                                                       LwkEssence** essences, int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_pParams(nullptr), m_pCells(nullptr),
      m_pTexture(nullptr), m_width(1.0f), m_height(1.0f), m_rows(1), m_timer(0.0f), m_cell(0), m_repeat(0),
      m_texture(0) {
    SetTag(LWK_TAG('M', 'T', 'P', 'A'));
    m_pTexture = static_cast<EscTexture*>(FindEssenceByType(ESC_TEXTURE_TYPE_ID));
    const auto* p = static_cast<const MomTexturePatternParams*>(CheckParams(sizeof(MomTexturePatternParams)));
    // Columns below 1 must fail here because the cell size and Apply's grid arithmetic divide by
    // them.
    if (p == nullptr || m_pTexture == nullptr || p->columns < 1) {
        SetFailed();
        return;
    }
    const MomCell* cells = p->cells.get();
    if (p->layout == 2 && p->cellCount > 0 && !ContainsArray(cells, p->cellCount, sizeof(MomCell))) {
        SetFailed();
        return;
    }
    m_pParams = p;
    // A table layout with no cells is accepted; the null pointer makes Apply fall back to the full
    // texture.
    m_pCells = p->layout == 2 && p->cellCount > 0 ? cells : nullptr;
    // With 4 columns and rows at 0 the sheet is 4 by 4, and each cell is 0.25 wide and high.
    m_rows = p->rows > 0 ? p->rows : p->columns;
    m_width = 1.0f / float(p->columns);
    m_height = 1.0f / float(m_rows);
    // The random pick is bounded by the essence's own list, not by the record's first and last
    // texture.
    m_texture = p->randomTexture != 0 ? LwkRandomI(m_pTexture->GetListCount() - 1u) : p->firstTexture;
    if (p->startCell < 0) {
        m_repeat = LwkRandomRangeI(p->firstRepeat, p->lastRepeat);
        m_cell = LwkRandomRangeI(p->firstCell, p->lastCell);
    } else {
        m_repeat = p->firstRepeat;
        // The start cell is limited from above only; a start below firstCell is kept.
        m_cell = p->startCell < p->lastCell ? p->startCell : p->lastCell;
    }
    m_pTexture->SetPattern(p->pattern);
}

LwkMomentum* MomTexturePatternAnimation::Create(LwkSpangle* spangle, const LwkSglBehaviour* record,
                                                LwkEssence** essences, int32_t essenceCount) {
    return new MomTexturePatternAnimation(spangle, record, essences, essenceCount);
}

void MomTexturePatternAnimation::Apply(LwkSpangle* spangle, float*, int32_t*) {
    const MomTexturePatternParams& p = *m_pParams;
    switch (p.layout) {
    case 0:
    case 1: {
        // With 4 columns and 4 rows, cell 6 is column 2, row 1 when counted by rows, and column 1,
        // row 2 when counted by columns. Cells past the sheet are not wrapped: by rows, cell 17
        // starts at v 1.
        const int32_t column = p.layout == 0 ? m_cell % p.columns : m_cell / m_rows;
        const int32_t row = p.layout == 0 ? m_cell / p.columns : m_cell % m_rows;
        const float u0 = float(column) * m_width;
        const float v0 = float(row) * m_height;
        m_pTexture->SetUVRect(u0, v0, u0 + m_width, v0 + m_height);
        break;
    }
    case 2:
        // The constructor checks the table but not the cell numbers, so the index is tested here
        // before it is used.
        if (m_pCells != nullptr && m_cell >= 0 && m_cell < p.cellCount) {
            const MomCell& c = m_pCells[m_cell];
            m_pTexture->SetUVRect(c.u0, c.v0, c.u1, c.v1);
        } else {
            m_pTexture->SetUVRect(0.0f, 0.0f, 1.0f, 1.0f);
        }
        break;
    default:
        break;
    }
    // A negative texture number leaves the essence's current texture alone.
    if (m_texture >= 0) {
        m_pTexture->SetCurrent(uint32_t(m_texture), 0);
    }
    m_timer += spangle->GetTimeStep();
    // The cell was written above, so the starting cell is shown before the first advance. The
    // timer drops its excess instead of carrying it: interval 0.1 with a frame of 0.25 advances
    // one cell, not two. Interval 0 advances every frame.
    if (p.interval >= 0.0f && m_timer >= p.interval) {
        Advance();
        m_timer = 0.0f;
    }
}

// Treats cell, repeat and texture as digits of a counter, with the cell fastest: a digit that runs
// past its end resets and carries into the next. Forward through cells 0 to 3 and repeats 0 to 1,
// a texture lasts 8 advances.
void MomTexturePatternAnimation::Advance() {
    const MomTexturePatternParams& p = *m_pParams;
    // The table's last cell is at most its count - 1.
    const int32_t lastCell = p.layout == 2 && p.lastCell > p.cellCount - 1 ? p.cellCount - 1 : p.lastCell;
    switch (p.order) {
    case 0:
        if (++m_cell <= lastCell) {
            break;
        }
        m_cell = p.firstCell;
        if (++m_repeat <= p.lastRepeat) {
            break;
        }
        m_repeat = p.firstRepeat;
        if (++m_texture <= p.lastTexture) {
            break;
        }
        if (p.loop != 0) {
            m_texture = p.firstTexture;
        } else {
            // Without looping all three counters go back to their last values. The next advance
            // overflows in the same way and lands here again, so the animation holds its final
            // cell.
            m_texture = p.lastTexture;
            m_repeat = p.lastRepeat;
            m_cell = lastCell;
        }
        break;
    case 1:
        if (--m_cell >= p.firstCell) {
            break;
        }
        m_cell = lastCell;
        if (--m_repeat >= p.firstRepeat) {
            break;
        }
        m_repeat = p.lastRepeat;
        if (--m_texture >= p.firstTexture) {
            break;
        }
        if (p.loop != 0) {
            m_texture = p.lastTexture;
        } else {
            // The mirror of the forward case: running backward without a loop holds the first
            // cell, repeat and texture.
            m_texture = p.firstTexture;
            m_repeat = p.firstRepeat;
            m_cell = p.firstCell;
        }
        break;
    case 2: {
        const int32_t texture = LwkRandomRangeI(p.firstTexture, p.lastTexture);
        const int32_t repeat = LwkRandomRangeI(p.firstRepeat, p.lastRepeat);
        int32_t cell = LwkRandomRangeI(p.firstCell, lastCell);
        // Drawing the combination already shown moves on one cell, wrapping at the end: with cells
        // 0 to 3, a repeated 3 becomes 0. Only a range of a single cell can then show the same
        // picture twice.
        if (texture == m_texture && repeat == m_repeat && cell == m_cell) {
            if (++cell > lastCell) {
                cell = p.firstCell;
            }
        }
        m_texture = texture;
        m_repeat = repeat;
        m_cell = cell;
        break;
    }
    default:
        break;
    }
}

// ---- UV set ----------------------------------------------------------------------------------

MomUvSet::MomUvSet(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                   int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount),
      m_pParams(nullptr), m_pTextures{nullptr, nullptr, nullptr}, m_pParamArray(nullptr),
      m_timer(0.0f), m_half{0, 0}, m_centre{0, 0}, m_speed(0.0f) {
    SetTag(LWK_TAG('M', 'U', 'S', 'T'));
    m_pParamArray = MakeParams(4);
    if (m_pParamArray != nullptr) {
        SetParams(m_pParamArray, 4);
    }
    // Checks 37 bytes because sizeof would include the padding after the flags, and a record
    // ending at the edge of the node table would be refused.
    const auto* p = static_cast<const MomUvSetParams*>(CheckParams(MOM_UV_SET_PARAMS_SIZE));
    if (p == nullptr || m_pParamArray == nullptr || !FindTextures(spangle, m_pTextures) || p->texture < -1 ||
        p->texture > 2) {
        SetFailed();
        return;
    }
    m_pParams = p;
    for (int i = 0; i < 4; ++i) {
        // Oscillation starts from the full rectangle 0, 0, 1, 1, since its rect holds the limits
        // of the movement instead.
        m_pParamArray[i].SetFloat(p->mode == 2 ? (i < 2 ? 0.0f : 1.0f) : p->rect[i]);
    }
    if (p->mode == 1) {
        m_timer = p->intervalOrPhase;
    } else if (p->mode == 2) {
        // The first two rect values are the lowest offsets and the last two the highest. Limits of
        // 0 and 0.5 give half 0.25 and centre 0.25, so the offset runs from 0 to 0.5.
        m_half[0] = (p->rect[2] - p->rect[0]) / 2.0f;
        m_half[1] = (p->rect[3] - p->rect[1]) / 2.0f;
        m_centre[0] = (p->rect[2] + p->rect[0]) / 2.0f;
        m_centre[1] = (p->rect[3] + p->rect[1]) / 2.0f;
        // Degrees a time unit: period 4 gives 90. A period too small to divide by gives 0, which
        // holds the rectangle at its starting phase.
        m_speed = p->uStepOrPeriod > 1e-7f ? 360.0f / p->uStepOrPeriod : 0.0f;
    }
}

MomUvSet::~MomUvSet() {
    // Unregisters the array before freeing it, so the base class is not left pointing at freed
    // memory.
    SetParams(nullptr, 0);
    LwkDeleteArray(m_pParamArray);
}

LwkMomentum* MomUvSet::Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                              int32_t essenceCount) {
    return new MomUvSet(spangle, record, essences, essenceCount);
}

void MomUvSet::Apply(LwkSpangle* spangle, float*, int32_t*) {
    const float dt = spangle->GetTimeStep();
    if (m_pParams->texture < 0) {
        for (EscTexture* t : m_pTextures) {
            if (t != nullptr) {
                Handle(t, dt);
            }
        }
    } else if (m_pTextures[m_pParams->texture] != nullptr) {
        Handle(m_pTextures[m_pParams->texture], dt);
    }
}

void MomUvSet::Handle(EscTexture* texture, float dt) {
    const MomUvSetParams& p = *m_pParams;
    float q[4];
    for (int i = 0; i < 4; ++i) {
        q[i] = m_pParamArray[i].GetFloat();
    }
    float r[4] = {0, 0, 0, 0};
    switch (p.mode) {
    case 0:
        r[0] = q[0];
        r[1] = q[1];
        // With flag bit 0, u0 0.25 and a width of 0.5 give u1 0.75.
        r[2] = q[2] + ((p.flags & 1u) != 0 ? q[0] : 0.0f);
        r[3] = q[3] + ((p.flags & 2u) != 0 ? q[1] : 0.0f);
        break;
    case 1: {
        // Both corners take the same step, so the rectangle moves without changing size.
        const float step[4] = {p.uStepOrPeriod, p.vStep, p.uStepOrPeriod, p.vStep};
        if (p.intervalOrPhase > 1e-7f) {
            m_timer -= dt;
            // A call takes at most one step, and the overshoot carries into the next interval:
            // with interval 0.5, a timer at -0.2 steps and restarts at 0.3.
            if (m_timer <= 0.0f) {
                for (int i = 0; i < 4; ++i) {
                    q[i] += step[i];
                }
                m_timer += p.intervalOrPhase;
            }
        } else {
            for (int i = 0; i < 4; ++i) {
                q[i] += step[i] * dt;
            }
        }
        for (int i = 0; i < 4; ++i) {
            // The scrolled rectangle is stored back in the exposed parameters, which are the
            // scroll's only position. Writing them from outside therefore moves the scroll.
            // Nothing wraps the values, so they keep growing.
            m_pParamArray[i].SetFloat(q[i]);
            r[i] = q[i];
        }
        break;
    }
    case 2: {
        // The sine is taken before the timer moves, so the first result is the phase itself. The
        // parameters stay untouched here and act as the base rectangle.
        const float s = Sine(m_speed * m_timer + p.intervalOrPhase);
        m_timer += dt;
        const float du = m_half[0] * s + m_centre[0];
        const float dv = m_half[1] * s + m_centre[1];
        r[0] = q[0] + du;
        r[1] = q[1] + dv;
        r[2] = q[2] + du;
        r[3] = q[3] + dv;
        break;
    }
    default:
        break;
    }
    // Adds to whatever rectangle the essence holds at this moment, so the order of behaviours
    // matters: a pattern animation applied earlier supplies the cell that is shifted here.
    if ((p.mode == 1 || p.mode == 2) && (p.flags & 4u) != 0) {
        const float* current = texture->GetUVRect();
        for (int i = 0; i < 4; ++i) {
            r[i] += current[i];
        }
    }
    texture->SetUVRect(r[0], r[1], r[2], r[3]);
}

// ---- UV scroll -------------------------------------------------------------------------------

MomUvScroll::MomUvScroll(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                         int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount),
      m_pParams(nullptr), m_pTextures{nullptr, nullptr, nullptr}, m_pParamArray(nullptr), m_elapsed(0.0f),
      m_countdown(0.0f) {
    SetTag(LWK_TAG('M', 'T', 'R', 'A'));
    m_pParamArray = MakeParams(2);
    if (m_pParamArray != nullptr) {
        SetParams(m_pParamArray, 2);
    }
    const auto* p = static_cast<const MomUvScrollParams*>(CheckParams(sizeof(MomUvScrollParams)));
    if (p == nullptr || m_pParamArray == nullptr || !FindTextures(spangle, m_pTextures)) {
        SetFailed();
        return;
    }
    // Without per-vertex offsets the number picks one of the three essences kept.
    if (m_pTextures[0]->GetEntryOffsetCount() == 0 && (p->texture < -1 || p->texture > 2)) {
        SetFailed();
        return;
    }
    m_pParams = p;
    // Used by modes 1 and 3; mode 2 reads the interval directly as its period.
    m_countdown = p->interval;
    m_pParamArray[0].SetFloat(p->step[0]);
    m_pParamArray[1].SetFloat(p->step[1]);
}

MomUvScroll::~MomUvScroll() {
    // Same order as for the UV set: unregister, then free.
    SetParams(nullptr, 0);
    LwkDeleteArray(m_pParamArray);
}

LwkMomentum* MomUvScroll::Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                                 int32_t essenceCount) {
    return new MomUvScroll(spangle, record, essences, essenceCount);
}

// Picks the destination from the first essence's offset count, read on each call. With per-vertex
// offsets only that essence is changed, at entry n; otherwise the number selects essences and the
// change goes in with entry -1.
void MomUvScroll::Offset(float u, float v, bool add) {
    const int32_t n = m_pParams->texture;
    auto change = [&](EscTexture* t, int32_t entry) {
        if (add) {
            t->AddUVOffset(u, v, entry);
        } else {
            t->SetUVOffset(u, v, entry);
        }
    };
    if (m_pTextures[0]->GetEntryOffsetCount() > 0) {
        change(m_pTextures[0], n);
    } else if (n < 0) {
        for (EscTexture* t : m_pTextures) {
            if (t != nullptr) {
                change(t, -1);
            }
        }
    } else if (n <= 2 && m_pTextures[n] != nullptr) {
        // The constructor skips its range check when per-vertex offsets exist, so the upper bound
        // is tested again before indexing.
        change(m_pTextures[n], -1);
    }
}

void MomUvScroll::Apply(LwkSpangle* spangle, float*, int32_t*) {
    const MomUvScrollParams& p = *m_pParams;
    const float dt = spangle->GetTimeStep();
    const float su = m_pParamArray[0].GetFloat();
    const float sv = m_pParamArray[1].GetFloat();
    switch (p.mode) {
    case 0:
        Offset(su, sv, false);
        break;
    case 1:
        if (p.interval > 0.0f) {
            m_countdown -= dt;
            // The step is added while the countdown is below 0, scaled by its depth up to 1, and
            // the wait restarts once it reaches -1. With interval 2, a countdown of -0.25 adds a
            // quarter step and stays; -1.5 adds a full step and becomes 1.5. A long frame goes
            // round several times: -5 adds two full steps and ends at 1. The cap also ends the
            // loop when the countdown is too large for the addition to change it.
            for (int32_t n = 0; m_countdown < 0.0f && n < kMaxSteps; ++n) {
                const float f = LwkFabs(m_countdown) < 1.0f ? LwkFabs(m_countdown) : 1.0f;
                Offset(su * f, sv * f, true);
                if (m_countdown > -1.0f) {
                    break;
                }
                m_countdown += 1.0f + p.interval;
            }
        } else {
            // Without an interval the step is a speed for each time unit.
            Offset(su * dt, sv * dt, true);
        }
        break;
    case 2: {
        const float s = Sine(m_elapsed * (360.0f / p.interval) + p.phase);
        // Reads the record instead of the exposed parameters, and sets the offset instead of
        // adding. With minimum 0, maximum 1, phase 0 and period 4 it starts at 0.5 and reaches 1
        // at time 1.
        Offset((p.maximum[0] - p.step[0]) / 2.0f * s + (p.step[0] + p.maximum[0]) / 2.0f,
               (p.maximum[1] - p.step[1]) / 2.0f * s + (p.step[1] + p.maximum[1]) / 2.0f, false);
        break;
    }
    case 3:
        if (m_countdown < 0.0f) {
            Offset(su, sv, true);
            // Nothing in this mode lowers the countdown again, so a positive value keeps the step
            // from repeating.
            m_countdown = 1.0f;
        }
        break;
    case 4:
        // The time step is not applied, so the scroll speed follows the frame rate.
        Offset(su, sv, true);
        break;
    default:
        break;
    }
    m_elapsed += dt;
}
