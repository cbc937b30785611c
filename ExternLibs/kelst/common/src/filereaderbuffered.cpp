/*
 * Serves reads in sequence from a wrapped reader that it owns. The first partial read loads the
 * whole file into m_buffer and later reads copy from there, while a single read of exactly the
 * file's size goes directly into the caller's memory. Open must succeed before Read delivers
 * anything. Both Open and Close drop the buffer and reset the position.
 */
#include "ExternLibs/kelst/Include/Common/kelst/filereaderbuffered.h"

#include <cstring>

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/memory.h"

namespace kelst {

namespace {
constexpr const char* kFilereaderbufferedSource = "filereaderbuffered";
}

FileReader::~FileReader() = default;

FileReaderBuffered::FileReaderBuffered(FileReader* fileReader) : m_fileReader(fileReader)
{
    KELST_ASSERT(kFilereaderbufferedSource, fileReader != 0);
}

FileReaderBuffered::~FileReaderBuffered()
{
    // Close forwards to the wrapped reader, so it has to run before the delete.
    if (m_isOpen)
        Close();
    Free(m_buffer);
    delete m_fileReader;
}

bool FileReaderBuffered::Open(const FileKey* fileKey)
{
    KELST_ASSERT(kFilereaderbufferedSource, m_fileReader != 0);
    m_bufferPos = 0;
    m_fileSize = 0;
    m_posInFile = 0;
    Free(m_buffer);
    m_buffer = nullptr;
    m_isBuffered = false;
    m_isOpen = m_fileReader && m_fileReader->Open(fileKey);
    return m_isOpen;
}

void FileReaderBuffered::Close()
{
    KELST_ASSERT(kFilereaderbufferedSource, m_fileReader != 0);
    m_bufferPos = 0;
    m_posInFile = 0;
    m_fileSize = 0;
    m_isBuffered = false;
    m_isOpen = false;
    Free(m_buffer);
    m_buffer = nullptr;
    if (m_fileReader)
        m_fileReader->Close();
}

UInt32 FileReaderBuffered::GetSize()
{
    KELST_ASSERT(kFilereaderbufferedSource, m_fileReader != 0);
    // A size of 0 also means not asked yet, so an empty file asks the wrapped reader on each call.
    if (m_fileSize == 0 && m_fileReader)
        m_fileSize = m_fileReader->GetSize();
    return m_fileSize;
}

UInt32 FileReaderBuffered::Read(void* data, UInt32 dataSize)
{
    KELST_ASSERT(kFilereaderbufferedSource, data != 0);
    KELST_ASSERT(kFilereaderbufferedSource, dataSize);
    KELST_ASSERT(kFilereaderbufferedSource, m_fileReader != 0);
    KELST_ASSERT(kFilereaderbufferedSource, m_isOpen);
    // Past these nothing can be delivered safely.
    if (!data || !dataSize || !m_fileReader || !m_isOpen)
        return 0;
    // Fills m_fileSize, which the checks and copies below rely on.
    GetSize();
    // A read that would go past the end is reported once, whether or not
    // bytes remain for part of it.
    KELST_ASSERT_AS(kFilereaderbufferedSource, UInt64(m_posInFile) + dataSize <= m_fileSize, "m_posInFile < m_fileSize");
    if (dataSize == m_fileSize && !m_isBuffered && m_posInFile == 0) {
        m_fileReader->Read(data, dataSize);
        m_posInFile = m_fileSize;
        return dataSize;
    }
    if (!m_isBuffered) {
        // An empty file asks for 1 byte, because null from Alloc is taken as failure.
        UInt8* buffer = static_cast<UInt8*>(Alloc(m_fileSize ? m_fileSize : 1));
        if (!buffer)
            return 0;
        m_fileReader->Read(buffer, m_fileSize);
        m_buffer = buffer;
        m_isBuffered = true;
        m_bufferPos = 0;
    }
    const UInt32 left = m_fileSize - m_bufferPos;
    // With 90 of 100 bytes consumed, a request for 20 delivers 10 and the next one 0.
    const UInt32 count = dataSize < left ? dataSize : left;
    if (count)
        std::memcpy(data, m_buffer + m_bufferPos, count);
    m_bufferPos += count;
    m_posInFile += count;
    return count;
}

}  // namespace kelst
