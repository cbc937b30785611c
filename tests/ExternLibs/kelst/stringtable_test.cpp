/*
 * Checks string lookup by identifier at two levels: a table searching its own strings, and a
 * server that first picks a table by its Id and then a string inside it. Deleting a table destroys
 * the strings added to it, while the server only refers to tables that live on the test's stack. A
 * recording assert manager set up beforehand catches the reports that bad calls raise.
 */
#include "ExternLibs/kelst/Include/Common/kelst/stringtable.h"

#include <gtest/gtest.h>

#include "ExternLibs/kelst/Include/Common/kelst/stringserver.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;

// Counts its destructions.
class CountedResource : public StringResource {
public:
    CountedResource(int* destroyed, UInt32 id, const char16_t* text) : m_destroyed(destroyed)
    {
        SetId(Id(id));
        SetText(text);
    }
    ~CountedResource() override { ++*m_destroyed; }

private:
    // Borrowed counter that must outlive the resource, because the destructor writes through it.
    int* m_destroyed;
};

TEST(KelstStringTable, FindAnswersTheFirstOfOneIdentifierAndDeletingDestroysEachOnce)
{
    int destroyed = 0;
    auto* table = new StringTable;
    auto* first = new CountedResource(&destroyed, 7, u"first");
    table->Add(first);
    table->Add(new CountedResource(&destroyed, 7, u"second"));
    table->Add(new CountedResource(&destroyed, 8, u"other"));
    // Comparing pointers tells which of the two strings under 7 came back.
    EXPECT_EQ(table->Find(Id(7)), first);
    EXPECT_EQ(table->Find(Id(8))->GetText(), u"other");
    EXPECT_EQ(table->Find(Id(9)), nullptr);
    // The count of 3 includes the second string under 7, which Find never returned.
    delete table;
    EXPECT_EQ(destroyed, 3);
}

TEST(KelstStringTable, ANullResourceIsReportedAndNotKept)
{
    kelst_test::RecordingAssertManager asserts;
    StringTable table;
    table.Add(nullptr);
    EXPECT_TRUE(asserts.Has("string != 0"));
    EXPECT_EQ(table.GetCount(), 0u);
    EXPECT_EQ(table.Find(Id()), nullptr);
}

TEST(KelstStringServer, AReferenceFindsItsTableByIdAndTheFirstAddedOfAnIdWins)
{
    kelst_test::RecordingAssertManager asserts;
    StringServer::Create();
    StringTable english, menus, otherEnglish;
    english.SetId(Id(10));
    menus.SetId(Id(20));
    otherEnglish.SetId(Id(10));
    // Each table gets its own string under Id 1, so only the table's Id can tell the results
    // apart.
    for (StringTable* table : {&english, &menus, &otherEnglish}) {
        auto* string = new StringResource;
        string->SetId(Id(1));
        table->Add(string);
    }
    StringServer* server = StringServer::Get();
    // Whatever the order the tables of different Ids came in.
    server->AddTable(&menus);
    server->AddTable(&english);
    server->AddTable(&otherEnglish);
    EXPECT_EQ(server->GetString(Id(10), Id(1)), english.Find(Id(1)));
    EXPECT_EQ(server->GetString(Id(20), Id(1)), menus.Find(Id(1)));
    EXPECT_EQ(server->GetString(Id(10), Id(2)), nullptr);
    EXPECT_EQ(server->GetString(Id(30), Id(1)), nullptr);
    // With the first table of Id 10 gone, the later one under the same Id answers.
    server->RemoveTable(&english);
    EXPECT_EQ(server->GetString(Id(10), Id(1)), otherEnglish.Find(Id(1)));
    EXPECT_TRUE(asserts.GetReports().empty());

    // This table is already out, so the call is reported and the count stays at the two remaining
    // tables.
    server->RemoveTable(&english);
    server->AddTable(nullptr);
    EXPECT_TRUE(asserts.Has("false"));
    EXPECT_TRUE(asserts.Has("table != 0"));
    EXPECT_EQ(server->GetStringTableCount(), 2u);
    server->RemoveTable(&menus);
    server->RemoveTable(&otherEnglish);
    StringServer::Destroy();
}

}  // namespace
