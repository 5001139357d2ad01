/*
 * Turns plain structs and vectors into the byte records that behaviours and essences are loaded
 * from, and builds a whole cut file from such pieces. The common scheme copies a head first,
 * appends its arrays and links a pointer word in the head to each of them; nested records link
 * words inside array elements in the same way. A builder works in its own block and returns the
 * bytes, so nothing is shared between calls. Some builders take array counts from the vectors and
 * others from the caller's head, so check which applies before adding elements. The last function
 * feeds the builders with sample values.
 */
#include "behaviour/mom_scene_writer.h"

#include "common/esc_cut.h"
#include "common/esc_record.h"
#include "common/esc_vertex.h"
#include "common/lwk_math.h"
#include "common/lwk_sgl_writer_essences.h"
#include "common/lwk_sgl_writer_blocks.h"
#include "common/lwk_sgl_writer_records.h"
#include "kernel/lwk_core.h"

#include <cstring>

namespace {

// The head, then each array in turn, its pointer word (an offset in the head) linked to it.
struct Arrays {
    // Only a pointer and a size are held, with no copy, so the data must stay alive until Build
    // returns.
    struct Item {
        size_t link;
        const void* bytes;
        size_t size;
    };
    std::vector<Item> items;
    Arrays& Add(size_t link, const void* bytes, size_t size) {
        items.push_back({link, bytes, size});
        return *this;
    }
    template <typename T> Arrays& Add(size_t link, const std::vector<T>& v) {
        return Add(link, v.data(), v.size() * sizeof(T));
    }
};

// The head goes in first, so an offset inside it is also an offset in the block and Link can take
// it directly. An empty array appends nothing, and its pointer word keeps whatever the head held.
std::vector<uint8_t> Build(const void* head, size_t headSize, const Arrays& arrays) {
    LwkRecordBlock b;
    b.AppendBytes(head, headSize);
    b.Align();
    for (const Arrays::Item& i : arrays.items) {
        if (i.size != 0) {
            b.Link(i.link, b.AppendBytes(i.bytes, i.size));
            // Keeps the next array aligned whatever size this one had.
            b.Align();
        }
    }
    return b.Bytes();
}

} // namespace

// Lays out the count, a pointer word, the entries and then the names. Names pair with entries by
// index: surplus names are ignored, and an empty one leaves its entry's word as given. With no
// entries the result is just the count of 0 and a zero pointer.
std::vector<uint8_t> MomBuildCoordinateParams(const std::vector<MomCoordinateEntry>& entries,
                                              const std::vector<std::string>& names) {
    LwkRecordBlock b;
    b.AppendI32(int32_t(entries.size()));
    const size_t link = b.AppendU32(0);
    if (entries.empty()) {
        return b.Bytes();
    }
    const size_t first = b.AppendBytes(entries.data(), entries.size() * sizeof(MomCoordinateEntry));
    b.Link(link, first);
    for (size_t i = 0; i < names.size() && i < entries.size(); ++i) {
        if (!names[i].empty()) {
            // The name's pointer word lies 16 bytes into the entry. The + 1 copies the terminating
            // zero, and the Align after it is needed because text can end at any byte.
            b.Link(first + i * sizeof(MomCoordinateEntry) + 16,
                   b.AppendBytes(names[i].c_str(), names[i].size() + 1));
            b.Align();
        }
    }
    return b.Bytes();
}

// Written field by field as 4 + 4 + 1 bytes, with no alignment after the flag byte.
std::vector<uint8_t> MomBuildDimensionConvertParams(uint32_t direction, float depth, uint8_t flags) {
    LwkRecordBlock b;
    b.AppendU32(direction);
    b.AppendF32(depth);
    b.AppendBytes(&flags, 1);
    return b.Bytes();
}

// The head is copied as given. Its two key counts are not taken from the vectors, so the caller
// has to set them to match.
std::vector<uint8_t> MomBuildParticleAssistParams(const MomParticleAssistParams& head,
                                                  const std::vector<MomMaterialKey>& colours,
                                                  const std::vector<MomSizeKey>& sizes) {
    return Build(&head, sizeof(head), Arrays().Add(0, colours).Add(4, sizes));
}

// segmentCount also stays as the caller set it; only the pointer word at byte 20 is filled in.
std::vector<uint8_t> MomBuildSendParamParams(const MomSendParamParams& head,
                                             const std::vector<MomSendSegment>& segments) {
    return Build(&head, sizeof(head), Arrays().Add(20, segments));
}

