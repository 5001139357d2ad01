/*
 * Checks material motions, which animate the colours and texture stages of an object's materials
 * in a separate set for each instance. Writers build chunk files in memory, Loaded relocates them,
 * Model and Motion find the object and the motion inside, and Instance makes a set in the spare
 * room behind the model's file. Evaluation then first restores the animated materials of the set
 * from the model and after that applies the channels for the given frame. The model's own records
 * must stay unchanged throughout, and sets, motions and objects are valid only while the storage
 * they point into lives.
 */
#include "kx/kx_file.h"
#include "kx/kx_file_writer.h"
#include "kx/kx_material.h"
#include "kx/kx_material_motion.h"
#include "kx/kx_motion.h"
#include "kx/kx_motion_writer.h"
#include "kx/kx_object.h"
#include "kx/kx_object_writer.h"
#include "kx/kx_texture.h"
#include "kx_device_testing.h"

#include "oxmere_testing/capture.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

// A file relocated in place in 8-byte aligned storage, followed by `spare` bytes that per-instance
// sets of its object take (a set's words must reach the object).
struct Loaded {
    // The extra words cover the rounding down of both divisions: a file of 20 bytes takes words 0
    // to 2, and the spare room starts at used = 20 / 8 + 1 = 3. The vector must be sized here in
    // full, before relocation.
    explicit Loaded(const Bytes& file, size_t spare = 0)
        : words((file.size() + spare) / 8 + 2, 0), used(file.size() / 8 + 1) {
        std::memcpy(words.data(), file.data(), file.size());
        relocated = kxRelocateChunkFile(words.data(), file.size(), &area);
    }
    // `size` bytes of the spare room, zeroed; null when it is used up.
    void* Take(size_t size) {
        // Rounds up to whole words, with one word too many when size is a multiple of 8: 16 bytes
        // take 3 words. Blocks are handed out in order and not given back before the Loaded is
        // destroyed.
        const size_t count = size / 8 + 1;
        if (used + count > words.size())
            return nullptr;
        void* at = &words[used];
        used += count;
        return at;
    }
    // Must not grow after construction: a reallocation would move the image and leave the found
    // objects and the blocks from Take pointing at freed memory.
    std::vector<uint64_t> words;
    size_t used;
    kxChunkArea area{};
    int relocated = 0;
};

// Gives the array entries of a block different values, so a write to the wrong channel shows. With
// base 0.5, diffuse[2] is 0.5 + 0.1 + 0.02 = 0.62 and shininess is 5.
kxColourBlock Colours(float base) {
    kxColourBlock c{};
    for (int i = 0; i < 4; ++i) {
        c.ambient[i] = base + 0.01f * float(i);
        c.diffuse[i] = base + 0.1f + 0.01f * float(i);
        c.specular[i] = base + 0.2f + 0.01f * float(i);
        c.emissive[i] = base + 0.3f + 0.01f * float(i);
    }
    c.shininess = base * 10.0f;
    return c;
}

// Three materials: 0 a short header without stages; 1 a long header with one stage; 2 two stages,
// the second with a filter record and its offset ignored. Materials 1 and 2 share a colour block.
kxObjectDesc ThreeMaterials(bool with_list = false) {
    kxObjectDesc d;
    // The list of three zeroed 24-byte vertices is added only for the test that needs a vertex
    // buffer.
    if (with_list) {
        kxVertexListDesc list;
        list.format = KX_VF_NORMAL;
        list.vertices.assign(3 * 24, 0);
        d.vertex_lists.push_back(list);
    }
    d.colour_blocks = {Colours(0.0f), Colours(0.5f)};
    kxStateBlock states{};
    states.flags = 0x11;
    states.src_blend = 5;
    d.state_blocks = {states};
    kxMaterialDesc plain;
    // Colours and states are indices into the block arrays above. The other two materials start as
    // copies of this one, so all three use state block 0.
    plain.colours = 0;
    plain.states = 0;
    kxMaterialDesc one = plain;
    one.entry_flags = KX_ENTRY_MATERIAL | KX_ENTRY_MATERIAL_LONG;
    one.user_profile = 0x42;
    one.colours = 1;
    kxStageDesc base;
    base.stage.flags = KX_STAGE_BASE;
    base.stage.texture_index = 0;
    base.stage.parameter = 0.75f;
    base.stage.offset[0] = 0.125f;
    base.stage.scale[0] = base.stage.scale[1] = 1.0f;
    one.stages = {base};
    one.kinds = KX_STAGE_BASE;
    kxMaterialDesc two = plain;
    two.colours = 1;
    kxStageDesc decal = base;
    // The decal stage is copied from base and so still holds offset 0.125 and parameter 0.75. The
    // flag makes that offset ignored until a channel writes one.
    decal.stage.flags = KX_STAGE_DECAL | KX_STAGE_NO_OFFSET;
    decal.stage.texture_index = 1;
    decal.has_filter = true;
    decal.filter = kxFilterRecord{2, 2, 1, 4};
    two.stages = {base, decal};
    two.kinds = KX_STAGE_BASE | KX_STAGE_DECAL;
    d.materials = {plain, one, two};
    return d;
}

