// Object AI blocks: the stored forms, models that fail to load, phases,
// model slots, condition slots, reset, clone, relink, stored memory and the
// saves' view of a loaded block.
#include "engine/ai/ai_arrays.h"
#include "engine/ai/ai_fixture.h"
#include "engine/ai/ai_model_variables.h"

#include <cstring>
#include <functional>

namespace kova_test {
namespace {

using KovaTools::AiBlock;
using KovaTools::AiModel;

u32 Word(const u8* memory, u32 offset)
{
    u32 v;
    std::memcpy(&v, memory + offset, 4);
    return v;
}

class Blocks : public AiLoadTest {
protected:
    void AddBlock(u32 key, const AiBlock& block) { m_Writer.Add(key, kTypeBlock, KovaTools::MakeAiBlockEntry(block)); }
    // Two plain models at 0x100 and 0x101.
    void AddPlainModels()
    {
        AiModel m;
        m.states = {Record(), Record(), Record(), Record(), Record()};
        AddModel(0x100, m);
        AddModel(0x101, m);
    }
    static void ExpectLoadedTrack(const AI_st_Track& t, u8 slot, u8 state)
    {
        EXPECT_EQ(t.m_ucSlot, 0xF0 | slot);
        EXPECT_EQ(t.m_ucState, state);
        EXPECT_EQ(t.m_ucInitialState, state);
        EXPECT_EQ(t.m_ucFlags, 0x8F);
        EXPECT_EQ(t.m_uwCondition, 0xFFFF);
        EXPECT_EQ(t.m_ucNextState, 255);
        EXPECT_EQ(t.m_ucDone, 0);
    }
};

// The short form carries 8 track bits; the long form (0xFF) carries 15, and
// a block defining the fifteenth has an entry for it.
TEST_F(Blocks, ShortAndLongFormsCarryTheirTrackBits)
{
    AddPlainModels();
    AiBlock shortForm;
    shortForm.trackMask = 0xA5;
    shortForm.priority = 2;
    shortForm.modelKeys = {0x100, 0x101};
    shortForm.tracks = {{0, 1}, {1, 2}, {0, 3}, {1, 4}};
    AiBlock longForm;
    longForm.trackMask = 0x7FFF;
    longForm.priority = 7;
    longForm.modelKeys = {0x100};
    longForm.tracks.assign(15, {0, 2});
    AddBlock(0x10, shortForm);
    AddBlock(0x11, longForm);
    Open();

    AI_st_ObjectAI* s = LoadBlockKey(0x10);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_ucTrackCount, AI_C_ucLoadedTracks);
    EXPECT_EQ(s->m_uwDefinedMask, 0xA5);
    EXPECT_EQ(s->m_uwRunningMask, 0xA5);
    EXPECT_EQ(s->m_ucPriority, 2);
    ASSERT_EQ(s->m_ucModelCount, 2);
    EXPECT_EQ(s->m_apstModels[0], AI_fn_pstGetLoadedModel(0x100));
    EXPECT_EQ(s->m_apstModels[1], AI_fn_pstGetLoadedModel(0x101));
    ExpectLoadedTrack(s->m_astTracks[0], 0, 1);
    ExpectLoadedTrack(s->m_astTracks[2], 1, 2);
    ExpectLoadedTrack(s->m_astTracks[5], 0, 3);
    ExpectLoadedTrack(s->m_astTracks[7], 1, 4);
    EXPECT_EQ(s->m_astTracks[1].m_ucFlags, 0);  // undefined: untouched

    AI_st_ObjectAI* l = LoadBlockKey(0x11);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->m_ucTrackCount, 15);
    EXPECT_EQ(l->m_uwDefinedMask, 0x7FFF);
    EXPECT_EQ(l->m_ucPriority, 7);
    ExpectLoadedTrack(l->m_astTracks[14], 0, 2);
    // The models hold one reference per block slot.
    EXPECT_EQ(AI_fn_pstGetLoadedModel(0x100)->m_wRefCount, 2);
}