std::vector<uint8_t> MomBuildVertexParams(const MomVertexParams& head,
                                          const std::vector<MomVertexKey>& keys) {
    return Build(&head, sizeof(head), Arrays().Add(4, keys));
}

// The vector from MomCommandBytes is a temporary, but it lives to the end of the return statement,
// by which time Build has copied it.
std::vector<uint8_t> MomBuildChangeStateParams(const MomChangeStateParams& head,
                                               const std::vector<LwkSpangleCommandBlock>& commands) {
    return Build(&head, sizeof(head), Arrays().Add(20, MomCommandBytes(commands)));
}

std::vector<uint8_t> MomBuildEssenceSetParams(const MomEssenceSetParams& head,
                                              const std::vector<MomDistanceRow>& rows) {
    return Build(&head, sizeof(head), Arrays().Add(16, rows));
}

namespace {

// Links on two levels: byte 20 of the head leads to the curve definitions, and byte 28 of each
// definition to its keys. Both curve heads can share this because both keep the pointer at byte
// 20. Definitions and key lists pair by index, and a definition without keys stays unlinked. Its
// keyCount is not compared with the list.
std::vector<uint8_t> CurveRecord(const void* head, size_t headSize, const std::vector<MomCurveDef>& defs,
                                 const std::vector<std::vector<MomCurveKey>>& keys) {
    LwkRecordBlock b;
    b.AppendBytes(head, headSize);
    if (defs.empty()) {
        return b.Bytes();
    }
    const size_t first = b.AppendBytes(defs.data(), defs.size() * sizeof(MomCurveDef));
    b.Link(20, first);
    for (size_t i = 0; i < defs.size() && i < keys.size(); ++i) {
        if (!keys[i].empty()) {
            b.Link(first + i * sizeof(MomCurveDef) + 28,
                   b.AppendBytes(keys[i].data(), keys[i].size() * sizeof(MomCurveKey)));
        }
    }
    return b.Bytes();
}

} // namespace

std::vector<uint8_t> MomBuildCurveParams(const MomCurveParams& head, const std::vector<MomCurveDef>& defs,
                                         const std::vector<std::vector<MomCurveKey>>& keys) {
    return CurveRecord(&head, sizeof(head), defs, keys);
}

std::vector<uint8_t> MomBuildMaterialCurveParams(const MomMaterialCurveParams& head,
                                                 const std::vector<MomCurveDef>& defs,
                                                 const std::vector<std::vector<MomCurveKey>>& keys) {
    return CurveRecord(&head, sizeof(head), defs, keys);
}

// The head is copied and the entries are taken by value, so the counts can be filled in without
// touching the caller's data. This has to happen before the bytes are appended, as later changes
// would not reach the block.
std::vector<uint8_t>
MomBuildMotionSetParams(const MomMotionSetParams& head, std::vector<MomMotionEntry> entries,
                        const std::vector<std::vector<LwkSpangleCommandBlock>>& commands) {
    MomMotionSetParams h = head;
    h.entryCount = int32_t(entries.size());
    // For two entries with command lists of 0 and 2, the first gets a count of 0 and keeps its
    // runCommands, and the second gets a count of 2 and runCommands 1. Entries beyond the end of
    // the list of commands keep both values.
    for (size_t i = 0; i < commands.size() && i < entries.size(); ++i) {
        entries[i].commandCount = int32_t(commands[i].size());
        entries[i].runCommands = commands[i].empty() ? entries[i].runCommands : 1u;
    }
    LwkRecordBlock b;
    b.AppendBytes(&h, sizeof(h));
    if (entries.empty()) {
        return b.Bytes();
    }
    const size_t first = b.AppendBytes(entries.data(), entries.size() * sizeof(MomMotionEntry));
    b.Link(32, first);
    for (size_t i = 0; i < commands.size() && i < entries.size(); ++i) {
        if (!commands[i].empty()) {
            const std::vector<uint8_t> bytes = MomCommandBytes(commands[i]);
            // The command pointer lies 84 bytes into each entry; an entry with no commands is left
            // unlinked.
            b.Link(first + i * sizeof(MomMotionEntry) + 84, b.AppendBytes(bytes.data(), bytes.size()));
        }
    }
    return b.Bytes();
}

