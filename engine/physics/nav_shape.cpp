/*
 * Loads navigation shapes from pack entries, copies, queries and releases them, and manages their
 * sub-shapes and polygon sets. Loading runs the same reading code twice: a dry pass checks the
 * entry and touches no shape, then the buffer is rewound and a second pass allocates and asks the
 * loader for references. A new shape starts with one holder, and the release that takes the count
 * to 0 frees its graph, references, sub-shapes and polygons. Polygon changes go through the
 * working-set pointer, which names either the loaded set inside the shape or a separately
 * allocated set the shape owns. Types a shape may refer to must be registered before a shape
 * naming them is loaded, because the load checks keys against that table.
 */
#include "engine/physics/nav_shape.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/loa_types.h"
#include "engine/physics/nav_block.h"
#include "engine/physics/nav_geometry.h"
#include "engine/physics/nav_graph.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"

namespace {

using V = MTH_st_Vector3;

template <class T>
T* Data(const ENG_st_Array& a)
{
    return ENG_fn_pArrayData<T>(&a);
}

// Keeps the message of the latest sub-shape target of a wrong type; a later good load does not
// clear it.
char g_szTargetDiagnostic[96];

// A null release function marks a free slot, so the type alone never tells whether a slot is in
// use.
struct ReferenceType {
    LOA_TypeId m_uwType;
    NAV_tdpfnReleaseReference m_pfnRelease;
};
// Zero-initialised, so the four slots start free; a fifth distinct type is refused when added.
ReferenceType g_astReferenceTypes[4] = {};

// Serves both as the lookup of a release and as the membership test, null meaning the type is not
// registered. The function is tested before the type because a free slot holds type 0 and would
// otherwise match it.
NAV_tdpfnReleaseReference ReleaseOf(LOA_TypeId uwType)
{
    for (const ReferenceType& st : g_astReferenceTypes)
        if (st.m_pfnRelease && st.m_uwType == uwType)
            return st.m_pfnRelease;
    return nullptr;
}

// The key a reference may be requested by: the null key and -1 as they are,
// an alias (the loader checks what it leads to against the family), a key of
// a type of the family; any other gives -1 and a line.
BIG_Key CheckReferenceKey(BIG_Key key, u32 ulPlace)
{
    if (key == 0 || key == BIG_C_ulNoKey)
        return key;
    // A key without an index goes through unchanged, and Request hands its negative index to the
    // loader. What gets replaced is a key that resolves to a non-alias entry of an unregistered
    // type.
    const s32 lIndex = BIG_fn_lKeyToIndex(key);
    const LOA_TypeId uwType = BIG_fn_uwGetKeyType(key);
    if (lIndex < 0 || BIG_fn_bIsAlias(lIndex) || ReleaseOf(uwType))
        return key;
    Trov::LogF(Trov::LogError,
               "NAV: reference %u of a navigation shape names %08x of type %u, which a shape cannot hold; its place "
               "stays empty\n",
               ulPlace, key, u32(uwType));
    return BIG_C_ulNoKey;
}

// Both passes of the load read through this: the first walks the entry to
// see that every count fits in what remains, the second builds. Nothing is
// requested from the loader before the entry is known to be whole, so no
// request can be left pointing into a shape that is thrown away.
struct Walk {
    LOA_st_LoadBuffer* b;
    // In a dry pass the cursors move exactly as in the real one, but nothing is allocated,
    // requested or written to the shape.
    bool dry;
    // Nothing sets this back to true, so one failed check makes every later Fine false. Overruns
    // are recorded separately by the buffer.
    bool ok = true;

