// Material-motion payloads for KX chunk files.
#include "kx/kx_material_motion.h"

// The material kind is forced into the flags here, so callers need not pass it; their other flag
// bits go through unchanged.
kxMaterialMotionWriter::kxMaterialMotionWriter(uint32_t flags, float start_frame, float end_frame)
    : m_writer(flags | KX_MOTION_MATERIAL, start_frame, end_frame) {}

kxMotionChannelDesc kxMaterialMotionWriter::Desc(uint32_t kind, uint32_t material, uint32_t stage,
                                                 uint32_t key_flags, float active_from, float active_to,
                                                 float range_start, float range_end) {
    kxMotionChannelDesc desc{};
    desc.target_flags = kind;
    desc.key_flags = key_flags;
    // Stage kinds fold material and stage into one index; the other kinds store the bare material
    // number, and the stage argument has no effect.
    desc.target_index =
        (kind & KX_MATERIAL_CHANNEL_STAGE_KINDS) ? kxMaterialStageTarget(material, stage) : int32_t(material);
    desc.active_from = active_from;
    desc.active_to = active_to;
    desc.range_start = range_start;
    desc.range_end = range_end;
    return desc;
}
