// The text node over the fixed-metric test font: texts from a tool table, an attribute image
// and a plain chunk, the stacked and placed messages, the sequence with its advance rules, the
// forest latch, the end flag, and the refused sources.
#include "common/esc_material.h"
#include "common/esc_value.h"
#include "common/lw_variant.h"
#include "common/lwk_chunk_writer.h"
#include "common/lwk_env.h"
#include "common/lwk_font.h"
#include "common/lwk_font_server.h"
#include "common/lwk_sgl_data.h"
#include "common/lwk_sgl_writer.h"
#include "common/lwk_sgl_writer_essences.h"
#include "common/lwk_sgl_writer_records.h"
#include "common/lwk_stpa.h"
#include "common/esc_chunk.h"
#include "common/lwk_device.h"
#include "common/lwk_primitive.h"
#include "kernel/lwk_registry.h"
#include "kernel/lwk_sgl_dynamic.h"
#include "kernel/lwk_text_message.h"
#include "lwk_capture_testing.h"
#include "lwk_forest_log_testing.h"
#include "lwk_kernel_draw_testing.h"
#include "spangle/sgl_counter.h"
#include "spangle/sgl_text.h"
#include "utility/atre/atr_image.h"
#include "utility/atre/atr_tree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using drawtest::FixedFont;

// Each entry is a text followed by x, y, a colour and a height, told apart by position. Red and
// blue are stored the other way round from the vertex colour, with alpha staying on top:
// 0x80FF0000 comes out as 0x800000FF. The third entry stops after its colour, and its message then
// has height 0.
std::vector<uint8_t> Table() {
    LwkStpaWriter table;
    int a = table.AddEntry("a", "one");
    table.AddFloat(a, 10.0f);
    table.AddFloat(a, 20.0f);
    table.AddInt(a, int32_t(0xFF0000FFu)); // red in the table's order
    table.AddFloat(a, 24.0f);
    int b = table.AddEntry("b", "two//lines");
    table.AddFloat(b, 30.0f);
    table.AddFloat(b, 40.0f);
    table.AddInt(b, int32_t(0x80FF0000u)); // blue
    table.AddFloat(b, 12.0f);
    int c = table.AddEntry("c", "three");
    table.AddFloat(c, 50.0f);
    table.AddFloat(c, 60.0f);
    table.AddInt(c, int32_t(0xFF00FF00u)); // no float 3
    LwkContainerWriter writer;
    EXPECT_TRUE(table.Write(&writer, false));
    return writer.Finish();
}

std::vector<uint8_t> AttributeImage(const std::vector<std::string>& texts) {
    AtrNode* root = AtrCreateNode(nullptr, "root");
    for (const std::string& t : texts) {
        root->AddDataCopy(LwVariant(t.c_str()));
    }
    AtrConverter converter;
    EXPECT_EQ(converter.Build(root, false, nullptr, 0), 1);
    // The image is read from the converter, so it is copied out before the converter ends with
    // this function.
    std::vector<uint8_t> image(converter.GetImage(), converter.GetImage() + converter.GetImageSize());
    AtrDestroyNode(root);
    return image;
}

// Names the essence that supplies the text; kNone leaves the node with its material alone.
enum class Source { kTable, kAttribute, kChunk, kNone };