std::vector<uint8_t> MomBuildCollisionParams(MomCollisionParams head,
                                             const std::vector<LwkSpangleCommandBlock>& commands) {
    // A count of 1 gives way to the real number of commands: with three it becomes 3, with none 0.
    // Another count is written just as the caller gave it.
    if (head.commandCount == 1 && commands.size() != 1) {
        head.commandCount = int32_t(commands.size());
    }
    return Build(&head, sizeof(head), Arrays().Add(0, MomCommandBytes(commands)));
}

// Whatever counts the head arrives with are replaced by the sizes of the three vectors, so the
// caller need not set them.
std::vector<uint8_t> MomBuildMouseCollisionParams(MomMouseCollisionParams head,
                                                  const std::vector<LwkSpangleCommandBlock>& enter,
                                                  const std::vector<LwkSpangleCommandBlock>& leave,
                                                  const std::vector<MomInputEntry>& buttons) {
    head.enterCount = int32_t(enter.size());
    head.leaveCount = int32_t(leave.size());
    head.buttonCount = int32_t(buttons.size());
    const std::vector<uint8_t> in = MomCommandBytes(enter);
    const std::vector<uint8_t> out = MomCommandBytes(leave);
    return Build(&head, sizeof(head), Arrays().Add(0, in).Add(4, out).Add(8, buttons));
}

// Follows the mouse builder's layout: three arrays linked from bytes 0, 4 and 8, with their counts
// taken from the vectors.
std::vector<uint8_t> MomBuildCursorCollisionParams(MomCursorCollisionParams head,
                                                   const std::vector<LwkSpangleCommandBlock>& start,
                                                   const std::vector<LwkSpangleCommandBlock>& end,
                                                   const std::vector<MomInputEntry>& inputs) {
    head.startCount = int32_t(start.size());
    head.endCount = int32_t(end.size());
    head.inputCount = int32_t(inputs.size());
    const std::vector<uint8_t> a = MomCommandBytes(start);
    const std::vector<uint8_t> b = MomCommandBytes(end);
    return Build(&head, sizeof(head), Arrays().Add(0, a).Add(4, b).Add(8, inputs));
}

// Each count sits just before its pointer word: conditions are counted at byte 8 and linked at 12,
// actions at 16 and 20. The empty braces are those pointer words, zero until linked and still zero
// for an empty list.
std::vector<uint8_t> MomBuildArbiterLinkParams(int32_t linkedCut,
                                               const std::vector<MomLinkCondition>& conditions,
                                               const std::vector<MomLinkAction>& actions) {
    MomArbiterLinkParams head{0, linkedCut, int32_t(conditions.size()), {}, int32_t(actions.size()), {}};
    return Build(&head, sizeof(head), Arrays().Add(12, conditions).Add(20, actions));
}

namespace {

// Returns the writer's own index for the new node. That index, not the id passed in, is what
// AddChild, SetTypeData and the other writer calls take.
uint32_t ForestNode(LwkSglWriter& w, uint32_t type, int32_t id, uint32_t flags,
                    const LwkForesterParamsBlock& p, const char* name) {
    const uint32_t n = w.AddNode(type, id, name);
    w.SetNodeWord(n, 8, flags);
    const std::vector<uint8_t> block = LwkBuildForesterParams(p);
    w.SetCoreRecord(n, block.data(), block.size());
    return n;
}

} // namespace

// Builds a tree of three levels: a top node, the arbiter node under it, and one node per cut under
// that. Each cut node gets its cut data and an essence with one default item. An empty list still
// gives a file with the two upper nodes.
std::vector<uint8_t> MomBuildArbiterFile(const std::vector<MomCutSpec>& cuts) {
    LwkSglWriter w;
    LwkForesterParamsBlock forever;
    forever.coreTypeId = LWK_CORE_FORESTER;
    const uint32_t t = ForestNode(w, 2, 0, 0, forever, "arbiter");
    LwkForesterParamsBlock arbiter;
    arbiter.coreTypeId = LWK_CORE_ARBITER;
    const uint32_t r = ForestNode(w, 5, 1, 1, arbiter, "cuts");
    const std::vector<uint8_t> rootData = LwkBuildArbiterRootData(-1);
    w.SetTypeData(r, rootData.data(), rootData.size());
    w.AddChild(t, r);
    for (const MomCutSpec& c : cuts) {
        // A forester core, whose state clock makes the links.
        LwkForesterParamsBlock p;
        p.coreTypeId = LWK_CORE_FORESTER;
        // Flag 1 marks a cut that starts by itself; the others wait for a link.
        p.flags = c.start ? 1 : 0;
        const uint32_t n = ForestNode(w, 6, c.nodeId, 0, p, "cut");
        const std::vector<uint8_t> data = LwkBuildCutData(c.number, -1, 0);
        w.SetTypeData(n, data.data(), data.size());
        LwkCutItemSpec empty;
        const std::vector<uint8_t> items = LwkBuildCutItemBlock({empty});
        w.AddEssence(n, ESC_ARBITER_CHUNK_TYPE_ID, items.data(), items.size());
        if (!c.last.empty()) {
            w.SetLastBehaviours(n, c.last);
        }
        w.AddChild(r, n);
    }
    return w.Finish();
}

