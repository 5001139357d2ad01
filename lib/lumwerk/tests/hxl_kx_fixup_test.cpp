// Fix-up and chunk finders of the model glue over images built with the model library's writers.
#include "kx/kx_g20/hxl_kx_chunks.h"

#include "kx/kx_camera_writer.h"
#include "kx/kx_file_writer.h"
#include "kx/kx_light.h"
#include "kx/kx_material_motion.h"
#include "kx/kx_morph_writer.h"
#include "kx/kx_motion_writer.h"
#include "kx/kx_object_writer.h"
#include "kx/kx_texture_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// A 4-byte aligned copy of a file.
struct Image {
    // Rounding up by one word leaves one to four zero bytes behind the file, so 36 bytes take 10
    // words. The exact length is kept in size, and that is what the finders are given.
    std::vector<uint32_t> words;
    size_t size = 0;
    explicit Image(const std::vector<unsigned char>& bytes) : words(bytes.size() / 4 + 1, 0), size(bytes.size()) {
        std::memcpy(words.data(), bytes.data(), bytes.size());
    }
    unsigned char* bytes() { return reinterpret_cast<unsigned char*>(words.data()); }
    // Data position 0 is therefore words[8], and the spoilers below reach the first chunk's head
    // through words[8 + n]. It holds only while the writer places the data area at byte 32.
    unsigned char* base() { return bytes() + 32; } // the writer's data offset
    // Copies size bytes, not the whole word buffer, so a test that shortens size compares only the
    // bytes it passes to the finder.
    std::vector<unsigned char> Snapshot() { return std::vector<unsigned char>(bytes(), bytes() + size); }
};

// A one-node object with one vertex list of three positions.
kxObjectDesc SmallModel() {
    kxObjectDesc desc;
    desc.nodes.assign(1, kxMakeNode());
    kxVertexListDesc list;
    list.format = 0x1;
    // 36 bytes are three vertices of 12 bytes each. The fix-up test relies on this when it expects
    // a vertex_count of 3.
    list.vertices.assign(36, 0);
    desc.vertex_lists.push_back(list);
    return desc;
}

// The object writer takes no tag, so the chunk has to be opened first. The returned position is
// compared directly with what a finder reports, as it is for the other Write helpers whose result
// is kept.
uint32_t WriteModel(kxChunkWriter* w) {
    w->BeginChunk(KX_TAG_NZOB);
    return kxWriteObject(w, SmallModel());
}

uint32_t WriteTexList(kxChunkWriter* w) {
    const kxTexListEntryDesc entry{"wall.dds", 0, 0, 0, 0, 0};
    return kxWriteTexList(w, &entry, 1);
}

// Tag and kind are independent arguments here, so the caller has to pair them, such as KX_TAG_NZMC
// with KX_MOTION_CAMERA.
uint32_t WriteMotion(kxChunkWriter* w, uint32_t tag, uint32_t kind) {
    return kxMotionWriter(kind | KX_MOTION_CLAMP, 0, 10).Write(w, tag);
}

uint32_t WriteMaterialMotion(kxChunkWriter* w) {
    return kxMaterialMotionWriter(KX_MOTION_CLAMP, 0, 10).Write(w);
}

// The block size is asked for with the same type constant that is written. Changing the type means
// changing the block struct and both uses of the constant together.
uint32_t WriteCamera(kxChunkWriter* w) {
    kxCameraLookAtUp block{};
    return kxWriteCameraData(w, KX_TAG_NZCA, KX_CAMERA_LOOKAT_UP, &block, kxCameraBlockSize(KX_CAMERA_LOOKAT_UP));
}

uint32_t WriteLight(kxChunkWriter* w) {
    kxLightDesc light{};
    return kxWriteCameraData(w, KX_TAG_NZLI, KX_LIGHT_PARALLEL, &light, kxGetLightDescSize(KX_LIGHT_PARALLEL));
}