// Besides holding the scene, the fixture watches for leaks: the heap use noted after setup must
// come back once the node, root and data are gone.
class TextNodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(
            lwktest::StartOnRecordingDevice(nullptr, nullptr, kx, heaps, 16u << 20, env, 64, 64));
        ASSERT_EQ(env->GetFontServer()->AddFont(FixedFont::Make, 0, nullptr), 1);
        LwkEscDispatcherCreate();
        LwkRegisterStandardEssences();
        // Taken after the font and the essences are registered, so that what they keep allocated
        // is not counted against the node.
        baseline = heaps->BytesInUse();
    }
    void TearDown() override {
        Drop();
        EXPECT_EQ(heaps->BytesInUse(), baseline) << "framework blocks left behind";
        LwkEscDispatcherDestroy();
        LwkDestroyDevice();
        LwkSetEnv(nullptr);
        delete env;
    }
    // Deletes the child before its parent, and the data they were built from last. The pointers
    // are nulled, so a second call, such as TearDown's after a test's own, does nothing. A test
    // that builds several scenes has to call this between them, because Make overwrites the
    // pointers.
    void Drop() {
        delete text;
        text = nullptr;
        delete root;
        root = nullptr;
        delete data;
        data = nullptr;
    }
    // The attribute and chunk sources take bytes, and the table source takes values, each picking
    // an entry by index: the default {0, 1, 2} shows all three in order.
    void Make(const SglTextData& block, Source source, const std::vector<uint8_t>& bytes = {},
              std::vector<int32_t> values = {0, 1, 2}) {
        LwkSglWriter w;
        const uint32_t top = w.AddNode(2, 0, "tree");
        // The 3 is not the node's index: the node is fetched below as GetNode(1), by its place
        // after the tree node.
        const uint32_t node = w.AddNode(SGL_TEXT_TYPE_ID, 3);
        w.AddChild(top, node);
        std::vector<uint8_t> typeData = SglBuildTextBlock(block);
        w.SetTypeData(node, typeData.data(), typeData.size());
        std::vector<uint8_t> material = LwkBuildMaterialColorBlock(0xFF445566u);
        w.AddEssence(node, ESC_MATERIAL_TYPE_ID, material.data(), material.size());
        if (source == Source::kTable) {
            std::vector<uint8_t> table = Table();
            std::vector<uint8_t> valuesBlock = LwkBuildStpaBlock(values);
            const int32_t e = w.AddEssence(node, ESC_STPA_TYPE_ID, valuesBlock.data(), valuesBlock.size());
            w.AddEntry(e, w.AddEmbeddedResource(table.data(), table.size(), "t.stp", "t.stp"), 0);
        } else if (source == Source::kAttribute) {
            std::vector<uint8_t> image = LwkBuildImageBlock(bytes.data(), bytes.size());
            w.AddEssence(node, ESC_ATRE_TYPE_ID, image.data(), image.size());
        } else if (source == Source::kChunk) {
            const int32_t e = w.AddEssence(node, ESC_CHUNK_TYPE_ID);
            w.AddEntry(e, w.AddEmbeddedResource(bytes.data(), bytes.size(), "p.txt", "p.txt"), 0);
        }
        // Kept in the fixture because the data control is built on this buffer.
        file = w.Finish();
        ASSERT_FALSE(file.empty());
        data = new LwkSglDataControl(file.data(), nullptr, file.size());
        ASSERT_FALSE(data->IsFailed());
        root = new SglRoot(nullptr, data, data->GetNode(0), nullptr);
        // The object exists even when its source is refused, so success is left to the caller's
        // check of IsFailed.
        text = new SglText(root, data, data->GetNode(1), nullptr);
        ASSERT_NE(text, nullptr);
    }
    std::string TextOf(int32_t i) const {
        // A message that does not exist, or whose font has no implementation, reads as an empty
        // text.
        LwkTextMessage* m = text->GetMessage(i);
        return m != nullptr && m->GetFont()->GetImpl() != nullptr
                   ? m->GetFont()->GetImpl()->GetText().GetText()
                   : std::string();
    }

    std::unique_ptr<kxtest::KxDevice> kx;
    std::unique_ptr<lwktest::ScopedHeaps> heaps;
    LwkEnv* env = nullptr;
    size_t baseline = 0;
    std::vector<uint8_t> file;
    LwkSglDataControl* data = nullptr;
    SglRoot* root = nullptr;
    SglText* text = nullptr;
};

TEST_F(TextNodeTest, ATableGivesOneMessagePerEntryAtItsPlaceColourAndHeight) {
    ASSERT_NO_FATAL_FAILURE(Make(SglTextDefaults(), Source::kTable));
    ASSERT_FALSE(text->IsFailed());
    ASSERT_EQ(text->GetMessageCount(), 3);
    text->Update(nullptr);
    struct Expect {
        const char* text;
        float x, y;
        uint32_t colour;
        int32_t height;
    };
    const Expect expected[3] = {{"one", 10, 20, 0xFFFF0000u, 24},
                                {"two//lines", 30, 40, 0x800000FFu, 12},
                                {"three", 50, 60, 0xFF00FF00u, 0}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        LwkTextMessage* m = text->GetMessage(i);
        EXPECT_EQ(TextOf(i), expected[i].text);
        EXPECT_EQ(m->GetFont()->GetImpl()->GetHeight(), expected[i].height);
        ASSERT_NE(m->GetVertices(), nullptr);
        EXPECT_FLOAT_EQ(m->GetVertices()[0].x, expected[i].x);
        EXPECT_FLOAT_EQ(m->GetVertices()[0].y, expected[i].y);
        EXPECT_FLOAT_EQ(m->GetVertices()[0].z, -1.0f);
        EXPECT_EQ(m->GetVertices()[0].colour, expected[i].colour);
    }
}

