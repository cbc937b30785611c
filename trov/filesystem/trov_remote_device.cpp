/*
 * Carries file and path operations to a remote server as framed text commands and turns its
 * integer answers into results and reported errors. The connection class does the framing and the
 * byte loops; the file, the directory iterator and the device build on it. Files and iterators
 * send their commands over a connection they hold, while path operations go through Exchange,
 * whose local connection closes on return. A connection must be opened, which includes the
 * handshake, before an operation's command is sent. Settings are copied when the device is
 * constructed, and the handshake counter is shared by the whole process.
 */
#include "trov/filesystem/trov_remote_device.h"

#include "trov/core/trov_bytes.h"
#include "trov/core/trov_format.h"
#include "trov/core/trov_log.h"
#include "trov/core/trov_memory.h"
#include "trov/core/trov_socket.h"
#include "trov/core/trov_text.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <new>
#include <thread>

namespace Trov {
namespace {

std::atomic<u32> g_ulConnectionCounter{0};

// The mounted device is built in this static block with placement new, so the object itself needs
// no heap memory. The alignas is required because a plain byte array need not be aligned for the
// class.
alignas(RemoteDevice) unsigned char g_aRemoteStorage[sizeof(RemoteDevice)];
RemoteDevice* g_pRemote = nullptr;

const char* SharingWord(bool bPrivate)
{
    return bPrivate ? "PRIVATE" : "SHARED";
}

// The text a path operation works on: the resolved text, which holds the
// device's prefix whatever alias the caller used.
const char* PathText(const Path* pPath)
{
    const char* resolved = pPath->GetResolvedText();
    // Resolved text stays empty until a path is resolved; the text as given then serves instead.
    return resolved && *resolved ? resolved : pPath->GetTextPtr();
}

}  // namespace

// The device's constructor copies these values, so a change made after mounting has no effect
// until the device is mounted again.
RemoteDeviceSettings& GetRemoteDeviceSettings()
{
    static RemoteDeviceSettings s_settings;
    return s_settings;
}

// The server path points into szPath and is not a copy, so szPath must outlive the result. For
// "remote:<PRIVATE>data\level.bin" it is "data\level.bin". The two modes differ only when there is
// more than one '>': "remote:<PRIVATE>a>b" gives "a>b" after the first and "b" after the last.
RemotePathParts SplitRemotePath(const char* szPath, bool bAfterLast)
{
    RemotePathParts parts{};
    if (!szPath)
        szPath = "";
    parts.bPrivate = GetPathOption(szPath, DeviceOptionSyntax::ForPathOptions(), "PRIVATE", nullptr, 0);
    const char* close = bAfterLast ? std::strrchr(szPath, '>') : std::strchr(szPath, '>');
    if (close) {
        parts.szServerPath = close + 1;
    } else {
        const char* colon = std::strchr(szPath, ':');
        // With neither '>' nor ':' the whole text is taken as the server path.
        parts.szServerPath = colon ? colon + 1 : szPath;
    }
    return parts;
}

// ---------------------------------------------------------------- connection

RemoteConnection::RemoteConnection(RemoteDevice* pDevice) : m_pDevice(pDevice) {}

RemoteConnection::~RemoteConnection()
{
    Close();
}

bool RemoteConnection::IsOpen() const
{
    return m_pTransport && m_pTransport->IsOpen();
}

// Clearing the pointer makes a second call do nothing, which matters because Open, the destructors
// and the error paths all call this without checking first.
void RemoteConnection::Close()
{
    if (!m_pTransport)
        return;
    m_pTransport->CloseSocket();
    m_pTransport->Destroy();
    m_pTransport = nullptr;
}

bool RemoteConnection::Open(bool bPrivate)
{
    // Drops a transport left from an earlier Open, which would otherwise leak when the pointer is
    // overwritten.
    Close();
    m_pTransport = CreateTransport(m_pDevice->GetAllocator(), m_pDevice->m_szServerHost);
    if (!m_pTransport)
        return false;
    if (m_pTransport->Open()) {
        // The connect value is how long this side waits for the server; one
        // of none still waits a bounded time, so a hung server fails the
        // file's open or read instead of stopping the game's loading.
        m_pTransport->SetTimeout(m_pDevice->m_lConnectValue > 0 ? m_pDevice->m_lConnectValue
                                                                : RemoteDefaultWaitSeconds);
        // The handshake runs over this same connection, so it must come after Connect. If either
        // fails, control falls through to Close and no half-open transport remains.
        if (m_pTransport->Connect(m_pDevice->m_szServerHost, m_pDevice->m_usServerPort) &&
            m_pDevice->Handshake(this, bPrivate))
            return true;
    }
    Close();
    return false;
}

// Text is formatted two bytes into the buffer so that the length and the text leave as one block.
// The length goes low byte first and counts no terminator: "Close" is sent as 5, 0 and its five
// letters, and a text of 300 characters starts with 0x2C, 0x01.
bool RemoteConnection::SendCommand(const char* szFormat, ...)
{
    char frame[2 + RemoteCommandSize];
    va_list args;
    va_start(args, szFormat);
    const u32 needed = Format(frame + 2, RemoteCommandSize, szFormat, args);
    va_end(args);
    // Format's result can exceed the buffer when the text was cut, so the length is limited to the
    // 1,023 characters that are really there. A larger value would send bytes past the end of the
    // frame.
    const u32 length = needed < RemoteCommandSize ? needed : RemoteCommandSize - 1;
    frame[0] = static_cast<char>(length & 0xFF);
    frame[1] = static_cast<char>(length >> 8);
    return SendAll(frame, 2 + length);
}

// A send may take only part of the data, so the loop moves on by what was accepted and repeats. A
// lack of buffers causes a wait and another try with no limit on the number of tries; another
// error ends it, and the bytes already sent stay sent.
bool RemoteConnection::SendAll(const void* pData, u32 ulLength)
{
    if (!IsOpen())
        return false;
    const u8* p = static_cast<const u8*>(pData);
    while (ulLength) {
        const s32 sent = m_pTransport->Send(p, ulLength);
        if (sent > 0) {
            p += sent;
            ulLength -= static_cast<u32>(sent);
        } else if (m_pTransport->GetLastError() == SocketNoBuffers) {
            std::this_thread::sleep_for(std::chrono::milliseconds(m_pDevice->GetRetryDelayMs()));
        } else {
            return false;
        }
    }
    return true;
}

bool RemoteConnection::ReceiveAll(void* pBuffer, u32 ulLength)
{
    if (!IsOpen())
        return false;
    u8* p = static_cast<u8*>(pBuffer);
    while (ulLength) {
        const s32 got = m_pTransport->Receive(p, ulLength);
        // Zero is treated like an error: if the loop went on after the peer closed, it would never
        // finish.
        if (got <= 0)
            return false;
        p += got;
        ulLength -= static_cast<u32>(got);
        if (ulLength)
            std::this_thread::yield();
    }
    return true;
}

bool RemoteConnection::ReceiveInteger(s32* pValue)
{
    u8 bytes[4];
    if (!ReceiveAll(bytes, sizeof bytes))
        return false;
    *pValue = static_cast<s32>(ReadU32Le(bytes));
    return true;
}

// Drains in pieces of up to 512 bytes, so 1,200 bytes are read as 512, 512 and 176. This keeps the
// stream aligned on the next block head without needing a buffer of the full size.
bool RemoteConnection::Discard(u32 ulLength)
{
    u8 scratch[512];
    while (ulLength) {
        const u32 n = ulLength < sizeof scratch ? ulLength : sizeof scratch;
        if (!ReceiveAll(scratch, n))
            return false;
        ulLength -= n;
    }
    return true;
}

// ---------------------------------------------------------------- file

RemoteFile::RemoteFile(RemoteDevice* pDevice, u32 ulMode) : File(pDevice, ulMode), m_oConnection(pDevice) {}

RemoteFile::~RemoteFile()
{
    // Close is sent only if the server really opened the file, so a file whose opening was refused
    // just drops its connection. The answer is awaited before the socket goes, but its value
    // changes nothing here.
    if (m_bOpened && m_oConnection.IsOpen() && m_oConnection.SendCommand("Close")) {
        s32 ignored;
        m_oConnection.ReceiveInteger(&ignored);
    }
    m_oConnection.Close();
}

RemoteDevice* RemoteFile::Remote() const
{
    return static_cast<RemoteDevice*>(m_pDevice);
}

// Sends one command and then gathers blocks, each made of a status, a length and data, until the
// wanted count is reached. Position and *pRead advance after each block, so a failure midway
// leaves both telling how much arrived. With a size of 100, position 90 and a 64-byte buffer, the
// command is "Read 10 90".
bool RemoteFile::Read(void* pBuffer, u32 ulSize, u32* pRead)
{
    *pRead = 0;
    // Only what the file still holds is asked for, so that the server never
    // sends more than this side takes.
    const u64 remaining = m_ulPosition < m_ulSize ? m_ulSize - m_ulPosition : 0;
    u32 wanted = remaining < ulSize ? static_cast<u32>(remaining) : ulSize;
    // The count travels as a signed 32-bit number, so a larger request is cut and the caller sees
    // a short read.
    if (wanted > 0x7FFFFFFFu)
        wanted = 0x7FFFFFFFu;
    // At the end of the file this is a success with zero bytes read, and nothing is sent to the
    // server.
    if (wanted == 0)
        return true;
    if (!m_oConnection.SendCommand("Read %d %lld", static_cast<s32>(wanted), static_cast<long long>(m_ulPosition))) {
        Remote()->ReportError(Unknown, this);
        return false;
    }
    u8* out = static_cast<u8*>(pBuffer);
    u32 got = 0;
    while (got < wanted) {
        // A block head is 8 bytes, read whole however the network splits it.
        // A negative first word instead is the server's error answer.
        s32 status;
        if (!m_oConnection.ReceiveInteger(&status)) {
            Remote()->ReportError(DeviceNotReady, this);
            return false;
        }
        if (status < 0) {
            Remote()->ReportServerError(status, this);
            return false;
        }
        // A positive status is reported and logged but does not stop the read: the block's length
        // and data still follow and are taken as usual.
        if (status != 0) {
            Remote()->ReportError(static_cast<u32>(status), this);
            const u32 named = status == 28 ? static_cast<u32>(Trov::GetLastError()) : static_cast<u32>(status);
            LogF(LogWarning, "Error when reading data on remote file server: %d: %s", status, GetErrorName(named));
        }
        s32 length;
        // A length of zero is refused as well, since such a block would bring the loop no nearer
        // to its end.
        if (!m_oConnection.ReceiveInteger(&length) || length <= 0) {
            Remote()->ReportError(DeviceNotReady, this);
            return false;
        }
        // A block longer than wanted is consumed whole: what is left over
        // would otherwise be read as the next block's head.
        const u32 take = static_cast<u32>(length) < wanted - got ? static_cast<u32>(length) : wanted - got;
        // If 4 bytes are still wanted and the block holds 10, 4 go to the caller's buffer and 6
        // are discarded.
        if (!m_oConnection.ReceiveAll(out + got, take) ||
            (static_cast<u32>(length) > take && !m_oConnection.Discard(static_cast<u32>(length) - take))) {
            Remote()->ReportError(DeviceNotReady, this);
            return false;
        }
        got += take;
        m_ulPosition += take;
        *pRead = got;
    }
    return true;
}

// After the command, the data goes out in blocks of at most 6,144 bytes, each led by its own
// length: 15,000 bytes travel as 6,144, 6,144 and 2,712. Position and *pWritten count the blocks
// handed over in full, so after a failure they show how far the transfer came.
bool RemoteFile::Write(const void* pBuffer, u32 ulSize, u32* pWritten)
{
    *pWritten = 0;
    if (!m_oConnection.SendCommand("Write %d %lld", static_cast<s32>(ulSize > 0x7FFFFFFFu ? 0x7FFFFFFFu : ulSize),
                                   static_cast<long long>(m_ulPosition))) {
        Remote()->ReportError(DeviceNotReady, this);
        return false;
    }
    const u8* in = static_cast<const u8*>(pBuffer);
    u32 put = 0;
    while (put < ulSize) {
        const u32 block = ulSize - put < RemoteWriteBlock ? ulSize - put : RemoteWriteBlock;
        u8 head[4];
        WriteU32Le(head, block);
        if (!m_oConnection.SendAll(head, sizeof head) || !m_oConnection.SendAll(in + put, block)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(Remote()->GetRetryDelayMs()));
            u8 abandon[4];
            // This marker goes where the next block's length would stand. Its value is far above
            // the 6,144-byte block limit, so it cannot be mistaken for a real length.
            WriteU32Le(abandon, RemoteAbandonTransfer);
            m_oConnection.SendAll(abandon, sizeof abandon);
            Remote()->ReportError(Unknown, this);
            return false;
        }
        put += block;
        m_ulPosition += block;
        *pWritten = put;
    }
    // Writing past the end makes the file longer.
    if (m_ulPosition > m_ulSize)
        m_ulSize = m_ulPosition;
    return true;
}

