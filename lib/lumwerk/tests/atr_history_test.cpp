/*
 * Edits a small attribute tree with recording switched on, steps a history back and forth, and
 * compares one-line dumps of the tree along the way. The fixture owns both the root and the
 * history built on it, and the record bit in a node's flag word decides whether an edit becomes an
 * undo step. Clearing that word lets a test change the tree without the history knowing. The tests
 * cover plain edits, a full history, deleted and cut subtrees, and a step whose node is gone.
 */
#include "utility/atre/atr_history.h"

#include "atr_testing.h"
#include "lwk_test_heap.h"

#include <gtest/gtest.h>

using atrtest::Dump;

namespace {

class AtrHistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = AtrCreateNode(nullptr, "r");
        root->SetFlagWord(ATR_NODE_RECORD);
        history = new AtrHistoryManager(root, 16);
        ASSERT_FALSE(history->IsFailed());
    }
    void TearDown() override {
        // The history goes before the tree it was built on, and the byte count is read only after
        // both are freed, so a leaked action or node shows here.
        delete history;
        AtrDestroyNode(root);
        EXPECT_EQ(heaps.BytesInUse(), 0u);
    }

    lwktest::ScopedHeaps heaps;
    AtrNode* root = nullptr;
    AtrHistoryManager* history = nullptr;
};

} // namespace

TEST_F(AtrHistoryTest, EveryEditUndoesAndRedoes) {
    AtrNode* a = AtrCreateChild(root, "a");
    EXPECT_EQ(a->GetHistoryManager(), history);
    EXPECT_EQ(a->GetHistoryId(), 1);
    a->AddIntAttribute("x", 1);
    a->SetIntAttribute("x", 2);
    a->AddIntData(5);
    a->AddStringData("s");
    a->SetIntData(0, 6);
    a->DeleteDataAt(1);
    // The mask ~0u keeps the old bits and 0x100 joins the record bit 0x1, so the dump goes from #1
    // to #101.
    a->SetFlags(~0u, ATR_NODE_IGNORE, "IGNORE");
    a->AddFloatAttribute("y", 3.5f);
    a->DeleteAttribute("y");
    // Entry i is the tree after i recorded steps; eleven entries make last 10, one step for each
    // edit above. Entry 0 only holds its place: neither loop compares it, and the bare root is
    // checked as r#1 after the undo loop.
    const char* states[] = {
        "r",
        "r#1(a#1)",
        "r#1(a#1{x=S1})",
        "r#1(a#1{x=S2})",
        "r#1(a#1{x=S2}[S5])",
        "r#1(a#1{x=S2}[S5,T\"s\"])",
        "r#1(a#1{x=S2}[S6,T\"s\"])",
        "r#1(a#1{x=S2}[S6])",
        "r#1(a#101{x=S2}[S6])",
        "r#1(a#101{x=S2,y=F3.5}[S6])",
        "r#1(a#101{x=S2}[S6])",
    };
    const int last = int(sizeof states / sizeof states[0]) - 1;
    EXPECT_EQ(history->GetActionCount(), last);
    for (int i = last; i > 0; --i) {
        EXPECT_EQ(Dump(root), states[i]) << "undo " << i;
        history->Undo(1);
    }
    EXPECT_EQ(Dump(root), "r#1");
    history->Undo(1); // at the sentinel: nothing
    for (int i = 1; i <= last; ++i) {
        history->Redo(1);
        ASSERT_FALSE(history->IsFailed());
        EXPECT_EQ(Dump(root), states[i]) << "redo " << i;
    }
    history->Redo(1);
    EXPECT_EQ(Dump(root), states[last]);
    EXPECT_EQ(history->GetActionCount(), last); // undo and redo record nothing
}

TEST_F(AtrHistoryTest, CapacityKeepsTheNewestActions) {
    delete history;
    history = new AtrHistoryManager(root, 2);
    root->AddIntAttribute("a", 1);
    root->AddIntAttribute("b", 2);
    root->AddIntAttribute("c", 3);
    EXPECT_EQ(history->GetActionCount(), 2);
    // With room for two steps, adding c pushed out the step for a. Undoing three therefore takes
    // back c and b only and stops at the list's first entry, which holds no edit.
    history->Undo(3);
    EXPECT_EQ(Dump(root), "r#1{a=S1}");
    EXPECT_EQ(history->GetCurrent(), history->GetFirstAction());
    EXPECT_STREQ(history->GetFirstAction()->message, "ATR_ACTION_LIST");
    // Undo followed by a new edit drops the undone steps.
    history->Redo(1);
    history->Undo(1);
    // Both b and c are undone at this point. Recording d discards them, so the next Redo does
    // nothing and d is the one step left.
    root->AddIntAttribute("d", 4);
    history->Redo(1);
    EXPECT_EQ(Dump(root), "r#1{a=S1,d=S4}");
    EXPECT_EQ(history->GetActionCount(), 1);
    history->Clear();
    EXPECT_EQ(history->GetActionCount(), 0);
    history->Undo(1);
    EXPECT_EQ(Dump(root), "r#1{a=S1,d=S4}");
}

