/*
 * Lays out spangle data blocks word by word as byte vectors, ready to hand to LwkSglWriter. The
 * builders rest on three append helpers that put each 32-bit word out low byte first, so in a
 * block that is only appended to, a field's offset is the number of bytes before it. The last two
 * functions fill LwkSglWriter records instead of bytes. No state is kept between calls.
 */
#include "common/lwk_sgl_writer_blocks.h"

#include <cstring>

// Shifting picks the bytes by value, so the result does not depend on the host's byte order:
// 0x12345678 gives 78 56 34 12.
void LwkAppendU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(value >> (8 * i)));
    }
}

void LwkAppendI32(std::vector<uint8_t>& out, int32_t value) {
    LwkAppendU32(out, uint32_t(value));
}

// Copies the bit pattern instead of converting the number: -1.0f goes out as 0xBF800000.
void LwkAppendF32(std::vector<uint8_t>& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    LwkAppendU32(out, bits);
}

// The call order is the layout, since nothing here writes at an explicit offset: a call moved,
// added or dropped shifts the fields after it. The 22 single words and the three notice values
// make 25 words, 100 bytes. The reserve only avoids regrowth; it neither sets nor checks the size.
std::vector<uint8_t> LwkBuildForesterParams(const LwkForesterParamsBlock& p) {
    std::vector<uint8_t> out;
    out.reserve(LWK_FORESTER_PARAMS_SIZE);
    LwkAppendU32(out, p.coreTypeId);     // 0
    LwkAppendU32(out, p.flags);          // 4
    LwkAppendF32(out, p.startDelay);     // 8
    LwkAppendF32(out, p.startDelayMax);  // 12
    LwkAppendF32(out, p.lifetime);       // 16
    LwkAppendF32(out, p.lifetimeMax);    // 20
    LwkAppendF32(out, p.end);            // 24
    LwkAppendF32(out, p.endMax);         // 28
    LwkAppendI32(out, p.perSpawn);       // 32
    LwkAppendI32(out, p.perSpawnMax);    // 36
    LwkAppendF32(out, p.interval);       // 40
    LwkAppendF32(out, p.intervalMax);    // 44
    LwkAppendU32(out, p.chance);         // 48
    LwkAppendI32(out, p.repeat);         // 52
    LwkAppendI32(out, p.repeatMax);      // 56
    LwkAppendF32(out, p.window);         // 60
    LwkAppendF32(out, p.windowMax);      // 64
    LwkAppendF32(out, p.freezeMargin);   // 68
    LwkAppendF32(out, p.hideMargin);     // 72
    LwkAppendF32(out, p.freezeDistance); // 76
    LwkAppendF32(out, p.hideDistance);   // 80
    LwkAppendI32(out, p.notice);         // 84
    for (int32_t v : p.noticeValues) {   // 88, 92, 96
        LwkAppendI32(out, v);
    }
    return out;
}

// The 12-byte head is copied over the front of a zeroed block, so the size stays 100 bytes. Word
// +8 is an integer here, where LwkBuildForesterParams puts a float.
std::vector<uint8_t> LwkBuildRootCoreParams(uint32_t coreTypeId, int32_t endMode) {
    std::vector<uint8_t> out(LWK_FORESTER_PARAMS_SIZE, 0);
    std::vector<uint8_t> head;
    LwkAppendU32(head, coreTypeId);
    LwkAppendU32(head, 0);
    LwkAppendI32(head, endMode);
    std::memcpy(out.data(), head.data(), head.size());
    return out;
}

void LwkAppendSpangleCommand(std::vector<uint8_t>& out, const LwkSpangleCommandBlock& c) {
    LwkAppendI32(out, c.kind);
    LwkAppendI32(out, c.target);
    LwkAppendI32(out, c.valueType);
    LwkAppendI32(out, c.nodeId);
    LwkAppendI32(out, c.a);
    LwkAppendI32(out, c.b);
    LwkAppendF32(out, c.c);
}

// No command count is added, so a reader has to find it in the header or elsewhere. Two header
// words and three commands give 8 + 3 * 28 = 92 bytes, the first command at +8.
std::vector<uint8_t> LwkBuildCommandBlock(const std::vector<uint32_t>& header,
                                          const std::vector<LwkSpangleCommandBlock>& commands) {
    std::vector<uint8_t> out;
    for (uint32_t w : header) {
        LwkAppendU32(out, w);
    }
    for (const LwkSpangleCommandBlock& c : commands) {
        LwkAppendSpangleCommand(out, c);
    }
    return out;
}

// A non-null pointer must reach 13 readable words, as no length is passed.
std::vector<uint8_t> LwkBuildTextureStateBlock(const int32_t* words) {
    static const int32_t kDefaults[13] = {0, 0, 6, 1, 1, 1, 1, 0, 0, -1, 0, -1, -1};
    const int32_t* w = words ? words : kDefaults;
    std::vector<uint8_t> out;
    for (int i = 0; i < 13; ++i) {
        LwkAppendI32(out, w[i]);
    }
    return out;
}

std::vector<uint8_t> LwkBuildRenderTextureData(int32_t width, int32_t height, int32_t format) {
    std::vector<uint8_t> out;
    LwkAppendI32(out, width);
    LwkAppendI32(out, height);
    LwkAppendI32(out, format);
    return out;
}

// The length is stored as it is, not added to the start: start 10 and length 5 give 10 and 5, not
// 15. A key of -1 becomes slot word 0xFFFFFFFF.
LwkSglWriter::Behaviour LwkMakeBehaviour(uint32_t typeId, int32_t key, float start, float length,
                                         const std::vector<uint8_t>& params) {
    LwkSglWriter::Behaviour b;
    b.typeId = typeId;
    b.slotWord = uint32_t(key);
    b.startFrame = start;
    b.endFrame = length;
    b.params = params;
    return b;
}

LwkSglWriter::State LwkMakeState(int32_t stateId, uint8_t flags, uint32_t carryOver, int32_t requiredState,
                                 int32_t followState,
                                 const std::vector<LwkSglWriter::Behaviour>& behaviours) {
    LwkSglWriter::State s;
    s.stateId = stateId;
    s.flags = flags;
    s.carryOver = carryOver;
    s.requiredState = requiredState;
    s.followState = followState;
    s.behaviours = behaviours;
    return s;
}
