// The headless device's recording: 16-bit stereo WAV, its sizes written when
// it closes.
#include "platform/base/plt_log.h"
#include "platform/base/plt_regular_file.h"
#include "platform/dsound/dsound_internal.h"

#include <cerrno>
#include <cstring>

namespace DSound {

bool WavWriter::bOpen(const char* szPath, u32 ulRate)
{
    m_pFile = PLT_fn_pOpenRegularStream(szPath, "wb");
    if (!m_pFile) {
        PLT_fn_vLogF(PLT_C_ulLogError, "cannot write the sound to \"%s\": %s\n", szPath, std::strerror(errno));
        return false;
    }
    m_sPath = szPath;
    m_ulRate = ulRate;
    m_ulDataBytes = 0;
    m_bFailed = false;
    vHeader();
    return !m_bFailed;
}

void WavWriter::vFail(const char* szWhat, int lError)
{
    if (m_bFailed)
        return;
    m_bFailed = true;
    PLT_fn_vLogF(PLT_C_ulLogError, "the sound recording \"%s\" is cut short: its %s failed (%s)\n", m_sPath.c_str(),
                 szWhat, std::strerror(lError ? lError : EIO));
}

void WavWriter::vWrite(const s16* pswFrames, u32 ulFrames)
{
    if (!m_pFile || m_bFailed || ulFrames == 0)
        return;
    errno = 0;
    const size_t ulWritten = std::fwrite(pswFrames, 4, ulFrames, m_pFile);
    // Only whole frames count; the header then names what the file holds.
    m_ulDataBytes += u32(ulWritten) * 4;
    if (ulWritten != ulFrames)
        vFail("write", errno);
}

void WavWriter::vClose()
{
    if (!m_pFile)
        return;
    // The sizes are written even after a failed write: the frames that made
    // it are then a playable file.
    errno = 0;
    if (std::fflush(m_pFile) != 0)
        vFail("write", errno);
    if (std::fseek(m_pFile, 0, SEEK_SET) != 0)
        vFail("seek to the header", errno);
    else
        vHeader();
    errno = 0;
    if (std::fclose(m_pFile) != 0)
        vFail("close", errno);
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
    errno = 0;
    if (std::fwrite(header, 1, sizeof header, m_pFile) != sizeof header)
        vFail("header's write", errno);
}

}  // namespace DSound
