#pragma once
// The "remote:" device: files of a development machine, read and written
// through a remote file server. Every file operation becomes a short text
// command framed as {u16 length, text}; the server answers with signed 32-bit
// little-endian integers (a negative one is the negation of an error code)
// and data.
//
// Paths: "remote:" [ "<SHARED>" | "<PRIVATE>" ] server path, for example
// remote:<PRIVATE>data\level.bin (SHARED without an option block).
//
// Each remote file and each path iterator keeps a connection of its own; any
// other operation opens one for its one command. Every new connection first
// shakes hands: "Connect 65540 LE <client> <SHARED|PRIVATE> <connect value>
// <connection counter>", answered by 65540.
#include "trov/filesystem/trov_device.h"
#include "trov/filesystem/trov_path.h"

#include <mutex>

namespace Trov {

class Socket;
class RemoteDevice;

constexpr s32 RemoteProtocolVersion = 65540;  // 0x10004
constexpr u16 RemoteServerPort = 8088;
constexpr u32 RemoteWriteBlock = 6144;
constexpr u32 RemoteCommandSize = 1024;
constexpr u32 RemoteAbandonTransfer = 0xFEFEFEFEu;

// How long a connection waits for the server when the connect value gives
// no time.
constexpr s32 RemoteDefaultWaitSeconds = 30;

// Settings a host may change before the device set is mounted.
struct RemoteDeviceSettings {
    // "host" or "host:port" (port 8088 when none is given), or a named pipe
    // ("\\.\pipe\...", Trov::NamedPipe) the server listens on.
    char szServerAddress[256] = "127.0.0.1";
    char szClientName[64] = "default";
    // Sent in the handshake; also the seconds this side waits for the server
    // before it gives a connection up (0 or less: RemoteDefaultWaitSeconds).
    s32 lConnectValue = 30;
    // How long a send the network refused for want of buffers waits before it
    // tries again, and how long a failed write waits before it abandons the
    // transfer. Tests that drive those paths shorten it.
    u32 ulRetryDelayMs = 250;
};
RemoteDeviceSettings& GetRemoteDeviceSettings();

// The parts of a remote path.
struct RemotePathParts {
    bool bPrivate;           // "PRIVATE" in the option block
    const char* szServerPath;
};
// bAfterLast: the server path starts after the last '>' (path operations);
// otherwise after the first '>' (opening files). Without '>', after the
// first ':'.
RemotePathParts SplitRemotePath(const char* szPath, bool bAfterLast);

// One connection to the server: the transport, the frames and the handshake.
class RemoteConnection {
public:
    explicit RemoteConnection(RemoteDevice* pDevice);
    ~RemoteConnection();
    RemoteConnection(const RemoteConnection&) = delete;
    RemoteConnection& operator=(const RemoteConnection&) = delete;

    // Connects and shakes hands; false when either fails.
    bool Open(bool bPrivate);
    void Close();
    bool IsOpen() const;

    // A command frame from a format (cut at 1,023 characters).
    bool SendCommand(const char* szFormat, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    // Every byte, or false. A send refused for want of buffer space is tried
    // again after the retry delay (250 ms as shipped).
    bool SendAll(const void* pData, u32 ulLength);
    // Every byte, or false (the server closed, failed or did not answer).
    bool ReceiveAll(void* pBuffer, u32 ulLength);
    bool ReceiveInteger(s32* pValue);
    // Reads and drops bytes the caller has no room for.
    bool Discard(u32 ulLength);

private:
    RemoteDevice* m_pDevice;
    Socket* m_pTransport = nullptr;
};

class RemoteFile : public File {
public:
    RemoteFile(RemoteDevice* pDevice, u32 ulMode);
    // Sends "Close" (its answer is ignored) and drops the connection.
    ~RemoteFile() override;

    bool Read(void* pBuffer, u32 ulSize, u32* pRead) override;
    bool Write(const void* pBuffer, u32 ulSize, u32* pWritten) override;
    bool GetRemaining(u64* pRemaining) override;
    // At or past the size (all ones included): the size.
    bool SetPosition(u64* pPosition) override;
    bool GetPosition(u64* pPosition) override;
    u64 GetSize() override { return m_ulSize; }
    bool IsEndOfFile() override { return m_ulPosition >= m_ulSize; }