// A model key that fails takes its slot away: its tracks lose both mask
// bits, the tracks of higher slots move down. Keys of another type, absent
// keys and models that fail to load all count.
TEST_F(Blocks, AFailedModelRemovesItsSlot)
{
    AddPlainModels();
    AddThing(0x102);
    m_Writer.Add(0x103, AI_C_uwTypeModel, KovaTools::MakeEntry(KovaTools::Bytes{1, 2, 3}));  // damaged
    struct Case {
        u32 failing;
    };
    u32 blockKey = 0x20;
    for (u32 failing : {0x999u, 0x102u, 0x103u}) {
        AiBlock b;
        b.trackMask = 0x0F;
        b.modelKeys = {0x100, failing, 0x101};
        b.tracks = {{0, 1}, {1, 2}, {2, 3}, {1, 4}};
        AddBlock(blockKey++, b);
    }
    // Models already loaded arrive at once, the last one inside its own
    // request: a failing key after them still takes only its own slot.
    AiBlock late;
    late.trackMask = 0x0F;
    late.modelKeys = {0x100, 0x101, 0x999};
    late.tracks = {{0, 1}, {1, 2}, {2, 3}, {1, 4}};
    AddBlock(0x2F, late);
    Open();
    for (u32 key = 0x20; key < blockKey; ++key) {
        SCOPED_TRACE(key);
        AI_st_ObjectAI* p = LoadBlockKey(key);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->m_ucModelCount, 2);
        EXPECT_EQ(p->m_apstModels[0], AI_fn_pstGetLoadedModel(0x100));
        EXPECT_EQ(p->m_apstModels[1], AI_fn_pstGetLoadedModel(0x101));
        EXPECT_EQ(p->m_apstModels[2], nullptr);
        EXPECT_EQ(p->m_uwDefinedMask, 0x05);
        EXPECT_EQ(p->m_uwRunningMask, 0x05);
        EXPECT_EQ(p->m_astTracks[0].m_ucSlot & 0x0F, 0);
        EXPECT_EQ(p->m_astTracks[2].m_ucSlot & 0x0F, 1);
    }
    AI_st_ObjectAI* p = LoadBlockKey(0x2F);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->m_ucModelCount, 2);
    EXPECT_EQ(p->m_apstModels[1], AI_fn_pstGetLoadedModel(0x101));
    EXPECT_EQ(p->m_uwDefinedMask, 0x0B);
    EXPECT_EQ(AI_fn_pstGetLoadedModel(0x101)->m_wRefCount, 4);  // one per block
}

TEST_F(Blocks, BlocksMadeInARowTakeTheirPhases)
{
    const u8 expected[] = {0, 97, 194, 35};
    for (u8 phase : expected) {
        AI_st_ObjectAI* p = AI_fn_pstNewObjectAI(AI_C_ucLoadedTracks);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->m_ucPhase, phase);
        EXPECT_EQ(p->m_ucPriority, 3);
        EXPECT_EQ(p->m_uwEventLink, 0xFFFF);
        EXPECT_EQ(p->m_pRequestBlock, nullptr);
        AI_fn_vFreeObjectAI(p);
    }
}

TEST_F(Blocks, ANinthModelFindsNoSlot)
{
    AI_st_ObjectAI* p = AI_fn_pstNewObjectAI(AI_C_ucLoadedTracks);
    std::vector<AI_st_Model*> models;
    for (u32 i = 0; i < 9; ++i) {
        models.push_back(AI_fn_pstNewModel());
        models.back()->m_ulObjectMemorySize = 8;
    }
    models[3]->m_ucExitEntry = 0;
    for (u8 i = 0; i < 8; ++i)
        EXPECT_EQ(AI_fn_ucAddModel(p, models[i], 0), i);
    EXPECT_EQ(AI_fn_ucAddModel(p, models[8], 0), 255);
    EXPECT_EQ(p->m_ucModelCount, 8);
    EXPECT_EQ(models[8]->m_wRefCount, 0);
    EXPECT_EQ(AI_fn_ucAddModel(p, models[5], 0), 5);  // already there
    EXPECT_EQ(models[5]->m_wRefCount, 1);
    EXPECT_EQ(p->m_ucExitModelCount, 1);
    EXPECT_NE(p->m_apMemory[7], nullptr);
    EXPECT_EQ(p->m_alMemorySize[7], 8);

    AI_fn_vRemoveModel(p, 3);
    EXPECT_EQ(p->m_ucModelCount, 7);
    EXPECT_EQ(p->m_ucExitModelCount, 0);
    EXPECT_EQ(p->m_apstModels[3], models[4]);
    EXPECT_EQ(p->m_apstModels[7], nullptr);
    EXPECT_EQ(AI_fn_ucAddModel(p, models[8], 0), 7);
    AI_fn_vFreeObjectAI(p);
    EXPECT_EQ(AI_fn_ulGetModelCount(), 0u);
}

