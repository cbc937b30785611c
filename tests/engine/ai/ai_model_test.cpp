// AI models: loading with inheritance and references, the model table, the
// release of models that use each other or are parents, and the refusal of
// damaged or oversized models.
#include "engine/ai/ai_fixture.h"
#include "engine/ai/ai_names.h"
#include "engine/ai/ai_script_data.h"
#include "trov/core/trov_thread.h"

#include <cstring>
#include <functional>
#include <vector>

namespace kova_test {
namespace {

using KovaTools::AiModel;

u32 CellAt(const AI_st_CodeRecord* record, u32 word)
{
    u32 cell;
    std::memcpy(&cell, record->m_pBytes + 4 * word, 4);
    return cell;
}

using Models = AiLoadTest;

// A child that defines only state 2 runs its parent's states 0 and 1; with
// no functions of its own it takes its parent's.
TEST_F(Models, ChildTakesTheRecordsItLeavesEmpty)
{
    AiModel parent;
    parent.states = {Record(), Record(), Record()};
    parent.functions = {Record()};
    AiModel child;
    child.states = {Absent(), Absent(), Record()};
    child.hasParent = true;
    child.parentKey = 0x100;
    AddModel(0x100, parent);
    AddModel(0x101, child);
    Open();

    AI_st_Model* c = LoadModel(0x101);
    AI_st_Model* p = AI_fn_pstGetLoadedModel(0x100);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(c->m_ucFlags & AI_C_ucModelReady);
    EXPECT_FALSE(c->m_ucFlags & AI_C_ucModelWaitsParent);
    EXPECT_EQ(c->m_pstParent, p);
    EXPECT_EQ(AI_fn_pstGetStateRecord(c, 0), AI_fn_pstGetStateRecord(p, 0));
    EXPECT_EQ(AI_fn_pstGetStateRecord(c, 1), AI_fn_pstGetStateRecord(p, 1));
    ASSERT_NE(AI_fn_pstGetStateRecord(c, 2), nullptr);
    EXPECT_NE(AI_fn_pstGetStateRecord(c, 2), AI_fn_pstGetStateRecord(p, 2));
    EXPECT_TRUE(c->m_ucFlags & AI_C_ucModelParentFunctions);
    EXPECT_EQ(AI_fn_pstGetFunctionRecord(c, 0), AI_fn_pstGetFunctionRecord(p, 0));
    EXPECT_EQ(p->m_uwChildWord & AI_C_uwChildCount, 1);
    EXPECT_EQ(c->m_wRefCount, 1);
    EXPECT_EQ(p->m_wRefCount, 0);  // a parent is named without a reference

    AI_fn_vReleaseModel(c);
    EXPECT_EQ(p->m_uwChildWord & AI_C_uwChildCount, 0);
    AI_fn_vReleaseModel(p);
}

// The child's parent is loaded but still waits for its own parent: the
// child waits in its list and becomes ready with it, taking what the parent
// took from the grandparent.
TEST_F(Models, ChildWaitsForAParentThatIsNotReady)
{
    AiModel grand;
    grand.states = {Record(), Record()};
    AiModel parent;
    parent.states = {Absent(), Record()};
    parent.hasParent = true;
    parent.parentKey = 0x200;
    AiModel child;
    child.states = {Absent(), Absent(), Record()};
    child.hasParent = true;
    child.parentKey = 0x201;
    AddModel(0x200, grand);
    AddModel(0x201, parent);
    AddModel(0x202, child);
    Open();

    AI_st_Model* c = LoadModel(0x202);
    AI_st_Model* p = AI_fn_pstGetLoadedModel(0x201);
    AI_st_Model* g = AI_fn_pstGetLoadedModel(0x200);
    ASSERT_TRUE(c && p && g);
    EXPECT_TRUE(c->m_ucFlags & AI_C_ucModelReady);
    EXPECT_TRUE(p->m_ucFlags & AI_C_ucModelReady);
    EXPECT_EQ(p->m_pstWaitingList, nullptr);
    EXPECT_EQ(AI_fn_pstGetStateRecord(c, 0), AI_fn_pstGetStateRecord(g, 0));
    EXPECT_EQ(AI_fn_pstGetStateRecord(c, 1), AI_fn_pstGetStateRecord(p, 1));
    EXPECT_EQ(p->m_uwChildWord & AI_C_uwChildCount, 1);
    EXPECT_EQ(g->m_uwChildWord & AI_C_uwChildCount, 1);

    // The grandparent and the parent go first: both wait for their child.
    AI_fn_vReleaseModel(g);
    AI_fn_vReleaseModel(p);
    EXPECT_EQ(AI_fn_ulGetModelCount(), 1u);
    EXPECT_TRUE(g->m_uwChildWord & AI_C_uwFreePending);
    EXPECT_TRUE(p->m_uwChildWord & AI_C_uwFreePending);
    EXPECT_NE(AI_fn_pstGetStateRecord(c, 0)->m_pBytes, nullptr);
    AI_fn_vReleaseModel(c);  // takes the whole chain with it
}

TEST_F(Models, EmptyDataGivesAReadyEmptyModel)
{
    m_Writer.Add(0x300, AI_C_uwTypeModel, KovaTools::MakeEntry({}));
    Open();
    AI_st_Model* m = LoadModel(0x300);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->m_ucFlags & AI_C_ucModelReady);
    EXPECT_EQ(m->m_ucStateCount, 0);
    EXPECT_EQ(m->m_uwFunctionCount, 0);
    EXPECT_EQ(m->m_ucInitEntry, AI_C_ucNoEntry);
    EXPECT_EQ(m->m_ucExitEntry, AI_C_ucNoEntry);
    AI_fn_vReleaseModel(m);
}

TEST_F(Models, AFreedModelsPlaceTakesTheLastModel)
{
    AI_st_Model* a = AI_fn_pstNewModel();
    AI_st_Model* b = AI_fn_pstNewModel();
    AI_st_Model* c = AI_fn_pstNewModel();
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(c->m_uwTableIndex, 2);
    AI_fn_vReleaseModel(a);
    EXPECT_EQ(AI_fn_ulGetModelCount(), 2u);
    EXPECT_EQ(AI_fn_pstGetModel(0), c);
    EXPECT_EQ(c->m_uwTableIndex, 0);
    EXPECT_EQ(AI_fn_pstGetModel(1), b);
    AI_fn_vReleaseModel(b);
    AI_fn_vReleaseModel(c);
}

TEST_F(Models, TheTableHolds4096Models)
{
    ErrorLog log;
    std::vector<AI_st_Model*> made;
    for (u32 i = 0; i < AI_C_ulMaxModels; ++i)
        made.push_back(AI_fn_pstNewModel());
    EXPECT_EQ(AI_fn_ulGetModelCount(), AI_C_ulMaxModels);
    EXPECT_EQ(AI_fn_pstNewModel(), nullptr);
    EXPECT_EQ(log.Count("model table"), 1u);
    for (AI_st_Model* m : made)
        AI_fn_vReleaseModel(m);
}

// Two models that use each other go together when the last outside
// reference goes; while one of them keeps an outside reference, both stay.
TEST_F(Models, ModelsThatUseEachOtherGoWithTheLastOutsideReference)
{
    AiModel a;
    a.usedModels = {0x401};
    AiModel b;
    b.usedModels = {0x400};
    AddModel(0x400, a);
    AddModel(0x401, b);
    Open();

    // Only A is held from outside.
    AI_st_Model* pa = LoadModel(0x400);
    AI_st_Model* pb = AI_fn_pstGetLoadedModel(0x401);
    ASSERT_TRUE(pa && pb);
    EXPECT_EQ(pa->m_wRefCount, 2);
    EXPECT_EQ(pa->m_uwHeldByModels & AI_C_uwHeldCount, 1);
    EXPECT_EQ(pb->m_wRefCount, 1);
    AI_fn_vReleaseModel(pa);
    EXPECT_EQ(AI_fn_ulGetModelCount(), 0u);

    // Both held from outside: B's release keeps both (A still holds it and
    // is held), A's release then takes both.
    pa = LoadModel(0x400);
    pb = LoadModel(0x401);
    ASSERT_TRUE(pa && pb);
    EXPECT_EQ(pb->m_wRefCount, 2);
    AI_fn_vReleaseModel(pb);
    EXPECT_EQ(AI_fn_ulGetModelCount(), 2u);
    EXPECT_EQ(pb->m_wRefCount, 1);
    EXPECT_EQ(pa->m_wUsedModelCount, 1);
    EXPECT_EQ(pb->m_wUsedModelCount, 1);
    EXPECT_EQ(pa->m_uwHeldByModels, 1);  // the check's marks are gone
    AI_fn_vReleaseModel(pa);
    EXPECT_EQ(AI_fn_ulGetModelCount(), 0u);
}

// A model that uses itself is freed with its last outside reference.
TEST_F(Models, AModelThatUsesItselfGoes)
{
    AiModel a;
    a.usedModels = {0x410, 0x411};
    AddModel(0x410, a);
    AddModel(0x411, {});
    Open();
    AI_st_Model* pa = LoadModel(0x410);
    ASSERT_NE(pa, nullptr);
    EXPECT_EQ(pa->m_wRefCount, 2);
    AI_fn_vReleaseModel(pa);
    // The used model was held only by it.
    EXPECT_EQ(AI_fn_ulGetModelCount(), 0u);
}

// A parent released while a child is loaded stays until the child goes.
TEST_F(Models, AReleasedParentStaysWhileAChildIsLoaded)
{
    AiModel parent;
    parent.staticSize = 8;
    parent.staticFields = {{1, 4, 0, 0x1, 0x55}};
    parent.states = {Record()};
    AiModel child;
    child.staticSize = 12;
    child.states = {Absent()};
    child.hasParent = true;
    child.parentKey = 0x500;
    AddModel(0x500, parent);
    AddModel(0x501, child);
    Open();
    AI_st_Model* c = LoadModel(0x501);
    AI_st_Model* p = LoadModel(0x500);
    ASSERT_TRUE(c && p);
    AI_fn_vResetModelStatics(0);
    AI_fn_vReleaseModel(p);
    EXPECT_EQ(AI_fn_ulGetModelCount(), 1u);
    EXPECT_TRUE(p->m_uwChildWord & AI_C_uwFreePending);
    EXPECT_EQ(BIG_fn_lGetKeyOfObject(p), 0xFFFFFFFFu);  // the loader forgot it
    // The child still runs the parent's state and reads its statics.
    EXPECT_EQ(AI_fn_pstGetStateRecord(c, 0), p->m_ppstStates[0]);
    u8* shared = AI_fn_pTranslateAddress(c, 0);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared[0], 0x55);
    EXPECT_EQ(AI_fn_pTranslateAddress(c, 8), c->m_pStaticData + 8);
    EXPECT_EQ(AI_fn_pTranslateAddress(c, 12), nullptr);
    // Both static blocks are script data, for their own sizes, while they
    // live, and no longer once the models are gone.
    u64 ullRoom = 0;
    EXPECT_TRUE(AI_fn_bScriptDataRoom(c->m_pStaticData, &ullRoom));
    EXPECT_EQ(ullRoom, 12u);
    EXPECT_TRUE(AI_fn_bScriptDataRoom(shared + 4, &ullRoom));
    EXPECT_EQ(ullRoom, 4u);
    const u8* pChildStatics = c->m_pStaticData;
    AI_fn_vReleaseModel(c);
    EXPECT_FALSE(AI_fn_bScriptDataRoom(pChildStatics, &ullRoom));
    EXPECT_FALSE(AI_fn_bScriptDataRoom(shared, &ullRoom));
}

