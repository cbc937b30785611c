/*
 * Routes engine paths to devices. Aliases at the front of a path are expanded, then the registered
 * device with the fewest capabilities that still covers the wanted mode is chosen. Files opened
 * this way are read and written through guards that check the mode and keep byte totals. Path
 * objects cache their device with a generation number, which registry changes raise, so an
 * outdated path is resolved again on its next use. One recursive lock covers both registries, the
 * generation and the listeners, while listeners themselves run outside the scope that copies them.
 * An alias can register only while the file system is mounted.
 */
#include "trov/filesystem/trov_filesystem.h"

#include "trov/core/trov_log.h"
#include "trov/core/trov_text.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <new>

namespace Trov {
namespace {

// An alias whose target begins with itself (or a ring of aliases) would
// expand forever; past this depth the text is taken as it stands.
constexpr u32 MaxAliasDepth = 8;

// Levels at which the console listings print.
constexpr u32 ConsoleOutputMask = 0xFF00002Du;

// The buffer lives on the stack, and CrossDeviceCopy reaches CopyContents at the bottom of its
// recursion, so a larger value adds to the deepest stack use.
constexpr u32 CopyBufferSize = 4096;

const char kDashes74[] = "--------------------------------------------------------------------------\n";

// Swaps one character for another, so the text keeps its length and a prefix length measured
// before the call still holds after it. For a device with '\\', "a/b" becomes "a\b"; a device
// without a separator leaves the text alone.
void RewriteSeparators(Device* pDevice, char* szPath)
{
    const char sep = pDevice->GetSeparator();
    if (!sep)
        return;
    const char other = sep == '/' ? '\\' : '/';
    for (char* p = szPath; *p; ++p)
        if (*p == other)
            *p = sep;
}

// Null means not mounted. The pointer is published with release and read with acquire, so a thread
// that sees it also sees the constructed object.
std::atomic<FileSystem*> g_pFileSystem{nullptr};
// A library started again goes on counting generations, so that a path
// resolved before the restart never takes its old device for valid.
u32 g_ulNextGeneration = 0;
// Static storage, so mounting takes no heap memory. Each mount reuses the same address, which
// means a pointer alone cannot tell a new file system from the previous one.
alignas(FileSystem) unsigned char g_aFileSystemStorage[sizeof(FileSystem)];

}  // namespace

// ---------------------------------------------------------------- DeviceAlias

DeviceAlias::~DeviceAlias()
{
    // GetFileSystem() is null once unmounting has begun, so an alias that outlives the file system
    // leaves the registry alone.
    if (m_bRegistered)
        if (FileSystem* fs = GetFileSystem())
            fs->UnregisterAlias(this);
}

// Splits "name=target" in place: the '=' becomes a terminator, leaving two strings in one buffer.
// "save:=disk:user\" gives the name "save:" with length 5. Null or text without '=' empties the
// alias and returns false without reporting an error; in that case an earlier registration is gone
// as well.
bool DeviceAlias::Set(const char* szText)
{
    // The alias leaves the registry before its text changes, because ExpandLocked reads the name
    // and target of listed aliases from other threads.
    FileSystem* fs = GetFileSystem();
    if (m_bRegistered && fs)
        fs->UnregisterAlias(this);
    m_bRegistered = false;
    StrCopy(sizeof m_szText, szText ? szText : "", m_szText, sizeof m_szText);
    char* eq = std::strchr(m_szText, '=');
    if (!eq) {
        m_ulNameLength = 0;
        m_szText[0] = 0;
        return false;
    }
    *eq = 0;
    m_ulNameLength = static_cast<u32>(eq - m_szText);
    if (!fs) {
        Trov::ReportError(NotInitialized);
        return false;
    }
    return fs->RegisterAlias(this);
}

// ---------------------------------------------------------------- FileSystem

FileSystem::FileSystem() : m_ulGeneration(g_ulNextGeneration) {}

// Only detaches devices and aliases; their objects belong to others and are not destroyed here.
// The next instance starts one generation past this one.
FileSystem::~FileSystem()
{
    g_ulNextGeneration = (m_ulGeneration + 1) & 0x7FFFFFFFu;
    // Devices and aliases outliving the file system must not reach it, nor
    // take their stale links into the next one.
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    // Starts again from the head each time, since Unlink takes the current element out of the
    // list. The callback has to go too, because its context is this object.
    while (Device* d = m_Devices.Head()) {
        m_Devices.Unlink(d);
        d->SetCallback(nullptr, nullptr);
        d->m_bRegistered = false;
    }
    while (DeviceAlias* a = m_Aliases.Head()) {
        m_Aliases.Unlink(a);
        a->m_bRegistered = false;
    }
}

// Call with m_Lock held. The mask keeps bit 31 clear, so 0x7FFFFFFF is followed by 0.
void FileSystem::BumpGeneration()
{
    m_ulGeneration = (m_ulGeneration + 1) & 0x7FFFFFFFu;
}

u32 FileSystem::GetGeneration() const
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_ulGeneration;
}

