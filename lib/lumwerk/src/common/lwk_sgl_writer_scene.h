// Builders of the parameter blocks of the scene-control node types (mask, null, feel window,
// camera, light, fog and sound) for LwkSglWriter, with working defaults, and
// LwkAddSceneSamples: one node of each with its essences, the tree the sample data, the fixtures
// and the fuzz seeds share.
#pragma once

#include "common/lwk_sgl_writer.h"
#include "common/lwk_sgl_writer_spangles.h"
#include "spangle/sgl_camera.h"
#include "spangle/sgl_light.h"
#include "spangle/sgl_mask.h"
#include "spangle/sgl_null.h"
#include "spangle/sgl_sound.h"
#include "kx/kx_g20/sgl_kx_object.h"

#include <cstdint>

// Corners (x0, y0) = (0, 0) to (x3, y3) = (64, 64) around a 64 x 64 square.
SglMaskData LwkDefaultMaskData();
LwkTypeBlock LwkBuildMaskBlock(const SglMaskData& data);
LwkTypeBlock LwkBuildNullBlock(int32_t preRunFrames);
// The one word a feel window must carry.
LwkTypeBlock LwkBuildFeelWindowBlock();
// A camera pushed around its subtree, field of view 60, near 1, far 10000, aspect 4/3, roll 0,
// without viewport or sources.
SglCameraData LwkDefaultCameraData();
LwkTypeBlock LwkBuildCameraBlock(const SglCameraData& data);
// A directional light on the first free record, pushed around its subtree, intensity 1.
SglLightData LwkDefaultLightData();
LwkTypeBlock LwkBuildLightBlock(const SglLightData& data);
// Linear fog (mode 3) from 100 to 1000.
SglFogData LwkDefaultFogData();
LwkTypeBlock LwkBuildFogBlock(const SglFogData& data);
LwkTypeBlock LwkBuildSoundBlock(int32_t mode, int32_t count, float interval);

// One placed instance of a model node, as its 76-byte file record holds it.
struct LwkKXInstance {
    float translation[3] = {0, 0, 0};
    float rotation[3] = {0, 0, 0}; // degrees
    float scale[3] = {1, 1, 1};
    int32_t motionIndex = 0;
    float speed = 1.0f;
    float startFrame = 0.0f;
    int32_t order = 0;
};
// Instance mode 0 (the model alone), view mode 0, draw flags 2, no projected texture (scale and
// bias as the object wrapper's defaults).
SglKXObjectData LwkDefaultKXObjectData();
// The instance records follow the block; its count word becomes their number unless it holds a
// negative count, and its pointer word points at them (0 for none).
LwkTypeBlock LwkBuildKXObjectBlock(const SglKXObjectData& head, const std::vector<LwkKXInstance>& instances);

// A model node below `parent` over the model and texture resources (and the motion resource
// unless it is negative), with empty morph and material motions, a white material and the block;
// answers the node.
uint32_t LwkAddKXObjectNode(LwkSglWriter& writer, uint32_t parent, int32_t nodeId, uint32_t modelResource,
                            uint32_t textureResource, int32_t motionResource, const LwkTypeBlock& block);

// The essences the node types look for: matrix essences (100) and a sound essence (500) over an
// embedded sound resource of four bytes.
void LwkAddMatrixEssences(LwkSglWriter& writer, uint32_t node, int32_t count);
void LwkAddSoundEssence(LwkSglWriter& writer, uint32_t node);

// The node indices LwkAddSceneSamples made.
struct LwkSceneSampleNodes {
    uint32_t camera, light, fog, null, nullChild, mask, feel, sound;
};
// A camera holding a light holding a fog, a null with a pre-run of 10 frames and one feel window
// child, a mask over a 4 x 4 white texture, a feel window and a sound node: ids firstId to
// firstId + 7, all below `parent`.
LwkSceneSampleNodes LwkAddSceneSamples(LwkSglWriter& writer, uint32_t parent, int32_t firstId);
