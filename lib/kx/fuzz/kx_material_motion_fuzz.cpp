// Feeds arbitrary bytes to the material-motion reader and plays whatever it accepts on a fixed model
// of three materials: per-instance sets with and without the motion, evaluation at a spread of frames,
// then the material applier on every material of the sets against a two-record texture list. Nothing
// may read or write outside the file, the model or the set, or trip the sanitizers.
#include "kx/kx_file.h"
#include "kx/kx_file_writer.h"
#include "kx/kx_material.h"
#include "kx/kx_material_motion.h"
#include "kx/kx_object.h"
#include "kx/kx_object_writer.h"
#include "kx/kx_state.h"
#include "kx/kx_texture.h"
#include "platform/gfx.h"
#include "platform/window.h"
#include "kx_fuzz_support.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using namespace kxfuzz;

constexpr size_t kSpareBytes = 1u << 16;

// The model: its relocated file followed by room for one instance set, in one block so that the
// set's words reach the object.
struct Model {
    std::vector<uint64_t> words;
    size_t file_bytes = 0;
    kxObject* object = nullptr;
    std::vector<uint64_t> list_buffer;
    kxTexList* list = nullptr;

    unsigned char* Spare() {
        return reinterpret_cast<unsigned char*>(words.data()) + (file_bytes + 7) / 8 * 8;
    }
};

Model* MakeModel() {
    kxObjectDesc d;
    d.colour_blocks.resize(2);
    d.state_blocks.resize(1);
    d.state_blocks[0].flags = 0x1B;
    kxMaterialDesc plain;
    plain.colours = 0;
    plain.states = 0;
    kxStageDesc stage;
    stage.stage.flags = 0x2;
    stage.stage.scale[0] = stage.stage.scale[1] = 1.0f;
    kxMaterialDesc one = plain;
    one.entry_flags |= KX_ENTRY_MATERIAL_LONG;
    one.colours = 1;
    one.stages = {stage};
    kxMaterialDesc two = plain;
    stage.stage.flags = 0x4 | 0x40000000;
    stage.stage.texture_index = 1;
    stage.has_filter = true;
    stage.has_lod = true;
    two.stages = {stage, stage};
    d.materials = {plain, one, two};
    kxChunkWriter writer;
    writer.BeginChunk(KX_TAG_NZOB);
    Require(kxWriteObject(&writer, d) != KX_WRITER_NO_POSITION);
    const std::vector<unsigned char> file = writer.Build();

    auto* model = new Model;
    model->file_bytes = file.size();
    model->words.assign((file.size() + kSpareBytes) / 8 + 2, 0);
    std::memcpy(model->words.data(), file.data(), file.size());
    kxChunkArea area;
    Require(kxRelocateChunkFile(model->words.data(), file.size(), &area) == 1);
    void* found = nullptr;
    void** const outputs[] = {&found};
    Require(kxFindChunks(&area, &KX_TAG_NZOB, outputs, 1) == 1);
    model->object = static_cast<kxObject*>(found);
    Require(kxValidateObject(&area, model->object, 2) == 1);
    model->list_buffer.assign(kxCalcTexListSize(2) / 8 + 1, 0);
    kxInitTexList(&model->list, 2, model->list_buffer.data());
    return model;
}

// Evaluates the motion into a set built with `built_with`, then applies every material of the set.
void Play(Model* model, const kxMotion* motion, const kxMotion* built_with) {
    const uint32_t size = kxCalcMaterialInstanceSize(model->object, built_with);
    Require(size >= 88 && size <= kSpareBytes);
    unsigned char* block = model->Spare();
    Require(kxCopyMaterialInstance(block, model->object, built_with) == 1);
    auto* set = reinterpret_cast<kxObject*>(block);
    const float inf = std::numeric_limits<float>::infinity();
    const float frames[] = {0.0f,
                            0.5f,
                            1.0f,
                            7.25f,
                            30.0f,
                            -1.0f,
                            1000.0f,
                            3e9f,
                            inf,
                            -inf,
                            std::numeric_limits<float>::quiet_NaN()};
    kxSetTexList(model->list);
    for (float frame : frames) {
        kxEvalMaterialMotion(set, model->object, motion, frame);
        for (int32_t m = 0; m < set->material_count; ++m) {
            kxDrawBlock draw{};
            draw.material_index = m;
            draw.previous_material_index = -1;
            draw.material_entry = &set->materials.get()[m];
            draw.draw_flags_low = (1u << 26) | (1u << 28) | (1u << 24);
            kxApplyMaterial(&draw);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Model* model = [] {
        MakeRecordingDevice();
        return MakeModel();
    }();
    ForgetLastInput();
    std::vector<uint32_t> storage;
    kxChunkArea area;
    if (!LoadChunkFile(data, size, &storage, &area)) {
        return 0;
    }
    const kxMotion* motion = reinterpret_cast<const kxMotion*>(&area);
    const int result = kxReadMaterialMotion(&area, &motion);
    Require(result == 1 || result == 0 || (result < 0 && result >= KX_MATERIAL_MOTION_NOT_MATERIAL));
    Require((result == 1) == (motion != nullptr));
    if (motion == nullptr) {
        return 0;
    }
    static const std::vector<uint64_t> pristine(model->words.begin(),
                                                model->words.begin() + (model->file_bytes + 7) / 8);
    Play(model, motion, motion);
    Play(model, motion, nullptr);
    // The channels only ever write the instance's private copies.
    Require(std::memcmp(model->words.data(), pristine.data(), model->file_bytes) == 0);
    return 0;
}
