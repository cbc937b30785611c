// The manager's start and stop, its master graph, the voice base's operation
// set and the renderer-wide settings. The singleton lives in the library's
// base because the upper half reaches it and it makes nothing else.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_manager.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_sound3d.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_mixer_tool.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_pitch_tool.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_stream_players.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_theme_channels.h"

#include <new>

namespace {

CToolManager* g_pToolManager = nullptr;

using ToolLock = SND_cl_ToolLockGuard;

void DestroyOutputRenderer(RDRenderer* pRenderer)
{
    // The cast holds because Init installs this function only together with an RDSound3D it has
    // created. A renderer from InstallRenderer brings its own destroy function.
    auto* pSound = static_cast<RDSound3D*>(pRenderer);
    RDSound3D::Destroy(&pSound);
}

}  // namespace

// Makes the manager on the first call, in memory from the sound allocator. When that fails the
// answer is null and the next call tries again. The object is not started by this; Init does that.
CToolManager* CToolManager::GetInstance()
{
    if (!g_pToolManager) {
        void* pMemory = SND_fn_pAlloc(sizeof(CToolManager), alignof(CToolManager));
        if (pMemory)
            g_pToolManager = new (pMemory) CToolManager();
    }
    return g_pToolManager;
}

void CToolManager::FreeInstance()
{
    CToolManager* pManager = g_pToolManager;
    if (!pManager)
        return;
    pManager->Uninit();
    // Uninit destroys the renderer only of a manager that was initialised. A renderer installed
    // but never started is still there and goes here.
    pManager->DestroyRenderer();
    g_pToolManager = nullptr;
    // The object was built with placement new, so its destructor is called by hand before the
    // memory goes back to the allocator.
    pManager->~CToolManager();
    SND_fn_vFree(pManager);
}

CToolManager* SND_fn_pGetToolManager()
{
    return CToolManager::GetInstance();
}

void SND_fn_vSetRetUserBusCallBack(SND_tdpfnUserBusCallBack pfnCallBack)
{
    // The sound lock is taken before anything of the manager is touched, the same order as in
    // SND_fn_vToolUpdate, where the tool lock comes second.
    SND_cl_SoundLockGuard lock;
    if (CToolManager* pManager = CToolManager::GetInstance())
        pManager->SetUserBusCallBack(pfnCallBack);
}

// Resets what a start fills in. The renderer is left alone on purpose, because one given to
// InstallRenderer before the start must survive until Init looks for it. Port -1 means not
// connected.
void CToolManager::InitDefaults()
{
    m_pMasterBus = nullptr;
    m_pMasterOutput = nullptr;
    m_lRendererPort = -1;
    m_ulReserved = 0;
    m_ulOutputFrequency = 0;
    m_rMasterLevel = SND_C_rOne;
    m_aulSpeakerLayout[0] = 1;
    m_aulSpeakerLayout[1] = 0;
    m_lstVoices.Clear();
}

void CToolManager::InstallRenderer(RDRenderer* pRenderer, SND_tdpfnDestroyRenderer pfnDestroy)
{
    ToolLock lock;
    // The renderer can be chosen only before the start; afterwards the master graph and the tracks
    // are tied to the one in use.
    if (m_ulInitialised)
        return;
    m_pRenderer = pRenderer;
    m_pfnDestroyRenderer = pfnDestroy;
}

void CToolManager::DestroyRenderer()
{
    RDRenderer* pRenderer = m_pRenderer;
    const SND_tdpfnDestroyRenderer pfnDestroy = m_pfnDestroyRenderer;
    // Both members are cleared before the destroy runs, so a second call finds nothing to destroy.
    // A renderer installed without a destroy function is only forgotten and stays with its owner.
    m_pRenderer = nullptr;
    m_pfnDestroyRenderer = nullptr;
    if (pRenderer && pfnDestroy)
        pfnDestroy(pRenderer);
}

