// Navigation shapes: the stored form (short and long flags, sub-shapes of
// every version, references, the stored graph, polygons), damaged entries,
// copies onto new objects, release and the after-load fix-up.
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/tex_texture_manager.h"
#include "engine/physics/nav_world.h"
#include "tests/engine/physics/nav_shape_fixture.h"

#include "tools/lib/material_writer.h"
#include "tools/lib/texture_writer.h"
#include "trov/core/trov_log.h"

#include <cmath>
#include <cstring>
#include <string>

using namespace KovaTools;

namespace kova_test {
namespace {

// The keys only have to differ within one archive. Tests also use kObject + 1 and kObject + 2
// (0x201 and 0x202), so a new key must keep clear of those. kCounted and kCounted2 stand for
// entries of the fixture's counted type.
constexpr BIG_Key kShape = 0x1000, kOther = 0x1100, kCounted = 0x50, kCounted2 = 0x51, kObject = 0x200;

// A graph with an outline of one ring of four points. The body's four points and the id can be
// told apart from a graph whose body was skipped, which has no points but still has its id.
NavGraphForm SquareGraph(std::uint16_t id)
{
    NavGraphForm g;
    g.id = id;
    g.outline.points = {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}};
    g.outline.rings = {4};
    return g;
}

TEST_F(NavShapeTest, AnEmptyEntryGivesTheShapeOfCreation)
{
    BigFileWriter w;
    // An entry with no bytes is not an error: the shape comes back with the values it was created
    // with. The damaged-entry test below expects the same flags, 0x280, and the same kind, 1.
    w.Add(kShape, NAV_C_uwTypeNavShape, MakeEntry({}));
    ASSERT_TRUE(OpenMain(w));
    NAV_st_NavShape* s = LoadShape(kShape);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_uwFlags, 0x280);
    EXPECT_EQ(s->m_uwKind, 1);
    EXPECT_EQ(s->m_uwRefCount, 1);
    EXPECT_EQ(s->m_ulMask, 0xFFFFFFu);
    EXPECT_EQ(s->m_pstWorkingPolygons, &s->m_stLoadedPolygons);
    EXPECT_EQ(s->m_pGraph, nullptr);
    // 0xFFFF is the index for "not found". A shape without sub-shapes gives it for any object, and
    // has no object of its own either.
    EXPECT_EQ(NAV_fn_sFindSubShape(s, nullptr), 0xFFFF);
    EXPECT_EQ(NAV_fn_poGetShapeObject(s), nullptr);
}

// The short form hands the stored graph its options from bits 5 and 6; the
// long form always reads shapes and body. Whatever is read, the mask and
// kind behind the graph must come out right.
TEST_F(NavShapeTest, FlagFormsChooseTheGraphOptions)
{
    // Each row ends with 0x282 in memory. Bits 5 and 6 (0x20 and 0x40) only steer the read and are
    // not kept, while 0x280 is added to every loaded shape: stored 0x62 keeps 0x02 and becomes
    // 0x282.
    struct Case {
        bool longForm;
        u16 stored;
        u16 inMemory;
        u32 shapes;
        u32 outline;
    } cases[] = {
        {false, 0x22, 0x282, 1, 0},  // shapes only
        {false, 0x42, 0x282, 0, 4},  // body only
        {false, 0x62, 0x282, 1, 4},
        {false, 0x02, 0x282, 0, 0},
        {true, 0x02, 0x282, 1, 4},
        {true, 0x62, 0x282, 1, 4},  // bits 5 and 6 do not matter
        {true, 0x202, 0x282, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.stored << " long " << c.longForm);
        BigFileWriter w;
        NavShapeForm f;
        f.longForm = c.longForm;
        f.flags = c.stored;
        f.areaId = 0x34;
        f.graph = SquareGraph(9);
        // The graph lists the very shape that is being loaded, so the loader meets this key again
        // while its load is still under way. The count checked below is 1 when the shape list is
        // read and 0 when the short form leaves it out.
        f.graph.shapes = {kShape};
        // Mask and kind are stored behind the graph, so they serve as markers: a read that took
        // the wrong number of graph bytes would give other values here.
        f.mask = 0xABCDEF;
        f.kind = 0x20;
        // A value that no kind yields, so a clearance taken straight from the entry would show.
        // Kind 0x20 gives 2.0, which only the row with 0x200 set reaches; the others keep the 1.0
        // of creation.
        f.clearance = 123.0f;
        w.Add(kShape, NAV_C_uwTypeNavShape, NavShapeEntry(f));
        ASSERT_TRUE(OpenMain(w));
        NAV_st_NavShape* s = LoadShape(kShape);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->m_uwFlags, c.inMemory);
        EXPECT_EQ(s->m_uwAreaId, 0x34);
        EXPECT_EQ(s->m_uwLoadedAreaId, 0x34);
        EXPECT_EQ(s->m_ulMask, 0xABCDEFu);
        EXPECT_EQ(s->m_ulLoadedMask, 0xABCDEFu);
        EXPECT_EQ(s->m_uwKind, 0x20);
        // The stored clearance is replaced by the kind's; without stored
        // polygons it stays as created.
        EXPECT_EQ(s->m_fClearance, (c.stored & 0x200) ? 2.0f : 1.0f);
        ASSERT_NE(OwnGraph(s), nullptr);
        EXPECT_EQ(OwnGraph(s)->m_uwGraphId, 9);
        EXPECT_EQ(OwnGraph(s)->m_stShapes.m_ulCount, c.shapes);
        EXPECT_EQ(OwnGraph(s)->m_stOwnOutline.m_stPoints.m_ulCount, c.outline);
        EXPECT_EQ(NAV_fn_pGetShapeGraph(s), OwnGraph(s));
        // The order matters. The shape is released while its archive is still open, then the list
        // is emptied so that TearDown does not release it a second time, and only then do the key
        // tables go. The next row can then open its own archive under the same keys.
        NAV_fn_vReleaseNavShape(s);
        m_Shapes.clear();
        BIG_fn_poGetKeyManager()->vClose(true);
        BIG_fn_poGetKeyManager()->vFreeTables();
    }
}

