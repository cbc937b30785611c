/*
 * Wraps the reader that the host factory makes in a FileReaderBuffered, which then owns it, while
 * the two CreateUnused methods just assert and return null.
 */
#include "ExternLibs/kelst/Include/Common/kelst/filefactory.h"

#include "ExternLibs/kelst/Include/Common/kelst/filereaderbuffered.h"

namespace kelst {

namespace {
constexpr const char* kFilefactorySource = "filefactory";
}

FileKey::~FileKey() = default;
FileFactory::~FileFactory() = default;

FileReader* FileFactory::CreateFileReader(Int32 kind)
{
    FileReader* hostReader = CreateHostFileReader(kind);
    // Null goes straight back to the caller, since a FileReaderBuffered must be given a reader.
    if (!hostReader)
        return nullptr;
    FileReader* reader = new FileReaderBuffered(hostReader);
    if (!reader)
        delete hostReader;
    return reader;
}

FileReader* FileFactory::CreateUnusedReader(Int32)
{
    KELST_ASSERT(kFilefactorySource, false);
    return nullptr;
}

FileKey* FileFactory::CreateUnusedKey(Int32)
{
    KELST_ASSERT(kFilefactorySource, false);
    return nullptr;
}

}  // namespace kelst
