#pragma once
// Where the library gets its file readers and host file keys; the host
// installs its own as the singleton.
#include "ExternLibs/kelst/Include/Common/kelst/filekey.h"
#include "ExternLibs/kelst/Include/Common/kelst/filereader.h"
#include "ExternLibs/kelst/Include/Common/kelst/singleton.h"

namespace kelst {

class FileFactory : public Singleton<FileFactory> {
public:
    virtual ~FileFactory();                                   // slot 0
    // A buffered reader around the host's reader of the kind; null when the
    // host makes none.
    virtual FileReader* CreateFileReader(Int32 kind);         // slot 1
    // Slots 2 and 4 serve nothing: they report "false" and answer null.
    virtual FileReader* CreateUnusedReader(Int32 kind);       // slot 2
    virtual FileKey* CreateFileKey(Int32 kind) = 0;           // slot 3
    virtual FileKey* CreateUnusedKey(Int32 kind);             // slot 4
    virtual FileReader* CreateHostFileReader(Int32 kind) = 0;  // slot 5
};

}  // namespace kelst
