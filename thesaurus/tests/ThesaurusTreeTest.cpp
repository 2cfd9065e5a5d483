// The tree of entries: building, synonyms, the apply texts, sorting and the
// modified flag.

#include <gtest/gtest.h>

#include "thesaurus/QVThesaurusObj.h"
#include "thesaurus/tests/ThesaurusTestSupport.h"

// Covers building the tree, the modified flag after a title change and a removal, and lookups
// outside the valid range. Each ClearModified resets the flag, so the next check can only pass
// because of the step just before it.
TEST(ThesaurusTree, BuildsChildrenAndSynonymsAndMarksTheRootModified) {
    QVThesaurusObj root(QStringLiteral("Thesaurus"));
    FillSampleTree(root);
    // The root's own title does not appear because Describe starts at depth -1 and prints from
    // depth 0. Amsel has no "!" although its parent Vögel is disabled: IsDisabled reports the
    // entry's own state, not an inherited one.
    EXPECT_EQ(Describe(root), (QStringList{
                                  QString::fromUtf8("Säugetiere[Mammalia|Säuger]"),
                                  QStringLiteral(".Katze[Mieze]"),
                                  QStringLiteral(".Hund[]"),
                                  QString::fromUtf8("Vögel[]!"),
                                  QStringLiteral(".Amsel[Schwarzdrossel]"),
                                  QString::fromUtf8("Œuvre € ß[Ünïcödé]"),
                              }));
    EXPECT_TRUE(root.IsModified());
    root.ClearModified();
    QVThesaurusObj* katze = root.GetChild(0)->GetChild(0);
    // A change deep down marks the root, and only the root keeps the flag.
    katze->SetTitle(QStringLiteral("Kater"));
    EXPECT_TRUE(root.IsModified());
    EXPECT_TRUE(katze->IsModified());
    root.ClearModified();
    root.GetChild(0)->RemoveChild(katze);
    EXPECT_TRUE(root.IsModified());
    EXPECT_EQ(root.GetChild(0)->CountChildren(), 1);
    // The root has three children, so 5 and -1 miss on either side and must give nullptr. A
    // synonym index past the end gives an empty string instead.
    EXPECT_EQ(root.GetChild(5), nullptr);
    EXPECT_EQ(root.GetChild(-1), nullptr);
    EXPECT_EQ(root.GetChild(0)->GetSynonym(9), QString());
}