// Holds the relocated object file and the object found in it. The 16384 spare bytes are where
// Instance places its sets, so one model can serve several of them.
struct Model {
    explicit Model(bool with_list = false) : file(Build(with_list), 16384) {
        // A constructor cannot use ASSERT, which returns from the function, so a failure here is
        // recorded and the code runs on.
        EXPECT_EQ(file.relocated, 1);
        void* found = nullptr;
        void** const outputs[] = {&found};
        EXPECT_EQ(kxFindChunks(&file.area, &KX_TAG_NZOB, outputs, 1), 1);
        object = static_cast<kxObject*>(found);
        EXPECT_EQ(kxValidateObject(&file.area, object, -1), 1);
    }
    static Bytes Build(bool with_list) {
        kxChunkWriter writer;
        writer.BeginChunk(KX_TAG_NZOB);
        // The writer reports failure by a special position instead of a status, hence the
        // comparison with KX_WRITER_NO_POSITION.
        EXPECT_NE(kxWriteObject(&writer, ThreeMaterials(with_list)), KX_WRITER_NO_POSITION);
        return writer.Build();
    }
    kxMaterial* Material(int i) const { return kxEntryMaterial(&object->materials.get()[i]); }

    Loaded file;
    kxObject* object = nullptr;
};

// A motion written, relocated and read back.
struct Motion {
    // The motion is a pointer into file, so it is good only as long as this struct. A failed read
    // leaves it null, and a null motion means something else to the instance calls: every material
    // is copied.
    explicit Motion(const kxMaterialMotionWriter& writer) : file(writer.BuildFile()) {
        EXPECT_EQ(file.relocated, 1);
        EXPECT_EQ(kxReadMaterialMotion(&file.area, &motion), 1);
    }
    Loaded file;
    const kxMotion* motion = nullptr;
};

// An instance set of the model, in the spare room behind its file.
struct Instance {
    // The member order matters: size is computed first, block takes that many bytes from the
    // model's spare room, and the copy fills block last. When the room is used up, block is null
    // and result becomes -1, so tests assert result before touching the set.
    Instance(Model& model, const kxMotion* motion)
        : size(kxCalcMaterialInstanceSize(model.object, motion)),
          block(static_cast<unsigned char*>(model.file.Take(size))) {
        result = kxCopyMaterialInstance(block, model.object, motion);
    }
    kxObject* set() { return reinterpret_cast<kxObject*>(block); }
    kxMaterial* Material(int i) { return kxEntryMaterial(&set()->materials.get()[i]); }
    // Tells private records from shared ones: a pointer inside the block belongs to this set, any
    // other still leads to the model. The end is exclusive.
    bool Inside(const void* p) const {
        const auto* at = static_cast<const unsigned char*>(p);
        return at >= block && at < block + size;
    }
    Bytes Snapshot() const { return Bytes(block, block + size); }
    uint32_t size;
    unsigned char* block;
    int result;
};

const uint32_t kLinear = KX_KEY_LINEAR;
const uint32_t kStep = KX_KEY_STEP;

// A channel whose own frame check clamps to its active window.
template <typename Key>
int Add(kxMaterialMotionWriter& writer, uint32_t kind, uint32_t material, uint32_t stage, uint32_t key_type,
        float from, float to, const std::vector<Key>& keys) {
    // The window is passed twice, as the channel's active range and as the range of its own frame
    // check. Outside the active range the channel writes nothing, so clamping does not hold its
    // last value there.
    return writer.AddChannel(kind, material, stage, key_type | KX_MOTION_CLAMP, from, to, keys, from, to);
}

