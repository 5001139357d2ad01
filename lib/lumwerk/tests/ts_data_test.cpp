// Cell-sprite images: the data block reader, the scene, crop-table and pack loaders over written
// images (good, refused and cut), and the key-frame track rules.
#include "utility/tessaly/ts_data.h"
#include "utility/tessaly/ts_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Tessaly;

// A scene with every element kind: two families (the second with a child cast), a quad face with
// patterns and texts, two banks (one stored with frame count 0) with keyed tracks.
CScene RichScene() {
    CScene scene;
    // All work on this reference is finished before the second family is added, so nothing here
    // depends on it outliving that call.
    CFamily& first = *scene.GetFamily(scene.AddFamily());
    CCast root;
    root.id = 7;
    root.x = 12.5f;
    root.faceId = 3;
    root.flags = 0x1F;
    root.user[1] = -4;
    // A reserved field gets a value too, so that the round trip shows it is carried along and not
    // cleared.
    root.reserved0 = 99;
    AddCast(first, root);
    // The face id 3 is the one the root cast names, while the returned value is the position in
    // the face list, which GetFace takes.
    const int32_t face = AddQuadFace(first, 3, 32, 16, {{1, 0}, {1, 1}}, 0x401);
    first.GetFaceList().GetFace(face)->text[0] = "caption";
    first.GetFaceList().GetFace(face)->corners[2] = CColor{1, 2, 3, 4};
    CFamily& second = *scene.GetFamily(scene.AddFamily());
    CCast parent;
    parent.id = 1;
    // This is a position in the family's cast list, not an id: the child has id 2 but sits at
    // index 1.
    parent.firstChild = 1;
    CCast child;
    child.id = 2;
    child.faceId = 5;
    AddCast(second, parent);
    AddCast(second, child);
    CAnimBank& bank = *scene.GetAnimBank(scene.AddAnimBank(60));
    // The motion carries the id of the first family's root cast. Its tracks cover float, colour
    // and integer keys, with Hermite, step and default kinds among them.
    CMotion& motion = AddMotion(bank, 7);
    motion.x.AddKey(0, 1.0f);
    motion.x.AddKey(30, 5.0f, kKeyHermite, 0.5f, -0.5f);
    motion.x.SetWrap(1);
    motion.color.AddKey(10, CColor{10, 20, 30, 40}, kKeyStep);
    SetPictureSelector(motion.pattern, 2);
    motion.user[2].AddKey(3, -9);
    scene.AddAnimBank(0);
    return scene;
}

// List 1 has a name and two rectangles; list 4 has neither, which covers the null name and the
// empty list. Several tests rely on these ids and on their order.
CTexCrops SampleCrops() {
    CTexCrops crops;
    AddCropList(crops, 1, "pictures", {{0, 0, 0.5f, 0.5f}, {0.5f, 0, 1, 0.5f}});
    AddCropList(crops, 4, nullptr, {});
    return crops;
}

// Copies `size` bytes to a heap block of exactly that size, so reading past it is caught.
std::unique_ptr<uint8_t[]> Exact(const std::vector<uint8_t>& image, size_t size) {
    // Size 0 still gets one byte of storage. The size must not exceed the image, since the copy
    // reads that many bytes from it.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size > 0 ? size : 1]);
    std::memcpy(copy.get(), image.data(), size);
    return copy;
}

// The payload size is the last 32-bit field of the 16-byte header. Only the statement changes, not
// the bytes that follow, so a test can make the two disagree. The image must hold a whole header.
void SetPayloadSize(std::vector<uint8_t>& image, int32_t size) { std::memcpy(image.data() + 12, &size, 4); }