// Each row is followed by a second sub-shape and the flag byte: if a row
// read one byte or reference too many or too few, what follows goes wrong.
TEST_F(NavShapeTest, SubShapeRecordsOfEveryVersionAreConsumedExactly)
{
    // The lists belong to the older versions. Version 3 has three lists of plain words and a
    // value, and version 1 has lists that hold resource keys. For versions 2 and below the
    // expected value is 0, although the form is given 0x11223344, because a value is only taken
    // from version 3 on.
    struct Case {
        float version;
        std::array<std::vector<std::uint32_t>, 3> lists;
        u32 value;
    } cases[] = {
        {4.0f, {}, 0x11223344u},
        {3.0f, {{{7}, {}, {8, 9}}}, 0x55667788u},
        {2.0f, {{{1, 2}, {}, {}}}, 0},
        {1.0f, {{{kCounted}, {kCounted, kCounted}, {}}}, 0},
        {0.0f, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        BigFileWriter w;
        AddObject(w, kObject, {1, 2, 3});
        AddObject(w, kObject + 1, {4, 5, 6});
        AddCounted(w, kCounted);
        NavShapeForm f;
        f.longForm = false;
        f.flags = 0x08;
        f.areaId = 0x7E;
        f.mask = 0x12345;
        f.kind = 0x10;
        NavSubShapeForm a;
        a.state = 0xA1;
        a.cornerId = 0xC1;
        a.target = kObject;
        a.version = c.version;
        a.value = 0x11223344u;
        // Version 3 gets a value of its own, so a reader that took the value of another row or a
        // list word in its place would be noticed.
        if (c.version == 3.0f)
            a.value = 0x55667788u;
        a.oldLists = c.lists;
        // The second record keeps the form's default version. Its state and target can only be
        // right if the reader stopped exactly at the end of the first record.
        NavSubShapeForm b;
        b.state = 0xB2;
        b.target = kObject + 1;
        f.subShapes = {a, b};
        w.Add(kShape, NAV_C_uwTypeNavShape, NavShapeEntry(f));
        ASSERT_TRUE(OpenMain(w));
        NAV_st_NavShape* s = LoadShape(kShape);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->m_stSubShapes.m_ulCount, 2u);
        const NAV_st_SubShape* first = Sub(s, 0);
        EXPECT_EQ(first->m_uwLoadedState, 0xA1);
        EXPECT_EQ(first->m_uwState, 0xA1);
        EXPECT_EQ(first->m_uwCornerId, 0xC1);
        EXPECT_EQ(first->m_ulLoadedValue, c.value);
        EXPECT_EQ(first->m_ulValue, c.value);
        EXPECT_EQ(first->m_pstTarget, ObjectAt(kObject));
        EXPECT_EQ(Sub(s, 1)->m_uwState, 0xB2);
        EXPECT_EQ(Sub(s, 1)->m_pstTarget, ObjectAt(kObject + 1));
        EXPECT_EQ(s->m_uwFlags, 0x288);
        EXPECT_EQ(s->m_uwAreaId, 0x7E);
        EXPECT_EQ(s->m_ulMask, 0x12345u);
        EXPECT_EQ(s->m_uwKind, 0x10);
        // The lookup goes by target object and gives the sub-shape's place, here 1. The object of
        // the whole shape is the target of sub-shape 0.
        EXPECT_EQ(NAV_fn_sFindSubShape(s, Sub(s, 1)->m_pstTarget), 1);
        EXPECT_EQ(NAV_fn_poGetShapeObject(s), ObjectAt(kObject));
        NAV_fn_vReleaseNavShape(s);
        m_Shapes.clear();
        BIG_fn_poGetKeyManager()->vClose(true);
        BIG_fn_poGetKeyManager()->vFreeTables();
    }
}