// A motion with one channel: diffuse red of material 2, 0.0 at frame 0 to 1.0 at frame 10.
kxMaterialMotionWriter Material2Diffuse(uint32_t flags = KX_MOTION_ONCE) {
    // The value rises by 0.1 a frame, so the tests below expect 0.5 at frame 5 and 0.25 at frame
    // 2.5. Stage 0 is only a filler, as a colour channel belongs to the whole material.
    kxMaterialMotionWriter writer(flags, 0.0f, 10.0f);
    Add(writer, KX_MATERIAL_CHANNEL_DIFFUSE_R, 2, 0, kLinear, 0.0f, 10.0f,
        std::vector<kxKeyFloat>{{0.0f, 0.0f}, {10.0f, 1.0f}});
    return writer;
}

bool SameBytes(const void* a, const void* b, size_t n) {
    return std::memcmp(a, b, n) == 0;
}

// ---- per-instance sets --------------------------------------------------------------------------

TEST(MaterialInstance, ASetCopiesTheAnimatedMaterialsAndSharesTheOthers) {
    Model model;
    Motion motion(Material2Diffuse());
    EXPECT_EQ(kxHasMaterialChannel(2, motion.motion), 1);
    EXPECT_EQ(kxHasMaterialChannel(0, motion.motion), 0);
    EXPECT_EQ(kxHasMaterialChannel(2, nullptr), 0);

    // Header, three entries, then material 2: 28 + 76 + 28 + 2 stages; the size also holds the
    // packed copy that a block out of the object's reach takes.
    const uint32_t copy_size = kxCalcObjectCopySize(model.object, KX_COPY_NO_VERTEX_DATA);
    Instance one(model, motion.motion);
    ASSERT_EQ(one.result, 1);
    // The first sum is 88 + 24 + 132 + 128 = 372 bytes. Taking the larger of the two sizes lets a
    // caller allocate before it is known which kind of set the block will get.
    EXPECT_EQ(one.size, std::max(88u + 3 * 8 + 28 + 76 + 28 + 2 * 64, copy_size));
    EXPECT_EQ(kxIsMaterialInstanceCopy(one.set()), 0);
    kxObject* set = one.set();
    EXPECT_EQ(set->material_count, 3);
    EXPECT_EQ(set->flags, model.object->flags);
    EXPECT_EQ(set->vertex_lists.get(), model.object->vertex_lists.get());
    EXPECT_EQ(set->mesh_sets.get(), model.object->mesh_sets.get());
    EXPECT_EQ(set->nodes.get(), model.object->nodes.get());
    EXPECT_TRUE(one.Inside(set->materials.get()));
    // Materials without a channel are the model's own records, so writing to them through the set
    // would change the model and every set that shares them.
    EXPECT_EQ(one.Material(0), model.Material(0));
    EXPECT_EQ(one.Material(1), model.Material(1));
    kxMaterial* copy = one.Material(2);
    const kxMaterial* original = model.Material(2);
    ASSERT_NE(copy, original);
    EXPECT_TRUE(one.Inside(copy) && one.Inside(copy->colours.get()) && one.Inside(copy->states.get()) &&
                one.Inside(copy->stages.get()));
    EXPECT_EQ(set->materials.get()[2].flags, model.object->materials.get()[2].flags);
    EXPECT_TRUE(SameBytes(copy->colours.get(), original->colours.get(), sizeof(kxColourBlock)));
    EXPECT_TRUE(SameBytes(copy->states.get(), original->states.get(), sizeof(kxStateBlock)));
    EXPECT_EQ(copy->stage_count, 2);
    EXPECT_EQ(copy->kinds, original->kinds);
    const kxTextureStage* stages = copy->stages.get();
    EXPECT_EQ(stages[1].flags, original->stages.get()[1].flags);
    EXPECT_EQ(stages[1].texture_index, 1);
    // The filter record is not copied: the copied stage points at the model's record, and a stage
    // without one must stay null. That is why the size above counts no filter bytes.
    EXPECT_EQ(stages[1].filter.get(), original->stages.get()[1].filter.get());
    EXPECT_NE(stages[1].filter.get(), nullptr);
    EXPECT_EQ(stages[0].filter.get(), nullptr);

    // Without a motion every material is copied, and the shared colour block becomes two.
    Instance all(model, nullptr);
    ASSERT_EQ(all.result, 1);
    // Material 1 has a long header of 32 bytes instead of 28 and one stage of 64. The sum is 88 +
    // 24 + 132 + 200 + 260 = 704 bytes.
    EXPECT_EQ(all.size, std::max(88u + 3 * 8 + (28 + 76 + 28) + (32 + 76 + 28 + 64) + (28 + 76 + 28 + 2 * 64),
                                 copy_size));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(all.Inside(all.Material(i))) << i;
        EXPECT_TRUE(SameBytes(all.Material(i)->colours.get(), model.Material(i)->colours.get(),
                              sizeof(kxColourBlock)))
            << i;
    }
    // The model keeps one block for materials 1 and 2, while the set has one for each. With a
    // shared block, animating material 2 would also recolour material 1.
    EXPECT_EQ(model.Material(1)->colours.get(), model.Material(2)->colours.get());
    EXPECT_NE(all.Material(1)->colours.get(), all.Material(2)->colours.get());
    // The user profile is set only on the material with the long header, so this shows that the
    // copy kept the extra header bytes.
    EXPECT_EQ(all.Material(1)->user_profile, 0x42u);

    // A null block or a null object fails with -1, and the size for a null object is 0. A null
    // motion alone is valid, as the set above shows.
    EXPECT_EQ(kxCopyMaterialInstance(nullptr, model.object, nullptr), -1);
    EXPECT_EQ(kxCopyMaterialInstance(all.block, nullptr, nullptr), -1);
    EXPECT_EQ(kxCalcMaterialInstanceSize(nullptr, nullptr), 0u);
}

