// Test helpers for spangle data: a registry with counting loaders, a sample effect written with
// the writer, and the locations of its parts in the written (not yet rebased) bytes.
#pragma once

#include "common/lwk_chunk.h"
#include "common/lwk_env.h"
#include "common/lwk_essence.h"
#include "common/lwk_sgl_data.h"
#include "common/lwk_sgl_writer.h"

#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace sgltest {

// What the counting loader made of a resource.
struct Loaded {
    std::string text;
};

inline int g_loads = 0;
inline int g_releases = 0;
inline int g_refused = 0;

// Accepts any data that does not begin with "BAD"; refuses null data (a file not loaded yet).
inline void* CountingLoad(void* data, uint32_t size, const char*) {
    if (data == nullptr || (size >= 3 && std::memcmp(data, "BAD", 3) == 0)) {
        ++g_refused;
        return nullptr;
    }
    ++g_loads;
    return new Loaded{std::string(static_cast<const char*>(data), size)};
}

inline void CountingRelease(void* loaded, void*, uint32_t, const char*) {
    ++g_releases;
    delete static_cast<Loaded*>(loaded);
}

inline LwkEssence* NoEssence(LwkSglDataControl*, const LwkEssenceRef*) {
    return nullptr;
}

template <uint32_t N> uint32_t TypeId() {
    return N;
}

inline std::string TextOf(const void* object) {
    return object != nullptr ? static_cast<const Loaded*>(object)->text : std::string("<null>");
}

// Heaps, a current environment and a registry where types 300 and 101 load through the counting
// loader.
class SglTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_loads = g_releases = g_refused = 0;
        env = new LwkEnv(8, 0);
        ASSERT_NE(env, nullptr);
        LwkSetEnv(env);
        LwkEscDispatcherCreate();
        ASSERT_TRUE(LwkRegisterEssence(NoEssence, TypeId<300>, CountingLoad, CountingRelease));
        ASSERT_TRUE(LwkRegisterEssence(NoEssence, TypeId<101>, CountingLoad, CountingRelease));
        before = heaps.BytesInUse();
    }
    // Heap bytes in use beyond the environment and the registry.
    uint32_t Extra() const { return heaps.BytesInUse() - before; }
    void TearDown() override {
        LwkEscDispatcherDestroy();
        LwkSetEnv(nullptr);
        delete env;
    }

    lwktest::ScopedHeaps heaps;
    LwkEnv* env = nullptr;
    uint32_t before = 0;
};

constexpr int32_t kEmbeddedId = 5;
constexpr int32_t kExternalId = 7;

// The sample effect: root (type 2, "root") with the children "a" (type 100) and "b" (type 3).
// Node a: a core record, essence 300 (parameter block of 8 bytes; entries resource 0 / id 5 and
// resource 1 / id 7), essence 101 (resource 0 / id 5), one state with two behaviours, a first
// behaviour list of two and a last list of one, 16 bytes of type data. Resource 0 is embedded
// ("tex-data", "data/tex.bin", "tex.bin"), resource 1 external (`externalPath`, "ext.bin").
inline LwkSglWriter SampleWriter(const char* externalPath = "data/ext.bin") {
    LwkSglWriter w;
    uint32_t root = w.AddNode(2, 0, "root");
    uint32_t a = w.AddNode(100, 1, "a");
    uint32_t b = w.AddNode(3, 2, "b");
    w.AddChild(root, a);
    w.AddChild(root, b);
    w.SetCore(a, 9, 10);
    const uint32_t params[2] = {0x11, 0x22};
    int32_t tex = w.AddEssence(a, 300, params, sizeof(params));
    w.AddEntry(tex, 0, kEmbeddedId);
    w.AddEntry(tex, 1, kExternalId);
    int32_t mat = w.AddEssence(a, 101);
    w.AddEntry(mat, 0, kEmbeddedId);
    LwkSglWriter::Behaviour spin;
    spin.typeId = 40;
    spin.startFrame = 1.0f;
    spin.endFrame = 9.0f;
    spin.params = {1, 2, 3, 4};
    LwkSglWriter::Behaviour fade;
    fade.typeId = 41;
    LwkSglWriter::State state;
    state.stateId = 3;
    state.behaviours = {spin, fade};
    w.AddState(a, state);
    w.SetFirstBehaviours(a, {spin, fade});
    w.SetLastBehaviours(a, {fade});
    const uint8_t typeData[16] = {0xA0, 0xA1, 0xA2, 0xA3};
    w.SetTypeData(a, typeData, sizeof(typeData));
    const char embedded[] = "tex-data";
    w.AddEmbeddedResource(embedded, 8, "data/tex.bin", "tex.bin");
    w.AddExternalResource(externalPath, "ext.bin");
    return w;
}

// ---- the written bytes ----

inline uint32_t Word(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t v = 0;
    if (offset + 4 <= bytes.size()) {
        std::memcpy(&v, bytes.data() + offset, 4);
    }
    return v;
}

inline void Put(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    ASSERT_LE(offset + 4, bytes.size());
    std::memcpy(bytes.data() + offset, &value, 4);
}

// Where the parts of a written file lie (file offsets), read from the unrebased words.
struct Layout {
    size_t nodes = 0;     // the "AFNC" chunk
    size_t resources = 0; // the "AFRC" chunk
    size_t nodesEnd = 0;  // end of the "AFNC" chunk
    size_t resourcesEnd = 0;

    explicit Layout(const std::vector<uint8_t>& file) {
        size_t at = LwkChunkGetTag(file.data()) == LWK_SGL_TAG_FILS ? 32 : 0;
        while (at + 32 <= file.size()) {
            uint32_t tag = LwkChunkGetTag(file.data() + at);
            size_t end = at + size_t(LwkChunkSize(file.data() + at));
            if (tag == LWK_SGL_TAG_NODES) {
                nodes = at;
                nodesEnd = end;
            } else if (tag == LWK_SGL_TAG_RESOURCES) {
                resources = at;
                resourcesEnd = end;
            }
            if (tag == LWK_CHUNK_TAG_END || end <= at) {
                break;
            }
            at = end;
        }
    }
    // A pointer word of the node chunk as a file offset.
    size_t InNodes(const std::vector<uint8_t>& f, size_t word) const { return nodes + Word(f, word); }
    size_t Record(const std::vector<uint8_t>& f, uint32_t index) const {
        return InNodes(f, nodes + 32 + 4) + index * 96u;
    }
    size_t NodeField(const std::vector<uint8_t>& f, uint32_t index, uint32_t field) const {
        return Record(f, index) + field;
    }
    size_t Entry(const std::vector<uint8_t>& f, uint32_t index) const {
        return resources + Word(f, resources + 32 + 4) + index * 16u;
    }
};

} // namespace sgltest