TEST_F(NavShapeTest, ATargetOfAnotherTypeIsNamedAndItsSubShapeDropped)
{
    BigFileWriter w;
    AddCounted(w, kCounted);
    AddObject(w, kObject, {0, 0, 0});
    NavShapeForm f;
    f.longForm = false;
    f.flags = 0x08;
    NavSubShapeForm wrong, missing, right;
    // The refused record carries an old list on purpose: its remaining bytes must still be
    // consumed although the sub-shape is dropped. If they were not, the state 5 of the last record
    // and the kind 4 behind the records would come out wrong.
    wrong.target = kCounted;
    wrong.version = 3.0f;
    wrong.oldLists = {{{1}, {}, {}}};
    missing.target = 0x999;  // not in the archive
    right.target = kObject;
    right.state = 5;
    f.subShapes = {wrong, missing, right};
    f.kind = 4;
    w.Add(kShape, NAV_C_uwTypeNavShape, NavShapeEntry(f));
    ASSERT_TRUE(OpenMain(w));
    NAV_st_NavShape* s = LoadShape(kShape);
    ASSERT_NE(s, nullptr);
    // Types are printed in hexadecimal: 1c2f is 7215, the game-object type, and 7a7b is
    // kTypeCounted. The text is still that of the first record after two more were read, so
    // neither the absent target nor the good one replaces it.
    EXPECT_EQ(std::string(NAV_fn_szGetTargetDiagnostic()),
              "Target files type is not correct: Expected Type: 1c2f  Actual Type: 7a7b");
    // Both bad records go without leaving a gap, so the good one, third in the entry, is found at
    // place 0.
    ASSERT_EQ(s->m_stSubShapes.m_ulCount, 1u);
    EXPECT_EQ(Sub(s, 0)->m_uwState, 5);
    EXPECT_EQ(s->m_uwKind, 4);
}

TEST_F(NavShapeTest, ReferencesAreCountedAndDroppedWithTheShape)
{
    BigFileWriter w;
    AddCounted(w, kCounted);
    AddCounted(w, kCounted2);
    NavShapeForm f;
    // The same key may stand in the list twice, and each place holds its own reference. The key
    // 0xFFFFFFFF names nothing but keeps its place as a null pointer, so the places of the later
    // references do not shift.
    f.references = {kCounted, 0xFFFFFFFFu, kCounted, kCounted2};
    w.Add(kShape, NAV_C_uwTypeNavShape, NavShapeEntry(f));
    w.Add(kOther, NAV_C_uwTypeNavShape, NavShapeEntry(f));
    ASSERT_TRUE(OpenMain(w));
    NAV_st_NavShape* s = LoadShape(kShape);
    NAV_st_NavShape* t = LoadShape(kOther);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(t, nullptr);
    auto* counted = static_cast<CountedResource*>(ObjectAt(kCounted));
    ASSERT_NE(counted, nullptr);
    // LoadCounted starts the count at zero, so all of it comes from the shapes: two places in each
    // of two shapes make 4.
    EXPECT_EQ(counted->m_uwRefCount, 4);
    auto** refs = ENG_fn_pArrayData<void*>(&s->m_stReferences);
    ASSERT_EQ(s->m_stReferences.m_ulCount, 4u);
    EXPECT_EQ(refs[0], counted);
    EXPECT_EQ(refs[1], nullptr);
    EXPECT_EQ(refs[3], ObjectAt(kCounted2));

    // A shape still held elsewhere only loses that hold.
    ++s->m_uwRefCount;
    // With two holders the release only takes one off the count. The references, their counts and
    // the loader's entry for the shape must be untouched, since the other holder still uses them.
    NAV_fn_vReleaseNavShape(s);
    EXPECT_EQ(s->m_uwRefCount, 1);
    EXPECT_EQ(counted->m_uwRefCount, 4);
    EXPECT_EQ(s->m_stReferences.m_ulCount, 4u);
    EXPECT_EQ(ObjectAt(kShape), s);

    // This is the last hold, so the shape goes and gives back its two references: 4 becomes 2. The
    // shape was loaded first and is therefore at the front of m_Shapes; it has to leave that list,
    // or TearDown would touch freed memory.
    NAV_fn_vReleaseNavShape(s);
    m_Shapes.erase(m_Shapes.begin());
    EXPECT_EQ(ObjectAt(kShape), nullptr);
    EXPECT_EQ(counted->m_uwRefCount, 2);
    // The second shape gives back the remaining two holds on kCounted and the last one on
    // kCounted2. ReleaseCounted frees a record when it is called with a count of 1 or less, so
    // both are gone afterwards.
    NAV_fn_vReleaseNavShape(t);
    m_Shapes.clear();
    // The last reference gone, the loader forgets the resource.
    EXPECT_EQ(ObjectAt(kCounted), nullptr);
    EXPECT_EQ(ObjectAt(kCounted2), nullptr);
}

// The log sink is a plain function without an object to write to, so the captured lines live in a
// function-local static. They outlast a single row, which is why each row clears them first.
std::vector<std::string>& ReferenceLines()
{
    static std::vector<std::string> s;
    return s;
}
void CaptureReferenceLine(u32, const char* text)
{
    // Other log lines pass through the same sink. Only those with the refusal phrase are kept, so
    // the count of one line per row is not disturbed by unrelated output.
    if (std::strstr(text, "which a shape cannot hold"))
        ReferenceLines().push_back(text);
}