// Models whose parents lead back to themselves: whatever each one inherits,
// every walk up its parents ends, so reading a shared static ends too.
TEST_F(Models, ParentsThatLeadBackEndEveryWalkUp)
{
    struct Case {
        const char* name;
        u32 models;
    };
    static constexpr Case kCases[] = {{"a model naming itself", 1}, {"two naming each other", 2}, {"a ring of three", 3}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const u32 first = 0x600 + 0x10 * u32(&c - kCases);
        for (u32 i = 0; i < c.models; ++i) {
            AiModel m;
            m.staticSize = 8;
            m.states = {Record()};
            m.hasParent = true;
            m.parentKey = first + (i + 1) % c.models;
            AddModel(first + i, m);
        }
    }
    Open();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const u32 first = 0x600 + 0x10 * u32(&c - kCases);
        AI_st_Model* head = LoadModel(first);
        ASSERT_NE(head, nullptr);
        u32 steps = 0;
        for (const AI_st_Model* m = head; m && steps <= c.models; m = m->m_pstParent)
            ++steps;
        ASSERT_LE(steps, c.models) << "the parents lead back: a walk up them never ends";
        EXPECT_NE(AI_fn_pTranslateAddress(head, 0), nullptr);
        // Every model of the ring is ready and runs its own records only,
        // whichever was loaded first.
        std::vector<AI_st_Model*> ring;
        for (u32 i = 0; i < c.models; ++i)
            ring.push_back(AI_fn_pstGetLoadedModel(first + i));
        for (AI_st_Model* m : ring) {
            ASSERT_NE(m, nullptr);
            EXPECT_TRUE(m->m_ucFlags & AI_C_ucModelReady);
            EXPECT_EQ(m->m_pstParent, nullptr);
            EXPECT_EQ(m->m_uwChildWord & AI_C_uwChildCount, 0);
        }
        // The others were loaded as parents, named without a reference: the
        // test lets each go as the loader's last holder would.
        for (AI_st_Model* m : ring)
            AI_fn_vReleaseModel(m);
    }
}

