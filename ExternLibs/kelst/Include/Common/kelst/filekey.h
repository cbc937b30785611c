#pragma once
// The host's name of one file of its storage. The library gets keys from the
// FileFactory (CreateFileKey) and uses them only through these slots; how a
// name is resolved and which files are the same is the host's.
#include "ExternLibs/kelst/Include/Common/kelst/memory.h"
#include "ExternLibs/kelst/Include/Common/kelst/string.h"

namespace kelst {

// The kinds of file the library asks keys for.
enum FileKind : Int32 { FILE_KIND_PACKAGE = 1, FILE_KIND_TEXTURE = 2, FILE_KIND_FONT = 3 };

class FileKey {
public:
    FileKey() = default;
    FileKey(const FileKey&) = delete;
    FileKey& operator=(const FileKey&) = delete;
    virtual ~FileKey();                                                    // slot 0
    // The name resolved relative to the root key's file.
    virtual void SetFromRoot(const FileKey* root, const char* name) = 0;  // slot 1
    virtual void SetFromName(const char* name) = 0;                       // slot 2
    virtual void GetName(String* name) const = 0;                         // slot 3
    // The kind the host derives from the file named, not the kind the key
    // was asked for.
    virtual Int32 GetKind() const = 0;                                     // slot 4
    virtual bool IsSameFile(const char* name) const = 0;                  // slot 5

    String GetName() const
    {
        String name;
        GetName(&name);
        return name;
    }
};

}  // namespace kelst