TEST(MaterialInstance, EvaluationRestoresOnlyTheAnimatedMaterials) {
    Model model;
    Motion motion(Material2Diffuse());
    Instance instance(model, nullptr); // every material private
    ASSERT_EQ(instance.result, 1);
    // Copied by value, so that a write into the model's block would differ from it later.
    const kxColourBlock model2 = *model.Material(2)->colours.get();

    // Earlier evaluations (or the game) left changes in materials 0 and 2.
    instance.Material(0)->colours.get()->diffuse[1] = 0.9f;
    instance.Material(2)->colours.get()->specular[0] = 5.0f;
    instance.Material(2)->states.get()->src_blend = 9;
    instance.Material(2)->stages.get()[1].texture_index = 2;

    // Two steps show in the result: the changed specular, blend and texture index return to the
    // model's values, then the channel sets diffuse red to 5 / 10 = 0.5.
    kxEvalMaterialMotion(instance.set(), model.object, motion.motion, 5.0f);
    const kxColourBlock* c2 = instance.Material(2)->colours.get();
    EXPECT_FLOAT_EQ(c2->diffuse[0], 0.5f);
    EXPECT_EQ(c2->specular[0], model2.specular[0]);
    EXPECT_EQ(instance.Material(2)->states.get()->src_blend, 5);
    EXPECT_EQ(instance.Material(2)->stages.get()[1].texture_index, 1);
    EXPECT_EQ(instance.Material(2)->stages.get()[1].filter.get(),
              model.Material(2)->stages.get()[1].filter.get());
    EXPECT_FLOAT_EQ(instance.Material(0)->colours.get()->diffuse[1], 0.9f); // not restored
    // The model's own records are untouched.
    EXPECT_TRUE(SameBytes(model.Material(2)->colours.get(), &model2, sizeof model2));

    // Outside the motion's once range nothing happens, not even the restore.
    instance.Material(2)->colours.get()->specular[0] = 5.0f;
    // Frame 12 lies past the end at 10, so the 5.0 written just above has to survive this call.
    kxEvalMaterialMotion(instance.set(), model.object, motion.motion, 12.0f);
    EXPECT_EQ(instance.Material(2)->colours.get()->specular[0], 5.0f);
    // The restore step alone, as a caller runs it before its own channels.
    kxResetMaterialMotionTargets(instance.set(), model.object, motion.motion);
    EXPECT_EQ(instance.Material(2)->colours.get()->specular[0], model2.specular[0]);
}

TEST(MaterialInstance, AStageKeepsItsOwnRuntimeTextureAcrossRestores) {
    Model model;
    Motion motion(Material2Diffuse());
    Instance instance(model, motion.motion);
    ASSERT_EQ(instance.result, 1);
    // The restore takes the stage's fields from the model, whose stage has no runtime texture. The
    // pointer set here must survive it, or an instance would lose its own texture at every
    // evaluation.
    kxTextureStage* stage = &instance.Material(2)->stages.get()[0];
    EXPECT_EQ(kxGetStageTexture(stage), nullptr);
    kxTextureRecord record{};
    kxSetStageTexture(stage, &record);
    kxEvalMaterialMotion(instance.set(), model.object, motion.motion, 1.0f);
    EXPECT_EQ(kxGetStageTexture(stage), &record);
    EXPECT_EQ(kxGetStageTexture(&model.Material(2)->stages.get()[0]), nullptr);
    // The record is a local variable, so the stage lets go of it before it goes out of scope.
    kxSetStageTexture(stage, nullptr);
}

