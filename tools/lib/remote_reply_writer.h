#pragma once
// Writer of what a remote file server answers the "remote:" device, in the
// order the device reads it on one connection: every answer a signed 32-bit
// little-endian integer (an error is the negated error code), an opened
// file's size as 64 bits after the open's answer, each block of a read as
// its status, its length and its bytes, each listed name as its length and
// its characters. The device's reply fuzz seeds are made with it.
#include "tools/lib/big_writer.h"

#include <cstdint>
#include <string>

namespace KovaTools {

// The protocol version the device sends and expects back in the handshake.
constexpr std::int32_t kRemoteProtocolVersion = 65540;

class RemoteReplies {
public:
    // The handshake's answer.
    RemoteReplies& Handshake(std::int32_t version = kRemoteProtocolVersion) { return Answer(version); }
    // Any one answer: a file mode, a path command's result, a close.
    RemoteReplies& Answer(std::int32_t value);
    // The answer of a refused command: the error code negated.
    RemoteReplies& Error(std::uint32_t code) { return Answer(-static_cast<std::int32_t>(code)); }
    // The answer of an open (1: opened) and, when opened, the file's size.
    RemoteReplies& Opened(std::uint64_t size, std::int32_t answer = 1);
    // One block of a read: its status (0, or an error code the device reports
    // and reads on past), its length and its bytes.
    RemoteReplies& Block(const std::string& bytes, std::int32_t status = 0);
    // A block whose length word says another length than its bytes have.
    RemoteReplies& BlockClaiming(std::int32_t length, const std::string& bytes, std::int32_t status = 0);
    // A read answered by blocks of at most `largest` bytes.
    RemoteReplies& Blocks(const std::string& bytes, std::size_t largest);
    // One name of a listing: its length, then its characters.
    RemoteReplies& Name(const std::string& name);
    // A name whose length word says another length than it has.
    RemoteReplies& NameClaiming(std::int32_t length, const std::string& name);
    // Bytes the protocol does not expect: a reply cut in two or run on.
    RemoteReplies& Raw(const Bytes& bytes);

    const Bytes& Data() const { return m_Writer.Data(); }

private:
    ByteWriter m_Writer;
};

// The operations of the reply fuzz target (fuzz/remote_replies_fuzz.cpp): an
// input is the operation, its argument and the server's side of the
// connection.
enum class RemoteFuzzOperation : std::uint8_t { OpenAndUse = 0, PathCommand = 1, Listing = 2 };
Bytes MakeRemoteFuzzInput(RemoteFuzzOperation operation, std::uint8_t argument, const RemoteReplies& replies);

}  // namespace KovaTools