TEST(TessalyBlock, HeaderChecks) {
    std::vector<uint8_t> payload(8, 0xAB);
    // A block opens when its stated size is not negative, is at most kMaxPayloadSize and fits in
    // the bytes given. The last row supplies all the bytes it states, so the size limit alone can
    // refuse it.
    struct Case {
        const char* name;
        int32_t statedSize;
        size_t actualPayload;
        bool opens;
    } cases[] = {
        {"exact", 8, 8, true},
        {"stated larger than given", 9, 8, false},
        {"negative", -1, 8, false},
        {"largest", kMaxPayloadSize, size_t(kMaxPayloadSize), true},
        {"one past largest", kMaxPayloadSize + 1, size_t(kMaxPayloadSize) + 1, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = WriteDataBlock("TEXC", std::vector<uint8_t>(8, 0));
        image.resize(size_t(kBlockHeaderSize) + c.actualPayload, 0);
        SetPayloadSize(image, c.statedSize);
        CDirectDataBlock block;
        EXPECT_EQ(block.Open(image.data(), image.size()), c.opens) << c.name;
        // A refused block must also report itself closed, so later readers cannot take it for
        // usable.
        EXPECT_EQ(block.IsOpen(), c.opens) << c.name;
    }
    std::vector<uint8_t> image = WriteDataBlock("SC", payload, 77);
    CDirectDataBlock block;
    // One byte less than a header is refused before any field counts.
    EXPECT_FALSE(block.Open(image.data(), 15));
    ASSERT_TRUE(block.Open(image.data(), image.size()));
    // Room for four characters and the terminator; a shorter tag comes back without padding.
    char tag[5];
    ASSERT_TRUE(block.GetTag(tag));
    EXPECT_STREQ(tag, "SC");
    EXPECT_EQ(block.GetHeaderValue(), 77);
    // The first byte belongs to the block's signature. The same object was open a moment ago, so
    // this also covers opening it again.
    image[0] = 'X';
    EXPECT_FALSE(block.Open(image.data(), image.size()));
}

TEST(TessalyBlock, ElementReadersStopAtTheLimit) {
    // By position: two 16-bit values at 0, a lone byte at 4, an empty string at 5 to 8, and at 9 a
    // string that states 3 characters but has only the 2 at 13 and 14. The payload ends at 15.
    std::vector<uint8_t> payload = {1, 0, 2, 0, 3, 'S', '>', 0, 0, 'S', '>', 3, 0, 'a', 'b'};
    std::vector<uint8_t> image = WriteDataBlock("X", payload);
    CDirectDataBlock block;
    ASSERT_TRUE(block.Open(image.data(), image.size()));
    uint16_t values[3] = {0, 0, 0};
    EXPECT_TRUE(block.ReadU16(values, 2));
    EXPECT_EQ(values[1], 2);
    block.Seek(4);
    int32_t wide = 0;
    block.Seek(13);
    EXPECT_FALSE(block.ReadS32(&wide, 1)); // two bytes left: copied, short
    EXPECT_EQ(block.GetPosition(), 15);
    EXPECT_TRUE(block.IsEnd());
    // Asking for no elements succeeds even at the end, while asking for one fails.
    EXPECT_TRUE(block.ReadS32(&wide, 0));
    EXPECT_FALSE(block.ReadS32(&wide, 1));
    // A seek past the payload stops at its end, 15.
    block.Seek(1000);
    EXPECT_EQ(block.GetPosition(), 15);
    // An empty string leaves the destination; a cut one fails.
    block.Seek(5);
    char* text = nullptr;
    EXPECT_TRUE(block.ReadString(&text));
    EXPECT_EQ(text, nullptr);
    // The empty string took four bytes, so this read starts at 9 and meets the string that is cut
    // short.
    EXPECT_FALSE(block.ReadString(&text));
    EXPECT_EQ(text, nullptr);
    block.Seek(9);
    char small[3];
    EXPECT_FALSE(block.ReadString(small, 3));
}

TEST(TessalyFormat, WrittenImagesReadBackAndRewriteTheSameBytes) {
    const CScene scene = RichScene();
    const std::vector<uint8_t> image = WriteScene(scene);
    ASSERT_FALSE(image.empty());
    CScene read(image.data(), image.size());
    // Equal bytes show that nothing written is lost or altered on the way through the reader. The
    // field checks below are still needed, as a field that both sides mishandled alike would pass
    // here.
    EXPECT_EQ(WriteScene(read), image);
    ASSERT_EQ(read.GetFamilyCount(), 2);
    // The bank added with a frame count of 0 reads back as 300; the other keeps its 60.
    EXPECT_EQ(read.GetAnimBank(1)->GetFrameCount(), 300);
    EXPECT_EQ(read.GetAnimBank(0)->GetFrameCount(), 60);
    const CFace* face = read.GetFamily(0)->GetFaceList().GetFace(0);
    EXPECT_EQ(face->drawFlags, 0x401);
    EXPECT_EQ(face->text[0], "caption");
    EXPECT_EQ(face->patterns.GetPattern(1)->cropId, 1);
    EXPECT_EQ(read.GetFamily(0)->GetCastList().GetCast(0)->reserved0, 99);
    EXPECT_EQ(read.GetFamily(1)->GetCastList().FindCastIndex(2), 1);
    EXPECT_EQ(read.GetAnimBank(0)->FindMotion(7)->x.GetKey(1)->kind, kKeyHermite);

    const CTexCrops crops = SampleCrops();
    const std::vector<uint8_t> cropImage = WriteTexCrops(crops);
    CTexCrops readCrops(cropImage.data(), cropImage.size());
    EXPECT_EQ(WriteTexCrops(readCrops), cropImage);
    EXPECT_STREQ(readCrops.GetCropList(0)->GetName(), "pictures");
    // A list written without a name comes back with a null name, not with an empty string.
    EXPECT_EQ(readCrops.GetCropList(1)->GetName(), nullptr);

    CScenePack pack;
    // The crop table takes entry 0 so that the scene lands in entry 1, because a scene in entry 0
    // is not found by name. The table itself is set through GetCrops, hence the null scene.
    pack.AddEntry(kPackCrops, "crops", nullptr);
    pack.GetCrops() = crops;
    pack.AddEntry(kPackScene, "Title", &scene);
    const std::vector<uint8_t> packImage = WriteScenePack(pack);
    CScenePack readPack(packImage.data(), packImage.size());
    EXPECT_EQ(WriteScenePack(readPack), packImage);
    // Names are matched without regard to case: the entry is stored as "Title".
    ASSERT_NE(readPack.FindScene("tITLE"), nullptr);
    EXPECT_EQ(readPack.FindScene("title")->GetFamilyCount(), 2);
    EXPECT_EQ(readPack.GetCrops().GetCount(), 2);
}

// A pack whose entries are given as (kind, name, data) and whose count field is `count`.
std::vector<uint8_t> PackImage(int32_t count, const std::vector<std::pair<int32_t, std::vector<uint8_t>>>& entries,
                               const char* firstName = "e", int32_t sizeDelta = 0) {
    std::vector<uint8_t> payload(4);
    std::memcpy(payload.data(), &count, 4);
    // An entry is the mark P>, its data size and kind as 32-bit values, its name as a marked
    // string, then the data. Writing the bytes by hand allows counts, kinds and sizes that the
    // pack writer is not asked for.
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::vector<uint8_t>& data = entries[i].second;
        const std::string name = i == 0 ? firstName : "e" + std::to_string(i);
        // The delta shifts the stated size of each entry but not its data: 1 makes the last entry
        // pass the payload, and minus the length minus 1 states a size of -1.
        const int32_t size = static_cast<int32_t>(data.size()) + sizeDelta;
        const int32_t kind = entries[i].first;
        payload.push_back('P');
        payload.push_back('>');
        payload.insert(payload.end(), reinterpret_cast<const uint8_t*>(&size), reinterpret_cast<const uint8_t*>(&size) + 4);
        payload.insert(payload.end(), reinterpret_cast<const uint8_t*>(&kind), reinterpret_cast<const uint8_t*>(&kind) + 4);
        payload.push_back('S');
        payload.push_back('>');
        // The length field has two bytes and the upper one is written as zero, so names here must
        // stay below 256 characters.
        payload.push_back(uint8_t(name.size()));
        payload.push_back(0);
        payload.insert(payload.end(), name.begin(), name.end());
        payload.insert(payload.end(), data.begin(), data.end());
    }
    return WriteDataBlock("TSPK", payload);
}