// A line of parents as long as the bound gives the model at its foot the
// state only its top holds, in both modes; one model more and the model past
// the bound, and every model below it, run their own records only.
TEST_F(Models, ALineOfParentsInheritsUpToItsBound)
{
    struct Case {
        const char* name;
        u32 parents;  // of the foot
        bool inherits;
    };
    static constexpr Case kCases[] = {{"as long as the bound", AI_C_ulParentLine, true},
                                      {"one past it", AI_C_ulParentLine + 1, false},
                                      {"two past it", AI_C_ulParentLine + 2, false}};
    for (const Case& c : kCases) {
        const u32 top = 0x1000 * u32(&c - kCases + 1);
        AiModel head;
        head.states = {Record(), Record()};
        AddModel(top, head);
        for (u32 i = 1; i <= c.parents; ++i) {
            AiModel m;
            m.states = {Record(), Absent()};
            m.hasParent = true;
            m.parentKey = top + i - 1;
            AddModel(top + i, m);
        }
    }
    Open();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const u32 top = 0x1000 * u32(&c - kCases + 1);
        AI_st_Model* foot = LoadModel(top + c.parents);
        ASSERT_NE(foot, nullptr);
        std::vector<AI_st_Model*> line;
        for (u32 i = 0; i <= c.parents; ++i) {
            line.push_back(AI_fn_pstGetLoadedModel(top + i));
            ASSERT_NE(line.back(), nullptr);
            EXPECT_TRUE(line.back()->m_ucFlags & AI_C_ucModelReady);
        }
        EXPECT_EQ(AI_fn_pstGetStateRecord(foot, 1), c.inherits ? AI_fn_pstGetStateRecord(line[0], 1) : nullptr);
        EXPECT_NE(AI_fn_pstGetStateRecord(foot, 0), nullptr);
        // The models within the bound keep their parents; those past it none.
        for (u32 i = 1; i <= c.parents; ++i)
            EXPECT_EQ(line[i]->m_pstParent, i <= AI_C_ulParentLine ? line[i - 1] : nullptr) << "model " << i;
        for (u32 i = c.parents + 1; i-- > 0;)
            AI_fn_vReleaseModel(line[i]);
    }
}

