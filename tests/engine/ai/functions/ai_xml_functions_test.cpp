// XML documents through the typed call, on a document built from binary
// XML as the engine loads it: element walks that skip other nodes, element
// texts and their numbers, attributes named by cells (whose own addresses
// may lie above 4 GB, as they do under AddressSanitizer), named lookups with
// their defaults, and the names and defaults released or answered as the
// rules say.
#include "engine/ai/functions/ai_xml_functions.h"

#include "engine/foundation/eng_xml_handle.h"
#include "engine/foundation/eng_xml_pool.h"
#include "engine/foundation/eng_xml_resource.h"
#include "tests/common/error_log.h"
#include "tests/engine/ai/functions/ai_engine_call.h"
#include "tests/engine/ai/functions/ai_number_texts.h"
#include "tests/engine/ai/functions/ai_run_call_fixture.h"
#include "tests/engine/foundation/xml_binary_writer.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace kova_test {
namespace {

using E = EngineCall;
constexpr u8 W = AI_C_ucKindWord;

class XmlFunctions : public EngineCallTest {
protected:
    void SetUp() override
    {
        EngineCallTest::SetUp();
        // R: A [B, "x", C ["hello"]] with four attributes; N ["12abc"];
        // P ["2.5"]; U [a two-byte UTF-8 character]; Z without children.
        KovaTools::ByteWriter w = XmlHeader(1);
        XmlElement(w, "R", 5);
        XmlElement(w, "A", 3, {{"id", "7"}, {"f", "2.5"}, {"w", "\xC3\xA9"}, {"s", "abc"}});
        XmlElement(w, "B", 0);
        XmlText(w, "x");
        XmlElement(w, "C", 1);
        XmlText(w, "hello");
        XmlElement(w, "N", 1);
        XmlText(w, "12abc");
        XmlElement(w, "P", 1);
        XmlText(w, "2.5");
        XmlElement(w, "U", 1);
        XmlText(w, "\xC3\xA9");
        XmlElement(w, "Z", 0);
        const KovaTools::Bytes bytes = w.Take();
        m_pDocument = ENG_fn_pstBuildXmlDocument(bytes.data(), u32(bytes.size()));
        ASSERT_NE(m_pDocument, nullptr);
        m_pDocument->m_uwRefCount = 1;
        // Each element's cell as a script gets it: walked to from the document.
        const auto Walk = [&](u32 ulFrom, const std::vector<const char*>& names) {
            u32 e = Call()(3111, W, {ulFrom, 0}).Word();
            for (const char* sz : names) {
                ASSERT_NE(e, 0u) << sz;
                m_Elements[sz] = e;
                e = Call()(3110, W, {e}).Word();
            }
            EXPECT_EQ(e, 0u);
        };
        Walk(E::Cell(m_pDocument), {"R"});
        Walk(Node("R"), {"A", "N", "P", "U", "Z"});
        Walk(Node("A"), {"B", "C"});
    }
    void TearDown() override
    {
        if (m_pDocument)
            ENG_fn_lReleaseXmlResource(m_pDocument);
        EngineCallTest::TearDown();
    }
    u32 Node(const char* sz) { return m_Elements.at(sz); }
    static bool Released(u32 ulCell) { return AI_fn_lPoolStringUnit(Trov::CellToPointer(ulCell)) < 0; }
    static std::string Text(u32 ulCell) { return static_cast<const char*>(Trov::CellToPointer(ulCell)); }
    static std::u16string Wide(u32 ulCell) { return static_cast<const char16_t*>(Trov::CellToPointer(ulCell)); }