// Several devices may share a prefix as long as their capabilities differ; the same prefix with
// equal capabilities is a Conflict, because FindLocked could then never prefer the later one.
// Nothing is linked until every prefix has passed. Registering a listed device again returns true
// without a new event.
bool FileSystem::RegisterDevice(Device* pDevice)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        // The head of the list has no predecessor, so a null m_pPrev alone does not show that the
        // device is unlisted; the head needs its own test.
        if (pDevice->m_RegistryLinks.m_pPrev || m_Devices.Head() == pDevice)
            return true;
        for (u32 i = 0; i < pDevice->GetPrefixCount(); ++i) {
            char expanded[PathBufferSize];
            ExpandLocked(pDevice->GetPrefix(i), expanded, sizeof expanded, 0);
            u32 len = 0;
            // Asking for the device's own capabilities finds an equal rival even behind a broader
            // device: a device with exactly those bits has the lowest possible count and wins the
            // search.
            Device* other = FindLocked(expanded, &len, pDevice->GetCapabilities(), nullptr);
            if (other && other->GetCapabilities() == pDevice->GetCapabilities()) {
                Trov::ReportError(Conflict);
                return false;
            }
        }
        m_Devices.PushBack(pDevice);
        pDevice->SetCallback(&FileSystem::DeviceCallbackForwarder, this);
        BumpGeneration();
    }
    Emit(FileSystemDeviceRegistered, pDevice);
    return true;
}

// The generation rises so that paths holding this device pointer are resolved again instead of
// calling it. The event is sent after the inner scope has released its lock.
void FileSystem::UnregisterDevice(Device* pDevice)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        if (pDevice->m_RegistryLinks.m_pPrev || m_Devices.Head() == pDevice)
            m_Devices.Unlink(pDevice);
        BumpGeneration();
    }
    Emit(FileSystemDeviceUnregistered, pDevice);
}

// Aliases are expanded before devices are matched, so an alias named like a device prefix would
// hide that device; this is refused as a Conflict. The wanted mode 0 lets a device with whatever
// capabilities count as a match. The name is expanded first, so a second alias of the same name is
// also refused when the first one leads to a registered device.
bool FileSystem::RegisterAlias(DeviceAlias* pAlias)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        if (pAlias->m_Links.m_pPrev || m_Aliases.Head() == pAlias)
            return true;
        char expanded[PathBufferSize];
        ExpandLocked(pAlias->GetName(), expanded, sizeof expanded, 0);
        u32 len = 0;
        if (FindLocked(expanded, &len, 0, nullptr)) {
            Trov::ReportError(Conflict);
            return false;
        }
        m_Aliases.PushBack(pAlias);
        pAlias->m_bRegistered = true;
        BumpGeneration();
    }
    Emit(FileSystemAliasRegistered, pAlias);
    return true;
}

void FileSystem::UnregisterAlias(DeviceAlias* pAlias)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        if (pAlias->m_Links.m_pPrev || m_Aliases.Head() == pAlias)
            m_Aliases.Unlink(pAlias);
        pAlias->m_bRegistered = false;
        BumpGeneration();
    }
    Emit(FileSystemAliasUnregistered, pAlias);
}

// ---------------------------------------------------------------- lookup