void CToolManager::DestroyMasterGraph()
{
    // The renderer is disconnected before the tools go, or it would keep an input that no longer
    // exists. The tests let this run on a graph that Init built only in part.
    if (m_pMasterOutput && m_pRenderer && m_lRendererPort >= 0)
        m_pRenderer->Disconnect(m_lRendererPort);
    m_lRendererPort = -1;
    SND_fn_vDestroyTool(&m_pMasterBus);
    SND_fn_vDestroyTool(&m_pMasterOutput);
}

// Builds from the outside in: effects, renderer, voice base, master graph. It returns 0, or -1
// with the steps since the effect registration undone. The initialised flag is set last, so other
// methods see either a complete manager or none.
s32 CToolManager::Init(const SToolFormat& stFormat, const RD_st_StartParameters* pStart)
{
    ToolLock lock;
    if (m_ulInitialised)
        return -1;
    InitDefaults();
    m_CutVoices.clear();
    if (!SND_fn_bStartThemeChannels() || !SND_fn_bStartStreaming())
        return -1;

    if (SND_fn_lRegisterPrivateEffects(SND_fn_pGetPrivateEffectIds()) < 0) {
        SND_fn_vDisplayError(0, "Failed to register VUSK private effects.");
        return -1;
    }
    // A start that fails after the registration takes it back, so that the
    // next start can register again.
    auto fail = [] {
        SND_fn_vDestroyPrivateEffectChain();
        SND_fn_lUnregisterPrivateEffects(SND_fn_pGetPrivateEffectIds());
        return -1;
    };
    if (SND_fn_lCreatePrivateEffectChain() < 0) {
        SND_fn_vDisplayError(0, "Failed to create VUSK private effect chain.");
        return fail();
    }

    // A renderer installed beforehand is used as it is. If a later step fails it is destroyed all
    // the same, and the next start creates the default one.
    if (!m_pRenderer) {
        RDSound3D* pSound = nullptr;
        const RD_st_StartParameters stNoWindow = {nullptr};
        if (RDSound3D::Create(&pSound, stFormat, pStart ? pStart : &stNoWindow) != 0) {
            m_pRenderer = nullptr;
            return fail();
        }
        m_pRenderer = pSound;
        m_pfnDestroyRenderer = DestroyOutputRenderer;
    }

    if (!ResetVoiceBase()) {
        DestroyRenderer();
        return fail();
    }

    m_ulOutputFrequency = stFormat.m_ulFrequency;
    // The tools are made in the format the renderer reports, which need not be the one asked for.
    m_pRenderer->GetFormat(&m_stOutputFormat);

    // The bus feeds the master output and that feeds the renderer. The conditions run left to
    // right and stop at the first failure, so no step uses a tool that was not made.
    if (SND_fn_lCreateResamplerTool(&m_pMasterOutput, m_stOutputFormat) != 0 ||
        SND_fn_lCreateMixerTool(&m_pMasterBus, m_stOutputFormat) != 0 ||
        (m_lRendererPort = m_pRenderer->Connect(m_pMasterOutput)) < 0 || m_pMasterOutput->Connect(m_pMasterBus) < 0) {
        DestroyMasterGraph();
        SND_fn_vDeinitVoiceManager(&m_stVoiceBase);
        DestroyRenderer();
        return fail();
    }

    FollowSpeakerMode();
    m_ulInitialised = 1;
    return 0;
}

bool CToolManager::ResetVoiceBase()
{
    const u32 ulVoices = m_pRenderer->GetNbAudibleVoices();
    if (ulVoices == 0)
        SND_fn_vDisplayErrorEx(8, "Number of voices is set to \"0\" in your .ini file!", SND_C_ulErrorLevelError);
    // The old voices are stopped before the voice base is set up again with the renderer's present
    // voice count as its budget. A count of 0 is reported but still used.
    ShutdownVoices();
    SND_fn_vInitVoiceManager(&m_stVoiceBase);
    const SND_st_VoiceOperationsWithBudget stSetting = {SND_fn_pGetToolVoiceOperations(), ulVoices};
    return SND_fn_bSetVoiceOperationsWithBudget(&m_stVoiceBase, &stSetting);
}

