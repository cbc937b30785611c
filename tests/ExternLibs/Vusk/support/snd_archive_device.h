#pragma once
// The sound engine's archive device as the tests and the fuzz targets make
// it (the engine's own binding does not exist yet): a core big file with
// names, found by the normalised path after the device's colon.
#include "trov/core/trov_text.h"
#include "trov/filesystem/trov_bigfile_device.h"

#include <cstring>
#include <string>
#include <utility>

class SND_cl_ArchiveDevice : public Trov::BigFileDevice {
public:
    SND_cl_ArchiveDevice(const char* szDisplayName, const char* szPrefix, std::string languageFolder)
        : BigFileDevice(szDisplayName), m_Prefix(szPrefix), m_LanguageFolder(std::move(languageFolder))
    {
        char list[64] = {};
        Trov::StrCopy(sizeof list - 1, szPrefix, list, sizeof list - 1);
        SetPrefixes(list);
        SetNamePrefix(szPrefix);
    }
    ~SND_cl_ArchiveDevice() override { Unmount(); }

    static std::string Normalise(const char* szPath)
    {
        std::string s = szPath ? szPath : "";
        for (char& c : s)
            c = c == '/' ? '\\' : static_cast<char>(Trov::ToLower(static_cast<u8>(c)));
        return s;
    }

    u32 MakePath(char* szBuffer, u32 ulSize, const char* szName, u8 ucLocalised) const
    {
        const std::string path = m_Prefix + (ucLocalised ? m_LanguageFolder + "\\" : std::string()) + szName;
        return Trov::StrCopy(ulSize, path.c_str(), szBuffer, ulSize);
    }

    bool FindEntry(const char* szPath, u32* pulIndex)
    {
        const char* szColon = std::strchr(szPath, ':');
        return Find(szColon ? szColon + 1 : szPath, pulIndex);
    }

    std::string m_ArchiveFileName;

protected:
    s32 Compare(const void* pKey, u32 ulIndex) override
    {
        return Trov::StrCmp(static_cast<const char*>(pKey), GetFileName(ulIndex));
    }
    bool Find(const char* szPath, u32* pulIndex) override
    {
        const std::string key = Normalise(szPath);
        const s32 lFound = FindFile(key.c_str());
        if (lFound < 0)
            return false;
        *pulIndex = static_cast<u32>(lFound);
        return true;
    }

private:
    std::string m_Prefix;
    std::string m_LanguageFolder;
};
