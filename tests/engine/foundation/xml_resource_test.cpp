// Binary XML resources, their node pools and the interned-string table.
#include "engine/foundation/eng_xml_intern.h"
#include "engine/foundation/eng_xml_pool.h"
#include "engine/foundation/eng_xml_resource.h"
#include "loa_big_fixture.h"
#include "xml_binary_writer.h"
#include "tools/lib/big_writer.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_hashes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using KovaTools::Bytes;
using KovaTools::ByteWriter;

// ---------------------------------------------------------------------------
// Node pools

struct PageCase {
    u32 ulNodeSize;
    u32 ulNodesPerPage;
};

// Each instance gets one node size with the number of nodes expected on a page. The literals equal
// 16384 divided by the size and rounded down: 16384 / 48 gives 341 and 16384 / 28 gives 585, with
// the remainder left unused.
class NodePoolPages : public ::testing::TestWithParam<PageCase> {};

TEST_P(NodePoolPages, NodesPerPageFollowTheNodeSize)
{
    // The nodes per page are known before the first allocation, while a page appears only with
    // pAlloc. One node taken from a 341-node page must leave 340 free.
    ENG_cl_NodePool oPool(GetParam().ulNodeSize);
    EXPECT_EQ(oPool.ulGetNodesPerPage(), GetParam().ulNodesPerPage);
    void* p = oPool.pAlloc();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(oPool.ulGetPageCount(), 1u);
    EXPECT_EQ(oPool.ulGetFreeCount(), GetParam().ulNodesPerPage - 1);
    oPool.vFree(p);
}

INSTANTIATE_TEST_SUITE_P(Sizes, NodePoolPages,
                         ::testing::Values(PageCase{48, 341}, PageCase{40, 409}, PageCase{32, 512}, PageCase{28, 585},
                                           PageCase{36, 455}, PageCase{24, 682}));

TEST(NodePool, FreeingEveryNodeFreesEveryPage)
{
    ENG_cl_NodePool oPool(48);
    std::vector<void*> nodes;
    // 2 * 341 + 1 is 683 nodes: two full pages and a single node on a third, which leaves 340 of
    // its 341 places free.
    for (u32 i = 0; i < 2 * 341 + 1; ++i) {
        nodes.push_back(oPool.pAlloc());
        ASSERT_NE(nodes.back(), nullptr);
    }
    EXPECT_EQ(oPool.ulGetPageCount(), 3u);
    EXPECT_EQ(oPool.ulGetFreeCount(), 340u);
    // A fresh page hands its nodes out in order.
    EXPECT_EQ(static_cast<u8*>(nodes[1]) - static_cast<u8*>(nodes[0]), 48);
    // A set drops duplicates, so equal sizes mean that no node was handed out twice while it was
    // still in use.
    EXPECT_EQ(std::set<void*>(nodes.begin(), nodes.end()).size(), nodes.size());

    // All but the last node go back, which empties the first two pages completely. They still
    // count as pages, because the pool gives its pages up together when the last node in use
    // returns: 3 * 341 - 1 = 1022 free nodes, then none at all.
    for (size_t i = 0; i + 1 < nodes.size(); ++i)
        oPool.vFree(nodes[i]);
    EXPECT_EQ(oPool.ulGetPageCount(), 3u);
    EXPECT_EQ(oPool.ulGetFreeCount(), 3u * 341 - 1);
    oPool.vFree(nodes.back());
    EXPECT_EQ(oPool.ulGetPageCount(), 0u);
    EXPECT_EQ(oPool.ulGetFreeCount(), 0u);

    // And it grows again from nothing.
    void* p = oPool.pAlloc();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(oPool.ulGetPageCount(), 1u);
    oPool.vFree(p);
}

TEST(NodePool, FreeAllDropsEveryPage)
{
    ENG_cl_NodePool oPool(28);
    // A page holds 585 nodes of 28 bytes, so the 586th allocation opens a second page. The nodes
    // are not kept, since vFreeAll must drop the pages without a vFree for each node.
    for (int i = 0; i < 600; ++i)
        ASSERT_NE(oPool.pAlloc(), nullptr);
    EXPECT_EQ(oPool.ulGetPageCount(), 2u);
    oPool.vFreeAll();
    EXPECT_EQ(oPool.ulGetPageCount(), 0u);
    EXPECT_EQ(oPool.ulGetFreeCount(), 0u);
}