    ENG_st_XmlDocument* m_pDocument = nullptr;
    std::map<std::string, u32> m_Elements;
};

TEST_F(XmlFunctions, ElementWalksSkipOtherNodes)
{
    const u32 ulD = E::PoolString("D");
    Call().ExpectAnswers({
        {3111, W, {Node("A"), 0}, Node("B")},
        {3110, W, {Node("B")}, Node("C")},  // the text node between them is skipped
        {3112, W, {Node("B"), ulD}, 0},
        {3112, W, {Node("B"), E::Cell(Call().Literal("C"))}, Node("C")},
        {3111, W, {Node("R"), E::Cell(Call().Literal("P"))}, Node("P")},
        {3110, W, {Node("Z")}, 0},
        {3111, W, {Node("Z"), 0}, 0},
        // A loaded document stands for its document node.
        {3111, W, {E::Cell(m_pDocument), 0}, Node("R")},
        {3110, W, {0}, 0},
    });
    EXPECT_TRUE(Released(ulD));
    const u32 ulName = E::PoolString("A");
    EXPECT_EQ(Call()(3111, W, {0, ulName}).Word(), 0u);
    EXPECT_TRUE(Released(ulName)) << "also for a null node";
}

TEST_F(XmlFunctions, TextsValuesAndTheirNumbers)
{
    u32 ulDefault = E::PoolString("dflt");
    const u32 ulHello = Call()(3114, W, {Node("C"), ulDefault}).Word();
    EXPECT_EQ(Text(ulHello), "hello");
    EXPECT_GE(AI_fn_lPoolStringUnit(Trov::CellToPointer(ulHello)), 0) << "a new string";
    EXPECT_TRUE(Released(ulDefault)) << "the default gives way to the new string";

    ulDefault = E::PoolString("dflt");
    EXPECT_EQ(Call()(3114, W, {Node("A"), ulDefault}).Word(), ulDefault) << "first child an element: the default";
    EXPECT_FALSE(Released(ulDefault));
    EXPECT_EQ(Call()(3114, W, {Node("Z"), 0}).Word(), E::Cell(AI_C_szEmptyString));
    EXPECT_EQ(Call()(3114, W, {0, ulDefault}).Word(), ulDefault);

    const u32 ulWide = Call()(3115, W, {Node("U"), 0}).Word();
    EXPECT_EQ(Wide(ulWide), u"\u00E9");
    EXPECT_EQ(AI_fn_lPoolStringUnits(Trov::CellToPointer(ulWide)), 1);
    EXPECT_EQ(Call()(3115, W, {Node("Z"), 0}).Word(), E::Cell(AI_C_wszEmptyString));

    EXPECT_EQ(Text(Call()(3113, W, {Node("A")}).Word()), "A");
    EXPECT_EQ(Call()(3113, W, {0}).Word(), E::Cell(AI_C_szEmptyString));

    Call().ExpectAnswers({
        {3116, W, {Node("N"), 5}, 12},
        {3116, W, {Node("Z"), 5}, 5},
        {3116, W, {Node("A"), 5}, 5},
        {3116, W, {Node("C"), 5}, 0},  // a text without a number
        {3116, W, {0, 5}, 5},
        {3117, AI_C_ucKindFloat, {Node("P"), E::Float(1)}, E::Float(2.5f)},
        {3117, AI_C_ucKindFloat, {Node("Z"), E::Float(1)}, E::Float(1)},
    });
}

TEST_F(XmlFunctions, AttributesAreWalkedThroughCells)
{
    EXPECT_EQ(Call()(3118, W, {Node("Z")}).Word(), 0u);
    EXPECT_EQ(Call()(3118, W, {0}).Word(), 0u);
    std::vector<std::string> names, values;
    u32 ulAttribute = Call()(3118, W, {Node("A")}).Word();
    ASSERT_NE(ulAttribute, 0u);
    const u32 ulFirst = ulAttribute;
    for (; ulAttribute; ulAttribute = Call()(3119, W, {ulAttribute}).Word()) {
        names.push_back(Text(Call()(3120, W, {ulAttribute}).Word()));
        values.push_back(Text(Call()(3121, W, {ulAttribute}).Word()));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"id", "f", "w", "s"}));
    EXPECT_EQ(values, (std::vector<std::string>{"7", "2.5", "\xC3\xA9", "abc"}));
    const u32 ulSecond = Call()(3119, W, {ulFirst}).Word();
    const u32 ulThird = Call()(3119, W, {ulSecond}).Word();
    Call().ExpectAnswers({
        {3123, W, {ulFirst}, 7},
        {3124, AI_C_ucKindFloat, {ulSecond}, E::Float(2.5f)},
        {3123, W, {0}, 0},
        {3119, W, {0}, 0},
        {3120, W, {0}, E::Cell(AI_C_szEmptyString)},
        {3122, W, {0}, E::Cell(AI_C_wszEmptyString)},
    });
    EXPECT_EQ(Wide(Call()(3122, W, {ulThird}).Word()), u"\u00E9");
}