TEST(TessalyFormat, RefusedImages) {
    const std::vector<uint8_t> scene = WriteScene(RichScene());
    const std::vector<uint8_t> crops = WriteTexCrops(SampleCrops());
    {
        // A crop table handed to the scene loader reads nothing.
        CScene wrong(crops.data(), crops.size());
        EXPECT_EQ(wrong.GetFamilyCount(), 0);
        CTexCrops wrongCrops(scene.data(), scene.size());
        EXPECT_EQ(wrongCrops.GetCount(), 0);
    }
    // One bad entry refuses the whole pack, even after a good one, as in the row with kind 0x3333.
    // The last row labels scene bytes as a crop table, so the failure of the inner image has to
    // reach the pack.
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
        bool loads;
    } cases[] = {
        {"one scene", PackImage(1, {{kPackScene, scene}}), true},
        {"no entries", PackImage(0, {}), false},
        {"1025 entries", PackImage(1025, {{kPackScene, scene}}), false},
        {"fewer entries than counted", PackImage(2, {{kPackScene, scene}}), false},
        {"kind 0x3333", PackImage(2, {{kPackScene, scene}, {0x3333, scene}}), false},
        {"entry passing the payload", PackImage(1, {{kPackScene, scene}}, "e", 1), false},
        {"entry of negative size", PackImage(1, {{kPackScene, scene}}, "e", -int32_t(scene.size()) - 1), false},
        {"entry holding a bad image", PackImage(1, {{kPackCrops, scene}}), false},
    };
    for (const Case& c : cases) {
        CDirectDataBlock block;
        // Each image has a sound block header, so a refusal below comes from the pack loader and
        // not from Open.
        ASSERT_TRUE(block.Open(c.image.data(), c.image.size())) << c.name;
        CScenePack pack;
        EXPECT_EQ(pack.Load(block), c.loads) << c.name;
    }
    // A scene named only in entry 0 is not found by name.
    const std::vector<uint8_t> image = PackImage(2, {{kPackScene, scene}, {kPackCrops, crops}}, "hero");
    CScenePack pack(image.data(), image.size());
    // Both entries did load, so the null result of the name search is not the effect of a refused
    // pack.
    EXPECT_EQ(pack.GetEntryCount(), 2);
    EXPECT_EQ(pack.FindScene("hero"), nullptr);
    EXPECT_EQ(pack.GetCrops().GetCount(), 2);
}