// Makes two cuts that link to each other, so they can alternate without end. The frame count goes
// into the second field of each link's single condition, and only the first cut is marked to
// start.
std::vector<uint8_t> MomSampleArbiterFile(int32_t frames) {
    auto link = [frames](int32_t to) {
        return LwkMakeBehaviour(MOM_ARBITER_LINK_TYPE_ID, 1, 0, -1,
                                MomBuildArbiterLinkParams(to, {{1, frames, 0, 0}}, {{2, 0, 0, 0}}));
    };
    return MomBuildArbiterFile({{10, 1, true, {link(11)}}, {11, 2, false, {link(10)}}});
}

std::vector<uint8_t> MomBuildShotFrameParams(const std::vector<MomShotBinding>& bindings) {
    MomShotFrameParams head{int32_t(bindings.size()), {}};
    return Build(&head, sizeof(head), Arrays().Add(4, bindings));
}

MomShotBinding MomMakeShotBinding(uint32_t kind, uint32_t target, int32_t targetIndex, uint32_t source,
                                  int32_t sourceIndex) {
    // The braces zero the whole struct, so a field not set below reaches the record as zero and
    // not as leftover memory.
    MomShotBinding b{};
    b.kind = kind;
    b.target = target;
    b.targetIndex = targetIndex;
    b.source = source;
    b.sourceIndex = sourceIndex;
    return b;
}

// The head is three pairs of pointer and count, of which only the first, for the sources, is
// filled. All tracks must be added before this call, because their bytes are copied here in one
// piece.
std::vector<uint8_t> MomBuildShotFrameEssence(const std::vector<MomShotSourceSpec>& sources,
                                              const LwkTrackWriter& tracks) {
    LwkRecordBlock b;
    for (int i = 0; i < 3; ++i) {
        b.AppendU32(0);
        b.AppendI32(i == 0 ? int32_t(sources.size()) : 0);
    }
    if (sources.empty()) {
        return b.Bytes();
    }
    std::vector<MomShotSource> items(sources.size());
    for (size_t i = 0; i < sources.size(); ++i) {
        // The items are copied out as raw bytes, so padding is cleared along with the fields.
        std::memset(&items[i], 0, sizeof(MomShotSource));
        items[i].header = LwkRecordHeader(8);
        items[i].member = sources[i].member;
    }
    const size_t first = b.AppendBytes(items.data(), items.size() * sizeof(MomShotSource));
    b.Link(0, first);
    b.Align();
    const size_t at = b.AppendBytes(tracks.Bytes().data(), tracks.Bytes().size());
    for (size_t i = 0; i < sources.size(); ++i) {
        // trackOffset counts from the start of the track bytes, so their place in the block is
        // added: bytes put at 64 with an offset of 16 link to 80. Sources with the same offset
        // share one track.
        b.Link(first + i * sizeof(MomShotSource) + 8, at + sources[i].trackOffset);
    }
    return b.Bytes();
}

// translation, scale and rotation must each point to three floats. They start 16 bytes apart, at
// 16, 32 and 48; the word after each of the first two stays zero, and rotation ends the 60-byte
// record.
std::vector<uint8_t> MomBuildWorkBlock(uint32_t colour, const float* translation, const float* scale,
                                       const float* rotation) {
    LwkRecordBlock b;
    b.AppendU32(0);
    const size_t link = b.AppendU32(0);
    uint8_t record[60] = {};
    const uint32_t header = LwkRecordHeader(13);
    // Copied with memcpy because a byte array need not be aligned for wider writes.
    std::memcpy(record, &header, 4);
    std::memcpy(record + 12, &colour, 4);
    std::memcpy(record + 16, translation, 12);
    std::memcpy(record + 32, scale, 12);
    std::memcpy(record + 48, rotation, 12);
    b.Link(link, b.AppendBytes(record, sizeof(record)));
    return b.Bytes();
}