TEST(NodePool, SwitchedOffItUsesTheHeap)
{
    // With the second argument false the pool has no pages, so both counts stay 0 and vFree has to
    // return the block to the heap.
    ENG_cl_NodePool oPool(48, false);
    EXPECT_EQ(oPool.ulGetNodesPerPage(), 0u);
    void* p = oPool.pAlloc();
    ASSERT_NE(p, nullptr);
    // Filling all 48 bytes makes a block that is too short show up as a heap fault.
    std::memset(p, 0xAB, 48);
    EXPECT_EQ(oPool.ulGetPageCount(), 0u);
    oPool.vFree(p);
}

TEST(NodePool, ThreadsShareAPool)
{
    // Four threads hold up to 1200 nodes of 32 bytes at once, which is more than two pages of 512.
    // Each thread frees only its own nodes, but one thread may empty the pool while another
    // allocates, so dropping pages must be guarded as well as taking nodes.
    ENG_cl_NodePool oPool(32);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&oPool] {
            std::vector<void*> mine;
            for (int round = 0; round < 20; ++round) {
                for (int i = 0; i < 300; ++i)
                    mine.push_back(oPool.pAlloc());
                for (void* p : mine)
                    oPool.vFree(p);
                mine.clear();
            }
        });
    for (auto& t : threads)
        t.join();
    // This is read after the joins, when each allocation has been matched by a free. A lost update
    // in the node count would leave pages behind here.
    EXPECT_EQ(oPool.ulGetPageCount(), 0u);
}

// ---------------------------------------------------------------------------
// Interned strings

TEST(InternedStrings, SameTextTwiceGivesOneKeyAndOneCopy)
{
    // The table outlives a single test, so each test uses texts of its own. A text stored earlier
    // would turn the expected false, meaning newly stored, into true.
    const std::string text = "intern-same-text";
    // The two keys start out different, so the comparison below cannot pass on variables that were
    // left untouched.
    u32 ulFirst = 0;
    u32 ulSecond = 1;
    EXPECT_FALSE(ENG_fn_bInternString(text.c_str(), &ulFirst));
    const char* szStored = ENG_fn_szFindInternedString(ulFirst);
    EXPECT_TRUE(ENG_fn_bInternString(text.c_str(), &ulSecond));
    EXPECT_EQ(ulFirst, ulSecond);
    // Without a collision the key is simply the hash of the text without its terminator.
    // TextsWithOneHashKeepApartKeys covers the case where that hash is already taken.
    EXPECT_EQ(ulFirst, Trov::Hash(text.c_str(), static_cast<u32>(text.size())));
    ASSERT_NE(szStored, nullptr);
    // The table must hold its own copy, because the caller's string may be gone by the time the
    // key is looked up.
    EXPECT_NE(szStored, text.c_str());
    EXPECT_STREQ(szStored, text.c_str());
    EXPECT_EQ(ENG_fn_szFindInternedString(ulSecond), szStored);
}

TEST(InternedStrings, UnknownKeyFindsNothing)
{
    const char* text = "intern-never-stored";
    // The hash is computed directly and not through the interning call, which would store the text
    // and defeat the test.
    EXPECT_EQ(ENG_fn_szFindInternedString(Trov::Hash(text, static_cast<u32>(std::strlen(text)))), nullptr);
}

TEST(InternedStrings, TextsFillChunksAndLongTextsFitWhole)
{
    std::vector<std::pair<std::string, u32>> texts;
    for (int i = 0; i < 40; ++i)
        texts.emplace_back("intern-chunk-" + std::to_string(i) + std::string(90, char('a' + i % 26)), 0);
    // Three times the chunk size cannot fit a normal chunk, so this text needs room of its own and
    // must not be cut.
    texts.emplace_back(std::string(3 * ENG_C_ulInternChunkBytes, 'L'), 0);
    // One character less than a chunk fills it exactly once the terminator is added, which is the
    // edge between fitting and not fitting.
    texts.emplace_back(std::string(ENG_C_ulInternChunkBytes - 1, 'M'), 0);
    for (auto& [text, key] : texts)
        EXPECT_FALSE(ENG_fn_bInternString(text.c_str(), &key));
    // The lookups run after all the insertions, so a chunk that moved or was overwritten while
    // later texts came in would be noticed.
    for (auto& [text, key] : texts)
        EXPECT_EQ(ENG_fn_szFindInternedString(key), text) << text.substr(0, 20);
}

