/*
 * Stands in for the file system under the map reader, serving reads from byte vectors held in
 * m_Files. The hooks are plain functions without an object argument, so they reach the living
 * MapFiles through the pointer Instance() holds. Open finds a file and makes an OpenFile whose
 * address serves as the handle; Read, Seek, Size and Close look that handle up again in m_Open.
 */
#pragma once
// Maps files served to the map reader through its file hooks, from memory:
// the tests and the fuzz target put the files by the end of their names;
// every open is recorded. One at a time; its end puts the engine's hooks
// back.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_maps.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace snd_fake {

class MapFiles {
public:
    MapFiles()
    {
        // Set before the hooks go in, since each hook works through Instance().
        Instance() = this;
        static const SND_st_MapFileHooks s_stHooks = {&Open, &Read, &Seek, &Close, &Size};
        SND_fn_vSetMapFileHooks(&s_stHooks);
    }
    ~MapFiles()
    {
        SND_fn_vSetMapFileHooks(nullptr);
        Instance() = nullptr;
    }
    MapFiles(const MapFiles&) = delete;
    MapFiles& operator=(const MapFiles&) = delete;

    // An open file points at its vector in here, so an entry must not be erased while it is open.
    // Adding other entries is fine: a std::map does not move its elements.
    std::map<std::string, std::vector<u8>> m_Files;
    // Names as asked for, including those that matched no file; a null name is kept as "".
    std::vector<std::string> m_Opened;
    // Zero again once each successful open has been closed.
    u32 OpenCount() const { return static_cast<u32>(m_Open.size()); }

private:
    struct OpenFile {
        const std::vector<u8>* m_pBytes;
        u64 m_ullPosition;
    };

    static MapFiles*& Instance()
    {
        static MapFiles* s_pInstance = nullptr;
        return s_pInstance;
    }
    static OpenFile* Find(SND_tdhFile h)
    {
        for (auto& p : Instance()->m_Open)
            if (reinterpret_cast<SND_tdhFile>(p.get()) == h)
                return p.get();
        return nullptr;
    }
    static SND_tdhFile Open(const char* szName)
    {
        MapFiles* pSelf = Instance();
        const std::string name = szName ? szName : "";
        pSelf->m_Opened.push_back(name);
        for (const auto& [file, bytes] : pSelf->m_Files) {
            // A match by suffix: "maps/a.bin" (10 characters) opens the file "a.bin" (5) because
            // its last 5 agree. With several matches the first in key order wins.
            if (name.size() < file.size() || name.compare(name.size() - file.size(), file.size(), file) != 0)
                continue;
            // Held by pointer so that the address, which is the handle, stays the same when m_Open
            // grows.
            pSelf->m_Open.push_back(std::make_unique<OpenFile>(OpenFile{&bytes, 0}));
            return reinterpret_cast<SND_tdhFile>(pSelf->m_Open.back().get());
        }
        return SND_fn_hNoFile();
    }
    static u32 Read(SND_tdhFile h, u32 ulCount, void* pDestination)
    {
        OpenFile* p = Find(h);
        if (!p || p->m_ullPosition >= p->m_pBytes->size())
            return 0;
        const u64 ullLeft = p->m_pBytes->size() - p->m_ullPosition;
        // A short read at the end: with 10 bytes, position 8 and 4 asked, 2 are delivered.
        const u32 ulRead = ulCount < ullLeft ? ulCount : static_cast<u32>(ullLeft);
        std::memcpy(pDestination, p->m_pBytes->data() + p->m_ullPosition, ulRead);
        p->m_ullPosition += ulRead;
        return ulRead;
    }
    static u32 Seek(SND_tdhFile h, u32 ulOffset, u32)
    {
        OpenFile* p = Find(h);
        if (!p)
            return ~0u;
        // Counted from the start whatever the third argument says. A position past the end is
        // kept, and Read then delivers 0.
        p->m_ullPosition = ulOffset;
        return ulOffset;
    }
    static void Close(SND_tdhFile h)
    {
        auto& open = Instance()->m_Open;
        for (auto it = open.begin(); it != open.end(); ++it)
            if (reinterpret_cast<SND_tdhFile>(it->get()) == h) {
                open.erase(it);
                return;
            }
    }
    static u32 Size(SND_tdhFile h)
    {
        const OpenFile* p = Find(h);
        return p ? static_cast<u32>(p->m_pBytes->size()) : 0;
    }

    std::vector<std::unique_ptr<OpenFile>> m_Open;
};

}  // namespace snd_fake
