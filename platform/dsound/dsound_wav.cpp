// The headless device's recording: 16-bit stereo WAV, its sizes written when
// it closes.
#include "platform/base/plt_log.h"
#include "platform/base/plt_regular_file.h"
#include "platform/dsound/dsound_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace DSound {

bool WavWriter::bOpen(const char* szPath, u32 ulRate)
{
    // Written under a temporary name and renamed at the close, as saves are:
    // the name never holds a recording cut short without its header.
    if (const char* szKind = PLT_fn_szNotRegularKind(szPath)) {
        PLT_fn_vLogF(PLT_C_ulLogError, "cannot write the sound to \"%s\": %s stands there\n", szPath, szKind);
        return false;
    }
    // The temporary name is this writer's own: two recordings of one name
    // (two devices, two instances) must not write into one file, nor rename
    // each other's away.
    std::string sTemporary;
    const int fd = PLT_fn_iCreateTemporaryBeside(szPath, &sTemporary);
    m_pFile = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (!m_pFile) {
        const int lError = errno;
        if (fd >= 0) {
            ::close(fd);
            ::unlink(sTemporary.c_str());
        }
        PLT_fn_vLogF(PLT_C_ulLogError, "cannot write the sound to \"%s\": %s\n", szPath, std::strerror(lError));
        return false;
    }
    m_sPath = szPath;
    m_sTemporary = sTemporary;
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
    // What fwrite took may still sit in its buffer: the close counts what
    // reached the file.
    if (ulWritten != ulFrames)
        vFail("write", errno);
}

void WavWriter::vClose()
{
    if (!m_pFile)
        return;
    errno = 0;
    if (std::fflush(m_pFile) != 0)
        vFail("write", errno);
    // The header names the whole frames the file holds, however far a failed
    // write got: a frame cut in two is cut off, and the frames that made it
    // are then a playable file.
    const int fd = ::fileno(m_pFile);
    struct stat stFile;
    bool bWhole = false;
    if (::fstat(fd, &stFile) != 0) {
        vFail("size's reading", errno);
    } else if (stFile.st_size < 44) {
        vFail("header's write", EIO);
    } else {
        // The header's sizes are 32 bits: a longer recording keeps the part
        // they can name, and says where it was cut.
        const u64 ullHeld = u64(stFile.st_size) - 44;
        const u64 ullNameable = u64(0xFFFFFFFFu - 36) & ~u64(3);
        const u64 ullData = std::min<u64>(ullHeld, ullNameable) & ~u64(3);
        if (ullHeld > ullNameable)
            PLT_fn_vLogF(PLT_C_ulLogError,
                         "the sound recording \"%s\" is cut at %llu bytes of sound: a WAV file names no more (it "
                         "held %llu)\n",
                         m_sPath.c_str(), static_cast<unsigned long long>(ullData),
                         static_cast<unsigned long long>(ullHeld));
        m_ulDataBytes = u32(ullData);
        if (u64(stFile.st_size) != 44 + ullData && ::ftruncate(fd, off_t(44 + ullData)) != 0)
            vFail("cut to whole frames", errno);
        else
            bWhole = bPutHeader(fd);
    }
    errno = 0;
    if (std::fclose(m_pFile) != 0) {
        vFail("close", errno);
        bWhole = false;
    }
    m_pFile = nullptr;
    if (!bWhole) {
        // No header names what it holds: nothing is left under either name.
        ::unlink(m_sTemporary.c_str());
        PLT_fn_vLogF(PLT_C_ulLogError, "the sound recording \"%s\" is not kept\n", m_sPath.c_str());
        return;
    }
    if (::rename(m_sTemporary.c_str(), m_sPath.c_str()) != 0) {
        const int lError = errno;
        ::unlink(m_sTemporary.c_str());
        PLT_fn_vLogF(PLT_C_ulLogError, "the sound recording \"%s\" is not kept: its rename failed (%s)\n",
                     m_sPath.c_str(), std::strerror(lError));
    }
}

WavWriter::~WavWriter()
{
    vClose();
}

void WavWriter::vFillHeader(u8* header) const
{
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
}

void WavWriter::vHeader()
{
    u8 header[44];
    vFillHeader(header);
    errno = 0;
    if (std::fwrite(header, 1, sizeof header, m_pFile) != sizeof header)
        vFail("header's write", errno);
}

bool WavWriter::bPutHeader(int fd)
{
    u8 header[44];
    vFillHeader(header);
    for (size_t ulDone = 0; ulDone < sizeof header;) {
        const ssize_t n = ::pwrite(fd, header + ulDone, sizeof header - ulDone, off_t(ulDone));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            vFail("header's write", n < 0 ? errno : EIO);
            return false;
        }
        ulDone += size_t(n);
    }
    return true;
}

}  // namespace DSound