u32 FileSystem::ExpandAliases(const char* szPath, char* szBuffer, u32 ulSize)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return ExpandLocked(szPath, szBuffer, ulSize, 0);
}

// Needs m_Lock held. The first registered alias whose name begins the path, ignoring case, is
// used; its target is expanded in turn and the rest of the path is appended. With
// "save:=disk:user\", "SAVE:a.bin" becomes "disk:user\a.bin". With "a:=a:x", "a:f" stops at the
// depth limit as "a:xxxxxxxxf", one x for each of the eight levels.
u32 FileSystem::ExpandLocked(const char* szPath, char* szBuffer, u32 ulSize, u32 ulDepth)
{
    if (!ulSize)
        return 0;
    if (!szPath)
        szPath = "";
    const DeviceAlias* match = nullptr;
    // An alias with an empty name is skipped, since comparing zero characters would match every
    // path.
    if (ulDepth < MaxAliasDepth)
        for (const DeviceAlias* a = m_Aliases.Head(); a; a = m_Aliases.Next(a))
            if (a->GetNameLength() && StrNICmp(szPath, a->GetName(), a->GetNameLength()) == 0) {
                match = a;
                break;
            }
    if (!match) {
        StrCopy(ulSize, szPath, szBuffer, ulSize);
        return static_cast<u32>(std::strlen(szBuffer));
    }
    char target[PathBufferSize];
    ExpandLocked(match->GetTarget(), target, sizeof target, ulDepth + 1);
    StrCopy(ulSize, target, szBuffer, ulSize);
    return StrAppend(szBuffer, ulSize, szPath + match->GetNameLength());
}

Device* FileSystem::FindDevice(const char* szPath, u32* pPrefixLength, u32 ulWantedMode, bool* pRefused)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return FindLocked(szPath, pPrefixLength, ulWantedMode, pRefused);
}

// Needs m_Lock held. Among devices whose prefix matches and whose capabilities include all wanted
// bits, the one with the fewest bits wins, and the earlier registration wins a tie. If two bits
// are wanted and devices with eight and three bits match, the three-bit device is returned. The
// prefix length is written only when a device is kept.
Device* FileSystem::FindLocked(const char* szPath, u32* pPrefixLength, u32 ulWantedMode, bool* pRefused)
{
    const u32 wantedBits = static_cast<u32>(std::popcount(ulWantedMode));
    Device* kept = nullptr;
    u32 keptBits = 0;
    for (Device* d = m_Devices.Head(); d; d = m_Devices.Next(d)) {
        const s32 index = d->MatchPrefix(szPath);
        if (index < 0)
            continue;
        // The flag is only ever set here, so the caller has to start it at false. It may be true
        // even though another device is returned, and therefore means something only together with
        // a null result.
        if ((d->GetCapabilities() & ulWantedMode) != ulWantedMode) {
            if (pRefused)
                *pRefused = true;
            continue;
        }
        const u32 bits = static_cast<u32>(std::popcount(d->GetCapabilities()));
        if (kept && bits >= keptBits)
            continue;
        kept = d;
        keptBits = bits;
        if (pPrefixLength)
            *pPrefixLength = static_cast<u32>(std::strlen(d->GetPrefix(static_cast<u32>(index))));
        // A suitable device holds all wanted bits, so it cannot have fewer than wantedBits; an
        // equal count ends the search.
        if (bits == wantedBits)
            break;
    }
    return kept;
}

// Expansion and lookup share one lock, so both see the same registry. szExpanded must hold
// PathBufferSize characters; when no device is found it keeps the expanded text with its
// separators as they were.
Device* FileSystem::Select(const char* szPath, char* szExpanded, u32* pPrefixLength, u32 ulWantedMode,
                           bool* pRefused)
{
    Device* d;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        ExpandLocked(szPath, szExpanded, PathBufferSize, 0);
        d = FindLocked(szExpanded, pPrefixLength, ulWantedMode, pRefused);
    }
    if (d)
        RewriteSeparators(d, szExpanded);
    return d;
}

// ---------------------------------------------------------------- files