// A world's shape whose references name a material, a texture or a game
// object: every reader takes a reference as a portal record, and the plain
// release would free such an object with the wrong allocator outside its
// owner's lock. The key is refused at load with a line naming it, its place
// stays empty and the others keep theirs; the object is never asked for.
TEST_F(NavShapeTest, AReferenceOfATypeAShapeCannotHoldIsRefusedAtLoad)
{
    // With loaders registered for these types, the key could be loaded if the shape asked for it.
    // A null object at the end therefore shows that the shape refused the key, not that its type
    // was unknown to the loader.
    LOA_fn_lRegisterType(&MAT_fn_pstLoadMaterial, MAT_C_uwTypeMaterial);
    LOA_fn_lRegisterType(&TEX_fn_pstLoadTexture, TEX_C_uwTypeTexture);
    constexpr BIG_Key kNamed = 0x300;
    MaterialResource material;
    material.layers.emplace_back();
    TextureResource texture;
    texture.width = texture.height = 4;
    texture.levelData = Bytes(4 * 4 * 4, 9);
    struct Case {
        const char* what;
        LOA_TypeId type;
        Bytes entry;
    } cases[] = {
        {"a material", MAT_C_uwTypeMaterial, MakeMaterialEntry(material)},
        {"a texture", TEX_C_uwTypeTexture, MakeEntry(MakeTextureResource(texture))},
        {"a game object", 7215, MakeGameObject(GameObject{})},
    };
    const Trov::Delegate sink = Trov::Delegate::FromFunction(&CaptureReferenceLine);
    ASSERT_TRUE(Trov::AddLogSink(sink));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReferenceLines().clear();
        BigFileWriter w;
        AddCounted(w, kCounted);
        w.Add(kNamed, c.type, c.entry);
        NavShapeForm f;
        // The refused key stands between two good ones, so the test sees both that place 1 stays
        // null and that place 2 was not moved down.
        f.references = {kCounted, kNamed, kCounted};
        w.Add(kShape, NAV_C_uwTypeNavShape, NavShapeEntry(f));
        ASSERT_TRUE(OpenMain(w));
        NAV_st_NavShape* s = LoadShape(kShape);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->m_stReferences.m_ulCount, 3u);
        auto** refs = ENG_fn_pArrayData<void*>(&s->m_stReferences);
        EXPECT_EQ(refs[0], ObjectAt(kCounted));
        EXPECT_EQ(refs[1], nullptr);
        EXPECT_EQ(refs[2], ObjectAt(kCounted));
        EXPECT_EQ(ObjectAt(kNamed), nullptr) << "the shape asked nothing of it";
        EXPECT_EQ(ReferenceLines().size(), 1u);
        if (!ReferenceLines().empty()) {
            // The line gives the key as eight hexadecimal digits and the type in decimal, so a
            // game object reads "names 00000300 of type 7215".
            EXPECT_NE(ReferenceLines()[0].find("names 00000300 of type " + std::to_string(c.type)), std::string::npos)
                << ReferenceLines()[0];
        }
        // Both counted places are given back here, and nothing else holds the record, so it goes
        // with the shape. The null place in between has to be skipped by the release.
        NAV_fn_vReleaseNavShape(s);
        m_Shapes.clear();
        EXPECT_EQ(ObjectAt(kCounted), nullptr) << "its last holder let it go";
        BIG_fn_poGetKeyManager()->vClose(true);
        BIG_fn_poGetKeyManager()->vFreeTables();
    }
    Trov::RemoveLogSink(sink);
}

TEST_F(NavShapeTest, PolygonsAreReadWithTheirEdgeLinks)
{
    BigFileWriter w;
    AddCounted(w, kCounted);
    NavShapeForm f;
    // 0x4 makes the shape share the graph of the shape in referred, and 0x200 says that polygons
    // are stored. The stored clearance of 7 is then replaced by the 3.0 of kind 2.
    f.flags = 0x204;
    f.referred = kOther;
    f.kind = 2;
    f.clearance = 7.0f;
    NavShapePolygonForm square;
    square.points = {{0, 0, 1}, {2, 0, 1}, {2, 2, 1}};
    // One link for each of the three edges. The null key keeps its place, so link i still belongs
    // to edge i.
    square.links = {{kCounted, 0}, {0xFFFFFFFFu, 1}, {kCounted, 3}};
    NavShapePolygonForm linksOnly;
    linksOnly.links = {{kCounted, 2}};
    f.polygons = {square, linksOnly};
    // Two polygon counts are stored: f.polygons gives 2, and this one says that only the first of
    // them has vertices. The second polygon is read with its link and no points.
    f.vertexPolygons = 1;
    w.Add(kShape, NAV_C_uwTypeNavShape, NavShapeEntry(f));
    NavShapeForm other;
    other.flags = 0x2;
    w.Add(kOther, NAV_C_uwTypeNavShape, NavShapeEntry(other));
    ASSERT_TRUE(OpenMain(w));
    NAV_st_NavShape* s = LoadShape(kShape);
    ASSERT_NE(s, nullptr);
    // This shape was loaded because the first one refers to it, not through LoadShape, so the
    // fixture does not know it yet and has to be handed it for release.
    m_Shapes.push_back(static_cast<NAV_st_NavShape*>(ObjectAt(kOther)));
    EXPECT_EQ(s->m_uwFlags, 0x284);
    // For a sharing shape the graph field holds the other shape, not a graph.
    // NAV_fn_pGetShapeGraph takes the further step to the graph that shape owns, so the field must
    // not be cast to a graph directly.
    EXPECT_EQ(s->m_pGraph, ObjectAt(kOther));
    EXPECT_EQ(NAV_fn_pGetShapeGraph(s), OwnGraph(static_cast<NAV_st_NavShape*>(ObjectAt(kOther))));
    EXPECT_EQ(s->m_uwKind, 2);
    EXPECT_EQ(s->m_fClearance, 3.0f);
    ASSERT_EQ(s->m_stLoadedPolygons.m_ulCount, 2u);
    const auto* p = ENG_fn_pArrayData<NAV_st_ShapePolygon>(&s->m_stLoadedPolygons);
    ASSERT_EQ(p[0].m_stVertices.m_ulCount, 3u);
    EXPECT_EQ(ENG_fn_pArrayData<MTH_st_Vector3>(&p[0].m_stVertices)[1].x, 2.0f);
    ASSERT_EQ(p[0].m_stEdgeLinks.m_ulCount, 3u);
    // Three links still need a table with room for an even number of records.
    EXPECT_EQ(p[0].m_stEdgeLinks.m_ulCapacity % 2, 0u);
    const auto* links = ENG_fn_pArrayData<NAV_st_EdgeLink>(&p[0].m_stEdgeLinks);
    EXPECT_EQ(static_cast<void*>(links[0].m_pstSource), ObjectAt(kCounted));
    EXPECT_EQ(links[1].m_pstSource, nullptr);
    EXPECT_EQ(links[2].m_ucMark, 3);
    EXPECT_EQ(p[1].m_stVertices.m_ulCount, 0u);
    EXPECT_EQ(p[1].m_stEdgeLinks.m_ulCount, 1u);
    // Edge link sources are not counted.
    EXPECT_EQ(static_cast<CountedResource*>(ObjectAt(kCounted))->m_uwRefCount, 0);
}

