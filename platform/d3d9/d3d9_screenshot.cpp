// The screenshot hook: KOVA_SCREENSHOT=<file.png>:<frame> writes the back
// buffer as the program's main loop presents its <frame>th frame (counting
// from 1, D3D9_fn_vSetMainLoopFrame), so that a run without a display still
// leaves a picture of what it drew. Counting frames rather than presents
// keeps loading-screen presents, whose number depends on the machine's
// speed, from moving the picture. Several pictures are a comma-separated
// list of such entries (consecutive frames show whether anything moves).
// <file.png>:last takes the main loop's last presented frame, written when
// the device ends: a run whose end no frame number foretells (its worlds
// change as fast as the machine plays them) still leaves its final picture.
#include "platform/base/plt_log.h"
#include "platform/base/plt_regular_file.h"
#include "platform/base/plt_switches.h"
#include "platform/d3d9/d3d9_device.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace D3D9 {
namespace {

// The file a picture's name stands for, however it is spelled ("a.png",
// "./a.png", an absolute path, "link/../a.png"): its folder as the system
// resolves it (the part that exists, links and all, the rest by its text)
// and the last name as given, which is what the rename replaces.
std::string FileNamed(const std::string& sPath)
{
    namespace fs = std::filesystem;
    const fs::path oPath(sPath);
    std::error_code oError;
    fs::path oFolder = oPath.parent_path();
    oFolder = fs::weakly_canonical(oFolder.empty() ? fs::path(".") : oFolder, oError);
    if (oError)
        return oPath.lexically_normal().string();
    return (oFolder / oPath.filename()).lexically_normal().string();
}

// False with the system's reason when the file cannot be made or written.
// Written under a temporary name of its own and renamed, as saves are: the
// picture's name never holds a picture cut short, and two devices writing
// one name never write into one file.
bool WritePng(const std::string& sPath, u32 ulWidth, u32 ulHeight, const std::vector<u8>& aucRgb, std::string* psWhy)
{
    if (const char* szKind = PLT_fn_szNotRegularKind(sPath.c_str())) {
        *psWhy = std::string(szKind) + " stands there";
        return false;
    }
    std::string sTemporary;
    const int fd = PLT_fn_iCreateTemporaryBeside(sPath.c_str(), &sTemporary);
    std::FILE* pFile = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (!pFile) {
        *psWhy = std::strerror(errno);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(sTemporary.c_str());
        }
        return false;
    }
    png_structp pPng = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop pInfo = pPng ? png_create_info_struct(pPng) : nullptr;
    // Read again after a jump back out of the encoder.
    volatile bool bWritten = false;
    if (pInfo && setjmp(png_jmpbuf(pPng)) == 0) {
        png_init_io(pPng, pFile);
        png_set_IHDR(pPng, pInfo, ulWidth, ulHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(pPng, pInfo);
        for (u32 y = 0; y < ulHeight; ++y)
            png_write_row(pPng, aucRgb.data() + std::size_t(y) * ulWidth * 3);
        png_write_end(pPng, nullptr);
        bWritten = true;
    }
    // A failed write ends the encoding (its errno still the write's); a full
    // disk or the file-size limit shows at the flush or the close as often.
    int lError = bWritten ? 0 : (errno ? errno : EIO);
    png_destroy_write_struct(pPng ? &pPng : nullptr, pInfo ? &pInfo : nullptr);
    if (!lError && (std::fflush(pFile) != 0 || std::ferror(pFile)))
        lError = errno ? errno : EIO;
    if (std::fclose(pFile) != 0 && !lError)
        lError = errno ? errno : EIO;
    if (!lError && ::rename(sTemporary.c_str(), sPath.c_str()) != 0)
        lError = errno;
    if (lError) {
        ::unlink(sTemporary.c_str());
        *psWhy = std::strerror(lError);
    }
    return lError == 0;
}

}  // namespace

namespace {
std::atomic<u64> g_ullParses{0};
}  // namespace

u64 ScreenshotParses()
{
    return g_ullParses.load();
}