// A cut line of parents is said in one line, however many models waited
// below the cut: the line names where it was cut and counts those below.
TEST_F(Models, ACutLineIsSaidOnceWithTheModelsThatWaitedBelowIt)
{
    struct Case {
        const char* name;
        u32 ring;   // models naming each other at the top; 0: a line from a top model
        u32 below;  // models in a line under the cut
        const char* said;
    };
    static constexpr Case kCases[] = {
        {"a line far past the bound", 0, AI_C_ulParentLine + 1 + 300, "; 300 models that waited below"},
        {"a ring of three with a line below it", 3, 200, "; 200 models that waited below"},
    };
    for (const Case& c : kCases) {
        const u32 top = 0x10000 * u32(&c - kCases + 1);
        const u32 heads = c.ring ? c.ring : 1;
        for (u32 i = 0; i < heads; ++i) {
            AiModel m;
            m.states = {Record()};
            m.hasParent = c.ring != 0;
            m.parentKey = top + (i + 1) % heads;
            AddModel(top + i, m);
        }
        for (u32 i = 0; i < c.below; ++i) {
            AiModel m;
            m.states = {Record()};
            m.hasParent = true;
            m.parentKey = i ? top + heads + i - 1 : top;
            AddModel(top + heads + i, m);
        }
    }
    Open();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const u32 top = 0x10000 * u32(&c - kCases + 1);
        const u32 models = (c.ring ? c.ring : 1) + c.below;
        ErrorLog log;
        ASSERT_NE(LoadModel(top + models - 1), nullptr);
        EXPECT_EQ(log.Count("without inheritance"), 1u);
        EXPECT_EQ(log.Count(c.said), 1u);
        for (u32 i = models; i-- > 0;) {
            AI_st_Model* m = AI_fn_pstGetLoadedModel(top + i);
            ASSERT_NE(m, nullptr);
            EXPECT_TRUE(m->m_ucFlags & AI_C_ucModelReady);
            AI_fn_vReleaseModel(m);
        }
    }
}