    RemoteConnection& GetConnection() { return m_oConnection; }

private:
    friend class RemoteDevice;
    RemoteDevice* Remote() const;

    RemoteConnection m_oConnection;
    u64 m_ulPosition = 0;
    u64 m_ulSize = 0;
    bool m_bOpened = false;  // the server opened it: it is told when it closes
};

class RemotePathIterator : public PathIterator {
public:
    // Advances once.
    RemotePathIterator(RemoteDevice* pDevice, const Path* pDirectory, const char* szFilter);
    ~RemotePathIterator() override;

    Path* Current() override { return m_bValid ? &m_oCurrent : nullptr; }
    // Sends "PathIteratorNext" on the iterator's connection (made on first use).
    bool Advance() override;
    bool HasCurrent() const override { return m_bValid; }

private:
    RemoteDevice* m_pDevice;
    RemoteConnection m_oConnection;
    Path* m_pDirectory;            // a clone
    char m_szBase[256] = {};      // the text up to and including its last ':' or '>'
    char m_szFilter[256] = {};
    Path m_oCurrent;
    bool m_bValid = false;
    bool m_bConnected = false;
    bool m_bPrivate = false;
};

class RemoteDevice : public Device {
public:
    // Display name "RemoteDevice", capability 0xFF; the server address and
    // client name are copied from the settings. Registers itself.
    explicit RemoteDevice(Allocator* pAllocator = nullptr);
    ~RemoteDevice() override;

    bool GetFileMode(const char* szPath, u32 ulPrefixLength, u32* pMode) override;
    s32 GetTypeId() override;
    bool Exist(Path* pPath) override;
    bool IsDirectory(Path* pPath) override;
    bool IsFile(Path* pPath) override;
    bool CreateFile(Path* pPath) override;
    bool CreateDirectory(Path* pPath) override;
    s32 AccessTime(Path* pPath) override;
    s32 CreationTime(Path* pPath) override;
    s32 ModificationTime(Path* pPath) override;
    bool Touch(Path* pPath) override;
    bool Delete(Path* pPath) override;
    bool Copy(Path* pSource, Path* pDestination) override;
    bool Move(Path* pSource, Path* pDestination) override;
    PathIterator* CreatePathIterator(Path* pDirectory, const char* szFilter) override;
    void DestroyPathIterator(PathIterator* pIterator) override;
    File* Open(const char* szPath, u32 ulPrefixLength, u32 ulMode) override;

    const char* GetServerHost() const { return m_szServerHost; }
    u16 GetServerPort() const { return m_usServerPort; }
    const char* GetClientName() const { return m_szClientName; }
    s32 GetConnectValue() const { return m_lConnectValue; }
    u32 GetRetryDelayMs() const { return m_ulRetryDelayMs; }
    // Handshakes done by this process (every device), counted from 0.
    static u32 GetConnectionCounter();

    // The reports of a server's answer: a negative one is an error code.
    void ReportServerError(s32 lAnswer, File* pFile = nullptr);
    // A connection that could not be made: DeviceNotReady.
    void ReportUnreachable(File* pFile = nullptr);

private:
    friend class RemoteConnection;
    // Serialises handshakes; the counter is process-wide.
    bool Handshake(RemoteConnection* pConnection, bool bPrivate);
    // One command with one integer answer on a connection of its own; false
    // (DeviceNotReady reported) when the server could not be reached.
    bool Exchange(bool bPrivate, s32* pAnswer, const char* szFormat, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 4, 5)))
#endif
        ;
    // "<word> <server path>": the answer (>= 0), or -1 when it is an error
    // (reported) or none came.
    s32 PathCommand(Path* pPath, const char* szWord);
    bool CopyOrMove(Path* pSource, Path* pDestination, const char* szWord);

    char m_szServerHost[256] = {};
    u16 m_usServerPort = RemoteServerPort;
    bool m_bPipeAddress = false;
    char m_szClientName[64] = {};
    s32 m_lConnectValue = 30;
    u32 m_ulRetryDelayMs = 250;
    std::mutex m_oHandshakeLock;
};

// Step of the device set: makes the remote device with the prefix "remote:";
// false when it could not register.
bool MountRemoteDevice();
void UnmountRemoteDevice();
RemoteDevice* GetRemoteDevice();

}  // namespace Trov
