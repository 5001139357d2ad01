#include "sample_effect.h"

#include "fsgen.h"

#include "common/lwk_heap.h"
#include "common/lwk_sgl_writer.h"

#include <cstdio>
#include <cstdlib>

namespace fsgen {

namespace {

// The writer takes its offset lists from the framework's heaps (the work heap follows the data
// heap slot): lend it one while writing when the program has installed none.
class WorkHeap {
public:
    WorkHeap() {
        if (LwkGetObjectHeap() == nullptr && LwkGetDataHeap() == nullptr) {
            m_area = std::aligned_alloc(4096, kBytes);
            if (m_area != nullptr) {
                m_heap = new LwkHeapTrace(m_area, kBytes, 32);
                LwkSetObjectHeap(m_heap);
                LwkSetDataHeap(m_heap);
                LwkWorkHeap = m_heap;
            }
        }
    }
    ~WorkHeap() {
        if (m_heap != nullptr) {
            LwkSetObjectHeap(nullptr);
            LwkSetDataHeap(nullptr);
            LwkWorkHeap = nullptr;
            delete m_heap;
        }
        std::free(m_area);
    }
    WorkHeap(const WorkHeap&) = delete;
    WorkHeap& operator=(const WorkHeap&) = delete;

private:
    static constexpr uint32_t kBytes = 1u << 20;
    void* m_area = nullptr;
    LwkHeapTrace* m_heap = nullptr;
};

} // namespace

std::vector<uint8_t> SampleEffect() {
    WorkHeap heap;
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