TEST_F(TextNodeTest, AnAttributeImageStacksItsRootTextsAndAPlainChunkIsOneTextWithinItsSize) {
    ASSERT_NO_FATAL_FAILURE(Make(SglTextDefaults(), Source::kAttribute, AttributeImage({"first", "second"})));
    ASSERT_FALSE(text->IsFailed());
    // Each text under the image's root becomes its own message. They carry no places, so they
    // stack from y 0, the second one line height further on.
    ASSERT_EQ(text->GetMessageCount(), 2);
    text->Update(nullptr);
    EXPECT_EQ(TextOf(0), "first");
    EXPECT_EQ(TextOf(1), "second");
    EXPECT_FLOAT_EQ(text->GetMessage(0)->GetVertices()[0].y, 0.0f);
    EXPECT_FLOAT_EQ(text->GetMessage(1)->GetVertices()[0].y, float(FixedFont::kLineHeight))
        << "the first message's image height";
    EXPECT_EQ(text->GetMessage(0)->GetVertices()[0].colour, 0xFF445566u) << "the material's colour";
    EXPECT_EQ(text->GetMessage(0)->GetFont()->GetImpl()->GetHeight(), 36);
    Drop();

    // No terminator inside the chunk: the text ends with the chunk.
    const std::string plain = "plain words";
    ASSERT_NO_FATAL_FAILURE(
        Make(SglTextDefaults(), Source::kChunk, std::vector<uint8_t>(plain.begin(), plain.end())));
    ASSERT_FALSE(text->IsFailed());
    ASSERT_EQ(text->GetMessageCount(), 1);
    EXPECT_EQ(TextOf(0), "plain words");
}

TEST_F(TextNodeTest, ASequenceLoadsAdvancesAndEnds) {
    struct Case {
        // A value of 0 moves on at every update; -1 holds the text until parameter 0 asks for the
        // next.
        float autoAdvance;
        bool request;           // parameter 0 set on every update
        std::vector<int> loads; // updates (1-based) after which a new text is shown
    };
    for (const Case& c :
         {Case{0.0f, false, {1, 2, 3}}, Case{-1.0f, false, {1}}, Case{-1.0f, true, {1, 2, 3}}}) {
        SCOPED_TRACE(c.autoAdvance);
        SglTextData d = SglTextDefaults();
        d.sequence = 1;
        d.autoAdvance = c.autoAdvance;
        ASSERT_NO_FATAL_FAILURE(Make(d, Source::kTable));
        ASSERT_FALSE(text->IsFailed());
        // A sequence shows its texts one after another in a single message, where the other mode
        // makes one message per text.
        ASSERT_EQ(text->GetMessageCount(), 1);
        std::vector<int> loads;
        std::string last;
        // Six updates for three texts leave room after the end, so a sequence that started over
        // would show up as extra loads.
        for (int u = 1; u <= 6; ++u) {
            if (c.request) {
                text->SetParamInt(0, 1);
            }
            text->Update(nullptr);
            // A load is seen as a change of text, which works because the three texts differ and
            // last starts empty.
            if (TextOf(0) != last) {
                loads.push_back(u);
                last = TextOf(0);
            }
        }
        EXPECT_EQ(loads, c.loads);
        const bool ended = (text->GetFlags() & LWK_TEXT_ENDED) != 0;
        EXPECT_EQ(ended, c.autoAdvance == 0.0f || c.request);
        Drop();
    }
}

