/*
 * Exercises editing, lookup, merging, cloning and history ids on AtrNode trees, and compares each
 * result as text. The edits run as rows of one table: a new r(a b c) is built, a lambda changes it
 * and answers a short string, then Dump checks the content and ExpectSound the structure. Dumped
 * text shows #flags, {attributes}, [data values] and (children) after a node's name, as far as it
 * has them. Destroying a root frees what is linked below it, so a row that takes nodes out
 * destroys them itself. The last test fills a small heap to see how adds behave without memory.
 */
#include "utility/atre/atr_tree.h"

#include "atr_testing.h"
#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using atrtest::Dump;
using atrtest::ExpectSound;

namespace {

class AtrTreeTest : public ::testing::Test {
protected:
    // root(a b c) with two attributes and three data values on the root.
    AtrNode* MakeTree() {
        // The root starts with its three children only; a row that needs attributes or data values
        // adds them itself, so its expected text lists just what the row did.
        AtrNode* root = AtrCreateNode(nullptr, "r");
        for (const char* name : {"a", "b", "c"}) {
            AtrCreateChild(root, name);
        }
        return root;
    }
    // Links new nodes as siblings without a parent, in the order of the names, and answers the
    // first one, or null for an empty list. The caller owns the chain until it is inserted into a
    // tree.
    AtrNode* Chain(std::initializer_list<const char*> names) {
        AtrNode* head = nullptr;
        AtrNode* last = nullptr;
        for (const char* name : names) {
            AtrNode* n = new AtrNode(nullptr, name);
            if (last) {
                last->AddNext(n);
            } else {
                head = n;
            }
            last = n;
        }
        return head;
    }

    // A fixture object is made for each test, so every test begins with its own heaps and the byte
    // count of one cannot be disturbed by another.
    lwktest::ScopedHeaps heaps;
};

} // namespace