File* FileSystem::Open(const char* szPath, u32 ulMode)
{
    char expanded[PathBufferSize];
    u32 prefixLength = 0;
    bool refused = false;
    Device* d = Select(szPath, expanded, &prefixLength, ulMode, &refused);
    // Unsupported means that the prefix is known but no device behind it offers the whole mode;
    // DeviceNotFound means that no prefix matched.
    if (!d) {
        Trov::ReportError(refused ? Unsupported : DeviceNotFound);
        return nullptr;
    }
    File* f = d->Open(expanded, prefixLength, ulMode);
    if (f)
        f->SetName(expanded);
    // Sent after a failed open as well, with a null argument, so listeners must allow for that.
    Emit(FileSystemFileOpened, f);
    return f;
}

// A null file is ignored, which lets CopyFile close both handles without checking them. The totals
// and the event come first because the file is handed back to its device in the last step and not
// touched again.
void FileSystem::Close(File* pFile)
{
    if (!pFile || !pFile->GetDevice())
        return;
    Device* d = pFile->GetDevice();
    d->AddClosedTotals(pFile->m_ulBytesRead, pFile->m_ulBytesWritten);
    Emit(FileSystemFileClosed, pFile);
    d->Close(pFile);
}

// *pMode goes in as the wanted mode, which also selects the device, and comes out as the device's
// answer. A null pMode counts as 0. Without a device the result is 0, and the error is
// DeviceNotFound even when the prefix was known.
bool FileSystem::GetFileMode(const char* szPath, u32* pMode)
{
    char expanded[PathBufferSize];
    u32 prefixLength = 0;
    Device* d = Select(szPath, expanded, &prefixLength, pMode ? *pMode : 0, nullptr);
    if (!d) {
        Trov::ReportError(DeviceNotFound);
        if (pMode)
            *pMode = 0;
        return false;
    }
    u32 mode = pMode ? *pMode : 0;
    const bool ok = d->GetFileMode(expanded, prefixLength, &mode);
    if (pMode)
        *pMode = mode;
    return ok;
}

namespace {

// Copies until the source reports its end; false on a failed read or write.
bool CopyContents(File* pSource, File* pDestination)
{
    char buffer[CopyBufferSize];
    while (!pSource->IsEndOfFile()) {
        u32 got = 0;
        if (!FileSystem::Read(pSource, sizeof buffer, buffer, &got))
            return false;
        // A successful read of nothing ends the copy as a success; otherwise a source that never
        // reports its end would loop forever.
        if (got == 0)
            break;
        u32 written = 0;
        if (!FileSystem::Write(pDestination, got, buffer, &written) || written != got)
            return false;
    }
    return true;
}

}  // namespace

bool FileSystem::CopyFile(const char* szSource, const char* szDestination)
{
    File* src = Open(szSource, FileModeRead | FileModeBlock);
    File* dst = Open(szDestination, FileModeWrite | FileModeCreate | FileModeBlock);
    bool ok = src && dst;
    if (ok)
        ok = CopyContents(src, dst);
    Close(src);
    Close(dst);
    return ok;
}

// ---------------------------------------------------------------- path operations

bool FileSystem::ResolvePath(Path* pPath)
{
    if (!pPath)
        return false;
    // The generation is read before the lookup. If the registry changes in between, the path is
    // stored with the older number and the next call resolves it again, rather than keeping an
    // outdated device as current.
    u32 generation;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        generation = m_ulGeneration;
    }
    if (pPath->m_ulGeneration == generation && pPath->m_pDevice)
        return true;
    char expanded[PathBufferSize];
    u32 prefixLength = 0;
    bool refused = false;
    // Path operations need a device that covers FileModeAll, so a device with fewer capabilities
    // is passed over here although Open may choose it for the same prefix.
    Device* d = Select(pPath->GetTextPtr(), expanded, &prefixLength, FileModeAll, &refused);
    if (!d) {
        pPath->m_pDevice = nullptr;
        pPath->m_ulGeneration = Path::Unresolved;
        Trov::ReportError(refused ? Unsupported : DeviceNotFound);
        return false;
    }
    pPath->m_pDevice = d;
    pPath->m_ulPrefixLength = prefixLength;
    pPath->SetResolvedText(expanded);
    pPath->m_ulGeneration = generation;
    return true;
}