TEST_F(AtrHistoryTest, AddedAttributeComesBackWithItsLatestValue) {
    root->AddIntAttribute("x", 1);
    root->SetFlagWord(0); // an unrecorded change
    root->SetIntAttribute("x", 9);
    root->SetFlagWord(ATR_NODE_RECORD);
    // Undo takes x out together with the 9 it holds now, so Redo brings back 9 and not the 1 first
    // recorded.
    history->Undo(1);
    EXPECT_EQ(Dump(root), "r#1");
    history->Redo(1);
    EXPECT_EQ(Dump(root), "r#1{x=S9}");

    // Undo when the attribute is gone already changes nothing and keeps the value for redo.
    root->SetFlagWord(0);
    root->DeleteAttribute("x");
    root->AddIntAttribute("z", 0);
    root->SetFlagWord(ATR_NODE_RECORD);
    history->Undo(1);
    EXPECT_FALSE(history->IsFailed());
    EXPECT_EQ(Dump(root), "r#1{z=S0}");
    // Redo appends x again, so it now stands behind z.
    history->Redo(1);
    EXPECT_EQ(Dump(root), "r#1{z=S0,x=S9}");
}

TEST_F(AtrHistoryTest, DeletedSubtreeReturnsWithItsIdsAndPlace) {
    AtrCreateChild(root, "first");
    AtrNode* s = AtrCreateChild(root, "s");
    AtrCreateChild(root, "last");
    AtrNode* k1 = AtrCreateChild(s, "k1");
    AtrNode* k2 = AtrCreateChild(k1, "k2");
    k2->AddFloatData(1.25f);
    // The pointers s, k1 and k2 die with the delete, so the ids are kept to recognise the nodes
    // that undo puts in their place.
    const int ids[] = {s->GetHistoryId(), k1->GetHistoryId(), k2->GetHistoryId()};
    const std::string before = Dump(root);
    AtrDestroyNodeRecorded(s, "DELETE");
    EXPECT_STREQ(history->GetLast()->message, "DELETE");
    EXPECT_EQ(Dump(root), "r#1(first#1 last#1)");
    history->Undo(1);
    EXPECT_EQ(Dump(root), before);
    AtrNode* back = root->ChildAt(1);
    EXPECT_EQ(back->GetHistoryId(), ids[0]);
    EXPECT_EQ(back->ChildAt(0)->GetHistoryId(), ids[1]);
    EXPECT_EQ(back->ChildAt(0)->ChildAt(0)->GetHistoryId(), ids[2]);
    EXPECT_EQ(back->GetHistoryManager(), history);
    atrtest::ExpectSound(root);
    history->Redo(1);
    EXPECT_EQ(Dump(root), "r#1(first#1 last#1)");
    history->Undo(1);

    // A cut too; the cut node stays with its caller.
    AtrNode* cut = root->ChildAt(1);
    cut->Cut();
    EXPECT_EQ(Dump(root), "r#1(first#1 last#1)");
    EXPECT_EQ(Dump(cut), "s#1(k1#1(k2#1[F1.25]))"); // no id attributes left on it
    history->Undo(1);
    EXPECT_EQ(Dump(root), before);
    AtrDestroyNode(cut);
}

TEST_F(AtrHistoryTest, MissingNodesSetTheErrorFlag) {
    AtrNode* a = AtrCreateChild(root, "a");
    a->AddIntAttribute("x", 1);
    a->SetFlagWord(0);
    AtrDestroyNode(a); // unrecorded: the action's node is gone
    // The newest step is the one that added x, and it needs node a, which no longer exists.
    history->Undo(1);
    EXPECT_TRUE(history->IsFailed());
    EXPECT_EQ(history->GetCurrent(), history->GetLast()); // the failed step stays current
    const int count = history->GetActionCount();
    // The root still has its record bit, so it is the failed state of the history that keeps this
    // edit out.
    root->AddIntAttribute("y", 1);
    EXPECT_EQ(history->GetActionCount(), count); // nothing more is recorded
}