TEST_F(AtrTreeTest, EditsKeepLinksIndexesAndCounts) {
    struct Case {
        const char* what;
        // Gets the root and may change anything below it, but must leave the root itself alive,
        // because the loop dumps and destroys it afterwards. Rows that build chains capture the
        // fixture to reach Chain.
        std::function<std::string(AtrNode* root)> edit; // answers anything worth comparing
        const char* tree;
        const char* answer;
    };
    const std::vector<Case> cases = {
        {"insert an attribute at 5 of 2 appends",
         [](AtrNode* r) {
             r->AddIntAttribute("x", 1);
             r->AddIntAttribute("y", 2);
             // Position 5 is past the end of x,y and is clamped, giving x,y,z. Position 0 then
             // makes w,x,y,z, and position 2 puts v between x and y.
             r->InsertAttribute("z", LwVariant(3), 5);
             r->InsertAttribute("w", LwVariant(0), 0);
             r->InsertAttribute("v", LwVariant(9), 2);
             return std::to_string(r->GetAttributeCount());
         },
         "r{w=S0,x=S1,v=S9,y=S2,z=S3}(a b c)", "5"},
        {"last data value of three and of none",
         [](AtrNode* r) {
             // Read before anything is added: -1 means the last value, and with an empty list
             // there is none, so the answer is null. With three values -1 gives the third, while 3
             // is already past the end.
             const bool none = r->DataAt(-1) == nullptr;
             r->AddIntData(1);
             r->AddIntData(2);
             r->AddIntData(3);
             return std::string(none ? "none " : "some ") + atrtest::Value(*r->DataAt(-1)) +
                    (r->DataAt(3) ? " past" : " end");
         },
         "r[S1,S2,S3](a b c)", "none S3 end"},
        {"data inserted at positions and deleted",
         [](AtrNode* r) {
             r->AddIntData(1);
             r->AddIntData(2);
             // The 7 goes to the front and the x to the end, giving 7,1,2,x. Deleting at -1 drops
             // the x, deleting at 7 hits nothing, and setting at -1 turns the 2 into 5.
             r->AddDataFromText("7", 0, 0);
             r->AddDataFromText("x", 3, 9);
             r->DeleteDataAt(-1);
             r->DeleteDataAt(7);
             r->SetIntData(-1, 5);
             return std::to_string(r->GetDataCount());
         },
         "r[S7,S1,S5](a b c)", "3"},
        {"deleting the only child",
         [](AtrNode* r) {
             AtrNode* a = r->ChildAt(0);
             // Children are removed from the back, since deleting one renumbers those behind it:
             // after removing index 1 first, index 2 would no longer exist.
             AtrDestroyNode(r->ChildAt(2));
             AtrDestroyNode(r->ChildAt(1));
             AtrCreateChild(a, "only");
             a->DeleteChild("only");
             return std::string(a->GetFirstChild() ? "child" : "no child");
         },
         "r(a)", "no child"},
        {"deleting the first of three renumbers",
         [](AtrNode* r) {
             AtrDestroyNode(r->ChildAt(0));
             return std::to_string(r->ChildAt(0)->GetIndex()) + std::to_string(r->ChildAt(1)->GetIndex());
         },
         "r(b c)", "01"},
        {"a chain inserted after the first child, at the front, at the end and clamped",
         [this](AtrNode* r) {
             // A chain goes in whole, so x and y both land behind a. Then f goes to the front, and
             // -1 and 99 both mean the end. The last two calls answer 0 and leave the tree alone:
             // a chain must be given by its head, and null is no node.
             std::string s = std::to_string(r->InsertChild(Chain({"x", "y"}), 1));
             s += std::to_string(r->InsertChild(Chain({"f"}), 0));
             s += std::to_string(r->InsertChild(Chain({"e"}), -1));
             s += std::to_string(r->InsertChild(Chain({"z"}), 99));
             s += std::to_string(r->InsertChild(r->ChildAt(2), 0)); // has a previous sibling
             s += std::to_string(r->InsertChild(nullptr, 0));
             return s;
         },
         "r(f a x y b c e z)", "111100"},
        {"a chain moved from another parent",
         [](AtrNode* r) {
             AtrNode* a = r->ChildAt(0);
             AtrNode* c = r->ChildAt(2);
             AtrCreateChild(a, "p");
             AtrCreateChild(a, "q");
             // Giving the first child of another parent moves its following siblings too, so a is
             // left with none and c has both p and q.
             c->InsertChild(a->ChildAt(0), 0);
             return std::to_string(a->GetChildCount()) + std::to_string(c->GetChildCount());
         },
         "r(a b c(p q))", "02"},
        {"a node is never hung below itself",
         [](AtrNode* r) {
             AtrNode* a = r->ChildAt(0);
             AtrNode* inner = AtrCreateChild(a, "in");
             r->Cut(); // a root without siblings: nothing to unlink
             // Both the root under its own grandchild and a node under itself are refused with 0;
             // either would close a loop in the tree.
             return std::to_string(inner->InsertChild(r, 0)) + std::to_string(a->InsertChild(a, 0));
         },
         "r(a(in) b c)", "00"},
        {"AddNext links a chain after a node",
         [this](AtrNode* r) {
             r->ChildAt(0)->AddNext(Chain({"x", "y"}));
             // After x and y were linked in behind a, the children are a,x,y,b,c, so index 4 is c
             // and z becomes the new last child.
             r->ChildAt(4)->AddNextNew("z");
             return std::string(r->LastChild()->GetName());
         },
         "r(a x y b c z)", "z"},
        {"InsertBefore links a chain before a node, first child included",
         [this](AtrNode* r) {
             r->ChildAt(1)->InsertBefore(Chain({"x"}));
             // Putting a chain before the first child has to move the parent's first-child link as
             // well, which the answer f shows.
             r->ChildAt(0)->InsertBefore(Chain({"f", "g"}));
             return std::string(r->GetFirstChild()->GetName());
         },
         "r(f g a x b c)", "f"},
        {"Cut takes a node out with its subtree",
         [](AtrNode* r) {
             AtrNode* b = r->ChildAt(1);
             AtrCreateChild(b, "k");
             b->Cut();
             const std::string s =
                 Dump(b) + (b->GetParent() || b->GetNext() || b->GetPrev() ? " linked" : " alone");
             // A node that was cut no longer goes with the root, so it is destroyed here; its
             // child k goes with it.
             AtrDestroyNode(b);
             return s;
         },
         "r(a c)", "b(k) alone"},
        {"CutChildrenFrom detaches the rest of the chain",
         [](AtrNode* r) {
             AtrNode* b = r->ChildAt(1);
             r->CutChildrenFrom(b);
             // The detached nodes stay linked to each other but have no parent, and their indexes
             // start again: b, formerly 1, is 0 and c is 1.
             const std::string s = std::to_string(b->GetIndex()) + std::to_string(b->GetNext()->GetIndex()) +
                                   (b->GetParent() || b->GetNext()->GetParent() ? "p" : "-");
             atrtest::DestroyChain(b);
             return s;
         },
         "r(a)", "01-"},
        {"DetachChildren cuts the node and hands out its children",
         [](AtrNode* r) {
             AtrNode* a = r->ChildAt(0);
             AtrCreateChild(a, "x");
             AtrCreateChild(a, "y");
             // The node itself leaves the tree too. Its children come back as a separate
             // parentless chain, so two things must be freed afterwards: the chain and the emptied
             // node.
             AtrNode* head = a->DetachChildren();
             const std::string s = atrtest::DumpChain(head) + (head->GetParent() ? " p" : " -") +
                                   std::to_string(a->GetChildCount());
             atrtest::DestroyChain(head);
             AtrDestroyNode(a);
             return s;
         },
         "r(b c)", "x | y -0"},
        {"ReplaceWith gives the new node the old place and children",
         [](AtrNode* r) {
             AtrNode* a = r->ChildAt(0);
             AtrCreateChild(a, "x");
             AtrNode* n = AtrCreateNode(nullptr, "n");
             AtrCreateChild(n, "m");
             // The children of the old node are appended to those the new one already has, hence m
             // before x. The old node ends up alone and childless and still has to be destroyed.
             a->ReplaceWith(n);
             const std::string s = Dump(a) + (a->GetParent() || a->GetNext() ? " linked" : " alone");
             AtrDestroyNode(a);
             return s;
         },
         "r(n(m x) b c)", "a alone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AtrNode* root = MakeTree();
        EXPECT_EQ(c.edit(root), c.answer);
        EXPECT_EQ(Dump(root), c.tree);
        ExpectSound(root);
        AtrDestroyNode(root);
        // Checked inside the loop so that memory left over is reported under the row that caused
        // it.
        EXPECT_EQ(heaps.BytesInUse(), 0u);
    }
}

TEST_F(AtrTreeTest, LookupsFindByNamePositionAndOrder) {
    AtrNode* root = AtrCreateNode(nullptr, "root");
    AtrNode* a1 = AtrCreateChild(root, "a");
    AtrNode* inner = AtrCreateChild(a1, "a");
    AtrNode* a2 = AtrCreateChild(root, "a");
    EXPECT_EQ(root->FindDescendant("a", 0), a1);
    EXPECT_EQ(root->FindDescendant("a", 1), inner); // pre-order: the child before the sibling
    EXPECT_EQ(root->FindDescendant("a", 2), a2);
    EXPECT_EQ(root->FindDescendant("a", 3), nullptr);
    EXPECT_EQ(root->FindDescendant("root", 0), nullptr); // the node itself is not counted
    EXPECT_EQ(root->FindChild("a", 1), a2);
    EXPECT_EQ(root->CountChildrenNamed("a"), 2);
    EXPECT_EQ(inner->FindAncestor("root"), root);
    EXPECT_EQ(a1->FindNextSibling("a"), a2);
    EXPECT_EQ(a2->FindPrevSibling("a"), a1);
    a2->AddStringAttribute("k", "v");
    a2->AddStringAttribute("k", "w");
    // A null value matches on the attribute name alone.
    EXPECT_EQ(root->FindChildByAttribute("k", nullptr), a2);
    EXPECT_EQ(root->FindChildByAttribute("k", "w"), nullptr); // only the first "k" is looked at
    EXPECT_STREQ(a2->FindAttribute("k", 1)->GetText(), "w");
    EXPECT_EQ(a2->FindAttribute("K"), nullptr); // names are case-sensitive

    // Getters copy the value or leave the output alone.
    a2->AddFloatAttribute("f", 2.75f);
    int32_t i = -1;
    float f = 0;
    // Preset with question marks so that the comparison shows the unused rest of the buffer being
    // filled with zeros, not just one terminator written.
    char fixed[4] = {'?', '?', '?', '?'};
    LwString text;
    EXPECT_EQ(a2->GetAttributeInt("f", &i), 1);
    // The float 2.75 is cut to 2, not rounded to 3. The missing attribute further down must leave
    // this 2 in place.
    EXPECT_EQ(i, 2);
    EXPECT_EQ(a2->GetAttributeFloat("f", &f), 1);
    EXPECT_FLOAT_EQ(f, 2.75f);
    EXPECT_EQ(a2->GetAttributeInt("none", &i), 0);
    EXPECT_EQ(i, 2);
    EXPECT_EQ(a2->GetAttributeText("k", fixed, 4), 1);
    EXPECT_EQ(std::string(fixed, 4), std::string("v\0\0\0", 4));
    // Setting changes the first k, from v to long, whose four characters exactly fill the buffer;
    // that is why the comparison passes an explicit length.
    a2->SetStringAttribute("k", "long");
    EXPECT_EQ(a2->GetAttributeText("k", fixed, 4), 1);
    EXPECT_EQ(std::string(fixed, 4), "long"); // filled: no terminator
    EXPECT_EQ(a2->GetAttributeString("k", &text), 1);
    EXPECT_EQ(text, "long");
    EXPECT_EQ(a2->AttributeValue("none", LwVariant(42)).GetInt(), 42);
    AtrDestroyNode(root);
}

TEST_F(AtrTreeTest, MergesKeepOrTakeValuesInTheSourceOrder) {
    struct Case {
        uint32_t flags;
        // Source attributes y=5,z=7 decide which names remain and in what order, so x goes. Flags
        // 0 keeps the target's y=2, flags 2 takes the source's 5. Children follow the same rule:
        // gone is removed, k gains m, n is added.
        const char* merged;
    } cases[] = {{0, "t{y=S2,z=S7}(k(m) n)"}, {2, "t{y=S5,z=S7}(k(m) n)"}};
    for (const Case& c : cases) {
        AtrNode* target = AtrCreateNode(nullptr, "t");
        target->AddIntAttribute("x", 1);
        target->AddIntAttribute("y", 2);
        AtrCreateChild(target, "k");
        AtrCreateChild(target, "gone");
        AtrNode* source = AtrCreateNode(nullptr, "t");
        source->AddIntAttribute("y", 5);
        source->AddIntAttribute("z", 7);
        AtrCreateChild(AtrCreateChild(source, "k"), "m");
        AtrCreateChild(source, "n");
        EXPECT_EQ(target->MergeTree(source, c.flags), 1);
        EXPECT_EQ(Dump(target), c.merged) << c.flags; // no merge mark is left behind
        ExpectSound(target);
        AtrNode* other = AtrCreateNode(nullptr, "u");
        // Roots with different names are not merged. The source is never taken over by the target,
        // so each root is destroyed on its own.
        EXPECT_EQ(target->MergeTree(other, c.flags), 0);
        AtrDestroyNode(other);
        AtrDestroyNode(source);
        AtrDestroyNode(target);
    }
}

TEST_F(AtrTreeTest, CloneCopiesContentAndOnlyTheKeptFlags) {
    AtrNode* parent = AtrCreateNode(nullptr, "p");
    AtrNode* node = AtrCreateChild(parent, "n");
    node->SetFlagWord(0x405);
    node->AddBufferAttribute("b", "\x01\x02", 2);
    node->AddFloatData(1.5f);
    AtrNode* child = AtrCreateChild(node, "c");
    // These bits, 3, 4, 8 and 28, are among those a clone keeps, so the child's flags appear
    // unchanged in the dump of the copy.
    child->SetFlagWord(0x10000118);
    AtrNode* copy = node->Clone(nullptr);
    EXPECT_EQ(Dump(copy), "n{b=B2:0102}[F1.5](c#10000118)");
    EXPECT_EQ(copy->GetFlags(), 0u); // bits 0, 2 and 10 are not copied
    AtrNode* under = node->Clone(parent);
    EXPECT_EQ(under->GetParent(), parent);
    EXPECT_EQ(under->GetIndex(), node->GetIndex()); // the copy takes the original's index
    AtrDestroyNode(copy);
    AtrDestroyNode(parent);
}

TEST_F(AtrTreeTest, HistoryIdsGoIntoAttributesAndBack) {
    AtrNode* root = AtrCreateNode(nullptr, "r");
    AtrNode* a = AtrCreateChild(root, "a");
    root->SetHistoryId(7);
    a->SetHistoryId(9);
    // An attribute of that name is already present, to show that storing overwrites its 1 with 9
    // instead of adding a second one.
    a->AddIntAttribute("ATR_HISTORY_ID", 1);
    root->StoreHistoryIds();
    EXPECT_EQ(Dump(root), "r{ATR_HISTORY_ID=S7}(a{ATR_HISTORY_ID=S9})");
    // The ids are reset first, so the 7 and 9 read below can only come from the attributes. Taking
    // them also removes the attributes again.
    root->SetHistoryId(-1);
    a->SetHistoryId(-1);
    root->TakeHistoryIds();
    EXPECT_EQ(Dump(root), "r(a)");
    EXPECT_EQ(root->GetHistoryId(), 7);
    EXPECT_EQ(a->GetHistoryId(), 9);
    AtrDestroyNode(root);
}

// Stands outside the fixture because it needs heaps of a chosen size, 65536 bytes, small enough to
// be filled quickly.
TEST(AtrTreeMemory, AddsWithoutMemoryChangeNothing) {
    lwktest::ScopedHeaps heaps(1u << 16);
    AtrNode* node = AtrCreateNode(nullptr, "n");
    node->AddIntAttribute("x", 1);
    node->AddIntData(1);
    std::vector<void*> blocks;
    // Each size is requested until it fails and then halved, from 4096 down to 1, so gaps too
    // small for one size are filled by the next. The node and its first values must exist before
    // this.
    for (size_t size = 4096; size >= 1; size /= 2) {
        while (void* p = LwkAllocObject(size, 0, nullptr, 0)) {
            blocks.push_back(p);
        }
    }
    EXPECT_EQ(node->AddIntAttribute("y", 2), nullptr);
    EXPECT_EQ(node->InsertAttribute("y", LwVariant(2), 0), nullptr);
    EXPECT_EQ(node->GetAttributeCount(), 1);
    EXPECT_FALSE(node->IsFailed());
    EXPECT_EQ(node->AddIntData(2), nullptr);
    EXPECT_EQ(node->GetDataCount(), 1);
    EXPECT_TRUE(node->IsFailed()); // a data value add sets the error flag
    EXPECT_EQ(AtrCreateChild(node, "c"), nullptr);
    EXPECT_EQ(node->GetChildCount(), 0);
    // The blocks are given back before the tree is checked and destroyed; the failed adds must
    // have left a sound node.
    for (void* p : blocks) {
        LwkFreeObject(p, nullptr, 0);
    }
    ExpectSound(node);
    AtrDestroyNode(node);
}
