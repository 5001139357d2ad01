#include "sample_effect.h"

#include "fsgen.h"
#include "writer_heap.h"

#include "common/lwk_sgl_writer.h"
#include "common/lwk_sgl_writer_essences.h"
#include "common/lwk_sgl_writer_spangles.h"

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

} // namespace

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
    // The sample models' data embedded as resources of the file.
    w.AddEmbeddedResource(models.model.data(), models.model.size(), nullptr, kSampleModelFile);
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
    // One node of each particle and sprite type.
    LwkAddSpangleSamples(w, root, 11);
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
