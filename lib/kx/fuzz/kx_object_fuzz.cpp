// Feeds arbitrary bytes to the model loader (relocation, container validation, the model reader's
// chunk walk, the object's validation) and checks what an accepted object promises: a refused object
// is left unchanged; the clone of an accepted one writes exactly its size, validates again inside its
// own bytes and clones again into the same bytes; its device buffers can be made in place and into a
// packed copy and drawn every way (node matrices, one model matrix, two instances; every mesh set)
// and released, after which it still validates.
#include "kx/kx_draw.h"
#include "kx/kx_file.h"
#include "kx/kx_object.h"
#include "kx/kx_state.h"
#include "oxmere/ox_debug.h"
#include "platform/gfx.h"
#include "platform/window.h"
#include "kx_fuzz_support.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace kxfuzz;

constexpr uint32_t kMostCopyBytes = 16u << 20;

// The device lives for the whole run.
plat::GfxDevice* g_device = nullptr;

struct Words {
    explicit Words(size_t size) : words(size / 4 + 1, 0), size(size) {}
    unsigned char* data() { return reinterpret_cast<unsigned char*>(words.data()); }
    std::vector<uint32_t> words;
    size_t size;
};

// A 16-byte aligned block of `size` bytes with guard bytes behind it.
class Block {
public:
    explicit Block(uint32_t size) : m_storage(size / 16 + 4), m_size(size) {
        std::memset(m_storage.data(), 0xA5, m_storage.size() * 16);
    }
    unsigned char* data() { return m_storage.data()->bytes; }
    bool GuardIntact() {
        for (size_t i = m_size; i < m_storage.size() * 16; ++i) {
            if (data()[i] != 0xA5) {
                return false;
            }
        }
        return true;
    }
    kxChunkArea Area() { return kxChunkArea{data(), m_size, 0, KX_TAG_NZIF}; }

private:
    struct alignas(16) Chunk16 {
        unsigned char bytes[16];
    };
    std::vector<Chunk16> m_storage;
    uint32_t m_size;
};

void CheckClone(kxObject* object, int32_t textures) {
    const uint32_t size = kxCalcObjectCloneSize(object);
    if (size == 0 || size > kMostCopyBytes) {
        return;
    }
    Block first(size);
    Require(kxCloneObject(first.data(), object) == size);
    Require(first.GuardIntact());
    kxObject* clone = reinterpret_cast<kxObject*>(first.data());
    kxChunkArea area = first.Area();
    Require(kxValidateObject(&area, clone, textures) == 1);
    Require(kxCalcObjectCloneSize(clone) == size);
    Block second(size);
    Require(kxCloneObject(second.data(), clone) == size);
    Require(std::memcmp(first.data(), second.data(), size) == 0);
}

// Draws read every mesh's lists, strips, indices, palette and node: what validation lets through
// must draw inside the object's bytes and the caller's node arrays.
void Draw(const kxObject* object) {
    const size_t nodes = size_t(object->node_count > 0 ? object->node_count : 0);
    std::vector<float> matrices(nodes * 16 + 16, 0.0f);
    for (size_t n = 0; n <= nodes; ++n) {
        matrices[n * 16] = matrices[n * 16 + 5] = matrices[n * 16 + 10] = matrices[n * 16 + 15] = 1.0f;
    }
    std::vector<uint32_t> hidden(nodes + 1, 0);
    for (size_t n = 0; n < nodes; n += 2) {
        hidden[n] = 1;
    }
    kxDrawObject(object, matrices.data(), nullptr, KX_TYPE_MASK_ALL, 0);
    kxDrawObject(object, matrices.data(), hidden.data(), 0x307, 0);
    kxDrawObjectSingleMatrix(object, matrices.data(), nullptr, KX_TYPE_MASK_ALL, 0, 0);
    const float* instances[2] = {matrices.data(), matrices.data()};
    const uint32_t* hides[2] = {nullptr, hidden.data()};
    kxDrawObjectMulti(object, instances, hides, KX_TYPE_MASK_ALL, 0, 0, 2);
    kxDrawStats totals{}, drawn{};
    kxCountObjectStats(&totals, &drawn, object, hidden.data(), KX_TYPE_MASK_ALL);
}

void CheckBuffers(const kxChunkArea* area, kxObject* object, int32_t textures, uint32_t copy_flags) {
    if (g_device == nullptr) {
        return;
    }
    Require(kxCopyObject(object, object, copy_flags) == 0);
    Draw(object);
    const uint32_t size = kxCopyObject(nullptr, object, copy_flags);
    if (size != 0 && size <= kMostCopyBytes) {
        Block block(size);
        Require(kxCopyObject(block.data(), object, copy_flags) == size);
        Require(block.GuardIntact());
        kxObject* copy = reinterpret_cast<kxObject*>(block.data());
        kxReleaseObjectBuffers(copy);
        // Without its vertex data an unskinned list is no longer a loadable one.
        kxChunkArea copy_area = block.Area();
        Require((copy_flags & KX_COPY_NO_VERTEX_DATA) || kxValidateObject(&copy_area, copy, textures) == 1);
    }
    kxReleaseObjectBuffers(object);
    Require(kxValidateObject(area, object, textures) == 1);
    plat::GfxClearCallLog(g_device);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    OxSetLogLevel(0);
    g_device = MakeRecordingDevice();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Words image(size);
    std::memcpy(image.data(), data, size);
    kxChunkArea area;
    if (kxRelocateChunkFile(image.data(), size, &area) != 1 || kxValidateChunkFile(&area) != 1) {
        return 0;
    }
    // The model reader: the last texture list before the first object.
    void* texlist = nullptr;
    void* payload = nullptr;
    const uint32_t tags[2] = {KX_TAG_NZTL, KX_TAG_NZOB};
    void** outputs[2] = {&texlist, &payload};
    if (kxFindChunks(&area, tags, outputs, 2, KX_FIND_LAST, KX_TAG_NZOB) < 0 || payload == nullptr) {
        return 0;
    }
    int32_t textures = -1;
    if (texlist != nullptr && kxCheckChunkRange(&area, texlist, 4, 1, 4) == 1) {
        std::memcpy(&textures, texlist, 4);
    }
    kxObject* object = static_cast<kxObject*>(payload);

    const std::vector<unsigned char> before(area.base, area.base + area.size);
    const int result = kxValidateObject(&area, object, textures);
    Require(result == 1 || (result < 0 && result >= KX_OBJECT_ERROR_MEMORY));
    if (result != 1) {
        Require(std::memcmp(before.data(), area.base, area.size) == 0);
        return 0;
    }
    CheckClone(object, textures);
    const uint32_t flags[4] = {0, KX_COPY_NO_SKINNED_BUFFERS, KX_COPY_NO_VERTEX_DATA, KX_COPY_SHORT_SKINNED};
    CheckBuffers(&area, object, textures, flags[size % 4]);
    return 0;
}