// A line as long as the model table, loaded from its foot on a thread with
// the least stack a thread is given: each model waits for the one above
// until the top is ready, and the line becomes ready without running out of
// stack.
TEST_F(Models, ALineAsLongAsTheTableBecomesReadyOnAThreadOfTheLeastStack)
{
    constexpr u32 kModels = AI_C_ulMaxModels - 8;
    constexpr u32 top = 0x20000;
    AiModel head;
    head.states = {Record()};
    AddModel(top, head);
    for (u32 i = 1; i < kModels; ++i) {
        AiModel m;
        m.states = {Record()};
        m.hasParent = true;
        m.parentKey = top + i - 1;
        AddModel(top + i, m);
    }
    Open();
    struct Loader : Trov::Thread {
        void Run() override { m_load(); }
        std::function<void()> m_load;
    } loader;
    AI_st_Model* foot = nullptr;
    loader.m_load = [&] { foot = LoadModel(top + kModels - 1); };
    loader.SetStackSize(0);
    ASSERT_TRUE(loader.Start());
    ASSERT_TRUE(loader.Wait(600000));
    ASSERT_NE(foot, nullptr);
    for (u32 i = 0; i < kModels; ++i) {
        AI_st_Model* m = AI_fn_pstGetLoadedModel(top + i);
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(m->m_ucFlags & AI_C_ucModelReady);
        EXPECT_EQ(m->m_pstParent, i && i <= AI_C_ulParentLine ? AI_fn_pstGetLoadedModel(top + i - 1) : nullptr);
    }
    for (u32 i = kModels; i-- > 0;)
        AI_fn_vReleaseModel(AI_fn_pstGetLoadedModel(top + i));
}

TEST_F(Models, MoreThan192UsedModelsAreRefused)
{
    AiModel many;
    many.usedModels.assign(193, 0x601);
    AiModel enough;
    enough.usedModels.assign(192, 0x601);
    AddModel(0x600, many);
    AddModel(0x601, {});
    AddModel(0x602, enough);
    Open();
    ErrorLog log;
    EXPECT_EQ(LoadModel(0x600), nullptr);
    EXPECT_EQ(log.Count("more than 192 used models"), 1u);
    AI_st_Model* m = LoadModel(0x602);
    ASSERT_NE(m, nullptr);
    AI_st_Model* used = AI_fn_pstGetLoadedModel(0x601);
    ASSERT_NE(used, nullptr);
    EXPECT_EQ(used->m_wRefCount, 192);
    EXPECT_EQ(used->m_uwHeldByModels & AI_C_uwHeldCount, 192);
    AI_fn_vReleaseModel(m);
    EXPECT_EQ(AI_fn_ulGetModelCount(), 0u);
}

// Static data and object memory are made and cleared whole at load: up to
// 1 MB each is a model, one byte more is refused before anything is made.
TEST_F(Models, MemoryOverOneMegabyteIsRefused)
{
    struct Case {
        u32 staticSize;
        u32 objectSize;
        bool loads;
    };
    const Case cases[] = {
        {AI_C_ulMaxModelMemory, AI_C_ulMaxModelMemory, true},
        {AI_C_ulMaxModelMemory + 1, 4, false},
        {4, AI_C_ulMaxModelMemory + 1, false},
        {0xFFFFFFFFu, 0, false},
        {0, 0x80000000u, false},
    };
    u32 key = 0x610;
    for (const Case& c : cases) {
        AiModel m;
        m.staticSize = c.staticSize;
        m.objectSize = c.objectSize;
        AddModel(key++, m);
    }
    Open();
    key = 0x610;
    for (const Case& c : cases) {
        ErrorLog log;
        AI_st_Model* m = LoadModel(key++);
        EXPECT_EQ(m != nullptr, c.loads) << c.staticSize << " " << c.objectSize;
        EXPECT_EQ(log.Count("more than 1 MB"), c.loads ? 0u : 1u);
        if (m) {
            EXPECT_EQ(m->m_ulStaticSize, AI_C_ulMaxModelMemory);
            AI_fn_vReleaseModel(m);
        }
    }
    EXPECT_EQ(AI_fn_ulGetModelCount(), 0u);
}

