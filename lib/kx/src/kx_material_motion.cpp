// Material motions: per-instance material sets, restoring the animated materials and applying the
// channels, and reading material motions from chunk files.
#include "kx/kx_material_motion.h"

#include "kx/kx_material.h"
#include "oxmere/ox_debug.h"

#include <cstring>
#include <vector>

namespace {

// A set is laid out as this object header, then one kxEntry for each material, then the private
// material copies one after another. kxCalcMaterialInstanceSize adds up this layout and
// kxCopyMaterialInstance writes it, so a change to one must be made in the other.
constexpr uint32_t kHeaderSize = sizeof(kxObject);
constexpr uint32_t kStageSize = sizeof(kxTextureStage);
// A set that cannot reach its object is a packed copy of it (vertex data stays with the object).
constexpr uint32_t kFullCopyFlags = KX_COPY_NO_VERTEX_DATA;

// The sets made as packed copies: they own device buffers.
std::vector<const void*> g_full_copies;

// Stops at the first match. An address is listed at most once, because kxCopyMaterialInstance
// releases whatever the block held before it adds the block again.
void ForgetFullCopy(const void* set) {
    for (size_t i = 0; i < g_full_copies.size(); ++i) {
        if (g_full_copies[i] == set) {
            g_full_copies.erase(g_full_copies.begin() + long(i));
            return;
        }
    }
}

bool IsLong(const kxEntry& entry) {
    return (entry.flags & KX_ENTRY_MATERIAL_LONG) != 0;
}

// A null stage array or a negative count gives 0, so callers can loop over the result or widen it
// to unsigned without further checks.
int32_t StageCount(const kxMaterial* material) {
    return material->stages.get() && material->stage_count > 0 ? material->stage_count : 0;
}

// Bytes of a private copy of the material of `entry`; 0 when the entry holds no material.
uint64_t PrivateSize(const kxEntry& entry) {
    const kxMaterial* material = kxEntryMaterial(&entry);
    if (!material)
        return 0;
    const uint64_t header = IsLong(entry) ? sizeof(kxMaterial) : KX_MATERIAL_SHORT_SIZE;
    // Room for a colour and a state block is counted even when the material has none, which keeps
    // the offsets in CopyMaterial fixed. This sum must match that layout exactly, since the result
    // is also the step from one private copy to the next.
    return header + sizeof(kxColourBlock) + sizeof(kxStateBlock) +
           uint64_t(StageCount(material)) * kStageSize;
}

// Without a motion every material gets a private copy; with one, only those that a channel names.
// An entry without a material is never copied. Sizing and building both ask this question, so they
// must be given the same motion.
bool Copied(const kxObject* object, int32_t index, const kxMotion* motion) {
    const kxEntry* entries = object->materials.get();
    return kxEntryMaterial(&entries[index]) && (!motion || kxHasMaterialChannel(index, motion));
}

// Copies one stage over another, keeping the destination's run-time texture and pointing its
// filter and level-of-detail words at the source's records.
bool CopyStage(kxTextureStage* to, const kxTextureStage* from) {
    // The memcpy overwrites the whole stage, so the run-time texture is saved first and put back
    // after it.
    const uint32_t own = to->replacement;
    std::memcpy(static_cast<void*>(to), from, kStageSize);
    to->replacement = own;
    // Both words are set again from the source's pointers because the copied bits were made for
    // the source's place in memory. A failed filter word skips the level-of-detail word.
    return to->filter.set(from->filter.get()) && to->lod.set(from->lod.get());
}

// Builds the private copy of `material` at `at`; answers false when a word cannot reach its target.
bool CopyMaterial(unsigned char* at, const kxEntry& entry, const kxMaterial* material) {
    const uint32_t header = IsLong(entry) ? sizeof(kxMaterial) : KX_MATERIAL_SHORT_SIZE;
    // Only the header size that the entry's flags call for is copied. In a short material the
    // colour block starts at KX_MATERIAL_SHORT_SIZE, so fields of kxMaterial beyond that size must
    // not be touched through the copy.
    std::memcpy(at, material, header);
    auto* copy = reinterpret_cast<kxMaterial*>(at);
    auto* colours = reinterpret_cast<kxColourBlock*>(at + header);
    auto* states = reinterpret_cast<kxStateBlock*>(at + header + sizeof(kxColourBlock));
    auto* stages =
        reinterpret_cast<kxTextureStage*>(at + header + sizeof(kxColourBlock) + sizeof(kxStateBlock));
    bool ok = true;
    if (const kxColourBlock* source = material->colours.get()) {
        std::memcpy(static_cast<void*>(colours), source, sizeof *colours);
        ok = ok && copy->colours.set(colours);
    } else {
        // The space is reserved anyway, so it is cleared, while the null word still tells
        // ApplyChannel that there are no colours to animate.
        std::memset(static_cast<void*>(colours), 0, sizeof *colours);
        copy->colours.set(nullptr);
    }
    if (const kxStateBlock* source = material->states.get()) {
        std::memcpy(static_cast<void*>(states), source, sizeof *states);
        ok = ok && copy->states.set(states);
    } else {
        std::memset(static_cast<void*>(states), 0, sizeof *states);
        copy->states.set(nullptr);
    }
    const int32_t count = StageCount(material);
    const kxTextureStage* source = material->stages.get();
    for (int32_t s = 0; s < count; ++s) {
        // CopyStage keeps the destination's replacement, and the block may hold anything at this
        // point, so it has to be zeroed first.
        stages[s].replacement = 0;
        ok = ok && CopyStage(&stages[s], &source[s]);
    }
    ok = ok && copy->stages.set(count > 0 ? stages : nullptr);
    return ok;
}

// ---- channel evaluation -------------------------------------------------------------------------

// One float: linear, step, Bezier and Hermite keys.
void EvalFloat(const kxMotionChannel* c, float t, float* target) {
    // An unlisted key type writes nothing, so the target keeps the value that the reset took from
    // the model.
    const void* keys = c->keys.get();
    switch (c->key_flags & KX_KEY_TYPE_MASK) {
    case KX_KEY_LINEAR:
        kxEvalLinearFloat(static_cast<const kxKeyFloat*>(keys), c->key_count, t, target);
        break;
    case KX_KEY_STEP:
        kxEvalStep(keys, c->key_count, t, target);
        break;
    case KX_KEY_BEZIER:
        kxEvalBezierFloat(static_cast<const kxKeyBezierFloat*>(keys), c->key_count, t, target);
        break;
    case KX_KEY_HERMITE:
        kxEvalHermiteFloat(static_cast<const kxKeyHermiteFloat*>(keys), c->key_count, t, target);
        break;
    default:
        break;
    }
}

// Three floats: linear and step keys.
void EvalVector(const kxMotionChannel* c, float t, float* target) {
    const void* keys = c->keys.get();
    switch (c->key_flags & KX_KEY_TYPE_MASK) {
    case KX_KEY_LINEAR:
        kxEvalLinearVector(static_cast<const kxKeyVector*>(keys), c->key_count, t, target);
        break;
    case KX_KEY_STEP:
        kxEvalStepVector(keys, c->key_count, t, target);
        break;
    default:
        break;
    }
}

// Two floats: linear and step keys.
void EvalPair(const kxMotionChannel* c, float t, float* target) {
    const auto* keys = static_cast<const kxKeyPair*>(c->keys.get());
    switch (c->key_flags & KX_KEY_TYPE_MASK) {
    case KX_KEY_LINEAR:
        kxEvalLinearPair(keys, c->key_count, t, target);
        break;
    case KX_KEY_STEP:
        kxEvalStepPair(keys, c->key_count, t, target);
        break;
    default:
        break;
    }
}

// A colour of the block by its group: the full set of bits three floats, else the lowest bit's
// component.
void EvalColour(const kxMotionChannel* c, float t, uint32_t kind, uint32_t group, float* colour) {
    // A partly set group drives one component only. With a group of 0x38, say, the lowest bit is
    // 0x08 and components 0, 1 and 2 answer to 0x08, 0x10 and 0x20. A kind of 0x30 is not the full
    // group, so it writes component 1 and stops. This relies on the three bits of a group being
    // adjacent and in component order.
    if ((kind & group) == group) {
        EvalVector(c, t, colour);
        return;
    }
    const uint32_t lowest = group & (~group + 1);
    for (int i = 0; i < 3; ++i)
        if (kind & (lowest << i)) {
            EvalFloat(c, t, &colour[i]);
            return;
        }
}

void ApplyStageChannel(const kxMotionChannel* c, float t, kxMaterial* material) {
    const uint32_t kind = c->target_flags;
    // Stage channels pack two numbers into target_index: the stage in the high half and the
    // material in the low half. 0x00020005 means stage 2 of material 5. Masking after the unsigned
    // shift keeps the stage from being negative, so the one upper check below is enough.
    const int32_t stage_index = int32_t((uint32_t(c->target_index) >> 16) & 0xFFFF);
    if (stage_index >= StageCount(material))
        return;
    kxTextureStage& stage = material->stages.get()[stage_index];
    if (kind & KX_MATERIAL_CHANNEL_TEXTURE_INDEX) {
        // A texture index takes step keys only; a channel with another key type leaves the stage's
        // index alone.
        if ((c->key_flags & KX_KEY_TYPE_MASK) == KX_KEY_STEP)
            kxEvalStepWholeFrame(static_cast<const kxKeyInt*>(c->keys.get()), c->key_count, t,
                                 &stage.texture_index);
    } else if (kind & KX_MATERIAL_CHANNEL_STAGE_PARAMETER) {
        EvalFloat(c, t, &stage.parameter);
    } else {
        if ((kind & KX_MATERIAL_CHANNEL_OFFSET_UV) == KX_MATERIAL_CHANNEL_OFFSET_UV)
            EvalPair(c, t, stage.offset);
        else if (kind & KX_MATERIAL_CHANNEL_OFFSET_U)
            EvalFloat(c, t, &stage.offset[0]);
        else
            EvalFloat(c, t, &stage.offset[1]);
        // An animated offset has to be switched on for the stage. The next reset copies the
        // model's flags back, so the change does not outlast the motion in a private copy.
        stage.flags &= ~KX_STAGE_NO_OFFSET;
    }
}

void ApplyChannel(const kxMotionChannel* c, float t, kxMaterial* material) {
    const uint32_t kind = c->target_flags;
    // A channel that is off still counts in kxHasMaterialChannel, so its material is copied and
    // reset, but no value is written.
    if (kind & KX_MATERIAL_CHANNEL_OFF)
        return;
    kxColourBlock* colours = material->colours.get();
    const uint32_t colour_kinds = KX_MATERIAL_CHANNEL_DIFFUSE_RGB | KX_MATERIAL_CHANNEL_DIFFUSE_A |
                                  KX_MATERIAL_CHANNEL_SPECULAR_RGB | KX_MATERIAL_CHANNEL_SHININESS |
                                  KX_MATERIAL_CHANNEL_AMBIENT_RGB;
    // A channel drives one target, and the first match in this chain wins: a channel with both
    // full diffuse and alpha bits writes only the three colour floats. Colour kinds also come
    // before stage kinds, and without a colour block the channel is dropped.
    if (kind & colour_kinds) {
        if (!colours)
            return;
        if (kind & KX_MATERIAL_CHANNEL_DIFFUSE_RGB)
            EvalColour(c, t, kind, KX_MATERIAL_CHANNEL_DIFFUSE_RGB, colours->diffuse);
        else if (kind & KX_MATERIAL_CHANNEL_DIFFUSE_A)
            EvalFloat(c, t, &colours->diffuse[3]);
        else if (kind & KX_MATERIAL_CHANNEL_SPECULAR_RGB)
            EvalColour(c, t, kind, KX_MATERIAL_CHANNEL_SPECULAR_RGB, colours->specular);
        else if (kind & KX_MATERIAL_CHANNEL_SHININESS)
            EvalFloat(c, t, &colours->shininess);
        else
            EvalColour(c, t, kind, KX_MATERIAL_CHANNEL_AMBIENT_RGB, colours->ambient);
        return;
    }
    if (kind & KX_MATERIAL_CHANNEL_STAGE_KINDS)
        ApplyStageChannel(c, t, material);
}

} // namespace

