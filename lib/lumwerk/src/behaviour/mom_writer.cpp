/*
 * Packs behaviour parameters into byte vectors: a fixed head, then the array that a pointer word
 * in the head is linked to. The script and matrix builders write their heads word by word, the
 * other records copy a whole struct through MomBuildRecord, and command lists are serialised by
 * MomCommandBytes first. MomSampleBehaviours feeds sample structs to these builders and appends
 * the scene samples at the end. Nothing is kept between calls.
 */
#include "behaviour/mom_writer.h"

#include "behaviour/mom_goal.h"
#include "behaviour/mom_material.h"
#include "behaviour/mom_place.h"
#include "behaviour/mom_scene_writer.h"
#include "behaviour/mom_rotate.h"
#include "behaviour/mom_speed.h"
#include "behaviour/mom_swing.h"
#include "behaviour/mom_texture.h"
#include "behaviour/mom_translate.h"
#include "common/lwk_sgl_writer_records.h"
#include "kernel/lwk_command.h"

#include <cstring>
#include <iterator>
#include <utility>

std::vector<uint8_t> MomBuildRecord(const void* head, size_t headSize, size_t linkOffset, const void* array,
                                    size_t arrayBytes) {
    LwkRecordBlock b;
    b.AppendBytes(head, headSize);
    // Runs with or without an array, so a record that is only a head gets the same padding. It
    // comes before the append so that the padding lies between head and array.
    b.Align();
    // The whole 4-byte link word has to fit in the head: with a 20-byte head, offset 16 is
    // accepted and 17 is not. When the test fails the array is left out and the head's count stays
    // as given.
    if (arrayBytes != 0 && linkOffset + 4 <= headSize) {
        b.Link(linkOffset, b.AppendBytes(array, arrayBytes));
    }
    return b.Bytes();
}

std::vector<uint8_t> MomCommandBytes(const std::vector<LwkSpangleCommandBlock>& commands) {
    std::vector<uint8_t> bytes;
    for (const LwkSpangleCommandBlock& c : commands) {
        LwkAppendSpangleCommand(bytes, c);
    }
    return bytes;
}

MomMatrixTrack MomMakeMatrixTrack(int32_t kind, int32_t operation, float x, float y, float z) {
    MomMatrixTrack t;
    // Clears the whole object, including padding if there is any, because MomBuildMatrixParams
    // copies tracks into the record byte for byte.
    std::memset(&t, 0, sizeof(t));
    t.kind = kind;
    t.operation = operation;
    t.end = -1.0f;
    t.a[0] = x;
    t.a[1] = y;
    t.a[2] = z;
    return t;
}

std::vector<uint8_t> MomBuildMatrixParams(int32_t target, const std::vector<MomMatrixTrack>& tracks) {
    LwkRecordBlock b;
    b.AppendI32(target);
    b.AppendU32(uint32_t(tracks.size()));
    // Holds the word's place at offset 8, after target and count, until the offset of the tracks
    // is known; with no tracks it stays 0.
    const size_t link = b.AppendU32(0);
    if (!tracks.empty()) {
        const size_t first = b.AppendBytes(tracks.data(), tracks.size() * sizeof(MomMatrixTrack));
        b.Link(link, first);
    }
    return b.Bytes();
}

std::vector<uint8_t> MomBuildScriptParams(const std::vector<LwkSpangleCommandBlock>& commands, bool shared,
                                          bool runCommands, int32_t entry) {
    LwkRecordBlock b;
    const size_t link = b.AppendU32(0);
    b.AppendI32(int32_t(commands.size()));
    b.AppendU32(shared ? 1u : 0u);
    b.AppendU32(runCommands ? 1u : 0u);
    b.AppendI32(entry);
    if (!commands.empty()) {
        // Each command becomes 28 bytes, so two commands add 56 bytes behind the 20-byte head.
        const std::vector<uint8_t> bytes = MomCommandBytes(commands);
        b.Link(link, b.AppendBytes(bytes.data(), bytes.size()));
    }
    return b.Bytes();
}

