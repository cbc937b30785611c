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
    EXPECT_EQ(table->Find(Id(7)), first);
    EXPECT_EQ(table->Find(Id(8))->GetText(), u"other");
    EXPECT_EQ(table->Find(Id(9)), nullptr);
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

TEST(KelstStringServer, StringsAreFoundInTheTablesInTheOrderAdded)
{
    StringServer::Create();
    StringTable a, b;
    auto* inA = new StringResource;
    inA->SetId(Id(1));
    a.Add(inA);
    auto* inB = new StringResource;
    inB->SetId(Id(1));
    b.Add(inB);
    StringServer::Get()->AddStringTable(&a);
    StringServer::Get()->AddStringTable(&b);
    EXPECT_EQ(StringServer::Get()->FindString(Id(1)), inA);
    StringServer::Get()->RemoveStringTable(&a);
    EXPECT_EQ(StringServer::Get()->FindString(Id(1)), inB);
    StringServer::Get()->RemoveStringTable(&b);
    EXPECT_EQ(StringServer::Get()->FindString(Id(1)), nullptr);
    StringServer::Destroy();
}

}  // namespace