TEST(InternedStrings, TextsWithOneHashKeepApartKeys)
{
    // Find two texts with the same hash (a birthday search over 32 bits).
    std::unordered_map<u32, std::string> seen;
    std::string a;
    std::string b;
    // The search ends when a is set. With an even 32-bit hash a first match is expected after
    // roughly 80,000 texts, far fewer than the 2^32 possible values.
    for (u32 i = 0; a.empty(); ++i) {
        std::string s = "intern-collide-" + std::to_string(i);
        const u32 h = Trov::Hash(s.c_str(), static_cast<u32>(s.size()));
        // emplace leaves an existing entry alone, so on a clash the iterator points at the earlier
        // text. The two texts differ because their numbers do.
        auto [it, inserted] = seen.emplace(h, s);
        if (!inserted) {
            a = it->second;
            b = s;
        }
    }
    u32 ulKeyA = 0;
    u32 ulKeyB = 0;
    EXPECT_FALSE(ENG_fn_bInternString(a.c_str(), &ulKeyA));
    EXPECT_FALSE(ENG_fn_bInternString(b.c_str(), &ulKeyB));
    // The second text cannot use the shared hash as its key, so a key is not in general the hash
    // of its text. Code that needs a key has to take it from the interning call.
    EXPECT_NE(ulKeyA, ulKeyB);
    EXPECT_EQ(ENG_fn_szFindInternedString(ulKeyA), a);
    EXPECT_EQ(ENG_fn_szFindInternedString(ulKeyB), b);
    u32 ulAgain = 0;
    // Interning the second text again must lead past the first one to the same substitute key, and
    // not store another copy.
    EXPECT_TRUE(ENG_fn_bInternString(b.c_str(), &ulAgain));
    EXPECT_EQ(ulAgain, ulKeyB);
}

// ---------------------------------------------------------------------------
// Binary XML entries

ByteWriter Header(u16 uwVersion)
{
    return kova_test::XmlHeader(uwVersion, 0xBEEF);  // the second word is not interpreted
}

using kova_test::XmlElement;
using kova_test::XmlTag;
using kova_test::XmlText;

// A version-1 entry: element a holding the texts x and y.
Bytes TwoTexts()
{
    ByteWriter w = Header(1);
    // The 2 is the number of child nodes. Children follow their parent directly in the byte
    // stream, so the count alone tells the reader where the element ends.
    XmlElement(w, "a", 2);
    XmlText(w, "x");
    XmlText(w, "y");
    return w.Take();
}

// A version-2 list: declaration, comment, an element with attributes and
// nested children.
Bytes Mixed()
{
    ByteWriter w = Header(2);
    // A version-2 entry starts with the number of top-level nodes, here the declaration, the
    // comment and config. A version-1 entry has no such count and goes straight to its one node.
    XmlTag(w, 3);
    XmlTag(w, ENG_C_wXmlTagDeclaration).Str("1.0").Str("UTF-8").Str("yes");
    XmlTag(w, ENG_C_wXmlTagComment).Str(" made by hand ");
    // Of the four nodes written from here on, config owns two, item and empty. The text belongs to
    // item, whose own child count is 1.
    XmlElement(w, "config", 2, {{"name", "main"}, {"level", "3"}, {"alpha", "z"}});
    XmlElement(w, "item", 1, {{"id", "7"}});
    XmlText(w, "seven");
    XmlElement(w, "empty", 0);
    return w.Take();
}

// Builds from an exact-size heap copy, so that a read past the end is an
// AddressSanitizer fault.
struct DocumentDeleter {
    void operator()(ENG_st_XmlDocument* p) const
    {
        // Release returns the references still left, so the loop runs until it gives 0. A document
        // whose count is already 0 is not destroyed by it, which is why Build sets the count to 1.
        while (p && ENG_fn_lReleaseXmlResource(p) > 0) {
        }
    }
};
using DocumentPtr = std::unique_ptr<ENG_st_XmlDocument, DocumentDeleter>;