bool FileSystem::Exist(Path* pPath)
{
    return ResolvePath(pPath) && pPath->m_pDevice->Exist(pPath);
}

bool FileSystem::IsDirectory(Path* pPath)
{
    return ResolvePath(pPath) && pPath->m_pDevice->IsDirectory(pPath);
}

bool FileSystem::CreateFile(Path* pPath)
{
    if (!ResolvePath(pPath))
        return false;
    // Checked here so that the device is asked to create only what it has just reported as absent.
    if (pPath->m_pDevice->Exist(pPath)) {
        Trov::ReportError(AlreadyExist);
        return false;
    }
    return pPath->m_pDevice->CreateFile(pPath);
}

bool FileSystem::CreateDirectory(Path* pPath)
{
    if (!ResolvePath(pPath))
        return false;
    if (pPath->m_pDevice->Exist(pPath)) {
        Trov::ReportError(AlreadyExist);
        return false;
    }
    return pPath->m_pDevice->CreateDirectory(pPath);
}

// The iterator comes from the directory's device and goes back to that device through
// DestroyPathIterator, as CrossDeviceCopy does.
PathIterator* FileSystem::CreatePathIterator(Path* pDirectory, const char* szFilter)
{
    if (!ResolvePath(pDirectory))
        return nullptr;
    if (!pDirectory->m_pDevice->IsDirectory(pDirectory)) {
        Trov::ReportError(BadParameter);
        return nullptr;
    }
    return pDirectory->m_pDevice->CreatePathIterator(pDirectory, szFilter);
}

// Appends the last component of the source to the destination, adding a separator unless the
// destination already ends with it. "a:dir\x.bin" appended to "b:out" gives "b:out\x.bin". Both
// paths must have been resolved, since their resolved texts are read. The separator is the
// source's; the callers resolve the result again, which rewrites it for the destination device.
void AppendLastName(Path* pDestination, const Path* pSource, bool bSourceIsDirectory)
{
    const char* text = pSource->GetResolvedText();
    const u32 len = static_cast<u32>(std::strlen(text));
    // The prefix length is capped at the text length, so body never points past the terminator.
    const char* body = text + (pSource->m_ulPrefixLength < len ? pSource->m_ulPrefixLength : len);
    char sep = pSource->m_pDevice ? pSource->m_pDevice->GetSeparator() : 0;
    if (!sep)
        sep = std::strrchr(body, '/') ? '/' : '\\';
    const char* end = text + len;
    if (bSourceIsDirectory && end > body && end[-1] == sep)
        --end;  // "dir\": the component before the final separator
    const char* at = end;
    while (at > body && at[-1] != sep)
        --at;
    // at: start of the last component. Without a separator after the prefix
    // ("lzo:x.bin") the whole text after the prefix is the name.
    char name[PathBufferSize];
    // name always begins with the separator, and the last line passes either name or name + 1,
    // depending on how the destination ends.
    name[0] = sep;
    StrCopy(sizeof name - 1, at, name + 1, static_cast<u32>(end - at));
    const char* dst = pDestination->GetResolvedText();
    const u32 dstLen = static_cast<u32>(std::strlen(dst));
    pDestination->AppendText(dstLen && dst[dstLen - 1] == sep ? name + 1 : name);
}

bool FileSystem::CopyOrMove(Path* pSource, Path* pDestination, bool bMove)
{
    if (!ResolvePath(pSource) || !ResolvePath(pDestination))
        return false;
    return CopyOrMoveResolved(pSource, pDestination, bMove);
}