// Three condition slots of eight cells each: a fourth waiting track finds
// none, and a full slot never reaches the priority or the phase.
TEST_F(Blocks, AFourthConditionSlotIsNull)
{
    AI_st_ObjectAI* p = AI_fn_pstNewObjectAI(AI_C_ucLoadedTracks);
    p->m_uwDefinedMask = 0x0F;
    for (u32 t = 0; t < p->m_ucTrackCount; ++t)
        p->m_astTracks[t].m_ucFlags = AI_C_ucTrackResetFlags;
    p->m_ucPriority = 5;
    const u8 phase = p->m_ucPhase;
    u32* slots[3];
    for (u8 t = 0; t < 3; ++t) {
        slots[t] = AI_fn_plConditionSlot(p, t);
        ASSERT_NE(slots[t], nullptr);
        EXPECT_EQ(p->m_astTracks[t].m_ucFlags & 0x0F, t);
    }
    EXPECT_EQ(AI_fn_plConditionSlot(p, 3), nullptr);
    EXPECT_EQ(p->m_astTracks[3].m_ucFlags, AI_C_ucTrackResetFlags);
    EXPECT_EQ(AI_fn_plConditionSlot(p, 1), slots[1]);  // a track keeps its slot
    std::memset(slots[2], 0xFF, AI_C_ulConditionSlotCells * 4);
    EXPECT_EQ(p->m_ucPriority, 5);
    EXPECT_EQ(p->m_ucPhase, phase);
    // A freed slot is handed out again.
    p->m_astTracks[0].m_ucFlags |= 0x0F;
    EXPECT_EQ(AI_fn_plConditionSlot(p, 3), slots[0]);
    AI_fn_vFreeObjectAI(p);
}

TEST_F(Blocks, InsertedTracksMoveUpInEntriesAndMasks)
{
    AI_st_ObjectAI* p = AI_fn_pstNewObjectAI(4);
    for (u8 t = 0; t < 4; ++t)
        p->m_astTracks[t].m_ucInitialState = t;
    p->m_uwDefinedMask = 0b1011;
    p->m_uwRunningMask = 0b0011;
    AI_fn_vInsertTrack(p, 1);
    EXPECT_EQ(p->m_astTracks[0].m_ucInitialState, 0);
    EXPECT_EQ(p->m_astTracks[2].m_ucInitialState, 1);
    EXPECT_EQ(p->m_astTracks[3].m_ucInitialState, 2);  // the last one dropped
    // Bits above the four entries do not stay.
    EXPECT_EQ(p->m_uwDefinedMask, 0b0111);
    EXPECT_EQ(p->m_uwRunningMask, 0b0111);
    AI_fn_vFreeObjectAI(p);
}