bool RemoteFile::GetRemaining(u64* pRemaining)
{
    *pRemaining = m_ulPosition < m_ulSize ? m_ulSize - m_ulPosition : 0;
    return true;
}

// Nothing is sent here: the new position reaches the server as a number in the next Read or Write
// command. The caller's value is left unchanged even when the position is limited to the size.
bool RemoteFile::SetPosition(u64* pPosition)
{
    m_ulPosition = *pPosition >= m_ulSize ? m_ulSize : *pPosition;
    return true;
}

bool RemoteFile::GetPosition(u64* pPosition)
{
    *pPosition = m_ulPosition;
    return true;
}

// ---------------------------------------------------------------- iterator

RemotePathIterator::RemotePathIterator(RemoteDevice* pDevice, const Path* pDirectory, const char* szFilter)
    : m_pDevice(pDevice), m_oConnection(pDevice), m_pDirectory(pDirectory->Clone())
{
    // The base is the part of the path that the server does not know. For "remote:<PRIVATE>data"
    // it is "remote:<PRIVATE>", and Advance puts it before each name it receives so that the entry
    // can be used as a path on this device.
    const char* text = PathText(pDirectory);
    const char* colon = std::strrchr(text, ':');
    const char* close = std::strrchr(text, '>');
    const char* last = close > colon ? close : colon;
    StrCopy(sizeof m_szBase, text, m_szBase, last ? static_cast<u32>(last - text + 1) : 0);
    StrCopy(sizeof m_szFilter, szFilter ? szFilter : "", m_szFilter, sizeof m_szFilter);
    m_bPrivate = SplitRemotePath(text, true).bPrivate;
    // Must come last, since it uses the base, the filter and the sharing flag set above. It makes
    // the first entry current, so a caller checks HasCurrent before calling Advance.
    Advance();
}