// Settles where the result goes before anything is transferred. A file sent to an existing
// directory lands inside it under its own name. A directory sent to an existing directory puts its
// contents there without adding a level, and a missing destination directory is created first. A
// directory onto a file is a BadParameter.
bool FileSystem::CopyOrMoveResolved(Path* pSource, Path* pDestination, bool bMove)
{
    Device* sd = pSource->m_pDevice;
    Device* dd = pDestination->m_pDevice;
    if (!sd->Exist(pSource)) {
        Trov::ReportError(NotFound);
        return false;
    }
    const bool sourceIsDir = sd->IsDirectory(pSource);
    const bool destExists = dd->Exist(pDestination);
    const bool destIsDir = destExists && dd->IsDirectory(pDestination);

    Path* target = pDestination;
    Path* clone = nullptr;
    if (!sourceIsDir) {
        if (destIsDir) {
            // Works on a clone so that the caller's destination path keeps its text; it is
            // destroyed on each way out.
            clone = pDestination->Clone();
            if (!clone) {
                Trov::ReportError(OutOfMemory);
                return false;
            }
            AppendLastName(clone, pSource, false);
            if (!ResolvePath(clone)) {
                clone->Destroy();
                return false;
            }
            target = clone;
        } else if (destExists && !dd->Delete(pDestination)) {
            return false;
        }
    } else if (!destExists) {
        if (!dd->CreateDirectory(pDestination))
            return false;
    } else if (!destIsDir) {
        Trov::ReportError(BadParameter);
        return false;
    }

    bool ok;
    // Within one device the device does the work itself. Between devices a move is a copy followed
    // by a delete, and the source is deleted only when the whole copy succeeded.
    if (sd == target->m_pDevice)
        ok = bMove ? sd->Move(pSource, target) : sd->Copy(pSource, target);
    else
        ok = CrossDeviceCopy(pSource, target, sourceIsDir) && (!bMove || sd->Delete(pSource));
    if (clone)
        clone->Destroy();
    return ok;
}

// Copies a file, or a directory with everything below it by calling itself for each entry. Both
// paths must already be resolved. The first failure stops the copy, and what was copied until then
// stays in the destination.
bool FileSystem::CrossDeviceCopy(Path* pSource, Path* pDestination, bool bSourceIsDirectory)
{
    Path* dest = pDestination->Clone();
    if (!dest) {
        Trov::ReportError(OutOfMemory);
        return false;
    }
    bool ok = ResolvePath(dest);
    if (ok && !bSourceIsDirectory && dest->m_pDevice->Exist(dest) && dest->m_pDevice->IsDirectory(dest)) {
        AppendLastName(dest, pSource, false);
        ok = ResolvePath(dest);
    }
    if (ok && bSourceIsDirectory) {
        // An existing directory answers AlreadyExist and the copy goes on.
        CreateDirectory(dest);
        // The result of CreateDirectory is ignored; this test decides. It lets an existing
        // directory through and stops when a file holds the name.
        ok = ResolvePath(dest) && dest->m_pDevice->IsDirectory(dest);
        PathIterator* it = ok ? pSource->m_pDevice->CreatePathIterator(pSource, nullptr) : nullptr;
        ok = ok && it;
        for (; ok && it->HasCurrent(); it->Advance()) {
            Path* entry = it->Current();
            Path* sub = dest->Clone();
            ok = sub && ResolvePath(entry);
            if (ok) {
                const bool entryIsDir = entry->m_pDevice->IsDirectory(entry);
                // For an entry "a:dir\x.bin" and the destination "b:out", sub becomes
                // "b:out\x.bin". A fresh clone for each entry keeps dest unchanged for the next
                // one.
                AppendLastName(sub, entry, entryIsDir);
                ok = ResolvePath(sub) && CrossDeviceCopy(entry, sub, entryIsDir);
            }
            if (sub)
                sub->Destroy();
        }
        if (it)
            pSource->m_pDevice->DestroyPathIterator(it);
    } else if (ok) {
        Device* sd = pSource->m_pDevice;
        Device* dd = dest->m_pDevice;
        // Opens on the devices the paths were resolved to, not through FileSystem::Open, which
        // could select a narrower device. The file events of Open and Close are therefore not sent
        // from here.
        File* src = sd->Open(pSource->GetResolvedText(), pSource->m_ulPrefixLength, FileModeRead | FileModeBlock);
        File* dst =
            dd->Open(dest->GetResolvedText(), dest->m_ulPrefixLength, FileModeWrite | FileModeCreate | FileModeBlock);
        ok = src && dst && CopyContents(src, dst);
        // Each file is closed on its own, because one may have opened while the other failed.
        if (src)
            sd->Close(src);
        if (dst)
            dd->Close(dst);
    }
    dest->Destroy();
    return ok;
}