// A model whose object memory has fields of each reset level, a stored
// instance, and a block using it: the memory after reset, clone and
// relink, and the saves' view.
class BlockMemory : public Blocks {
protected:
    void SetUp() override
    {
        Blocks::SetUp();
        AiModel m;
        m.objectSize = 16;
        m.objectFields = {
            {0xA, 4, 0, 0x0003 | 0x1000, 1},   // stored, initial 1, saved
            {0xB, 4, 4, 0x0002, 0},            // stored, no initial value
            {0xC, 4, 8, 0x0001 | 0x8000, 5},   // level 2, initial 5, not stored
            {0xD, 4, 12, 0x0083, 0, {}, {0x40}},  // a stored reference
        };
        m.staticSize = 4;
        m.staticFields = {{0xE, 4, 0, 0x1001, 9}};
        m.states = {Record()};
        m.exitEntry = 0;
        m.hasEntries = true;
        AddModel(0x100, m);
        AddModel(0x101, {});
        AiModel naming;  // names the stored block in a code word
        naming.states = {Record({{1, 0x1334}})};
        AddModel(0x102, naming);
        AddThing(0x40);
        AddThing(0x41);
        KovaTools::AiStoredInstance instance = {
            {0xC, 0, 4, KovaTools::Bytes{9, 0, 0, 0}},                       // not a stored field
            {0xDEAD, 0x200, 8, KovaTools::Bytes(8, 0x66)},                   // a field the model lost
            {0xB, 0, 4, KovaTools::Bytes{8, 0, 0, 0}},
            {0xA, 0x200, 4, KovaTools::Bytes{7, 0, 0, 0}},
            {0xD, 0x80, 4, {}, {0x41}},
        };
        m_Writer.Add(0x1334, AI_C_uwTypeStoredMemory, KovaTools::MakeAiStoredMemory({instance}));
        // A stored block cut short.
        KovaTools::Bytes cut = KovaTools::MakeAiStoredMemory({instance});
        cut.erase(cut.end() - 3, cut.end());
        m_Writer.Add(0x1335, AI_C_uwTypeStoredMemory, cut);
        AiBlock b;
        b.trackMask = 0x3;
        b.modelKeys = {0x100, 0x101};
        b.tracks = {{0, 0}, {1, 0}};
        b.stored = true;
        b.storedKey = 0x1334;
        b.storedMask = 0x1;
        AddBlock(0x30, b);
        b.storedKey = 0x1335;
        AddBlock(0x31, b);
        Open();
        m_pBlock = LoadBlockKey(0x30);
        ASSERT_NE(m_pBlock, nullptr);
        m_pModel = AI_fn_pstGetLoadedModel(0x100);
        ASSERT_NE(m_pModel, nullptr);
    }
    AI_st_ObjectAI* m_pBlock = nullptr;
    AI_st_Model* m_pModel = nullptr;
};

// Stored fields the model no longer has, or does not store, are skipped;
// the others load. After-load initialisation gives the memory, a reset
// writes initial and stored values.
TEST_F(BlockMemory, StoredValuesLayOverTheResetMemory)
{
    ASSERT_NE(m_pBlock->m_stStored.m_apstSlots[0], nullptr);
    ASSERT_NE(m_pBlock->m_stStored.m_apstSlots[0], AI_fn_pStoredPending());
    EXPECT_EQ(m_pBlock->m_stStored.m_apstSlots[0]->m_ulCount, 3u);
    EXPECT_EQ(m_pBlock->m_stStored.m_apstSlots[1], nullptr);
    EXPECT_EQ(BIG_fn_lGetKeyOfObject(&m_pBlock->m_stStored), 0x1334u);
    EXPECT_EQ(m_pBlock->m_apMemory[0], nullptr);

    AI_fn_vInitTracksAfterLoad(m_pBlock);
    ASSERT_NE(m_pBlock->m_apMemory[0], nullptr);
    EXPECT_EQ(m_pBlock->m_alMemorySize[0], 16);
    EXPECT_EQ(m_pBlock->m_apMemory[1], nullptr);  // a model without object memory
    EXPECT_EQ(m_pBlock->m_ucExitModelCount, 1);
    AI_fn_vInitTracksAfterLoad(m_pBlock);
    EXPECT_EQ(m_pBlock->m_ucExitModelCount, 1);

    // Tracks changed by a run come back.
    m_pBlock->m_astTracks[0].m_ucState = 3;
    m_pBlock->m_astTracks[0].m_ucFlags = 0x31;
    m_pBlock->m_astTracks[0].m_ucNextState = 2;
    m_pBlock->m_astTracks[0].m_uwCondition = 4;
    m_pBlock->m_astTracks[0].m_ucDone = 1;
    m_pBlock->m_astTracks[0].m_ucSlot = 0x20;
    std::memset(m_pBlock->m_apMemory[0], 0xEE, 16);
    AI_fn_vResetObjectAI(m_pBlock, 0);
    for (u32 t = 0; t < m_pBlock->m_ucTrackCount; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(m_pBlock->m_astTracks[t].m_ucFlags, 0x8F);
        EXPECT_EQ(m_pBlock->m_astTracks[t].m_ucNextState, 255);
        EXPECT_EQ(m_pBlock->m_astTracks[t].m_ucState, m_pBlock->m_astTracks[t].m_ucInitialState);
        EXPECT_EQ(m_pBlock->m_astTracks[t].m_uwCondition, 0xFFFF);
        EXPECT_EQ(m_pBlock->m_astTracks[t].m_ucSlot & 0xF0, 0xF0);
        EXPECT_EQ(m_pBlock->m_astTracks[t].m_ucDone & 1, 0);
    }
    EXPECT_EQ(m_pBlock->m_ucDoneFlags & AI_C_ucDoneReset, AI_C_ucDoneReset);
    const u8* memory = m_pBlock->m_apMemory[0];
    EXPECT_EQ(Word(memory, 0), 7u);
    EXPECT_EQ(Word(memory, 4), 8u);
    EXPECT_EQ(Word(memory, 8), 5u);
    EXPECT_EQ(Word(memory, 12), Trov::PointerToCell(LoadedThing(0x41)));

    // Fill 2 keeps the level-2 field and lays the stored values over.
    std::memset(m_pBlock->m_apMemory[0], 0xEE, 16);
    AI_fn_vResetObjectAI(m_pBlock, 2);
    EXPECT_EQ(Word(memory, 0), 7u);
    EXPECT_EQ(Word(memory, 8), 0xEEEEEEEEu);
}

