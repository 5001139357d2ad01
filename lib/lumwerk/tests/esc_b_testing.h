// Test helpers for the record, cut and value essences: a spangle data file of one node whose
// essences carry the given parameter blocks, loaded in place, with heaps, an environment and an
// essence registry around it.
#pragma once

#include "common/lwk_env.h"
#include "common/lwk_essence.h"
#include "common/lwk_sgl_data.h"
#include "common/lwk_sgl_writer.h"

#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace escb {

struct Block {
    uint32_t typeId;
    std::vector<uint8_t> params;
};

// A loaded file; the bytes stay where they are while the data control lives.
struct LoadedFile {
    std::vector<uint8_t> bytes;
    std::unique_ptr<LwkSglDataControl> data;

    // Essence reference i of the node, or null.
    const LwkEssenceRef* Ref(size_t i) const {
        const LwkEssenceRef* ref = data->GetNode(0)->essences.get();
        for (size_t k = 0; ref != nullptr && k < i; ++k) {
            ref = ref->next.get();
        }
        return ref;
    }
};

// One node with one essence per block (an empty block gives no parameter block).
inline std::unique_ptr<LoadedFile> Load(const std::vector<Block>& blocks, LwkSglWriter* prepared = nullptr) {
    LwkSglWriter own;
    LwkSglWriter& w = prepared != nullptr ? *prepared : own;
    uint32_t node = prepared != nullptr ? 0 : w.AddNode(2, 1, "n");
    for (const Block& b : blocks) {
        w.AddEssence(node, b.typeId, b.params.empty() ? nullptr : b.params.data(), b.params.size());
    }
    auto file = std::make_unique<LoadedFile>();
    file->bytes = w.Finish();
    file->data.reset(new LwkSglDataControl(file->bytes.data(), nullptr, file->bytes.size()));
    return file;
}

class EscFixture : public ::testing::Test {
protected:
    void SetUp() override {
        env = new LwkEnv(8, 0);
        LwkSetEnv(env);
        LwkEscDispatcherCreate();
        before = heaps.BytesInUse();
    }
    void TearDown() override {
        LwkEscDispatcherDestroy();
        LwkSetEnv(nullptr);
        delete env;
    }
    // Heap bytes in use beyond the environment and the registry.
    uint32_t Extra() const { return heaps.BytesInUse() - before; }

    lwktest::ScopedHeaps heaps;
    LwkEnv* env = nullptr;
    uint32_t before = 0;
};

// The little-endian word at byte `at` of a block.
inline void Patch(std::vector<uint8_t>& block, size_t at, uint32_t value) {
    std::memcpy(block.data() + at, &value, sizeof value);
}

inline uint32_t WordAt(const void* record, size_t at) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + at, sizeof v);
    return v;
}

} // namespace escb
