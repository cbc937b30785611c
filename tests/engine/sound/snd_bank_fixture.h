#pragma once
// The loader over a fresh drive C with a sound context of the test's own
// (ready, with both bank lists), the two bank resource types registered,
// the entry pools made, and the objects the bank passes load and unload
// recorded instead of reaching the sound engine.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/foundation/loa_big_fixture.h"
#include "engine/sound/snd_banks.h"
#include "engine/sound/snd_context.h"
#include "tools/lib/sound_binding_writer.h"

namespace kova_test {

// One object load or unload a pass made.
struct BankObjectCall {
    u32 m_ulId;
    bool m_bLoad;
    u8 m_ucLocalised;  // the context's localised-load byte at the call

    bool operator==(const BankObjectCall&) const = default;
};

struct BankObjectRecorder {
    static std::mutex& Lock()
    {
        static std::mutex s;
        return s;
    }
    static std::vector<BankObjectCall>& Calls()
    {
        static std::vector<BankObjectCall> s;
        return s;
    }
    static void Add(u32 ulId, bool bLoad)
    {
        std::lock_guard<std::mutex> oGuard(Lock());
        Calls().push_back({ulId, bLoad, g_pstSoundContext ? g_pstSoundContext->m_ucLocalisedLoad : u8(0xEE)});
    }
    static std::vector<BankObjectCall> Take()
    {
        std::lock_guard<std::mutex> oGuard(Lock());
        return std::exchange(Calls(), {});
    }
    static constexpr SND_st_BankObjectSeam kCalls{[](u32 ulId) {
                                                       Add(ulId, true);
                                                       return true;
                                                   },
                                                   [](u32 ulId) {
                                                       Add(ulId, false);
                                                       return true;
                                                   }};
};

class BankTest : public BigFileTest {
protected:
    void SetUp() override
    {
        BigFileTest::SetUp();
        m_pContext->m_ucReady = 1;
        m_pContext->m_ucStarted = 1;
        m_pContext->m_pstBankList = SND_fn_pstNewBankList();
        m_pContext->m_pstLocalisedBankList = SND_fn_pstNewBankList();
        g_pstSoundContext = m_pContext.get();
        SND_fn_vResetBankRequests();
        SND_fn_vSetBankObjectSeam(&BankObjectRecorder::kCalls);
        BankObjectRecorder::Take();
        SND_fn_vReserveBankEntryPools();
        LOA_fn_lRegisterType(&SND_fn_pLoadSoundBankList, SND_C_uwTypeBankGroup);
        LOA_fn_lRegisterType(&SND_fn_pLoadSoundBank, SND_C_uwTypeSoundBank);
    }
    void TearDown() override
    {
        SND_fn_vStopLoadUpdateThread();
        // Whatever a test left queued goes, with its unit of work.
        SND_fn_vProcessBankRequests(nullptr);
        SND_fn_vResetBankRequests();
        SND_fn_vSetBankObjectSeam(nullptr);
        g_pstSoundContext = nullptr;
        SND_fn_vFreeBankList(m_pContext->m_pstBankList);
        SND_fn_vFreeBankList(m_pContext->m_pstLocalisedBankList);
        BigFileTest::TearDown();
        SND_fn_vFreeBankEntryPools();
    }

    // Reads the records into the common (or the localised) list.
    void SetList(const std::vector<KovaTools::BankListRecord>& records, bool bLocalised = false)
    {
        const std::string name = bLocalised ? "local.dat" : "common.dat";
        ASSERT_TRUE(Write(name, KovaTools::WriteBankList(records)));
        SND_st_BankList* pList = bLocalised ? m_pContext->m_pstLocalisedBankList : m_pContext->m_pstBankList;
        SND_fn_vClearBankList(pList);
        ASSERT_TRUE(SND_fn_bReadBankList(Engine(name).c_str(), pList));
    }

    void Pass() { SND_fn_vProcessBankRequests(m_pContext.get()); }
    static std::vector<u32> Queued(bool bLoads)
    {
        std::vector<u32> keys(1024);
        keys.resize(bLoads ? SND_fn_ulGetQueuedBankLoads(keys.data(), 1024)
                           : SND_fn_ulGetQueuedBankUnloads(keys.data(), 1024));
        return keys;
    }
    static u32 PendingWork() { return LOA_fn_pGetLoader()->m_ulPendingExternalWork; }

    std::unique_ptr<SND_st_SoundContext> m_pContext = std::make_unique<SND_st_SoundContext>();
};

}  // namespace kova_test