// ---- channels -----------------------------------------------------------------------------------

int32_t kxGetMaterialChannelIndex(const kxMotionChannel* channel) {
    // Stage channels keep the material in the low 16 bits, so 0x00020005 gives material 5; for
    // other channels the whole word is the index.
    if (channel->target_flags & KX_MATERIAL_CHANNEL_STAGE_KINDS)
        return int32_t(uint32_t(channel->target_index) & 0xFFFF);
    return channel->target_index;
}

// Scans the channels in any order. A null motion answers 0 here, whereas Copied takes a null
// motion to mean every material.
int kxHasMaterialChannel(int32_t material_index, const kxMotion* motion) {
    const kxMotionChannel* channels = motion ? motion->channels.get() : nullptr;
    if (!channels)
        return 0;
    for (int32_t i = 0; i < motion->channel_count; ++i)
        if (kxGetMaterialChannelIndex(&channels[i]) == material_index)
            return 1;
    return 0;
}

// ---- per-instance sets --------------------------------------------------------------------------

uint32_t kxCalcMaterialInstanceSize(const kxObject* object, const kxMotion* motion) {
    if (!object)
        return 0;
    const int32_t count = object->materials.get() && object->material_count > 0 ? object->material_count : 0;
    // Summed in 64 bits so that large counts cannot wrap before the limit check below, which
    // answers 0 for anything above 2^31 - 1.
    uint64_t size = kHeaderSize + uint64_t(count) * sizeof(kxEntry);
    const kxEntry* entries = object->materials.get();
    for (int32_t i = 0; i < count; ++i)
        if (Copied(object, i, motion))
            size += PrivateSize(entries[i]);
    if (size > 0x7FFFFFFFu)
        return 0;
    // Whether the words can reach the object depends on where the block will lie, which is unknown
    // here. The larger of the two forms is therefore returned: 900 bytes for the shared form and
    // 5000 for the packed copy gives 5000. When the object cannot be packed, its 0 leaves the
    // shared size.
    const uint32_t full = kxCalcObjectCopySize(object, kFullCopyFlags);
    return full > size ? full : uint32_t(size);
}