// The players convert parameter blocks to the angles of speaker mode 3, to
// the stereo pan for any other mode.
void CToolManager::FollowSpeakerMode()
{
    const bool bAngles = m_pRenderer->GetSpeakerMode() == 3;
    // The pair becomes 3, 2 for speaker mode 3 and otherwise 1, 0, which is also what InitDefaults
    // sets.
    m_aulSpeakerLayout[0] = bAngles ? 3 : 1;
    m_aulSpeakerLayout[1] = bAngles ? 2 : 0;
}

void CToolManager::Uninit()
{
    {
        ToolLock lock;
        if (m_ulInitialised) {
            ShutdownVoices();
            // DestroyVoiceRecord takes its node out of the list, so each turn shortens it. The
            // records go before the graph and the renderer because releasing their tracks still
            // uses both.
            while (sndCListNode* pNode = m_lstVoices.GetHead())
                DestroyVoiceRecord(static_cast<SToolVoice*>(pNode->m_pData));
            DestroyMasterGraph();
            DestroyRenderer();
            m_ulInitialised = 0;
        }
    }
    // These steps run even when the manager was not initialised, and so clear up after a start
    // that failed halfway.
    SND_fn_vDestroyPrivateEffectChain();
    SND_fn_lUnregisterPrivateEffects(SND_fn_pGetPrivateEffectIds());
    SND_fn_vStopThemeChannels();
    SND_fn_vStopStreaming();
}

void CToolManager::ShutdownVoices()
{
    // Uninit and ResetVoiceBase can come here with the lock already held, so the tool lock must
    // allow the same thread to take it again.
    ToolLock lock;
    // What the voice base started would go on sounding with nobody left to
    // stop it: each of its voices is stopped first, and a voice mixed here
    // loses its player, so that its next poll finds it ended.
    for (sndCListNode* pNode = m_lstVoices.GetHead(); pNode; pNode = pNode->m_pNext) {
        auto* pVoice = static_cast<SToolVoice*>(pNode->m_pData);
        if (!pVoice->m_pManagedVoice)
            continue;
        SND_st_ManagedVoice* pManaged = pVoice->m_pManagedVoice;
        // The record itself stays in the list, because its owner still holds the pointer. It ends
        // with the owner's next update. Voices with no managed part are passed over and play on.
        pVoice->m_pManagedVoice = nullptr;
        SND_fn_vStopManagedVoice(&m_stVoiceBase, pManaged);
        if (pVoice->m_ulSoftware)
            ReleasePlayer(pVoice);
    }
    SND_fn_vDeinitVoiceManager(&m_stVoiceBase);
}

void CToolManager::Update()
{
    ToolLock lock;
    if (!m_ulInitialised)
        return;
    SND_fn_vUpdateVoiceManager(&m_stVoiceBase);
    m_pRenderer->Update();
}

namespace {

u64 CutKey(u32 ulType, u32 ulEditorId)
{
    // The type is widened before the shift, as shifting a 32-bit value by 32 is undefined. Type 2
    // with id 0x00030005 gives 0x0000000200030005.
    return u64(ulType) << 32 | ulEditorId;
}

}  // namespace