    u8 U8() { return LOA_fn_ucReadByte(b); }
    u16 U16() { return LOA_fn_uwReadShort(b); }
    u32 U32() { return LOA_fn_ulReadInt(b); }
    f32 F32()
    {
        const u32 bits = U32();
        f32 f;
        // Copying the bits keeps the stored pattern exactly and avoids reading a u32 through a
        // float pointer, which the aliasing rules forbid.
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    BIG_Key Ref() { return LOA_fn_ulReadReference(b); }
    void Skip(u32 n)
    {
        u8 scratch[64];
        // Reads in pieces of at most 64 bytes: 150 goes as 64, 64 and 22. The overrun test ends
        // the loop early when a length runs past the entry.
        while (n && ok && !LOA_fn_bIsOverrun(b)) {
            const u32 k = n < sizeof scratch ? n : u32(sizeof scratch);
            LOA_fn_vReadBytes(b, scratch, k);
            n -= k;
        }
    }
    // Room for that many bytes and references after the cursors.
    bool Need(u64 ullBytes, u64 ullRefs = 0)
    {
        // The comparison comes before the subtraction because a cursor past the count would wrap
        // to a huge unsigned remainder and let every count through.
        const u32 refsLeft = LOA_fn_ulReferenceCount(b) > u32(b->m_lReferenceCursor)
                                 ? LOA_fn_ulReferenceCount(b) - u32(b->m_lReferenceCursor)
                                 : 0;
        if (ullBytes > LOA_fn_ulRemaining(b) || ullRefs > refsLeft)
            ok = false;
        // Returning Fine rather than this comparison alone also reports a failure from an earlier
        // read.
        return Fine();
    }
    bool Fine() const { return ok && !LOA_fn_bIsOverrun(b); }
};

// A request through the loader into a slot; the null key and -1 ask for
// index -1, which the loader refuses (slot null). uwExpected: the type (or
// family) the entry must be of, 0 for any.
bool Request(BIG_Key key, void** ppSlot, u8 ucAddRef, LOA_TypeId uwExpected = 0)
{
    LOA_cl_Loader* loader = LOA_fn_pGetLoader();
    // The slot is cleared even without a loader, so a caller never finds an old pointer in it.
    if (!loader) {
        *ppSlot = nullptr;
        return false;
    }
    const s32 index = (key == 0 || key == BIG_C_ulNoKey) ? -1 : BIG_fn_lKeyToIndex(key);
    return loader->bLoadIndex(index, ucAddRef, nullptr, ppSlot, uwExpected);
}

// Frees the two arrays but not the record, which lies in the storage of its set.
void FreePolygon(NAV_st_ShapePolygon* p)
{
    ENG_fn_vArrayFree(&p->m_stVertices);
    ENG_fn_vArrayFree(&p->m_stEdgeLinks);
}

// Capacity is rounded up to an even number: 5 links reserve 6, while 4 reserve 4. Zero links
// allocate nothing and count as success.
bool ReserveLinks(ENG_st_Array* pLinks, u32 n)
{
    return n == 0 || ENG_fn_bArrayResize(pLinks, sizeof(NAV_st_EdgeLink), (n + 1u) & ~1u);
}

// The stored sub-shape: in the walk only its data is consumed.
bool ReadSubShape(Walk& w, NAV_st_SubShape** ppOut)
{
    *ppOut = nullptr;
    const u16 state = w.U16();
    const u16 corner = w.U16();
    const BIG_Key target = w.Ref();
    const f32 version = w.F32();
    // Written as a negated comparison so that a NaN version is refused too: every ordered
    // comparison with NaN is false.
    if (!(version <= NAV_C_fNewestSubShapeVersion)) {
        // The version is stored as a float: one past what a u32 holds (or not
        // a number at all) is reported as the largest.
        const u32 stored = version < 4294967040.0f ? u32(version) : 0xFFFFFFFFu;
        LOA_fn_vReportNewerVersion("navigation sub-shape", stored, u32(NAV_C_fNewestSubShapeVersion));
        return w.ok = false;
    }
    // Forms before 4 carry data that is read past and discarded. Version 0 has 4 extra bytes; the
    // others add 36 bytes and three counted lists. A version 2 entry with lists of 2, 0 and 1
    // items skips 4 + 36 + (4 + 66) + 4 + (4 + 33) = 151 bytes.
    if (version < 4.0f) {
        w.Skip(4);
        if (version != 0.0f) {
            w.Skip(9 * 4);  // three vectors of the old form
            for (int list = 0; list < 3 && w.Fine(); ++list) {
                const u32 n = w.U32();
                const bool keyed = version == 1.0f;
                // The count is checked before the loop, so a damaged one ends the read instead of
                // spinning through billions of items. The product is taken in 64 bits because a
                // 32-bit one could wrap and pass.
                if (!w.Need(u64(n) * (keyed ? 29u : 33u), keyed ? n : 0))
                    return false;
                for (u32 i = 0; i < n; ++i) {
                    if (keyed)
                        w.Ref();
                    w.Skip(keyed ? 29 : 33);
                }
            }
        }
    }
    // The value is stored from version 3 on; older forms get 0.
    const u32 value = version >= 3.0f ? w.U32() : 0;
    if (!w.Fine())
        return w.ok = false;
    // The dry pass leaves here with the output still null, having consumed all that the real pass
    // will.
    if (w.dry)
        return true;

    NAV_st_SubShape* s = NAV_fn_pNewSubShape();
    if (!s)
        return w.ok = false;
    // State and value are each kept twice: the loaded copy stays as read, and
    // NAV_fn_vResetSubShape brings the working copy back to it.
    s->m_uwLoadedState = s->m_uwState = state;
    s->m_uwCornerId = corner;
    s->m_ulLoadedValue = s->m_ulValue = value;
    const LOA_TypeId type = (target == 0 || target == BIG_C_ulNoKey) ? 0 : BIG_fn_uwGetKeyType(target);
    bool kept = false;
    if (type == NAV_C_uwTypeSubShapeTarget) {
        // Requested with 0 for the add-reference argument, and NAV_fn_vFreeSubShape
        // correspondingly releases no target. The shape's own references are requested with 1 and
        // dropped one by one on release.
        kept = Request(target, reinterpret_cast<void**>(&s->m_pstTarget), 0);
    } else {
        // A null key or -1 is an absent target rather than a wrong one, so the diagnostic keeps
        // its earlier text.
        if (type != 0)
            std::snprintf(g_szTargetDiagnostic, sizeof g_szTargetDiagnostic,
                          "Target files type is not correct: Expected Type: %04x  Actual Type: %04x",
                          NAV_C_uwTypeSubShapeTarget, type);
        // A throwaway slot and the no-key request keep it at one loader request per built
        // sub-shape, whether or not its target was usable.
        void* none = nullptr;
        Request(BIG_C_ulNoKey, &none, 0);
    }
    // An unusable target loses the sub-shape but not the shape: the result is true with a null
    // output, and ReadShape reads on.
    if (!kept) {
        NAV_fn_vFreeSubShape(s);
        return true;
    }
    *ppOut = s;
    return true;
}

// The whole stored shape after the entry was opened. The walk (dry) checks;
// the real pass builds into the shape. False: the walk found the entry
// damaged, or the build ran out of memory.
bool ReadShape(Walk& w, NAV_st_NavShape* s)
{
    const u16 refs = w.U16();
    const u16 subs = w.U16();
    if (!w.Need(0, refs))
        return false;
    if (!w.dry && refs) {
        if (!ENG_fn_bArrayResize(&s->m_stReferences, sizeof(void*), refs))
            return w.ok = false;
        // Slots are zeroed and counted before the first request. The loader is given their
        // addresses, so the array must already have its final size, and a release after a later
        // failure finds null in slots not yet filled.
        std::memset(s->m_stReferences.m_pData, 0, sizeof(void*) * refs);
        s->m_stReferences.m_ulCount = refs;
    }
    for (u32 i = 0; i < refs; ++i) {
        // Read in both passes: skipping it in the dry one would leave the reference cursor behind
        // for everything after it.
        const BIG_Key key = w.Ref();
        if (!w.dry)
            Request(CheckReferenceKey(key, i), &Data<void*>(s->m_stReferences)[i], 1, NAV_C_uwTypeShapeReference);
    }
    // A stored sub-shape is at least eight bytes and a reference.
    if (!w.Need(u64(subs) * 8u, subs))
        return false;
    if (!w.dry && subs && !ENG_fn_bArrayResize(&s->m_stSubShapes, sizeof(void*), subs))
        return w.ok = false;
    for (u32 i = 0; i < subs; ++i) {
        NAV_st_SubShape* sub;
        if (!ReadSubShape(w, &sub))
            return false;
        // Null results are not stored, so the sub-shapes behind a dropped one move down: if the
        // second of four is dropped, the stored fourth ends at index 2.
        if (sub)
            Data<NAV_st_SubShape*>(s->m_stSubShapes)[s->m_stSubShapes.m_ulCount++] = sub;
    }

    const u8 first = w.U8();
    const bool longForm = first & 0x80;
    // The top bit of the first byte selects the long form, with two bytes each for flags and area
    // instead of one. Bytes 0x82 0x01 give flags 0x0182; a lone 0x22 gives 0x22.
    const u16 stored = longForm ? u16(first + w.U8() * 256u) : first;
    const u16 area = longForm ? w.U16() : w.U8();
    w.Skip(4);
    // The flags steer everything read below, so a truncated header must stop here.
    if (!w.Fine())
        return w.ok = false;
    u16 flags = stored;
    // One field holds either the own graph or the shape whose graph is
    // shared: a shape claiming both cannot be read.
    if ((flags & NAV_C_uwShapeOwnGraph) && (flags & NAV_C_uwShapeSubShape))
        return w.ok = false;
    if (!w.dry) {
        s->m_uwAreaId = s->m_uwLoadedAreaId = area;
        s->m_pGraph = nullptr;
    }
    if (flags & NAV_C_uwShapeOwnGraph) {
        // In the short form the two graph options are bits 5 and 6 of the first byte: 0x22 turns
        // on the shapes option alone, 0x62 both. The long form always has both.
        const u32 shapesOption = longForm ? 1 : (first >> 5) & 1;
        const u32 bodyOption = longForm ? 1 : (first >> 6) & 1;
        // The option bits are dropped from the flags the shape keeps, while the graph reader still
        // receives them through the untouched stored value.
        flags &= u16(~NAV_C_uwShapeGraphOptions);
        if (w.dry) {
            // The skip has to consume exactly what NAV_fn_vReadNavGraph will, or the checks below
            // would look at other data than the real pass reads.
            if (!NAV_fn_bSkipNavGraph(w.b, shapesOption, bodyOption, stored))
                return w.ok = false;
        } else {
            auto* g = static_cast<NAV_st_NavGraph*>(ENG_fn_pAlignedAlloc16(sizeof(NAV_st_NavGraph)));
            if (!g)
                return w.ok = false;
            new (g) NAV_st_NavGraph{};
            NAV_fn_pstInitNavGraph(g);
            NAV_fn_vReadNavGraph(g, shapesOption, bodyOption, stored);
            s->m_pGraph = g;
        }
    }
    // Set for both forms, so after loading this bit does not tell which one was stored.
    flags |= 0x80;
    // Written once the graph is attached. If its allocation failed above, the shape keeps the
    // flags it was created with and does not claim to own a graph.
    if (!w.dry)
        s->m_uwFlags = flags;
    if (flags & NAV_C_uwShapeSubShape) {
        const BIG_Key key = w.Ref();
        // The pointer field itself is the request's slot. It is requested without an added
        // reference, and the release frees this field only under the own-graph flag.
        if (!w.dry)
            Request(NAV_fn_ulCheckShapeKey(key), &s->m_pGraph, 0);
    }
    // A shape of neither role keeps the mask 0xFFFFFF it was created with.
    if (flags & (NAV_C_uwShapeOwnGraph | NAV_C_uwShapeLink)) {
        const u32 mask = w.U32();
        if (!w.dry)
            s->m_ulMask = s->m_ulLoadedMask = mask;
    }
    // The kind must be read before the clearance below, which is derived from it.
    if (flags & (NAV_C_uwShapeOwnGraph | NAV_C_uwShapeSubShape | NAV_C_uwShapeLink)) {
        const u16 kind = w.U16();
        if (!w.dry)
            s->m_uwKind = kind;
    }
    if ((flags & (NAV_C_uwShapeOwnGraph | NAV_C_uwShapeSubShape)) && (stored & NAV_C_uwShapeStoredPolygons)) {
        w.U32();  // the stored clearance gives way to the kind's
        if (!w.dry)
            s->m_fClearance = NAV_fn_fGetKindClearance(s);
        const u32 polygons = w.U32();
        // Each stored polygon holds at least its link count.
        if (!w.Need(u64(polygons) * 4u))
            return false;
        if (!w.dry && polygons) {
            if (!ENG_fn_bArrayResize(&s->m_stLoadedPolygons, sizeof(NAV_st_ShapePolygon), polygons))
                return w.ok = false;
            // Zeroed records have empty arrays that can be resized or freed, so a build that stops
            // midway can still be released.
            std::memset(s->m_stLoadedPolygons.m_pData, 0, sizeof(NAV_st_ShapePolygon) * polygons);
            s->m_stLoadedPolygons.m_ulCount = polygons;
        }
        // Polygon data comes in two runs: first the link lists of all polygons, then the vertex
        // lists.
        for (u32 i = 0; i < polygons; ++i) {
            const u32 links = w.U32();
            // A link takes one byte for its mark and one reference.
            if (!w.Need(links, links))
                return false;
            NAV_st_ShapePolygon* p = w.dry ? nullptr : &Data<NAV_st_ShapePolygon>(s->m_stLoadedPolygons)[i];
            // All links are reserved at once because the loader is given the address of a field
            // inside each record; growing the array later would move the records away from those
            // addresses.
            if (p && !ReserveLinks(&p->m_stEdgeLinks, links))
                return w.ok = false;
            for (u32 k = 0; k < links; ++k) {
                const BIG_Key key = w.Ref();
                const u8 mark = w.U8();
                if (!p)
                    continue;
                NAV_st_EdgeLink* l = &Data<NAV_st_EdgeLink>(p->m_stEdgeLinks)[p->m_stEdgeLinks.m_ulCount++];
                l->m_pstSource = nullptr;
                l->m_ucMark = mark;
                Request(key, reinterpret_cast<void**>(&l->m_pstSource), 0);
            }
        }
        const u32 withVertices = w.U32();
        // Vertex lists belong to the first polygons in order, so more lists than polygons would
        // index past the array. With 5 polygons and 3 lists, polygons 0 to 2 get outlines and the
        // last two have links alone.
        if (withVertices > polygons)
            return w.ok = false;
        for (u32 i = 0; i < withVertices; ++i) {
            const u32 vertices = w.U32();
            if (!w.Need(u64(vertices) * 12u))
                return false;
            NAV_st_ShapePolygon* p = w.dry ? nullptr : &Data<NAV_st_ShapePolygon>(s->m_stLoadedPolygons)[i];
            if (p && vertices && !ENG_fn_bArrayResize(&p->m_stVertices, sizeof(V), vertices))
                return w.ok = false;
            for (u32 k = 0; k < vertices; ++k) {
                V v;
                v.x = w.F32();
                v.y = w.F32();
                v.z = w.F32();
                // No outline can be made of a point that is not one.
                if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
                    return w.ok = false;
                if (p)
                    Data<V>(p->m_stVertices)[p->m_stVertices.m_ulCount++] = v;
            }
        }
    }
    // The bit is set whether or not the entry held polygons, so on a loaded shape it says nothing
    // about that.
    if (!w.dry)
        s->m_uwFlags |= NAV_C_uwShapeStoredPolygons;
    // Catches an overrun in the last reads, which no count check above covers.
    return w.Fine();
}

// Through the release of the type the loader knows the record by. A record
// no member's release reaches (its owner left the family) keeps its count:
// it is that owner's to change.
void DropReference(void* pResource)
{
    const BIG_cl_KeyManager* poKeys = BIG_fn_poGetKeyManager();
    // The object's index and its type in one step: a pack linked in between
    // moves entries.
    const LOA_TypeId uwType = poKeys ? poKeys->uwGetObjectType(pResource) : 0;
    // Type 0, also used when there is no key manager, skips the lookup, so such a record ends in
    // the warning below.
    if (NAV_tdpfnReleaseReference pfn = uwType ? ReleaseOf(uwType) : nullptr) {
        pfn(pResource);
        return;
    }
    Trov::LogF(Trov::LogWarning, "NAV: a navigation shape's reference %p has no release; its count stays\n",
               pResource);
}

// One holder fewer by compare-exchange, as holders take the count on other
// tasks (GAO_fn_bHoldNavShape); true for the holder that takes it to 0. A
// count of 0 is left alone.
bool LetGoHolder(u16* puwCount)
{
    // A plain atomic decrement would turn a count of 0 into 65535. A failed exchange reloads the
    // seen value, so the zero test is repeated on the fresh count.
    std::atomic_ref<u16> aCount(*puwCount);
    u16 uwSeen = aCount.load(std::memory_order_relaxed);
    do {
        if (uwSeen == 0)
            return false;
    } while (!aCount.compare_exchange_weak(uwSeen, u16(uwSeen - 1), std::memory_order_acq_rel,
                                           std::memory_order_relaxed));
    // The seen value is the count before the decrement. When two holders let go from 2, one saw 2
    // and gets false, the other saw 1 and must free.
    return uwSeen == 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle.

NAV_st_NavShape* NAV_fn_pCreateNavShape()
{
    // Placement construction in 16-aligned memory must be undone by an explicit destructor call
    // and ENG_fn_vAlignedFree16, never by delete.
    auto* s = static_cast<NAV_st_NavShape*>(ENG_fn_pAlignedAlloc16(sizeof(NAV_st_NavShape)));
    if (!s)
        return nullptr;
    new (s) NAV_st_NavShape{};
    s->m_uwRefCount = 1;  // a plain store: no other task can reach the new shape yet
    s->m_uwFlags = NAV_C_uwShapeAlwaysSet;
    s->m_ulMask = s->m_ulLoadedMask = 0xFFFFFF;
    s->m_uwKind = 1;
    // Points into the shape itself, so a bytewise copy of a shape would still refer to the
    // original's polygons.
    s->m_pstWorkingPolygons = &s->m_stLoadedPolygons;
    s->m_fClearance = 1.0f;
    return s;
}

// Null means there was no memory for the shape itself. An empty entry, a missing buffer or a
// damaged entry gives a default shape instead, so callers must not take a non-null result as proof
// that the entry was read. The caller receives the first hold.
void* NAV_fn_pLoadNavShape(s32 lIndex, void*, u32, u32)
{
    const u32 size = BIG_fn_ulOpenEntry(lIndex);
    NAV_st_NavShape* s = NAV_fn_pCreateNavShape();
    if (!s || size == 0)
        return s;
    LOA_st_LoadBuffer* b = BIG_fn_pGetLoadBuffer();
    if (!b)
        return s;
    // Taken after the entry is opened and before the first read, so the second pass starts exactly
    // where the first did.
    const LOA_st_ReadMark mark = LOA_fn_stMark(b);
    Walk dry{b, true};
    if (!ReadShape(dry, s)) {
        Trov::LogF(Trov::LogError, "NAV: navigation shape %08x is damaged (a count runs past its entry, a vertex is not a finite number, or its flags both own and share a graph); loaded empty\n",
                   BIG_fn_ulIndexToKey(lIndex));
        // The dry pass wrote nothing into the shape, so it is still as created.
        return s;
    }
    LOA_fn_vRewind(b, mark);
    Walk real{b, false};
    // A partly built shape is returned all the same: its counts cover just what was built, which
    // is what the release relies on.
    if (!ReadShape(real, s))
        Trov::LogF(Trov::LogError, "NAV: navigation shape %08x could not be built whole (out of memory)\n",
                   BIG_fn_ulIndexToKey(lIndex));
    return s;
}

bool NAV_fn_bAddShapeReferenceType(LOA_TypeId uwType, NAV_tdpfnReleaseReference pfnRelease)
{
    // A null function is refused because it would mark the slot as free.
    if (!uwType || !pfnRelease)
        return false;
    ReferenceType* pstFree = nullptr;
    // The whole table is searched before a free slot is used, since a removal can leave a gap
    // before the type. With slots {free, B}, adding B again must update the second, or B would be
    // registered twice.
    for (ReferenceType& st : g_astReferenceTypes) {
        if (st.m_pfnRelease && st.m_uwType == uwType) {
            st.m_pfnRelease = pfnRelease;
            return true;
        }
        if (!st.m_pfnRelease && !pstFree)
            pstFree = &st;
    }
    // The loader's family is joined before the slot is filled, so a refusal leaves the table
    // unchanged. With a full table the loader is not asked.
    if (!pstFree || !LOA_fn_bAddTypeToFamily(NAV_C_uwTypeShapeReference, uwType))
        return false;
    *pstFree = {uwType, pfnRelease};
    return true;
}

// Clears the table entry and does not touch the loader's family. Records of the type still held by
// shapes then end in DropReference's warning with their counts unchanged.
void NAV_fn_vRemoveShapeReferenceType(LOA_TypeId uwType)
{
    for (ReferenceType& st : g_astReferenceTypes)
        if (st.m_uwType == uwType)
            st = {};
}

// Guards the shared-graph reference. The -1 given for a wrong type becomes index -1 in Request, so
// the shape is left without a shared graph.
BIG_Key NAV_fn_ulCheckShapeKey(BIG_Key ulKey)
{
    if (ulKey == 0 || ulKey == BIG_C_ulNoKey || BIG_fn_uwGetKeyType(ulKey) == NAV_C_uwTypeNavShape)
        return ulKey;
    Trov::LogF(Trov::LogError, "NAV: %08x is not a navigation shape (type %04x); the reference names nothing\n", ulKey,
               BIG_fn_uwGetKeyType(ulKey));
    return BIG_C_ulNoKey;
}

// Reads at the buffer's current position without opening an entry. Null covers a missing or
// damaged record, lack of memory and an unusable target alike.
NAV_st_SubShape* NAV_fn_pReadSubShape()
{
    LOA_st_LoadBuffer* b = BIG_fn_pGetLoadBuffer();
    if (!b)
        return nullptr;
    const LOA_st_ReadMark mark = LOA_fn_stMark(b);
    Walk dry{b, true};
    NAV_st_SubShape* s = nullptr;
    if (!ReadSubShape(dry, &s))
        return nullptr;
    LOA_fn_vRewind(b, mark);
    Walk real{b, false};
    // The result can be ignored because the output stays null on every failure.
    ReadSubShape(real, &s);
    return s;
}

// Hands out the static buffer itself, so a later wrong target changes the text under the pointer;
// copy it to keep it.
const char* NAV_fn_szGetTargetDiagnostic()
{
    return g_szTargetDiagnostic;
}

// The two object arrays run in parallel: a sub-shape aimed at ppOld[k] is aimed at ppNew[k] in the
// copy. The new shape must come without a graph or sub-shapes, as the pointer is overwritten
// without a free and the copies are appended to an array sized for the template's count.
// References and polygons are not copied.
void NAV_fn_vCopyNavShape(NAV_st_NavShape* pNew, const NAV_st_NavShape* pTemplate, GAO_st_GameObject* const* ppOld,
                          GAO_st_GameObject* const* ppNew, u32 ulCount)
{
    // These bits stay the new shape's own. A template with 0x62 and a new shape with 0x80 give
    // 0x02 | 0x80 = 0x82.
    constexpr u16 kKept = 0xE0;
    pNew->m_uwFlags = u16((pTemplate->m_uwFlags & ~kKept) | (pNew->m_uwFlags & kKept));
    pNew->m_uwAreaId = pTemplate->m_uwAreaId;
    pNew->m_uwLoadedAreaId = pTemplate->m_uwLoadedAreaId;
    pNew->m_ulMask = pTemplate->m_ulMask;
    pNew->m_ulLoadedMask = pTemplate->m_ulLoadedMask;
    pNew->m_uwKind = pTemplate->m_uwKind;
    pNew->m_pGraph = nullptr;

    const u32 n = pTemplate->m_stSubShapes.m_ulCount;
    bool whole = n == 0 || ENG_fn_bArrayResize(&pNew->m_stSubShapes, sizeof(void*), n);
    for (u32 i = 0; whole && i < n; ++i) {
        const NAV_st_SubShape* t = Data<NAV_st_SubShape*>(pTemplate->m_stSubShapes)[i];
        // Starting at the count means "not found", which also covers a null template sub-shape.
        u32 at = ulCount;
        for (u32 k = 0; t && k < ulCount; ++k)
            if (ppOld[k] == t->m_pstTarget) {
                at = k;
                break;
            }
        NAV_st_SubShape* s = at < ulCount ? NAV_fn_pNewSubShape() : nullptr;
        // One target outside the mapping ends the copy, and what was copied before it stays: if
        // the third of five has no match, the new shape keeps two.
        if (!s) {
            whole = false;
            break;
        }
        s->m_uwCornerId = t->m_uwCornerId;
        s->m_uwLoadedState = t->m_uwLoadedState;
        s->m_uwState = t->m_uwState;
        s->m_ulLoadedValue = t->m_ulLoadedValue;
        s->m_ulValue = t->m_ulValue;
        s->m_pstTarget = ppNew[at];
        // The new object is pointed back at the copy without the shape's holder count being
        // raised.
        if (GAO_st_GameObject* o = ppNew[at])
            if ((o->m_ulIdentityFlags & GAO_C_ulExtended) && o->m_pstExtended)
                o->m_pstExtended->m_pstOwnNavShape = pNew;
        Data<NAV_st_SubShape*>(pNew->m_stSubShapes)[pNew->m_stSubShapes.m_ulCount++] = s;
    }
    if (!whole) {
        // A copy cut short has no graph to build: it neither owns one nor
        // shares one until the world's build assigns it again.
        pNew->m_uwFlags &= u16(~NAV_C_uwShapeOwnGraph);
        return;
    }
    if (pTemplate->m_uwFlags & NAV_C_uwShapeOwnGraph) {
        auto* g = static_cast<NAV_st_NavGraph*>(ENG_fn_pAlignedAlloc16(sizeof(NAV_st_NavGraph)));
        if (!g) {
            pNew->m_uwFlags &= u16(~NAV_C_uwShapeOwnGraph);
            return;
        }
        new (g) NAV_st_NavGraph{};
        NAV_fn_pstInitNavGraph(g);
        // Only the id is carried over. The graph itself starts empty, as the template's content
        // belongs to the template's shape.
        if (const auto* tg = static_cast<const NAV_st_NavGraph*>(pTemplate->m_pGraph))
            g->m_uwGraphId = tg->m_uwGraphId;
        pNew->m_pGraph = g;
    }
}

// Sub-shapes are compared by number alone, not by target or state. The ignored flag bits are the
// ones NAV_fn_vCopyNavShape leaves to the new shape.
bool NAV_fn_bSameShapeSettings(const NAV_st_NavShape* pA, const NAV_st_NavShape* pB)
{
    constexpr u16 kIgnored = 0xE0;
    if ((pA->m_uwFlags & ~kIgnored) != (pB->m_uwFlags & ~kIgnored) || pA->m_uwAreaId != pB->m_uwAreaId ||
        pA->m_uwLoadedAreaId != pB->m_uwLoadedAreaId || pA->m_ulMask != pB->m_ulMask ||
        pA->m_ulLoadedMask != pB->m_ulLoadedMask || pA->m_uwKind != pB->m_uwKind ||
        pA->m_stSubShapes.m_ulCount != pB->m_stSubShapes.m_ulCount)
        return false;
    const bool sharesA = pA->m_uwFlags & NAV_C_uwShapeSubShape, sharesB = pB->m_uwFlags & NAV_C_uwShapeSubShape;
    // Two sharing shapes match whichever shapes they share with; otherwise both must be without a
    // graph. A shape holding its own graph therefore does not match even itself.
    return (sharesA && sharesB) || (!pA->m_pGraph && !pB->m_pGraph);
}

namespace {

// Atomic because a listener may be set on one task while another releases a shape.
std::atomic<void (*)(const void*)> g_pfnShapeFreed{nullptr};

}  // namespace

// There is one listener at a time, and null removes it. It is called when the shape's arrays are
// already freed but its memory is not, so the address serves to identify the shape, not to read
// it.
void NAV_fn_vSetShapeFreeListener(void (*pfnFreed)(const void* pShape))
{
    g_pfnShapeFreed.store(pfnFreed);
}

void NAV_fn_vReleaseNavShape(NAV_st_NavShape* pShape)
{
    // A shape nobody holds (count 0) is not released again. Holders come
    // and go on more than one task: only the one that takes the count to 0
    // goes on to free.
    if (!pShape || !LetGoHolder(&pShape->m_uwRefCount))
        return;
    // Frees a separate working set, if there is one, and points back at the loaded set, which is
    // freed further down.
    NAV_fn_vSetWorkingPolygons(pShape, &pShape->m_stLoadedPolygons);
    if ((pShape->m_uwFlags & NAV_C_uwShapeOwnGraph) && pShape->m_pGraph) {
        auto* g = static_cast<NAV_st_NavGraph*>(pShape->m_pGraph);
        NAV_fn_vFreeNavGraph(g);
        g->~NAV_st_NavGraph();
        ENG_fn_vAlignedFree16(g);
    }
    // Without the own-graph flag this names another shape, which is forgotten here and not freed.
    pShape->m_pGraph = nullptr;
    auto** refs = Data<void*>(pShape->m_stReferences);
    for (u32 i = 0; i < pShape->m_stReferences.m_ulCount; ++i)
        if (refs[i])
            DropReference(refs[i]);
    ENG_fn_vArrayFree(&pShape->m_stReferences);
    auto** subs = Data<NAV_st_SubShape*>(pShape->m_stSubShapes);
    for (u32 i = 0; i < pShape->m_stSubShapes.m_ulCount; ++i)
        NAV_fn_vFreeSubShape(subs[i]);
    ENG_fn_vArrayFree(&pShape->m_stSubShapes);
    // Clearing frees the arrays inside each polygon and must come before the set's own storage
    // goes, or their pointers would be lost.
    NAV_fn_vClearShapePolygonSet(&pShape->m_stLoadedPolygons);
    ENG_fn_vArrayFree(&pShape->m_stLoadedPolygons);
    NAV_fn_vClearShapePolygonSet(&pShape->m_stSparePolygons);
    ENG_fn_vArrayFree(&pShape->m_stSparePolygons);
    // The key manager must drop the address before the memory is returned, or a lookup could hand
    // out a freed shape.
    BIG_fn_bForgetObject(pShape);
    // Shapes made while the game runs are no loaded objects: the key
    // manager's forgetting tells nobody of them.
    if (auto pfnFreed = g_pfnShapeFreed.load())
        pfnFreed(pShape);
    pShape->~NAV_st_NavShape();
    ENG_fn_vAlignedFree16(pShape);
}

// Frees the record whatever its holder count and tells no listener. Sub-shapes, references, graph
// and spare polygons are not released here and remain the caller's charge; of the sub-shapes just
// the pointer array goes.
void NAV_fn_vFreeShapeRecord(NAV_st_NavShape* pShape)
{
    if (!pShape)
        return;
    ENG_fn_vArrayFree(&pShape->m_stSubShapes);
    NAV_fn_vSetWorkingPolygons(pShape, &pShape->m_stLoadedPolygons);
    NAV_fn_vClearShapePolygonSet(&pShape->m_stLoadedPolygons);
    ENG_fn_vArrayFree(&pShape->m_stLoadedPolygons);
    pShape->~NAV_st_NavShape();
    ENG_fn_vAlignedFree16(pShape);
}

// ---------------------------------------------------------------------------
// Sub-shapes.

u16 NAV_fn_sFindSubShape(const NAV_st_NavShape* pShape, const GAO_st_GameObject* pObject)
{
    auto** pp = Data<NAV_st_SubShape*>(pShape->m_stSubShapes);
    // The bound by NAV_C_uwNone keeps a real index from being mistaken for "not found". The first
    // match wins.
    for (u32 i = 0; i < pShape->m_stSubShapes.m_ulCount && i < NAV_C_uwNone; ++i)
        if (pp[i] && pp[i]->m_pstTarget == pObject)
            return u16(i);
    return NAV_C_uwNone;
}

// The corner id indexes the references, not the sub-shapes. Null stands for no shape, an id out of
// range or a slot that was never filled.
const NAV_st_PortalReference* NAV_fn_pstGetShapeLink(const NAV_st_NavShape* pShape, u16 uwCornerId)
{
    if (!pShape || uwCornerId >= pShape->m_stReferences.m_ulCount)
        return nullptr;
    return Data<const NAV_st_PortalReference*>(pShape->m_stReferences)[uwCornerId];
}

void NAV_fn_vActivateLinkEnds(NAV_st_NavShape* pShape)
{
    const u32 n = pShape->m_stSubShapes.m_ulCount;
    if (!(pShape->m_uwFlags & NAV_C_uwShapeKeepLinkEnds) && n) {
        auto** pp = Data<NAV_st_SubShape*>(pShape->m_stSubShapes);
        // The ends are the first and last sub-shapes: 0 and 3 of four. With a single sub-shape
        // both entries name the same object.
        GAO_st_GameObject* ends[2] = {pp[0] ? pp[0]->m_pstTarget : nullptr, pp[n - 1] ? pp[n - 1]->m_pstTarget : nullptr};
        for (GAO_st_GameObject* o : ends) {
            if (!o)
                continue;
            GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulNavigation);
            GAO_fn_vChangeStateFlags(o, GAO_C_uwStateNoBroadPhase, 0);
        }
    }
    // A link keeps only its link role: a graph it was stored with would
    // no longer be reachable (flag 0x2 goes), so it is freed here.
    if ((pShape->m_uwFlags & NAV_C_uwShapeOwnGraph) && pShape->m_pGraph) {
        auto* g = static_cast<NAV_st_NavGraph*>(pShape->m_pGraph);
        NAV_fn_vFreeNavGraph(g);
        g->~NAV_st_NavGraph();
        ENG_fn_vAlignedFree16(g);
    }
    // A shared pointer is only cleared, since the shape it names belongs to others.
    if (pShape->m_uwFlags & (NAV_C_uwShapeOwnGraph | NAV_C_uwShapeSubShape))
        pShape->m_pGraph = nullptr;
    // 0xFFF8 clears the three lowest bits before the link role is set; the thirteen above them
    // stay.
    pShape->m_uwFlags = u16((pShape->m_uwFlags & 0xFFF8) | NAV_C_uwShapeLink);
}

void NAV_fn_vResetSubShape(NAV_st_SubShape* pSubShape)
{
    pSubShape->m_uwState = pSubShape->m_uwLoadedState;
    pSubShape->m_ulValue = pSubShape->m_ulLoadedValue;
    for (ENG_st_Array& a : pSubShape->m_astLinks) {
        auto* links = Data<NAV_st_SubShapeLink>(a);
        u32 kept = 0;
        for (u32 i = 0; i < a.m_ulCount; ++i) {
            if (links[i].m_ucDropped)
                continue;
            links[i].m_ucAlive = 1;
            // Compacts in place and keeps the order: A, a dropped B and C become A, C with count
            // 2. The write index never passes the read index, so no unread link is overwritten.
            links[kept++] = links[i];
        }
        a.m_ulCount = kept;
    }
}

// The sub-shape stays usable afterwards, with empty link lists and entry points at the origin.
void NAV_fn_vFreeSubShapeLinks(NAV_st_SubShape* pSubShape)
{
    for (ENG_st_Array& a : pSubShape->m_astLinks)
        ENG_fn_vArrayFree(&a);
    for (V& v : pSubShape->m_astEntry)
        v = V{0, 0, 0};
}

NAV_st_SubShape* NAV_fn_pNewSubShape()
{
    auto* s = static_cast<NAV_st_SubShape*>(ENG_fn_pAlignedAlloc16(sizeof(NAV_st_SubShape)));
    if (s)
        new (s) NAV_st_SubShape{};
    return s;
}

// The target object is left alone, as no reference was added for it when it was requested.
void NAV_fn_vFreeSubShape(NAV_st_SubShape* pSubShape)
{
    if (!pSubShape)
        return;
    NAV_fn_vFreeSubShapeLinks(pSubShape);
    pSubShape->~NAV_st_SubShape();
    ENG_fn_vAlignedFree16(pSubShape);
}

// Kinds are matched as whole values, not bit by bit, so a combination such as 2 | 4 = 6 falls to
// the default 0.8, as do 0 and 1.
f32 NAV_fn_fKindClearance(u16 uwKind)
{
    switch (uwKind) {
    case 2:
    case 4:
        return 3.0f;
    case 32:
        return 2.0f;
    case 8:
    case 16:
    case 64:
    case 128:
    case 256:
    case 512:
    case 1024:
    case 2048:
    case 4096:
    case 8192:
    case 0x4000:
    case 0x8000:
        return 1.0f;
    default:
        return 0.8f;
    }
}

f32 NAV_fn_fGetKindClearance(const NAV_st_NavShape* pShape)
{
    return NAV_fn_fKindClearance(pShape->m_uwKind);
}

// ---------------------------------------------------------------------------
// Queries on the shape's graph.

s32 NAV_fn_lQueryShapeGraph(const NAV_st_NavShape* pShape, const MTH_st_Vector3* pPoint)
{
    const NAV_st_NavGraph* g = NAV_fn_pGetShapeGraph(const_cast<NAV_st_NavShape*>(pShape));
    // A shape without a graph answers 0, the same as a point outside the outline.
    return g && NAV_fn_bPointInOutline(g, pPoint) ? 1 : 0;
}

// The mode picks the area test when true and the shape test when false.
bool NAV_fn_bPointOnShape(const NAV_st_NavShape* pShape, const MTH_st_Vector3* pPoint, bool bMode)
{
    const NAV_st_NavGraph* g = NAV_fn_pGetShapeGraph(const_cast<NAV_st_NavShape*>(pShape));
    if (!g)
        return false;
    return bMode ? NAV_fn_bPointInArea(g, pPoint) : NAV_fn_bPointInShape(g, pPoint);
}

bool NAV_fn_bObjectInShapeArea(GAO_st_GameObject* pObject, const NAV_st_NavShape* pShape)
{
    const NAV_st_NavGraph* g = NAV_fn_pGetShapeGraph(const_cast<NAV_st_NavShape*>(pShape));
    if (!pObject || !g)
        return false;
    // Tests the object's position alone, not its extent.
    const V p = NAV_fn_stObjectPosition(pObject);
    return NAV_fn_bPointInArea(g, &p);
}

void NAV_fn_vSetShapeGraphObject(NAV_st_NavShape* pShape, GAO_st_GameObject* pObject, bool bOn)
{
    if (NAV_st_NavGraph* g = NAV_fn_pGetShapeGraph(pShape))
        NAV_fn_lSetGraphObject(g, pObject, bOn);
}

void NAV_fn_vSetShapeGraphPreviousObject(NAV_st_NavShape* pShape, GAO_st_GameObject* pObject, bool bOn)
{
    if (NAV_st_NavGraph* g = NAV_fn_pGetShapeGraph(pShape))
        NAV_fn_lSetGraphPreviousObject(g, pObject, bOn);
}

bool NAV_fn_bGetRingEdge(NAV_st_ShapeEdgeInfo* pOut, NAV_st_NavShape* pShape, u32 ulRing, u16 uwVertexA, u16 uwVertexB)
{
    // Cleared before anything else, so each early return leaves a record marked invalid.
    pOut->m_ucValid = 0;
    pOut->m_ucHasCorner = 0;
    const NAV_st_NavGraph* g = NAV_fn_pGetShapeGraph(pShape);
    if (!g || !g->m_pstOutline)
        return false;
    const NAV_st_NavPolygon* outline = g->m_pstOutline;
    const u32 shapes = g->m_stShapes.m_ulCount;
    NAV_st_NavShape* ringShape = nullptr;
    // Stays the ring number for a shape's ring and becomes the object's cell for an obstacle's.
    u32 ringOwner = ulRing;
    u16 ringId = 0;
    if (ulRing >= shapes) {
        // Outline rings come shapes first, then obstacles: with 3 shapes, ring 4 is obstacle entry
        // 1.
        const u32 entry = ulRing - shapes;
        if (entry >= g->m_stObstacleEntries.m_ulCount)
            return false;
        auto* o = Trov::CellToPointer<GAO_st_GameObject>(Data<NAV_st_ObstacleEntry>(g->m_stObstacleEntries)[entry].m_ulObject);
        constexpr u32 kObstacle = GAO_C_ulNavigation | GAO_C_ulExtended;
        const NAV_st_NavBlock* b =
            o && (o->m_ulIdentityFlags & kObstacle) == kObstacle && o->m_pstExtended ? o->m_pstExtended->m_pstNavBlock : nullptr;
        if (!b)
            return false;
        ringOwner = Trov::PointerToCell(o);
        ringId = b->m_aucClass[0];
    } else {
        ringShape = Data<NAV_st_NavShape*>(g->m_stShapes)[ulRing];
        // An empty place in the graph's list stands for the shape that was asked about.
        if (!ringShape)
            ringShape = pShape;
        ringId = ringShape->m_uwAreaId;
    }
    // The vertices must lie in the ring, or the edge would be read from
    // another ring's points or past the outline's end.
    const u32 rings = outline->m_stRingLengths.m_ulCount;
    if (ulRing >= rings)
        return false;
    const u16* lengths = Data<u16>(outline->m_stRingLengths);
    // Rings lie one after another in the point array, so the start is the sum of the lengths
    // before: lengths 4, 5 and 6 put ring 2 at point 9.
    u32 first = 0;
    for (u32 r = 0; r < ulRing; ++r)
        first += lengths[r];
    const u32 length = lengths[ulRing];
    if (uwVertexA >= length || uwVertexB >= length || first + length > outline->m_stPoints.m_ulCount)
        return false;

    pOut->m_ulShape = Trov::PointerToCell(pShape);
    pOut->m_ulRing = ringOwner;
    pOut->m_uwVertexA = uwVertexA;
    pOut->m_uwRingId = ringId;
    pOut->m_ucValid = 1;
    // The last vertex is followed by the first: in a ring of 4, the successor of 3 is 0.
    const u32 successor = uwVertexA + 1u == length ? 0u : uwVertexA + 1u;
    const bool forward = uwVertexB == successor;
    const V* points = Data<V>(outline->m_stPoints);
    const V& a = points[first + uwVertexA];
    const V& b = points[first + uwVertexB];
    pOut->m_stPointA = a;
    // The direction is always taken in ring order, so the normal does not depend on which vertex
    // was given first. From (0,0) to (2,0) it is (2,0), which scales by 0.5 and turns into the
    // normal (0,1), to the left of travel.
    const f32 dx = forward ? b.x - a.x : a.x - b.x, dy = forward ? b.y - a.y : a.y - b.y;
    const f32 lenSq = dx * dx + dy * dy;
    // Coinciding points get a zero normal instead of a division by zero.
    const f32 scale = lenSq > 0.0f ? std::sqrt(1.0f / lenSq) : 0.0f;
    pOut->m_stNormal = V{-dy * scale, dx * scale, 0.0f};
    // The ring's corners are its shape's sub-shapes in order.
    const u32 corner = forward ? uwVertexA : uwVertexB;
    // The corner is the vertex where the edge starts in ring order. An obstacle has no ring shape
    // and so no corner; the corner state is written only together with its flag, so test the flag
    // first.
    if (ringShape && corner < ringShape->m_stSubShapes.m_ulCount) {
        if (const NAV_st_SubShape* sub = Data<NAV_st_SubShape*>(ringShape->m_stSubShapes)[corner]) {
            pOut->m_uwCornerState = sub->m_uwState;
            pOut->m_ucHasCorner = 1;
        }
    }
    pOut->m_ucCleared = 0;
    pOut->m_fSpare = 0.0f;
    return true;
}

// ---------------------------------------------------------------------------
// Shape polygons and polygon sets.

ENG_st_Array* NAV_fn_pNewShapePolygonSet()
{
    auto* set = static_cast<ENG_st_Array*>(ENG_fn_pAlignedAlloc16(sizeof(ENG_st_Array)));
    if (set)
        new (set) ENG_st_Array{};
    return set;
}

// Appends a full copy or leaves the count as it was. The source must not lie in the same set,
// because growing may move its storage.
bool NAV_fn_vCopyShapePolygon(ENG_st_Array* pSet, const NAV_st_ShapePolygon* pSource)
{
    if (!NAV_fn_vGrowShapePolygonSet(pSet, 1))
        return false;
    NAV_st_ShapePolygon* p = &Data<NAV_st_ShapePolygon>(*pSet)[pSet->m_ulCount - 1];
    const u32 v = pSource->m_stVertices.m_ulCount;
    const u32 l = pSource->m_stEdgeLinks.m_ulCount;
    // The slot was zeroed when the set grew, so after a failure either array may be freed,
    // including one never allocated.
    if ((v && !ENG_fn_bArrayResize(&p->m_stVertices, sizeof(V), v)) || !ReserveLinks(&p->m_stEdgeLinks, l)) {
        FreePolygon(p);
        --pSet->m_ulCount;
        return false;
    }
    if (v)
        std::memcpy(p->m_stVertices.m_pData, pSource->m_stVertices.m_pData, sizeof(V) * v);
    if (l)
        std::memcpy(p->m_stEdgeLinks.m_pData, pSource->m_stEdgeLinks.m_pData, sizeof(NAV_st_EdgeLink) * l);
    p->m_stVertices.m_ulCount = v;
    p->m_stEdgeLinks.m_ulCount = l;
    return true;
}

// The count is not changed, so the caller has to reset it or free the set afterwards.
void NAV_fn_vFreeShapePolygonArrays(ENG_st_Array* pSet)
{
    auto* p = Data<NAV_st_ShapePolygon>(*pSet);
    for (u32 i = 0; i < pSet->m_ulCount; ++i)
        FreePolygon(&p[i]);
}

// The set keeps its storage and can be filled again without a new allocation.
void NAV_fn_vClearShapePolygonSet(ENG_st_Array* pSet)
{
    NAV_fn_vFreeShapePolygonArrays(pSet);
    pSet->m_ulCount = 0;
}

void NAV_fn_vRemoveShapePolygon(ENG_st_Array* pSet, u32 ulIndex)
{
    if (ulIndex >= pSet->m_ulCount)
        return;
    auto* p = Data<NAV_st_ShapePolygon>(*pSet);
    FreePolygon(&p[ulIndex]);
    // Moving the records carries their array pointers along, so no points are copied and the order
    // is kept. Removing index 2 of 5 moves two records.
    std::memmove(&p[ulIndex], &p[ulIndex + 1], sizeof(NAV_st_ShapePolygon) * (pSet->m_ulCount - ulIndex - 1));
    --pSet->m_ulCount;
}

// Added polygons are counted at once and are empty; callers fill them afterwards or take the count
// back.
bool NAV_fn_vGrowShapePolygonSet(ENG_st_Array* pSet, u32 n)
{
    const u64 need = u64(pSet->m_ulCount) + n;
    if (need > 0xFFFFFFFFu)
        return false;
    if (need > pSet->m_ulCapacity) {
        // An empty set gets exactly what is needed, and others double until it fits: capacity 4
        // with 4 used and 5 more needs 9, so 8 and then 16.
        u64 cap = pSet->m_ulCapacity ? pSet->m_ulCapacity * 2ull : need;
        while (cap < need)
            cap *= 2;
        if (!ENG_fn_bArrayResize(pSet, sizeof(NAV_st_ShapePolygon), u32(cap > 0xFFFFFFFFu ? 0xFFFFFFFFu : cap)))
            return false;
    }
    std::memset(static_cast<void*>(&Data<NAV_st_ShapePolygon>(*pSet)[pSet->m_ulCount]), 0, sizeof(NAV_st_ShapePolygon) * n);
    pSet->m_ulCount = u32(need);
    return true;
}

// The two sets must differ, as the destination is cleared before the source is read. Reserving up
// front spares the appends from growing the storage one by one.
void NAV_fn_vCopyShapePolygonSet(ENG_st_Array* pDestination, const ENG_st_Array* pSource)
{
    NAV_fn_vClearShapePolygonSet(pDestination);
    if (pSource->m_ulCount)
        ENG_fn_bArrayResize(pDestination, sizeof(NAV_st_ShapePolygon), pSource->m_ulCount);
    const auto* p = Data<NAV_st_ShapePolygon>(*pSource);
    for (u32 i = 0; i < pSource->m_ulCount; ++i)
        NAV_fn_vCopyShapePolygon(pDestination, &p[i]);
}

// Takes over the given set, which must be the shape's loaded set or come from
// NAV_fn_pNewShapePolygonSet, since the next change frees it by the matching aligned free. The
// early return keeps a set that is already installed from being freed.
void NAV_fn_vSetWorkingPolygons(NAV_st_NavShape* pShape, ENG_st_Array* pSet)
{
    ENG_st_Array* current = pShape->m_pstWorkingPolygons;
    if (current == pSet)
        return;
    if (current && current != &pShape->m_stLoadedPolygons) {
        NAV_fn_vClearShapePolygonSet(current);
        ENG_fn_vArrayFree(current);
        current->~ENG_st_Array();
        ENG_fn_vAlignedFree16(current);
    }
    pShape->m_pstWorkingPolygons = pSet;
}

void NAV_fn_vResetWorkingPolygons(NAV_st_NavShape* pShape)
{
    // Falling back to the loaded set first leaves a valid working set if the allocation below
    // fails.
    NAV_fn_vSetWorkingPolygons(pShape, &pShape->m_stLoadedPolygons);
    pShape->m_ucWorkingChanged = 0;
    if (ENG_st_Array* fresh = NAV_fn_pNewShapePolygonSet()) {
        NAV_fn_vCopyShapePolygonSet(fresh, &pShape->m_stLoadedPolygons);
        NAV_fn_vSetWorkingPolygons(pShape, fresh);
    }
}

// Gives a set that can be changed without touching the loaded polygons. A newly made one is empty,
// unlike the copy NAV_fn_vResetWorkingPolygons installs; null leaves the shape as it was.
ENG_st_Array* NAV_fn_pOwnWorkingPolygons(NAV_st_NavShape* pShape)
{
    if (pShape->m_pstWorkingPolygons && pShape->m_pstWorkingPolygons != &pShape->m_stLoadedPolygons)
        return pShape->m_pstWorkingPolygons;
    ENG_st_Array* fresh = NAV_fn_pNewShapePolygonSet();
    if (fresh)
        NAV_fn_vSetWorkingPolygons(pShape, fresh);
    return fresh;
}

MTH_st_Vector3* NAV_fn_pAppendPoint(ENG_st_Array* pPoints, const MTH_st_Vector3* pPoint)
{
    return static_cast<V*>(ENG_fn_pArrayPush(pPoints, sizeof(V), pPoint));
}

bool NAV_fn_bAppendEdgeLink(ENG_st_Array* pLinks, const NAV_st_EdgeLink* pLink)
{
    // Capacity goes 0, 2, 4, 8, so repeated appends seldom reallocate.
    if (pLinks->m_ulCount == pLinks->m_ulCapacity && !ReserveLinks(pLinks, pLinks->m_ulCapacity ? pLinks->m_ulCapacity * 2 : 2))
        return false;
    Data<NAV_st_EdgeLink>(*pLinks)[pLinks->m_ulCount++] = *pLink;
    return true;
}

namespace {

// Frees the polygons bDrop names and closes the gaps in one pass: removing
// them one by one moves every polygon after each, and a split may leave
// thousands of them.
template <class Drop>
void DropPolygons(ENG_st_Array* pSet, Drop bDrop)
{
    auto* p = Data<NAV_st_ShapePolygon>(*pSet);
    u32 kept = 0;
    for (u32 i = 0; i < pSet->m_ulCount; ++i) {
        if (bDrop(&p[i]))
            FreePolygon(&p[i]);
        else
            p[kept++] = p[i];
    }
    pSet->m_ulCount = kept;
}

}  // namespace

void NAV_fn_vDropNegativePolygons(ENG_st_Array* pSet)
{
    // Zero area is kept; only clockwise outlines, whose area is negative, and those with fewer
    // than three vertices go.
    DropPolygons(pSet, [](const NAV_st_ShapePolygon* p) {
        return p->m_stVertices.m_ulCount < 3 || NAV_fn_fPolygonArea(p) < 0.0f;
    });
}

bool NAV_fn_bDropNestedHoles(ENG_st_Array* pSet, u64 ullBudget, u64* pullWork)
{
    DropPolygons(pSet, [](const NAV_st_ShapePolygon* p) { return p->m_stVertices.m_ulCount < 3; });
    // Each polygon's winding is found once, and a removal goes on from where
    // it was: what stayed before it had every hole it could lie in to test,
    // and a removal only takes such holes away. Rescanning from the start
    // after each removal made a set of many holes cubic in its polygons.
    // A split may leave thousands of holes, whose pairs are work the split
    // did not count: each pair is charged before it is tested.
    u64 work = 0;
    // Runs parallel to the set, so a removal has to erase the same index from both.
    std::vector<bool> hole(pSet->m_ulCount);
    for (u32 i = 0; i < pSet->m_ulCount; ++i) {
        const NAV_st_ShapePolygon* p = &Data<NAV_st_ShapePolygon>(*pSet)[i];
        hole[i] = NAV_fn_fPolygonArea(p) < 0.0f;
        work += p->m_stVertices.m_ulCount;
    }
    // Must be settled before the loop: the unsigned subtractions below need the work to be no
    // greater than the budget.
    bool over = work > ullBudget;
    for (u32 i = 0; i < pSet->m_ulCount && !over;) {
        bool nested = false;
        if (hole[i]) {
            const auto* p = Data<NAV_st_ShapePolygon>(*pSet);
            for (u32 k = 0; k < pSet->m_ulCount && !nested; ++k)
                if (k != i && hole[k]) {
                    const u64 pairs = u64(p[i].m_stVertices.m_ulCount) * p[k].m_stVertices.m_ulCount;
                    // Comparing with the remainder avoids a sum that could overflow. Outlines of
                    // 40 and 50 vertices cost 2000, so they are not tested with 1999 left.
                    if (pairs > ullBudget - work) {
                        over = true;
                        break;
                    }
                    work += pairs;
                    nested = NAV_fn_bPolygonInside(&p[i], &p[k]);
                }
        }
        // A removal moves every polygon after it.
        if (nested && pSet->m_ulCount - i > ullBudget - work)
            over = true;
        else if (nested) {
            // A removal costs one for itself and one for each polygon behind it: 7 at index 3 of
            // 10. The index stays, as it now names the next polygon.
            work += pSet->m_ulCount - i;
            NAV_fn_vRemoveShapePolygon(pSet, i);
            hole.erase(hole.begin() + i);
        } else {
            ++i;
        }
    }
    *pullWork += work;
    // False means the budget ran out: nested holes may remain, removals already made stand, and
    // the work done is still added to the caller's total.
    return !over;
}

// A navigation shape's record holds no collision volume (its stored layout has none): there is nothing to free.
void NAV_fn_vFreeShapeCollision(NAV_st_NavShape*) {}
