/*
 * Reads raw bytes for one file key through a FileReader handed in from outside. Open must succeed
 * before Read, which asserts the open flag, a destination and a length above zero.
 */
#include "ExternLibs/kelst/Include/Common/kelst/readfilearchive.h"

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/filereader.h"

namespace kelst {

namespace {
constexpr const char* kReadfilearchiveSource = "readfilearchive";
}

SerializeArchive::~SerializeArchive() = default;

ReadFileArchive::ReadFileArchive(const FileKey* fileKey, FileReader* fileReader)
    : m_fileKey(fileKey), m_fileReader(fileReader)
{
}

bool ReadFileArchive::Open()
{
    // A null reader counts as a failed open: the flag stays false and Open returns false.
    m_isOpen = m_fileReader && m_fileReader->Open(m_fileKey);
    return m_isOpen;
}

void ReadFileArchive::Close()
{
    if (m_fileReader)
        m_fileReader->Close();
    m_isOpen = false;
}

void ReadFileArchive::Read(void* data, UInt32 len)
{
    KELST_ASSERT(kReadfilearchiveSource, data != 0);
    KELST_ASSERT(kReadfilearchiveSource, len > 0);
    KELST_ASSERT(kReadfilearchiveSource, m_isOpen);
    if (m_fileReader)
        m_fileReader->Read(data, len);
}

}  // namespace kelst