// Memory of its own mapping, far from the heap that holds the model.
struct Mapping {
    // A failed mapping leaves data null, which the test asserts against and the destructor skips.
    // The struct owns its mapping and must not be copied, since both copies would unmap the same
    // range.
    explicit Mapping(size_t bytes) : size(bytes) {
        void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        data = at == MAP_FAILED ? nullptr : static_cast<unsigned char*>(at);
    }
    ~Mapping() {
        if (data)
            munmap(data, size);
    }
    size_t size;
    unsigned char* data;
};

TEST(MaterialInstance, ABlockOutOfTheObjectsReachGetsAPackedCopy) {
    // The device is declared first and so destroyed last. The packed copy creates a vertex buffer,
    // which has to be released while the device still exists.
    kxtest::KxDevice dev;
    ASSERT_EQ(dev.created, plat::kGfxOk);
    Model model(true);
    Motion motion(Material2Diffuse());
    const uint32_t size = kxCalcMaterialInstanceSize(model.object, motion.motion);
    Mapping far(size);
    ASSERT_NE(far.data, nullptr);
    const auto distance = reinterpret_cast<intptr_t>(far.data) - reinterpret_cast<intptr_t>(model.object);
    // The case needs a block at least 2^31 bytes from the object, which a 32-bit signed offset
    // cannot span. Where the system places the mapping is not under the test's control, so a
    // nearer one skips the test instead of failing it.
    if (distance > -(intptr_t(1) << 31) && distance < (intptr_t(1) << 31))
        GTEST_SKIP() << "the mapping lies within reach of the model";

    ASSERT_EQ(kxCopyMaterialInstance(far.data, model.object, motion.motion), 1);
    auto* set = reinterpret_cast<kxObject*>(far.data);
    EXPECT_EQ(kxIsMaterialInstanceCopy(set), 1);
    const auto inside = [&](const void* p) {
        return static_cast<const unsigned char*>(p) >= far.data &&
               static_cast<const unsigned char*>(p) < far.data + size;
    };
    ASSERT_EQ(set->material_count, 3);
    // Here every material lies inside the block, also 0 and 1, which have no channel. Pointers
    // back to the model could not span the distance, so nothing can be shared.
    for (int i = 0; i < 3; ++i) {
        const kxMaterial* material = kxEntryMaterial(&set->materials.get()[i]);
        ASSERT_NE(material, nullptr);
        EXPECT_TRUE(inside(material) && inside(material->colours.get())) << i;
    }
    const kxColourBlock before = *model.Material(2)->colours.get();
    // The model is still the source of the restore, even though the set is out of its reach. At
    // frame 2.5 the channel gives 0.25.
    kxEvalMaterialMotion(set, model.object, motion.motion, 2.5f);
    EXPECT_FLOAT_EQ(kxEntryMaterial(&set->materials.get()[2])->colours.get()->diffuse[0], 0.25f);
    EXPECT_TRUE(SameBytes(model.Material(2)->colours.get(), &before, sizeof before));

    // The copy draws from a vertex buffer of its own, filled from the model's vertices.
    const kxVertexList* list = kxEntryVertexList(&set->vertex_lists.get()[0]);
    ASSERT_TRUE(list && inside(list));
    plat::GfxVertexBuffer* buffer = kxGetVertexListBuffer(list);
    ASSERT_NE(buffer, nullptr);
    // Creating the copy's buffer must not give the model's list one as a side effect.
    EXPECT_EQ(kxGetVertexListBuffer(kxEntryVertexList(&model.object->vertex_lists.get()[0])), nullptr);
    // The extra reference keeps the buffer alive past the release of the set. The count goes from
    // 1 to 2 here, drops to 1 when the set lets go, and the Release below returns 0, which proves
    // that the set gave up its own reference.
    buffer->AddRef();
    EXPECT_EQ(kxtest::RefCount(buffer), 2u);

    kxReleaseMaterialInstance(set);
    // Release also clears the mark of a packed copy, so the second call below finds nothing to do
    // and does not drop the buffer twice. The list can still be read because the mapping outlives
    // the set.
    EXPECT_EQ(kxIsMaterialInstanceCopy(set), 0);
    EXPECT_EQ(kxGetVertexListBuffer(list), nullptr);
    EXPECT_EQ(buffer->Release(), 0u);
    kxReleaseMaterialInstance(set); // a second release does nothing
}

