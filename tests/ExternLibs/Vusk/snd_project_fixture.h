#pragma once
// The upper half over the test's soft directory (the renderer fixture's),
// the project settings record and the SndToc made, and on request the mixer
// manager started on the loopback device so that a project can start.
// Objects the test loads through it are unloaded, and the project ended, at
// the end.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_directories.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_events.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_factory.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_manager.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project_settings.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool_manager.h"
#include "ExternLibs/Vusk/rd_renderer_fixture.h"
#include "ExternLibs/Vusk/support/snd_upper_half_fixture.h"

#include "tools/lib/vusk_object_writer.h"

#include <string>
#include <vector>

namespace snd_project_test {

using KovaTools::Bytes;
using KovaTools::VuskEvent;
using KovaTools::VuskProject;

class ProjectFixture : public rd_test::RendererFixture {
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        SND_fn_bInitSndToc();
    }

    void TearDown() override
    {
        for (u32 ulId : m_Loaded)
            SND_fn_vUnloadAtomicObject(ulId);
        m_Loaded.clear();
        SND_fn_bDesInitDataLoadSnd();
        SND_fn_vFreeProjectSettings();
        SND_fn_vDesInitSndToc();
        SND_fn_vSetCurrentLangDirectory("");
        if (m_pManager)
            m_pManager->Uninit();
        RendererFixture::TearDown();
    }

    void StartMixer()
    {
        ASSERT_EQ(Start(DS_te_DeviceKind::Loopback), 0);
        m_pManager = SND_fn_pGetToolManager();
        m_pManager->InstallRenderer(m_pRenderer, [](RDRenderer* p) {
            auto* pSound = static_cast<RDSound3D*>(p);
            RDSound3D::Destroy(&pSound);
        });
        m_pRenderer = nullptr;
        ASSERT_EQ(m_pManager->Init(rd_test::kStereo44, nullptr), 0);
    }

    // Loads an object from its image; unloaded at the end.
    SNDObjectHandle Load(u32 ulId, const Bytes& image)
    {
        m_Loaded.push_back(ulId);
        return SND_fn_hLoadAtomicObject(ulId, image.data(), static_cast<u32>(image.size()));
    }

    SNDObjectHandle LoadEvent(const VuskEvent& event)
    {
        return Load(0x10000000 | event.words[0], KovaTools::WriteVuskEvent(event));
    }

    // Starts a project from the description; its object is unloaded again at
    // once (the project keeps copies of what it needs).
    s32 StartProject(const VuskProject& project)
    {
        const Bytes image = KovaTools::WriteVuskProject(project);
        SNDObjectHandle hProject =
            SND_fn_hLoadAtomicObject(SND_C_ulProjectSettingsId, image.data(), static_cast<u32>(image.size()));
        const auto* pDesc = static_cast<const u8*>(hProject.GetObject());
        const s32 lResult = pDesc ? SND_fn_lSetProjectSettings(pDesc) : SND_C_hrFail;
        hProject.Release();
        if (pDesc)
            SND_fn_vUnloadAtomicObject(SND_C_ulProjectSettingsId);
        return lResult;
    }

    // The texts of the reports of one number.
    std::vector<std::string> Texts(u32 ulNumber) const
    {
        std::vector<std::string> texts;
        for (const snd_fake::SoundError& error : m_Errors.Numbered(ulNumber))
            texts.push_back(error.m_Text);
        return texts;
    }

    // The reports of one number made since a mark (a count of all reports).
    std::vector<snd_fake::SoundError> Since(size_t mark, u32 ulNumber) const
    {
        const std::vector<snd_fake::SoundError> all = m_Errors.All();
        std::vector<snd_fake::SoundError> since;
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].m_ulNumber == ulNumber)
                since.push_back(all[i]);
        return since;
    }
    size_t Mark() const { return m_Errors.All().size(); }

    snd_fake::SoundErrors m_Errors;
    CToolManager* m_pManager = nullptr;
    std::vector<u32> m_Loaded;
};

}  // namespace snd_project_test
