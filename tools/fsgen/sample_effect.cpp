#include "sample_effect.h"

#include "fsgen.h"
#include "writer_heap.h"

#include "behaviour/mom_scene_writer.h"
#include "behaviour/mom_script.h"
#include "behaviour/mom_texture.h"
#include "behaviour/mom_translate.h"
#include "behaviour/mom_writer.h"
#include "common/esc_chunk.h"
#include "common/esc_cut.h"
#include "common/esc_material.h"
#include "common/esc_matrix.h"
#include "common/esc_texture.h"
#include "common/esc_value.h"
#include "common/lwk_chunk_writer.h"
#include "common/lwk_sgl_writer.h"
#include "common/lwk_sgl_writer_cells.h"
#include "common/lwk_sgl_writer_essences.h"
#include "common/lwk_sgl_writer_records.h"
#include "common/lwk_sgl_writer_scene.h"
#include "common/lwk_sgl_writer_spangles.h"
#include "common/lwk_sgl_writer_trails.h"
#include "common/lwk_stpa.h"
#include "kernel/lwk_script.h"
#include "platform/gfx_image.h"
#include "spangle/sgl_counter.h"
#include "spangle/sgl_text.h"
#include "utility/atre/atr_image.h"
#include "utility/atre/atr_tree.h"
#include "utility/script/qnd_assembler.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace fsgen {

namespace {

// The sample model files as the generator writes them into the data folder: written into a
// private temporary folder and read back (the writers answer files, not bytes).
class SampleModelFiles {
public:
    SampleModelFiles() {
        char pattern[] = "/tmp/fsgen_models_XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            std::fprintf(stderr, "fsgen: no temporary folder for the sample models\n");
            return;
        }
        m_folder = pattern;
        m_ok = WriteSampleModel(m_folder) && WriteSampleArm(m_folder) && Read(kSampleModelFile, &model) &&
               Read(kSampleModelImage, &image) && Read(kSampleArmMotion, &motion);
    }
    ~SampleModelFiles() {
        if (m_folder.empty()) {
            return;
        }
        for (const char* name : {kSampleModelFile, kSampleModelImage, kSampleArmFile, kSampleArmMotion}) {
            unlink((m_folder + "/" + name).c_str());
        }
        rmdir(m_folder.c_str());
    }
    SampleModelFiles(const SampleModelFiles&) = delete;
    SampleModelFiles& operator=(const SampleModelFiles&) = delete;

    bool Ok() const { return m_ok; }

    std::vector<uint8_t> model;  // the textured cube
    std::vector<uint8_t> image;  // the image its texture list names
    std::vector<uint8_t> motion; // the skinned column's node motion

private:
    bool Read(const char* name, std::vector<uint8_t>* out) const {
        std::ifstream file(m_folder + "/" + name, std::ios::binary);
        out->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (!file.good() && !file.eof()) {
            out->clear();
        }
        return !out->empty();
    }

    std::string m_folder;
    bool m_ok = false;
};

// The scripted node's program: turns its owner by 2 degrees about Y, waits a frame, for ever.
std::vector<uint8_t> SpinProgram() {
    QndAssembler a;
    a.Module("main", 0);
    a.Label("top");
    a.PushI16(1);
    a.LoopTest("top", "out");
    a.Op(QND_OP_CLEAR);
    a.CallBuiltin(LWK_SGL_ROTATE, 3, [&](uint16_t i) { a.PushFloat(i == 1 ? 2.0f : 0.0f); });
    a.Op(QND_OP_CLEAR);
    a.PushI16(1);
    a.Op(QND_OP_WAIT);
    a.Op(QND_OP_LEAVE, {2});
    a.Label("out");
    a.Op(QND_OP_RETURN);
    return a.Build();
}

// A 64 x 64 digit texture of 4 x 4 cells, each cell a solid colour of its own.
std::vector<uint8_t> DigitTexture() {
    std::vector<uint32_t> pixels(64 * 64);
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            const uint32_t cell = (y / 16) * 4 + x / 16;
            pixels[y * 64 + x] = 0xFF000000u | (cell * 0x0F0000u) | ((15 - cell) * 0x000F00u) | (cell * 0x11u);
        }
    }
    plat::GfxImagePixelFormat format{plat::kGfxImageKindRgb, 0, 32, 0x00FF0000u, 0x0000FF00u, 0x000000FFu,
                                     0xFF000000u};
    std::vector<uint8_t> out;
    const char* reason = nullptr;
    if (!plat::GfxDdsWrite(64, 64, 1, format, pixels.data(), pixels.size() * 4, &out, &reason)) {
        out.clear();
    }
    return out;
}