// ---------------------------------------------------------------- guarded file operations

bool FileSystem::Read(File* pFile, u32 ulSize, void* pBuffer, u32* pRead)
{
    // Cleared before the checks, so a refused call leaves 0 rather than an old count.
    if (pRead)
        *pRead = 0;
    if (!pFile || !(pFile->GetMode() & FileModeRead)) {
        Trov::ReportError(Unsupported);
        return false;
    }
    if (!pBuffer && ulSize) {
        Trov::ReportError(BadParameter);
        return false;
    }
    // A read of zero bytes succeeds without reaching the file, even with a null buffer.
    if (!ulSize)
        return true;
    u32 got = 0;
    const bool ok = pFile->Read(pBuffer, ulSize, &got);
    // Counted even when the read fails, since part of the data may have arrived; only a success is
    // notified to the device.
    pFile->m_ulBytesRead += got;
    if (ok)
        pFile->GetDevice()->NotifyCompletion(pFile);
    if (pRead)
        *pRead = got;
    return ok;
}

bool FileSystem::Write(File* pFile, u32 ulSize, const void* pBuffer, u32* pWritten)
{
    if (pWritten)
        *pWritten = 0;
    if (!pFile || !(pFile->GetMode() & FileModeWrite)) {
        Trov::ReportError(Unsupported);
        return false;
    }
    // Stricter than Read: a null buffer is refused even for zero bytes.
    if (!pBuffer) {
        Trov::ReportError(BadParameter);
        return false;
    }
    if (!ulSize)
        return true;
    u32 put = 0;
    const bool ok = pFile->Write(pBuffer, ulSize, &put);
    pFile->m_ulBytesWritten += put;
    if (ok)
        pFile->GetDevice()->NotifyCompletion(pFile);
    if (pWritten)
        *pWritten = put;
    return ok;
}

// Needs read mode although no data is transferred, and a success notifies the device just as a
// read does.
bool FileSystem::GetRemaining(File* pFile, u64* pRemaining)
{
    if (!pFile || !(pFile->GetMode() & FileModeRead)) {
        Trov::ReportError(Unsupported);
        return false;
    }
    const bool ok = pFile->GetRemaining(pRemaining);
    if (ok)
        pFile->GetDevice()->NotifyCompletion(pFile);
    return ok;
}

// Depends on FileModePositionable, not on read or write mode. Unlike Read, Write and GetRemaining,
// the two position calls send no completion.
bool FileSystem::SetPosition(File* pFile, u64* pPosition)
{
    if (!pFile || !(pFile->GetMode() & FileModePositionable)) {
        Trov::ReportError(Unsupported);
        return false;
    }
    return pFile->SetPosition(pPosition);
}

bool FileSystem::GetPosition(File* pFile, u64* pPosition)
{
    if (!pFile || !(pFile->GetMode() & FileModePositionable)) {
        Trov::ReportError(Unsupported);
        return false;
    }
    return pFile->GetPosition(pPosition);
}

// ---------------------------------------------------------------- signal

bool FileSystem::AddListener(u32 ulEvent, const SignalEntry& listener)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_Signal.Connect(ulEvent, listener);
}

bool FileSystem::RemoveListener(u32 ulEvent, const SignalEntry& listener)
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    return m_Signal.Disconnect(ulEvent, listener);
}

u32 FileSystem::Emit(u32 ulEvent, void* pArgument)
{
    // Listeners run on a copy, outside the lock: they may use the file system.
    EventSignal copy;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Lock);
        if (!m_Signal.ListenerCount(ulEvent))
            return 0;
        // A listener removed after this copy is taken can still be called in the current round.
        copy = m_Signal;
    }
    return copy.Emit(ulEvent, pArgument);
}

// Turns a device callback into a file system event. pContext is the FileSystem given to
// SetCallback during registration. The report lives on this stack frame, so listeners must not
// keep its address.
s32 FileSystem::DeviceCallbackForwarder(void* pContext, Device* pDevice, File* pFile, u32 ulCode)
{
    DeviceReport report{pDevice, pFile, ulCode};
    return static_cast<s32>(static_cast<FileSystem*>(pContext)->Emit(FileSystemDeviceReport, &report));
}