// References read as navigation shapes (the shape whose graph is shared,
// the stored graph's shapes, a graph link's other shape) must name shapes:
// another resource there names nothing and is not loaded, with a log line.
TEST_F(NavShapeTest, ShapeReferencesOfAnotherTypeNameNothing)
{
    BigFileWriter w;
    AddCounted(w, kCounted);
    NavShapeForm sharing;
    sharing.flags = 0x4;
    sharing.referred = kCounted;
    w.Add(kShape, NAV_C_uwTypeNavShape, NavShapeEntry(sharing));
    NavShapeForm owner;
    owner.flags = 0x2;
    owner.graph = SquareGraph(3);
    owner.graph.shapes = {kOther, kCounted, kShape};
    NavGraphLinkForm link;
    link.otherShape = kCounted;
    owner.graph.links = {link};
    w.Add(kOther, NAV_C_uwTypeNavShape, NavShapeEntry(owner));
    ASSERT_TRUE(OpenMain(w));
    // Clears what opening the archive may have logged, so that the lines counted at the end come
    // from the two loads alone.
    Errors().clear();
    NAV_st_NavShape* s = LoadShape(kShape);
    NAV_st_NavShape* o = LoadShape(kOther);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(s->m_uwFlags, 0x284);
    EXPECT_EQ(s->m_pGraph, nullptr);
    EXPECT_EQ(NAV_fn_pGetShapeGraph(s), nullptr);
    const NAV_st_NavGraph* g = OwnGraph(o);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->m_stShapes.m_ulCount, 3u);
    auto** shapes = ENG_fn_pArrayData<NAV_st_NavShape*>(&g->m_stShapes);
    // The owner's graph names itself first and the already loaded kShape last. Both resolve to the
    // existing objects, and the wrong entry between them becomes null without moving the others.
    EXPECT_EQ(shapes[0], o);
    EXPECT_EQ(shapes[1], nullptr);
    EXPECT_EQ(shapes[2], s);
    ASSERT_EQ(g->m_stGraphLinks.m_ulCount, 1u);
    EXPECT_EQ(ENG_fn_pArrayData<NAV_st_GraphLink>(&g->m_stGraphLinks)[0].m_pstOtherShape, nullptr);
    EXPECT_EQ(ObjectAt(kCounted), nullptr);
    u32 lines = 0;
    for (const std::string& e : Errors())
        lines += e.find("is not a navigation shape") != std::string::npos;
    // One line for each place that names kCounted: the shared shape of kShape, the second shape of
    // the owner's graph and the other shape of its graph link.
    EXPECT_EQ(lines, 3u);
}

