/*
 * Scans the node table from the start on each call, so a tree number is only a position among the
 * root records. The tree getters turn that number into a node index through TreeNodeIndex, and
 * LwkSglFindTree goes the other way. The scans share one root test; changing it in one place alone
 * would make the numbers disagree.
 */
#include "kernel/lwk_tree.h"

#include "common/lwk_sgl_data.h"
#include "kernel/lwk_spangle.h"

namespace {

// Node-table index of tree i, or -1.
int64_t TreeNodeIndex(const LwkSglDataControl* data, int32_t tree) {
    if (!data || tree < 0) {
        return -1;
    }
    uint32_t count = data->GetNodeCount();
    int32_t seen = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const LwkSpangleNodeData* node = data->GetNode(i);
        if (node && node->typeId == LWK_SPANGLE_TYPE_ROOT) {
            // With roots at nodes 0, 5 and 9, tree 1 passes node 0 with seen at 0, then matches at
            // node 5 and returns 5.
            if (seen == tree) {
                return int64_t(i);
            }
            ++seen;
        }
    }
    return -1;
}

} // namespace

int32_t LwkSglGetTreeCount(const LwkSglDataControl* data) {
    if (!data) {
        return 0;
    }
    int32_t count = 0;
    uint32_t nodes = data->GetNodeCount();
    for (uint32_t i = 0; i < nodes; ++i) {
        const LwkSpangleNodeData* node = data->GetNode(i);
        if (node && node->typeId == LWK_SPANGLE_TYPE_ROOT) {
            ++count;
        }
    }
    return count;
}

const LwkSpangleNodeData* LwkSglGetTree(const LwkSglDataControl* data, int32_t tree) {
    int64_t index = TreeNodeIndex(data, tree);
    return index < 0 ? nullptr : data->GetNode(uint32_t(index));
}

int32_t LwkSglFindTree(const LwkSglDataControl* data, const LwkSpangleNodeData* node) {
    if (!data || !node) {
        return -1;
    }
    int32_t seen = 0;
    uint32_t nodes = data->GetNodeCount();
    for (uint32_t i = 0; i < nodes; ++i) {
        const LwkSpangleNodeData* n = data->GetNode(i);
        if (n && n->typeId == LWK_SPANGLE_TYPE_ROOT) {
            // Compares addresses, so a copy of a root record gives -1.
            if (n == node) {
                return seen;
            }
            ++seen;
        }
    }
    return -1;
}

const char* LwkSglGetTreeName(const LwkSglDataControl* data, int32_t tree) {
    int64_t index = TreeNodeIndex(data, tree);
    return index < 0 ? nullptr : data->GetNodeName(uint32_t(index));
}