// Code words take what they name with a reference: the stored block's
// record counts it and the instances stay as they are.
TEST_F(BlockMemory, AReferenceToTheStoredBlockLeavesItsInstances)
{
    AI_st_StoredMemory* before = m_pBlock->m_stStored.m_apstSlots[0];
    AI_st_Model* naming = LoadModel(0x102);
    ASSERT_NE(naming, nullptr);
    EXPECT_EQ(m_pBlock->m_stStored.m_uwRefCount, 1);
    EXPECT_EQ(m_pBlock->m_stStored.m_apstSlots[0], before);
    AI_fn_vReleaseModel(naming);
}

TEST_F(BlockMemory, ADamagedStoredBlockLeavesNoInstance)
{
    ErrorLog log;
    AI_st_ObjectAI* p = LoadBlockKey(0x31);
    ASSERT_NE(p, nullptr);
    for (u32 i = 0; i < AI_C_ulModelSlots; ++i)
        EXPECT_EQ(p->m_stStored.m_apstSlots[i], nullptr) << i;
    EXPECT_EQ(log.Count("stored memory 0x00001335 refused"), 1u);
    EXPECT_EQ(p->m_ucModelCount, 2);
}

TEST_F(BlockMemory, TheSavesSeeSlotsDescriptorsAndStatics)
{
    AI_fn_vInitTracksAfterLoad(m_pBlock);
    AI_fn_vResetModelStatics(0);
    ASSERT_EQ(AI_fn_ulGetInstanceCount(m_pBlock), 2u);
    EXPECT_EQ(AI_fn_pstGetInstanceModel(m_pBlock, 0), m_pModel);
    EXPECT_EQ(AI_fn_pGetInstanceData(m_pBlock, 0), m_pBlock->m_apMemory[0]);
    EXPECT_EQ(AI_fn_pstGetInstanceModel(m_pBlock, 2), nullptr);
    ASSERT_EQ(AI_fn_ulGetModelVariableCount(m_pModel, false), 4u);
    ASSERT_EQ(AI_fn_ulGetModelVariableCount(m_pModel, true), 1u);
    AI_st_VariableInfo info{};
    ASSERT_TRUE(AI_fn_bGetModelVariable(m_pModel, false, 0, &info));
    EXPECT_EQ(info.m_ulId, 0xAu);
    EXPECT_EQ(info.m_ulOffset, 0u);
    EXPECT_EQ(info.m_ulSize, 4u);
    EXPECT_EQ(info.m_uwFlags, 0x1003);
    ASSERT_TRUE(AI_fn_bGetModelVariable(m_pModel, false, 3, &info));
    EXPECT_EQ(info.m_ulOffset, 12u);
    EXPECT_EQ(info.m_uwFlags, 0x0083);
    EXPECT_FALSE(AI_fn_bGetModelVariable(m_pModel, false, 4, &info));
    ASSERT_TRUE(AI_fn_bGetModelVariable(m_pModel, true, 0, &info));
    EXPECT_EQ(info.m_uwFlags, 0x1001);
    EXPECT_EQ(Word(AI_fn_pGetModelSharedValue(m_pModel, 0), 0), 9u);
    EXPECT_EQ(AI_fn_uwGetModelNumber(m_pModel), m_pModel->m_uwTableIndex);
    EXPECT_EQ(AI_fn_pstGetModel(AI_fn_uwGetModelNumber(m_pModel)), m_pModel);
}