// Framing only: a head, the payload word and an opaque payload.
uint32_t WriteOpaque(kxChunkWriter* w, uint32_t tag) {
    // The payload is 16 bytes that no typed writer has shaped, so a finder can locate it only by
    // the chunk's tag and framing. Append's result is the payload position the tests expect.
    w->BeginChunk(tag);
    const uint32_t payload[4] = {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
    return w->Append(payload, sizeof payload);
}

// Each of the two targets carries one list, which matches the single vertex list of SmallModel.
// MorphTargetsAgainstTheirModel depends on that match and on the target count of 2.
uint32_t WriteMorphTargets(kxChunkWriter* w) {
    kxMorphSetDesc set;
    set.targets.resize(2);
    set.targets[0].lists.resize(1);
    set.targets[1].lists.resize(1);
    return kxWriteMorphSet(w, set, KX_TAG_NZMT);
}

// What one finder call fetched: data-area positions of its outputs (-1 for null) and its result.
struct Found {
    int result = 0;
    std::vector<int64_t> positions;
};

using Finder = std::function<Found(Image&, bool copy)>;

// Null needs a value of its own because 0 is a legitimate offset from the base. Pointers into an
// image and into a copy become comparable numbers, since each is measured from the start of its
// own data area.
int64_t PositionOf(const void* output, const unsigned char* base) {
    return output == nullptr ? -1 : int64_t(static_cast<const unsigned char*>(output) - base);
}

// Runs a one-output finder in place or in copy form; positions are relative to the data area used.
template <typename T, typename InPlace, typename Copy>
Finder One(InPlace inPlace, Copy copy) {
    // The callables are captured by value because the resulting Finder lives in a namespace-scope
    // constant, long after this call has returned.
    return [inPlace, copy](Image& image, bool copied) {
        Found found;
        // Starting from a non-null pointer shows whether the finder wrote its output at all: an
        // untouched one gives a position that matches neither -1 nor an expected payload.
        T* output = reinterpret_cast<T*>(1);
        if (copied) {
            // Sized from the whole file, which also holds the header and offset list, so it has
            // room for the data area alone. The copy starts at the destination's first byte
            // without a header, which is why the destination itself is the base below.
            std::vector<uint32_t> destination(image.size / 4 + 1);
            found.result = copy(&output, image.bytes(), image.size, destination.data(), destination.size() * 4);
            found.positions.push_back(PositionOf(output, reinterpret_cast<unsigned char*>(destination.data())));
        } else {
            // The flag starts false on each call, so the image passed in must not have been fixed
            // up before. Running two in-place finders over one Image through this wrapper would
            // relocate its slots twice.
            bool fixedUp = false;
            found.result = inPlace(&output, image.bytes(), image.size, &fixedUp);
            found.positions.push_back(PositionOf(output, image.base()));
        }
        return found;
    };
}

// The two-output counterpart of One. Both outputs are measured against the same base, and the
// finder's result covers the pair as a whole.
template <typename A, typename B, typename InPlace, typename Copy>
Finder Two(InPlace inPlace, Copy copy) {
    return [inPlace, copy](Image& image, bool copied) {
        Found found;
        A* a = reinterpret_cast<A*>(1);
        B* b = reinterpret_cast<B*>(1);
        const unsigned char* base = image.base();
        // Declared outside the branch so that the copied payloads are still alive when the
        // positions are computed at the end.
        std::vector<uint32_t> destination(image.size / 4 + 1);
        if (copied) {
            found.result = copy(&a, &b, image.bytes(), image.size, destination.data(), destination.size() * 4);
            // In copy form the outputs point into the destination, so the base moves from the
            // image's data area to the destination's start.
            base = reinterpret_cast<unsigned char*>(destination.data());
        } else {
            bool fixedUp = false;
            found.result = inPlace(&a, &b, image.bytes(), image.size, &fixedUp);
        }
        found.positions = {PositionOf(a, base), PositionOf(b, base)};
        return found;
    };
}

// The lambdas take auto parameters and leave the concrete pointer types to the template arguments
// of Two, whose order must match the finder's output order: camera first, motion second.
const Finder kCameraPair = Two<kxCameraData, kxMotion>(
    [](auto* a, auto* b, void* i, size_t s, bool* f) { return HxlKxFindCameraPair(a, b, i, s, f); },
    [](auto* a, auto* b, const void* i, size_t s, void* d, size_t c) {
        return HxlKxFindCameraPairCopy(a, b, i, s, d, c);
    });
const Finder kLightPair = Two<kxLightData, kxMotion>(
    [](auto* a, auto* b, void* i, size_t s, bool* f) { return HxlKxFindLightPair(a, b, i, s, f); },
    [](auto* a, auto* b, const void* i, size_t s, void* d, size_t c) {
        return HxlKxFindLightPairCopy(a, b, i, s, d, c);
    });
const Finder kModel = Two<kxObject, kxTexListData>(
    [](auto* a, auto* b, void* i, size_t s, bool* f) { return HxlKxFindModel(a, b, i, s, f); },
    [](auto* a, auto* b, const void* i, size_t s, void* d, size_t c) { return HxlKxFindModelCopy(a, b, i, s, d, c); });
const Finder kCamera = One<kxCameraData>(HxlKxFindCamera, HxlKxFindCameraCopy);
const Finder kLight = One<kxLightData>(HxlKxFindLight, HxlKxFindLightCopy);
const Finder kMotion = One<kxMotion>(HxlKxFindMotion, HxlKxFindMotionCopy);
const Finder kMaterialMotion = One<kxMotion>(HxlKxFindMaterialMotion, HxlKxFindMaterialMotionCopy);
const Finder kMorphMotion = One<kxMotion>(HxlKxFindMorphMotion, HxlKxFindMorphMotionCopy);
// The in-place finder also accepts a model as a further argument. A default argument is lost when
// a function is passed as a pointer, so a lambda makes the call and lets the default apply.
const Finder kMorphTargets = One<kxMorphSet>(
    [](kxMorphSet** o, void* i, size_t s, bool* f) { return HxlKxFindMorphTargets(o, i, s, f); },
    [](kxMorphSet** o, const void* i, size_t s, void* d, size_t c) { return HxlKxFindMorphTargetsCopy(o, i, s, d, c); });
// These three payloads have no type here, so the output is a void pointer and only its position is
// compared.
const Finder kNzme = One<void>(HxlKxFindNzme, HxlKxFindNzmeCopy);
const Finder kNznn = One<void>(HxlKxFindNznn, HxlKxFindNznnCopy);
const Finder kNznt = One<void>(HxlKxFindNznt, HxlKxFindNzntCopy);

// The position lists from build must have as many entries as the finder has outputs: two for a
// pair or model finder, one for the others.
struct Case {
    const char* name;
    // Writes the chunks and answers the positions the two forms should find ([0] in place, [1] copy).
    std::function<std::vector<std::vector<int64_t>>(kxChunkWriter*)> build;
    Finder finder;
};

int64_t P(uint32_t position) {
    return int64_t(position);
}

} // namespace

