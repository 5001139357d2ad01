// kx material motions and per-instance materials.
//
// A material motion (motion kind KX_MOTION_MATERIAL, chunk "NZMA"; records and keys in kx_motion.h)
// animates colours, shininess, texture offsets, the stage parameter and the texture index of
// material stages. Instances of one object that play different material motions draw with a
// per-instance material set: a copy of the object header whose material array names private copies
// of the animated materials and the object's own records for the others. The set is drawn in place
// of the object.
//
// Per-instance set, one block of kxCalcMaterialInstanceSize bytes (4-byte aligned):
//   the 88-byte object header (its other arrays still the object's), the material entries, then per
//   copied material its header (28 bytes, 32 with KX_ENTRY_MATERIAL_LONG), colour block, state block
//   and stages. Private stages keep pointing at the object's filter and level-of-detail records.
//   The set's self-relative words reach into the object, so a set is not moved after it is built.
//   A block that lies more than 2 GiB from the object cannot hold such words: the set is then a
//   packed copy of the object (kxCopyObject with KX_COPY_NO_VERTEX_DATA: every material private, its
//   own device buffers), which kxReleaseMaterialInstance releases. The size covers both forms.
//
// Run-time indices: a channel whose material index is at or beyond the set's material count, or
// whose stage index is at or beyond the material's stage count, changes nothing; a texture index
// that a channel writes is checked when the stage is bound (an index outside the current texture
// list unbinds the unit).
//
// Main thread only; nothing here locks.
#pragma once

#include "kx/kx_file.h"
#include "kx/kx_file_writer.h"
#include "kx/kx_motion.h"
#include "kx/kx_motion_writer.h"
#include "kx/kx_object.h"

#include <cstdint>
#include <vector>

// ---- channel kinds (target flags of a material-motion channel) ---------------------------------

// The first matching kind counts, in the order listed; within a colour group the full set of its
// bits is the three-float kind, otherwise its lowest bit counts.
enum : uint32_t {
    KX_MATERIAL_CHANNEL_OFF = 0x100, // the channel is switched off
    KX_MATERIAL_CHANNEL_DIFFUSE_R = 0x200,
    KX_MATERIAL_CHANNEL_DIFFUSE_G = 0x400,
    KX_MATERIAL_CHANNEL_DIFFUSE_B = 0x800,
    KX_MATERIAL_CHANNEL_DIFFUSE_RGB = 0xE00,
    KX_MATERIAL_CHANNEL_DIFFUSE_A = 0x1000,
    KX_MATERIAL_CHANNEL_SPECULAR_R = 0x2000,
    KX_MATERIAL_CHANNEL_SPECULAR_G = 0x4000,
    KX_MATERIAL_CHANNEL_SPECULAR_B = 0x8000,
    KX_MATERIAL_CHANNEL_SPECULAR_RGB = 0xE000,
    KX_MATERIAL_CHANNEL_SHININESS = 0x20000,
    KX_MATERIAL_CHANNEL_AMBIENT_R = 0x40000,
    KX_MATERIAL_CHANNEL_AMBIENT_G = 0x80000,
    KX_MATERIAL_CHANNEL_AMBIENT_B = 0x100000,
    KX_MATERIAL_CHANNEL_AMBIENT_RGB = 0x1C0000,
    // Stage kinds: the target index holds the material index (low 16 bits) and the stage index
    // (high 16 bits).
    KX_MATERIAL_CHANNEL_TEXTURE_INDEX = 0x200000,
    KX_MATERIAL_CHANNEL_STAGE_PARAMETER = 0x400000,
    KX_MATERIAL_CHANNEL_OFFSET_U = 0x800000,
    KX_MATERIAL_CHANNEL_OFFSET_V = 0x1000000,
    KX_MATERIAL_CHANNEL_OFFSET_UV = 0x1800000,
    KX_MATERIAL_CHANNEL_STAGE_KINDS = 0x1E00000,
};

// The target index of a stage-kind channel.
inline int32_t kxMaterialStageTarget(uint32_t material, uint32_t stage) {
    return int32_t((stage << 16) | (material & 0xFFFF));
}