// Counts a cut voice for a resource and tells the caller whether to report it. The first call
// answers true and the second false, until the error display's forgetting count changes; then the
// next call answers true again.
bool CToolManager::NoteCutVoice(u32 ulType, u32 ulEditorId)
{
    ToolLock lock;
    try {
        const auto stFound = m_CutVoices.try_emplace(CutKey(ulType, ulEditorId), CutVoices{});
        CutVoices& rstVoices = stFound.first->second;
        // Adds 1 until the count reaches its largest value and 0 from then on, so it never wraps
        // to 0.
        rstVoices.m_ulVoices += rstVoices.m_ulVoices != 0xFFFFFFFFu;
        // Said again once the error display forgot what it said, as every
        // other fault is.
        const u32 ulForgettings = SND_fn_ulGetReportForgettings();
        const bool bSay = stFound.second || rstVoices.m_ulSaidAt != ulForgettings;
        rstVoices.m_ulSaidAt = ulForgettings;
        return bSay;
    } catch (const std::bad_alloc&) {
        // With no memory to remember the report, it is said rather than lost.
        return true;
    }
}

u32 CToolManager::GetCutVoiceCount(u32 ulType, u32 ulEditorId) const
{
    ToolLock lock;
    // A lookup with find adds no entry for a resource that was only asked about, which would make
    // NoteCutVoice miss its first report.
    const auto it = m_CutVoices.find(CutKey(ulType, ulEditorId));
    return it == m_CutVoices.end() ? 0 : it->second.m_ulVoices;
}

void CToolManager::SetDefaultRollOff(const _RollOffParam* pRollOff)
{
    ToolLock lock;
    // A setting made before the start is dropped and not kept for later; the same holds for the
    // other setters here.
    if (m_ulInitialised)
        m_pRenderer->SetDefaultRollOff(pRollOff);
}

void CToolManager::SetReverbEffect(u32 ulReverbId)
{
    ToolLock lock;
    if (m_ulInitialised)
        m_pRenderer->SetReverbEffect(ulReverbId);
}

u32 CToolManager::IsEaxSupported()
{
    ToolLock lock;
    return m_ulInitialised && m_pRenderer->IsEaxAvailable() ? 1 : 0;
}

s32 CToolManager::QueryRenderer(u32 ulValue)
{
    ToolLock lock;
    return m_ulInitialised ? m_pRenderer->Query35(ulValue) : 0;
}

void CToolManager::ActivateListener(const SND_st_MicrophoneData* pListener)
{
    ToolLock lock;
    if (m_ulInitialised)
        m_pRenderer->ActivateListener(pListener);
}

void CToolManager::SetListener(const SND_st_MicrophoneData* pListener)
{
    ToolLock lock;
    if (m_ulInitialised)
        m_pRenderer->SetListener(pListener);
}

void CToolManager::DeactivateListener()
{
    ToolLock lock;
    if (m_ulInitialised)
        m_pRenderer->DeactivateListener();
}

u32 CToolManager::SetSpeakerConfiguration(u32 ulMode)
{
    ToolLock lock;
    if (!m_ulInitialised)
        return 0;
    m_pRenderer->SetSpeakerMode(ulMode);
    return ApplyOptions();
}

// Stops the voices that run through the voice base, since this is rebuilt with the renderer's
// current voice count. The answer is 1 only when the speaker mode is 1, so 0 can mean another mode
// as well as no running manager.
u32 CToolManager::ApplyOptions()
{
    ToolLock lock;
    if (!m_ulInitialised)
        return 0;
    ResetVoiceBase();
    FollowSpeakerMode();
    return m_pRenderer->GetSpeakerMode() == 1 ? 1 : 0;
}

void CToolManager::ResetOptions()
{
    ToolLock lock;
    if (!m_ulInitialised)
        return;
    // The voice base is not rebuilt here, so sounding voices go on.
    m_pRenderer->SetSpeakerMode(1);
    FollowSpeakerMode();
}

f32 SND_fn_fGetOutputLatency()
{
    CToolManager* pManager = SND_fn_pGetToolManager();
    RDRenderer* pRenderer = pManager ? pManager->GetRenderer() : nullptr;
    return pRenderer ? SND_fn_fConvertRealTimeToFloatTime(pRenderer->GetLatency()) : 0.0f;
}