RemotePathIterator::~RemotePathIterator()
{
    if (m_pDirectory)
        m_pDirectory->Destroy();
}

bool RemotePathIterator::Advance()
{
    // Cleared first so that each early return leaves the iterator without a current entry.
    m_bValid = false;
    if (!m_pDirectory)
        return false;
    if (!m_bConnected) {
        if (!m_oConnection.Open(m_bPrivate)) {
            m_pDevice->ReportUnreachable();
            return false;
        }
        m_bConnected = true;
    }
    const char* server = SplitRemotePath(PathText(m_pDirectory), true).szServerPath;
    s32 length;
    if (!m_oConnection.SendCommand("PathIteratorNext %s %s", server, m_szFilter) ||
        !m_oConnection.ReceiveInteger(&length)) {
        m_pDevice->ReportError(DeviceNotReady);
        return false;
    }
    // A negative answer ends this step with no entry and goes to the device as an error code.
    if (length < 0) {
        m_pDevice->ReportServerError(length);
        return false;
    }
    // The name must fit after the base in the 255 characters of a path; a
    // longer one is refused and the listing's connection dropped, since the
    // rest of its answer cannot be read.
    const u32 baseLength = static_cast<u32>(std::strlen(m_szBase));
    // With the 16 characters of "remote:<PRIVATE>" as the base, a name may have up to 239. The
    // limit of 255 leaves room in the 256-byte buffer for the terminator written below.
    if (baseLength + static_cast<u32>(length) > 255) {
        m_oConnection.Close();
        m_bConnected = false;
        m_pDevice->ReportError(Overflow);
        return false;
    }
    char name[256];
    std::memcpy(name, m_szBase, baseLength);
    if (!m_oConnection.ReceiveAll(name + baseLength, static_cast<u32>(length))) {
        m_pDevice->ReportError(DeviceNotReady);
        return false;
    }
    u32 end = baseLength + static_cast<u32>(length);
    // The first test keeps an empty name from cutting into the base.
    if (end > baseLength && (name[end - 1] == '\\' || name[end - 1] == '/'))
        --end;
    name[end] = 0;
    m_oCurrent.SetText(name);
    m_bValid = true;
    return true;
}

