/*
 * Builds a server's side of a connection by appending each reply to one ByteWriter; calls chain,
 * and their order is the byte order on the wire.
 */
#include "tools/lib/remote_reply_writer.h"

namespace KovaTools {

RemoteReplies& RemoteReplies::Answer(std::int32_t value)
{
    m_Writer.S32(value);
    return *this;
}

RemoteReplies& RemoteReplies::Opened(std::uint64_t size, std::int32_t answer)
{
    m_Writer.S32(answer);
    // A refused open carries no size. An opened one sends the low word first: size 0x100000002
    // goes out as 2, then 1.
    if (answer >= 1)
        m_Writer.U32(static_cast<std::uint32_t>(size)).U32(static_cast<std::uint32_t>(size >> 32));
    return *this;
}

RemoteReplies& RemoteReplies::Block(const std::string& bytes, std::int32_t status)
{
    return BlockClaiming(static_cast<std::int32_t>(bytes.size()), bytes, status);
}

// The length word is written as given and all the bytes follow it, so the two may disagree; Block
// passes the true size.
RemoteReplies& RemoteReplies::BlockClaiming(std::int32_t length, const std::string& bytes, std::int32_t status)
{
    m_Writer.S32(status).S32(length);
    m_Writer.Raw(bytes.data(), bytes.size());
    return *this;
}

RemoteReplies& RemoteReplies::Blocks(const std::string& bytes, std::size_t largest)
{
    // Ten bytes with largest 4 make blocks of 4, 4 and 2; empty bytes make none. largest must be
    // above 0, or the loop would not advance.
    for (std::size_t at = 0; at < bytes.size(); at += largest)
        Block(bytes.substr(at, largest));
    return *this;
}

RemoteReplies& RemoteReplies::Name(const std::string& name)
{
    return NameClaiming(static_cast<std::int32_t>(name.size()), name);
}

RemoteReplies& RemoteReplies::NameClaiming(std::int32_t length, const std::string& name)
{
    m_Writer.S32(length);
    m_Writer.Raw(name.data(), name.size());
    return *this;
}

RemoteReplies& RemoteReplies::Raw(const Bytes& bytes)
{
    m_Writer.Raw(bytes);
    return *this;
}

Bytes MakeRemoteFuzzInput(RemoteFuzzOperation operation, std::uint8_t argument, const RemoteReplies& replies)
{
    Bytes out = {static_cast<std::uint8_t>(operation), argument};
    out.insert(out.end(), replies.Data().begin(), replies.Data().end());
    return out;
}

}  // namespace KovaTools
