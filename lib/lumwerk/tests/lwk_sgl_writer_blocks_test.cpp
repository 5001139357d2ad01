// The kernel's data blocks, written by the builders and read back through a loaded file the way
// the kernel reads them.
#include "common/lwk_sgl_writer_blocks.h"

#include "common/lwk_sgl_data.h"
#include "kernel/lwk_core.h"

#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// One effect file carries a root and two children, and the blocks are spread over them: node a
// holds the forester record, the root its own core record, and node b the type data, a behaviour
// with commands and an essence with a texture state. The file is then loaded, and each block is
// checked through the pointers of the loaded nodes.
TEST(SglWriterBlocksTest, BlocksReadBackThroughALoadedFile) {
    lwktest::ScopedHeaps heaps;
    LwkForesterParamsBlock p;
    // Nearly all fields get a value of their own, so a builder that swapped two of them would fail
    // the read-back further down.
    p.coreTypeId = 4;
    p.flags = 0x13;
    p.startDelay = 1.5f;
    p.lifetime = 7.0f;
    p.end = 9.0f;
    p.perSpawn = 3;
    p.perSpawnMax = 5;
    p.interval = 2.0f;
    p.chance = 60;
    p.repeat = 4;
    p.window = 11.0f;
    p.hideDistance = 80.0f;
    p.notice = 1;
    p.noticeValues[2] = 96;

    LwkSglWriter w;
    uint32_t root = w.AddNode(2, 1, "fx");
    uint32_t a = w.AddNode(10, 2);
    uint32_t b = w.AddNode(1007, 3);
    w.AddChild(root, a);
    w.AddChild(root, b);
    std::vector<uint8_t> forester = LwkBuildForesterParams(p);
    ASSERT_EQ(forester.size(), LWK_FORESTER_PARAMS_SIZE);
    ASSERT_TRUE(w.SetCoreRecord(a, forester.data(), forester.size()));
    std::vector<uint8_t> rootBlock = LwkBuildRootCoreParams(4, 2);
    ASSERT_TRUE(w.SetCoreRecord(root, rootBlock.data(), rootBlock.size()));
    // A record of 4 bytes is refused. The earlier record must survive the refusal, because the
    // read-back of node a expects the full set of values.
    EXPECT_FALSE(w.SetCoreRecord(a, forester.data(), 4));
    std::vector<uint8_t> rt = LwkBuildRenderTextureData(128, 64, 21);
    ASSERT_TRUE(w.SetTypeData(b, rt.data(), rt.size()));
    // The block is one leading word, here 7, followed by two commands of LWK_SPANGLE_COMMAND_SIZE
    // bytes.
    std::vector<uint8_t> commands =
        LwkBuildCommandBlock({7}, {{1, 2, 0, 40, 5, 6, 0.5f}, {12, 0, 0, 0, 99, 0, 0.0f}});
    ASSERT_EQ(commands.size(), 4 + 2 * LWK_SPANGLE_COMMAND_SIZE);
    w.SetFirstBehaviours(b, {LwkMakeBehaviour(50, 3, 2.0f, 4.0f, commands)});
    const int32_t words[13] = {1, 1, 4, 0, 1, 0, 1, 0, 2, 77, 0, -1, -1};
    std::vector<uint8_t> state = LwkBuildTextureStateBlock(words);
    ASSERT_EQ(state.size(), LWK_TEXTURE_STATE_BLOCK_SIZE);
    w.AddEssence(b, 300, state.data(), state.size());

    std::vector<uint8_t> file = w.Finish();
    ASSERT_FALSE(file.empty());
    {
        LwkSglDataControl data(file.data(), nullptr, file.size());
        ASSERT_FALSE(data.IsFailed());
        const LwkForesterParams* fp = LwkGetForesterParams(&data, data.GetNode(a));
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(fp->coreTypeId, 4u);
        EXPECT_EQ(fp->flags, 0x13u);
        EXPECT_FLOAT_EQ(fp->startDelay, 1.5f);
        EXPECT_FLOAT_EQ(fp->lifetime, 7.0f);
        EXPECT_FLOAT_EQ(fp->end, 9.0f);
        EXPECT_EQ(fp->perSpawn, 3);
        EXPECT_EQ(fp->perSpawnMax, 5);
        EXPECT_FLOAT_EQ(fp->interval, 2.0f);
        EXPECT_EQ(fp->chance, 60u);
        EXPECT_EQ(fp->repeatCount, 4);
        EXPECT_FLOAT_EQ(fp->spawnWindow, 11.0f);
        EXPECT_FLOAT_EQ(fp->hideDistance, 80.0f);
        EXPECT_EQ(fp->postNotice, 1);
        EXPECT_EQ(fp->noticeValues[2], 96);
        // The root's core record has a layout of its own, so it is read through LwkRootCoreParams
        // and not through the forester accessor.
        const auto* rp = reinterpret_cast<const LwkRootCoreParams*>(data.GetNode(root)->core.get());
        EXPECT_EQ(rp->coreTypeId, 4u);
        EXPECT_EQ(rp->endMode, 2);

        const auto* td = static_cast<const int32_t*>(data.GetNode(b)->typeData.get());
        ASSERT_NE(td, nullptr);
        EXPECT_EQ(td[0], 128);
        EXPECT_EQ(td[1], 64);
        EXPECT_EQ(td[2], 21);

        const LwkSglBehaviour* beh = data.GetNode(b)->firstBehaviours.get()->first.get();
        EXPECT_EQ(beh->typeId, 50u);
        EXPECT_EQ(beh->slotWord, 3u);
        EXPECT_FLOAT_EQ(beh->startFrame, 2.0f);
        EXPECT_FLOAT_EQ(beh->endFrame, 4.0f);
        const auto* block = static_cast<const uint8_t*>(beh->params.get());
        // The second command starts after the leading word and one whole command. Its words 0 and
        // 4 must be the 12 and 99 given above.
        int32_t second[7];
        std::memcpy(second, block + 4 + LWK_SPANGLE_COMMAND_SIZE, sizeof second);
        EXPECT_EQ(second[0], 12);
        EXPECT_EQ(second[4], 99);
        float c;
        // The float of the first command follows six 4-byte integers, hence offset 24 past the
        // leading word.
        std::memcpy(&c, block + 4 + 24, 4);
        EXPECT_FLOAT_EQ(c, 0.5f);

        const LwkEssenceRef* ref = data.GetNode(b)->essences.get();
        ASSERT_NE(ref, nullptr);
        // The 13 words must come back unchanged and in order, 52 bytes in total.
        EXPECT_EQ(std::memcmp(ref->params.get(), words, sizeof words), 0);
    }
}

} // namespace