TEST_F(XmlFunctions, NamedAttributesFallBackToTheirDefaults)
{
    const auto Name = [](const char* sz) { return E::PoolString(sz); };
    u32 ulDefault = E::PoolString("dflt");
    EXPECT_EQ(Text(Call()(3125, W, {Node("A"), Name("s"), ulDefault}).Word()), "abc");
    EXPECT_TRUE(Released(ulDefault));

    ulDefault = E::PoolString("dflt");
    const u32 ulName = Name("s");
    EXPECT_EQ(Call()(3125, W, {0, ulName, ulDefault}).Word(), ulDefault) << "the default itself, not a copy";
    EXPECT_TRUE(Released(ulName));
    EXPECT_FALSE(Released(ulDefault));
    EXPECT_EQ(Call()(3125, W, {Node("A"), Name("zz"), ulDefault}).Word(), ulDefault);
    EXPECT_EQ(Call()(3125, W, {Node("A"), Name("zz"), 0}).Word(), E::Cell(AI_C_szEmptyString));
    EXPECT_EQ(Wide(Call()(3126, W, {Node("A"), Name("w"), 0}).Word()), u"\u00E9");
    EXPECT_EQ(Call()(3126, W, {Node("Z"), Name("w"), 0}).Word(), E::Cell(AI_C_wszEmptyString));

    Call().ExpectAnswers({
        {3127, W, {Node("A"), Name("id"), 3}, 7},
        {3127, W, {Node("A"), Name("none"), 3}, 3},
        {3127, W, {Node("A"), 0, 3}, 3},
        {3127, W, {Node("A"), Name("s"), 3}, 0},
        {3128, AI_C_ucKindFloat, {Node("A"), Name("f"), E::Float(0)}, E::Float(2.5f)},
        {3128, AI_C_ucKindFloat, {0, Name("f"), E::Float(4)}, E::Float(4)},
        {3129, W, {0}, E::Int(-1)},
        {3129, W, {E::Cell(m_pDocument)}, E::Int(-1)},  // no key manager
    });
}

// A number written past what a script's integer or float holds reads as the
// nearest it holds, never as a number of the other sign or a small one cut
// from its low bits, nor as an infinity.
TEST_F(XmlFunctions, NumbersPastTheirRangeReadAsTheNearestTheyHold)
{
    KovaTools::ByteWriter w = XmlHeader(1);
    XmlElement(w, "Q", 0,
               {{"big", "4294967297"}, {"over", "2147483648"}, {"under", "-2147483649"}, {"huge", "1e39"},
                {"tiny", "-1e39"}});
    const KovaTools::Bytes bytes = w.Take();
    ENG_st_XmlDocument* d = ENG_fn_pstBuildXmlDocument(bytes.data(), u32(bytes.size()));
    ASSERT_NE(d, nullptr);
    d->m_uwRefCount = 1;
    const u32 ulQ = Call()(3111, W, {E::Cell(d), 0}).Word();
    ASSERT_NE(ulQ, 0u);
    const auto Name = [](const char* sz) { return E::PoolString(sz); };
    const f32 fMax = std::numeric_limits<f32>::max();
    Call().ExpectAnswers({
        {3127, W, {ulQ, Name("big"), 0}, E::Int(0x7FFFFFFF)},
        {3127, W, {ulQ, Name("over"), 0}, E::Int(0x7FFFFFFF)},
        {3127, W, {ulQ, Name("under"), 0}, E::Int(INT32_MIN)},
        {3128, AI_C_ucKindFloat, {ulQ, Name("huge"), E::Float(0)}, E::Float(fMax)},
        {3128, AI_C_ucKindFloat, {ulQ, Name("tiny"), E::Float(0)}, E::Float(-fMax)},
    });
    ENG_fn_lReleaseXmlResource(d);
}