// ---- channels -----------------------------------------------------------------------------------

TEST(MaterialMotionChannels, EachKindWritesItsTarget) {
    Model model;
    kxMaterialMotionWriter writer(KX_MOTION_CLAMP, 0.0f, 10.0f);
    const std::vector<kxKeyVector> rgb = {{0.0f, {0.0f, 0.0f, 0.0f}}, {10.0f, {1.0f, 2.0f, 3.0f}}};
    const std::vector<kxKeyFloat> ramp = {{0.0f, 0.0f}, {10.0f, 1.0f}};
    // Step keys hold their value until the next key: 7 up to frame 4, then 8, so frame 5 reads 8.
    const std::vector<kxKeyFloat> held = {{0.0f, 7.0f}, {4.0f, 8.0f}};
    // With zero tangents the curve is halfway between its end values in the middle, so 0 to 10
    // gives 5 at frame 5.
    const std::vector<kxKeyHermiteFloat> hermite = {{0.0f, 0.0f, 0.0f, 0.0f}, {10.0f, 10.0f, 0.0f, 0.0f}};
    const std::vector<kxKeyPair> pair = {{0.0f, {0.0f, 0.0f}}, {10.0f, {2.0f, 4.0f}}};
    const std::vector<kxKeyInt> index = {{0.0f, 0}, {4.0f, 2}, {6.0f, 1}};
    // Material 1.
    Add(writer, KX_MATERIAL_CHANNEL_DIFFUSE_RGB, 1, 0, kLinear, 0.0f, 10.0f, rgb);
    // The window ends at 4, so at frame 5 alpha keeps the model's value instead of the ramp's.
    Add(writer, KX_MATERIAL_CHANNEL_DIFFUSE_A, 1, 0, kLinear, 0.0f, 4.0f, ramp); // not active at 5
    Add(writer, KX_MATERIAL_CHANNEL_SPECULAR_G, 1, 0, kStep, 0.0f, 10.0f, held);
    Add(writer, KX_MATERIAL_CHANNEL_SHININESS, 1, 0, KX_KEY_HERMITE, 0.0f, 10.0f, hermite);
    Add(writer, KX_MATERIAL_CHANNEL_AMBIENT_RGB, 1, 0, kStep, 0.0f, 10.0f,
        std::vector<kxKeyVector>{{0.0f, {4.0f, 5.0f, 6.0f}}});
    Add(writer, KX_MATERIAL_CHANNEL_STAGE_PARAMETER, 1, 0, kLinear, 0.0f, 10.0f, ramp);
    // Material 2.
    Add(writer, KX_MATERIAL_CHANNEL_OFF | KX_MATERIAL_CHANNEL_DIFFUSE_R, 2, 0, kLinear, 0.0f, 10.0f, ramp);
    Add(writer, KX_MATERIAL_CHANNEL_DIFFUSE_RGB, 2, 0, KX_KEY_BEZIER, 0.0f, 10.0f,
        std::vector<kxKeyBezierFloat>{{0, 9, 0, 0, 0, 0}}); // no evaluator: unchanged
    // At frame 5 the key at 4 holds and gives index 2. The linear channel on stage 0 uses the same
    // keys but must leave that stage's index at 0.
    Add(writer, KX_MATERIAL_CHANNEL_TEXTURE_INDEX, 2, 1, kStep, 0.0f, 10.0f, index);
    Add(writer, KX_MATERIAL_CHANNEL_TEXTURE_INDEX, 2, 0, kLinear, 0.0f, 10.0f, index); // step keys only
    Add(writer, KX_MATERIAL_CHANNEL_OFFSET_UV, 2, 1, kLinear, 0.0f, 10.0f, pair);
    Add(writer, KX_MATERIAL_CHANNEL_OFFSET_V, 2, 0, kLinear, 0.0f, 10.0f, ramp);
    Motion motion(writer);
    Instance instance(model, motion.motion);
    ASSERT_EQ(instance.result, 1);
    EXPECT_EQ(instance.Material(0), model.Material(0));

    kxEvalMaterialMotion(instance.set(), model.object, motion.motion, 5.0f);
    // The model's block serves as the expected value for everything that no channel writes, such
    // as specular[0] and the fourth ambient entry, which an RGB channel leaves alone.
    const kxColourBlock& before = *model.Material(1)->colours.get();
    const kxColourBlock& c1 = *instance.Material(1)->colours.get();
    EXPECT_FLOAT_EQ(c1.diffuse[0], 0.5f);
    EXPECT_FLOAT_EQ(c1.diffuse[1], 1.0f);
    EXPECT_FLOAT_EQ(c1.diffuse[2], 1.5f);
    EXPECT_EQ(c1.diffuse[3], before.diffuse[3]);
    EXPECT_EQ(c1.specular[0], before.specular[0]);
    EXPECT_EQ(c1.specular[1], 8.0f);
    EXPECT_FLOAT_EQ(c1.shininess, 5.0f);
    EXPECT_EQ(std::vector<float>(c1.ambient, c1.ambient + 4),
              (std::vector<float>{4.0f, 5.0f, 6.0f, before.ambient[3]}));
    EXPECT_FLOAT_EQ(instance.Material(1)->stages.get()[0].parameter, 0.5f);

    const kxColourBlock& c2 = *instance.Material(2)->colours.get();
    EXPECT_TRUE(SameBytes(&c2, model.Material(2)->colours.get(), sizeof c2)); // off and unevaluated kinds
    const kxTextureStage* s2 = instance.Material(2)->stages.get();
    EXPECT_EQ(s2[1].texture_index, 2);
    EXPECT_EQ(s2[0].texture_index, 0);
    EXPECT_FLOAT_EQ(s2[1].offset[0], 1.0f);
    EXPECT_FLOAT_EQ(s2[1].offset[1], 2.0f);
    // Writing an offset clears the flag in the set, or the animated offset would have no effect.
    // The model's stage keeps its flag, as checked below.
    EXPECT_EQ(s2[1].flags & KX_STAGE_NO_OFFSET, 0u); // the offset now counts
    // The V channel on stage 0 changes offset[1] alone, so offset[0] still holds the 0.125 of the
    // description.
    EXPECT_EQ(s2[0].offset[0], 0.125f);
    EXPECT_FLOAT_EQ(s2[0].offset[1], 0.5f);
    EXPECT_NE(model.Material(2)->stages.get()[1].flags & KX_STAGE_NO_OFFSET, 0u);

    // The texture index is a whole-frame step: frame 5.9 is still frame 5.
    kxEvalMaterialMotion(instance.set(), model.object, motion.motion, 5.9f);
    EXPECT_EQ(instance.Material(2)->stages.get()[1].texture_index, 2);
    kxEvalMaterialMotion(instance.set(), model.object, motion.motion, 6.0f);
    EXPECT_EQ(instance.Material(2)->stages.get()[1].texture_index, 1);
}

