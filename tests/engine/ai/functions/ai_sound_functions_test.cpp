// The sound functions through the typed call, against a sound context and
// sound components the test fills itself; what they hand to the binding's
// own work is its concern. Track volumes are read back from a started
// sound engine.
#include "engine/ai/functions/ai_sound_functions.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_containers.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_entry.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"
#include "engine/sound/snd_object_table.h"
#include "engine/sound/snd_bank_groups.h"
#include "engine/sound/snd_mix_presets.h"
#include "engine/sound/snd_sound.h"
#include "engine/ai/ai_script_names.h"
#include "engine/ai/ai_services.h"
#include "engine/ai/functions/ai_record_kinds.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_module_records.h"
#include "tests/engine/ai/functions/ai_engine_call.h"
#include "tests/engine/ai/functions/ai_loaded_objects.h"
#include "tests/engine/world/gao_test_object.h"
#include "tests/engine/sound/snd_sound_object_maker.h"
#include "tests/engine/sound/snd_started_fixture.h"

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace kova_test {
namespace {

using C = EngineCall;

// An object with a sound component (identity flags 0x800000 and 0x100).
struct SoundObject {
    GAO_st_GameObject* m_pObject;
    GAO_st_ExtendedBlock m_Extended;
    SND_st_ObjectSoundComponent m_Component;
};

class SoundFunctions : public EngineCallTest {
protected:
    void SetUp() override
    {
        EngineCallTest::SetUp();
        m_Lines.m_ucLineCount = 4;
        for (u32 i = 0; i < SND_C_ulReverbPresetCount; ++i)
            m_Lines.m_astReverbPresets[i] = SND_st_EnvironmentPreset{.m_ulEffectId = 100 + i, .m_ulPriority = i % 4, .m_szName = {}};
        m_Context.m_ucReady = 1;
        m_Context.m_ucStarted = 1;
        m_Context.m_lCurrentReverbPreset = SND_C_lNoReverbPreset;
        m_Context.m_lPendingReverbPreset = SND_C_lNoReverbPreset;
        g_pstVolumeLines = &m_Lines;
        g_pstSoundContext = &m_Context;
        m_ulSoundMemoryBefore = SND_fn_ulGetSoundMemoryCount();
    }
    void TearDown() override
    {
        g_pstSoundContext = nullptr;
        g_pstVolumeLines = nullptr;
        g_pulNextTrackedId = nullptr;
        // A selected effect makes the mixer's manager, whose allocation starts
        // the sound engine's memory hooks and with them Trov (which mounts the
        // file system): all three go with the test that made them.
        if (SND_fn_ulGetSoundMemoryCount() > m_ulSoundMemoryBefore) {
            SND_fn_vToolFree();
            Uninit();
        }
        for (GAO_st_GameObject* o : m_StoreObjects)
            FreeStoreObject(o);
        for (SND_st_BankGroup* g : m_Banks) {
            g->m_stEntries = ENG_st_Array{};
            SND_fn_vReleaseBankGroup(g);
        }
        EngineCallTest::TearDown();
    }
    std::vector<GAO_st_GameObject*> m_StoreObjects;
    std::vector<SND_st_BankGroup*> m_Banks;
    // Records that travel in cells live in the Trov arena; the object lives
    // in the store.
    SoundObject& NewSoundObject()
    {
        SoundObject* p = Call().Block(std::vector<SoundObject>{SoundObject{}});
        p->m_pObject = NewStoreObject();
        m_StoreObjects.push_back(p->m_pObject);
        p->m_pObject->m_ulIdentityFlags = GAO_C_ulSound | GAO_C_ulExtended;
        p->m_pObject->m_pstExtended = &p->m_Extended;
        p->m_Extended.m_pstSound = &p->m_Component;
        return *p;
    }
    // A bank group of entries {index, event editor id}: index 255 is a blank,
    // editor id -1 names no event; a group not ready shows no entries.
    struct BankEntry {
        u8 ucIndex;
        u32 ulEditorId;
    };
    SND_st_BankGroup* NewBank(const std::vector<BankEntry>& entries, u8 ucNotReady = 0)
    {
        std::vector<SND_st_BankGroupEntry*> apEntries;
        for (const BankEntry& b : entries) {
            SND_st_EventReference stEvent{};
            stEvent.m_ulEditorId = b.ulEditorId;
            SND_st_BankGroupEntry stEntry{};
            stEntry.m_ucIndex = b.ucIndex;
            stEntry.m_pstEvent = Call().Records(std::vector<SND_st_EventReference>{stEvent});
            apEntries.push_back(Call().Records(std::vector<SND_st_BankGroupEntry>{stEntry}));
        }
        // A group the engine made (a script names no other), holding the
        // test's entries until the fixture takes them back.
        SND_st_BankGroup* g = SND_fn_pstNewBankGroup();
        EXPECT_NE(g, nullptr);
        if (!g)
            return nullptr;
        g->m_uwRefCount = 1;
        g->m_ucNotReady = ucNotReady;
        g->m_stEntries.m_pData = apEntries.empty() ? nullptr : Call().Records(apEntries);
        g->m_stEntries.m_ulCapacity = g->m_stEntries.m_ulCount = u32(apEntries.size());
        m_Banks.push_back(g);
        return g;
    }
    GAO_st_GameObject* NewBareObject() { return Call().Block(std::vector<GAO_st_GameObject>{GAO_st_GameObject{}}); }
    CallResult Run(u16 uwId, const std::vector<u32>& cells, GAO_st_GameObject* pCurrent = nullptr)
    {
        return Call()(uwId, AI_C_ucKindWord, cells, pCurrent);
    }

    SND_st_VolumeLines m_Lines{};
    SND_st_SoundContext m_Context{};
    u32 m_ulSoundMemoryBefore = 0;
};

// Mix presets are handles the context's slots keep past the call; every
// preset the engine has is loaded, so the loader's table tells a live one.
class MixPresetFunctions : public SoundFunctions {
protected:
    void SetUp() override
    {
        SoundFunctions::SetUp();
        m_Loaded.Start({AI_C_uwTypeMixPreset, AI_C_uwTypeMixPreset, AI_C_uwTypeMixPreset});
    }
    void TearDown() override
    {
        SND_fn_vReleaseMixPresets(&m_Context);
        m_Loaded.Stop();
        SoundFunctions::TearDown();
    }
    // A preset of priority 2 with the loader's one reference, loaded as entry n.
    static SND_st_MixPreset* LoadedPreset(u32 n)
    {
        auto* p = static_cast<SND_st_MixPreset*>(ENG_fn_pAlignedAlloc16(sizeof(SND_st_MixPreset)));
        std::memset(static_cast<void*>(p), 0, sizeof *p);
        p->m_uwReferenceCount = 1;
        p->m_ucPriority = 2;
        p->m_ucFlags = 1;
        LoadedObjects::Record(n, p);
        return p;
    }

    LoadedObjects m_Loaded;
};

// A number that names no loaded preset, or a preset freed before the call,
// reaches no slot through any preset id; a loaded one goes through all of
// them, and the slot's own reference keeps it past its owner's release
// until the slots are let go.
TEST_F(MixPresetFunctions, OnlyALoadedPresetReachesTheSlotsWhichHoldItPastItsOwner)
{
    struct Case {
        const char* szWhat;
        bool bFreed;
        u32 ulForged;
        bool bLive;
    };
    const u32 kFade = C::Float(0.5f);
    u32 n = 0;
    for (const Case& c : {Case{"a forged number", false, 0x12340, false}, Case{"a preset freed before the call", true, 0, false},
                          Case{"a loaded preset", false, 0, true}}) {
        SND_st_MixPreset* p = LoadedPreset(n++);
        const u32 ulCell = c.ulForged ? c.ulForged : C::Cell(p);
        if (c.bFreed)
            SND_fn_vReleaseMixPreset(p);
        Run(752, {ulCell, kFade, 0, C::Float(-1.0f), kFade, 0});
        EXPECT_EQ(m_Context.m_apstMixPresets[2], c.bLive ? p : nullptr) << c.szWhat;
        Run(767, {ulCell, kFade, 0});
        if (c.bLive) {
            EXPECT_EQ(p->m_ucSuspended, 1) << c.szWhat;
        }
        Run(768, {ulCell, kFade, 0});
        if (c.bLive) {
            EXPECT_EQ(p->m_ucSuspended, 0) << c.szWhat;
        }
        Run(766, {ulCell});
        EXPECT_EQ(m_Context.m_apstMixPresets[2], nullptr) << c.szWhat;
        Run(798, {ulCell, kFade, 0});
        EXPECT_EQ(m_Context.m_apstMixPresets[2], c.bLive ? p : nullptr) << c.szWhat;
        if (!c.bFreed)
            SND_fn_vReleaseMixPreset(p);  // the owner goes
        if (c.bLive) {
            EXPECT_EQ(p->m_uwReferenceCount, 1) << "the slot's reference";
            SND_fn_vExpireMixPresets(&m_Context, 1.0e9);  // an unlimited preset stays
            EXPECT_EQ(m_Context.m_apstMixPresets[2], p);
        }
        SND_fn_vReleaseMixPresets(&m_Context);
    }
}

// A preset a script named is let go by the loader, and another preset is
// loaded at its address: the number the script kept names the freed one and
// reaches no slot, until the engine gives a script the later preset there
// (as a memory reset does with what a field names).
TEST_F(MixPresetFunctions, AKeptPresetNumberNamesNoLaterPresetAtItsAddress)
{
    const u32 kFade = C::Float(0.5f);
    SND_st_MixPreset* p = LoadedPreset(0);
    const u32 ulKept = C::Cell(p);
    Run(752, {ulKept, kFade, 0, C::Float(-1.0f), kFade, 0});
    ASSERT_EQ(m_Context.m_apstMixPresets[2], p);
    SND_fn_vReleaseMixPresets(&m_Context);
    // The loader lets go of it and loads another preset in the same block.
    ASSERT_TRUE(BIG_fn_bForgetObject(p));
    LoadedObjects::Record(1, p);
    Run(752, {ulKept, kFade, 0, C::Float(-1.0f), kFade, 0});
    EXPECT_EQ(m_Context.m_apstMixPresets[2], nullptr) << "the kept number named the later preset";
    EXPECT_EQ(p->m_uwReferenceCount, 1) << "the later preset got a holder";
    AI_fn_vGivenToScripts(p);
    Run(752, {ulKept, kFade, 0, C::Float(-1.0f), kFade, 0});
    EXPECT_EQ(m_Context.m_apstMixPresets[2], p) << "the preset given to a script";
    SND_fn_vReleaseMixPresets(&m_Context);
    SND_fn_vReleaseMixPreset(p);
}

// Translated code reaches what a key names through the engine's services
// each time it runs, not through references written into its code: a
// preset a script named is let go and its key loaded again in the same
// block, and the number the services answer for the key is the live preset,
// which every preset function takes.
TEST_F(MixPresetFunctions, APresetTranslatedCodeReachesByItsKeyAfterAReloadIsTaken)
{
    const u32 kFade = C::Float(0.5f);
    SND_st_MixPreset* p = LoadedPreset(0);
    Run(752, {C::Cell(p), kFade, 0, C::Float(-1.0f), kFade, 0});
    ASSERT_EQ(m_Context.m_apstMixPresets[2], p);
    SND_fn_vReleaseMixPresets(&m_Context);
    ASSERT_TRUE(BIG_fn_bForgetObject(p));
    LoadedObjects::Record(0, p);  // the key's next load, in the same block
    void* pByKey = AI_fn_poGetEngineServices()->LoadedObject(0x700);
    ASSERT_EQ(pByKey, p);
    Run(752, {Trov::PointerToCell(pByKey), kFade, 0, C::Float(-1.0f), kFade, 0});
    EXPECT_EQ(m_Context.m_apstMixPresets[2], p) << "the key's live preset was refused";
    SND_fn_vReleaseMixPresets(&m_Context);
    SND_fn_vReleaseMixPreset(p);
}

// A group a script named is freed and the next group made lands at its
// address: the frame's record check, which every bank function's call asks,
// answers that the kept number names no group.
TEST_F(SoundFunctions, AKeptGroupNumberNamesNoLaterGroupAtItsAddress)
{
    SoundObject& self = NewSoundObject();
    SND_st_BankGroup* g = NewBank({{SND_C_ucBlankEntryIndex, 5}});
    ASSERT_NE(g, nullptr);
    const u32 ulKept = C::Cell(g);
    Run(711, {0, ulKept, C::Int(-1), 0}, self.m_pObject);
    ASSERT_TRUE(AI_RecordKind<SND_st_BankGroup>::IsLive(g));
    m_Banks.pop_back();
    g->m_stEntries = ENG_st_Array{};
    SND_fn_vReleaseBankGroup(g);
    std::vector<SND_st_BankGroup*> others;
    SND_st_BankGroup* pLater = nullptr;
    for (u32 i = 0; i < 64 && !pLater; ++i) {
        SND_st_BankGroup* h = SND_fn_pstNewBankGroup();
        ASSERT_NE(h, nullptr);
        h->m_uwRefCount = 1;
        if (Trov::PointerToCell(h) == ulKept)
            pLater = h;
        else
            others.push_back(h);
    }
    ASSERT_NE(pLater, nullptr) << "no later group was made at the freed one's address";
    EXPECT_FALSE(AI_RecordKind<SND_st_BankGroup>::IsLive(Trov::CellToPointer(ulKept)))
        << "the kept number named the later group";
    for (SND_st_BankGroup* h : others)
        SND_fn_vReleaseBankGroup(h);
    SND_fn_vReleaseBankGroup(pLater);
}

// Priorities of the presets above: preset n has priority n % 4.
TEST_F(SoundFunctions, EffectPresetsFollowTheirPriorities)
{
    struct Step {
        u16 uwId;
        u32 ulPreset;
    };
    struct Case {
        const char* szWhat;
        std::vector<Step> aSteps;
        s32 lCurrent;
        s32 lPending;
    };
    const Case cases[] = {
        {"the first selection becomes current", {{788, 2}}, 2, -1},
        {"preset 32 is no preset", {{788, 32}}, -1, -1},
        {"a higher priority pushes the current one to pending", {{788, 1}, {788, 3}}, 3, 1},
        {"an equal priority replaces the current one", {{788, 1}, {788, 5}}, 5, -1},
        {"a lower priority waits as pending", {{788, 3}, {788, 1}}, 3, 1},
        {"a lower pending one does not replace a higher pending one", {{788, 3}, {788, 2}, {788, 1}}, 3, 2},
        {"the release switches to the pending one", {{788, 3}, {788, 1}, {789, 0}}, 1, -1},
        {"the release without pending leaves none", {{788, 3}, {789, 0}}, -1, -1},
        {"the release without current does nothing", {{789, 0}}, -1, -1},
    };
    for (const Case& c : cases) {
        m_Context.m_lCurrentReverbPreset = SND_C_lNoReverbPreset;
        m_Context.m_lPendingReverbPreset = SND_C_lNoReverbPreset;
        for (const Step& s : c.aSteps)
            Run(s.uwId, s.uwId == 788 ? std::vector<u32>{s.ulPreset} : std::vector<u32>{});
        EXPECT_EQ(m_Context.m_lCurrentReverbPreset, c.lCurrent) << c.szWhat;
        EXPECT_EQ(m_Context.m_lPendingReverbPreset, c.lPending) << c.szWhat;
    }
}

TEST_F(SoundFunctions, EffectPresetsNeedSoundOn)
{
    m_Context.m_ucStarted = 0;
    Run(788, {2});
    EXPECT_EQ(m_Context.m_lCurrentReverbPreset, SND_C_lNoReverbPreset);
    m_Context.m_ucStarted = 1;
    m_Context.m_ucReady = 0;
    Run(788, {2});
    EXPECT_EQ(m_Context.m_lCurrentReverbPreset, SND_C_lNoReverbPreset);
}

TEST_F(SoundFunctions, ScriptCounterValueAndBytes)
{
    Run(795, {});
    EXPECT_EQ(m_Context.m_lScriptHoldCount, 0) << "the counter stays at 0";
    Run(714, {});
    Run(714, {});
    Run(795, {});
    EXPECT_EQ(m_Context.m_lScriptHoldCount, 1);

    Run(719, {C::Int(-7)});
    EXPECT_EQ(Run(720, {}).Int(), -7);

    const u32 last = SND_C_ulSoundCategories - 1;
    Run(728, {last, 0x1AB});
    EXPECT_EQ(m_Context.m_aucCategoryEnabled[last], 0xAB) << "the value's low 8 bits";
    EXPECT_EQ(Run(729, {last}).Word(), 0xABu);

    const SND_st_SoundContext before = m_Context;
    for (u32 index : {SND_C_ulSoundCategories, 1000u, 0xFFFFFFFFu}) {
        Run(728, {index, 5});
        EXPECT_EQ(std::memcmp(&before, &m_Context, sizeof before), 0) << "index " << index << " writes nothing";
        EXPECT_EQ(Run(729, {index}).Word(), 0u) << index;
    }
}

TEST_F(SoundFunctions, WithoutContextEveryValueIsItsDefault)
{
    g_pstSoundContext = nullptr;
    Run(714, {});
    Run(728, {0, 9});
    Run(788, {1});
    Call().ExpectAnswers({
        {720, AI_C_ucKindWord, {}, 0},
        {729, AI_C_ucKindWord, {0}, 0},
        {779, AI_C_ucKindWord, {}, 0},
        {762, AI_C_ucKindWord, {1, 2}, 0},
        {771, AI_C_ucKindWord, {1}, 0},
    });
    EXPECT_EQ(m_Context.m_lScriptHoldCount, 0);
    EXPECT_EQ(m_Context.m_aucCategoryEnabled[0], 0);
}

// Sound off: the context exists but has not started (or is not enabled).
TEST_F(SoundFunctions, WithSoundOffPlaysAnswerMinusOneAndQueriesTheirFailure)
{
    SoundObject& self = NewSoundObject();
    SoundObject& owner = NewSoundObject();
    SND_st_BankGroup* bank = NewBank({{0, 5}});
    for (u8 ucStarted : {0, 1}) {
        m_Context.m_ucStarted = ucStarted;
        m_Context.m_ucReady = ucStarted ? 0 : 1;
        const struct {
            u16 uwId;
            std::vector<u32> aulCells;
            u32 ulExpected;
        } rows[] = {
            {711, {0, C::Cell(bank), C::Int(-1), 0}, u32(-1)},
            {734, {0, 0, C::Int(-1), 0}, u32(-1)},
            {736, {0, 0, 0, C::Int(-1)}, u32(-1)},
            {744, {C::Object(owner.m_pObject), 0, 0, C::Int(-1), 0}, u32(-1)},
            {749, {0, 0, 5, C::Int(-1), 0}, u32(-1)},
            {712, {3}, 0},
            {703, {0}, C::Float(0.0f)},
            {705, {0}, C::Float(0.0f)},
            {721, {0, 0}, u32(-2)},
            {727, {3, C::Float(0.0f), 0}, 0},
            {730, {0, 0, C::Float(0.0f), 0}, 0},
        };
        for (const auto& r : rows)
            EXPECT_EQ(Run(r.uwId, r.aulCells, self.m_pObject).Word(), r.ulExpected)
                << "id " << r.uwId << " started " << int(ucStarted);
    }
}

TEST_F(SoundFunctions, ComponentSettingsAnswerTheirDefaultsWithoutComponent)
{
    GAO_st_GameObject* bare = NewBareObject();
    SoundObject& flagOnly = NewSoundObject();
    flagOnly.m_pObject->m_ulIdentityFlags = GAO_C_ulSound;  // no extended block
    for (GAO_st_GameObject* o : {bare, flagOnly.m_pObject}) {
        EXPECT_EQ(Run(737, {}, o).Int(), 30840);
        EXPECT_EQ(Run(738, {}, o).Int(), 30840);
        EXPECT_EQ(Run(739, {}, o).Float(), 0.0f);
        EXPECT_EQ(Run(740, {}, o).Float(), 0.0f);
    }
    EXPECT_EQ(Run(757, {}).Int(), 30840);
}

TEST_F(SoundFunctions, ANewComponentHasNoMarkerAndParametersStayInTheirBlock)
{
    SoundObject& self = NewSoundObject();
    SND_st_ObjectSoundComponent* pNew = SND_fn_pstCreateObjectSoundComponent();
    self.m_Extended.m_pstSound = pNew;
    EXPECT_EQ(Run(737, {}, self.m_pObject).Int(), 0x7878);
    EXPECT_EQ(Run(738, {}, self.m_pObject).Int(), 0x7878);
    Run(758, {C::Bool(true)}, self.m_pObject);
    ASSERT_NE(pNew->m_pstParameters, nullptr);
    // Indexes outside 0 to 7 write nothing.
    for (u32 ulIndex : {3u, 8u, u32(-1)}) {
        Run(755, {ulIndex, 77}, self.m_pObject);
        Run(756, {ulIndex, 0x101}, self.m_pObject);
    }
    SND_st_ObjectSoundParameters stExpected{};
    stExpected.m_aulValues[3] = 77;
    stExpected.m_aucFlags[3] = 1;
    EXPECT_EQ(std::memcmp(pNew->m_pstParameters, &stExpected, sizeof stExpected), 0);
    SND_fn_vReleaseObjectSoundComponent(pNew);
}

TEST_F(SoundFunctions, ObjectFlagTogglesOnlyItsBit)
{
    SoundObject& self = NewSoundObject();
    self.m_Component.m_ulFlags = SND_C_ulComponentActions | SND_C_ulComponentTenSlots;
    Run(794, {C::Bool(true)}, self.m_pObject);
    EXPECT_EQ(self.m_Component.m_ulFlags, SND_C_ulComponentActions | SND_C_ulComponentTenSlots | SND_C_ulComponentScriptFlag);
    Run(794, {C::Bool(false)}, self.m_pObject);
    EXPECT_EQ(self.m_Component.m_ulFlags, SND_C_ulComponentActions | SND_C_ulComponentTenSlots);

    GAO_st_GameObject* bare = NewBareObject();
    Run(794, {C::Bool(true)}, bare);  // no component: nothing to set
    EXPECT_EQ(bare->m_ulIdentityFlags, 0u);
}

TEST_F(SoundFunctions, AnOwnerWithoutSoundIdentityIsRefused)
{
    SoundObject& self = NewSoundObject();
    self.m_Component.m_ulFlags = SND_C_ulComponentTenSlots;
    self.m_Component.m_lExclusiveRequest = 42;
    SoundObject& owner = NewSoundObject();
    owner.m_pObject->m_ulIdentityFlags = GAO_C_ulExtended;
    const SND_st_ObjectSoundComponent before = self.m_Component;
    EXPECT_EQ(Run(744, {C::Object(owner.m_pObject), 0, 0, C::Int(-1), 0}, self.m_pObject).Int(), -1);
    EXPECT_EQ(std::memcmp(&before, &self.m_Component, sizeof before), 0);
    EXPECT_EQ(self.m_pObject->m_ulIdentityFlags, GAO_C_ulSound | GAO_C_ulExtended);
    EXPECT_EQ(Run(744, {C::Object(nullptr), 0, 0, C::Int(-1), 0}, self.m_pObject).Int(), -1);
}

TEST_F(SoundFunctions, BankPlaysRefuseMissingDisabledAndEmptyEntries)
{
    SoundObject& self = NewSoundObject();
    const std::vector<BankEntry> entries = {{SND_C_ucBlankEntryIndex, 5}, {1, 0xFFFFFFFFu}, {2, 5}};
    const SND_st_BankGroup* bank = NewBank(entries);
    const SND_st_BankGroup* notReady = NewBank(entries, 1);
    const struct {
        const char* szWhat;
        u32 ulEntry;
        const SND_st_BankGroup* pBank;
    } rows[] = {
        {"no bank", 0, nullptr},      {"blank entry", 0, bank},            {"entry without event", 1, bank},
        {"past the count", 3, bank}, {"group not ready", 2, notReady},
    };
    for (const auto& r : rows)
        EXPECT_EQ(Run(711, {r.ulEntry, C::Cell(r.pBank), C::Int(-1), 0}, self.m_pObject).Int(), -1) << r.szWhat;
}

TEST_F(SoundFunctions, TrackingTakesTheNextNumber)
{
    g_pstObjectSoundTable = SND_fn_pstCreateObjectSoundTable();
    SoundObject& self = NewSoundObject();
    EXPECT_EQ(Run(779, {}, self.m_pObject).Int(), 0) << "no tracking counter";
    u32 ulNextId = 7;
    g_pulNextTrackedId = &ulNextId;
    EXPECT_EQ(Run(779, {}, self.m_pObject).Int(), 7);
    EXPECT_EQ(Run(779, {}, self.m_pObject).Int(), 8);  // tracked already: keeps its record
    EXPECT_EQ(Run(779, {}, NewSoundObject().m_pObject).Int(), 9);
    EXPECT_EQ(Run(779, {}, NewSoundObject().m_pObject).Int(), 10);
    EXPECT_EQ(Run(779, {}, NewSoundObject().m_pObject).Int(), 0) << "a fourth record";
    EXPECT_EQ(g_pstObjectSoundTable->m_ulTrackedCount, 3u);
    m_Context.m_ucReady = 0;
    const u32 ulBefore = ulNextId;
    EXPECT_EQ(Run(779, {}, self.m_pObject).Int(), 0) << "sound not ready";
    EXPECT_EQ(ulNextId, ulBefore);
    SND_fn_vDestroyObjectSoundTable(g_pstObjectSoundTable);
    g_pstObjectSoundTable = nullptr;
}

// Plays of group entries on the started sound engine: the fixture's group
// holds one entry playing kPlayEvent on line 0 and channel 2, in slot 0 of
// both the current object and another one.
class EntryPlayFunctions : public StartedSoundTest {
protected:
    static constexpr u8 kChannel = 2;
    void SetUp() override
    {
        StartedSoundTest::SetUp();
        if (HasFatalFailure())
            return;
        Start();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(SND_fn_bRequestBankLoad(0x91));
        LoadBanks();
        g_pstVolumeLines->m_ucChannelCount = 3;
        g_pstVolumeLines->m_astChannels[kChannel].m_ucLimit = 4;
        m_pGroup = NewGroup(1, kPlayEvent, kChannel);
        ASSERT_NE(m_pGroup, nullptr);
        for (GAO_st_GameObject* o : {m_pCurrent, m_pOwner}) {
            SoundObjectMaker::Component(o)->m_pstBankGroup = m_pGroup;
            ++m_pGroup->m_uwRefCount;
        }
        m_Context.Make();
        m_bMade = true;
    }
    void TearDown() override
    {
        if (m_bMade) {
            SND_fn_lStopAllVolumeLines(g_pstSoundContext);
            m_Context.Undo();
            m_pObjects.reset();
            SND_fn_vReleaseBankGroup(m_pGroup);
            UnloadBanks({0x91});
        }
        StartedSoundTest::TearDown();
    }

    // Freed by the fixture's end too when the set-up stops early.
    std::unique_ptr<SoundObjectMaker> m_pObjects = std::make_unique<SoundObjectMaker>();
    GAO_st_GameObject* m_pCurrent = m_pObjects->New();
    GAO_st_GameObject* m_pOwner = m_pObjects->New();
    SND_st_BankGroup* m_pGroup = nullptr;
    EngineCallContext m_Context;
    bool m_bMade = false;
};

// Every play goes on the entry's channel; a flags cell with its low byte
// set plays without the current object's position (the record keeps no
// object then), higher bits alone do not.
TEST_F(EntryPlayFunctions, PlaysTakeTheEntrysChannelAndTheFlagsLowByte)
{
    const struct {
        const char* szWhat;
        u16 uwId;
        std::vector<u32> aulCells;
        bool bWithObject;
    } rows[] = {
        {"another object's entry", 744, {C::Object(m_pOwner), 0, 0, C::Int(-1), 0}, true},
        {"another object's entry without position", 744, {C::Object(m_pOwner), 0, 0, C::Int(-1), 1}, false},
        {"a bank's entry, flags above the low byte", 711, {0, C::Cell(m_pGroup), C::Int(-1), 0x100}, true},
        {"a bank's entry without position", 711, {0, C::Cell(m_pGroup), C::Int(-1), 0x101}, false},
        {"the object's own entry without position", 734, {0, 0, C::Int(-1), 0x01}, false},
    };
    for (const auto& r : rows) {
        const s32 lRequest = m_Context.Call()(r.uwId, AI_C_ucKindWord, r.aulCells, m_pCurrent).Int();
        ASSERT_NE(lRequest, -1) << r.szWhat;
        ASSERT_EQ(g_pstSoundContext->m_stPlayingRequests.m_ulCount, 1u) << r.szWhat;
        const SND_st_PlayingRequest& rec =
            ENG_fn_pArrayData<SND_st_PlayingRequest>(&g_pstSoundContext->m_stPlayingRequests)[0];
        EXPECT_EQ(rec.m_lRequest, lRequest) << r.szWhat;
        EXPECT_EQ(rec.m_ucChannel, kChannel) << r.szWhat;
        EXPECT_EQ(g_pstVolumeLines->m_astChannels[kChannel].m_ucCurrent, 1) << r.szWhat;
        EXPECT_EQ(rec.m_pstObject, r.bWithObject ? m_pCurrent : nullptr) << r.szWhat;
        SND_fn_lStopAllVolumeLines(g_pstSoundContext);
    }
}

// The sound engine started over a project with multitrack channels 3 and 5,
// whose per-track volume tables the mixer reads.
class TrackVolumeFunction : public StartedSoundTest {
protected:
    void SetUp() override
    {
        StartedSoundTest::SetUp();
        if (HasFatalFailure())
            return;
        KovaTools::VuskProject project;
        project.mttChannels = {{"music", 3}, {"ambience", 5}};
        Start(project);
        if (HasFatalFailure())
            return;
        m_Context.Make();
        m_bMade = true;
    }
    void TearDown() override
    {
        if (m_bMade)
            m_Context.Undo();
        StartedSoundTest::TearDown();
    }
    void Run(f32 fDb, s32 lChannel, s32 lTrack)
    {
        m_Context.Call()(716, AI_C_ucKindWord,
                         {C::Float(fDb), C::Float(0.5f), C::Int(0), C::Int(lChannel), C::Int(lTrack)}, nullptr);
    }
    // The channel's table in dB, as its 16.16 cells hold them.
    static std::vector<f32> Volumes(u32 ulChannel)
    {
        std::vector<f32> out;
        if (const sndCUIntArray* p = SND_fn_pGetMTTChannelVolume(ulChannel))
            for (u32 i = 0; i < p->GetCount(); ++i)
                out.push_back(f32(s32((*p)[i])) / 65536.0f);
        return out;
    }

    EngineCallContext m_Context;
    bool m_bMade = false;
};

// The fade goes only to multitrack voices that play; none plays here, so the
// table's volume is what is left to read.
TEST_F(TrackVolumeFunction, TheClampedVolumeReachesTheTrackOfItsChannel)
{
    ASSERT_TRUE(g_pstSoundContext->m_ucStarted && g_pstSoundContext->m_ucReady);
    ASSERT_TRUE(Volumes(3).empty() && Volumes(5).empty());
    const struct {
        const char* szWhat;
        f32 fDb;
        s32 lChannel, lTrack;
        bool bSoundOn;
        std::vector<f32> music, ambience;  // channels 3 and 5 after the call
    } aSteps[] = {
        {"track 2 of channel 5; the table grows", -6.0f, 5, 2, true, {}, {0.0f, 0.0f, -6.0f}},
        {"above 0 dB reaches as 0", 6.0f, 5, 2, true, {}, {0.0f, 0.0f, 0.0f}},
        {"below -96 dB reaches as -96", -200.0f, 3, 1, true, {0.0f, -96.0f}, {0.0f, 0.0f, 0.0f}},
        {"a fraction of a dB", -12.5f, 3, 0, true, {-12.5f, -96.0f}, {0.0f, 0.0f, 0.0f}},
        {"a channel the project lacks", -30.0f, 4, 0, true, {-12.5f, -96.0f}, {0.0f, 0.0f, 0.0f}},
        {"a negative track", -30.0f, 3, -1, true, {-12.5f, -96.0f}, {0.0f, 0.0f, 0.0f}},
        {"sound off", -30.0f, 3, 0, false, {-12.5f, -96.0f}, {0.0f, 0.0f, 0.0f}},
    };
    for (const auto& r : aSteps) {
        g_pstSoundContext->m_ucReady = r.bSoundOn ? 1 : 0;
        Run(r.fDb, r.lChannel, r.lTrack);
        g_pstSoundContext->m_ucReady = 1;
        EXPECT_EQ(Volumes(3), r.music) << r.szWhat;
        EXPECT_EQ(Volumes(5), r.ambience) << r.szWhat;
    }
}

// Volumes from scripts that no plain cast survives, through the track, the
// line offset and the line volume: NaN is silence, volumes hold at 0 dB and
// offsets at +96 dB, -inf is -96 dB; a fade time of no number is no fade.
TEST_F(TrackVolumeFunction, ScriptVolumesOfNoNumberOrPastFullScaleEndInRange)
{
    constexpr f32 kNaN = std::numeric_limits<f32>::quiet_NaN(), kInf = std::numeric_limits<f32>::infinity();
    const struct {
        const char* m_szName;
        f32 m_fDb;
        f32 m_fVolume, m_fOffset;  // heard
    } rows[] = {
        {"NaN", kNaN, -96.0f, -96.0f},         {"PlusInfinity", kInf, 0.0f, 96.0f},
        {"MinusInfinity", -kInf, -96.0f, -96.0f}, {"TenToTheTen", 1e10f, 0.0f, 96.0f},
        {"PlusTwentyDb", 20.0f, 0.0f, 20.0f},  {"MinusSixDb", -6.0f, -6.0f, -6.0f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.m_szName);
        Run(r.m_fDb, 3, 0);
        ASSERT_FALSE(Volumes(3).empty());
        EXPECT_EQ(Volumes(3)[0], r.m_fVolume);
        m_Context.Call()(716, AI_C_ucKindWord, {C::Float(r.m_fDb), C::Float(kNaN), C::Int(0), C::Int(5), C::Int(0)},
                         nullptr);
        ASSERT_FALSE(Volumes(5).empty());
        EXPECT_EQ(Volumes(5)[0], r.m_fVolume);

        m_Context.Call()(702, AI_C_ucKindWord, {C::Int(1), C::Float(r.m_fDb)}, nullptr);
        EXPECT_FLOAT_EQ(m_Context.Call()(703, AI_C_ucKindWord, {C::Int(1)}, nullptr).Float(), r.m_fOffset);

        for (const f32 fFade : {0.0f, kNaN}) {
            m_Context.Call()(704, AI_C_ucKindWord, {C::Int(1), C::Float(-30.0f), C::Float(0.0f), C::Int(0)}, nullptr);
            m_Context.Call()(704, AI_C_ucKindWord, {C::Int(1), C::Float(r.m_fDb), C::Float(fFade), C::Int(0)},
                             nullptr);
            EXPECT_FLOAT_EQ(m_Context.Call()(705, AI_C_ucKindWord, {C::Int(1)}, nullptr).Float(), r.m_fVolume)
                << "fade " << fFade;
        }
    }
}

}  // namespace
}  // namespace kova_test