// Every number reader, on an element's text, on an attribute reached by the
// walk and on one found by name, reads each hostile text as the C library
// does and holds it at the script type's range. An empty attribute is no
// number (0) while an empty text is no text (the default).
TEST_F(XmlFunctions, HostileNumberTextsReadHeldToTheirRange)
{
    KovaTools::ByteWriter w = XmlHeader(1);
    XmlElement(w, "R", s16(std::size(kNumberTexts) + 1));
    for (const NumberText& c : kNumberTexts) {
        XmlElement(w, "T", 1, {{"v", c.sz}});
        XmlText(w, c.sz);
    }
    XmlElement(w, "E", 1, {{"v", ""}});
    XmlText(w, "");
    const KovaTools::Bytes bytes = w.Take();
    ENG_st_XmlDocument* d = ENG_fn_pstBuildXmlDocument(bytes.data(), u32(bytes.size()));
    ASSERT_NE(d, nullptr);
    d->m_uwRefCount = 1;
    const auto Name = [](const char* sz) { return E::PoolString(sz); };
    constexpr u8 F = AI_C_ucKindFloat;
    const u32 ulR = Call()(3111, W, {E::Cell(d), 0}).Word();
    u32 e = Call()(3111, W, {ulR, 0}).Word();
    for (const NumberText& c : kNumberTexts) {
        SCOPED_TRACE(c.sz);
        ASSERT_NE(e, 0u);
        const u32 a = Call()(3118, W, {e}).Word();
        ASSERT_NE(a, 0u);
        Call().ExpectAnswers({
            {3116, W, {e, 55}, E::Int(c.lInt)},
            {3117, F, {e, E::Float(55)}, E::Float(c.fFloat)},
            {3123, W, {a}, E::Int(c.lInt)},
            {3124, F, {a}, E::Float(c.fFloat)},
            {3127, W, {e, Name("v"), 55}, E::Int(c.lInt)},
            {3128, F, {e, Name("v"), E::Float(55)}, E::Float(c.fFloat)},
        });
        e = Call()(3110, W, {e}).Word();
    }
    ASSERT_NE(e, 0u);
    const u32 a = Call()(3118, W, {e}).Word();
    Call().ExpectAnswers({
        {3116, W, {e, 55}, 55},
        {3117, F, {e, E::Float(55)}, E::Float(55)},
        {3123, W, {a}, 0},
        {3124, F, {a}, E::Float(0)},
        {3127, W, {e, Name("v"), 55}, 0},
        {3128, F, {e, Name("v"), E::Float(55)}, E::Float(0)},
    });
    ENG_fn_lReleaseXmlResource(d);
}