TEST_F(BlockMemory, AClonedBlockOwnsItsCopies)
{
    AI_fn_vInitTracksAfterLoad(m_pBlock);
    AI_fn_vResetObjectAI(m_pBlock, 0);
    m_pBlock->m_ucPriority = 6;
    m_pBlock->m_astTracks[1].m_ucState = 4;
    AI_st_ObjectAI* c = AI_fn_pstCloneObjectAI(m_pBlock);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_ucTrackCount, m_pBlock->m_ucTrackCount);
    EXPECT_EQ(c->m_ucModelCount, 2);
    EXPECT_EQ(c->m_apstModels[0], m_pModel);
    EXPECT_EQ(m_pModel->m_wRefCount, 2);
    EXPECT_EQ(c->m_uwDefinedMask, m_pBlock->m_uwDefinedMask);
    EXPECT_EQ(c->m_uwRunningMask, m_pBlock->m_uwRunningMask);
    EXPECT_EQ(c->m_ucPriority, 6);
    EXPECT_EQ(c->m_astTracks[1].m_ucState, 4);
    EXPECT_EQ(c->m_ucPhase, u8(m_pBlock->m_ucPhase + 97));
    EXPECT_EQ(c->m_ucExitModelCount, 1);
    ASSERT_NE(c->m_apMemory[0], nullptr);
    EXPECT_NE(c->m_apMemory[0], m_pBlock->m_apMemory[0]);
    EXPECT_EQ(std::memcmp(c->m_apMemory[0], m_pBlock->m_apMemory[0], 16), 0);
    ASSERT_NE(c->m_stStored.m_apstSlots[0], nullptr);
    EXPECT_NE(c->m_stStored.m_apstSlots[0], m_pBlock->m_stStored.m_apstSlots[0]);
    EXPECT_EQ(c->m_stStored.m_apstSlots[0]->m_ulCount, 3u);
    // The clone resets to the same values on its own.
    std::memset(c->m_apMemory[0], 0, 16);
    AI_fn_vResetObjectAI(c, 0);
    EXPECT_EQ(Word(c->m_apMemory[0], 0), 7u);
    AI_fn_vFreeObjectAI(c);
    EXPECT_EQ(m_pModel->m_wRefCount, 1);
}