// Each case writes its own file and runs its finder over it twice, once per form. The table
// records where the forms differ: when a tag repeats, some in-place finders keep the last payload
// while the copy keeps the first.
TEST(HxlKxFinders, TableOfImages) {
    const Case cases[] = {
        {"first chunk NEND", [](kxChunkWriter*) { return std::vector<std::vector<int64_t>>{{-1, -1}, {-1, -1}}; },
         kCameraPair},
        {"NZMC before NZCA sets the motion only",
         [](kxChunkWriter* w) {
             // The camera comes after the motion and is expected as -1 in both forms, so the
             // pair's walk ends at NZMC. A camera has to precede its motion to be found.
             const int64_t motion = P(WriteMotion(w, KX_TAG_NZMC, KX_MOTION_CAMERA));
             WriteCamera(w);
             return std::vector<std::vector<int64_t>>{{-1, motion}, {-1, motion}};
         },
         kCameraPair},
        {"NZCA then NZMC",
         [](kxChunkWriter* w) {
             // The positions are taken in separate statements because the writer appends in call
             // order, and that order is what the case tests.
             const int64_t camera = P(WriteCamera(w));
             const int64_t motion = P(WriteMotion(w, KX_TAG_NZMC, KX_MOTION_CAMERA));
             return std::vector<std::vector<int64_t>>{{camera, motion}, {camera, motion}};
         },
         kCameraPair},
        {"two NZCA: the first",
         [](kxChunkWriter* w) {
             const int64_t first = P(WriteCamera(w));
             WriteCamera(w);
             return std::vector<std::vector<int64_t>>{{first}, {first}};
         },
         kCamera},
        {"two NZMA: the last in place, the first in the copy",
         [](kxChunkWriter* w) {
             // With two chunks of one tag, the in-place walk goes on and overwrites its output,
             // while the copy's walk stops at the first match.
             const int64_t first = P(WriteMaterialMotion(w));
             const int64_t second = P(WriteMaterialMotion(w));
             return std::vector<std::vector<int64_t>>{{second}, {first}};
         },
         kMaterialMotion},
        {"NZMO then NZMC: the last of either in place, the first in the copy",
         [](kxChunkWriter* w) {
             // One finder answers to both tags, so the rule of last in place and first in copy
             // applies across NZMO and NZMC together, not per tag.
             const int64_t node = P(WriteMotion(w, KX_TAG_NZMO, KX_MOTION_NODE));
             const int64_t camera = P(WriteMotion(w, KX_TAG_NZMC, KX_MOTION_CAMERA));
             return std::vector<std::vector<int64_t>>{{camera}, {node}};
         },
         kMotion},
        {"lights: both walk on in place; NZML ends the copy's walk",
         [](kxChunkWriter* w) {
             // In place, the second light replaces the first even though NZML lies between them.
             // The copy stops at NZML and so keeps the first light. The camera pair differs: its
             // walk ends at the motion in both forms.
             const int64_t first = P(WriteLight(w));
             const int64_t motion = P(WriteMotion(w, KX_TAG_NZML, KX_MOTION_LIGHT));
             const int64_t second = P(WriteLight(w));
             return std::vector<std::vector<int64_t>>{{second, motion}, {first, motion}};
         },
         kLightPair},
        {"two NZLI: the first",
         [](kxChunkWriter* w) {
             // The single-light finder stops at the first NZLI in both forms, unlike the in-place
             // light pair above.
             const int64_t first = P(WriteLight(w));
             WriteLight(w);
             return std::vector<std::vector<int64_t>>{{first}, {first}};
         },
         kLight},
        {"model: a list after the object counts in place only",
         [](kxChunkWriter* w) {
             // Two lists surround the object so that each form has a different one to report. The
             // copy ends at the object and can only know the earlier list; the in-place walk
             // continues and lets the later list replace it.
             const int64_t before = P(WriteTexList(w));
             const int64_t object = P(WriteModel(w));
             const int64_t after = P(WriteTexList(w));
             return std::vector<std::vector<int64_t>>{{object, after}, {object, before}};
         },
         kModel},
        {"two NZMM: the last in place, the first in the copy",
         [](kxChunkWriter* w) {
             const int64_t first = P(WriteMotion(w, KX_TAG_NZMM, KX_MOTION_MORPH));
             const int64_t second = P(WriteMotion(w, KX_TAG_NZMM, KX_MOTION_MORPH));
             return std::vector<std::vector<int64_t>>{{second}, {first}};
         },
         kMorphMotion},
        {"NZMT holds a morph set",
         [](kxChunkWriter* w) {
             // The model chunk in front must be stepped over by tag. No model is handed to the
             // finder, so the set is not compared with it here.
             WriteModel(w);
             const int64_t set = P(WriteMorphTargets(w));
             return std::vector<std::vector<int64_t>>{{set}, {set}};
         },
         kMorphTargets},
        {"NZME, NZNN and NZNT by framing (NZME)",
         [](kxChunkWriter* w) {
             const int64_t first = P(WriteOpaque(w, KX_TAG_NZME));
             WriteOpaque(w, KX_TAG_NZME);
             return std::vector<std::vector<int64_t>>{{first}, {first}};
         },
         kNzme},
        {"NZNN",
         [](kxChunkWriter* w) {
             // The neighbours carry other tags on both sides, so a finder that matched on framing
             // alone would report the wrong payload.
             WriteOpaque(w, KX_TAG_NZME);
             const int64_t nn = P(WriteOpaque(w, KX_TAG_NZNN));
             WriteOpaque(w, HXL_KX_TAG_NZNT);
             return std::vector<std::vector<int64_t>>{{nn}, {nn}};
         },
         kNznn},
        {"NZNT",
         [](kxChunkWriter* w) {
             WriteOpaque(w, KX_TAG_NZNN);
             const int64_t nt = P(WriteOpaque(w, HXL_KX_TAG_NZNT));
             return std::vector<std::vector<int64_t>>{{nt}, {nt}};
         },
         kNznt},
        {"a tag that is absent",
         [](kxChunkWriter* w) {
             // A file without the tag is not an error: the output becomes null and the result
             // stays non-negative.
             WriteCamera(w);
             return std::vector<std::vector<int64_t>>{{-1}, {-1}};
         },
         kMaterialMotion},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kxChunkWriter writer;
        const std::vector<std::vector<int64_t>> expected = c.build(&writer);
        const std::vector<unsigned char> file = writer.Build();
        // This holds for the first case too, whose builder writes nothing: the writer still
        // produces a file with its end chunk.
        ASSERT_FALSE(file.empty());
        for (int form = 0; form < 2; ++form) {
            SCOPED_TRACE(form == 0 ? "in place" : "copy");
            // Each form gets its own image because the in-place run rewrites pointer slots, and
            // the copy form must start from the bytes as written.
            Image image(file);
            const Found found = c.finder(image, form == 1);
            // Not a count, since the table includes cases where nothing is found. A negative
            // result would mean that the image was refused.
            EXPECT_GE(found.result, 0);
            EXPECT_EQ(found.positions, expected[size_t(form)]);
        }
    }
}