// Every word a record's reference list names receives the cell of what its
// key loaded; models are named without a reference, other resources with
// one, and the materials a model holds are released with it.
TEST_F(Models, CodeReferencesBecomeCells)
{
    AiModel m;
    m.states = {Record({{1, 0x701}, {2, 0x702}, {3, 0xFFFFFFFFu}})};
    m.functions = {Record({{1, 0x703}})};
    AddModel(0x700, m);
    AddThing(0x701);
    AddModel(0x702, {});
    AddThing(0x703, AI_C_uwTypeMaterial);
    Open();
    AI_st_Model* pm = LoadModel(0x700);
    ASSERT_NE(pm, nullptr);
    Thing* thing = LoadedThing(0x701);
    AI_st_Model* named = AI_fn_pstGetLoadedModel(0x702);
    Thing* material = LoadedThing(0x703);
    ASSERT_TRUE(thing && named && material);
    const AI_st_CodeRecord* state = AI_fn_pstGetStateRecord(pm, 0);
    // Words 3, 4 and 5 of the record (after its two header words).
    EXPECT_EQ(CellAt(state, 3), Trov::PointerToCell(thing));
    EXPECT_EQ(CellAt(state, 4), Trov::PointerToCell(named));
    EXPECT_EQ(CellAt(state, 5), 0u);
    EXPECT_EQ(CellAt(AI_fn_pstGetFunctionRecord(pm, 0), 2), Trov::PointerToCell(material));
    EXPECT_EQ(thing->m_uwRefCount, 1);
    EXPECT_EQ(named->m_wRefCount, 0);
    EXPECT_EQ(material->m_uwRefCount, 1);

    AI_fn_vReleaseModel(pm);
    EXPECT_EQ(Released(), std::vector<u32>{0x703});
    AI_fn_vReleaseModel(named);
}

// A complete model: every part present.
AiModel FullModel()
{
    AiModel m;
    m.staticSize = 16;
    m.staticFields = {{1, 4, 0, 0x1, 7}, {2, 8, 4, 0x1, 0, KovaTools::Bytes(8, 3)}};
    m.objectSize = 12;
    m.objectFields = {{3, 4, 0, 0x81, 0, {}, {0x801}}, {4, 8, 4, 0x81, 0, {}, {0x801, 0xFFFFFFFFu}}};
    m.states = {Record({{1, 0x801}}), Absent()};
    m.states[0].hasExit = true;
    m.states[0].exitWord = 5;
    m.functions = {Record()};
    m.usedModels = {0x802};
    m.hasParent = true;
    m.parentKey = 0x802;
    m.hasEntries = true;
    m.initEntry = 0;
    m.exitEntry = 1;
    m.hasNameTable = true;
    m.nameRows = {{5, {{"speed", 3}, {"size", 4}}}};
    return m;
}