DocumentPtr Build(const Bytes& bytes, size_t size)
{
    // Size 0 passes a null pointer to the builder, so the empty entry is tested without any memory
    // behind it.
    std::unique_ptr<u8[]> copy(size ? new u8[size] : nullptr);
    if (size)
        std::memcpy(copy.get(), bytes.data(), size);
    ENG_st_XmlDocument* p = ENG_fn_pstBuildXmlDocument(copy.get(), static_cast<u32>(size));
    // The builder returns a document with count 0. Without this reference the deleter's release
    // would do nothing, and the document would still be listed at TearDown.
    if (p)
        p->m_uwRefCount = 1;  // the requester's reference, as the loader adds it
    return DocumentPtr(p);
}

DocumentPtr Build(const Bytes& bytes)
{
    return Build(bytes, bytes.size());
}

std::string Print(const ENG_st_XmlDocument& doc)
{
    TiXmlPrinter printer;
    // Stream printing leaves out line breaks and indentation, so the expected text can be written
    // as one compact string.
    printer.SetStreamPrinting();
    doc.m_oDocument.Accept(&printer);
    return printer.CStr();
}

class XmlResource : public ::testing::Test {
protected:
    // The document list is shared by the whole process, so the tests compare with this starting
    // count. It is also the index at which a test's first document appears.
    void SetUp() override { m_ulDocuments = ENG_fn_ulGetXmlDocumentCount(); }
    void TearDown() override
    {
        // Nothing is left behind: no listed document, no page in any pool.
        EXPECT_EQ(ENG_fn_ulGetXmlDocumentCount(), m_ulDocuments);
        // A pool drops its pages only when its last node is back, so 0 pages means that no node
        // leaked. The DocumentPtr locals of a test body are already destroyed when TearDown runs.
        for (u32 i = 0; i < ENG_eXmlPool_Count; ++i)
            EXPECT_EQ(ENG_fn_poGetXmlNodePool(i)->ulGetPageCount(), 0u) << "pool " << i;
    }
    u32 m_ulDocuments = 0;
};

TEST_F(XmlResource, VersionOneElementWithTwoTexts)
{
    DocumentPtr doc = Build(TwoTexts());
    ASSERT_TRUE(doc);
    EXPECT_EQ(ENG_fn_ulGetXmlDocumentCount(), m_ulDocuments + 1);
    // A new document is appended, so its index is the count from before it was built.
    EXPECT_EQ(ENG_fn_pstGetXmlDocument(m_ulDocuments), doc.get());
    EXPECT_STREQ(doc->m_oDocument.Value(), "");
    EXPECT_EQ(doc->m_oDocument.TabSize(), 4);

    const TiXmlElement* a = doc->m_oDocument.FirstChildElement();
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->Value(), "a");
    EXPECT_EQ(a->NextSibling(), nullptr);
    const TiXmlNode* x = a->FirstChild();
    ASSERT_NE(x, nullptr);
    ASSERT_NE(x->ToText(), nullptr);
    EXPECT_STREQ(x->Value(), "x");
    const TiXmlNode* y = x->NextSibling();
    ASSERT_NE(y, nullptr);
    ASSERT_NE(y->ToText(), nullptr);
    EXPECT_STREQ(y->Value(), "y");
    EXPECT_EQ(y->NextSibling(), nullptr);

    // Its nodes came from the pools, its texts went into the table.
    EXPECT_EQ(ENG_fn_poGetXmlNodePool(ENG_eXmlPool_Element)->ulGetPageCount(), 1u);
    // The two texts x and y are the only text nodes alive, so a single page is two nodes short of
    // full.
    EXPECT_EQ(ENG_fn_poGetXmlNodePool(ENG_eXmlPool_Text)->ulGetFreeCount(),
              ENG_fn_poGetXmlNodePool(ENG_eXmlPool_Text)->ulGetNodesPerPage() - 2);
    u32 ulKey;
    // True means the text was already in the table, as it must be once the document has been
    // built.
    EXPECT_TRUE(ENG_fn_bInternString("a", &ulKey));
    EXPECT_TRUE(ENG_fn_bInternString("x", &ulKey));
}