// The relink makes the target's slots the source's, in the source's order;
// stored values follow, with objects of the source map replaced by those at
// the same place of the target map.
TEST_F(BlockMemory, RelinkFollowsTheSourceAndItsMap)
{
    AI_st_Model* other = AI_fn_pstGetLoadedModel(0x101);
    AI_st_Model* extra = AI_fn_pstNewModel();
    AI_st_ObjectAI* target = AI_fn_pstNewObjectAI(AI_C_ucLoadedTracks);
    AI_fn_ucAddModel(target, extra, 0);
    AI_fn_ucAddModel(target, other, 0);

    // The source's stored reference names the second object of its group.
    u16 objects[4] = {};
    ENG_st_Array sourceMap{}, targetMap{};
    ENG_fn_bArrayPushPointer(&sourceMap, &objects[0]);
    ENG_fn_bArrayPushPointer(&sourceMap, &objects[1]);
    ENG_fn_bArrayPushPointer(&targetMap, &objects[2]);
    ENG_fn_bArrayPushPointer(&targetMap, &objects[3]);
    AI_st_StoredEntry* e = AI_fn_pStoredMemoryEntry(m_pBlock->m_stStored.m_apstSlots[0], 3, m_pModel->m_pstObjectDescriptor);
    ASSERT_NE(e, nullptr);
    e->m_unValue.m_pResource = &objects[1];

    EXPECT_EQ(AI_fn_sRelinkObjectAI(target, m_pBlock, &targetMap, &sourceMap), 1);
    ASSERT_EQ(target->m_ucModelCount, 2);
    EXPECT_EQ(target->m_apstModels[0], m_pModel);
    EXPECT_EQ(target->m_apstModels[1], other);
    EXPECT_EQ(target->m_uwDefinedMask, m_pBlock->m_uwDefinedMask);
    EXPECT_EQ(AI_fn_ucFindModel(target, extra), 255);
    ASSERT_NE(target->m_stStored.m_apstSlots[0], nullptr);
    const AI_st_StoredMemory* stored = target->m_stStored.m_apstSlots[0];
    EXPECT_EQ(stored->m_ulCount, 3u);
    const void* relinked = nullptr;
    for (u32 i = 0; i < stored->m_ulCount; ++i)
        if (stored->m_pstEntries[i].m_uwField == 3)
            relinked = stored->m_pstEntries[i].m_unValue.m_pResource;
    EXPECT_EQ(relinked, &objects[3]);
    // The source keeps its own value.
    EXPECT_EQ(e->m_unValue.m_pResource, &objects[1]);
    e->m_unValue.m_pResource = nullptr;

    AI_fn_vFreeObjectAI(target);
    ENG_fn_vArrayFree(&sourceMap);
    ENG_fn_vArrayFree(&targetMap);
}

// The game-object loader passes over a block by its skip: every byte and
// reference of the block, no request, and a block the reader refuses part
// way refused as a whole.
TEST_F(Blocks, TheSkipPassesOverExactlyTheBlock)
{
    struct Case {
        const char* name;
        AiBlock block;
        bool whole;
    };
    auto Make = [](u16 mask, std::vector<u32> keys, std::vector<KovaTools::AiBlockTrack> tracks) {
        AiBlock b;
        b.trackMask = mask;
        b.modelKeys = std::move(keys);
        b.tracks = std::move(tracks);
        return b;
    };
    AiBlock stored = Make(0x03, {0x100, 0x101}, {{0, 1}, {1, 2}});
    stored.stored = true;
    stored.storedKey = 0x200;
    stored.storedMask = 0x3;
    AiBlock longForm = Make(0x7FFF, {0x100}, {});
    longForm.tracks.assign(15, {0, 2});
    AiBlock tooManyModels = Make(0x01, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {{0, 1}});
    AiBlock keysMissing = Make(0x01, {0x100}, {{0, 1}});
    keysMissing.modelCount = 3;
    const std::vector<Case> cases = {
        {"short form", Make(0xA5, {0x100, 0x101}, {{0, 1}, {1, 2}, {0, 3}, {1, 4}}), true},
        {"long form", longForm, true},
        {"stored memory", stored, true},
        {"a track names a slot past the models", Make(0x01, {0x100}, {{1, 1}}), false},
        {"more models than slots", tooManyModels, false},
        {"fewer keys than models", keysMissing, false},
    };
    // Entries of a type whose callback only skips, noting where it ended.
    constexpr LOA_TypeId kTypeSkipped = 0x7A7B;
    static struct {
        bool overrun;
        u32 bytesLeft, referencesLeft;
    } s_end;
    LOA_fn_lRegisterType(
        [](s32 index, void*, u32, u32) -> void* {
            BIG_fn_ulOpenEntry(index);
            LOA_st_LoadBuffer* b = BIG_fn_pGetLoadBuffer();
            AI_fn_vSkipObjectAI(b);
            s_end = {LOA_fn_bIsOverrun(b) != 0, LOA_fn_ulRemaining(b),
                     LOA_fn_ulReferenceCount(b) - u32(b->m_lReferenceCursor)};
            return nullptr;
        },
        kTypeSkipped);
    u32 key = 0x40;
    for (const Case& c : cases)
        m_Writer.Add(key++, kTypeSkipped, KovaTools::MakeAiBlockEntry(c.block));
    Open();
    key = 0x40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_end = {true, 99, 99};
        Load(key++, 0);
        EXPECT_EQ(s_end.overrun, !c.whole);
        if (c.whole) {
            EXPECT_EQ(s_end.bytesLeft, 0u);
            EXPECT_EQ(s_end.referencesLeft, 0u);
        }
    }
    EXPECT_EQ(AI_fn_pstGetLoadedModel(0x100), nullptr) << "nothing was asked for";
}