// A slot a script's text fills with the address of a record it wrote in its
// own data, shaped as an attribute whose name points anywhere: the copy of
// the name may hold only what the engine measures, never bytes of a page
// below 4 GB outside the arena (where the C library's heap lies in a build
// without the sanitizer), of the C library's heap or of a stack.
TEST_F(XmlFunctions, AScriptMadeAttributeReadsNoUnmeasuredMemory)
{
    char* pLow = nullptr;
    for (uintptr_t ulAt = uintptr_t(1) << 24; !pLow && ulAt < (uintptr_t(1) << 32); ulAt += uintptr_t(1) << 24) {
        void* pTried = ::mmap(reinterpret_cast<void*>(ulAt), 4096, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (pTried == reinterpret_cast<void*>(ulAt))
            pLow = static_cast<char*>(pTried);
        else if (pTried != MAP_FAILED)
            ::munmap(pTried, 4096);
    }
    ASSERT_NE(pLow, nullptr);
    std::memset(pLow, 'l', 40);
    const std::string oHeap(48, 'h');
    char acStack[40];
    std::memset(acStack, 's', sizeof acStack - 1);
    acStack[sizeof acStack - 1] = 0;
    struct Case {
        const char* szWhere;
        const char* pName;
    };
    for (const Case& c : {Case{"below 4 GB", pLow}, Case{"heap", oHeap.c_str()}, Case{"stack", acStack}}) {
        TiXmlAttribute oModel("n", "v");
        const size_t ulNameAt =
            size_t(reinterpret_cast<const char*>(&oModel.NameTStr()) - reinterpret_cast<const char*>(&oModel));
        std::vector<u8> abRecord(sizeof oModel);
        std::memcpy(abRecord.data(), static_cast<const void*>(&oModel), sizeof oModel);
        std::memcpy(abRecord.data() + ulNameAt, &c.pName, sizeof c.pName);
        const u8* pRecord = Call().Block(abRecord);
        // The script's text: the record's address as its characters (the
        // higher four bytes zero, as a cell's are).
        const u32 ulSlot = E::PoolString("abcdefg");
        const u64 ullAddress = reinterpret_cast<uintptr_t>(pRecord);
        std::memcpy(Trov::CellToPointer(ulSlot), &ullAddress, sizeof ullAddress);
        EXPECT_EQ(Text(Call()(3120, W, {ulSlot}).Word()), "") << c.szWhere;
    }
    ::munmap(pLow, 4096);
}

// Handles a script makes in its own texts: a slot holding the address of an
// attribute record it wrote (its name and value pointing at text the engine
// does not hold), and byte copies of real elements (A with its tag name
// pointing at that text, N with its number text). Every id that takes a
// node or an attribute answers its "none" without reading through them.
TEST_F(XmlFunctions, ScriptMadeNodesAndAttributesAreNone)
{
    const std::string oTarget(48, '4');
    // Two std::string data pointers of a copied object, aimed at the target.
    const auto Aim = [&](u8* pCopy, const void* pObject, const std::string& oField) {
        const size_t ulAt =
            size_t(reinterpret_cast<const char*>(&oField) - static_cast<const char*>(pObject));
        const char* pTarget = oTarget.c_str();
        std::memcpy(pCopy + ulAt, &pTarget, sizeof pTarget);
    };
    TiXmlAttribute oModel("n", "v");
    std::vector<u8> abRecord(sizeof oModel);
    std::memcpy(abRecord.data(), static_cast<const void*>(&oModel), sizeof oModel);
    Aim(abRecord.data(), &oModel, oModel.NameTStr());
    Aim(abRecord.data(), &oModel, oModel.ValueStr());
    const u64 ullRecord = reinterpret_cast<uintptr_t>(Call().Block(abRecord));
    // Sixteen characters: the slot after the forged one is not null either.
    const u32 ulSlot = E::PoolString("abcdefghijklmnop");
    std::memcpy(Trov::CellToPointer(ulSlot), &ullRecord, sizeof ullRecord);

    const auto Copy = [&](const char* szNode, bool bAim) {
        const TiXmlElement* pNode = m_pDocument->m_oDocument.FirstChildElement()->FirstChildElement(szNode);
        const u32 ulCopy = E::PoolString(std::string(sizeof *pNode, 'c').c_str());
        auto* pCopy = static_cast<u8*>(Trov::CellToPointer(ulCopy));
        std::memcpy(pCopy, static_cast<const void*>(pNode), sizeof *pNode);
        if (bAim)
            Aim(pCopy, pNode, pNode->ValueStr());
        return ulCopy;
    };
    const u32 ulA = Copy("A", true);
    const u32 ulN = Copy("N", false);
    const auto Name = [](const char* sz) { return E::PoolString(sz); };
    constexpr u8 F = AI_C_ucKindFloat;
    const u32 ulEmpty = E::Cell(AI_C_szEmptyString);
    const u32 ulWideEmpty = E::Cell(AI_C_wszEmptyString);
    Call().ExpectAnswers({
        {3120, W, {ulSlot}, ulEmpty},
        {3121, W, {ulSlot}, ulEmpty},
        {3122, W, {ulSlot}, ulWideEmpty},
        {3123, W, {ulSlot}, 0},
        {3124, F, {ulSlot}, E::Float(0)},
        {3119, W, {ulSlot}, 0},
        {3110, W, {ulA}, 0},
        {3111, W, {ulA, 0}, 0},
        {3112, W, {ulA, Name("P")}, 0},
        {3113, W, {ulA}, ulEmpty},
        {3114, W, {ulN, 0}, ulEmpty},
        {3115, W, {ulN, 0}, ulWideEmpty},
        {3116, W, {ulN, 3}, 3},
        {3117, F, {ulN, E::Float(4)}, E::Float(4)},
        {3118, W, {ulA}, 0},
        {3125, W, {ulA, Name("s"), 0}, ulEmpty},
        {3126, W, {ulA, Name("w"), 0}, ulWideEmpty},
        {3127, W, {ulA, Name("id"), 3}, 3},
        {3128, F, {ulA, Name("f"), E::Float(4)}, E::Float(4)},
    });
}

// A node and an attribute of a document name nothing once it is released,
// though another document keeps the node pools' pages where they were.
TEST_F(XmlFunctions, HandlesOfAReleasedDocumentAreNone)
{
    KovaTools::ByteWriter w = XmlHeader(1);
    XmlElement(w, "Q", 1, {{"k", "v"}});
    XmlText(w, "gone");
    const KovaTools::Bytes bytes = w.Take();
    ENG_st_XmlDocument* d = ENG_fn_pstBuildXmlDocument(bytes.data(), u32(bytes.size()));
    ASSERT_NE(d, nullptr);
    d->m_uwRefCount = 1;
    const u32 ulQ = Call()(3111, W, {E::Cell(d), 0}).Word();
    const u32 ulSlot = Call()(3118, W, {ulQ}).Word();
    ASSERT_EQ(Text(Call()(3113, W, {ulQ}).Word()), "Q");
    ASSERT_EQ(Text(Call()(3120, W, {ulSlot}).Word()), "k");
    ASSERT_EQ(ENG_fn_lReleaseXmlResource(d), 0);
    Call().ExpectAnswers({
        {3113, W, {ulQ}, E::Cell(AI_C_szEmptyString)},
        {3120, W, {ulSlot}, E::Cell(AI_C_szEmptyString)},
        {3122, W, {ulSlot}, E::Cell(AI_C_wszEmptyString)},
        {3119, W, {ulSlot}, 0},
    });
}

// Handles a script kept, taken the way it takes them (the document as the
// resource functions answer it, the rest from the walks), past their
// document's release and a later document of the same shape built where it
// stood (its texts already interned, so that its build takes no block but
// its own): each handle still names nothing, not the newcomer.
TEST_F(XmlFunctions, AHandleOfAReleasedDocumentNamesNoLaterOne)
{
    const auto Build = [](const char* szTag, const char* szKey, const char* szOther) {
        KovaTools::ByteWriter w = XmlHeader(1);
        XmlElement(w, szTag, 1, {{szKey, "v"}, {szOther, "w"}});
        XmlText(w, "t");
        const KovaTools::Bytes bytes = w.Take();
        ENG_st_XmlDocument* d = ENG_fn_pstBuildXmlDocument(bytes.data(), u32(bytes.size()));
        if (d)
            d->m_uwRefCount = 1;
        return d;
    };
    ENG_st_XmlDocument* d = Build("Q", "k", "l");
    ASSERT_NE(d, nullptr);
    const u32 ulDocument = E::Cell(d);
    const u32 ulQ = Call()(3111, W, {ulDocument, 0}).Word();
    const u32 ulSlot = Call()(3118, W, {ulQ}).Word();
    const u32 ulNext = Call()(3119, W, {ulSlot}).Word();
    ASSERT_EQ(Text(Call()(3113, W, {ulQ}).Word()), "Q");
    ASSERT_EQ(Text(Call()(3120, W, {ulNext}).Word()), "l");
    ASSERT_EQ(ENG_fn_lReleaseXmlResource(d), 0);
    ENG_st_XmlDocument* d2 = Build("R", "id", "f");
    ASSERT_NE(d2, nullptr);
    ASSERT_EQ(Text(Call()(3113, W, {Call()(3111, W, {E::Cell(d2), 0}).Word()}).Word()), "R");
    const u32 ulEmpty = E::Cell(AI_C_szEmptyString);
    Call().ExpectAnswers({
        {3111, W, {ulDocument, 0}, 0},
        {3113, W, {ulQ}, ulEmpty},
        {3120, W, {ulSlot}, ulEmpty},
        {3120, W, {ulNext}, ulEmpty},
        {3119, W, {ulSlot}, 0},
    });
    ENG_fn_lReleaseXmlResource(d2);
}

// A script that walks every element of a document the game loads, lets go
// and loads again (a level played over and over): the memory its walks took
// should not grow with every round.
TEST_F(XmlFunctions, WalkingAReloadedDocumentDoesNotGrowWithEveryRound)
{
    constexpr s16 kElements = 2000;
    KovaTools::ByteWriter w = XmlHeader(1);
    XmlElement(w, "L", kElements);
    for (s16 i = 0; i < kElements; ++i)
        XmlElement(w, "e", 0, {{"k", "v"}});
    const KovaTools::Bytes bytes = w.Take();
    ENG_cl_NodePool* pPool = ENG_fn_poGetXmlNodePool(ENG_eXmlPool_Element);
    const auto Round = [&] {
        ENG_st_XmlDocument* d = ENG_fn_pstBuildXmlDocument(bytes.data(), u32(bytes.size()));
        ASSERT_NE(d, nullptr);
        d->m_uwRefCount = 1;
        const u32 ulRoot = Call()(3111, W, {E::Cell(d), 0}).Word();
        u32 ulSeen = 0;
        for (u32 e = Call()(3111, W, {ulRoot, 0}).Word(); e; e = Call()(3110, W, {e}).Word()) {
            Call()(3118, W, {e});
            ++ulSeen;
        }
        EXPECT_EQ(ulSeen, u32(kElements));
        ENG_fn_lReleaseXmlResource(d);
    };
    Round();
    const u32 ulPagesAfterOne = pPool->ulGetPageCount();
    const u32 ulEntriesAfterOne = ENG_fn_ulXmlHandleTableSize();
    constexpr u32 kRounds = 50;
    for (u32 i = 1; i < kRounds; ++i)
        Round();
    const u32 ulPages = pPool->ulGetPageCount();
    RecordProperty("ElementPoolBytesAfterOneRound", int(ulPagesAfterOne * ENG_C_ulNodePageBytes));
    RecordProperty("ElementPoolBytesAfterAllRounds", int(ulPages * ENG_C_ulNodePageBytes));
    std::printf("element pool: %u bytes after 1 round, %u after %u rounds\n", ulPagesAfterOne * ENG_C_ulNodePageBytes,
                ulPages * ENG_C_ulNodePageBytes, kRounds);
    EXPECT_LE(ulPages, 2 * ulPagesAfterOne + 1);
    // The numbers the walks took are used again once their document is gone.
    EXPECT_LE(ENG_fn_ulXmlHandleTableSize(), ulEntriesAfterOne + ENG_C_ulXmlHandleQueueLength + 1);
}

// Numbers a script kept from a released document, while document after
// document is walked and released until every entry has been used again
// several times over: each still names nothing.
TEST_F(XmlFunctions, ANumberOfAReleasedDocumentNamesNothingWhileItsEntryIsUsedAgain)
{
    constexpr s16 kElements = 64;
    KovaTools::ByteWriter w = XmlHeader(1);
    XmlElement(w, "L", kElements);
    for (s16 i = 0; i < kElements; ++i) {
        XmlElement(w, "e", 1, {{"k", "v"}, {"j", "w"}});
        XmlText(w, "7");
    }
    const KovaTools::Bytes bytes = w.Take();
    // Builds and walks a document: every element and attribute gets a number.
    const auto Walked = [&](std::vector<u32>* pKept) {
        ENG_st_XmlDocument* d = ENG_fn_pstBuildXmlDocument(bytes.data(), u32(bytes.size()));
        if (!d)
            return d;
        d->m_uwRefCount = 1;
        const u32 ulRoot = Call()(3111, W, {E::Cell(d), 0}).Word();
        for (u32 e = Call()(3111, W, {ulRoot, 0}).Word(); e; e = Call()(3110, W, {e}).Word())
            for (u32 a = Call()(3118, W, {e}).Word(); a; a = Call()(3119, W, {a}).Word())
                if (pKept && pKept->size() < 4) {
                    pKept->push_back(e);
                    pKept->push_back(a);
                }
        return d;
    };
    std::vector<u32> kept;
    ENG_st_XmlDocument* d = Walked(&kept);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(kept.size(), 4u);
    ASSERT_EQ(Text(Call()(3114, W, {kept[0], 0}).Word()), "7");
    ASSERT_EQ(Text(Call()(3120, W, {kept[3]}).Word()), "j");
    ENG_fn_lReleaseXmlResource(d);
    const u32 ulEmpty = E::Cell(AI_C_szEmptyString);
    const u32 ulRounds = 4 * ENG_C_ulXmlHandleQueueLength / (3 * kElements) + 4;
    for (u32 i = 0; i < ulRounds; ++i) {
        d = Walked(nullptr);
        ASSERT_NE(d, nullptr);
        for (u32 ulNode : {kept[0], kept[2]})
            Call().ExpectAnswers({
                {3113, W, {ulNode}, ulEmpty},
                {3114, W, {ulNode, 0}, ulEmpty},
                {3110, W, {ulNode}, 0},
                {3118, W, {ulNode}, 0},
            });
        for (u32 ulAttribute : {kept[1], kept[3]})
            Call().ExpectAnswers({
                {3119, W, {ulAttribute}, 0},
                {3120, W, {ulAttribute}, ulEmpty},
                {3123, W, {ulAttribute}, 0},
            });
        ENG_fn_lReleaseXmlResource(d);
        if (HasFailure())
            break;
    }
}

// A number or a text a script reads from a document is read to its end, paid
// from the run's budget before it is used: a run that cannot pay reads no
// number (the call's default, 0 where it has none) and no text; while it can
// pay, the same call answers the document's number or text. The number is
// 42 behind more leading zeros than a node's characters.
class XmlReadCharges : public RunCallTest {
protected:
    struct Case {
        const char* pszName;
        u16 uwId;
        std::vector<u32> aulCells;
        u32 ulPaid;
        u32 ulNone;
        bool bWide = false;  // the answer is a wide text: its length is compared
    };
    void SetUp() override
    {
        RunCallTest::SetUp();
        KovaTools::ByteWriter w = XmlHeader(1);
        XmlElement(w, "R", 1, {{"n", Number()}});
        XmlElement(w, "N", 1);
        XmlText(w, Number());
        const KovaTools::Bytes bytes = w.Take();
        m_pDocument = ENG_fn_pstBuildXmlDocument(bytes.data(), u32(bytes.size()));
        ASSERT_NE(m_pDocument, nullptr);
        m_pDocument->m_uwRefCount = 1;
        m_ulRoot = Call()(3111, AI_C_ucKindWord, {EngineCall::Cell(m_pDocument), 0}).Word();
        m_ulNumber = Call()(3111, AI_C_ucKindWord, {m_ulRoot, 0}).Word();
        m_ulAttribute = Call()(3118, AI_C_ucKindWord, {m_ulRoot}).Word();
        ASSERT_NE(m_ulNumber, 0u);
        ASSERT_NE(m_ulAttribute, 0u);
    }
    void TearDown() override
    {
        if (m_pDocument)
            ENG_fn_lReleaseXmlResource(m_pDocument);
        RunCallTest::TearDown();
    }
    static std::string Number() { return std::string(AI_C_ulTextNodeCharacters + 6, '0') + "42"; }
    static const Case*& Row()
    {
        static const Case* p = nullptr;
        return p;
    }
    static std::vector<u32>& Answers()
    {
        static std::vector<u32> v;
        return v;
    }
    // The row's engine function, called as a script's node calls it.
    static u32 Answer()
    {
        alignas(16) u32 aulResult[16] = {};
        alignas(16) u32 aulCells[8] = {};
        std::copy(Row()->aulCells.begin(), Row()->aulCells.end(), aulCells);
        const u32 ul = AI_g_pstContext->m_stFunctions.m_apfnSlots[Row()->uwId](aulResult, aulCells);
        if (!Row()->bWide)
            return ul;
        const auto* wsz = Trov::CellToPointer<const u16>(ul);
        u32 n = 0;
        while (wsz && wsz[n])
            ++n;
        return n;
    }
    ENG_st_XmlDocument* m_pDocument = nullptr;
    u32 m_ulRoot = 0;
    u32 m_ulNumber = 0;
    u32 m_ulAttribute = 0;
};

TEST_F(XmlReadCharges, ANumberOrTextTheRunCannotPayIsNotRead)
{
    using E = EngineCall;
    const u32 ulName = E::Cell(Call().Literal("n"));
    const u32 ulLong = u32(Number().size());
    const Case cases[] = {
        {"attribute int", 3123, {m_ulAttribute}, 42, 0},
        {"attribute float", 3124, {m_ulAttribute}, E::Float(42.0f), E::Float(0.0f)},
        {"text int", 3116, {m_ulNumber, 5}, 42, 5},
        {"text float", 3117, {m_ulNumber, E::Float(5.0f)}, E::Float(42.0f), E::Float(5.0f)},
        {"named attribute int", 3127, {m_ulRoot, ulName, 5}, 42, 5},
        {"named attribute float", 3128, {m_ulRoot, ulName, E::Float(5.0f)}, E::Float(42.0f), E::Float(5.0f)},
        {"wide text", 3115, {m_ulNumber, 0}, ulLong, 0, true},
        {"wide attribute value", 3122, {m_ulAttribute}, ulLong, 0, true},
    };
    m_pContext->m_stFunctions.m_apfnSlots[kSeen] = [](void*, const u32*) -> u32 {
        Answers().push_back(Answer());
        // What is left of the budget goes, to the last item a node pays.
        AI_fn_bChargeItems(AI_fn_ullItemsLeft());
        Answers().push_back(Answer());
        return 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        Row() = &c;
        Answers().clear();
        ErrorLog log;
        Run(Object(Model({Recording({})})));
        EXPECT_EQ(Answers(), (std::vector<u32>{c.ulPaid, c.ulNone})) << "paid, then past the budget";
    }
}

}  // namespace
}  // namespace kova_test
