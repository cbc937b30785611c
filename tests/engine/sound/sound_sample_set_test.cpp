// The sound folder the sample set writer makes, read back by the sound
// module's own start: the project, the archive and its bank list.
#include "tools/lib/sound_sample_set.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_maths.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_object_params.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_project.h"
#include "engine/sound/snd_archive.h"
#include "engine/sound/snd_bank_lists.h"
#include "engine/sound/snd_bank_requests.h"
#include "engine/sound/snd_sound_folder_fixture.h"

namespace {

using SoundSampleSetWriter = kova_test::SoundFolderTest;

TEST_F(SoundSampleSetWriter, TheFolderStartsTheSoundWithItsRollOffAndItsBankList)
{
    LoadVolumeLines();
    const KovaTools::SoundSampleSet set = KovaTools::WriteSoundSampleSet(m_Module.string());
    ASSERT_TRUE(set.written);
    ASSERT_TRUE(SND_fn_bStartSound(nullptr, nullptr));
    SND_st_SoundContext* c = g_pstSoundContext;
    EXPECT_EQ(c->m_ucReady, 1) << "the project loaded";
    EXPECT_TRUE(SND_fn_pGetBankDevice()->IsMounted());

    _RollOffParam stRollOff = {};
    // The four values are compared exactly, not within a tolerance: they have to pass through the
    // project file unchanged.
    SND_fn_vGetDefaultRollOff(&stRollOff);
    EXPECT_EQ(stRollOff.fDistSatur, set.rollOff[0]);
    EXPECT_EQ(stRollOff.fDistMax, set.rollOff[1]);
    EXPECT_EQ(stRollOff.fFadeStart, set.rollOff[2]);
    EXPECT_EQ(stRollOff.fFadeEnd, set.rollOff[3]);

    u32 ulCount = 0;
    // The ids belong to the bank list and come with a separate count, so they are copied into a
    // vector to be compared. The comparison covers the order too: sound data, then the resources,
    // then the events.
    const u32* pulIds = SND_fn_pulGetBankObjects(c->m_pstBankList, set.bankKey, &ulCount);
    ASSERT_NE(pulIds, nullptr);
    EXPECT_EQ(std::vector<u32>(pulIds, pulIds + ulCount),
              (std::vector<u32>{set.soundData, set.playResource, set.loopResource, set.playEvent, set.loopEvent}));
    // Each id names a file by its eight hex digits: 0x1234 would give "00001234.bao", 12
    // characters and the closing zero, which fits in the 16.
    for (u32 ulId : pulIds ? std::vector<u32>(pulIds, pulIds + ulCount) : std::vector<u32>{}) {
        char szName[16];
        std::snprintf(szName, sizeof szName, "%08x.bao", ulId);
        Trov::File* pFile = SND_fn_pGetBankDevice()->OpenFile(szName);
        EXPECT_NE(pFile, nullptr) << szName;
        SND_fn_pGetBankDevice()->CloseFile(pFile);
    }

    // The events play with the project's roll-off, not one of their own.
    ASSERT_TRUE(SND_fn_bRequestBankLoad(set.bankKey));
    // The request is carried out by this pass, so the events can be looked up only after it.
    SND_fn_vProcessBankRequests(c);
    for (u32 ulEvent : {set.playEvent, set.loopEvent}) {
        // The lookup takes the id without its top four bits: 0x3000001F would be asked for as
        // 0x0000001F.
        SNDObjectHandle h = SND_fn_hGetSoundEventHandleFromEditorId(ulEvent & 0x0FFFFFFF);
        ASSERT_FALSE(h.IsEmpty()) << std::hex << ulEvent;
        _RollOffParam stEvent = {};
        // False means that the event has no roll-off of its own. The structure is filled all the
        // same, with the project's values, as the next check shows.
        EXPECT_FALSE(SND_fn_bGetRollOffStaticParameter(h, &stEvent)) << std::hex << ulEvent;
        EXPECT_EQ(stEvent.fDistSatur, set.rollOff[0]);
        // The handle is given back before the bank is unloaded.
        h.Release();
    }
    ASSERT_TRUE(SND_fn_bRequestBankUnload(set.bankKey));
    SND_fn_vProcessBankRequests(c);
}

}  // namespace