// Refused images: every output null, the bytes as they were unless the fix-up ran, the flag as the
// bytes are.
TEST(HxlKxFinders, RefusedImagesGiveNullOutputs) {
    kxChunkWriter writer;
    WriteCamera(&writer);
    // The position is kept so that the last refusal can reach into this payload and damage it
    // without touching the chunk framing.
    const uint32_t motion = WriteMotion(&writer, KX_TAG_NZMC, KX_MOTION_CAMERA);
    const std::vector<unsigned char> file = writer.Build();

    struct Refusal {
        const char* name;
        // Left null for the truncations, which only shorten the size.
        std::function<void(Image&)> spoil;
        size_t cut; // bytes removed from the end
        // True where the header and offset list are sound and only the later walk or payload check
        // refuses. By then the slots have been rewritten, so the flag has to stay set even though
        // the call fails.
        bool fixedUpAfter;
    } refusals[] = {
        {"truncated before the offset list", nullptr, 20, false},
        {"truncated inside the header", nullptr, file.size() - 16, false},
        {"offset list past the end", [](Image& i) { i.words[5] = uint32_t(i.size); }, 0, false},
        {"data offset past the offset list", [](Image& i) { i.words[3] = i.words[5] + 4; }, 0, false},
        // The fix-up accepts it (no slot is wrong); the walk then meets a payload outside the area.
        {"payload offset past the data area", [](Image& i) { i.words[8 + 2] = 0x7FFFFFF0u; }, 0, true},
        {"chunk body past the data area", [](Image& i) { i.words[8 + 1] = 0x00FFFFF0u; }, 0, true},
        // A motion payload whose channel count runs off the area fails its own check.
        {"motion payload that fails its check",
         [motion](Image& i) {
             // Motion is a position in the data area, so it is added to base() and not to bytes().
             // The chunk's head remains valid, and the fix-up and the walk both get as far as this
             // payload.
             uint32_t* words = reinterpret_cast<uint32_t*>(i.base() + motion);
             words[3] = 0x7FFFFFFFu; // channel count
         },
         0, true},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        Image image(file);
        // Only the reported size shrinks; the words keep the full file. A cut of file.size() - 16
        // leaves 16 bytes, half of the 32 that precede the data area.
        image.size -= r.cut;
        // Calling an empty std::function throws, so the truncation rows have to skip this.
        if (r.spoil) {
            r.spoil(image);
        }
        const std::vector<unsigned char> before = image.Snapshot();
        kxCameraData* camera = reinterpret_cast<kxCameraData*>(1);
        kxMotion* cameraMotion = reinterpret_cast<kxMotion*>(1);
        bool fixedUp = false;
        EXPECT_LT(HxlKxFindCameraPair(&camera, &cameraMotion, image.bytes(), image.size, &fixedUp), 0);
        EXPECT_EQ(camera, nullptr);
        EXPECT_EQ(cameraMotion, nullptr);
        EXPECT_EQ(fixedUp, r.fixedUpAfter);
        // Once the fix-up has run, the slots hold relocated values and the image legitimately
        // differs from its snapshot, so the bytes are compared only when it was refused earlier.
        if (!r.fixedUpAfter) {
            EXPECT_EQ(image.Snapshot(), before);
        }
        // Called again through the same flag, the image is not fixed up a second time.
        const std::vector<unsigned char> after = image.Snapshot();
        EXPECT_LT(HxlKxFindCameraPair(&camera, &cameraMotion, image.bytes(), image.size, &fixedUp), 0);
        EXPECT_EQ(image.Snapshot(), after);
        // The copy form refuses the same images without touching them.
        Image fresh(file);
        // Rebuilt from the file with the same cut and damage, because the first image may already
        // have been fixed up by the in-place calls.
        fresh.size -= r.cut;
        if (r.spoil) {
            r.spoil(fresh);
        }
        const std::vector<unsigned char> source = fresh.Snapshot();
        // Large enough for the complete, uncut file, so a refusal comes from the image and not
        // from a lack of room.
        std::vector<uint32_t> destination(file.size() / 4 + 1);
        EXPECT_LT(HxlKxFindCameraPairCopy(&camera, &cameraMotion, fresh.bytes(), fresh.size, destination.data(),
                                          destination.size() * 4),
                  0);
        EXPECT_EQ(camera, nullptr);
        EXPECT_EQ(cameraMotion, nullptr);
        EXPECT_EQ(fresh.Snapshot(), source);
    }
}

