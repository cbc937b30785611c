/*
 * Turns each callback into one short line of text, so a test compares the order and the numbers of
 * a whole exchange with a single list of strings. The two read callbacks also copy the bytes they
 * are handed.
 */
#pragma once
// A listener that writes down every result it is given, for the save tests.
#include "engine/foundation/sav_device.h"

#include <string>
#include <vector>

namespace sav_test {

class Recorder final : public SAV_cl_Listener {
public:
    void vOnEnumerated() override { m_aCalls.push_back("enumerated"); }
    void vOnFreeSpace(u32 ulMissing) override { m_aCalls.push_back("free " + std::to_string(ulMissing)); }
    void vOnRead(s32 lIndex, void* pData, u32 ulSize) override
    {
        m_aCalls.push_back("read " + std::to_string(lIndex));
        // Copied with its size, so zero bytes are kept and the buffer may go once the call
        // returns.
        m_oData.assign(static_cast<const char*>(pData), ulSize);
    }
    void vOnWritten(s32 lIndex) override { m_aCalls.push_back("written " + std::to_string(lIndex)); }
    void vOnDeleted(s32 lIndex) override { m_aCalls.push_back("deleted " + std::to_string(lIndex)); }
    void vOnInfoRead(u32 ulSlot, void* pBuffer, u32 ulSize) override
    {
        m_aCalls.push_back("info read " + std::to_string(ulSlot));
        m_oData.assign(static_cast<const char*>(pBuffer), ulSize);
    }
    void vOnInfoWritten(u32 ulSlot) override { m_aCalls.push_back("info written " + std::to_string(ulSlot)); }
    void vOnError(s32 lCode, u32 ulValue) override
    {
        m_aCalls.push_back("error " + std::to_string(lCode) + " " + std::to_string(ulValue));
    }
    void vOnNotice(s32 lCode, u32 ulValue) override
    {
        m_aCalls.push_back("notice " + std::to_string(lCode) + " " + std::to_string(ulValue));
    }

    std::vector<std::string> m_aCalls;
    // Shared by both read callbacks: it holds the bytes of the latest one only.
    std::string m_oData;
};

}  // namespace sav_test