// Text nodes over a tool table and over an attribute image, and a counter that counts up at a
// rate and starts again at its upper bound.
// A node the mouse drags sideways by a 64 x 32 field at its place (the field exists only where
// the framework's input object does).
void AddMouseDragNode(LwkSglWriter& w, uint32_t parent, int32_t nodeId) {
    const uint32_t n = w.AddNode(100, nodeId, "mouse drag");
    w.AddChild(parent, n);
    w.AddEssence(n, ESC_MATRIX_TYPE_ID);
    LwkSglWriter::Behaviour drag;
    drag.typeId = MOM_MOUSE_DRAG_TYPE_ID;
    drag.endFrame = -1.0f;
    drag.essenceIndex = -1;
    drag.params = MomBuildMouseDragParams(64.0f, 32.0f, 100, true);
    LwkSglWriter::State state;
    state.stateId = 0;
    state.behaviours = {drag};
    w.AddState(n, state);
    w.SetNodeWord(n, 52, 0);
}

bool AddTextAndCounterNodes(LwkSglWriter& w, uint32_t parent) {
    const std::vector<uint8_t> colour = LwkBuildMaterialColorBlock(0xFFFFFFFFu);

    LwkStpaWriter table;
    const int first = table.AddEntry("title", "VELOTREK");
    table.AddFloat(first, 16.0f);
    table.AddFloat(first, 16.0f);
    table.AddInt(first, int32_t(0xFF20C0FFu));
    table.AddFloat(first, 24.0f);
    const int second = table.AddEntry("hint", "PRESS START");
    table.AddFloat(second, 16.0f);
    table.AddFloat(second, 48.0f);
    table.AddInt(second, int32_t(0xFFFFFFFFu));
    table.AddFloat(second, 16.0f);
    LwkContainerWriter tableChunk;
    if (!table.Write(&tableChunk, false)) {
        return false;
    }
    const std::vector<uint8_t> tableBytes = tableChunk.Finish();
    const uint32_t tableNode = w.AddNode(SGL_TEXT_TYPE_ID, 5, "table_text");
    w.AddChild(parent, tableNode);
    const std::vector<uint8_t> tableBlock = SglBuildTextBlock(SglTextDefaults());
    w.SetTypeData(tableNode, tableBlock.data(), tableBlock.size());
    w.AddEssence(tableNode, ESC_MATERIAL_TYPE_ID, colour.data(), colour.size());
    const std::vector<uint8_t> values = LwkBuildStpaBlock({0, 1});
    const int32_t tableEssence = w.AddEssence(tableNode, ESC_STPA_TYPE_ID, values.data(), values.size());
    w.AddEntry(tableEssence, w.AddEmbeddedResource(tableBytes.data(), tableBytes.size(), nullptr, "texts.stp"), 5);

    AtrNode* texts = AtrCreateNode(nullptr, "texts");
    if (texts == nullptr) {
        return false;
    }
    texts->AddDataCopy(LwVariant("READY"));
    texts->AddDataCopy(LwVariant("GO"));
    AtrConverter converter;
    const bool built = converter.Build(texts, false, nullptr, 0) == 1;
    AtrDestroyNode(texts);
    if (!built) {
        return false;
    }
    const uint32_t sequenceNode = w.AddNode(SGL_TEXT_TYPE_ID, 6, "sequence_text");
    w.AddChild(parent, sequenceNode);
    SglTextData sequence = SglTextDefaults();
    sequence.sequence = 1;
    sequence.charInterval = 2.0f;
    sequence.autoAdvance = 60.0f;
    sequence.keepAfterEnd = 1;
    const std::vector<uint8_t> sequenceBlock = SglBuildTextBlock(sequence);
    w.SetTypeData(sequenceNode, sequenceBlock.data(), sequenceBlock.size());
    w.AddEssence(sequenceNode, ESC_MATERIAL_TYPE_ID, colour.data(), colour.size());
    const std::vector<uint8_t> image =
        LwkBuildImageBlock(converter.GetImage(), size_t(converter.GetImageSize()));
    w.AddEssence(sequenceNode, ESC_ATRE_TYPE_ID, image.data(), image.size());

    const std::vector<uint8_t> digits = DigitTexture();
    if (digits.empty()) {
        return false;
    }
    const uint32_t counterNode = w.AddNode(SGL_COUNTER_TYPE_ID, 7, "counter");
    w.AddChild(parent, counterNode);
    SglCounterData counter = SglCounterDefaults();
    counter.integerMode = 1;
    counter.rate = 1.0f;
    counter.minInt = 0;
    counter.maxInt = 99999;
    counter.overMode = 1;
    counter.grouping = 1;
    counter.digitWidth = 12.0f;
    counter.digitHeight = 16.0f;
    counter.spacing = 2.0f;
    const std::vector<uint8_t> counterBlock = SglBuildCounterBlock(counter);
    w.SetTypeData(counterNode, counterBlock.data(), counterBlock.size());
    w.AddEssence(counterNode, ESC_MATERIAL_TYPE_ID, colour.data(), colour.size());
    w.AddEntry(w.AddEssence(counterNode, 300), w.AddEmbeddedResource(digits.data(), digits.size(), nullptr, "digits.dds"),
               6);
    return true;
}

} // namespace