TEST(TessalyFormat, CutImagesReadNothingPastTheCut) {
    const std::vector<uint8_t> full = WriteScene(RichScene());
    const std::vector<uint8_t> fullCrops = WriteTexCrops(SampleCrops());
    for (const std::vector<uint8_t>* source : {&full, &fullCrops}) {
        for (size_t cut = 0; cut < source->size(); ++cut) {
            // As cut (refused by the header) and with the payload size matching the cut.
            std::vector<uint8_t> image(*source);
            // Below 16 bytes there is no payload to state a size for, and both variants are then
            // the same short header.
            if (cut >= size_t(kBlockHeaderSize)) {
                SetPayloadSize(image, static_cast<int32_t>(cut) - kBlockHeaderSize);
            }
            // The cast gives both list elements one pointer type, which the braced list needs. The
            // untouched source states more than it has and stops at Open; the adjusted image opens
            // and makes the element readers meet the end.
            for (const std::vector<uint8_t>* bytes : {source, static_cast<const std::vector<uint8_t>*>(&image)}) {
                std::unique_ptr<uint8_t[]> copy = Exact(*bytes, cut);
                // The constructors load as well, so they run over the cut bytes even when Open
                // refuses them below.
                CScene scene(copy.get(), cut);
                CTexCrops crops(copy.get(), cut);
                CDirectDataBlock block;
                if (block.Open(copy.get(), cut)) {
                    EXPECT_FALSE(scene.Load(block)) << cut;
                    // The scene loader has moved the position, so the crop loader needs it back at
                    // the start of the payload.
                    block.Seek(0);
                    EXPECT_FALSE(crops.Load(block)) << cut;
                }
            }
        }
    }
    // A scene cut inside its second family keeps the first whole.
    std::vector<uint8_t> image(full);
    // The sum is 90, so with the further 140 the image ends at byte 230. The payload size is 230
    // less the 16-byte header, 214; a larger statement would be refused by Open.
    const size_t cut = 16 + 2 + 2 + 68 + 2;
    SetPayloadSize(image, int32_t(cut) - 16 + 140);
    CScene partial(image.data(), cut + 140);
    // The second family counts although its data breaks off. Banks follow the families in the
    // image, so none are reached.
    EXPECT_EQ(partial.GetFamilyCount(), 2);
    EXPECT_EQ(partial.GetFamily(0)->GetFaceList().GetCount(), 1);
    EXPECT_EQ(partial.GetAnimBankCount(), 0);
}