TEST_F(XmlResource, VersionZeroWithCountZeroIsAnEmptyDocument)
{
    ByteWriter w = Header(0);
    // A list with a count of 0 is complete and valid. The ListWithoutCount case, where the count
    // itself is absent, is rejected.
    XmlTag(w, 0);
    DocumentPtr doc = Build(w.Take());
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->m_oDocument.NoChildren());
}

TEST_F(XmlResource, VersionTwoListKeepsKindsAndAttributeOrder)
{
    DocumentPtr doc = Build(Mixed());
    ASSERT_TRUE(doc);
    // The attributes name, level and alpha are deliberately out of alphabetical order, so sorting
    // them would change the printed text.
    EXPECT_EQ(Print(*doc),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?><!-- made by hand -->"
              "<config name=\"main\" level=\"3\" alpha=\"z\"><item id=\"7\">seven</item><empty /></config>");
    const TiXmlNode* first = doc->m_oDocument.FirstChild();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->ToDeclaration(), nullptr);
    EXPECT_STREQ(first->ToDeclaration()->Encoding(), "UTF-8");
    ASSERT_NE(first->NextSibling()->ToComment(), nullptr);
}

// Every element lists its attributes in order in slots below 4 GB (AI cells
// name attributes by them, wherever the heap lies); a repeated name keeps
// its first place and the last value, as TinyXML's own setter does; an
// element without attributes lists none.
TEST_F(XmlResource, ElementsListTheirAttributesInSlotsThatFitCells)
{
    ByteWriter w = Header(1);
    // The repeated x overwrites the first value instead of adding a third entry: the slots become
    // x=3, y=2 and then null.
    XmlElement(w, "a", 1, {{"x", "1"}, {"y", "2"}, {"x", "3"}});
    XmlElement(w, "b", 0);
    DocumentPtr doc = Build(w.Take());
    ASSERT_TRUE(doc);
    // The cast gives null unless the builder created its own element class, since a plain
    // TiXmlElement has no slots to ask for.
    const auto* a = dynamic_cast<const ENG_cl_XmlElement*>(doc->m_oDocument.FirstChildElement());
    ASSERT_NE(a, nullptr);
    TiXmlAttribute* const* slots = a->ppGetAttributeSlots();
    ASSERT_NE(slots, nullptr);
    EXPECT_TRUE(Trov::FitsCell(slots));
    // A slot holds the address of the attribute itself, not of a copy, so it is the same object
    // that TinyXML's own list starts with.
    ASSERT_EQ(slots[0], a->FirstAttribute());
    EXPECT_STREQ(slots[0]->Value(), "3");
    EXPECT_STREQ(slots[1]->Name(), "y");
    // The array carries no length; the null after the last attribute ends it.
    EXPECT_EQ(slots[2], nullptr);
    const auto* b = dynamic_cast<const ENG_cl_XmlElement*>(a->FirstChildElement());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->ppGetAttributeSlots(), nullptr);
}

TEST_F(XmlResource, ReleasingCountsDown)
{
    // Both temporaries live until the end of this statement, so the byte pointer is valid for the
    // whole call but not after it.
    ENG_st_XmlDocument* doc = ENG_fn_pstBuildXmlDocument(TwoTexts().data(), static_cast<u32>(TwoTexts().size()));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->m_uwRefCount, 0);
    // A count of 0 stays 0 and nothing happens.
    EXPECT_EQ(ENG_fn_lReleaseXmlResource(doc), 0);
    // Release returns 0 both for a count that was already 0 and for a document just destroyed, so
    // only the list count tells the two apart.
    EXPECT_EQ(ENG_fn_ulGetXmlDocumentCount(), m_ulDocuments + 1);
    EXPECT_EQ(ENG_fn_lReleaseXmlResource(nullptr), 0);

    doc->m_uwRefCount = 2;
    EXPECT_EQ(ENG_fn_lReleaseXmlResource(doc), 1);
    EXPECT_EQ(ENG_fn_ulGetXmlDocumentCount(), m_ulDocuments + 1);
    EXPECT_EQ(ENG_fn_lReleaseXmlResource(doc), 0);
    EXPECT_EQ(ENG_fn_ulGetXmlDocumentCount(), m_ulDocuments);
}