// A model's count is signed and full at 32,767: a further holder goes
// without the model (no slot, no copy of the slot, no array) and the count
// stays where it was, never wrapping to negative, which the next release
// would take for the last. With room the holder takes it; letting go gives
// it back, and the last release still frees the model.
TEST_F(Blocks, AModelWhoseCountIsFullGetsNoFurtherHolder)
{
    struct Case {
        const char* what;
        // Holders the model has from the case before the one tried.
        s16 wBefore;
        // The holder tried: true when it holds the model; then let go.
        std::function<bool(AI_st_Model*, std::function<void()>&)> take;
    };
    const Case cases[] = {
        {"a slot of an object", 0,
         [](AI_st_Model* m, std::function<void()>& letGo) {
             AI_st_ObjectAI* p = AI_fn_pstNewObjectAI(AI_C_ucLoadedTracks);
             const u8 ucSlot = AI_fn_ucAddModel(p, m, 0);
             EXPECT_EQ(p->m_ucModelCount, ucSlot == AI_C_ucNoSlot ? 0 : 1);
             letGo = [p] { AI_fn_vFreeObjectAI(p); };
             return ucSlot == 0;
         }},
        {"the slot of an object copied", 1,
         [](AI_st_Model* m, std::function<void()>& letGo) {
             AI_st_ObjectAI* p = AI_fn_pstNewObjectAI(AI_C_ucLoadedTracks);
             EXPECT_EQ(AI_fn_ucAddModel(p, m, 0), 0);
             AI_st_ObjectAI* c = AI_fn_pstCloneObjectAI(p);
             EXPECT_NE(c, nullptr);
             letGo = [p, c] {
                 AI_fn_vFreeObjectAI(c);
                 AI_fn_vFreeObjectAI(p);
             };
             return c && c->m_apstModels[0] == m;
         }},
        {"an array of its structures", 0,
         [](AI_st_Model* m, std::function<void()>& letGo) {
             AI_st_Array* a = AI_fn_pNewArray(8, 0, AI_C_ucArrayStructures, m, 0);
             letGo = [a] { AI_fn_vFreeArray(a); };
             return a != nullptr;
         }},
    };
    for (const Case& c : cases) {
        for (const bool bFull : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.what << (bFull ? ", full" : ", with room"));
            const u32 ulModels = AI_fn_ulGetModelCount();
            AI_st_Model* m = AI_fn_pstNewModel();
            ASSERT_NE(m, nullptr);
            const s16 wStart = s16((bFull ? 0x7FFF : 0x7FFE) - c.wBefore);
            m->m_wRefCount = wStart;
            std::function<void()> letGo;
            EXPECT_EQ(c.take(m, letGo), !bFull);
            EXPECT_EQ(m->m_wRefCount, 0x7FFF);
            letGo();
            EXPECT_EQ(m->m_wRefCount, wStart) << "the other holders keep it";
            EXPECT_EQ(AI_fn_ulGetModelCount(), ulModels + 1);
            m->m_wRefCount = 1;
            AI_fn_vReleaseModel(m);
            EXPECT_EQ(AI_fn_ulGetModelCount(), ulModels) << "the last release frees it";
        }
    }
}

}  // namespace
}  // namespace kova_test