TEST(HxlKxFinders, NotAChunkImageOrNoFlag) {
    kxChunkWriter writer;
    WriteCamera(&writer);
    Image image(writer.Build());
    const std::vector<unsigned char> before = image.Snapshot();
    kxCameraData* camera = reinterpret_cast<kxCameraData*>(1);
    // Without a flag the finder could not record a fix-up, so it returns its own error code before
    // changing a byte, and still nulls the output.
    EXPECT_EQ(HxlKxFindCamera(&camera, image.bytes(), image.size, nullptr), HXL_KX_ERROR_FLAG);
    EXPECT_EQ(camera, nullptr);
    EXPECT_EQ(image.Snapshot(), before);

    // Changing the first byte makes the data something other than a chunk image. That counts as
    // nothing found: the result is 0 and not negative, the flag stays false and the data size is
    // 0.
    image.bytes()[0] = 'X';
    bool fixedUp = false;
    EXPECT_EQ(HxlKxFindCamera(&camera, image.bytes(), image.size, &fixedUp), 0);
    EXPECT_FALSE(fixedUp);
    EXPECT_EQ(HxlKxDataSize(image.bytes(), image.size), 0u);
    // A null image of size 0 gets the same answer as foreign data.
    EXPECT_EQ(HxlKxFindCamera(&camera, nullptr, 0, &fixedUp), 0);
}

