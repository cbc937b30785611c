/*
 * Remembers an object of a package by file name, id and name instead of by pointer, so that it can
 * be recognised once that package is loaded again.
 */
#include "ExternLibs/kelst/Include/Common/kelst/keptname.h"

#include "ExternLibs/kelst/Include/Common/kelst/filekey.h"
#include "ExternLibs/kelst/Include/Common/kelst/package.h"

namespace kelst {

KeptName::KeptName(const Package* from, Id id, const char* name) : m_id(id), m_name(name ? name : "")
{
    const FileKey* file = from ? from->GetFileName() : nullptr;
    if (file)
        m_packageFile = file->GetName();
}

KeptName::KeptName(const String& packageFile, Id id, const char* name)
    : m_packageFile(packageFile), m_id(id), m_name(name ? name : "")
{
}

bool KeptName::IsFrom(const Package* loaded) const
{
    const FileKey* file = loaded ? loaded->GetFileName() : nullptr;
    // An empty stored file name matches no package.
    return file && !m_packageFile.empty() && file->IsSameFile(m_packageFile.c_str());
}

}  // namespace kelst
