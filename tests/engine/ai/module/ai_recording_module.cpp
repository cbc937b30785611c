// An AI module for the engine's tests: it reports every call the engine makes
// of it through engine function 1 of the boot block's table, so a test sees
// what crossed the interface and in which order. Built twice: as it is, and
// with AI_RECORDING_NO_INTERFACE as a module whose entry answers null.
#include <cstdint>
#include <cstring>
#include <map>

#include "engine/ai/ai_module_interface.h"
#include "tests/engine/ai/module/ai_recording_events.h"

namespace {

AI_tdpfnEngineFunction* g_ppfnTable = nullptr;

void Report(const u32* pulCells)
{
    if (g_ppfnTable && g_ppfnTable[AI_C_uwRecordFunction])
        g_ppfnTable[AI_C_uwRecordFunction](nullptr, pulCells);
}

void Report(u32 ulEvent, u32 a = 0, u32 b = 0, u32 c = 0, u32 d = 0)
{
    const u32 aulCells[AI_C_ulRecordCells] = {ulEvent, a, b, c, d};
    Report(aulCells);
}

class Behaviour final : public AI_cl_Behaviour {
public:
    explicit Behaviour(u32 ulKey) : m_ulKey(ulKey) {}
    void Execute(u8 ucState, u8 ucExitCode, s32* plStateValue, u8*, GAO_st_GameObject*, u8 ucFresh) override
    {
        Report(AI_C_ulEventExecute, m_ulKey, ucState, u32(ucExitCode) | u32(ucFresh) << 8, u32(*plStateValue));
    }
    void Bind(u8*, AI_st_Model*) override { Report(AI_C_ulEventBind, m_ulKey); }

private:
    u32 m_ulKey;
};

class Interface final : public AI_cl_ModuleInterface {
public:
    AI_cl_Behaviour* GetBehaviour(u32 ulKey) override
    {
        Report(AI_C_ulEventBehaviour, ulKey);
        if (ulKey == AI_C_ulRefusedKey)
            return nullptr;
        Behaviour*& p = m_Behaviours[ulKey];
        if (!p)
            p = new Behaviour(ulKey);
        return p;
    }
    void Release() override
    {
        Report(AI_C_ulEventRelease);
        for (auto& [key, p] : m_Behaviours)
            delete p;
        m_Behaviours.clear();
    }
    void Frame() override { Report(AI_C_ulEventFrame); }

private:
    std::map<u32, Behaviour*> m_Behaviours;
};

Interface g_oInterface;

}  // namespace

extern "C" __attribute__((visibility("default"))) AI_cl_ModuleInterface* AI_BootDLL(const AI_st_BootBlock* pBlock)
{
    g_ppfnTable = reinterpret_cast<AI_tdpfnEngineFunction*>(std::uintptr_t(pBlock->m_ulFunctionTable));
    u32 aulCells[1 + sizeof(AI_st_BootBlock) / 4];
    aulCells[0] = AI_C_ulEventBoot;
    std::memcpy(aulCells + 1, pBlock, sizeof(AI_st_BootBlock));
    Report(aulCells);
#ifdef AI_RECORDING_NO_INTERFACE
    return nullptr;
#else
    return &g_oInterface;
#endif
}

// The sizes the test's recorder answers for the key (those of the model it
// loaded, unless the test says otherwise).
extern "C" __attribute__((visibility("default"))) bool AI_ModelSizes(u32 ulKey, u32* pulStatic, u32* pulObject)
{
    u32 aulAnswer[2] = {0, 0};
    const u32 aulCells[AI_C_ulRecordCells] = {AI_C_ulEventSizes, ulKey};
    if (!g_ppfnTable || !g_ppfnTable[AI_C_uwRecordFunction] || !g_ppfnTable[AI_C_uwRecordFunction](aulAnswer, aulCells))
        return false;
    *pulStatic = aulAnswer[0];
    *pulObject = aulAnswer[1];
    return true;
}
