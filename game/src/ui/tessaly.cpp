/*
 * Turns cell-sprite data from data-bank entries into textured quads. The factory functions build
 * scenes and crop tables, which come out empty when the entry holds no data, and a player is then
 * bound to one of each through Start. Update moves the player's frame on, first using up its start
 * delay and then watching for a queued motion. Draw and Draw3D share DrawRecords, which walks the
 * records, picks a texture for each, builds four vertices and adds them to one shader pass. In
 * screen space it borrows the current environment's matrix and flags and puts them back
 * afterwards.
 */
#include "ui/tessaly.h"

#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "render/data_container.h"
#include "zerith/ze_env.h"
#include "zerith/ze_prim.h"
#include "zerith/ze_shader_pass.h"
#include "zerith/ze_texture.h"

#include <new>

CTsTextureCrops::CTsTextureCrops(const ZeContainer* entry) {
    const void* data = DataMgr_GetFileData(entry);
    if (data != nullptr) {
        Tessaly::CDirectDataBlock block;
        if (block.Open(data, DataMgr_GetFileDataSize(entry))) {
            Load(block);
        }
    }
}

// An entry without data still yields a scene object, so a null result means only that allocation
// failed.
Tessaly::CScene* TsCreateScene(const ZeContainer* entry) {
    const void* data = DataMgr_GetFileData(entry);
    if (data == nullptr) {
        return new (std::nothrow) Tessaly::CScene();
    }
    return new (std::nothrow) Tessaly::CScene(data, DataMgr_GetFileDataSize(entry));
}

// The texture entry is only stored here. Whether it really is a texture list is decided by the
// cast in DrawRecords.
CTsTextureCrops* TsCreateCrops(int bank, int cropEntry, int textureEntry) {
    auto* crops = new (std::nothrow) CTsTextureCrops(DataMgr_GetBankFile(bank, cropEntry));
    if (crops != nullptr) {
        crops->SetTexture(DataMgr_GetBankFile(bank, textureEntry));
    }
    return crops;
}

// Channels are limited before the cast because converting an out-of-range float to an integer is
// undefined. A value of 200 at scale 0.5 gives 100, and 255 at scale 2 gives 510, held at 255. The
// test is written as a negated "greater than" so that NaN fails it as well.
uint32_t TsPackColor(Tessaly::CColor corner, const float color[4]) {
    auto channel = [](uint8_t value, float scale) -> uint32_t {
        const float product = static_cast<float>(value) * scale;
        if (!(product > 0.0f)) {
            return 0; // negative or NaN
        }
        return product >= 255.0f ? 255u : static_cast<uint32_t>(product);
    };
    return channel(corner.a, color[3]) << 24 | channel(corner.r, color[0]) << 16 | channel(corner.g, color[1]) << 8 |
           channel(corner.b, color[2]);
}

CTsPlayer::CTsPlayer() {
    for (Override& slot : m_overrides) {
        slot = Override{-1, nullptr, 0, 0};
    }
}

// The typed pointers are kept beside the base class's own because DrawRecords needs the crop
// table's GetTexture. Colour, delay, queued motion and overrides keep their earlier values when a
// player is started again.
bool CTsPlayer::Start(CTsTextureCrops* crops, Tessaly::CScene* scene, bool loop, float speed, int32_t depth) {
    m_pTsCrops = crops;
    m_pTsScene = scene;
    SetTextureCrops(crops);
    SetScene(scene);
    SetLoop(loop);
    SetSpeed(speed);
    m_depth = depth;
    return Prepare();
}

void CTsPlayer::Update(float rate) {
    if (!m_active) {
        return;
    }
    const float d = GetFrameDelta();
    // Running backwards leaves the delay untouched, so a pending delay still applies once the rate
    // is positive again.
    if (rate < 0.0f) {
        Advance(d * rate);
    } else {
        // Time left over from the delay goes into the motion: with a delay of 3 and a step of 5,
        // the delay drops to -2, the motion advances by 2 and the delay returns to 0. Once it is
        // 0, the whole step passes through this way.
        m_delay -= d * rate;
        if (m_delay < 0.0f) {
            Advance(-m_delay);
            m_delay = 0.0f;
        }
    }
    // A motion without a bank has a count of -1, so any frame from 0 up counts as ended and the
    // queued motion takes over at once.
    if (m_queuedMotion >= 0 && m_frame >= static_cast<float>(GetFrameCount())) {
        SetMotion(m_queuedMotion);
        SetFrame(0.0f);
        SetLoop(true);
        m_queuedMotion = -1;
    }
}

int32_t CTsPlayer::GetFrameCount() const {
    const Tessaly::CAnimBank* bank = m_pScene != nullptr ? m_pScene->GetAnimBank(m_motion) : nullptr;
    return bank != nullptr ? bank->GetFrameCount() : -1;
}

// Looping goes off so that the frame can reach the count Update waits for. Update turns it on
// again for the queued motion.
void CTsPlayer::QueueEndMotion(int32_t motion) {
    m_queuedMotion = motion;
    SetLoop(false);
}

// After the switch the count is that of the queued motion, not of the one that was playing.
int32_t CTsPlayer::SkipToEnd() {
    if (m_queuedMotion >= 0) {
        SetMotion(m_queuedMotion);
        SetFrame(0.0f);
        SetLoop(true);
        m_queuedMotion = -1;
    }
    const int32_t count = GetFrameCount();
    SetFrame(static_cast<float>(count));
    return count;
}

void CTsPlayer::SetColor(float r, float g, float b, float a) {
    m_color[0] = r;
    m_color[1] = g;
    m_color[2] = b;
    m_color[3] = a;
}