// Every copy finder over one image that holds every tag: the source stays byte-identical.
TEST(HxlKxFinders, CopyFormLeavesTheSourceUntouched) {
    kxChunkWriter writer;
    // The writing order matters. The copy finders stop early, so the texture list must precede the
    // object, the camera its NZMC and the light its NZML, or the check for non-null positions
    // below would fail.
    WriteTexList(&writer);
    WriteModel(&writer);
    WriteCamera(&writer);
    WriteMotion(&writer, KX_TAG_NZMC, KX_MOTION_CAMERA);
    WriteLight(&writer);
    WriteMotion(&writer, KX_TAG_NZML, KX_MOTION_LIGHT);
    WriteMaterialMotion(&writer);
    WriteMotion(&writer, KX_TAG_NZMM, KX_MOTION_MORPH);
    WriteMotion(&writer, KX_TAG_NZMO, KX_MOTION_NODE);
    WriteMorphTargets(&writer);
    WriteOpaque(&writer, KX_TAG_NZME);
    WriteOpaque(&writer, KX_TAG_NZNN);
    WriteOpaque(&writer, HXL_KX_TAG_NZNT);
    Image image(writer.Build());
    const std::vector<unsigned char> source = image.Snapshot();
    // The data area runs from the data offset in word 3 up to the offset list in word 5, and its
    // size is the difference.
    EXPECT_EQ(HxlKxDataSize(image.bytes(), image.size), image.words[5] - image.words[3]);
    // Pointers keep the list from copying the std::function objects. One image serves all the
    // finders, since the copy form needs no fresh bytes for each run.
    for (const Finder* finder : {&kModel, &kCameraPair, &kCamera, &kLightPair, &kLight, &kMotion, &kMaterialMotion,
                                 &kMorphMotion, &kMorphTargets, &kNzme, &kNznn, &kNznt}) {
        const Found found = (*finder)(image, true);
        EXPECT_GT(found.result, 0);
        // For the pair finders this demands both outputs, where the result check above would pass
        // with only one.
        for (int64_t position : found.positions) {
            EXPECT_GE(position, 0);
        }
        EXPECT_EQ(image.Snapshot(), source);
    }
    // A destination shorter than the data area is refused.
    std::vector<uint32_t> small(4);
    void* payload = reinterpret_cast<void*>(1);
    EXPECT_LT(HxlKxFindNzmeCopy(&payload, image.bytes(), image.size, small.data(), small.size() * 4), 0);
    EXPECT_EQ(payload, nullptr);
}

