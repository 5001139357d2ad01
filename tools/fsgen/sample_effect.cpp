#include "sample_effect.h"

#include "fsgen.h"
#include "writer_heap.h"

#include "behaviour/mom_script.h"
#include "behaviour/mom_texture.h"
#include "behaviour/mom_writer.h"
#include "common/esc_cut.h"
#include "common/esc_material.h"
#include "common/esc_matrix.h"
#include "common/esc_texture.h"
#include "common/lwk_sgl_writer.h"
#include "common/lwk_sgl_writer_records.h"
#include "kernel/lwk_script.h"
#include "platform/gfx_image.h"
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
    // The sample models' data embedded as resources of the file.
    w.AddEmbeddedResource(models.model.data(), models.model.size(), nullptr, kSampleModelFile);
    w.AddEmbeddedResource(models.image.data(), models.image.size(), nullptr, kSampleModelImage);
    w.AddEmbeddedResource(models.motion.data(), models.motion.size(), nullptr, kSampleArmMotion);
    const float size[2] = {16.0f, 16.0f};
    w.SetTypeData(quad, size, sizeof(size));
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