TEST(ThesaurusTree, SynonymTextSplitsAtTheSeparator) {
    struct Case {
        const char* name;
        const char* text;
        QStringList synonyms;
    };
    // Only an empty piece at the end is dropped: "a, b, " gives two synonyms, while "a, , b" keeps
    // the empty one in the middle and gives three. Empty text gives no synonyms at all, not one
    // empty synonym.
    const Case cases[] = {
        {"plain", "a, b", {"a", "b"}},
        {"empty piece inside stays", "a, , b", {"a", "", "b"}},
        {"trailing separator adds nothing", "a, b, ", {"a", "b"}},
        {"no separator", "alone", {"alone"}},
        {"empty text", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVThesaurusObj entry;
        // The earlier synonym shows that SetSynonymsText replaces the list rather than appending
        // to it; "old" must be gone even for the empty text.
        entry.AddSynonym(QStringLiteral("old"));
        entry.SetSynonymsText(QString::fromUtf8(c.text), QStringLiteral(", "));
        EXPECT_EQ(entry.GetSynonyms(), c.synonyms);
    }
}

TEST(ThesaurusTree, ApplyTextsFollowTheJoiningRules) {
    QVThesaurusObj root;
    FillSampleTree(root);
    const QString sep = QStringLiteral("; ");
    QVThesaurusObj* katze = root.GetChild(0)->GetChild(0);
    QVThesaurusObj* amsel = root.GetChild(1)->GetChild(0);
    EXPECT_EQ(katze->GetPath(sep, false), QString::fromUtf8("Säugetiere; Katze"));
    EXPECT_EQ(katze->GetParentPath(sep, false), QString::fromUtf8("Säugetiere"));
    // A disabled ancestor leaves the path, its enabled descendants stay.
    EXPECT_EQ(amsel->GetPath(sep, false), QStringLiteral("Amsel"));
    // Passing true keeps disabled ancestors in the path, so Vögel comes back.
    EXPECT_EQ(amsel->GetPath(sep, true), QString::fromUtf8("Vögel; Amsel"));
    // Unlike the path with false, this text includes the disabled Vögel. It takes titles from all
    // levels, depth first, and leaves synonyms out.
    EXPECT_EQ(root.GetChildrenText(sep),
              QString::fromUtf8("Säugetiere; Katze; Hund; Vögel; Amsel; Œuvre € ß"));
    EXPECT_EQ(root.GetChild(0)->GetTitleAndSynonyms(sep),
              QString::fromUtf8("Säugetiere; Mammalia; Säuger"));
    // Depth first walk.
    QStringList walk;
    // After Hund, the last child of Säugetiere, GetNext has to climb back up to reach Vögel. It
    // returns null after the last entry, which ends the loop.
    for (QVThesaurusObj* e = root.GetChild(0); e; e = e->GetNext()) walk << e->GetTitle();
    EXPECT_EQ(walk.join(u','), QString::fromUtf8("Säugetiere,Katze,Hund,Vögel,Amsel,Œuvre € ß"));
}

TEST(ThesaurusTree, SortingOrdersChildrenRecursivelyOrNotAndMarksModified) {
    auto build = [](QVThesaurusObj& root) {
        // The children of beta go in as z, Y, so an ascending sort changes their order only when
        // it is recursive.
        QVThesaurusObj* b = root.AddNewChild(QStringLiteral("beta"));
        b->AddNewChild(QStringLiteral("z"));
        b->AddNewChild(QStringLiteral("Y"));
        root.AddNewChild(QStringLiteral("Alpha"));
        root.AddNewChild(QStringLiteral("gamma"));
        root.ClearModified();
    };
    struct Case {
        const char* name;
        bool ascending;
        bool recursive;
        QStringList expected;
    };
    const Case cases[] = {
        {"ascending, not recursive", true, false, {"Alpha[]", "beta[]", ".z[]", ".Y[]", "gamma[]"}},
        {"ascending, recursive", true, true, {"Alpha[]", "beta[]", ".Y[]", ".z[]", "gamma[]"}},
        {"descending, recursive", false, true, {"gamma[]", "beta[]", ".z[]", ".Y[]", "Alpha[]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVThesaurusObj root;
        build(root);
        root.SortChildren(c.ascending, c.recursive);
        EXPECT_EQ(Describe(root), c.expected);
        // The order is written and applied: a sort is a change to save.
        EXPECT_TRUE(root.IsModified());
    }
}

TEST(ThesaurusTree, MovingChildrenKeepsTheirOrderAndSubtrees) {
    QVThesaurusObj source;
    FillSampleTree(source);
    // Taken before the move, because the source is empty afterwards.
    const QStringList moved = Describe(source);
    QVThesaurusObj target;
    target.AddNewChild(QStringLiteral("first"));
    target.ClearModified();
    source.MoveChildrenTo(target);
    EXPECT_EQ(source.CountChildren(), 0);
    EXPECT_EQ(Describe(target), QStringList{"first[]"} + moved);
    EXPECT_TRUE(target.IsModified());
    // The moved entries must point to their new parent, or walking up from them would still lead
    // to the source.
    for (int i = 0; i < target.CountChildren(); ++i)
        EXPECT_EQ(target.GetChild(i)->GetParent(), &target);
    EXPECT_EQ(target.GetChild(1)->GetChild(0)->GetRoot(), &target);
    // Nothing to move: the target stays unmodified.
    target.ClearModified();
    // The source is already empty, so the count stays at four: "first" and the three moved
    // entries.
    source.MoveChildrenTo(target);
    EXPECT_FALSE(target.IsModified());
    EXPECT_EQ(target.CountChildren(), 4);
}