// After an in-place fix-up the header is as the writer left it (words 4 and 16 included): the owner's
// flag, not the bytes, says the image is fixed up. A second find through the flag changes nothing and
// finds the same payloads.
TEST(HxlKxFinders, FixUpLeavesNoMarkAndHappensOnce) {
    kxChunkWriter writer;
    WriteTexList(&writer);
    WriteModel(&writer);
    Image image(writer.Build());
    const std::vector<unsigned char> written = image.Snapshot();

    bool fixedUp = false;
    kxObject* object = nullptr;
    kxTexListData* list = nullptr;
    // The result counts the outputs that were found: the object and the list make 2.
    ASSERT_EQ(HxlKxFindModel(&object, &list, image.bytes(), image.size, &fixedUp), 2);
    EXPECT_TRUE(fixedUp);
    EXPECT_EQ(std::memcmp(image.bytes(), written.data(), KX_CHUNK_FILE_HEADER_SIZE), 0);
    // Assembles word 1 from the written bytes, lowest byte first, and compares it with the word as
    // it reads in memory.
    EXPECT_EQ(image.words[1], written[4] | written[5] << 8 | written[6] << 16 | uint32_t(written[7]) << 24);
    EXPECT_EQ(image.words[4], 0u);
    EXPECT_NE(image.Snapshot(), written); // the slots did change
    ASSERT_NE(object->vertex_lists.get(), nullptr);
    // The record is reached through two relocated slots, first the list array and then its entry.
    // Reading the vertex count through them shows that both now hold usable pointers.
    auto* record = static_cast<kxVertexList*>(object->vertex_lists.get()[0].record.get());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->vertex_count, 3);
    ASSERT_NE(list->entries.get(), nullptr);
    EXPECT_STREQ(list->entries.get()[0].name.get(), "wall.dds");

    // The owner has made device objects since: a second find keeps them and the pointers.
    record->vertex_buffer = 7;
    record->declaration = 8;
    // Taken after the two handles are set, so the later comparison covers them along with the
    // relocated slots. A second relocation or a reset to 0 would show up as a difference.
    const std::vector<unsigned char> fixed = image.Snapshot();
    kxObject* again = nullptr;
    kxTexListData* againList = nullptr;
    ASSERT_EQ(HxlKxFindModel(&again, &againList, image.bytes(), image.size, &fixedUp), 2);
    EXPECT_EQ(again, object);
    EXPECT_EQ(againList, list);
    EXPECT_EQ(image.Snapshot(), fixed);
    EXPECT_STREQ(againList->entries.get()[0].name.get(), "wall.dds");

    // The relocation itself honours the flag too.
    kxChunkArea area;
    // With the flag already set, the call still reports 1 and fills in the area, as callers need
    // the base and bounds whether or not any slot was rewritten.
    EXPECT_EQ(HxlKxRelocate(image.bytes(), image.size, &fixedUp, &area), 1);
    EXPECT_EQ(image.Snapshot(), fixed);
    EXPECT_EQ(area.base, image.base());
}