// ---------------------------------------------------------------- console listings

s32 FileSystem::ListDevices(u32 ulLevel)
{
    // Prints only if the level shares a bit with the mask: level 1 does, level 2 does not. The
    // return value is -1 either way.
    if (!(ulLevel & ConsoleOutputMask))
        return -1;
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    Log(ulLevel, kDashes74);
    Log(ulLevel, "        NAME           CS  SEPARATOR  SPECIALITY        MAPPING\n");
    Log(ulLevel, kDashes74);
    for (Device* d = m_Devices.Head(); d; d = m_Devices.Next(d)) {
        char letters[9];
        const char sep = d->GetSeparator();
        LogF(ulLevel, "> %-20s %-3s %-10s %-8s  ", d->GetDisplayName(), d->IsCaseSensitive() ? "Yes" : "No",
             sep == '/' ? "Slash" : sep == '\\' ? "BackSlash" : "None", FileModeLetters(d->GetCapabilities(), letters));
        // Two prefixes print as " (a:, b:)"; a device without prefixes gets only the line end.
        for (u32 i = 0; i < d->GetPrefixCount(); ++i)
            LogF(ulLevel, "%s%s", i == 0 ? " (" : ", ", d->GetPrefix(i));
        Log(ulLevel, d->GetPrefixCount() ? ")\n" : "\n");
    }
    Log(ulLevel, kDashes74);
    Log(ulLevel, "  CS        : Is the device Case Sensitive\n");
    Log(ulLevel, "  SEPARATOR : The path separator in filenames\n");
    Log(ulLevel, kDashes74);
    return -1;
}

s32 FileSystem::ListFiles(u32 ulLevel, bool bFullPath)
{
    if (!(ulLevel & ConsoleOutputMask))
        return -1;
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    Log(ulLevel, kDashes74);
    Log(ulLevel, "    MODE      READ      WRITTEN                     FILE NAME\n");
    Log(ulLevel, kDashes74);
    for (Device* d = m_Devices.Head(); d; d = m_Devices.Next(d)) {
        // A device without open files is left out, heading included.
        if (!d->GetOpenFile(0))
            continue;
        LogF(ulLevel, "[ %s ]\n", d->GetDisplayName());
        File* f;
        for (u32 i = 0; (f = d->GetOpenFile(i)) != nullptr; ++i) {
            char letters[9];
            const char* name = f->GetName();
            // Keeps what follows the last separator of either kind, so "disk:a\b.bin" prints as
            // "b.bin"; a name without one is printed whole.
            if (!bFullPath) {
                const char* a = std::strrchr(name, '\\');
                const char* b = std::strrchr(name, '/');
                const char* last = a > b ? a : b;
                if (last)
                    name = last + 1;
            }
            LogF(ulLevel, " - %-8s %10lld  %10lld  %s\n", FileModeLetters(f->GetMode(), letters),
                 static_cast<long long>(f->m_ulBytesRead), static_cast<long long>(f->m_ulBytesWritten), name);
        }
    }
    Log(ulLevel, kDashes74);
    Log(ulLevel, "PARAMETERS: path   Will display full file path\n\n");
    return -1;
}

// ---------------------------------------------------------------- the library's instance

FileSystem* GetFileSystem()
{
    return g_pFileSystem.load(std::memory_order_acquire);
}

// Returns false when a file system is already mounted, and leaves that one as it is.
bool MountFileSystem()
{
    if (g_pFileSystem.load(std::memory_order_acquire))
        return false;
    g_pFileSystem.store(new (g_aFileSystemStorage) FileSystem, std::memory_order_release);
    return true;
}

void UnmountFileSystem()
{
    // The pointer is cleared before the destructor runs, so GetFileSystem() no longer hands out an
    // instance that is being taken down, and a second unmount finds null and does nothing.
    FileSystem* fs = g_pFileSystem.exchange(nullptr, std::memory_order_acq_rel);
    // Called explicitly because the object was built in static storage; there is no memory to
    // free.
    if (fs)
        fs->~FileSystem();
}

}  // namespace Trov