TEST_F(XmlResource, LastListedTakesTheReleasedPlace)
{
    // The three take the places n, n + 1 and n + 2. Releasing a moves c from n + 2 to n and leaves
    // b where it was, so an index is good only until the next release.
    DocumentPtr a = Build(TwoTexts());
    DocumentPtr b = Build(TwoTexts());
    DocumentPtr c = Build(TwoTexts());
    ASSERT_TRUE(a && b && c);
    a.reset();
    EXPECT_EQ(ENG_fn_pstGetXmlDocument(m_ulDocuments), c.get());
    EXPECT_EQ(ENG_fn_pstGetXmlDocument(m_ulDocuments + 1), b.get());
    EXPECT_EQ(ENG_fn_pstGetXmlDocument(m_ulDocuments + 2), nullptr);
}

struct RejectCase {
    const char* name;
    Bytes bytes;
};

// Deriving from XmlResource brings its TearDown along: a rejected entry must also leave no listed
// document and no pool page, so a half-built tree has to be freed.
class XmlResourceRejects : public XmlResource, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(XmlResourceRejects, GivesNoDocument)
{
    EXPECT_FALSE(Build(GetParam().bytes));
}

Bytes WithTag(u16 uwVersion, s16 wTag)
{
    // The version decides what wTag means. In version 0 it stands where the node count belongs, so
    // -1 is a negative count; in version 1 it is the tag of the only node. The string after it
    // keeps the entry from simply being too short.
    ByteWriter w = Header(uwVersion);
    XmlTag(w, wTag).Str("t");
    return w.Take();
}

Bytes Nested(u32 ulLevels)
{
    ByteWriter w = Header(1);
    // Every element but the innermost announces one child, so three levels are written with the
    // counts 1, 1 and 0.
    for (u32 i = 0; i < ulLevels; ++i)
        XmlElement(w, "n", i + 1 < ulLevels ? 1 : 0);
    return w.Take();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XmlResourceRejects,
    ::testing::Values(RejectCase{"Empty", {}}, RejectCase{"OneByte", {1}}, RejectCase{"ThreeBytes", {1, 0, 0}},
                      RejectCase{"VersionThree", [] {
                                     Bytes b = TwoTexts();
                                     // Only the version changes, from 1 to 3, and the nodes stay
                                     // valid, so the version alone must cause the refusal.
                                     b[0] = 3;
                                     return b;
                                 }()},
                      RejectCase{"VersionHigh", [] {
                                     Bytes b = TwoTexts();
                                     // The second byte belongs to the version too. A reader that
                                     // looked at the low byte alone would still see 1 and accept
                                     // the entry.
                                     b[1] = 0x80;
                                     return b;
                                 }()},
                      RejectCase{"VersionOneWithoutNode", Header(1).Take()},
                      RejectCase{"ListWithoutCount", Header(0).Take()},
                      RejectCase{"NegativeCount", WithTag(0, -1)},
                      RejectCase{"UnknownTag", WithTag(1, -4)},
                      RejectCase{"CountBeyondNodes", [] {
                                     ByteWriter w = Header(2);
                                     // Two nodes are announced and one is written, so reading the
                                     // second one has to stop at the end of the data.
                                     XmlTag(w, 2);
                                     XmlText(w, "only one");
                                     return w.Take();
                                 }()},
                      RejectCase{"TooDeep", Nested(ENG_C_ulXmlMaxDepth + 1)},
                      RejectCase{"AttributeWithoutName", [] {
                                     ByteWriter w = Header(1);
                                     // The attribute with the empty name comes before a good one.
                                     // The whole entry is refused, rather than the bad attribute
                                     // being skipped.
                                     XmlElement(w, "e", 0, {{"", "1"}, {"b", "2"}});
                                     return w.Take();
                                 }()}),
    [](const ::testing::TestParamInfo<RejectCase>& info) { return std::string(info.param.name); });

TEST_F(XmlResource, DeepestAllowedNestingIsRead)
{
    // This is the accepted side of the limit; the TooDeep case adds one more level and must fail.
    DocumentPtr doc = Build(Nested(ENG_C_ulXmlMaxDepth));
    ASSERT_TRUE(doc);
    u32 ulLevels = 0;
    // Each level has a single child at most, so following the first child counts the depth.
    for (const TiXmlNode* n = doc->m_oDocument.FirstChild(); n; n = n->FirstChild())
        ++ulLevels;
    EXPECT_EQ(ulLevels, ENG_C_ulXmlMaxDepth);
}