// Builds the shared form first and falls back to a packed copy if a word fails to reach. The block
// must be 4-byte aligned and as large as kxCalcMaterialInstanceSize says for the same object and
// motion. Both forms answer 1; on -1 from the fallback the block may already be partly written and
// must not be used as a set.
int kxCopyMaterialInstance(void* block, const kxObject* object, const kxMotion* motion) {
    if (!block || !object || (reinterpret_cast<uintptr_t>(block) & 3) != 0)
        return -1;
    auto* bytes = static_cast<unsigned char*>(block);
    auto* set = static_cast<kxObject*>(block);
    // This looks up the block's address only, so it is fine on memory that has never held a set.
    // It must come before the header is overwritten, as releasing the buffers needs the old
    // contents.
    kxReleaseMaterialInstance(set); // a packed copy built here before

    std::memcpy(static_cast<void*>(set), object, kHeaderSize);
    const kxEntry* entries = object->materials.get();
    const int32_t count = entries && object->material_count > 0 ? object->material_count : 0;
    auto* copies = reinterpret_cast<kxEntry*>(bytes + kHeaderSize);
    // The header's words are set anew because their copied bits belong to the object's own
    // address. Apart from the materials, they point at the object's data, so the object must
    // outlive a shared set.
    bool ok = set->vertex_lists.set(object->vertex_lists.get()) &&
              set->index_lists.set(object->index_lists.get()) && set->nodes.set(object->nodes.get()) &&
              set->mesh_sets.set(object->mesh_sets.get()) && set->materials.set(count > 0 ? copies : nullptr);
    unsigned char* at = bytes + kHeaderSize + size_t(count) * sizeof(kxEntry);
    for (int32_t i = 0; ok && i < count; ++i) {
        copies[i].flags = entries[i].flags;
        if (Copied(object, i, motion)) {
            ok = CopyMaterial(at, entries[i], kxEntryMaterial(&entries[i])) && copies[i].record.set(at);
            at += PrivateSize(entries[i]);
        } else {
            // An unanimated material stays shared with the object, so writing to it through the
            // set would change the object too.
            ok = copies[i].record.set(entries[i].record.get());
        }
    }
    if (ok)
        return 1;
    // The words cannot reach the object: the set becomes a packed copy with buffers of its own.
    if (kxCalcObjectCopySize(object, kFullCopyFlags) == 0 ||
        kxCopyObject(block, const_cast<kxObject*>(object), kFullCopyFlags) == 0) {
        OxPrintError("kxCopyMaterialInstance: the block lies more than 2 GiB from the object");
        return -1;
    }
    // Listed only after the copy has succeeded, so that a release never meets a half-built set.
    g_full_copies.push_back(block);
    return 1;
}

