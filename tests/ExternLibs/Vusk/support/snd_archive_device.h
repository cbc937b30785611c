#pragma once
// The engine's sound archive as the lower half's tests meet it (the engine's
// own sits in a layer above the sound engine): a keyed archive as the tools'
// writer makes "sound.big" and "stream.big", its files found by the key of
// their normalised path after the device's colon.
#include "tools/lib/trov_big_writer.h"
#include "trov/core/trov_bytes.h"
#include "trov/core/trov_text.h"
#include "trov/filesystem/trov_bigfile_device.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

class SND_cl_SoundArchive : public Trov::BigFileDevice {
public:
    SND_cl_SoundArchive(const char* szDisplayName, const char* szPrefix, std::string languageFolder)
        : BigFileDevice(szDisplayName), m_Prefix(szPrefix), m_LanguageFolder(std::move(languageFolder))
    {
        char list[64] = {};
        Trov::StrCopy(sizeof list - 1, szPrefix, list, sizeof list - 1);
        SetPrefixes(list);
    }
    ~SND_cl_SoundArchive() override { Unmount(); }

    void ComposePath(char* szBuffer, u32 ulSize, const char* szName, u8 ucLocalised) const
    {
        const std::string path = m_Prefix + (ucLocalised ? m_LanguageFolder + "\\" : std::string()) + szName;
        Trov::StrCopy(ulSize, path.c_str(), szBuffer, ulSize);
    }

    bool FindFile(const char* szPath, u32* pulIndex)
    {
        const char* szColon = std::strchr(szPath, ':');
        return Find(szColon ? szColon + 1 : szPath, pulIndex);
    }
    using Trov::BigFileDevice::FindFile;

    std::string m_ArchiveFileName;

protected:
    bool AfterOffsets() override
    {
        std::vector<u8> raw(size_t(GetFileCount()) * 4);
        if (GetKeptWord() != 4 || !ReadFromArchive(raw.data(), static_cast<u32>(raw.size())))
            return false;
        m_Keys.resize(GetFileCount());
        for (size_t i = 0; i < m_Keys.size(); ++i)
            m_Keys[i] = Trov::ReadU32Le(raw.data() + 4 * i);
        return true;
    }
    s32 Compare(const void* pKey, u32 ulIndex) override
    {
        const u32 ulKey = *static_cast<const u32*>(pKey);
        return ulKey < m_Keys[ulIndex] ? -1 : ulKey > m_Keys[ulIndex] ? 1 : 0;
    }
    bool Find(const char* szPath, u32* pulIndex) override
    {
        const u32 ulKey = KovaTools::SoundArchiveKey(szPath);
        const s32 lFound = BigFileDevice::FindFile(&ulKey);
        if (lFound < 0)
            return false;
        *pulIndex = static_cast<u32>(lFound);
        return true;
    }

private:
    std::string m_Prefix;
    std::string m_LanguageFolder;
    std::vector<u32> m_Keys;
};
