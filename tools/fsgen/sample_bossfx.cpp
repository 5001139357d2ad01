/*
 * Builds small effect files in memory and packs them into one bank. SampleBossFxFile makes a root
 * with a single child part, and WriteSampleBossFx calls it for each file number in turn, stopping
 * at the first failure so that no bank is written after one.
 */
#include "sample_bossfx.h"

#include "app/data_bank_writer.h"
#include "app/data_mgr.h"
#include "fsgen.h"
#include "writer_heap.h"

#include "common/lwk_sgl_writer.h"
#include "common/lwk_sgl_writer_blocks.h"
#include "kernel/lwk_core.h"
#include "kernel/lwk_spangle.h"
#include "kx/kx_g20/sgl_kx_object.h"

#include <cstdio>

namespace fsgen {

std::vector<uint8_t> SampleBossFxFile(int file) {
    WriterHeap heap;
    LwkSglWriter w;
    const uint32_t top = w.AddNode(LWK_SPANGLE_TYPE_ROOT, 0, "bossfx");
    // The root ends once it has no children left, so the part's lifetime decides how long the
    // whole tree runs.
    const std::vector<uint8_t> rootBlock = LwkBuildRootCoreParams(LWK_CORE_FOREST_ROOT, LWK_ROOT_END_NO_CHILDREN);
    w.SetCoreRecord(top, rootBlock.data(), rootBlock.size());
    LwkForesterParamsBlock params;
    params.coreTypeId = LWK_CORE_FORESTER;
    // File 1 gets 20 frames; -1 in the others means no end, which keeps their root alive too.
    params.lifetime = file == kSampleBossFxEndingFile ? kSampleBossFxEndFrames : -1.0f;
    const uint32_t part = w.AddNode(SGL_KX_OBJECT_TYPE_ID, 1, "part");
    w.SetNodeWord(part, 8, LWK_NODE_AUTO_START);
    const std::vector<uint8_t> block = LwkBuildForesterParams(params);
    w.SetCoreRecord(part, block.data(), block.size());
    w.AddChild(top, part);
    return w.Finish();
}

bool WriteSampleBossFx(const std::string& folder) {
    if (!MakeFolders(folder)) {
        return false;
    }
    DataBankWriter writer;
    bool ok = true;
    for (int file = 0; ok && file < kSampleBossFxFiles; ++file) {
        const std::vector<uint8_t> effect = SampleBossFxFile(file);
        ok = !effect.empty() && writer.AddFile(0, DATABANK_TAG_FILS, effect.data(), effect.size()) != 0;
    }
    const std::string path = folder + "/" + DataMgr_GetBankName(kSampleBossFxBank) + ".bnk";
    ok = ok && writer.WriteFile(path);
    if (!ok) {
        std::fprintf(stderr, "fsgen: cannot write %s\n", path.c_str());
    }
    return ok;
}

}  // namespace fsgen