TEST(MaterialMotionChannels, IndicesAtOrBeyondTheirCountsChangeNothingAndUnbind) {
    kxtest::KxDevice dev;
    ASSERT_EQ(dev.created, plat::kGfxOk);
    Model model;
    kxMaterialMotionWriter writer(KX_MOTION_CLAMP, 0.0f, 10.0f);
    // The indices in these channels start right at the counts: stage 2 of 2 stages and material 3
    // of 3, then 0xFFFF as the largest 16-bit value.
    const std::vector<kxKeyFloat> ramp = {{0.0f, 0.0f}, {10.0f, 1.0f}};
    Add(writer, KX_MATERIAL_CHANNEL_TEXTURE_INDEX, 2, 0, kStep, 0.0f, 10.0f,
        std::vector<kxKeyInt>{{0.0f, 3}}); // the list holds 3 records
    Add(writer, KX_MATERIAL_CHANNEL_STAGE_PARAMETER, 2, 2, kLinear, 0.0f, 10.0f, ramp); // 2 stages
    Add(writer, KX_MATERIAL_CHANNEL_OFFSET_U, 2, 0xFFFF, kLinear, 0.0f, 10.0f, ramp);
    Add(writer, KX_MATERIAL_CHANNEL_DIFFUSE_R, 3, 0, kLinear, 0.0f, 10.0f, ramp); // 3 materials
    Add(writer, KX_MATERIAL_CHANNEL_STAGE_PARAMETER, 0xFFFF, 0, kLinear, 0.0f, 10.0f, ramp);
    Motion motion(writer);
    // Every material is private here, so a stray write to any of them lands in the block and shows
    // in the snapshot.
    Instance instance(model, nullptr);
    ASSERT_EQ(instance.result, 1);
    const Bytes untouched = instance.Snapshot();

    kxEvalMaterialMotion(instance.set(), model.object, motion.motion, 5.0f);
    kxTextureStage* stage = &instance.Material(2)->stages.get()[0];
    // An index beyond the list is still stored in the stage. It is put back to 0 by hand so that
    // the rest of the block can be compared byte for byte with the earlier snapshot.
    EXPECT_EQ(stage->texture_index, 3);
    stage->texture_index = 0;
    EXPECT_EQ(instance.Snapshot(), untouched); // nothing else changed

    // Binding the stage with the animated index unbinds the unit.
    std::vector<uint64_t> buffer(kxCalcTexListSize(3) / 8 + 1, 0);
    kxTexList* list = nullptr;
    kxInitTexList(&list, 3, buffer.data());
    for (uint32_t i = 0; i < 3; ++i)
        ASSERT_EQ(dev.device->CreateTexture(4, 4, 1, 0, plat::kGfxFmtA8R8G8B8, plat::kGfxPoolManaged,
                                            &list->records[i].texture, nullptr),
                  plat::kGfxOk);
    kxSetTexList(list);
    // The stage holds index 0 at this point, so record 0 gets bound first. Without a bound texture
    // the null check after the next evaluation would prove nothing.
    kxApplyTextureStage(0, nullptr, stage);
    EXPECT_EQ(dev.Texture(0), list->records[0].texture);
    kxEvalMaterialMotion(instance.set(), model.object, motion.motion, 5.0f);
    kxApplyTextureStage(0, nullptr, stage);
    EXPECT_EQ(dev.Texture(0), nullptr);
    kxBindTexture(0, nullptr, -1);
    // The textures are released here while both the list's storage and the device still exist.
    for (uint32_t i = 0; i < 3; ++i)
        kxReleaseTexture(&list->records[i]);
}