TEST(TessalyModel, LookupsOutsideTheirRange) {
    // The indexes below are the first ones out of range: the scene has two families and two banks,
    // and its first family has one cast.
    const CScene scene = RichScene();
    EXPECT_EQ(scene.GetFamily(-1), nullptr);
    EXPECT_EQ(scene.GetFamily(2), nullptr);
    EXPECT_EQ(scene.GetAnimBank(2), nullptr);
    EXPECT_EQ(scene.GetFamily(0)->GetCastList().GetCast(1), nullptr);
    EXPECT_EQ(scene.GetFamily(0)->GetCastList().FindCastIndex(123), -1);
    EXPECT_EQ(scene.GetFamily(0)->GetFaceList().FindFaceIndex(123), -1);
    EXPECT_EQ(scene.GetAnimBank(0)->FindMotion(123), nullptr);
    const CTexCrops crops = SampleCrops();
    EXPECT_EQ(crops.FindCropList(9), nullptr);
    EXPECT_EQ(crops.FindCropListIndex(4), 1);
    // Rectangle lookups answer a missing entry with a zero rectangle, where the other lookups give
    // null or -1.
    const CRect zero = {0, 0, 0, 0};
    EXPECT_EQ(crops.GetCropList(0)->GetRectById(5), zero);
    EXPECT_EQ(crops.GetCropList(0)->GetRect(2), zero);
    EXPECT_EQ(crops.GetCropList(1)->GetRect(0), zero);
}

// One row of the float table. The kind applies to every key of the row, and the keys are added
// without slopes.
struct FloatCase {
    const char* name;
    std::vector<std::pair<int32_t, float>> keys; // frame, value
    int32_t kind;
    bool wrap;
    float frame;
    float expected;
};