int kxIsMaterialInstanceCopy(const kxObject* set) {
    for (const void* copy : g_full_copies)
        if (copy == set)
            return 1;
    return 0;
}

// Does nothing for a shared set, which owns no buffers. A packed copy must be released before its
// block is freed or reused for something else, because the list knows it by address alone.
void kxReleaseMaterialInstance(kxObject* set) {
    if (!set || !kxIsMaterialInstanceCopy(set))
        return;
    kxReleaseObjectBuffers(set);
    ForgetFullCopy(set);
}

// Restores the materials that the motion's channels name from the model, leaving the others
// untouched. It copies the blocks' contents and not the material headers, so the instance's words
// keep pointing at its own blocks.
void kxResetMaterialMotionTargets(kxObject* instance, const kxObject* model, const kxMotion* motion) {
    if (!instance || !model || !motion)
        return;
    const kxEntry* own = instance->materials.get();
    const kxEntry* source = model->materials.get();
    if (!own || !source)
        return;
    // The smaller count keeps both entry arrays in range if the two objects differ.
    const int32_t count =
        instance->material_count < model->material_count ? instance->material_count : model->material_count;
    for (int32_t i = 0; i < count; ++i) {
        if (!kxHasMaterialChannel(i, motion))
            continue;
        kxMaterial* to = kxEntryMaterial(&own[i]);
        const kxMaterial* from = kxEntryMaterial(&source[i]);
        // Equal pointers mean that the material is shared with the model, so there is nothing to
        // restore. The same test is made below for the blocks and stages.
        if (!to || !from || to == from)
            continue;
        kxColourBlock* to_colours = to->colours.get();
        const kxColourBlock* from_colours = from->colours.get();
        if (to_colours && from_colours && to_colours != from_colours)
            std::memcpy(static_cast<void*>(to_colours), from_colours, sizeof(kxColourBlock));
        kxStateBlock* to_states = to->states.get();
        const kxStateBlock* from_states = from->states.get();
        if (to_states && from_states && to_states != from_states)
            std::memcpy(static_cast<void*>(to_states), from_states, sizeof(kxStateBlock));
        kxTextureStage* to_stages = to->stages.get();
        const kxTextureStage* from_stages = from->stages.get();
        if (!to_stages || !from_stages || to_stages == from_stages)
            continue;
        const int32_t stages = StageCount(to) < StageCount(from) ? StageCount(to) : StageCount(from);
        // Going through CopyStage keeps the instance's run-time textures across resets.
        for (int32_t s = 0; s < stages; ++s)
            CopyStage(&to_stages[s], &from_stages[s]);
    }
}

