#pragma once
// Software effects are plug-ins: a pair of creation and destruction callbacks
// under a numeric id. The registry hands out the ids (never reused), makes and
// destroys effects by id, and builds effect chains: ordered (id, creation
// argument) lists that voices refer to by handle.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_containers.h"

class CEffect;

// Answers of the registry and of the effects.
constexpr s32 SND_C_lEffectOk = 0;
constexpr s32 SND_C_lEffectFail = static_cast<s32>(0x80004005u);

// 0 and the new effect (null when out of memory).
using SND_tdpfnCreateEffect = s32 (*)(u32 ulArgument, CEffect** ppEffect);
// Destroys and frees the effect; 0.
using SND_tdpfnDestroyEffect = s32 (*)(u32 ulArgument, CEffect* pEffect);

struct SND_st_EffectCallbacks {
    SND_tdpfnCreateEffect m_pfnCreate;
    SND_tdpfnDestroyEffect m_pfnDestroy;
};

struct SND_st_EffectChainEntry {
    u32 m_ulEffectId;
    u32 m_ulArgument;
};

struct SND_st_EffectChain {
    u32 m_ulCapacity;
    u32 m_ulCount;
    SND_st_EffectChainEntry** m_ppEntries;  // each entry its own allocation
};
using VUSKFXCHAINHANDLE = SND_st_EffectChain*;

// A voice's effect chain description: the chain, per effect its on/off state
// and the parameters set on it, and what changed since it was last applied.
// A parameter's value in an entry's map: its type, then the value bytes.
struct SND_st_EffectParamValue {
    u8 m_ucType;
    u8 m_aucValue[8];
};
struct SND_st_EffectParamEntry {
    u8 m_ucActive;
    sndCMap* m_pParams;  // byte parameter id -> value; owned by whoever made it
};
struct SND_st_EffectChainDescription {
    sndCArray<SND_st_EffectChainEntry*> m_aChain;
    sndCArray<SND_st_EffectParamEntry> m_aParams;
    u32 m_ulChainChanged = 0;
    u32 m_ulParamsChanged = 0;
    u32 m_ulActiveChanged = 0;
};

class CEffectManager {
public:
    CEffectManager() = default;
    // Reports when effects are still registered, then frees every entry.
    ~CEffectManager();
    CEffectManager(const CEffectManager&) = delete;
    CEffectManager& operator=(const CEffectManager&) = delete;

    // The program's registry, made on first use.
    static CEffectManager& GetInstance();

    s32 RegisterEffect(const SND_st_EffectCallbacks* pCallbacks, u32* pulId);
    s32 UnregisterEffect(u32 ulId);
    bool IsEffectRegistered(u32 ulId);
    s32 CreateEffect(const SND_st_EffectChainEntry* pEntry, CEffect** ppEffect);
    // A null effect fails without a report.
    s32 DestroyEffect(const SND_st_EffectChainEntry* pEntry, CEffect* pEffect);
    u32 GetNextId() const { return m_ulNextId; }

private:
    // The callbacks of an id; null when it is not registered. An unregistered
    // id keeps its node with no callbacks: ids are never given again.
    SND_st_EffectCallbacks* Find(u32 ulId);

    sndCMap m_mapEffects;  // id -> SND_st_EffectCallbacks*
    u32 m_ulNextId = 0;
};

// Registers with the program's registry.
s32 SND_RegisterEffect(const SND_st_EffectCallbacks* pCallbacks, u32* pulId);

// The byte count is that of the pointer array. *pChain is null on failure.
s32 CreateEffectChain(u32 ulByteCount, const SND_st_EffectChainEntry* const* ppEntries, VUSKFXCHAINHANDLE* pChain);
// Frees the chain and clears the handle; a chain without entries fails
// without a report and is kept.
s32 DestroyEffectChain(VUSKFXCHAINHANDLE* pChain);

// The engine's own effects, registered at mixer start.
struct SND_st_PrivateEffectIds {
    u32 m_ulLowPass;
    u32 m_ulBandPass;
    u32 m_ulOcclusionFilter;
    u32 m_ulEmpty;
    // How many of the four are registered: the mixer's stop runs again when
    // the manager is freed, and must not take back what it already gave up.
    u8 m_ucRegistered;
};

// In that order, with the program's registry; stops at the first failure.
s32 SND_fn_lRegisterPrivateEffects(SND_st_PrivateEffectIds* pIds);
s32 SND_fn_lUnregisterPrivateEffects(SND_st_PrivateEffectIds* pIds);
// The ids the mixer registered (zero until then).
SND_st_PrivateEffectIds* SND_fn_pGetPrivateEffectIds();
// The chain every voice's effect host appends: the occlusion filter, then the
// low-pass.
s32 SND_fn_lCreatePrivateEffectChain();
void SND_fn_vDestroyPrivateEffectChain();
VUSKFXCHAINHANDLE SND_fn_hGetPrivateEffectChain();
