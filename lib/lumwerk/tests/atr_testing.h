// Test helpers for attribute trees: a one-line description of a tree (names, flag words,
// typed attributes, data values and children) and a check of the link invariants.
#pragma once

#include "utility/atre/atr_tree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace atrtest {

inline std::string Value(const LwVariant& v) {
    char text[64];
    switch (v.GetType()) {
    case LW_VARIANT_SINT:
        std::snprintf(text, sizeof text, "S%d", v.GetInt());
        return text;
    case LW_VARIANT_UINT:
        std::snprintf(text, sizeof text, "U%u", v.GetUInt());
        return text;
    case LW_VARIANT_FLOAT:
        std::snprintf(text, sizeof text, "F%g", double(v.GetFloat()));
        return text;
    case LW_VARIANT_STRING:
        return std::string("T\"") + v.GetString() + "\"";
    case LW_VARIANT_BUF: {
        std::string s = "B" + std::to_string(v.GetBufferSize()) + ":";
        const auto* p = static_cast<const uint8_t*>(v.GetBuffer());
        for (uint32_t i = 0; p && i < v.GetBufferSize(); ++i) {
            std::snprintf(text, sizeof text, "%02x", p[i]);
            s += text;
        }
        return s;
    }
    default:
        std::snprintf(text, sizeof text, "X%d", int(v.GetRaw()));
        return text;
    }
}

// name#flags{attr=value,...}[value,...](child child ...); siblings after `node` are left out.
inline std::string Dump(const AtrNode* node) {
    if (!node) {
        return "null";
    }
    std::string s = node->GetName();
    if (node->GetFlags() != 0) {
        char text[16];
        std::snprintf(text, sizeof text, "#%x", node->GetFlags());
        s += text;
    }
    if (node->GetFirstAttribute()) {
        s += "{";
        for (const AtrAttribute* a = node->GetFirstAttribute(); a; a = a->GetNext()) {
            s += std::string(a->GetName()) + "=" + Value(*a->GetValue()) + (a->GetNext() ? "," : "");
        }
        s += "}";
    }
    if (node->GetFirstData()) {
        s += "[";
        for (const AtrData* d = node->GetFirstData(); d; d = d->GetNext()) {
            s += Value(*d) + (d->GetNext() ? "," : "");
        }
        s += "]";
    }
    if (node->GetFirstChild()) {
        s += "(";
        for (const AtrNode* c = node->GetFirstChild(); c; c = c->GetNext()) {
            s += Dump(c) + (c->GetNext() ? " " : "");
        }
        s += ")";
    }
    return s;
}

// The node and its following siblings, separated by " | ".
inline std::string DumpChain(const AtrNode* node) {
    std::string s;
    for (const AtrNode* n = node; n; n = n->GetNext()) {
        s += Dump(n) + (n->GetNext() ? " | " : "");
    }
    return node ? s : "null";
}

// Parent links, indexes, previous links and the three counts, over the subtree.
inline void ExpectSound(const AtrNode* node) {
    int i = 0;
    const AtrNode* prev = nullptr;
    for (const AtrNode* c = node->GetFirstChild(); c; c = c->GetNext(), ++i) {
        EXPECT_EQ(c->GetParent(), node) << c->GetName();
        EXPECT_EQ(c->GetIndex(), i) << c->GetName();
        EXPECT_EQ(c->GetPrev(), prev) << c->GetName();
        prev = c;
        ExpectSound(c);
    }
    EXPECT_EQ(node->GetChildCount(), i) << node->GetName();
    int attributes = 0;
    for (const AtrAttribute* a = node->GetFirstAttribute(); a; a = a->GetNext()) {
        ++attributes;
    }
    EXPECT_EQ(node->GetAttributeCount(), attributes) << node->GetName();
    int data = 0;
    for (const AtrData* d = node->GetFirstData(); d; d = d->GetNext()) {
        ++data;
    }
    EXPECT_EQ(node->GetDataCount(), data) << node->GetName();
}

// Deletes a parentless node and its following siblings.
inline void DestroyChain(AtrNode* node) {
    while (node) {
        AtrNode* next = node->GetNext();
        AtrDestroyNode(node);
        node = next;
    }
}

// With ATR_FUZZ_SEED_DIR set (the fuzz-seeds folder), keeps a writer's output as a seed of a
// fuzz target: <dir>/<target>/<name>.
inline void KeepSeed(const char* target, const char* name, const void* data, size_t size) {
    const char* folder = std::getenv("ATR_FUZZ_SEED_DIR");
    if (!folder) {
        return;
    }
    const std::string dir = std::string(folder) + "/" + target;
    std::filesystem::create_directories(dir);
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out.write(static_cast<const char*>(data), std::streamsize(size));
}

} // namespace atrtest