// A model cut anywhere, or missing references, is refused and leaves
// nothing behind; the whole one loads.
TEST_F(Models, DamagedModelsAreRefused)
{
    std::vector<u32> refs;
    const KovaTools::Bytes payload = KovaTools::MakeAiModelPayload(FullModel(), &refs);
    ASSERT_EQ(refs.size(), 6u);
    AddThing(0x801);
    AddModel(0x802, {});
    KovaTools::EntryOptions whole;
    whole.references = refs;
    m_Writer.Add(0x1000, AI_C_uwTypeModel, KovaTools::MakeEntry(payload, whole));
    for (size_t n = 1; n < payload.size(); ++n)
        m_Writer.Add(u32(0x2000 + n), AI_C_uwTypeModel,
                     KovaTools::MakeEntry(KovaTools::Bytes(payload.begin(), payload.begin() + n), whole));
    KovaTools::EntryOptions fewer;
    fewer.references.assign(refs.begin(), refs.end() - 1);
    fewer.forceReferenceTable = true;
    m_Writer.Add(0x1001, AI_C_uwTypeModel, KovaTools::MakeEntry(payload, fewer));
    Open();

    ErrorLog log;
    for (size_t n = 1; n < payload.size(); ++n)
        EXPECT_EQ(LoadModel(u32(0x2000 + n)), nullptr) << n;
    EXPECT_EQ(LoadModel(0x1001), nullptr);
    EXPECT_EQ(log.Count("refused"), payload.size());
    EXPECT_EQ(AI_fn_ulGetModelCount(), 0u);
    EXPECT_EQ(LoadedThing(0x801), nullptr);  // nothing was requested

    AI_st_Model* m = LoadModel(0x1000);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->m_ucInitEntry, 0);
    EXPECT_EQ(m->m_ucExitEntry, 1);
    EXPECT_EQ(m->m_pstStaticDescriptor->m_ulCount, 2u);
    EXPECT_EQ(m->m_pstObjectDescriptor->m_ulCount, 2u);
    ASSERT_NE(m->m_pstNameTable, nullptr);
    EXPECT_STREQ(AI_fn_szNameOfValue(0, 4, m->m_pstNameTable), "size");
    // The code word holds a reference; the object fields name it without
    // one (it is not of a counted type).
    EXPECT_EQ(LoadedThing(0x801)->m_uwRefCount, 1);
    // The parent is also a used model: the model's release takes it along.
    AI_fn_vReleaseModel(m);
}

// Records whose lists leave the record, or name a header word, and fields
// outside the memory they describe are damage too.
TEST_F(Models, InconsistentRecordsAndFieldsAreRefused)
{
    struct Case {
        const char* what;
        AiModel model;
    };
    std::vector<Case> cases;
    {
        AiModel m;
        m.objectSize = 8;
        m.objectFields = {{1, 4, 6, 0}};
        cases.push_back({"field beyond the memory", m});
    }
    {
        AiModel m;
        m.states = {Record()};
        m.states[0].references = {{0u - 2u, 0x901}};  // the header's first word
        cases.push_back({"reference into the header", m});
    }
    {
        AiModel m;
        m.states = {Record()};
        m.states[0].hasExit = true;
        m.states[0].exitWord = 60;  // past the record
        cases.push_back({"exit beyond the record", m});
    }
    {
        AiModel m;
        m.states.assign(256, Absent());
        cases.push_back({"256 states", m});
    }
    u32 key = 0x900;
    for (const Case& c : cases)
        AddModel(key++, c.model);
    // A record whose list runs to its end without an end mark.
    KovaTools::ByteWriter w;
    w.U32(0).U32(0).U32(1).U32(0).U16(0).U16(0);
    w.U32(16 + 4).U16(0).U16(3).U32(0).U32(0).U16(2).U16(2).U32(0);
    m_Writer.Add(key, AI_C_uwTypeModel, KovaTools::MakeEntry(w.Data()));
    Open();
    for (u32 k = 0x900; k <= key; ++k)
        EXPECT_EQ(LoadModel(k), nullptr) << (k - 0x900 < cases.size() ? cases[k - 0x900].what : "open list");
    EXPECT_EQ(AI_fn_ulGetModelCount(), 0u);
}

}  // namespace
}  // namespace kova_test

namespace kova_test {
namespace {

// A line of models as long as the table holds, loaded from its foot: every
// model waits on the one above until the top is ready.
TEST_F(Models, ALineAsLongAsTheTableBecomesReady)
{
    constexpr u32 kModels = AI_C_ulMaxModels - 8;
    constexpr u32 top = 0x20000;
    AiModel head;
    head.states = {Record()};
    AddModel(top, head);
    for (u32 i = 1; i < kModels; ++i) {
        AiModel m;
        m.states = {Record()};
        m.hasParent = true;
        m.parentKey = top + i - 1;
        AddModel(top + i, m);
    }
    Open();
    AI_st_Model* foot = LoadModel(top + kModels - 1);
    ASSERT_NE(foot, nullptr);
    EXPECT_TRUE(foot->m_ucFlags & AI_C_ucModelReady);
    for (u32 i = kModels; i-- > 0;)
        AI_fn_vReleaseModel(AI_fn_pstGetLoadedModel(top + i));
}

}  // namespace
}  // namespace kova_test