std::vector<MomSample> MomSampleBehaviours() {
    std::vector<MomSample> out;
    auto add = [&](const char* name, uint32_t type, std::vector<uint8_t> params, bool material = false,
                   bool texture = false) { out.push_back(MomSample{name, type, std::move(params), material, texture}); };

    // A goal sequence: out to (10, 0, 0) eased over 30 frames, up to (10, 10, 0), for ever.
    MomMatrixGoalStep out1{};
    out1.goal[0] = 10;
    out1.duration = 30;
    out1.durationLow = -1;
    out1.easing = 1;
    out1.matrixIndex = -1;
    MomMatrixGoalStep up = out1;
    // The copy already holds goal[0] = 10 and the 30 frames, so only what differs is set; a change
    // to the first step's duration carries over to this one.
    up.goal[1] = 10;
    up.start = -1;
    up.easing = 0;
    // The 2 is the number of steps and has to be changed by hand with the list, because
    // MomBuildRecord writes the pointer word but not the count. A larger count would send a reader
    // past the last step.
    add("goal", MOM_MATRIX_GOAL_TYPE_ID,
        MomBuildRecord(MomMatrixGoalParams{{}, 2, -1, 0, -1, 0, 0, 0, 0, -1}, 0, std::vector<MomMatrixGoalStep>{out1, up}));
    // A speed sequence easing into a turn of 4 degrees a frame about Y.
    add("speed", MOM_MATRIX_SPEED_TYPE_ID,
        MomBuildRecord(MomMatrixSpeedParams{{}, 1, -1, 0, 1, 0, 0, -1}, 0,
                       std::vector<MomMatrixSpeedStep>{{{0, 4, 0, 0}, 1, 0, 0, 20, 1}}));
    add("erase", MOM_MATRIX_ERASE_TYPE_ID, MomBuildRecord(MomMatrixEraseParams{1, {0, 1, 0}}));
    // Rotation patterns: a spin for 60 frames, then a turn back to 0 about Z, then the spin again.
    MomChangeRotatePattern spin{};
    spin.speedHigh[2] = spin.speedLow[2] = 6;
    spin.duration = 60;
    // An index into the pattern array below: 1 is the turn back, whose own next of 0 leads to the
    // spin again. Reordering the array means renumbering both.
    spin.next = 1;
    MomChangeRotatePattern back{};
    back.mode = 2;
    back.axis = 2;
    back.speedHigh[2] = 3;
    back.next = 0;
    add("rotate", MOM_CHANGE_ROTATE_TYPE_ID,
        MomBuildRecord(MomChangeRotateParams{{}, 2, 0}, 0, std::vector<MomChangeRotatePattern>{spin, back}));
    add("scale", MOM_SCALE_PROPORTIONAL_TYPE_ID,
        MomBuildRecord(MomScaleProportionalParams{0, {1, 1, 1}, 0, {2, 1, 1}}));
    add("face", MOM_TURN_CAMERA_TYPE_ID, MomBuildRecord(MomTurnCameraParams{0, 0}));
    add("heading", MOM_TURN_DIRECTION_TYPE_ID, MomBuildRecord(MomTurnDirectionParams{2, 0, 1}));
    // A bounce from 20 that hides and shows its node again at every bounce.
    MomMoveBoundParams bounce{};
    bounce.commandCount = 1;
    bounce.height = 20;
    bounce.heightLow = -100001;
    bounce.speedLow = -100001;
    bounce.gravity = -0.5f;
    bounce.gravityLow = -100001;
    bounce.restitution = 0.6f;
    bounce.restitutionLow = -100001;
    bounce.commandsOnBounce = 1;
    add("bounce", MOM_MOVE_BOUND_TYPE_ID,
        MomBuildRecord(bounce, 0, MomCommandBytes({{LWK_CMD_SHOW_HIDE, 3, 0, 0, 0, 0, 0.0f}})));
    add("pendulum", MOM_MOVE_PENDULUM_TYPE_ID, MomBuildRecord(MomMovePendulumParams{4, 0, 8192, 0, 60, 0, 2, 0.9f}));
    add("line", MOM_PLACE_LINEAR_TYPE_ID, MomBuildRecord(MomPlaceLinearParams{{-10, 0, 0}, 0, {10, 0, 0}}));
    add("fan", MOM_PLACE_FAN_TYPE_ID, MomBuildRecord(MomPlaceFanParams{2, 0, 0, 8, 1}));
    add("table", MOM_PLACE_INDIVIDUAL_TYPE_ID,
        MomBuildRecord(MomPlaceIndividualParams{0, 2, {}}, 8,
                       std::vector<MomPlaceEntry>{{{0, 0, 0}, 0, {0, 0, 0}, 0, {1, 1, 1}, 0},
                                                  {{0, 4, 0}, 0, {0, 0, 45}, 0, {2, 2, 2}, 0}}));
    // A looping colour sequence: white to red to a wave between blue and green.
    const MomMaterialKey keys[] = {{0xFFFFFFFFu, 0, 0, 0, 0, -2, 1, 1, 30, -2},
                                   {0xFFFF0000u, 0, 0, 0, 0, -2, 2, 1, 30, -2},
                                   {0xFF0000FFu, 0xFF00FF00u, 0, 5, 20, -2, 1, 1, 60, -2}};
    // The link offset follows from the fields ahead of the pointer: four words here, hence 16, the
    // fourth being the key count of 3. The placement table has two words ahead of its pointer (8)
    // and the camera ramp one (4). The closing true asks for a material essence on the node.
    add("colours", MOM_MATERIAL_TYPE_ID,
        MomBuildRecord(MomMaterialParams{0, 0, -1, 3, {}, 0, 1, 0, -1, 0, 15}, 16,
                       std::vector<MomMaterialKey>(std::begin(keys), std::end(keys))),
        true);
    // A ramp by camera distance: white near, fading out far away.
    add("ramp", MOM_MATERIAL_INTERLOCKED_TYPE_ID,
        MomBuildRecord(MomMaterialInterlockedParams{2, {}, 0, 0, 0}, 4,
                       std::vector<MomRampPoint>{{0xFFFFFFFFu, 50}, {0x00FFFFFFu, 400}}),
        true);
    add("blend", MOM_BLEND_SET_TYPE_ID, MomBuildRecord(MomBlendSetParams{0, 1}), false, true);
    // A walk over the 16 cells of a 4 x 4 sheet, 4 frames a cell, looping.
    MomTexturePatternParams walk{};
    walk.columns = 4;
    walk.interval = 4;
    // Cells count from 0, so the last of 16 is 15; at 4 frames a cell one round takes 64 frames.
    walk.lastCell = 15;
    walk.loop = 1;
    walk.pattern = -1;
    add("cells", MOM_TEXTURE_PATTERN_TYPE_ID, MomBuildRecord(walk), false, true);
    add("uv", MOM_UV_SET_TYPE_ID, MomBuildRecord(MomUvSetParams{0, 2, {0, 0, 0.25f, 0}, 120, 0, 0, 0}), false, true);
    add("scroll", MOM_UV_SCROLL_TYPE_ID, MomBuildRecord(MomUvScrollParams{1, -1, 0, 0, {0.01f, 0}, {0, 0}}), false,
        true);
    for (MomSample& sample : MomSceneSampleBehaviours()) {
        out.push_back(std::move(sample));
    }
    return out;
}

std::vector<uint8_t> MomBuildMouseDragParams(float width, float height, int32_t baseId, bool lockY) {
    MomMouseDragParams p{};
    p.fieldId = -1;
    p.baseId = baseId;
    p.width = width;
    p.height = height;
    p.lockY = lockY ? 1 : 0;
    return MomBuildRecord(p);
}