// Checks the frame, restores the model's values, then applies the channels. Channels write into
// whatever material the instance's entry points at, so the instance should be built for this
// motion or with a null one; a material still shared with the model would be changed in the model.
void kxEvalMaterialMotion(kxObject* instance, const kxObject* model, const kxMotion* motion, float frame) {
    if (!instance || !model || !motion || !(motion->flags & KX_MOTION_MATERIAL))
        return;
    float checked = frame;
    // A rejected frame returns before the reset, so the instance keeps the values of its last
    // evaluation.
    if (!kxCheckMotionFrame(&checked, motion->flags, motion->start_frame, motion->end_frame, frame))
        return;
    // Resetting first means that a channel which writes nothing at this frame shows the model's
    // value, not one left from an earlier frame.
    kxResetMaterialMotionTargets(instance, model, motion);

    const kxMotionChannel* channels = motion->channels.get();
    const kxEntry* entries = instance->materials.get();
    if (!channels || !entries)
        return;
    // One cursor walks the channels alongside the materials, so the channels must be sorted by
    // rising material index. For channels of materials 0, 0 and 2, material 0 takes two, material
    // 1 none and material 2 the last. A channel with a lower index than the one before it would be
    // passed over.
    int32_t next = 0;
    for (int32_t m = 0; m < instance->material_count; ++m) {
        kxMaterial* material = kxEntryMaterial(&entries[m]);
        for (; next < motion->channel_count && kxGetMaterialChannelIndex(&channels[next]) <= m; ++next) {
            const kxMotionChannel* channel = &channels[next];
            // Such channels are skipped but still consumed, otherwise the cursor would stall and
            // later materials would get nothing.
            if (!material || kxGetMaterialChannelIndex(channel) != m)
                continue;
            // Each channel starts from the motion's checked frame, so an adjustment made for one
            // does not carry over to the next.
            float t = checked;
            if (!kxCheckChannelFrame(&t, motion, channel, checked, 1))
                continue;
            ApplyChannel(channel, t, material);
        }
    }
}

