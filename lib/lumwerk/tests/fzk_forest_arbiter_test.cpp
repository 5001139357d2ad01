// An arbiter file played as a forest player's entry: the entry's data file is the arbiter's
// loader, so the cut's external item is read (on the file-protocol worker threads) from the
// folder of the loaded file, or by its bare name for data loaded from memory, and bound to the
// player's resource server.
#include "kernel/fzk_play_forester.h"

#include "common/esc_cut.h"
#include "common/lwk_file.h"
#include "common/lwk_file_server.h"
#include "common/lwk_resource.h"
#include "common/lwk_sgl_writer_records.h"
#include "kernel/lwk_arbiter.h"
#include "kernel/lwk_arbiter_data.h"
#include "kernel/lwk_registry.h"
#include "lwk_arbiter_testing.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using coretest::AddForestNode;
using coretest::ArbiterCoreTest;
using coretest::CoreTest;
using coretest::Forever;
using coretest::kNodeType;

namespace fs = std::filesystem;

namespace {

constexpr int32_t kItemNode = 50;
constexpr int32_t kCutNode = 10;

// An effect file: a root with one test node that lives for ever.
std::vector<uint8_t> ItemFile() {
    LwkSglWriter w;
    uint32_t t = AddForestNode(w, 2, 0, 0, Forever(), "item");
    uint32_t n = AddForestNode(w, kNodeType, kItemNode, LWK_NODE_AUTO_START, Forever());
    w.AddChild(t, n);
    return w.Finish();
}

// An arbiter file: T -> arbiter root -> one cut that plays at once, with a single item, the
// external file `name` (resource 0).
std::vector<uint8_t> ArbiterFile(const std::string& name) {
    LwkSglWriter w;
    uint32_t t = AddForestNode(w, 2, 0, 0, Forever(), "arbiter");
    uint32_t r = AddForestNode(w, 5, 1, LWK_NODE_AUTO_START, Forever(LWK_CORE_ARBITER));
    std::vector<uint8_t> rootData = LwkBuildArbiterRootData(-1);
    w.SetTypeData(r, rootData.data(), rootData.size());
    w.AddChild(t, r);
    LwkForesterParamsBlock p = Forever(0);
    p.flags = 1; // started by the root's core
    uint32_t cut = AddForestNode(w, 6, kCutNode, 0, p);
    std::vector<uint8_t> data = LwkBuildCutData(1, -1, 0);
    w.SetTypeData(cut, data.data(), data.size());
    LwkCutItemSpec item;
    item.fileIndex = 0;
    item.startFrame = 0;
    item.flags = LWK_CUT_ITEM_RELEASE;
    std::vector<uint8_t> items = LwkBuildCutItemBlock({item});
    int32_t e = w.AddEssence(cut, ESC_ARBITER_CHUNK_TYPE_ID, items.data(), items.size());
    w.AddEntry(e, 0, -1);
    w.AddChild(r, cut);
    w.AddExternalResource(name.c_str(), name.c_str());
    return w.Finish();
}

class ForestArbiterTest : public ArbiterCoreTest {
protected:
    ForestArbiterTest() : ArbiterCoreTest("fzk_arbiter_tmp_") {}
    void SetUp() override {
        // The directory is relative, so that data loaded from memory reaches it by name from the
        // working folder.
        ASSERT_NO_FATAL_FAILURE(ArbiterCoreTest::SetUp());
        server = new LwkResourceServer();
        player = std::make_unique<FzkPlayForester>(server);
        ASSERT_NE(player->GetRoot(), nullptr);
    }
    void TearDown() override {
        player.reset();
        delete server;
        ArbiterCoreTest::TearDown();
    }

    // One frame of the player's four steps, then a wait for the files the loader has open, so
    // that the next frame sees the threaded query or read finished.
    void FrameAndWait(LwkSglArbiterDataCtrl* loader) {
        player->SetTimeStep(1.0f);
        player->PreUpdate();
        player->Update();
        player->Draw(nullptr);
        player->PostUpdate();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (LoadResList* e = loader->GetFirstEntry(); e != nullptr; e = e->next) {
            while (e->file != nullptr && e->file->IsBusy() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }

    // The cut of the entry's arbiter tree, or null.
    static SglArbiterCut* CutOf(const _fzkFstInfo* entry) {
        if (entry->treeCount < 1 || entry->trees[0].tree == nullptr) {
            return nullptr;
        }
        SglArbiterRoot* root = LwkArbiterRootOf(entry->trees[0].tree);
        if (root == nullptr) {
            return nullptr;
        }
        for (LwkSpangle* s = root->GetFirstChild(); s != nullptr; s = s->GetNextSibling()) {
            if (!s->IsErased() && s->GetNodeId() == kCutNode) {
                return static_cast<SglArbiterCut*>(s);
            }
        }
        return nullptr;
    }

    LwkResourceServer* server = nullptr;
    std::unique_ptr<FzkPlayForester> player;
};

TEST_F(ForestArbiterTest, ATopLevelArbiterFilePlayedByAForesterLoadsItsExternalItems) {
    WriteFile("ext.afb", ItemFile());
    const std::vector<uint8_t> fromMemory = ArbiterFile(dir + "/ext.afb");
    const std::string path = WriteFile("show.aab", ArbiterFile("ext.afb"));

    struct Case {
        const char* name;
        bool file;              // LoadFile of `path`, else Load of `fromMemory`
        std::string directory;  // the loader's resource directory
        std::string entryName;  // the name the loader reads
    };
    const Case cases[] = {
        {"loaded from a file: items beside it", true, dir + "/", "ext.afb"},
        {"loaded from memory: items by their names", false, "", dir + "/ext.afb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t id = -1;
        if (c.file) {
            ASSERT_EQ(player->LoadFile(path.c_str()), 1);
        } else {
            id = player->Load(fromMemory.data(), fromMemory.size(), 1);
            ASSERT_GE(id, 0);
        }
        _fzkFstInfo* entry = player->FindEntry(id);
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(entry->dataFile->GetTag(), LWK_TAG_SADC);
        auto* loader = static_cast<LwkSglArbiterDataCtrl*>(entry->dataFile);
        EXPECT_EQ(std::string(loader->GetResourceDirectory().GetText()), c.directory);
        EXPECT_EQ(loader->GetResourceServer(), server);

        testing::internal::CaptureStdout();
        SglArbiterCut* cut = nullptr;
        for (int i = 0; i < 200; ++i) {
            FrameAndWait(loader);
            cut = CutOf(entry);
            if (cut != nullptr && cut->GetState() == LWK_CUT_PLAYING) {
                break;
            }
        }
        const std::string log = testing::internal::GetCapturedStdout();
        ASSERT_NE(cut, nullptr);
        EXPECT_EQ(cut->GetState(), LWK_CUT_PLAYING) << log;
        EXPECT_NE(log.find("[Arbiter][LoadFile] Loaded: " + c.entryName + ".\n"), std::string::npos) << log;
        LoadResList* loaded = loader->FindEntry(c.entryName.c_str());
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->state, LWK_LOAD_LOADED);
        EXPECT_EQ(loaded->file, nullptr) << "closed once read";
        FrameAndWait(loader);
        ASSERT_NE(cut->GetItemRoot(0), nullptr);
        EXPECT_NE(cut->GetItemRoot(0)->FindByNodeId(kItemNode), nullptr) << "the item's tree plays";

        EXPECT_EQ(player->Unload(-1), 1);
        player->PostUpdate();
        EXPECT_EQ(player->GetEntryCount(), 0);
        // The fixture checks that the loader's files were freed with the entry.
    }
}

} // namespace