// The material a channel targets: the low 16 bits of its target index for the stage kinds, the
// whole index otherwise.
int32_t kxGetMaterialChannelIndex(const kxMotionChannel* channel);

// 1 when any channel of the motion targets the material, else 0 (also for a null motion).
int kxHasMaterialChannel(int32_t material_index, const kxMotion* motion);

// ---- per-instance sets ------------------------------------------------------------------------

// The larger of 88 + 8 x material count + the private materials' bytes (with a motion only the
// materials it has channels for are copied, without one every material) and the packed copy's
// size. 0 for a null object or a set past 2 GiB.
uint32_t kxCalcMaterialInstanceSize(const kxObject* object, const kxMotion* motion);

// Builds the set in `block` (kxCalcMaterialInstanceSize bytes, 4-byte aligned) for a validated
// object, as a packed copy when the block is out of the object's reach. Answers 1; -1 with nothing
// done for a null block or object, or a misaligned block; -1 with an error line when neither form
// can be made.
int kxCopyMaterialInstance(void* block, const kxObject* object, const kxMotion* motion);
// 1 when the set was made as a packed copy (and holds device buffers), else 0.
int kxIsMaterialInstanceCopy(const kxObject* set);
// Releases the device buffers of a set made as a packed copy; nothing for a set that shares the
// object's records. Call it before the block is freed; building a new set in the block runs it.
void kxReleaseMaterialInstance(kxObject* set);

// For each material of `model` the motion has channels for, copies the model's colour block, state
// block and stages over the instance's private copy (a material the instance shares with the model
// is left alone). A private stage keeps its own run-time texture.
void kxResetMaterialMotionTargets(kxObject* instance, const kxObject* model, const kxMotion* motion);

// When the motion is a material motion and its frame check applies at `frame`: restores the
// animated materials from `model` and applies the channels to the instance set's materials.
void kxEvalMaterialMotion(kxObject* instance, const kxObject* model, const kxMotion* motion, float frame);

// ---- reading and writing ----------------------------------------------------------------------

// Failure code of kxValidateMaterialMotion beside those of kxValidateMotion.
enum : int {
    KX_MATERIAL_MOTION_NOT_MATERIAL = -17, // the motion lacks the material kind
};

// kxValidateMotion, bounded by the area, for a motion that has the material kind.
int kxValidateMaterialMotion(const kxChunkArea* area, const kxMotion* motion);

// The payload of the first "NZMA" chunk of a relocated area, checked with kxValidateMaterialMotion:
// 1 with the motion; 0 with null when there is none; a failure code with null when it is refused.
int kxReadMaterialMotion(const kxChunkArea* area, const kxMotion** motion);

// Builds material motions: a kxMotionWriter of the material kind whose channels are described by
// kind, material and stage. Writes "NZMA" chunks.
class kxMaterialMotionWriter {
public:
    // `flags`: the play mode and other header flags; the material kind is added.
    kxMaterialMotionWriter(uint32_t flags, float start_frame, float end_frame);

    // A channel of `kind` (KX_MATERIAL_CHANNEL_*) on the material (and, for the stage kinds, the stage),
    // active over [active_from, active_to], with its own play flags and range in `key_flags` and the range
    // arguments. Answers the channel's index or -1 as kxMotionWriter::AddChannel does.
    template <typename Key>
    int AddChannel(uint32_t kind, uint32_t material, uint32_t stage, uint32_t key_flags, float active_from,
                   float active_to, const std::vector<Key>& keys, float range_start = 0.0f,
                   float range_end = 0.0f) {
        return m_writer.AddChannel(
            Desc(kind, material, stage, key_flags, active_from, active_to, range_start, range_end), keys);
    }

    uint32_t Write(kxChunkWriter* writer) const { return m_writer.Write(writer, KX_TAG_NZMA); }
    std::vector<unsigned char> BuildFile() const { return m_writer.BuildFile(KX_TAG_NZMA); }

private:
    static kxMotionChannelDesc Desc(uint32_t kind, uint32_t material, uint32_t stage, uint32_t key_flags,
                                    float active_from, float active_to, float range_start, float range_end);

    kxMotionWriter m_writer;
};
