/*
 * Answers and logs calls made through the upper half's call table, so that lower half tests run
 * against data they set themselves. Constructing the fake copies the current table, points chosen
 * slots at the static functions of Calls and ResVoices, and installs the result; slots left alone
 * keep their previous functions. Those functions receive no context argument, so they reach the
 * fake's public maps, answers and logs through one file-wide pointer and check it for null before
 * use. Tests fill the maps first, drive the engine, then read the logs back. Archives are a
 * separate step with their own order of setup and teardown.
 */
#include "ExternLibs/Vusk/support/snd_fake_upper_half.h"

#include "ExternLibs/Vusk/support/snd_archive_device.h"
#include "ExternLibs/Vusk/support/snd_gated_files.h"

#include "tools/lib/trov_big_writer.h"
#include "trov/core/trov_text.h"
#include "trov/filesystem/trov_bigfile_device.h"
#include "trov/filesystem/trov_filesystem.h"
#include "trov/init/trov_init.h"

#include <cstring>

namespace snd_fake {

namespace {

// Set by the constructor and cleared by the destructor. A second fake built while one lives would
// take over the pointer, and destroying either would clear it for both.
FakeUpperHalf* g_pFake = nullptr;

}  // namespace

// The table's entries, each served by the installed fake.
struct Calls {
    static SND_cl_SoundArchive* GetBankDevice() { return g_pFake ? g_pFake->m_pBank.get() : nullptr; }
    static SND_cl_SoundArchive* GetStreamDevice() { return g_pFake ? g_pFake->m_pStream.get() : nullptr; }
    static void ComposePath(SND_cl_SoundArchive* pArchive, char* szBuffer, u32 ulSize, const char* szName,
                            u8 ucLocalised)
    {
        pArchive->ComposePath(szBuffer, ulSize, szName, ucLocalised);
    }
    static bool HasFile(SND_cl_SoundArchive* pArchive, const char* szPath)
    {
        // FindFile needs somewhere to write the index; the value is dropped because the caller
        // asks only about existence.
        u32 ulIndex = 0;
        return pArchive->FindFile(szPath, &ulIndex);
    }
    static bool FindFile(SND_cl_SoundArchive* pArchive, const char* szPath, u32* pulIndex)
    {
        return pArchive->FindFile(szPath, pulIndex);
    }
    static Trov::BigFileDevice* GetMountedArchive(SND_cl_SoundArchive* pArchive)
    {
        // The archive is itself the big-file device, so the answer is the same object seen through
        // its base class, or null until it is mounted.
        return pArchive->IsMounted() ? pArchive : nullptr;
    }
    static const char* GetArchiveFileName(SND_cl_SoundArchive* pArchive) { return pArchive->m_ArchiveFileName.c_str(); }
    // Answers -1 for a block that was never given a list, which differs from a composite with an
    // empty list: that one answers 0.
    static s32 GetReferenceCount(const _tdstBlockResourceMem* pRes)
    {
        if (!g_pFake)
            return -1;
        const auto found = g_pFake->m_References.find(pRes);
        return found != g_pFake->m_References.end() ? static_cast<s32>(found->second.size()) : -1;
    }
    static u32 GetReference(const _tdstBlockResourceMem* pRes, u32 ulIndex)
    {
        if (!g_pFake || !g_pFake->m_References.count(pRes))
            return 0;
        const std::vector<u32>& references = g_pFake->m_References.at(pRes);
        // An index past the end answers 0, the same as a block without a list. With two
        // references, indices 0 and 1 give entries and 2 gives 0.
        return ulIndex < references.size() ? references[ulIndex] : 0;
    }
    // Recognises an atomic object purely by address: the object behind the entry is compared with
    // the ones the fake owns and is not read, so an entry of some other kind is harmless here and
    // yields null.
    static const FakeUpperHalf::Atomic* FindAtomic(u32 ulEntry)
    {
        void* pObject = ulEntry ? SND_fn_rstGetUpperHalfCalls().m_pfnGetObject(ulEntry) : nullptr;
        if (pObject && g_pFake)
            for (const auto& p : g_pFake->m_Atomics)
                if (p.get() == pObject)
                    return p.get();
        return nullptr;
    }
    static u32 GetObjectId(u32 ulEntry)
    {
        // The fake's atomic objects carry the ids the tests give them.
        const FakeUpperHalf::Atomic* p = FindAtomic(ulEntry);
        // The fallback goes to the upper half's own table. The installed table has this very
        // function in that slot, so calling through it would recurse without end.
        return p ? p->m_ulId : SND_fn_stGetUpperHalfOwnCalls().m_pfnGetObjectId(ulEntry);
    }
    // The newest loaded atomic object of that id, with a reference.
    static u32 GetBinSndData(u32 ulKey, const void*)
    {
        if (!g_pFake)
            return 0;
        // Walks from the last added to the first. If id 7 was added twice and the later one is not
        // loaded, the earlier loaded one is answered; with both loaded, the later wins.
        for (auto it = g_pFake->m_Atomics.rbegin(); it != g_pFake->m_Atomics.rend(); ++it)
            if ((*it)->m_ulId == ulKey && (*it)->m_bLoaded) {
                SND_fn_rstGetUpperHalfCalls().m_pfnAddRef((*it)->m_ulEntry);
                return (*it)->m_ulEntry;
            }
        return 0;
    }
    // Two lookups in turn: first an object lying inside some atomic object's bytes, then an atomic
    // object itself. When the answer is null, *pulSize is left untouched, so callers must test the
    // pointer before using the size.
    static const u8* GetAtomicData(u32 ulEntry, u32* pulSize)
    {
        // A memory object registered inside an atomic object's data holds
        // the rest of those bytes.
        const void* pObject = ulEntry ? SND_fn_rstGetUpperHalfCalls().m_pfnGetObject(ulEntry) : nullptr;
        if (!g_pFake)
            return nullptr;
        for (const auto& atomic : g_pFake->m_Atomics) {
            const char* pBegin = atomic->m_Data.data();
            const char* pEnd = pBegin + atomic->m_Data.size();
            // Strictly inside the bytes: the first byte's address does not match. For 100 bytes of
            // data and an object at offset 40, the answer is that address with a size of 60. The
            // loaded flag plays no part in this case.
            if (pObject != atomic.get() && pObject > static_cast<const void*>(pBegin) &&
                pObject < static_cast<const void*>(pEnd)) {
                *pulSize = static_cast<u32>(pEnd - static_cast<const char*>(pObject));
                return static_cast<const u8*>(pObject);
            }
        }
        const FakeUpperHalf::Atomic* p = FindAtomic(ulEntry);
        if (!p || !p->m_bLoaded)
            return nullptr;
        *pulSize = static_cast<u32>(p->m_Data.size());
        return reinterpret_cast<const u8*>(p->m_Data.data());
    }
    static s32 GetDataLoadMode() { return g_pFake ? g_pFake->m_lDataLoadMode : 0; }
    static void Record(FakeUpperHalf::SoundCall call)
    {
        if (g_pFake)
            g_pFake->m_SoundCalls.push_back(std::move(call));
    }
    static SND_tdhSoundObjectType AddSoundObjectType(const SND_st_SoundObjectTypeCalls* pCalls, u32)
    {
        if (!g_pFake)
            return SND_C_hNoSoundObjectType;
        // The table is copied, and the handle is the count after the push, so the first type gets
        // 1.
        g_pFake->m_ObjectTypes.push_back(*pCalls);
        return static_cast<SND_tdhSoundObjectType>(g_pFake->m_ObjectTypes.size());
    }
    static void RemoveSoundObjectType(SND_tdhSoundObjectType hType)
    {
        // Removal is only logged. The entry stays in m_ObjectTypes, since erasing it would shift
        // the handles of later types.
        if (g_pFake)
            g_pFake->m_RemovedObjectTypes.push_back(hType);
    }
    static void ChangeTypeVolume(SND_tdhSoundObjectType hType, f32 fVolume, f32 fFade, u32 ulCurve)
    {
        // The braces follow the field order of SoundCall: name, object, type, event, request,
        // volume, fade, curve, values. A request of -1 means the call concerns none.
        Record({"type volume", nullptr, hType, 0, -1, fVolume, fFade, ulCurve, {}});
    }
    static s32 Play(void* pObject, SND_tdhSoundObjectType hType, u32 ulEvent, f32 fVolume, f32 fFade, u32 ulCurve)
    {
        if (!g_pFake)
            return SND_C_lNoRequest;
        // A failing play does not use up an id: a success, a failure and a success answer 100,
        // SND_C_lNoRequest and 101. The failed play is still logged, but does not mark its object
        // as playing.
        const s32 lRequest = g_pFake->m_bFailPlays ? SND_C_lNoRequest : g_pFake->m_lNextRequest++;
        if (lRequest != SND_C_lNoRequest)
            g_pFake->m_Playing[pObject] = true;
        Record({"play", pObject, hType, ulEvent, lRequest, fVolume, fFade, ulCurve, {}});
        return lRequest;
    }
    static void Stop(s32 lRequest, f32 fFade, u32 ulCurve)
    {
        // Logs the request without touching m_Playing, so the object still reads as playing until
        // the test changes the map.
        Record({"stop", nullptr, 0, 0, lRequest, 0.0f, fFade, ulCurve, {}});
    }
    static bool IsPlaying(void* pObject, SND_tdhSoundObjectType)
    {
        // The count test comes first because operator[] would insert an entry for an object that
        // was never played.
        return g_pFake && g_pFake->m_Playing.count(pObject) && g_pFake->m_Playing[pObject];
    }
    static void Pause(void* pObject, SND_tdhSoundObjectType hType, f32 fFade, u32 ulCurve)
    {
        Record({"pause", pObject, hType, 0, -1, 0.0f, fFade, ulCurve, {}});
    }
    static void Resume(void* pObject, SND_tdhSoundObjectType hType, f32 fFade, u32 ulCurve)
    {
        Record({"resume", pObject, hType, 0, -1, 0.0f, fFade, ulCurve, {}});
    }
    static void Kill(void* pObject, SND_tdhSoundObjectType hType, f32 fFade, u32 ulCurve, const u32* pulValues,
                     u32 ulCount)
    {
        // The values are copied into the log, so it does not depend on the caller's array after
        // the call. A null array is logged as an empty list, whatever the count says.
        Record({"kill", pObject, hType, 0, -1, 0.0f, fFade, ulCurve,
                pulValues ? std::vector<u32>(pulValues, pulValues + ulCount) : std::vector<u32>()});
    }
    static void Volume(void* pObject, SND_tdhSoundObjectType hType, f32 fVolume, f32 fFade, u32 ulCurve)
    {
        Record({"volume", pObject, hType, 0, -1, fVolume, fFade, ulCurve, {}});
    }
    static u32 GetEvent(s32 lEditorId)
    {
        if (!g_pFake)
            return 0;
        const auto it = g_pFake->m_Events.find(lEditorId);
        return it == g_pFake->m_Events.end() ? 0 : it->second;
    }
    // True only for an event added with the multitrack flag. On false neither output is written.
    static bool CheckEventType(u32 ulEvent, u32 ulMax, u32* pulEntries, u32* pulCount)
    {
        if (!g_pFake || !g_pFake->m_EventTracks.count(ulEvent) || !g_pFake->m_EventTracks[ulEvent].first)
            return false;
        const std::vector<u32>& tracks = g_pFake->m_EventTracks[ulEvent].second;
        u32 n = 0;
        // Copies at most ulMax tracks, and the count reports what was copied, not what exists:
        // five tracks with room for three give a count of 3.
        for (; n < tracks.size() && n < ulMax; ++n)
            pulEntries[n] = tracks[n];
        *pulCount = n;
        return true;
    }
    static f32 GetInaudibleDistance(void*, SND_tdhSoundObjectType, u32 ulEvent)
    {
        if (!g_pFake || !g_pFake->m_InaudibleDistances.count(ulEvent))
            return -1.0f;
        return g_pFake->m_InaudibleDistances[ulEvent];
    }
};

namespace {

// ---- the transition voice ----
struct ResVoices {
    static void Record(FakeUpperHalf::ResVoiceCall call)
    {
        if (FakeUpperHalf* pFake = FakeUpperHalf::Get())
            pFake->m_ResVoiceCalls.push_back(std::move(call));
    }
    static SND_st_ResVoice* Start(u32, u32 ulFirstPart, u32, const _SoundParam*, u32, s32, u32 ulPlayerValue,
                                  const SND_st_EffectChainDescription*)
    {
        FakeUpperHalf* pFake = FakeUpperHalf::Get();
        // Refusal is answered with a pointer whose bits are all set, not with null. It leaves no
        // log entry and keeps the previous player value, so "start" entries stand for accepted
        // starts.
        if (!pFake || pFake->m_bFailTransitionStart || !SND_fn_pstGetLoadedResource(ulFirstPart))
            return reinterpret_cast<SND_st_ResVoice*>(~uintptr_t(0));
        pFake->m_ulPlayerValue = ulPlayerValue;
        Record({"start", ulFirstPart, ulPlayerValue});
        return pFake->ResVoice();
    }
    static s32 Apply(SND_st_ResVoice*, const _SoundParam*, const SND_st_EffectChainDescription*)
    {
        Record({"apply"});
        return FakeUpperHalf::Get() ? FakeUpperHalf::Get()->m_lApplyAnswer : 0;
    }
    static s32 Next(SND_st_ResVoice*, u32 ulResource)
    {
        FakeUpperHalf* pFake = FakeUpperHalf::Get();
        // A refused part is answered before the log is written, which keeps it out of PartsQueued.
        if (!pFake || pFake->m_bRefuseNextPart || !SND_fn_pstGetLoadedResource(ulResource))
            return 0;
        Record({"next", ulResource});
        return 1;
    }
    static void Stop(SND_st_ResVoice*) { Record({"stop"}); }
    static s32 Flush(SND_st_ResVoice*, const SND_st_MarkerKey*)
    {
        Record({"flush"});
        return 1;
    }
    static s32 Markers(SND_st_ResVoice*, const SND_st_MarkerKey*)
    {
        Record({"markers"});
        return FakeUpperHalf::Get() ? FakeUpperHalf::Get()->m_lMarkersAnswer : 0;
    }
    // Not logged, unlike the voice's other calls. Time does not advance by itself: the test moves
    // it by setting m_fVoiceTime.
    static f32 Time(SND_st_ResVoice*) { return FakeUpperHalf::Get() ? FakeUpperHalf::Get()->m_fVoiceTime : -1.0f; }
    static void Pause(SND_st_ResVoice*) { Record({"pause"}); }
    static void Resume(SND_st_ResVoice*) { Record({"resume"}); }
    static void Resource(SND_st_ResVoice*, u32 ulResource) { Record({"resource", ulResource}); }
    static void Volume(SndReal rTarget, SndReal rDuration, u32 ulCurve, u32 ulTrack, u32 ulChannelId)
    {
        // The two zeros fill the resource and value fields, which a volume event does not use.
        Record({"volume", 0, 0, rTarget, rDuration, ulCurve, ulTrack, ulChannelId});
    }
    static f32 Duration(u32 ulResource)
    {
        FakeUpperHalf* pFake = FakeUpperHalf::Get();
        if (!pFake)
            return -1.0f;
        const auto it = pFake->m_Durations.find(ulResource);
        // An entry without a duration answers -1, so a duration of 0 set by the test stays
        // distinct from an unknown one.
        return it != pFake->m_Durations.end() ? it->second : -1.0f;
    }
};

}  // namespace

std::vector<FakeUpperHalf::ResVoiceCall> FakeUpperHalf::ResVoiceCallsNamed(const std::string& name) const
{
    std::vector<ResVoiceCall> found;
    for (const ResVoiceCall& call : m_ResVoiceCalls)
        if (call.m_Name == name)
            found.push_back(call);
    return found;
}

// Merges starts and successful nexts in call order: start 5, next 6, stop, start 7 gives 5, 6, 7.
std::vector<u32> FakeUpperHalf::PartsQueued() const
{
    std::vector<u32> parts;
    for (const ResVoiceCall& call : m_ResVoiceCalls)
        if (call.m_Name == "start" || call.m_Name == "next")
            parts.push_back(call.m_ulResource);
    return parts;
}

u32 FakeUpperHalf::AddComposite(u32 ulType, const std::vector<u32>& references)
{
    ResourceDescription resource;
    resource.m_ulType = ulType;
    const u32 ulEntry = AddResource(resource);
    // Keyed by the block rather than the entry, because the table's reference calls are handed a
    // block pointer.
    m_References[GetResource(ulEntry)] = references;
    return ulEntry;
}

// The members are built before this body runs, so the upper half scope already exists when its
// table is copied. The copy must come before the overrides, or the slots not listed here would be
// left without their functions.
FakeUpperHalf::FakeUpperHalf()
{
    g_pFake = this;
    // Any address the channels hand back unread.
    m_pResVoice = reinterpret_cast<SND_st_ResVoice*>(&m_lApplyAnswer);
    // Over the upper half's own table: what it does not serve here.
    SND_st_UpperHalfCalls calls = SND_fn_rstGetUpperHalfCalls();
    // A lambda without captures converts to a plain function pointer only if its return type
    // matches exactly, hence the explicit u8.
    calls.m_pfnGetLocalisedLoad = [] { return u8(0); };
    calls.m_pfnGetBankDevice = &Calls::GetBankDevice;
    calls.m_pfnGetStreamDevice = &Calls::GetStreamDevice;
    calls.m_pfnComposePath = &Calls::ComposePath;
    calls.m_pfnHasFile = &Calls::HasFile;
    calls.m_pfnFindFile = &Calls::FindFile;
    calls.m_pfnGetMountedArchive = &Calls::GetMountedArchive;
    calls.m_pfnGetArchiveFileName = &Calls::GetArchiveFileName;
    calls.m_pfnGetResourceReferenceCount = &Calls::GetReferenceCount;
    calls.m_pfnGetResourceReference = &Calls::GetReference;
    calls.m_pfnGetObjectId = &Calls::GetObjectId;
    calls.m_pfnGetAtomicData = &Calls::GetAtomicData;
    calls.m_pfnGetBinSndData = &Calls::GetBinSndData;
    calls.m_pfnGetProjectDataLoadMode = &Calls::GetDataLoadMode;
    calls.m_pfnGetResourceValue = &ResVoices::Duration;
    calls.m_pfnStartTransition = &ResVoices::Start;
    // Slot names and handlers differ here: ResVoiceSetNext is logged as "apply", while
    // SetNextTransition below is the one that queues a part and is logged as "next".
    calls.m_pfnResVoiceSetNext = &ResVoices::Apply;
    calls.m_pfnSetNextTransition = &ResVoices::Next;
    calls.m_pfnResVoiceStop = &ResVoices::Stop;
    calls.m_pfnResVoiceFlushMarkers = &ResVoices::Flush;
    // This slot is logged as "markers" and answers m_lMarkersAnswer.
    calls.m_pfnResourceTypeOp6 = &ResVoices::Markers;
    calls.m_pfnResVoiceGetTime = &ResVoices::Time;
    calls.m_pfnResVoicePause = &ResVoices::Pause;
    calls.m_pfnResVoiceResume = &ResVoices::Resume;
    calls.m_pfnResVoiceSetResource = &ResVoices::Resource;
    calls.m_pfnResVoiceSetParams = &ResVoices::Volume;
    calls.m_pfnAddSoundObjectType = &Calls::AddSoundObjectType;
    calls.m_pfnRemoveSoundObjectType = &Calls::RemoveSoundObjectType;
    calls.m_pfnChangeVolumeObjectTypeWithFade = &Calls::ChangeTypeVolume;
    calls.m_pfnSendSoundRequest = &Calls::Play;
    calls.m_pfnStopRequestWithFade = &Calls::Stop;
    calls.m_pfnIsSoundObjectPlaying = &Calls::IsPlaying;
    calls.m_pfnPauseSoundObjectWithFade = &Calls::Pause;
    calls.m_pfnResumeSoundObjectWithFade = &Calls::Resume;
    calls.m_pfnKillObjectWithFade = &Calls::Kill;
    calls.m_pfnChangeVolumeObjectWithFade = &Calls::Volume;
    calls.m_pfnGetSoundEventFromEditorId = &Calls::GetEvent;
    calls.m_pfnCheckSoundEventType = &Calls::CheckEventType;
    calls.m_pfnGetInaudibleDistance = &Calls::GetInaudibleDistance;
    SND_fn_vSetUpperHalfCalls(&calls);
}

FakeUpperHalf::~FakeUpperHalf()
{
    UnmountArchives();
    // Cleared before the members are destroyed, so a table call made during their teardown finds
    // no fake instead of walking containers that are going away. The upper half scope, declared
    // first among the private members, is destroyed last of them.
    g_pFake = nullptr;
}

// The flag alone makes the event multitrack; tracks passed without it are stored, but
// CheckEventType still answers false. Reusing an editor id points it at the new entry, while the
// old entry keeps its tracks.
u32 FakeUpperHalf::AddEvent(s32 lEditorId, std::vector<u32> tracks, bool bMultitrack3D)
{
    // Each event needs an address of its own to enter in the object table. The separate allocation
    // keeps that address fixed when the vector grows.
    m_EventObjects.push_back(std::make_unique<u32>(static_cast<u32>(lEditorId)));
    const u32 ulEntry = m_UpperHalf.AddObject(m_EventObjects.back().get());
    m_Events[lEditorId] = ulEntry;
    m_EventTracks[ulEntry] = {bMultitrack3D, std::move(tracks)};
    return ulEntry;
}

std::vector<FakeUpperHalf::SoundCall> FakeUpperHalf::CallsNamed(const std::string& name) const
{
    std::vector<SoundCall> found;
    for (const SoundCall& call : m_SoundCalls)
        if (call.m_Name == name)
            found.push_back(call);
    return found;
}

FakeUpperHalf* FakeUpperHalf::Get()
{
    return g_pFake;
}

u32 FakeUpperHalf::AddAtomic(u32 ulId, const std::string& data, bool bLoaded)
{
    // Built with entry 0 and completed on the next line, because the entry comes from registering
    // the object's final address. Holding it by pointer keeps that address, on which FindAtomic
    // relies, when more are added.
    m_Atomics.push_back(std::make_unique<Atomic>(Atomic{ulId, data, bLoaded, 0}));
    m_Atomics.back()->m_ulEntry = m_UpperHalf.AddObject(m_Atomics.back().get());
    return m_Atomics.back()->m_ulEntry;
}

namespace {

std::string BuildArchive(const std::vector<ArchiveFile>& files)
{
    KovaTools::TrovBigWriter writer(KovaTools::SoundArchiveOptions());
    for (const ArchiveFile& file : files)
        writer.AddStored(file.m_Name, KovaTools::Bytes(file.m_Data.begin(), file.m_Data.end()));
    // Strings serve here as byte containers: building from iterators keeps zero bytes that a C
    // string would end at.
    const KovaTools::Bytes bytes = writer.Build();
    return std::string(bytes.begin(), bytes.end());
}

bool Mount(SND_cl_SoundArchive* pDevice, const char* szFileName)
{
    pDevice->m_ArchiveFileName = szFileName;
    Trov::File* pFile = Trov::GetFileSystem()->Open(szFileName, Trov::BigFileMode);
    // A file that did not open is not passed to Mount, and the result is false.
    return pFile && pDevice->Mount(pFile, true);
}

}  // namespace

bool FakeUpperHalf::MountArchives(const std::vector<ArchiveFile>& sound, const std::vector<ArchiveFile>& stream)
{
    // Lets a test mount again with other files: the previous set is taken down first, and its
    // library reference is given back before a new one is taken.
    UnmountArchives();
    Trov::AddLibraryUser();
    m_bCoreHeld = true;
    // Names "stream.big" as the one file whose reads can be held; reads of "sound.big" pass
    // straight through.
    m_pFiles = std::make_unique<GatedDevice>("sndfake:", "stream.big");
    // Both files must be in the device before the mounts below, which open them by these names.
    m_pFiles->m_Files["sound.big"] = BuildArchive(sound);
    m_pFiles->m_Files["stream.big"] = BuildArchive(stream);
    m_pBank = std::make_unique<SND_cl_SoundArchive>("SoundArchive", "sndbf:", "english");
    m_pStream = std::make_unique<SND_cl_SoundArchive>("StreamArchive", "strmbf:", "english");
    // If the sound archive fails, the stream archive is not tried. Whatever was set up stays in
    // place after a failure, until UnmountArchives or the destructor takes it down.
    return Mount(m_pBank.get(), "sndfake:sound.big") && Mount(m_pStream.get(), "sndfake:stream.big");
}

void FakeUpperHalf::UnmountArchives()
{
    // The archives go before the device that serves their files, and the library reference goes
    // last, the reverse of the setup order.
    m_pBank.reset();
    m_pStream.reset();
    m_pFiles.reset();
    // The flag pairs this release with the reference taken in MountArchives, so a call with
    // nothing mounted, or a second call, releases nothing.
    if (m_bCoreHeld)
        Trov::RemoveLibraryUser();
    m_bCoreHeld = false;
}

void FakeUpperHalf::HoldStreamReads(bool bHold)
{
    // Without mounted archives the request is dropped, not remembered. Each mount makes a new
    // device that starts released, so hold after mounting.
    if (m_pFiles)
        m_pFiles->Hold(bHold);
}

}  // namespace snd_fake