TEST_F(XmlResource, EveryTruncationIsRejectedWithoutReadingPastTheEnd)
{
    for (const Bytes& bytes : {TwoTexts(), Mixed()}) {
        // The complete entry has to build first, otherwise the loop below would pass for a sample
        // that is refused at any length.
        ASSERT_TRUE(Build(bytes));
        // The cuts run from no bytes to one byte less than the whole. Build copies exactly that
        // many, so reading one byte too far leaves the heap block.
        for (size_t size = 0; size < bytes.size(); ++size)
            EXPECT_FALSE(Build(bytes, size)) << "cut at " << size << " of " << bytes.size();
    }
}

TEST_F(XmlResource, DamagedBytesNeverReadPastTheEnd)
{
    // Every byte of a valid entry replaced by values that change tags,
    // counts and terminators: whatever is built, nothing reads outside.
    const Bytes good = Mixed();
    for (size_t i = 0; i < good.size(); ++i) {
        for (u8 value : {u8(0x00), u8(0x01), u8(0x7F), u8(0x80), u8(0xFD), u8(0xFF)}) {
            Bytes bytes = good;
            bytes[i] = value;
            // Either outcome is accepted. The returned pointer is a temporary, so a document that
            // does get built is released at once and TearDown still finds the pools empty.
            Build(bytes);
        }
    }
}

TEST_F(XmlResource, TrailingBytesAfterTheNodesAreIgnored)
{
    Bytes bytes = TwoTexts();
    // Extra bytes are allowed although missing ones are not: the builder stops after the last
    // announced node.
    bytes.push_back(0x7F);
    EXPECT_TRUE(Build(bytes));
}

TEST_F(XmlResource, LoadCallbackWithoutAnEntryGivesNothing)
{
    EXPECT_EQ(ENG_fn_pLoadXmlResource(-1, nullptr, 0, 0), nullptr);
}

// Through the big file and the loader, as the game loads them.
class XmlResourceLoad : public kova_test::BigFileTest {
protected:
    void SetUp() override
    {
        kova_test::BigFileTest::SetUp();
        m_ulDocuments = ENG_fn_ulGetXmlDocumentCount();
        // This makes the load callback for the XML type available, which the first test asserts
        // before it loads anything.
        ENG_fn_vInitXmlResources();
    }
    void TearDown() override
    {
        // The count is compared before the base class tears down, so a test has to release its
        // documents itself.
        EXPECT_EQ(ENG_fn_ulGetXmlDocumentCount(), m_ulDocuments);
        kova_test::BigFileTest::TearDown();
    }
    u32 m_ulDocuments = 0;
};