// The morph-target finder checks the set against a model when given one.
TEST(HxlKxFinders, MorphTargetsAgainstTheirModel) {
    kxChunkWriter writer;
    WriteModel(&writer);
    WriteMorphTargets(&writer); // two targets over one list: fits the model
    Image image(writer.Build());
    bool fixedUp = false;
    kxObject* object = nullptr;
    // The list output may be null when the caller wants only the object, and then it adds nothing
    // to the result. This call also fixes up the image, so the next one must pass the same flag.
    ASSERT_EQ(HxlKxFindModel(&object, nullptr, image.bytes(), image.size, &fixedUp), 1);
    kxMorphSet* set = nullptr;
    EXPECT_EQ(HxlKxFindMorphTargets(&set, image.bytes(), image.size, &fixedUp, object), 1);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->target_count, 2);

    // A model with two vertex lists does not fit targets of one list.
    kxObjectDesc two = SmallModel();
    // A second copy of the same list gives this model two lists, while each target in the set has
    // one.
    two.vertex_lists.push_back(two.vertex_lists[0]);
    kxChunkWriter other;
    other.BeginChunk(KX_TAG_NZOB);
    kxWriteObject(&other, two);
    Image otherImage(other.Build());
    // The flag belongs to one image. Sharing the first image's flag, already true, would leave
    // this one's slots unrelocated.
    bool otherFixedUp = false;
    kxObject* otherObject = nullptr;
    ASSERT_EQ(HxlKxFindModel(&otherObject, nullptr, otherImage.bytes(), otherImage.size, &otherFixedUp), 1);
    // Set to non-null again so that the check below proves the failing call cleared it.
    set = reinterpret_cast<kxMorphSet*>(1);
    EXPECT_EQ(HxlKxFindMorphTargets(&set, image.bytes(), image.size, &fixedUp, otherObject), HXL_KX_ERROR_PAYLOAD);
    EXPECT_EQ(set, nullptr);
}

TEST(HxlKxFinders, ResetVertexListsClearsFlaggedListsOnly) {
    kxObjectDesc desc = SmallModel();
    // Stored in the file as a nonzero value, so the later check for 0 shows that the reset clears
    // this word as well as the two handles.
    desc.vertex_lists[0].runtime_word = 5;
    kxChunkWriter writer;
    writer.BeginChunk(KX_TAG_NZOB);
    kxWriteObject(&writer, desc);
    Image image(writer.Build());
    kxChunkArea area;
    bool fixedUp = false;
    // Relocates and searches in two separate steps, the area from the first being the input of the
    // second. The object's slots can be followed only after the relocation.
    ASSERT_EQ(HxlKxRelocate(image.bytes(), image.size, &fixedUp, &area), 1);
    void* found = nullptr;
    const uint32_t tag = KX_TAG_NZOB;
    // The tag and output arrays run in parallel, and the last argument of the search is their
    // common length.
    void** outputs[1] = {&found};
    ASSERT_EQ(kxFindChunks(&area, &tag, outputs, 1), 1);
    auto* object = static_cast<kxObject*>(found);
    auto* record = static_cast<kxVertexList*>(object->vertex_lists.get()[0].record.get());
    record->vertex_buffer = 1;
    record->declaration = 2;
    EXPECT_EQ(HxlKxResetVertexLists(object), 1);
    EXPECT_EQ(record->vertex_buffer, 0u);
    EXPECT_EQ(record->declaration, 0u);
    EXPECT_EQ(record->runtime_word, 0u);
    // With the flags at 0 the list is passed over, so the 3 stored next must survive. The call
    // still returns 1, meaning that the result does not depend on a list having been cleared.
    object->vertex_lists.get()[0].flags = 0;
    record->vertex_buffer = 3;
    EXPECT_EQ(HxlKxResetVertexLists(object), 1);
    EXPECT_EQ(record->vertex_buffer, 3u);
    EXPECT_EQ(HxlKxResetVertexLists(nullptr), 0);
}
