#pragma once
// The engine's two sound archives mounted over keyed archives the tools'
// writer makes, served from memory on "sndgate:", for the sound engine's file
// and stream hooks. Reads of "stream.big" can be held, so that a test sees a
// transfer wait. The sound context's part of the upper-half table (language,
// localised load) is the test's, and every path the archives' existence entry
// is asked about is kept, in order.
#include "engine/foundation/eng_language.h"
#include "engine/sound/snd_archive.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_directories.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"
#include "tools/lib/trov_big_writer.h"
#include "ExternLibs/Vusk/support/snd_gated_files.h"
#include "trov/init/trov_init.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace snd_archive_files {

// The engine's two archives over "sound.big" and "stream.big" served from
// memory; a mount replaces the files mounted before.
class MountedArchives {
public:
    using Files = std::vector<std::pair<std::string, std::string>>;

    MountedArchives() : m_pFiles(std::make_unique<snd_fake::GatedDevice>("sndgate:", "stream.big"))
    {
        Trov::AddLibraryUser();
        // The sound engine's file and stream hooks reach the archives through
        // the entries the binding puts in its table.
        SND_fn_vConnectArchives();
    }
    ~MountedArchives()
    {
        Unmount();
        m_pFiles.reset();
        Trov::RemoveLibraryUser();
    }
    MountedArchives(const MountedArchives&) = delete;
    MountedArchives& operator=(const MountedArchives&) = delete;

    bool Mount(const Files& sound, const Files& stream)
    {
        Unmount();
        Serve("sound.big", sound);
        Serve("stream.big", stream);
        return SND_fn_pGetBankDevice()->Mount("sndgate:sound.big") &&
               SND_fn_pGetStreamDevice()->Mount("sndgate:stream.big");
    }
    static void Unmount()
    {
        SND_fn_pGetBankDevice()->Unmount();
        SND_fn_pGetStreamDevice()->Unmount();
    }
    void HoldStreamReads(bool bHold) { m_pFiles->Hold(bHold); }
    u32 HeldStreamReads() const { return m_pFiles->Waiting(); }
    // The stream archive's bytes changed under the mounted archive, as a
    // program outside may change a file on disk: replaced by an archive of
    // these files (its table stays the one read at the mount), or cut short.
    void ReplaceStreamArchive(const Files& stream) { m_pFiles->Replace("stream.big", Archive(stream)); }
    void CutStreamArchive(u64 ulSize) { m_pFiles->Cut("stream.big", ulSize); }
    void FailStreamReads(u32 ulCount) { m_pFiles->FailReads(ulCount); }

private:
    static std::string Archive(const Files& files)
    {
        KovaTools::TrovBigWriter writer(KovaTools::SoundArchiveOptions());
        for (const auto& [file, data] : files)
            writer.AddStored(file, KovaTools::Bytes(data.begin(), data.end()));
        const KovaTools::Bytes bytes = writer.Build();
        return std::string(bytes.begin(), bytes.end());
    }
    void Serve(const std::string& name, const Files& files) { m_pFiles->Replace(name, Archive(files)); }

    std::unique_ptr<snd_fake::GatedDevice> m_pFiles;
};

class ArchiveFilesFixture : public ::testing::Test {
protected:
    using Files = MountedArchives::Files;

    void SetUp() override
    {
        Init();
        m_pArchives = std::make_unique<MountedArchives>();
        s_stEngine = SND_fn_stUpperHalfCalls();
        SND_st_UpperHalfCalls stCalls = s_stEngine;
        stCalls.m_pfnGetLanguage = [] { return u32(ENG_e_LangEnglish); };
        stCalls.m_pfnGetLocalisedLoad = [] { return s_ucLocalisedLoad.load(); };
        stCalls.m_pfnHasFile = [](SND_cl_SoundArchive* pArchive, const char* szPath) {
            {
                std::lock_guard<std::mutex> lock(s_ProbesLock);
                s_Probes.emplace_back(szPath);
            }
            return s_stEngine.m_pfnHasFile(pArchive, szPath);
        };
        SND_fn_vSetUpperHalfCalls(&stCalls);
        s_ucLocalisedLoad = 0;
        TakeProbes();
    }
    void TearDown() override
    {
        m_pArchives.reset();
        SND_fn_vSetUpperHalfCalls(&s_stEngine);
        SND_fn_vDesInitSndData();
        Uninit();
    }

    bool MountArchives(const Files& sound, const Files& stream) { return m_pArchives->Mount(sound, stream); }
    void HoldStreamReads(bool bHold) { m_pArchives->HoldStreamReads(bHold); }
    MountedArchives& Archives() { return *m_pArchives; }

    static std::vector<std::string> TakeProbes()
    {
        std::lock_guard<std::mutex> lock(s_ProbesLock);
        return std::exchange(s_Probes, {});
    }

    static inline std::atomic<u8> s_ucLocalisedLoad{0};

private:
    static inline SND_st_UpperHalfCalls s_stEngine;
    static inline std::mutex s_ProbesLock;
    static inline std::vector<std::string> s_Probes;
    std::unique_ptr<MountedArchives> m_pArchives;
};

}  // namespace snd_archive_files