TEST_F(XmlResourceLoad, EntriesLoadAsDocumentsAndAreForgottenOnRelease)
{
    ASSERT_TRUE(LOA_fn_bHasLoadCallback(ENG_C_uwXmlResourceType));
    Bytes truncated = TwoTexts();
    truncated.pop_back();
    KovaTools::EntryOptions compressed;
    compressed.compress = true;
    KovaTools::BigFileWriter writer;
    writer.Add(0x11, ENG_C_uwXmlResourceType, KovaTools::MakeEntry(TwoTexts()));
    writer.Add(0x12, ENG_C_uwXmlResourceType, KovaTools::MakeEntry(Mixed(), compressed));
    writer.Add(0x13, ENG_C_uwXmlResourceType, KovaTools::MakeEntry(truncated));
    ASSERT_TRUE(OpenMain(writer));

    void* pSlot = nullptr;
    ASSERT_TRUE(LOA_fn_bAcquireKey(0x11, &pSlot, nullptr));
    // The slot is read only after this wait, because the request alone does not mean that the
    // document is there.
    LOA_fn_vWaitForAllLoads();
    auto* doc = static_cast<ENG_st_XmlDocument*>(pSlot);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->m_uwRefCount, 1);
    EXPECT_EQ(BIG_fn_lGetKeyOfObject(doc), 0x11u);
    ASSERT_NE(doc->m_oDocument.FirstChildElement("a"), nullptr);

    // A second request finds the recorded document.
    void* pAgain = nullptr;
    ASSERT_TRUE(LOA_fn_bAcquireKey(0x11, &pAgain, nullptr));
    LOA_fn_vWaitForAllLoads();
    EXPECT_EQ(pAgain, doc);
    // Each request adds a reference to the same document, so two releases are needed below before
    // it goes away.
    EXPECT_EQ(doc->m_uwRefCount, 2);

    void* pMixed = nullptr;
    ASSERT_TRUE(LOA_fn_bAcquireKey(0x12, &pMixed, nullptr));
    // Starting from a value that is not null shows that the loader itself writes null when the
    // entry cannot be built.
    void* pTruncated = reinterpret_cast<void*>(1);
    LOA_fn_bAcquireKey(0x13, &pTruncated, nullptr);
    LOA_fn_vWaitForAllLoads();
    ASSERT_NE(pMixed, nullptr);
    // The compressed entry must give the same tree as the plain bytes. The directly built document
    // is a temporary and is gone before the count below is taken.
    EXPECT_EQ(Print(*static_cast<ENG_st_XmlDocument*>(pMixed)), Print(*Build(Mixed())));
    EXPECT_EQ(pTruncated, nullptr);
    // Key 0x11 counts once despite its two requests, 0x12 adds the second document and the
    // truncated 0x13 adds none.
    EXPECT_EQ(ENG_fn_ulGetXmlDocumentCount(), m_ulDocuments + 2);

    EXPECT_EQ(ENG_fn_lReleaseXmlResource(doc), 1);
    EXPECT_EQ(ENG_fn_lReleaseXmlResource(doc), 0);
    // The last release must also clear the key's record, or the next request would be given a
    // destroyed document.
    EXPECT_EQ(BIG_fn_poGetKeyManager()->pGetObject(BIG_fn_lKeyToIndex(0x11)), nullptr);
    EXPECT_EQ(ENG_fn_lReleaseXmlResource(static_cast<ENG_st_XmlDocument*>(pMixed)), 0);
}

// A level loads its document, lets go of it and loads it again, over and
// over: each load is built in the block the key's last document held, so
// the key holds one block however often it comes back, and a document of
// another key never takes that block (a number kept from the first names
// the key's document or nothing).
TEST_F(XmlResourceLoad, AKeyLoadedOverAndOverHoldsOneBlockNoOtherKeyTakes)
{
    KovaTools::BigFileWriter writer;
    writer.Add(0x11, ENG_C_uwXmlResourceType, KovaTools::MakeEntry(TwoTexts()));
    writer.Add(0x12, ENG_C_uwXmlResourceType, KovaTools::MakeEntry(Mixed()));
    ASSERT_TRUE(OpenMain(writer));
    const auto Load = [](BIG_Key ulKey) {
        void* pSlot = nullptr;
        EXPECT_TRUE(LOA_fn_bAcquireKey(ulKey, &pSlot, nullptr));
        LOA_fn_vWaitForAllLoads();
        return static_cast<ENG_st_XmlDocument*>(pSlot);
    };
    ENG_st_XmlDocument* pFirst = Load(0x11);
    ASSERT_NE(pFirst, nullptr);
    // From here on pFirst serves only as an address to compare with; the document it pointed to is
    // gone.
    ASSERT_EQ(ENG_fn_lReleaseXmlResource(pFirst), 0);
    for (u32 i = 0; i < 50; ++i) {
        // The other key is loaded first, while the block of 0x11 stands free, which is the moment
        // when it could be taken by mistake.
        ENG_st_XmlDocument* pOther = Load(0x12);
        ENG_st_XmlDocument* pAgain = Load(0x11);
        ASSERT_NE(pOther, nullptr);
        ASSERT_NE(pAgain, nullptr);
        EXPECT_NE(pOther, pFirst) << "round " << i;
        EXPECT_EQ(pAgain, pFirst) << "round " << i << ": the key took a block more";
        ASSERT_NE(pAgain->m_oDocument.FirstChildElement("a"), nullptr);
        EXPECT_EQ(ENG_fn_lReleaseXmlResource(pOther), 0);
        EXPECT_EQ(ENG_fn_lReleaseXmlResource(pAgain), 0);
    }
}

}  // namespace