// Counts that the data cannot hold stop the read: the empty shape, one log
// line, and nothing requested (no reference counted).
TEST_F(NavShapeTest, DamagedEntriesGiveTheEmptyShape)
{
    // Each row changes one thing in a form that is otherwise valid, so a refusal can only come
    // from that change. For example, vertexPolygons becomes 3 while the form has 2 polygons.
    struct Case {
        const char* what;
        void (*damage)(NavShapeForm&);
    } cases[] = {
        {"second polygon count above the first", [](NavShapeForm& f) { f.vertexPolygons = 3; }},
        {"more references than the table holds", [](NavShapeForm& f) { f.referenceCount = 40; }},
        {"more sub-shapes than the data holds", [](NavShapeForm& f) { f.subShapeCount = 300; }},
        {"more polygons than the data holds", [](NavShapeForm& f) { f.polygonCount = 0x40000000; }},
        {"vertices past the entry", [](NavShapeForm& f) { f.firstVertexCount = 0x10000; }},
        {"a stored graph that does not hold together", [](NavShapeForm& f) { f.flags = 0x202; f.graph.outline.rings = {9}; }},
        {"a graph both owned and shared", [](NavShapeForm& f) { f.flags |= 0x2; }},
        {"a vertex that is not a number", [](NavShapeForm& f) { f.polygons[1].points[2][1] = std::nanf(""); }},
        {"an infinite vertex", [](NavShapeForm& f) { f.polygons[0].points[0][2] = INFINITY; }},
        {"a sub-shape of version 5, newer than the reader", [](NavShapeForm& f) { f.subShapes[0].version = 5.0f; }},
        {"a sub-shape version that is not a number", [](NavShapeForm& f) { f.subShapes[0].version = std::nanf(""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BigFileWriter w;
        AddCounted(w, kCounted);
        AddObject(w, kObject, {0, 0, 0});
        NavShapeForm f;
        f.flags = 0x204;
        // The good reference is there to be left alone: kCounted must stay unloaded, so the whole
        // entry has to be checked before the first resource is requested.
        f.references = {kCounted};
        NavSubShapeForm sub;
        sub.target = kObject;
        f.subShapes = {sub};
        NavShapePolygonForm poly;
        poly.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
        poly.links = {{kCounted, 0}, {kCounted, 1}, {kCounted, 2}};
        f.polygons = {poly, poly};
        c.damage(f);
        w.Add(kShape, NAV_C_uwTypeNavShape, NavShapeEntry(f));
        ASSERT_TRUE(OpenMain(w));
        Errors().clear();
        NAV_st_NavShape* s = LoadShape(kShape);
        ASSERT_NE(s, nullptr);
        // Nothing read before the damage was found may remain. Flags and kind are back at their
        // creation values, and every list is empty.
        EXPECT_EQ(s->m_uwFlags, 0x280);
        EXPECT_EQ(s->m_uwKind, 1);
        EXPECT_EQ(s->m_stSubShapes.m_ulCount, 0u);
        EXPECT_EQ(s->m_stReferences.m_ulCount, 0u);
        EXPECT_EQ(s->m_stLoadedPolygons.m_ulCount, 0u);
        EXPECT_EQ(s->m_pGraph, nullptr);
        EXPECT_EQ(ObjectAt(kCounted), nullptr);
        u32 lines = 0;
        for (const std::string& e : Errors())
            lines += e.find("damaged") != std::string::npos;
        EXPECT_EQ(lines, 1u);
        NAV_fn_vReleaseNavShape(s);
        m_Shapes.clear();
        BIG_fn_poGetKeyManager()->vClose(true);
        BIG_fn_poGetKeyManager()->vFreeTables();
    }
}

// Kinds are compared as whole values, not bit by bit: 0x10 gives 1.0 and 0x20 gives 2.0, yet 0x30
// gives 0.8. In the same way 2 gives 3.0 but 3 gives 0.8, the value for kinds without an entry of
// their own.
TEST(NavShapeClearance, EachKindHasItsOffset)
{
    struct Case {
        u16 kind;
        f32 clearance;
    } cases[] = {{1, 0.8f},   {0x30, 0.8f}, {0, 0.8f},   {0x20, 2.0f},  {2, 3.0f},
                 {4, 3.0f},   {8, 1.0f},    {16, 1.0f},  {0x8000, 1.0f}, {0x4000, 1.0f}, {3, 0.8f}};
    for (const Case& c : cases)
        EXPECT_EQ(NAV_fn_fKindClearance(c.kind), c.clearance) << c.kind;
}

// Six objects stand ready for a copy: the first three are corners of the template and the last
// three take their places, so corner i moves from m_Objects[i] to m_Objects[i + 3].
class NavShapeCopyTest : public NavShapeTest {
protected:
    void SetUp() override
    {
        NavShapeTest::SetUp();
        for (int i = 0; i < 6; ++i) {
            GAO_st_GameObject* o = GAO_fn_pstNewGameObject();
            // The new corners own navigation shapes: they carry an extended block.
            if (i >= 3)
                o->m_ucKind = GAO_C_ucKindNavShapeOwner;
            GAO_fn_lChangeIdentityFlags(o, i < 3 ? 0x1 : 0x101);
            m_Objects.push_back(o);
        }
    }
    // Builds a shape whose corners can be told apart: corner i has id 10 + i, state i, value 5 + i
    // and m_Objects[i] as target. ulCorners must not exceed the number of objects, and should stay
    // within 3 so that the new corners are not used as old ones. The fixture releases the shape.
    NAV_st_NavShape* Template(u16 uwFlags, u32 ulCorners)
    {
        NAV_st_NavShape* t = Created();
        t->m_uwFlags = u16(uwFlags | 0x280);
        t->m_uwAreaId = 3;
        t->m_ulMask = 0x77;
        t->m_uwKind = 0x40;
        for (u32 i = 0; i < ulCorners; ++i) {
            NAV_st_SubShape* sub = NAV_fn_pNewSubShape();
            sub->m_uwCornerId = u16(10 + i);
            sub->m_uwState = sub->m_uwLoadedState = u16(i);
            sub->m_ulValue = 5 + i;
            sub->m_pstTarget = m_Objects[i];
            ENG_fn_bArrayPushPointer(&t->m_stSubShapes, sub);
        }
        if (uwFlags & NAV_C_uwShapeOwnGraph) {
            auto* g = static_cast<NAV_st_NavGraph*>(ENG_fn_pAlignedAlloc16(sizeof(NAV_st_NavGraph)));
            // The allocator returns raw memory, so placement new first gives the fields their
            // initial values and the engine's own initialisation follows. The id 42 shows later
            // that a copy takes the id over.
            new (g) NAV_st_NavGraph{};
            NAV_fn_pstInitNavGraph(g);
            g->m_uwGraphId = 42;
            t->m_pGraph = g;
        }
        return t;
    }
    std::vector<GAO_st_GameObject*> m_Objects;
};

TEST_F(NavShapeCopyTest, ACopyRetargetsItsCornersAndGetsAnEmptyGraph)
{
    NAV_st_NavShape* t = Template(0x2 | 0x20, 3);
    NAV_st_NavShape* c = Created();
    // The two tables run in parallel: a corner whose target is old[i] gets fresh[i] in the copy.
    GAO_st_GameObject* old[] = {m_Objects[0], m_Objects[1], m_Objects[2]};
    GAO_st_GameObject* fresh[] = {m_Objects[3], m_Objects[4], m_Objects[5]};
    NAV_fn_vCopyNavShape(c, t, old, fresh, 3);
    EXPECT_EQ(c->m_uwFlags, 0x282);  // 0x20 kept from the new shape
    EXPECT_EQ(c->m_uwKind, 0x40);
    EXPECT_EQ(c->m_ulMask, 0x77u);
    ASSERT_EQ(c->m_stSubShapes.m_ulCount, 3u);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(Sub(c, i)->m_pstTarget, fresh[i]);
        EXPECT_EQ(Sub(c, i)->m_uwCornerId, 10 + i);
        EXPECT_EQ(Sub(c, i)->m_ulValue, 5 + i);
        // The link goes both ways: the corner targets the object, and the object's extended block
        // names the copy as the shape it owns. This is why the new corners need that block before
        // the copy is made.
        EXPECT_EQ(fresh[i]->m_pstExtended->m_pstOwnNavShape, c);
    }
    ASSERT_NE(OwnGraph(c), nullptr);
    // The copy must have a graph of its own. If both shapes held the same pointer, each would
    // claim to own it.
    EXPECT_NE(OwnGraph(c), OwnGraph(t));
    EXPECT_EQ(OwnGraph(c)->m_uwGraphId, 42);
    EXPECT_EQ(OwnGraph(c)->m_stOwnOutline.m_stPoints.m_ulCount, 0u);
    EXPECT_TRUE(NAV_fn_bSameShapeSettings(c, t) == false);  // one has a graph of its own, neither shares
}

TEST_F(NavShapeCopyTest, ASharingCopyHasNoGraphField)
{
    NAV_st_NavShape* t = Template(0x4, 2);
    // The template shares, so its graph field is given a shape that owns a graph.
    t->m_pGraph = Template(0x2, 0);
    NAV_st_NavShape* c = Created();
    GAO_st_GameObject* old[] = {m_Objects[0], m_Objects[1]};
    GAO_st_GameObject* fresh[] = {m_Objects[3], m_Objects[4]};
    NAV_fn_vCopyNavShape(c, t, old, fresh, 2);
    EXPECT_EQ(c->m_uwFlags, 0x284);
    // The sharing flag is copied but the shape it refers to is not, so the copy answers without a
    // graph until one is assigned. The settings still count as the same although the graph fields
    // differ.
    EXPECT_EQ(c->m_pGraph, nullptr);
    EXPECT_EQ(c->m_stSubShapes.m_ulCount, 2u);
    EXPECT_TRUE(NAV_fn_bSameShapeSettings(c, t));
}

// A template corner outside the remapping table ends the copy: the corners
// copied so far stay, and the copy neither owns nor claims a graph, so the
// graph users never read one through null.
TEST_F(NavShapeCopyTest, ACopyEndedEarlyOwnsNoGraph)
{
    NAV_st_NavShape* t = Template(0x2, 3);
    NAV_st_NavShape* c = Created();
    // m_Objects[1] is missing. Corner 0 is found and copied, corner 1 is not found and ends the
    // copy, and corner 2 is never reached although the table has it: one sub-shape remains.
    GAO_st_GameObject* old[] = {m_Objects[0], m_Objects[2]};
    GAO_st_GameObject* fresh[] = {m_Objects[3], m_Objects[5]};
    NAV_fn_vCopyNavShape(c, t, old, fresh, 2);
    EXPECT_EQ(c->m_stSubShapes.m_ulCount, 1u);
    EXPECT_EQ(c->m_uwFlags & NAV_C_uwShapeOwnGraph, 0);
    EXPECT_EQ(c->m_pGraph, nullptr);
    EXPECT_EQ(NAV_fn_pGetShapeGraph(c), nullptr);
}

TEST_F(NavShapeTest, TheFixUpTurnsLinkEndsIntoNavigationObjects)
{
    // The bit 0x8 marks a link. The first two rows also carry a shared (0x4) or an own (0x2)
    // graph, and the third adds 0x1, with which the objects at the ends are left as they are.
    struct Case {
        u16 flags;
        bool endsTouched;
    } cases[] = {{0x8 | 0x4, true}, {0x8 | 0x2, true}, {0x8 | 0x1 | 0x2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        BigFileWriter w;
        AddObject(w, kObject, {0, 0, 0});
        AddObject(w, kObject + 1, {1, 0, 0});
        AddObject(w, kObject + 2, {2, 0, 0});
        NavShapeForm f;
        f.flags = c.flags;
        f.referred = kOther;
        for (BIG_Key k : {kObject, kObject + 1, kObject + 2}) {
            NavSubShapeForm sub;
            sub.target = k;
            f.subShapes.push_back(sub);
        }
        w.Add(kShape, NAV_C_uwTypeNavShape, NavShapeEntry(f));
        ASSERT_TRUE(OpenMain(w));
        NAV_st_NavShape* s = LoadShape(kShape);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->m_stSubShapes.m_ulCount, 3u);
        EXPECT_TRUE(NAV_fn_bResolveShapeReferences(s));
        // Of the low four bits only the link bit survives, whichever graph bits were stored.
        EXPECT_EQ(s->m_uwFlags & 0xF, 0x8);
        // A link owns no graph from then on: the one it was loaded with is gone.
        EXPECT_EQ(s->m_pGraph, nullptr);
        for (u32 i = 0; i < 3; ++i) {
            const GAO_st_GameObject* o = Sub(s, i)->m_pstTarget;
            // The ends are the first and the last of the three corners. They gain the navigation
            // flag and lose the one that keeps them out of the broad phase; the middle corner
            // keeps its loaded flags in every row.
            const bool end = i != 1 && c.endsTouched;
            EXPECT_EQ((o->m_ulIdentityFlags & GAO_C_ulNavigation) != 0, end) << i;
            EXPECT_EQ((o->m_uwStateFlags & GAO_C_uwStateNoBroadPhase) == 0, end) << i;
        }
        // Takes the navigation flag off the ends again. This has to come before the release,
        // because the objects are reached through the shape's sub-shapes.
        for (u32 i = 0; i < 3; ++i)
            GAO_fn_lChangeIdentityFlags(Sub(s, i)->m_pstTarget, 0x1);
        NAV_fn_vReleaseNavShape(s);
        m_Shapes.clear();
        BIG_fn_poGetKeyManager()->vClose(true);
        BIG_fn_poGetKeyManager()->vFreeTables();
    }
}

// A link names the shape on its other end by pointer and key: a pointer the
// loader does not know (or none) is asked for again by the key.
TEST_F(NavShapeTest, TheFixUpRequestsLinksToUnknownShapesAgain)
{
    BigFileWriter w;
    AddObject(w, kObject, {0, 0, 0});
    NavShapeForm f;
    NavSubShapeForm sub;
    sub.target = kObject;
    f.subShapes = {sub};
    w.Add(kShape, NAV_C_uwTypeNavShape, NavShapeEntry(f));
    w.Add(kOther, NAV_C_uwTypeNavShape, NavShapeEntry(NavShapeForm{}));
    ASSERT_TRUE(OpenMain(w));
    NAV_st_NavShape* s = LoadShape(kShape);
    NAV_st_NavShape* other = LoadShape(kOther);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(other, nullptr);
    // A shape on the stack that the loader has never seen: its pointer is not null, yet it must be
    // treated as unknown and replaced.
    NAV_st_NavShape stranger{};
    NAV_st_SubShapeLink links[3]{};
    links[0].m_pstOtherShape = &stranger;
    links[0].m_ulKey = kOther;
    links[1].m_pstOtherShape = nullptr;
    links[1].m_ulKey = kOther;
    links[2].m_pstOtherShape = other;
    // No entry has this key, so a request for it could not return the right shape. The pointer
    // surviving shows that no request was made.
    links[2].m_ulKey = 0x4444;  // known pointer: left alone
    // The links are pushed by value, so the fix-up changes the records in the sub-shape's list and
    // not the local ones. The results are therefore read from the list.
    for (const NAV_st_SubShapeLink& l : links)
        ENG_fn_pArrayPush(&Sub(s, 0)->m_astLinks[1], sizeof l, &l);
    EXPECT_TRUE(NAV_fn_bResolveShapeReferences(s));
    const auto* after = ENG_fn_pArrayData<NAV_st_SubShapeLink>(&Sub(s, 0)->m_astLinks[1]);
    EXPECT_EQ(after[0].m_pstOtherShape, other);
    EXPECT_EQ(after[1].m_pstOtherShape, other);
    EXPECT_EQ(after[2].m_pstOtherShape, other);
    EXPECT_EQ(other->m_uwRefCount, 1);  // asked for without a reference
}

}  // namespace
}  // namespace kova_test
