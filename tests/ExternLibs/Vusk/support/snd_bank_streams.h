#pragma once
// Bank files served to the bank loader through its stream hooks, from memory:
// the tests and the fuzz target put the files, the size of the pieces a read
// may answer (state 2 when fewer than wanted came), a wait (state 4) before
// every answer, and an answer forced from an ask on. Every ask is recorded.
// One at a time; its end puts the engine's hooks back and closes what is
// still open.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_bank_files.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace snd_fake {

class BankStreams {
public:
    BankStreams()
    {
        Instance() = this;
        static const SND_st_BankStreamHooks s_stHooks = {&Create, &Start, &Synch, &Destroy};
        SND_fn_vSetBankStreamHooks(&s_stHooks);
    }
    ~BankStreams()
    {
        SND_fn_vSetBankStreamHooks(nullptr);
        Instance() = nullptr;
    }
    BankStreams(const BankStreams&) = delete;
    BankStreams& operator=(const BankStreams&) = delete;

    // By the end of the name the loader opens ("Forest.SB0").
    std::map<std::string, std::vector<u8>> m_Files;
    u32 m_ulMaxPiece = 0xFFFFFFFFu;
    bool m_bWaitEachAsk = false;
    s32 m_lForcedAnswer = -1;
    u32 m_ulForceFromAsk = 0;  // 0-based index of the first forced ask

    std::vector<std::string> m_Opened;
    std::vector<u32> m_Asks;  // the bytes each ask wanted
    u32 OpenCount() const { return static_cast<u32>(m_Streams.size()); }

private:
    struct Stream {
        SND_st_StreamAsync m_stRecord;
        const std::vector<u8>* m_pFile;
        u64 m_ullBase;  // where the last start began
        u64 m_ullPosition;
        u64 m_ullEnd;
        bool m_bWaited;
    };

    static BankStreams*& Instance()
    {
        static BankStreams* s_pInstance = nullptr;
        return s_pInstance;
    }
    static Stream* Find(SND_tdhStream h)
    {
        for (auto& p : Instance()->m_Streams)
            if (&p->m_stRecord == h)
                return p.get();
        return nullptr;
    }

    static SND_tdhStream Create(const char* szName, s32)
    {
        BankStreams* pSelf = Instance();
        const std::string name = szName ? szName : "";
        pSelf->m_Opened.push_back(name);
        for (const auto& [file, bytes] : pSelf->m_Files) {
            if (name.size() < file.size() || name.compare(name.size() - file.size(), file.size(), file) != 0)
                continue;
            auto pStream = std::make_unique<Stream>();
            pStream->m_stRecord = SND_st_StreamAsync{};
            pStream->m_stRecord.m_ulEntrySize = static_cast<u32>(bytes.size());
            pStream->m_pFile = &bytes;
            pStream->m_ullBase = pStream->m_ullPosition = pStream->m_ullEnd = 0;
            pStream->m_bWaited = false;
            pSelf->m_Streams.push_back(std::move(pStream));
            return &pSelf->m_Streams.back()->m_stRecord;
        }
        return SND_fn_hNoStream();
    }
    // Starts are relative to the previous one, as the engine's are.
    static void Start(SND_tdhStream h, u32 ulStart, u32 ulLength)
    {
        if (Stream* p = Find(h)) {
            p->m_ullBase += ulStart;
            p->m_ullPosition = p->m_ullBase;
            p->m_ullEnd = p->m_ullBase + ulLength;
        }
    }
    static SND_tdeStreamState Synch(SND_tdhStream h, u32 ulWanted, void* pDestination, u32* pulDelivered)
    {
        BankStreams* pSelf = Instance();
        *pulDelivered = 0;
        const u32 ulAsk = static_cast<u32>(pSelf->m_Asks.size());
        pSelf->m_Asks.push_back(ulWanted);
        Stream* p = Find(h);
        if (!p)
            return SND_E_StreamInvalid;
        if (pSelf->m_lForcedAnswer >= 0 && ulAsk >= pSelf->m_ulForceFromAsk)
            return static_cast<SND_tdeStreamState>(pSelf->m_lForcedAnswer);
        if (pSelf->m_bWaitEachAsk && !p->m_bWaited) {
            p->m_bWaited = true;
            return SND_E_StreamWait;
        }
        p->m_bWaited = false;
        const u64 ullFileEnd = p->m_pFile->size();
        const u64 ullEnd = p->m_ullEnd < ullFileEnd ? p->m_ullEnd : ullFileEnd;
        const u64 ullAvailable = ullEnd > p->m_ullPosition ? ullEnd - p->m_ullPosition : 0;
        u64 ullCount = ulWanted < ullAvailable ? ulWanted : ullAvailable;
        if (ullCount > pSelf->m_ulMaxPiece)
            ullCount = pSelf->m_ulMaxPiece;
        if (ullCount)
            std::memcpy(pDestination, p->m_pFile->data() + p->m_ullPosition, ullCount);
        p->m_ullPosition += ullCount;
        *pulDelivered = static_cast<u32>(ullCount);
        if (ullCount == ulWanted || p->m_ullPosition == p->m_ullEnd)
            return p->m_ullPosition >= p->m_ullEnd ? SND_E_StreamDone : SND_E_StreamGoesOn;
        return p->m_ullPosition >= ullFileEnd ? SND_E_StreamEndOfFile : SND_E_StreamTooLarge;
    }
    static void Destroy(SND_tdhStream h)
    {
        auto& streams = Instance()->m_Streams;
        for (auto it = streams.begin(); it != streams.end(); ++it)
            if (&(*it)->m_stRecord == h) {
                streams.erase(it);
                return;
            }
    }

    std::vector<std::unique_ptr<Stream>> m_Streams;
};

}  // namespace snd_fake
