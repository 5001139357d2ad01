// Builders of the parameter records of the binding, motion, trigger, particle, sender, collision,
// link, curve and shot-frame behaviours, for the spangle-data writer's behaviour lists: every
// field is the caller's, arrays follow the head and the pointer words are linked to them.
#pragma once

#include "behaviour/mom_arbiter_link.h"
#include "behaviour/mom_collision.h"
#include "behaviour/mom_coordinate.h"
#include "behaviour/mom_curve.h"
#include "behaviour/mom_motion_set.h"
#include "behaviour/mom_particle_assist.h"
#include "behaviour/mom_sender.h"
#include "behaviour/mom_shot_frame.h"
#include "behaviour/mom_trigger.h"
#include "behaviour/mom_writer.h"

#include "common/lwk_sgl_writer.h"

#include <string>
#include <vector>

// Entries of a coordinate binding; names[i], when given and not empty, becomes entry i's
// attachment name (the entry's own name word otherwise stays as it is).
std::vector<uint8_t> MomBuildCoordinateParams(const std::vector<MomCoordinateEntry>& entries,
                                              const std::vector<std::string>& names = {});
// The 9 bytes of a dimension conversion.
std::vector<uint8_t> MomBuildDimensionConvertParams(uint32_t direction, float depth, uint8_t flags);

// The head with its colour and size keys (the head's counts are its own).
std::vector<uint8_t> MomBuildParticleAssistParams(const MomParticleAssistParams& head,
                                                  const std::vector<MomMaterialKey>& colours,
                                                  const std::vector<MomSizeKey>& sizes);
std::vector<uint8_t> MomBuildSendParamParams(const MomSendParamParams& head,
                                             const std::vector<MomSendSegment>& segments);
std::vector<uint8_t> MomBuildVertexParams(const MomVertexParams& head, const std::vector<MomVertexKey>& keys);
// The head with its commands or rows.
std::vector<uint8_t> MomBuildChangeStateParams(const MomChangeStateParams& head,
                                               const std::vector<LwkSpangleCommandBlock>& commands);
std::vector<uint8_t> MomBuildEssenceSetParams(const MomEssenceSetParams& head,
                                              const std::vector<MomDistanceRow>& rows);

// A curve record: the head (whose curve pointer is at offset 20), the definitions, then each
// definition's keys (keys[i] for definition i; the definitions' counts are their own).
std::vector<uint8_t> MomBuildCurveParams(const MomCurveParams& head, const std::vector<MomCurveDef>& defs,
                                         const std::vector<std::vector<MomCurveKey>>& keys);
std::vector<uint8_t> MomBuildMaterialCurveParams(const MomMaterialCurveParams& head,
                                                 const std::vector<MomCurveDef>& defs,
                                                 const std::vector<std::vector<MomCurveKey>>& keys);
// A definition of the channel with `keys` keys, the interpolation and the repeat mode; limits 0
// to 255, clamped.
MomCurveDef MomMakeCurveDef(int32_t channel, int32_t keys, uint32_t interpolation = 1, uint32_t repeat = 0);
// A key with flat tangents.
MomCurveKey MomMakeCurveKey(float time, float value);

// A motion set: the head, its entries, then commands[i] as entry i's commands (the entries'
// counts are set from them when given).
std::vector<uint8_t>
MomBuildMotionSetParams(const MomMotionSetParams& head, std::vector<MomMotionEntry> entries,
                        const std::vector<std::vector<LwkSpangleCommandBlock>>& commands);

// Collision records with their command lists and input entries (counts set from the lists).
std::vector<uint8_t> MomBuildCollisionParams(MomCollisionParams head,
                                             const std::vector<LwkSpangleCommandBlock>& commands);
std::vector<uint8_t> MomBuildMouseCollisionParams(MomMouseCollisionParams head,
                                                  const std::vector<LwkSpangleCommandBlock>& enter,
                                                  const std::vector<LwkSpangleCommandBlock>& leave,
                                                  const std::vector<MomInputEntry>& buttons);
std::vector<uint8_t> MomBuildCursorCollisionParams(MomCursorCollisionParams head,
                                                   const std::vector<LwkSpangleCommandBlock>& start,
                                                   const std::vector<LwkSpangleCommandBlock>& end,
                                                   const std::vector<MomInputEntry>& inputs);

std::vector<uint8_t> MomBuildArbiterLinkParams(int32_t linkedCut,
                                               const std::vector<MomLinkCondition>& conditions,
                                               const std::vector<MomLinkAction>& actions);
// An empty cut of an arbiter file: its node id and cut number, whether the root's core starts
// it, and its last list (the arbiter links).
struct MomCutSpec {
    int32_t nodeId;
    int32_t number;
    bool start;
    std::vector<LwkSglWriter::Behaviour> last;
};
// An arbiter file: a tree root, an arbiter root (node 1) and the cuts under it.
std::vector<uint8_t> MomBuildArbiterFile(const std::vector<MomCutSpec>& cuts);
// Two cuts (node ids 10 and 11) each linking to the other after `frames` watched frames.
std::vector<uint8_t> MomSampleArbiterFile(int32_t frames);

// A shot-frame record of bindings.
std::vector<uint8_t> MomBuildShotFrameParams(const std::vector<MomShotBinding>& bindings);
// A binding of the float or integer kind from the source item to the target item.
MomShotBinding MomMakeShotBinding(uint32_t kind, uint32_t target, int32_t targetIndex, uint32_t source,
                                  int32_t sourceIndex);
// A shot-frame essence block whose first list holds one source item per track: the item names
// the member and its track (kind 8 items: 24-byte keys), the tracks written by `tracks`, whose
// offsets AddTrack answered.
struct MomShotSourceSpec {
    uint32_t member;
    size_t trackOffset;
};
std::vector<uint8_t> MomBuildShotFrameEssence(const std::vector<MomShotSourceSpec>& sources,
                                              const LwkTrackWriter& tracks);
// A work essence block whose record holds the colour, translation, scale and rotation (degrees).
std::vector<uint8_t> MomBuildWorkBlock(uint32_t colour, const float* translation, const float* scale,
                                       const float* rotation);

// Samples of the behaviours above for the sample effect, the tree fuzz seeds and the tests that
// run every type in a kernel tree (see MomSampleBehaviours).
std::vector<MomSample> MomSceneSampleBehaviours();