// The range is fixed at 0 to 255 whatever the channel. `keys` has to equal the length of the key
// list later passed for this curve, as CurveRecord does not count it. The rest stays zero,
// including the key pointer until it is linked.
MomCurveDef MomMakeCurveDef(int32_t channel, int32_t keys, uint32_t interpolation, uint32_t repeat) {
    MomCurveDef d{};
    d.channel = channel;
    d.interpolation = interpolation;
    d.repeat = repeat;
    d.maximum = 255;
    d.minimum = 0;
    d.keyCount = keys;
    return d;
}

MomCurveKey MomMakeCurveKey(float time, float value) {
    return MomCurveKey{time, value, 1, 0, 1, 0, 0};
}

std::vector<MomSample> MomSceneSampleBehaviours() {
    std::vector<MomSample> out;
    // Takes its vectors by value and moves them into the list, so the temporaries built in the
    // calls below are not copied again.
    auto add = [&](const char* name, uint32_t type, std::vector<uint8_t> params, bool material = false,
                   std::vector<std::pair<uint32_t, std::vector<uint8_t>>> essences = {}) {
        out.push_back(MomSample{name, type, std::move(params), material, false, std::move(essences)});
    };
    // A follower of the first sample node's position (node 20 of the sample effect).
    add("follow", MOM_COORDINATE_TYPE_ID, MomBuildCoordinateParams({{MOM_COORD_BIND, 20, 1, -1, {}}}));
    add("screen", MOM_DIMENSION_CONVERT_TYPE_ID, MomBuildDimensionConvertParams(0, 0.0f, 0));
    // Two motion entries played in turn for ever, the first looping twice, fading between them.
    MomMotionSetParams motions{};
    // entryCount is left out on purpose of this setup: MomBuildMotionSetParams takes it from the
    // entries.
    motions.repeats = -1;
    motions.randomSource = 2;
    motions.crossFade = 1;
    motions.fadeLength = 10;
    motions.attachIndex = -1;
    MomMotionEntry walk{};
    walk.speed = 1;
    walk.end = -1;
    walk.loops = 2;
    walk.positionConstraint = 7;
    walk.orientationConstraint = 7;
    // The copy carries over walk's end of -1 and both constraints; only the speed, start, loops
    // and wait differ.
    MomMotionEntry back = walk;
    back.speed = -0.5f;
    back.start = -1;
    back.loops = 0;
    back.endWait = 20;
    add("motions", MOM_MOTION_SET_TYPE_ID, MomBuildMotionSetParams(motions, {walk, back}, {}));
    // The second row begins at 200, where the first one stops, so the two distance ranges meet
    // without a gap.
    add("lod", MOM_ESSENCE_SET_TYPE_ID,
        MomBuildEssenceSetParams(MomEssenceSetParams{100, 0, 2, 2, {}}, {{0, 0, 200}, {0, 200, -1.0f}}));
    add("slow", MOM_TIME_RATE_TYPE_ID, MomBuildRecord(MomTimeRateParams{0.5f, 0}));
    // After 90 frames, once: the node changes to its state 0 again.
    add("trigger", MOM_CHANGE_STATE_TYPE_ID,
        MomBuildChangeStateParams(MomChangeStateParams{1, MOM_TRIGGER_TIME, 90, 0, 0, {}, 1},
                                  {{LWK_CMD_CHANGE_STATE, 3, 0, 0, 0, 0, 0.0f}}));
    // Particles from white to transparent red over their life, growing, over a 4 x 4 sheet.
    MomParticleAssistParams particles{};
    // Both counts have to match the two-element key lists passed below, since the builder does not
    // set them. lastCell is 15 because 4 x 4 cells are numbered from 0.
    particles.colorKeyCount = 2;
    particles.sizeKeyCount = 2;
    particles.colorMode = 3;
    particles.sizeMode = 3;
    particles.patternMode = 3;
    particles.columns = 4;
    particles.lastCell = 15;
    const MomMaterialKey white{0xFFFFFFFFu, 0, 0, 0, 0, -2, 1, 1, 30, -2};
    // Alpha is the top byte, FF in white and 00 here, so the particle fades out as it reddens.
    const MomMaterialKey red{0x00FF0000u, 0, 0, 0, 0, -2, 1, 1, 30, -2};
    add("particles", MOM_PARTICLE_ASSIST_TYPE_ID,
        MomBuildParticleAssistParams(particles, {white, red}, {{1, 1, 30}, {3, 3, 30}}));
    // A sine between -1 and 1 every 120 frames into the node's parameter 0.
    MomSendParamParams sine{};
    sine.endTime = -1;
    // Set by hand to match the single segment in the call below.
    sine.segmentCount = 1;
    sine.receivers = 3;
    add("sine", MOM_SEND_PARAM_TYPE_ID, MomBuildSendParamParams(sine, {{3, 1, -1, 120, 0, -1}}));
    add("seed", MOM_RANDOM_SEED_TYPE_ID, MomBuildRecord(MomRandomSeedParams{0, 5, 1}));
    // Vertex 0 of two between two corners, 30 frames each way, looping.
    const EscVertexData corners[2] = {{0, 0, 0xFFFFFFFFu, 0, 0, 0}, {1, 1, 0xFFFFFFFFu, 8, 8, 0}};
    const MomVertexKey low{{0, 0, 0}, 0, {0, 0, 0}, 0, 0, 1, 30};
    const MomVertexKey high{{0, 8, 0}, 0, {0, 0, 0}, 0, 0, 1, 30};
    // The two keys differ by 8 in the second position component and last 30 frames each, so a full
    // loop takes 60. `false` is spelled out only because the essences argument comes after it.
    add("vertex", MOM_VERTEX_TYPE_ID, MomBuildVertexParams({2, {}, 0, 1}, {low, high}), false,
        {{ESC_VERTEX_TYPE_ID, LwkBuildVertexBlock(std::vector<EscVertexData>(corners, corners + 2))}});
    // A turn about z over 60 frames, repeating, and a bob along y going back and forth.
    add("curve", MOM_CURVE_TYPE_ID,
        MomBuildCurveParams(MomCurveParams{2, {}, {}},
                            {MomMakeCurveDef(5, 2, 1, 1), MomMakeCurveDef(1, 2, 2, 2)},
                            {{MomMakeCurveKey(0, 0), MomMakeCurveKey(60, 360)},
                             {MomMakeCurveKey(0, 0), MomMakeCurveKey(30, 4)}}));
    // White fading in and out by its alpha channel.
    add("fade", MOM_MATERIAL_CURVE_TYPE_ID,
        MomBuildMaterialCurveParams(MomMaterialCurveParams{1, 0, 0, 0, 1003, {}},
                                    {MomMakeCurveDef(9, 2, 1, 2)},
                                    {{MomMakeCurveKey(0, 0), MomMakeCurveKey(60, 255)}}),
        true);
    // A shot frame moving the work record's z from 0 to 20 over 60 frames.
    LwkTrackWriter tracks;
    // The returned offset is kept because the essence below needs it to link its source to this
    // track. Each key is a pair of float bit patterns, the time and then the value.
    const size_t z = tracks.AddTrack(
        2, 1, 0, 0, {{LwkFloatToBits(0), LwkFloatToBits(0)}, {LwkFloatToBits(60), LwkFloatToBits(20)}});
    const float none[3] = {0, 0, 0};
    const float one[3] = {1, 1, 1};
    // The ids 0x340000 and 0x200000 have to be the same in the binding and in both transition
    // entries, or the transition would no longer name this binding. The work record starts with no
    // translation or rotation and a scale of 1.
    add("shot", MOM_SHOT_FRAME_TYPE_ID,
        MomBuildShotFrameParams({MomMakeShotBinding(2, 0x340000, 0, 0x200000, 0)}), true,
        {{ESC_SHOT_FRAME_TYPE_ID, MomBuildShotFrameEssence({{3, z}}, tracks)},
         {ESC_SGL_WORK_TYPE_ID, MomBuildWorkBlock(0xFFFFFFFFu, none, one, none)},
         // A transition whose step and item name the binding.
         {ESC_TRANSITION_TYPE_ID,
          LwkBuildTransitionBlock({{{{2, 0, 0x340000, 0x200000}}}}, {{{9, 0x340000, 0x200000}}})}});
    return out;
}