// A 64 x 64 sheet of 4 x 4 cells, each its own colour, for the cell walk (empty on failure).
std::vector<uint8_t> CellSheet() {
    constexpr uint32_t kSide = 64;
    std::vector<uint32_t> texels(kSide * kSide);
    for (uint32_t y = 0; y < kSide; ++y) {
        for (uint32_t x = 0; x < kSide; ++x) {
            const uint32_t cell = (y / 16) * 4 + x / 16;
            const uint32_t blue = (cell & 1u) != 0 ? 255u : 64u;
            texels[y * kSide + x] = 0xFF000000u | ((cell * 16u) << 16) | ((255u - cell * 16u) << 8) | blue;
        }
    }
    plat::GfxImagePixelFormat pixel{};
    std::vector<uint8_t> image;
    const char* reason = nullptr;
    if (!plat::GfxImagePixelFormatOf(plat::kGfxImageFmtA8R8G8B8, &pixel) ||
        !plat::GfxDdsWrite(kSide, kSide, 1, pixel, texels.data(), texels.size() * 4, &image, &reason)) {
        std::fprintf(stderr, "fsgen: the cell sheet: %s\n", reason ? reason : "no pixel format");
        image.clear();
    }
    return image;
}

std::vector<uint8_t> SampleEffect() {
    SampleModelFiles models;
    if (!models.Ok()) {
        std::fprintf(stderr, "fsgen: the sample models could not be embedded\n");
        return {};
    }
    WriterHeap heap;
    LwkSglWriter w;
    uint32_t root = w.AddNode(2, 0, "sample_effect");
    uint32_t holder = w.AddNode(3, 1, "holder");
    uint32_t quad = w.AddNode(100, 2, "quad");
    w.AddChild(root, holder);
    w.AddChild(holder, quad);
    LwkSetTypeBlock(w, holder, LwkBuildNullBlock(0));

    LwkSglWriter::Behaviour turn;
    turn.typeId = 1;
    turn.endFrame = 60.0f;
    LwkSglWriter::State idle;
    idle.stateId = 0;
    idle.behaviours = {turn};
    w.AddState(holder, idle);
    w.SetNodeWord(holder, 52, 0); // default state 0

    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    uint32_t matrix = w.AddEmbeddedResource(identity, sizeof(identity), nullptr, "quad.mtx");
    uint32_t image = w.AddExternalResource("model/cube_base.dds", "cube_base.dds");
    w.AddEntry(w.AddEssence(quad, 100), matrix, 1);
    w.AddEntry(w.AddEssence(quad, 300), image, 2);
    // A node turned by a matrix behaviour (3 degrees a frame about Y) and a node whose script
    // behaviour turns it through the scene built-ins.
    uint32_t spinner = w.AddNode(100, 3, "spinner");
    uint32_t scripted = w.AddNode(100, 4, "scripted");
    w.AddChild(holder, spinner);
    w.AddChild(holder, scripted);
    LwkSglWriter::Behaviour spin;
    spin.typeId = MOM_MATRIX_TYPE_ID;
    spin.endFrame = -1.0f;
    spin.essenceIndex = -1;
    spin.params = MomBuildMatrixParams(0, {MomMakeMatrixTrack(1, 1, 0.0f, 3.0f, 0.0f)});
    LwkSglWriter::State spinning;
    spinning.stateId = 0;
    spinning.behaviours = {spin};
    w.AddState(spinner, spinning);
    w.SetNodeWord(spinner, 52, 0);
    const std::vector<uint8_t> program = SpinProgram();
    const std::vector<uint8_t> scriptImage = LwkBuildImageBlock(program.data(), program.size());
    w.AddEssence(scripted, ESC_SCRIPT_TYPE_ID, scriptImage.data(), scriptImage.size());
    LwkSglWriter::Behaviour script;
    script.typeId = MOM_SCRIPT_TYPE_ID;
    script.endFrame = -1.0f;
    script.essenceIndex = 0;
    script.params = MomBuildScriptParams({}, false, false, 0);
    LwkSglWriter::State scriptedState;
    scriptedState.stateId = 0;
    scriptedState.behaviours = {script};
    w.AddState(scripted, scriptedState);
    w.SetNodeWord(scripted, 52, 0);
    // A node for each behaviour type of the standard rows, its behaviour in its state 0; the cell
    // walk runs over a sheet of 16 cells embedded in the file.
    const std::vector<uint8_t> sheet = CellSheet();
    const uint32_t cells =
        sheet.empty() ? image : w.AddEmbeddedResource(sheet.data(), sheet.size(), nullptr, "cells.dds");
    int32_t sampleId = 20;
    for (const MomSample& sample : MomSampleBehaviours()) {
        const uint32_t n = w.AddNode(100, sampleId++, sample.name);
        w.AddChild(holder, n);
        w.AddEssence(n, ESC_MATRIX_TYPE_ID);
        if (sample.material) {
            const uint32_t white = 0xFFFFFFFFu;
            w.AddEssence(n, ESC_MATERIAL_TYPE_ID, &white, sizeof(white));
        }
        if (sample.texture) {
            const uint32_t resource = sample.typeId == MOM_TEXTURE_PATTERN_TYPE_ID ? cells : image;
            w.AddEntry(w.AddEssence(n, ESC_TEXTURE_TYPE_ID), resource, 2);
        }
        for (const auto& e : sample.essences) {
            w.AddEssence(n, e.first, e.second.data(), e.second.size());
        }
        LwkSglWriter::Behaviour b;
        b.typeId = sample.typeId;
        b.endFrame = -1.0f;
        b.essenceIndex = -1;
        b.params = sample.params;
        LwkSglWriter::State state;
        state.stateId = 0;
        state.behaviours = {b};
        w.AddState(n, state);
        w.SetNodeWord(n, 52, 0);
    }
    AddMouseDragNode(w, holder, 90);
    // The sample models' data embedded as resources of the file.
    const uint32_t cube = w.AddEmbeddedResource(models.model.data(), models.model.size(), nullptr, kSampleModelFile);
    const uint32_t cubeImage =
        w.AddEmbeddedResource(models.image.data(), models.image.size(), nullptr, kSampleModelImage);
    w.AddEmbeddedResource(models.motion.data(), models.motion.size(), nullptr, kSampleArmMotion);
    // One fixed quad of 16 x 16 at the holder's origin, white until its material changes.
    SglPrimitiveData square = LwkDefaultPrimitiveData();
    square.shape = 7;
    square.count = 1;
    square.widthMax = 16.0f;
    square.heightMax = 16.0f;
    LwkSetTypeBlock(w, quad, LwkBuildPrimitiveBlock(square));
    std::vector<uint8_t> white = LwkBuildMaterialColorBlock(0xFFFFFFFFu);
    w.AddEssence(quad, 101, white.data(), white.size());
    // One node of each particle and sprite type; the first particles coloured, grown and walked
    // over a sheet through their life by a particle assist in their state 0.
    const LwkSpangleSampleNodes spangles = LwkAddSpangleSamples(w, root, 11);
    for (const MomSample& sample : MomSceneSampleBehaviours()) {
        if (sample.typeId == MOM_PARTICLE_ASSIST_TYPE_ID) {
            LwkSglWriter::Behaviour assist;
            assist.typeId = sample.typeId;
            assist.endFrame = -1.0f;
            assist.essenceIndex = -1;
            assist.params = sample.params;
            LwkSglWriter::State state;
            state.stateId = 0;
            state.behaviours = {assist};
            w.AddState(spangles.particle, state);
            w.SetNodeWord(spangles.particle, 52, 0);
        }
    }
    if (!AddTextAndCounterNodes(w, holder)) {
        std::fprintf(stderr, "fsgen: the sample texts and counter could not be written\n");
        return {};
    }
    // One node of each body, trail and bolt type.
    LwkAddTrailSamples(w, root, 31);
    // A camera holding a light and a fog, a null run ahead by ten frames, a mask, a feel window
    // and a sound node.
    LwkAddSceneSamples(w, root, 120);
    // The textured cube with three placed copies beside it, drawn in one batch.
    SglKXObjectData cubes = LwkDefaultKXObjectData();
    cubes.instanceMode = 1;
    std::vector<LwkKXInstance> placed(3);
    for (int i = 0; i < 3; ++i) {
        placed[size_t(i)].translation[0] = 2.0f * float(i - 1);
        placed[size_t(i)].translation[1] = 2.0f;
        placed[size_t(i)].rotation[1] = 30.0f * float(i);
    }
    LwkAddKXObjectNode(w, root, 130, cube, cubeImage, -1, LwkBuildKXObjectBlock(cubes, placed));
    // A cell frame over the sheet of 16 cells.
    LwkAddCellFrameSample(w, root, 131, cells);
    return w.Finish();
}

bool WriteSampleEffect(const std::string& folder) {
    std::vector<uint8_t> bytes = SampleEffect();
    if (bytes.empty()) {
        std::fprintf(stderr, "fsgen: cannot build the sample effect\n");
        return false;
    }
    return WriteFile(folder + "/" + kSampleEffectFile, bytes.data(), bytes.size());
}

} // namespace fsgen