// ---- reading ------------------------------------------------------------------------------------

int kxValidateMaterialMotion(const kxChunkArea* area, const kxMotion* motion) {
    // The general check comes first and its failure code is passed on unchanged; the flags are
    // read only once it has accepted the motion.
    const int valid = kxValidateMotion(area, motion);
    if (valid != KX_MOTION_VALID)
        return valid;
    if (!(motion->flags & KX_MOTION_MATERIAL)) {
        OxPrintError("kxValidateMaterialMotion: not a material motion");
        return KX_MATERIAL_MOTION_NOT_MATERIAL;
    }
    return KX_MOTION_VALID;
}

// Answers 1 with the motion set, 0 when there is no area or no matching chunk, and otherwise the
// code of the failed search or check. The output stays null unless the motion is valid, and it is
// the found chunk itself, not a copy.
int kxReadMaterialMotion(const kxChunkArea* area, const kxMotion** motion) {
    *motion = nullptr;
    if (!area || !area->base)
        return 0;
    void* found = nullptr;
    void** const outputs[] = {&found};
    const int result = kxFindChunks(area, &KX_TAG_NZMA, outputs, 1);
    if (result < 0)
        return result;
    if (!found)
        return 0;
    const int valid = kxValidateMaterialMotion(area, static_cast<const kxMotion*>(found));
    if (valid != KX_MOTION_VALID)
        return valid;
    *motion = static_cast<const kxMotion*>(found);
    return 1;
}