std::vector<ShotEntry> ParseScreenshots(const std::string& sValue)
{
    ++g_ullParses;
    std::vector<ShotEntry> astEntries;
    // Keyed by the entry alone: a bad entry is said once whatever list it is in.
    const auto Refuse = [&](const std::string& sEntry, const char* szWhy) {
        if (PLT_fn_bFirstSaying(("KOVA_SCREENSHOT entry " + sEntry).c_str()))
            PLT_fn_vLogF(PLT_C_ulLogError, "KOVA_SCREENSHOT entry \"%s\" %s: no picture is taken for it\n", sEntry.c_str(),
                         szWhy);
    };
    for (std::size_t ulStart = 0; ulStart <= sValue.size();) {
        const std::size_t ulComma = std::min(sValue.find(',', ulStart), sValue.size());
        const std::string sEntry = sValue.substr(ulStart, ulComma - ulStart);
        ulStart = ulComma + 1;
        const std::size_t ulColon = sEntry.rfind(':');
        if (ulColon == std::string::npos) {
            Refuse(sEntry, "has no :<frame> or :last");
            continue;
        }
        ShotEntry stEntry;
        stEntry.m_sPath = sEntry.substr(0, ulColon);
        const std::string sFrame = sEntry.substr(ulColon + 1);
        u64 ullFrame = 0;
        stEntry.m_sFile = FileNamed(stEntry.m_sPath);
        const auto Named = [&](const ShotEntry& stTaken) { return stTaken.m_sFile == stEntry.m_sFile; };
        if (stEntry.m_sPath.empty() || stEntry.m_sPath.back() == ':') {
            Refuse(sEntry, "names no file before its :<frame>");
        } else if (std::any_of(astEntries.begin(), astEntries.end(), Named)) {
            // Its picture would replace the earlier entry's.
            Refuse(sEntry, "names the file of an earlier entry");
        } else if (sFrame == "last") {
            if (std::any_of(astEntries.begin(), astEntries.end(), [](const ShotEntry& e) { return e.m_ulFrame == 0; }))
                Refuse(sEntry, "is a second :last (the first is taken)");
            else
                astEntries.push_back(stEntry);
        } else if (!PLT_fn_bParseSwitchNumber(sFrame.c_str(), 1, 0xFFFFFFFFu, &ullFrame)) {
            Refuse(sEntry, "has a frame that is neither last nor a whole number from 1 to 4294967295");
        } else {
            stEntry.m_ulFrame = u32(ullFrame);
            astEntries.push_back(stEntry);
        }
    }
    return astEntries;
}

void Device::Screenshot()
{
    const char* psz = std::getenv("KOVA_SCREENSHOT");
    if (!psz || !*psz || m_ulMainLoopFrame == 0)
        return;
    // Read once per value, not on every present: a long list would
    // otherwise be taken apart (and its entries looked up) each frame.
    if (!m_bShotsRead || m_sShotValue != psz) {
        m_sShotValue = psz;
        m_astShots = ParseScreenshots(m_sShotValue);
        m_bShotsRead = true;
    }
    std::vector<u8> aucRgb;
    bool bRead = false;
    const auto Picture = [&] {
        if (!bRead)
            bRead = ReadScreenshot(&aucRgb);
        return bRead;
    };
    for (const ShotEntry& stEntry : m_astShots) {
        const std::string& sPath = stEntry.m_sPath;
        if (stEntry.m_ulFrame == 0) {
            if (Picture()) {
                m_sLastShotPath = sPath;
                m_aucLastShot = aucRgb;
                m_ulLastShotWidth = m_pBackBuffer->m_stDesc.Width;
                m_ulLastShotHeight = m_pBackBuffer->m_stDesc.Height;
                m_ulLastShotFrame = m_ulMainLoopFrame;
            }
        } else if (stEntry.m_ulFrame == m_ulMainLoopFrame && Picture()) {
            WriteScreenshot(sPath, m_pBackBuffer->m_stDesc.Width, m_pBackBuffer->m_stDesc.Height, aucRgb,
                            m_ulMainLoopFrame);
        }
    }
}

bool Device::ReadScreenshot(std::vector<u8>* paucRgb)
{
    const D3DSURFACE_DESC& st = m_pBackBuffer->m_stDesc;
    if (st.Format != D3DFMT_X8R8G8B8 && st.Format != D3DFMT_A8R8G8B8) {
        PLT_fn_vLogF(PLT_C_ulLogError, "Direct3D: no screenshot of a back buffer in format %u\n",
                     static_cast<unsigned>(st.Format));
        return false;
    }
    const u32 ulPitch = st.Width * 4;
    std::vector<u8> aucPixels(std::size_t(ulPitch) * st.Height);
    if (m_pGl) {
        if (FAILED(m_pGl->ReadSurface(*m_pBackBuffer, aucPixels.data(), ulPitch)))
            return false;
    } else if (const u8* puc = m_pBackBuffer->Bytes()) {
        std::copy(puc, puc + aucPixels.size(), aucPixels.begin());
    }
    // B, G, R, X in memory; the picture wants R, G, B.
    paucRgb->resize(std::size_t(st.Width) * st.Height * 3);
    for (std::size_t i = 0, n = std::size_t(st.Width) * st.Height; i < n; ++i) {
        (*paucRgb)[i * 3] = aucPixels[i * 4 + 2];
        (*paucRgb)[i * 3 + 1] = aucPixels[i * 4 + 1];
        (*paucRgb)[i * 3 + 2] = aucPixels[i * 4];
    }
    return true;
}

void Device::WriteLastScreenshot()
{
    if (!m_sLastShotPath.empty())
        WriteScreenshot(m_sLastShotPath, m_ulLastShotWidth, m_ulLastShotHeight, m_aucLastShot, m_ulLastShotFrame);
    m_sLastShotPath.clear();
}

void Device::WriteScreenshot(const std::string& sPath, u32 ulWidth, u32 ulHeight, const std::vector<u8>& aucRgb,
                             u32 ulFrame)
{
    std::string sWhy;
    if (WritePng(sPath, ulWidth, ulHeight, aucRgb, &sWhy))
        PLT_fn_vLogF(PLT_C_ulLogInfo, "Direct3D: frame %u written to %s\n", ulFrame, sPath.c_str());
    else
        PLT_fn_vLogF(PLT_C_ulLogError, "Direct3D: cannot write the screenshot %s: %s\n", sPath.c_str(), sWhy.c_str());
}

}  // namespace D3D9
