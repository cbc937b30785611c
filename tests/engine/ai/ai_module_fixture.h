#pragma once
// The fixture of the AI module tests: the AI started as the engine starts it
// (with the online client's calls recorded), a big file for models, a
// temporary folder searched for the module, and what the recording test
// module reports (tests/engine/ai/module).
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/ai/ai_module.h"
#include "engine/ai/ai_tracks.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_world.h"
#include "tests/engine/world/gao_test_object.h"
#include "tests/engine/ai/ai_fixture.h"
#include "tests/engine/ai/module/ai_recording_events.h"

namespace kova_test {

using KovaTools::AiModel;

inline std::vector<std::vector<u32>>& Events()
{
    static std::vector<std::vector<u32>> s;
    return s;
}

// The sizes the module asks after are those of the model loaded under the key.
inline u32 RecordEvent(void* pResult, const u32* pulCells)
{
    const u32 n = pulCells[0] == AI_C_ulEventBoot ? 1 + sizeof(AI_st_BootBlock) / 4 : AI_C_ulRecordCells;
    Events().emplace_back(pulCells, pulCells + n);
    if (pulCells[0] != AI_C_ulEventSizes || !pResult)
        return 0;
    const AI_st_Model* m = AI_fn_pstGetLoadedModel(pulCells[1]);
    if (!m)
        return 0;
    const u32 aulSizes[2] = {m->m_ulStaticSize, m->m_ulObjectMemorySize};
    std::memcpy(pResult, aulSizes, sizeof aulSizes);
    return 1;
}

inline std::vector<u32> EventsOf(u32 ulEvent, u32 ulCell = 1)
{
    std::vector<u32> v;
    for (const auto& e : Events())
        if (e[0] == ulEvent)
            v.push_back(e.size() > ulCell ? e[ulCell] : 0);
    return v;
}

// What AI start-up asked of the online client.
struct OnlineRecord {
    std::string m_strId;
    std::string m_strLocale;
    const void* m_pLog = reinterpret_cast<const void*>(1);
    u32 m_ulAnswer = 0x10001;
    int m_iTracking = 0;
    int m_iDestroyed = 0;
};
inline OnlineRecord& Online()
{
    static OnlineRecord s;
    return s;
}
inline const AI_st_OnlineSeam kOnline{
    [](const Trov::String& oId, const Trov::String& oLocale, void* pLog) {
        Online().m_strId = oId.Text();
        Online().m_strLocale = oLocale.Text();
        Online().m_pLog = pLog;
        return Online().m_ulAnswer;
    },
    [] {
        ++Online().m_iTracking;
        return true;
    },
    [] { ++Online().m_iDestroyed; },
};

class AiModuleTest : public AiLoadTest {
protected:
    // The engine functions of the table: the recording module's report.
    virtual std::vector<AI_st_EngineFunctionPair> Functions() { return {{AI_C_uwRecordFunction, &RecordEvent}}; }

    void SetUp() override
    {
        AiLoadTest::SetUp();
        Events().clear();
        Online() = OnlineRecord{};
        m_Functions = Functions();
        AI_fn_vRegisterEngineFunctions(m_Functions.data(), u32(m_Functions.size()));
        AI_fn_vSetOnlineSeam(&kOnline);
        AI_fn_vInitAI();
        m_Folder = m_Root + "/modules/";
        std::filesystem::create_directories(m_Folder);
        AI_fn_vSetModuleFolder(m_Folder.c_str());
    }
    void TearDown() override
    {
        AI_fn_vCloseAI();
        for (auto it = m_Models.rbegin(); it != m_Models.rend(); ++it)
            AI_fn_vReleaseModel(*it);
        for (GAO_st_GameObject* o : m_Objects) {
            AI_fn_vFreeObjectAI(o->m_pstExtended->m_pstAI);
            ENG_fn_vAlignedFree16(o->m_pstExtended);
            FreeStoreObject(o);
        }
        WOR_g_CurrentWorld = nullptr;
        delete m_pWorld;
        AI_fn_vSetModuleFolder(nullptr);
        AI_fn_vSetOnlineSeam(nullptr);
        AI_fn_vRegisterEngineFunctions(nullptr, 0);
        AI_g_ulFrameCounter = 0;
        AiLoadTest::TearDown();
    }

    void Put(const std::string& name, const char* szFrom = KOVA_AI_RECORDING_MODULE)
    {
        std::filesystem::copy_file(szFrom, m_Folder + name, std::filesystem::copy_options::overwrite_existing);
    }
    // Start-up's search, then the load after the initial map.
    s32 SearchAndBoot(s32* plFound = nullptr)
    {
        char szPath[AI_C_ulModulePathSize];
        const s32 lFound = AI_fn_lFindAIDll(szPath);
        if (plFound)
            *plFound = lFound;
        AI_fn_vSetModuleFound(lFound != AI_C_lNoModule);
        return AI_fn_lLoadAndBootAIDll();
    }
    AI_st_Model* Loaded(u32 key)
    {
        AI_st_Model* m = LoadModel(key);
        EXPECT_NE(m, nullptr);
        m_Models.push_back(m);
        return m;
    }
    // Whether a module is mapped: the game maps a private copy of the file it
    // found, through /proc/self/fd.
    static bool ModuleMapped()
    {
        bool found = false;
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* p) {
                if (info->dlpi_name && std::strncmp(info->dlpi_name, "/proc/self/fd/", 14) == 0)
                    *static_cast<bool*>(p) = true;
                return 0;
            },
            &found);
        return found;
    }
    // An object running the model on one track, in the current world's AI
    // category.
    GAO_st_GameObject* ObjectInWorld(AI_st_Model* m)
    {
        GAO_st_GameObject* o = NewStoreObject();
        auto* e = ENG_fn_pNewZeroed16<GAO_st_ExtendedBlock>();
        o->m_ulIdentityFlags = GAO_C_ulAI | GAO_C_ulExtended;
        o->m_uwStateFlags = GAO_C_uwState0001;
        o->m_ulAIMask = 0xFFFFFFFFu;
        o->m_pstExtended = e;
        AI_st_ObjectAI* b = AI_fn_pstNewObjectAI(1);
        EXPECT_EQ(AI_fn_ucAddModel(b, m, 0), 0);
        b->m_uwDefinedMask = b->m_uwRunningMask = 1;
        b->m_astTracks[0] = AI_st_Track{0xF0, 0, 0, AI_C_ucTrackResetFlags, AI_C_uwNoCondition, 0, 0xFF, 0};
        e->m_pstAI = b;
        m_Objects.push_back(o);
        m_Slots.push_back(o);
        delete m_pWorld;
        m_pWorld = new WOR_st_World();
        WOR_st_ObjectArray& a = m_pWorld->m_stCategoryArray;
        a.m_ppObjects = reinterpret_cast<void**>(m_Slots.data());
        a.m_ulCapacity = u32(m_Slots.size());
        a.m_aulOffsets[GAO_C_eCategoryAI] = 0;
        a.m_aulCounts[GAO_C_eCategoryAI] = u32(m_Slots.size());
        WOR_g_CurrentWorld = m_pWorld;
        return o;
    }

    std::vector<AI_st_EngineFunctionPair> m_Functions;
    std::string m_Folder;
    std::vector<AI_st_Model*> m_Models;
    std::vector<GAO_st_GameObject*> m_Objects;
    std::vector<GAO_st_GameObject*> m_Slots;
    WOR_st_World* m_pWorld = nullptr;
};

}  // namespace kova_test