TEST_F(TextNodeTest, EachShownTextStartsItsForestOnceAndTheAdvanceErasesIt) {
    struct Case {
        const char* what;
        float autoAdvance;
        int32_t forest;
        std::vector<std::string> log;
    };
    // A shown text starts forest 9 once and the advance away from it erases it, so three texts
    // give three such pairs.
    const std::vector<std::string> pair = {"start 9 1 0 -1 -1", "erase 9 -1"};
    const Case cases[] = {
        {"advancing: one start and erase per text",
         0.0f,
         9,
         {pair[0], pair[1], pair[0], pair[1], pair[0], pair[1]}},
        {"held: started once, never erased", -1.0f, 9, {pair[0]}},
        {"no forest", 0.0f, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SglTextData d = SglTextDefaults();
        d.sequence = 1;
        d.autoAdvance = c.autoAdvance;
        d.forestId = c.forest;
        ASSERT_NO_FATAL_FAILURE(Make(d, Source::kTable));
        ASSERT_FALSE(text->IsFailed());
        std::vector<std::string> log;
        // The core goes in before the first Update, which already starts a forest. It writes to
        // log, so the text has to be dropped before log ends with this round.
        text->SetCore(new lwktest::ForestLogCore(&log));
        // In the held case, six updates against one start show that the start is not repeated
        // while the same text stays up.
        for (int u = 0; u < 6; ++u) {
            text->Update(nullptr);
        }
        EXPECT_EQ(log, c.log);
        Drop();
    }
}

TEST_F(TextNodeTest, KeepAfterEndDecidesWhetherTheLastTextStaysDrawn) {
    for (int keep : {0, 1}) {
        SglTextData d = SglTextDefaults();
        d.sequence = 1;
        d.autoAdvance = 0.0f;
        d.keepAfterEnd = keep;
        // With a single value the sequence has one text, and four updates with autoAdvance 0 take
        // it past its end.
        ASSERT_NO_FATAL_FAILURE(Make(d, Source::kTable, {}, {0}));
        for (int u = 0; u < 4; ++u) {
            text->Update(nullptr);
        }
        EXPECT_NE(text->GetFlags() & LWK_TEXT_ENDED, 0);
        text->Draw(nullptr, nullptr, nullptr);
        // Vertices in the message's batch mean that Draw put the text out; the count is read
        // before EndFrame closes the frame.
        const LwkDynamicPrimitive* batch = text->GetMessage(0)->GetPrimitive()->GetPrimitive();
        EXPECT_EQ(batch->GetVertexCount() > 0, keep == 1) << keep;
        LwkGetDevice()->EndFrame();
        Drop();
    }
}

TEST_F(TextNodeTest, RefusedSources) {
    ASSERT_NO_FATAL_FAILURE(Make(SglTextDefaults(), Source::kNone));
    EXPECT_TRUE(text->IsFailed()) << "no source";
    Drop();
    // Index -1 names no entry. Without a sequence all messages are built together, so one missing
    // text refuses the whole node, although entry 0 exists.
    ASSERT_NO_FATAL_FAILURE(Make(SglTextDefaults(), Source::kTable, {}, {0, -1}));
    EXPECT_TRUE(text->IsFailed()) << "all at once, a text missing for a message";
    Drop();
}

} // namespace

namespace {

// A tree of a plain-text node and an integer counter: the spangle-tree fuzzer's seed of these
// types. With LWK_SPANGLE_TREE_FUZZ_SEED_DIR set it is written there as "text_counter".
TEST_F(TextNodeTest, TextAndCounterNodesMakeASpangleTreeSeed) {
    LwkSglWriter w;
    const uint32_t top = w.AddNode(2, 0, "tree");
    const uint32_t textNode = w.AddNode(SGL_TEXT_TYPE_ID, 1);
    const uint32_t counterNode = w.AddNode(1001, 2);
    w.AddChild(top, textNode);
    w.AddChild(top, counterNode);
    const std::vector<uint8_t> textBlock = SglBuildTextBlock(SglTextDefaults());
    w.SetTypeData(textNode, textBlock.data(), textBlock.size());
    const std::vector<uint8_t> material = LwkBuildMaterialColorBlock(0xFFFFFFFFu);
    w.AddEssence(textNode, ESC_MATERIAL_TYPE_ID, material.data(), material.size());
    // The size passed below takes in the terminator, so the chunk holds five bytes.
    const char plain[] = "seed";
    const int32_t chunk = w.AddEssence(textNode, ESC_CHUNK_TYPE_ID);
    w.AddEntry(chunk, w.AddEmbeddedResource(plain, sizeof plain, "s.txt", "s.txt"), 0);
    SglCounterData counter = SglCounterDefaults();
    counter.integerMode = 1;
    counter.maxInt = 999;
    // At a rate of 1 the counter, far below its limit of 999, shows 1 after the single Update
    // below.
    counter.rate = 1.0f;
    const std::vector<uint8_t> counterBlock = SglBuildCounterBlock(counter);
    w.SetTypeData(counterNode, counterBlock.data(), counterBlock.size());
    file = w.Finish();
    ASSERT_FALSE(file.empty());
    data = new LwkSglDataControl(file.data(), nullptr, file.size());
    ASSERT_FALSE(data->IsFailed());
    root = new SglRoot(nullptr, data, data->GetNode(0), nullptr);
    text = new SglText(root, data, data->GetNode(1), nullptr);
    EXPECT_FALSE(text->IsFailed());
    // Drop does not know this counter, so the test deletes it itself, before the root it hangs
    // under goes.
    SglCounter* made = new SglCounter(root, data, data->GetNode(2), nullptr);
    EXPECT_FALSE(made->IsFailed());
    made->Update(nullptr);
    EXPECT_EQ(made->GetShownValue(), 1);
    delete made;
    // Without the variable the test only checks the two nodes and writes nothing. The file is
    // opened as binary, since text mode on some platforms rewrites newline bytes.
    if (const char* folder = std::getenv("LWK_SPANGLE_TREE_FUZZ_SEED_DIR")) {
        FILE* out = std::fopen((std::string(folder) + "/text_counter").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);
    }
}

} // namespace