// `record` is an index into the draw records. Free slots hold -1, which no record index matches.
void CTsPlayer::SetOverride(int slot, int32_t record, ZeTextureSurface* surface, int32_t mirrorV, int32_t mirrorH) {
    if (slot >= 0 && slot < kOverrideSlots) {
        m_overrides[slot] = Override{record, surface, mirrorV, mirrorH};
    }
}

void CTsPlayer::ClearOverride(int slot) {
    if (slot >= 0 && slot < kOverrideSlots) {
        m_overrides[slot] = Override{-1, nullptr, 0, 0};
    }
}

int CTsPlayer::Draw(const ZeMatrix* matrix) { return DrawRecords(matrix, false); }

int CTsPlayer::Draw3D(const ZeMatrix* matrix) { return DrawRecords(matrix, true); }

int CTsPlayer::DrawRecords(const ZeMatrix* matrix, bool world) {
    if (!m_visible) {
        return 0;
    }
    ZeEnv* env = ZeGetCurrentEnv();
    // The matrix and attributes are read through these pointers just below, so both must exist
    // before anything is saved.
    if (env == nullptr || env->GetMatrix() == nullptr || env->GetAttr() == nullptr) {
        return 0;
    }
    const ZeMatrix savedMatrix = *env->GetMatrix();
    const uint32_t savedFlags = env->GetAttr()->flags;
    // Depth 5000 gives z = -1.01 - 0.5 = -1.51.
    const float z = TsDepthZ(m_depth);
    if (!world) {
        ZeMatrix place;
        ZeMatrixIdentity(&place);
        const ZeVector3 offset = {0.0f, 0.0f, z};
        ZeMatrixSetTranslation(&place, &offset);
        env->LoadMatrix(&place);
        if (ZeRenderAttr* attr = env->DetachAttr()) {
            attr->ModifyFlags(0xFFFFFFFFu, 0x800u);
        }
    }
    ZeShaderPassBegin();
    // An entry of another kind casts to null, and then only records with an override are drawn.
    ZeTexture* textures =
        m_pTsCrops != nullptr ? dynamic_cast<ZeTexture*>(m_pTsCrops->GetTexture()) : nullptr;
    ZeMatrix identity;
    ZeMatrixIdentity(&identity);
    for (int32_t i = 0; i < m_slotCount; ++i) {
        const Tessaly::CDrawRecord& record = m_records[size_t(i)];
        if (!record.written || !record.visible || record.cropList < 0) {
            continue;
        }
        // The search does not stop at a match, which is what lets a later slot win.
        const Override* over = nullptr;
        for (const Override& slot : m_overrides) {
            if (slot.record == i) {
                over = &slot;
            }
        }
        if (over == nullptr && (textures == nullptr || record.cropList >= textures->GetCount())) {
            continue;
        }
        ZeShaderPassSetMode(world ? 1 : 3, 1);
        if (over != nullptr) {
            ZeShaderPassSetSurface(over->surface);
        } else {
            ZeShaderPassSetTextureList(textures, record.cropList);
        }
        float left = record.rect.left;
        float right = record.rect.right;
        float top = record.rect.top;
        float bottom = record.rect.bottom;
        // Either source of mirroring swaps the edges, but both together still swap them only once.
        if ((record.drawFlags & 0x400) || (over != nullptr && over->mirrorH)) {
            std::swap(left, right);
        }
        if ((record.drawFlags & 0x800) || (over != nullptr && over->mirrorV)) {
            std::swap(top, bottom);
        }
        // Vertices run top left, top right, bottom left, bottom right, so the record's corners and
        // corner colours must be in that order too.
        const float us[4] = {left, right, left, right};
        const float vs[4] = {top, top, bottom, bottom};
        ZePrimVertexTC quad[4];
        for (int k = 0; k < 4; ++k) {
            float x = record.cornerX[k];
            float y = record.cornerY[k];
            float vz = z;
            // A corner at (50, 20) becomes (5, -2). The z step by index keeps overlapping records
            // off a common plane: record 4 lies at 0.02.
            if (world) {
                x *= 0.1f;
                y *= -0.1f;
                vz = static_cast<float>(i) * 0.005f;
            }
            // Mirroring comes before the matrix, so it flips about the sprite's own origin
            // wherever the matrix then places it.
            if (m_mirrorX) {
                x = -x;
            }
            if (m_mirrorY) {
                y = -y;
            }
            if (matrix != nullptr) {
                // In screen space the transformed z is dropped, so the matrix cannot alter the
                // draw depth.
                const ZeVector in = {x, y, world ? vz : 0.0f, 1.0f};
                ZeVector out;
                ZeMatrixTransformPoint(&out, matrix, &in);
                x = out.x;
                y = out.y;
                if (world) {
                    vz = out.z;
                }
            }
            quad[k] = ZePrimVertexTC{x, y, vz, us[k], vs[k], TsPackColor(record.corners[k], m_color)};
        }
        // The player's own shade mode outranks the record's flags. Otherwise any bit in the low
        // byte selects 4, so flags of 0x401 mean a horizontal mirror and shade mode 4.
        int32_t shade = 3;
        if (m_drawOptions & kDrawUseShadeMode) {
            shade = m_shadeMode;
        } else if (record.drawFlags & 0xFF) {
            shade = 4;
        }
        ZeShaderPassSetShadeMode(shade);
        ZeShaderPassAddTexturedPrims(quad, 4, 4, &identity);
    }
    if (!world) {
        if (ZeRenderAttr* attr = env->DetachAttr()) {
            attr->flags = savedFlags;
        }
        env->LoadMatrix(&savedMatrix);
    }
    // The loop may have left another shade mode set, so 3 is put back before the pass ends.
    ZeShaderPassSetShadeMode(3);
    return ZeShaderPassEnd();
}