TEST(TessalyTracks, FloatRules) {
    // Wrapping repeats the span between the first and last key: with keys at 10 and 30, frame 45
    // is 15 past the end and becomes 25, while 30 itself stays. The Hermite quarter is 10 * (3 *
    // 0.0625 - 2 * 0.015625) = 1.5625. With an unknown kind no segment answers, so the last key's
    // value remains.
    const FloatCase cases[] = {
        {"one key", {{5, 3.0f}}, kKeyLinear, false, 100.0f, 3.0f},
        {"one key wrapping", {{5, 3.0f}}, kKeyLinear, true, 100.0f, 3.0f},
        {"before the first key", {{10, 2.0f}, {20, 4.0f}}, kKeyLinear, false, 0.0f, 2.0f},
        {"on a key", {{10, 2.0f}, {20, 4.0f}}, kKeyLinear, false, 10.0f, 2.0f},
        {"linear", {{10, 2.0f}, {20, 4.0f}}, kKeyLinear, false, 15.0f, 3.0f},
        {"past the last key", {{10, 2.0f}, {20, 4.0f}}, kKeyLinear, false, 50.0f, 4.0f},
        {"step", {{10, 2.0f}, {20, 4.0f}}, kKeyStep, false, 19.5f, 2.0f},
        {"wrap 45 as 25", {{10, 0.0f}, {30, 20.0f}}, kKeyLinear, true, 45.0f, 15.0f},
        {"wrap keeps the fraction", {{10, 0.0f}, {30, 20.0f}}, kKeyLinear, true, 45.5f, 15.5f},
        {"on the last key, wrapping", {{10, 0.0f}, {30, 20.0f}}, kKeyLinear, true, 30.0f, 20.0f},
        {"hermite without slopes", {{0, 0.0f}, {10, 10.0f}}, kKeyHermite, false, 5.0f, 5.0f},
        {"hermite quarter", {{0, 0.0f}, {10, 10.0f}}, kKeyHermite, false, 2.5f, 1.5625f},
        {"unknown kind passes to the next segment", {{0, 0.0f}, {10, 10.0f}, {20, 30.0f}}, 9, false, 5.0f, 30.0f},
    };
    for (const FloatCase& c : cases) {
        CKeyFrameFloat track;
        track.SetWrap(c.wrap ? 1 : 0);
        for (const auto& key : c.keys) {
            track.AddKey(key.first, key.second, c.kind);
        }
        // No row expects -1, so a track that returns true without writing its result is noticed.
        float out = -1.0f;
        ASSERT_TRUE(track.Evaluate(&out, c.frame)) << c.name;
        EXPECT_FLOAT_EQ(out, c.expected) << c.name;
    }
    CKeyFrameFloat empty;
    float out = 7.0f;
    // An empty track reports failure and leaves the caller's value as it was.
    EXPECT_FALSE(empty.Evaluate(&out, 1.0f));
    EXPECT_EQ(out, 7.0f);
}

TEST(TessalyTracks, IntTruncatesAndColourSkipsHermite) {
    CKeyFrameInt track;
    track.AddKey(0, 0);
    track.AddKey(4, 3);
    // Frames 1 to 3 give 0.75, 1.5 and 2.25, which are cut to 0, 1 and 2 and not rounded.
    const int32_t expected[] = {0, 0, 1, 2, 3};
    for (int32_t f = 0; f <= 4; ++f) {
        int32_t out = -1;
        ASSERT_TRUE(track.Evaluate(&out, float(f)));
        EXPECT_EQ(out, expected[f]) << f;
    }
    // A Hermite segment on a colour track is evaluated through the following linear segment,
    // extrapolating backwards from its start.
    CKeyFrameColor color;
    color.AddKey(0, CColor{0, 0, 0, 0}, kKeyHermite);
    color.AddKey(10, CColor{100, 100, 100, 100}, kKeyLinear);
    color.AddKey(20, CColor{200, 150, 100, 50}, kKeyLinear);
    CColor out = {};
    ASSERT_TRUE(color.Evaluate(&out, 5.0f));
    // Frame 5 is half a segment before key 10, so each channel is the value at 10 less half its
    // change up to 20: 100 - 50, 100 - 25, 100 - 0 and 100 + 25. The key at 0 plays no part.
    EXPECT_EQ(out, (CColor{50, 75, 100, 125}));
    ASSERT_TRUE(color.Evaluate(&out, 15.0f));
    EXPECT_EQ(out, (CColor{150, 125, 100, 75}));
}

