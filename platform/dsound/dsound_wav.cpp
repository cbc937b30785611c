// The headless device's recording: 16-bit stereo WAV, its sizes written when
// it closes.
#include "platform/base/plt_log.h"
#include "platform/dsound/dsound_internal.h"

#include <cstring>

namespace DSound {

bool WavWriter::bOpen(const char* szPath, u32 ulRate)
{
    m_pFile = std::fopen(szPath, "wb");
    if (!m_pFile) {
        PLT_fn_vLogF(PLT_C_ulLogError, "cannot write the sound to \"%s\"\n", szPath);
        return false;
    }
    m_ulRate = ulRate;
    vHeader();
    return true;
}

void WavWriter::vWrite(const s16* pswFrames, u32 ulFrames)
{
    if (m_pFile && std::fwrite(pswFrames, 4, ulFrames, m_pFile) == ulFrames)
        m_ulDataBytes += ulFrames * 4;
}

void WavWriter::vClose()
{
    if (!m_pFile)
        return;
    std::fseek(m_pFile, 0, SEEK_SET);
    vHeader();
    std::fclose(m_pFile);
    m_pFile = nullptr;
}

WavWriter::~WavWriter()
{
    vClose();
}

void WavWriter::vHeader()
{
    u8 header[44];
    auto put32 = [&](u32 at, u32 v) {
        for (u32 i = 0; i < 4; ++i)
            header[at + i] = static_cast<u8>(v >> (8 * i));
    };
    auto put16 = [&](u32 at, u32 v) {
        header[at] = static_cast<u8>(v);
        header[at + 1] = static_cast<u8>(v >> 8);
    };
    std::memcpy(header, "RIFF", 4);
    put32(4, 36 + m_ulDataBytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, WAVE_FORMAT_PCM);
    put16(22, 2);
    put32(24, m_ulRate);
    put32(28, m_ulRate * 4);
    put16(32, 4);
    put16(34, 16);
    std::memcpy(header + 36, "data", 4);
    put32(40, m_ulDataBytes);
    std::fwrite(header, 1, sizeof header, m_pFile);
}

}  // namespace DSound