// ---------------------------------------------------------------- device

RemoteDevice::RemoteDevice(Allocator* pAllocator) : Device(g_szDeviceTypeName, 0xFF, "RemoteDevice", pAllocator)
{
    const RemoteDeviceSettings& settings = GetRemoteDeviceSettings();
    StrCopy(sizeof m_szClientName, settings.szClientName, m_szClientName, sizeof m_szClientName);
    m_lConnectValue = settings.lConnectValue;
    m_ulRetryDelayMs = settings.ulRetryDelayMs;
    m_bPipeAddress = IsPipeAddress(settings.szServerAddress);
    StrCopy(sizeof m_szServerHost, settings.szServerAddress, m_szServerHost, sizeof m_szServerHost);
    if (!m_bPipeAddress) {
        // "host:port": the port after the last colon.
        if (char* colon = std::strrchr(m_szServerHost, ':')) {
            u32 port = 0;
            const char* end = ParseDecimal(colon + 1, &port);
            if (end != colon + 1 && !*end && port > 0 && port <= 0xFFFF) {
                m_usServerPort = static_cast<u16>(port);
                *colon = 0;
            }
        }
    }
    // Comes after the fields are filled in, so a registered device already has its server address
    // and timing values.
    Register();
}

RemoteDevice::~RemoteDevice()
{
    // Open files are closed here, while the device's members still exist, because a file's
    // destructor sends through a connection that refers back to this device. The loop asks for
    // index 0 again each time and so relies on Close taking the file off the list.
    Unregister();
    while (File* f = GetOpenFile(0))
        Close(f);
}