TEST(TessalyTracks, PatternRules) {
    CTexCrops crops;
    AddCropList(crops, 10, "a", {{0, 0, 1, 1}, {0, 0, 2, 2}});
    AddCropList(crops, 20, "b", {{4, 4, 8, 8}});
    // A track value is an index into this list, and each pattern names a crop list by id and a
    // rectangle in it by index. So value 2 leads to list 20, which is at index 1, and its
    // rectangle 0.
    CPatternList patterns;
    patterns.Append(CPattern{10, 0});
    patterns.Append(CPattern{10, 1});
    patterns.Append(CPattern{20, 0});
    patterns.Append(CPattern{99, 0}); // no such list
    // The position relative to the keys decides how a bad pattern is answered. An index outside
    // the list gives false past the last key but true before the first, both leaving the outputs
    // alone. An absent crop list gives its id, 99, between keys and -1 past the last one.
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> keys;
        int32_t kind;
        float frame;
        bool result;
        int32_t list;
        CRect rect;
    } cases[] = {
        {"first key", {{5, 2}}, kKeyStep, 0.0f, true, 1, {4, 4, 8, 8}},
        {"past the last key", {{0, 0}, {1, 1}}, kKeyStep, 3.0f, true, 0, {0, 0, 2, 2}},
        {"past the last, pattern outside", {{0, 0}, {1, 7}}, kKeyStep, 3.0f, false, -5, {9, 9, 9, 9}},
        {"first key, pattern outside", {{5, 7}}, kKeyStep, 0.0f, true, -5, {9, 9, 9, 9}},
        {"step", {{0, 2}, {10, 0}}, kKeyStep, 5.0f, true, 1, {4, 4, 8, 8}},
        {"absent list keeps its id", {{0, 3}, {10, 0}}, kKeyStep, 5.0f, true, 99, {9, 9, 9, 9}},
        {"linear between crops", {{0, 0}, {10, 1}}, kKeyLinear, 5.0f, true, 0, {0, 0, 1.5f, 1.5f}},
        {"past the last, absent list", {{0, 3}}, kKeyStep, 5.0f, true, -1, {9, 9, 9, 9}},
    };
    for (const Case& c : cases) {
        CKeyFrameInt track;
        for (const auto& key : c.keys) {
            track.AddKey(key.first, key.second, c.kind);
        }
        // The starting values 9 and -5 show which outputs a call left untouched.
        CRect rect = {9, 9, 9, 9};
        int32_t list = -5;
        EXPECT_EQ(track.EvaluatePattern(&rect, &list, &crops, &patterns, c.frame), c.result) << c.name;
        EXPECT_EQ(list, c.list) << c.name;
        EXPECT_EQ(rect, c.rect) << c.name;
    }
    CKeyFrameInt track;
    track.AddKey(0, 0);
    CRect rect = {};
    int32_t list = 0;
    // Without a crop table or a pattern list there is nothing to resolve the key against, so the
    // call fails although the track has a key.
    EXPECT_FALSE(track.EvaluatePattern(&rect, &list, nullptr, &patterns, 0.0f));
    EXPECT_FALSE(track.EvaluatePattern(&rect, &list, &crops, nullptr, 0.0f));
}

} // namespace

namespace {

// With TESSALY_FUZZ_SEED_DIR set, the written images are also kept there as the loader fuzzer's
// seeds (a leading byte picks the loader: 0 scene, 1 crop table, 2 pack).
TEST(TessalyFormat, FuzzSeeds) {
    const CScene scene = RichScene();
    CScenePack pack;
    pack.AddEntry(kPackCrops, "crops", nullptr);
    pack.GetCrops() = SampleCrops();
    pack.AddEntry(kPackScene, "scene", &scene);
    // The loader byte has to match the kind of image beside it, since it is all that tells the
    // reader of a seed which loader to run.
    const struct {
        const char* name;
        uint8_t loader;
        std::vector<uint8_t> image;
    } seeds[] = {
        {"scene", 0, WriteScene(scene)},
        {"crops", 1, WriteTexCrops(SampleCrops())},
        {"pack", 2, WriteScenePack(pack)},
    };
    const char* folder = std::getenv("TESSALY_FUZZ_SEED_DIR");
    for (const auto& seed : seeds) {
        ASSERT_FALSE(seed.image.empty()) << seed.name;
        // Without the folder the test still checks that each image can be written; only the files
        // are skipped.
        if (folder == nullptr) {
            continue;
        }
        const std::string path = std::string(folder) + "/" + seed.name;
        // Binary mode keeps the bytes as they are and replaces an earlier seed. The folder must
        // already exist, as fopen does not create it.
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr) << path;
        std::fputc(seed.loader, file);
        std::fwrite(seed.image.data(), 1, seed.image.size(), file);
        std::fclose(file);
    }
}

} // namespace
