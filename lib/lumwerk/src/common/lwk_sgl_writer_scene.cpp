/*
 * Turns settings of scene-control nodes into type blocks and assembles such nodes, with their
 * essences, in an LwkSglWriter. The default functions return a plain struct that a caller may
 * adjust before passing it to the matching block builder. The node helpers add a node, hang it
 * below its parent, add its essences and then set its type block. Only the model block carries an
 * array behind its head, so only it records a pointer position for the writer.
 */
#include "common/lwk_sgl_writer_scene.h"

#include "common/esc_material.h"
#include "common/esc_matrix.h"
#include "common/esc_model.h"
#include "common/esc_motion.h"
#include "common/esc_texture.h"
#include "common/lwk_sgl_writer_blocks.h"
#include "common/esc_sound.h"
#include "common/lwk_sgl_writer_essences.h"

#include <cstddef>
#include <cstring>

SglMaskData LwkDefaultMaskData() {
    // The zeroed struct already gives corner 0 as (0, 0). The corners then run (0, 64), (64, 0),
    // (64, 64), in rows of two and not around the edge.
    SglMaskData d{};
    d.x1 = 0.0f, d.y1 = 64.0f;
    d.x2 = 64.0f, d.y2 = 0.0f;
    d.x3 = 64.0f, d.y3 = 64.0f;
    return d;
}

LwkTypeBlock LwkBuildMaskBlock(const SglMaskData& data) {
    return LwkPlainTypeBlock(data);
}

LwkTypeBlock LwkBuildNullBlock(int32_t preRunFrames) {
    return LwkPlainTypeBlock(SglNullData{preRunFrames});
}

LwkTypeBlock LwkBuildFeelWindowBlock() {
    return LwkPlainTypeBlock(uint32_t(0));
}

SglCameraData LwkDefaultCameraData() {
    SglCameraData d{};
    d.pushCamera = 1;
    d.fov = 60.0f;
    d.zNear = 1.0f;
    d.zFar = 10000.0f;
    d.aspect = 4.0f / 3.0f;
    // Nodes and indices are set to -1 because the zeros from the initialisation would be
    // valid-looking numbers, while the default camera has no sources.
    d.eyeNode = d.targetNode = -1;
    d.eyeIndex = d.targetIndex = -1;
    return d;
}

LwkTypeBlock LwkBuildCameraBlock(const SglCameraData& data) {
    return LwkPlainTypeBlock(data);
}

SglLightData LwkDefaultLightData() {
    SglLightData d{};
    d.number = -1;
    d.environment = 1;
    d.kind = SGL_LIGHT_DIRECTIONAL;
    d.intensity = 1.0f;
    d.rangeStart = 100.0f;
    d.rangeEnd = 1000.0f;
    return d;
}

LwkTypeBlock LwkBuildLightBlock(const SglLightData& data) {
    return LwkPlainTypeBlock(data);
}

SglFogData LwkDefaultFogData() {
    SglFogData d{};
    d.mode = 3;
    d.start = 100.0f;
    d.end = 1000.0f;
    d.density = 1.0f;
    return d;
}

LwkTypeBlock LwkBuildFogBlock(const SglFogData& data) {
    return LwkPlainTypeBlock(data);
}

LwkTypeBlock LwkBuildSoundBlock(int32_t mode, int32_t count, float interval) {
    return LwkPlainTypeBlock(SglSoundData{mode, count, interval});
}

SglKXObjectData LwkDefaultKXObjectData() {
    SglKXObjectData d{};
    d.projectionScale = 1.0006f;
    d.projectionBias = -0.0006f;
    return d;
}

LwkTypeBlock LwkBuildKXObjectBlock(const SglKXObjectData& head, const std::vector<LwkKXInstance>& instances) {
    LwkTypeBlock b = LwkPlainTypeBlock(head);
    // This pointer goes into b.bytes, which the resize in the loop below may move. All writes
    // through it must therefore happen before the first instance is appended.
    auto* d = reinterpret_cast<SglKXObjectData*>(b.bytes.data());
    if (d->instanceCount >= 0) {
        d->instanceCount = int32_t(instances.size());
    }
    // Drops whatever pointer value the caller's head carried, so a block without instances ends
    // with 0.
    d->instances = 0;
    if (instances.empty()) {
        return b;
    }
    const uint32_t at = uint32_t(b.bytes.size());
    // The word holds an offset from the start of the block, unlike the self-relative words of the
    // record blocks. Its position goes into b.pointers, which LwkSetTypeBlock hands to the writer.
    d->instances = at;
    b.pointers.push_back(uint32_t(offsetof(SglKXObjectData, instances)));
    for (const LwkKXInstance& i : instances) {
        // Nineteen words are the 76-byte record. Translation fills words 3 to 5, rotation 7 to 9,
        // scale 11 to 13 and the motion values 15 to 18; words 0 to 2, 6, 10 and 14 stay zero.
        uint32_t words[19] = {};
        std::memcpy(&words[3], i.translation, 12);
        std::memcpy(&words[7], i.rotation, 12);
        std::memcpy(&words[11], i.scale, 12);
        std::memcpy(&words[15], &i.motionIndex, 4);
        std::memcpy(&words[16], &i.speed, 4);
        std::memcpy(&words[17], &i.startFrame, 4);
        std::memcpy(&words[18], &i.order, 4);
        // Each record lands directly behind the last, so instance k starts at `at` + 76 * k.
        const size_t from = b.bytes.size();
        b.bytes.resize(from + sizeof words);
        std::memcpy(b.bytes.data() + from, words, sizeof words);
    }
    return b;
}