s32 RemoteDevice::GetTypeId()
{
    static const s32 id = NewTypeId();
    return id;
}

u32 RemoteDevice::GetConnectionCounter()
{
    return g_ulConnectionCounter.load(std::memory_order_acquire);
}

// Turns an answer of -5 into error code 5. Widening to 64 bits before negating matters for the
// lowest 32-bit value, whose negation does not fit in 32 bits.
void RemoteDevice::ReportServerError(s32 lAnswer, File* pFile)
{
    // Answers of 0 (or anything else that is no error) give Unknown.
    ReportError(lAnswer < 0 ? static_cast<u32>(-static_cast<s64>(lAnswer)) : Unknown, pFile);
}

// The lock is held from reading the counter until it is raised, so two threads using this device
// cannot send the same number. The first handshake sends 0 and the next sends 1. A failed one, or
// an answer other than the protocol version, leaves the counter as it was.
bool RemoteDevice::Handshake(RemoteConnection* pConnection, bool bPrivate)
{
    std::lock_guard<std::mutex> lock(m_oHandshakeLock);
    const u32 counter = g_ulConnectionCounter.load(std::memory_order_acquire);
    s32 answer = 0;
    if (!pConnection->SendCommand("Connect %d %s %s %s %d %d", RemoteProtocolVersion, "LE", m_szClientName,
                                  SharingWord(bPrivate), m_lConnectValue, static_cast<s32>(counter)) ||
        !pConnection->ReceiveInteger(&answer) || answer != RemoteProtocolVersion)
        return false;
    g_ulConnectionCounter.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

void RemoteDevice::ReportUnreachable(File* pFile)
{
    ReportError(DeviceNotReady, pFile);
}

// True means that an answer arrived, not that the operation succeeded: callers must still look for
// a negative answer.
bool RemoteDevice::Exchange(bool bPrivate, s32* pAnswer, const char* szFormat, ...)
{
    RemoteConnection connection(this);
    if (!connection.Open(bPrivate)) {
        ReportUnreachable();
        return false;
    }
    char command[RemoteCommandSize];
    va_list args;
    va_start(args, szFormat);
    Format(command, sizeof command, szFormat, args);
    va_end(args);
    // The finished text is passed through "%s" so that a percent sign in a file name is not taken
    // for a format directive.
    if (!connection.SendCommand("%s", command) || !connection.ReceiveInteger(pAnswer)) {
        ReportError(DeviceNotReady);
        return false;
    }
    return true;
}

// *pMode carries the requested mode in and the server's answer out; it is set to 0xFF whenever the
// call fails.
bool RemoteDevice::GetFileMode(const char* szPath, u32, u32* pMode)
{
    const RemotePathParts parts = SplitRemotePath(szPath, false);
    s32 answer;
    if (!Exchange(parts.bPrivate, &answer, "GetFileMode %d %s", static_cast<s32>(*pMode), parts.szServerPath)) {
        *pMode = 0xFF;
        return false;
    }
    if (answer < 0) {
        ReportServerError(answer);
        *pMode = 0xFF;
        return false;
    }
    *pMode = static_cast<u32>(answer);
    return true;
}

// An answer of 0 counts as success, which is why the yes-or-no operations below test for >= 0. If
// the server answers -2 to "Exist", error code 2 is reported and Exist returns false. The time
// operations pass the result on unchanged, so -1 means failure there.
s32 RemoteDevice::PathCommand(Path* pPath, const char* szWord)
{
    const RemotePathParts parts = SplitRemotePath(PathText(pPath), true);
    s32 answer;
    if (!Exchange(parts.bPrivate, &answer, "%s %s", szWord, parts.szServerPath))
        return -1;
    if (answer < 0) {
        ReportServerError(answer);
        return -1;
    }
    return answer;
}

bool RemoteDevice::CopyOrMove(Path* pSource, Path* pDestination, const char* szWord)
{
    const RemotePathParts source = SplitRemotePath(PathText(pSource), true);
    const RemotePathParts destination = SplitRemotePath(PathText(pDestination), true);
    s32 answer;
    // This connection is opened as PRIVATE whatever the paths say; each path's own sharing word
    // travels in the command, as in "CopyOrMove COPY a.bin SHARED b.bin PRIVATE".
    if (!Exchange(true, &answer, "CopyOrMove %s %s %s %s %s", szWord, source.szServerPath,
                  SharingWord(source.bPrivate), destination.szServerPath, SharingWord(destination.bPrivate)))
        return false;
    if (answer < 0) {
        ReportServerError(answer);
        return false;
    }
    return true;
}

bool RemoteDevice::Exist(Path* pPath) { return PathCommand(pPath, "Exist") >= 0; }
bool RemoteDevice::IsDirectory(Path* pPath) { return PathCommand(pPath, "IsDirectory") >= 0; }
bool RemoteDevice::IsFile(Path* pPath) { return PathCommand(pPath, "IsFile") >= 0; }
bool RemoteDevice::CreateFile(Path* pPath) { return PathCommand(pPath, "Create FILE") >= 0; }
bool RemoteDevice::CreateDirectory(Path* pPath) { return PathCommand(pPath, "Create DIRECTORY") >= 0; }
bool RemoteDevice::Touch(Path* pPath) { return PathCommand(pPath, "Touch") >= 0; }
bool RemoteDevice::Delete(Path* pPath) { return PathCommand(pPath, "Delete") >= 0; }
s32 RemoteDevice::AccessTime(Path* pPath) { return PathCommand(pPath, "AccessTime"); }
s32 RemoteDevice::CreationTime(Path* pPath) { return PathCommand(pPath, "CreationTime"); }
s32 RemoteDevice::ModificationTime(Path* pPath) { return PathCommand(pPath, "ModificationTime"); }
bool RemoteDevice::Copy(Path* pSource, Path* pDestination) { return CopyOrMove(pSource, pDestination, "COPY"); }
bool RemoteDevice::Move(Path* pSource, Path* pDestination) { return CopyOrMove(pSource, pDestination, "MOVE"); }

// The iterator's constructor already asks the server for the first entry, so this call can block.
// Null means out of memory; a server that cannot be reached gives an iterator with no current
// entry instead.
PathIterator* RemoteDevice::CreatePathIterator(Path* pDirectory, const char* szFilter)
{
    void* p = m_pAllocator->AllocAligned(sizeof(RemotePathIterator), alignof(std::max_align_t));
    if (!p) {
        ReportError(OutOfMemory);
        return nullptr;
    }
    return new (p) RemotePathIterator(this, pDirectory, szFilter);
}

void RemoteDevice::DestroyPathIterator(PathIterator* pIterator)
{
    if (!pIterator)
        return;
    // Mirrors the placement new in CreatePathIterator: the virtual destructor runs the derived
    // cleanup, then the block returns to the device's allocator.
    pIterator->~PathIterator();
    m_pAllocator->Free(pIterator);
}

// Two exchanges share the file's connection: the first asks which modes the server allows, the
// second opens the file and is followed by its 8-byte size. The file joins the open list only once
// the size has arrived.
File* RemoteDevice::Open(const char* szPath, u32, u32 ulMode)
{
    const RemotePathParts parts = SplitRemotePath(szPath, false);
    RemoteFile* file = NewFile<RemoteFile>(this, ulMode);
    if (!file)
        return nullptr;
    RemoteConnection& connection = file->m_oConnection;
    u32 failure = Ok;
    s32 answer = 0;
    if (!connection.Open(parts.bPrivate)) {
        failure = DeviceNotReady;
    } else if (!connection.SendCommand("GetFileMode %d %s", static_cast<s32>(ulMode), parts.szServerPath) ||
               !connection.ReceiveInteger(&answer)) {
        failure = DeviceNotReady;
    } else if (answer < 0) {
        ReportServerError(answer);
    } else if ((ulMode & ~static_cast<u32>(answer)) != 0 ||
               (ulMode & (FileModeRead | FileModeWrite | FileModeCreate)) == 0) {
        ReportError(Unsupported);
        failure = BadParameter;
    } else if (!connection.SendCommand("Open %d %s", static_cast<s32>(ulMode), parts.szServerPath) ||
               !connection.ReceiveInteger(&answer)) {
        failure = DeviceNotReady;
    } else if (answer < 1) {
        ReportServerError(answer);
    } else {
        // Set before the size is read, so that if that read fails the file's destructor still
        // sends Close for the file the server has open.
        file->m_bOpened = true;
        u8 size[8];
        if (connection.ReceiveAll(size, sizeof size)) {
            // The low word comes first: words of 5 and 1 make 4,294,967,301 bytes.
            file->m_ulSize = u64(ReadU32Le(size)) | (u64(ReadU32Le(size + 4)) << 32);
            AddOpenFile(file);
            return file;
        }
        failure = DeviceNotReady;
    }
    // The branches that call ReportServerError leave this at Ok, so the server's own error code is
    // not followed by a second, more general one.
    if (failure != Ok)
        ReportError(failure);
    DestroyFile(file);
    return nullptr;
}

// ---------------------------------------------------------------- device set

bool MountRemoteDevice()
{
    if (g_pRemote)
        return false;
    g_pRemote = new (g_aRemoteStorage) RemoteDevice();
    // The explicit NUL and the literal's own terminator together form the empty entry that ends
    // the prefix list.
    g_pRemote->SetPrefixes("remote:\0");
    if (g_pRemote->IsRegistered())
        return true;
    // Destroys the unregistered device and clears the pointer, so a later mount can try again.
    UnmountRemoteDevice();
    return false;
}

void UnmountRemoteDevice()
{
    if (!g_pRemote)
        return;
    // The object lives in static storage, so its destructor is called directly and nothing is
    // freed. Pointers to the device held elsewhere are invalid from here on.
    g_pRemote->~RemoteDevice();
    g_pRemote = nullptr;
}

RemoteDevice* GetRemoteDevice()
{
    return g_pRemote;
}

}  // namespace Trov