// ---- reading ------------------------------------------------------------------------------------

TEST(MaterialMotionFile, TheReaderTakesValidatedMaterialMotionsOnly) {
    oxtest::DebugCapture capture;
    {
        Loaded good(Material2Diffuse().BuildFile());
        const kxMotion* motion = nullptr;
        EXPECT_EQ(kxReadMaterialMotion(&good.area, &motion), 1);
        ASSERT_NE(motion, nullptr);
        // The writer was given only the ONCE flag, so the material bit in the result comes from
        // the material motion writer itself.
        EXPECT_EQ(motion->flags, KX_MOTION_ONCE | KX_MOTION_MATERIAL);
        EXPECT_EQ(motion->channel_count, 1);
    }
    {
        // A node motion in a material chunk.
        kxMotionWriter node(KX_MOTION_NODE | KX_MOTION_ONCE, 0.0f, 10.0f);
        node.AddChannel(kxMotionChannelDesc{0x100, kLinear, 0, 0, 10, 0, 0},
                        std::vector<kxKeyFloat>{{0.0f, 1.0f}});
        Loaded file(node.BuildFile(KX_TAG_NZMA));
        // Starts from a non-null value to show that a refused file sets the output to null instead
        // of leaving it as it was.
        const kxMotion* motion = reinterpret_cast<const kxMotion*>(1);
        EXPECT_EQ(kxReadMaterialMotion(&file.area, &motion), KX_MATERIAL_MOTION_NOT_MATERIAL);
        EXPECT_EQ(motion, nullptr);
        EXPECT_TRUE(capture.Contains("not a material motion"));
    }
    {
        // A key count that runs past the image.
        kxChunkWriter writer;
        const uint32_t at = Material2Diffuse().Write(&writer);
        // The key count of the first channel lies 28 bytes behind the motion header. It is patched
        // from 2 to 1000 before the file is built, so the header stays valid and only the range
        // check of the keys can refuse it.
        const uint32_t key_count = at + uint32_t(sizeof(kxMotion)) + 28;
        writer.Patch32(key_count, 1000);
        Loaded file(writer.Build());
        const kxMotion* motion = nullptr;
        EXPECT_EQ(kxReadMaterialMotion(&file.area, &motion), KX_MOTION_BAD_KEY_ARRAY);
        EXPECT_EQ(motion, nullptr);
    }
    {
        // No material motion at all.
        Model model;
        const kxMotion* motion = nullptr;
        // A file that simply has no material motion gives 0, which callers can tell apart from the
        // error codes for a bad one.
        EXPECT_EQ(kxReadMaterialMotion(&model.file.area, &motion), 0);
        EXPECT_EQ(motion, nullptr);
    }
}

} // namespace