uint32_t LwkAddKXObjectNode(LwkSglWriter& w, uint32_t parent, int32_t nodeId, uint32_t modelResource,
                            uint32_t textureResource, int32_t motionResource, const LwkTypeBlock& block) {
    const uint32_t n = w.AddNode(SGL_KX_OBJECT_TYPE_ID, nodeId, "model");
    w.AddChild(parent, n);
    w.AddEntry(w.AddEssence(n, ESC_MODEL_TYPE_ID), modelResource, 1);
    const std::vector<uint8_t> state = LwkBuildTextureStateBlock(nullptr);
    w.AddEntry(w.AddEssence(n, ESC_TEXTURE_TYPE_ID, state.data(), state.size()), textureResource, 2);
    const std::vector<uint8_t> white = LwkBuildMaterialColorBlock(0xFFFFFFFFu);
    w.AddEssence(n, ESC_MATERIAL_TYPE_ID, white.data(), white.size());
    const int32_t motion = w.AddEssence(n, ESC_MOTION_TYPE_ID);
    // The motion essence is added in either case; a negative resource only leaves it without an
    // entry. The test must come before the cast, which would turn -1 into a huge index.
    if (motionResource >= 0) {
        w.AddEntry(motion, uint32_t(motionResource), 3);
    }
    w.AddEssence(n, ESC_MORPH_MOTION_TYPE_ID);
    w.AddEssence(n, ESC_MATERIAL_MOTION_TYPE_ID);
    LwkSetTypeBlock(w, n, block);
    return n;
}

void LwkAddMatrixEssences(LwkSglWriter& w, uint32_t node, int32_t count) {
    // A count of zero or less adds nothing.
    for (int32_t i = 0; i < count; ++i) {
        w.AddEssence(node, ESC_MATRIX_TYPE_ID);
    }
}

void LwkAddSoundEssence(LwkSglWriter& w, uint32_t node) {
    // A placeholder payload: the four letters hold no audio, they only give the entry a resource
    // to name.
    const uint8_t wave[4] = {'w', 'a', 'v', 'e'};
    const int32_t sound = w.AddEssence(node, ESC_SOUND_TYPE_ID);
    w.AddEntry(sound, w.AddEmbeddedResource(wave, sizeof wave, "se.wav", "se.wav"), 0);
}

LwkSceneSampleNodes LwkAddSceneSamples(LwkSglWriter& w, uint32_t parent, int32_t firstId) {
    LwkSceneSampleNodes n{};
    // Every node takes the next id, so the order of creation fixes the ids. With firstId 10 the
    // camera gets 10, the child of the null 14 and the sound 17.
    int32_t id = firstId;
    const std::vector<uint8_t> white = LwkBuildMaterialColorBlock(0xFFFFFFFFu);
    const std::vector<uint8_t> grey = LwkBuildMaterialColorBlock(0xFF808080u);

    SglCameraData camera = LwkDefaultCameraData();
    camera.viewportMode = 0;
    n.camera = w.AddNode(SGL_CAMERA_TYPE_ID, id++, "camera");
    w.AddChild(parent, n.camera);
    LwkAddMatrixEssences(w, n.camera, 3);
    LwkSetTypeBlock(w, n.camera, LwkBuildCameraBlock(camera));

    n.light = w.AddNode(SGL_LIGHT_TYPE_ID, id++, "light");
    w.AddChild(n.camera, n.light);
    // The light gets two material essences, white first and grey second; swapping the calls would
    // swap their order on the node.
    w.AddEssence(n.light, ESC_MATERIAL_TYPE_ID, white.data(), white.size());
    w.AddEssence(n.light, ESC_MATERIAL_TYPE_ID, grey.data(), grey.size());
    LwkSetTypeBlock(w, n.light, LwkBuildLightBlock(LwkDefaultLightData()));

    n.fog = w.AddNode(SGL_FOG_TYPE_ID, id++, "fog");
    w.AddChild(n.light, n.fog);
    w.AddEssence(n.fog, ESC_MATERIAL_TYPE_ID, grey.data(), grey.size());
    SglFogData fog = LwkDefaultFogData();
    // Both switches are zero in the default fog and are turned on just for this sample.
    fog.offWhenDestroyed = 1;
    fog.restoreClearColor = 1;
    LwkSetTypeBlock(w, n.fog, LwkBuildFogBlock(fog));

    n.null = w.AddNode(SGL_NULL_TYPE_ID, id++, "null");
    w.AddChild(parent, n.null);
    LwkSetTypeBlock(w, n.null, LwkBuildNullBlock(10));
    n.nullChild = w.AddNode(SGL_FEEL_WINDOW_TYPE_ID, id++, "under null");
    w.AddChild(n.null, n.nullChild);
    LwkSetTypeBlock(w, n.nullChild, LwkBuildFeelWindowBlock());

    n.mask = w.AddNode(SGL_MASK_TYPE_ID, id++, "mask");
    w.AddChild(parent, n.mask);
    // The inner call runs first and adds the texture resource, whose index the draw essences then
    // refer to.
    LwkAddDrawEssences(w, n.mask, 0xFFFFFFFFu, LwkAddSolidTexture(w, 4, 0xFFFFFFFFu, "mask.dds"));
    LwkSetTypeBlock(w, n.mask, LwkBuildMaskBlock(LwkDefaultMaskData()));

    n.feel = w.AddNode(SGL_FEEL_WINDOW_TYPE_ID, id++, "feel window");
    w.AddChild(parent, n.feel);
    LwkSetTypeBlock(w, n.feel, LwkBuildFeelWindowBlock());

    n.sound = w.AddNode(SGL_SOUND_TYPE_ID, id++, "sound");
    w.AddChild(parent, n.sound);
    LwkAddSoundEssence(w, n.sound);
    LwkSetTypeBlock(w, n.sound, LwkBuildSoundBlock(0, 3, 10.0f));
    return n;
}
