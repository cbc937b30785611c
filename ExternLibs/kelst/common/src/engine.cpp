#include "ExternLibs/kelst/Include/Common/kelst/engine.h"

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/binaryloadvisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/displaystack.h"
#include "ExternLibs/kelst/Include/Common/kelst/duplicateareamanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/factory.h"
#include "ExternLibs/kelst/Include/Common/kelst/filefactory.h"
#include "ExternLibs/kelst/Include/Common/kelst/filekey.h"
#include "ExternLibs/kelst/Include/Common/kelst/materialmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/stringserver.h"
#include "ExternLibs/kelst/Include/Common/kelst/timingstrategymanager.h"

namespace kelst {

namespace {
constexpr const char* kSource = "engine";

void SetResult(Int32* result, Int32 code)
{
    if (result)
        *result = code;
}
}  // namespace

Engine::Engine() : m_pageStack(true, true)
{
    KELST_ASSERT(kSource, m_packageBank.empty());
    DisplayStack::Create();
    // The default timing object of areas without a strategy of their own.
    TimingStrategyManager::Create();
    StringServer::Create();
    DuplicateAreaManager::Create();
    MaterialManager::Create();
}

Engine::~Engine()
{
    DuplicateAreaManager* duplicates = DuplicateAreaManager::Exists() ? DuplicateAreaManager::Get() : nullptr;
    for (Package* package : m_packageBank) {
        if (duplicates)
            duplicates->RemoveDuplicates(package);
        delete package;
    }
    m_packageBank.clear();
    DuplicateAreaManager::Destroy();
    DisplayStack::Destroy();
    TimingStrategyManager::Destroy();
    StringServer::Destroy();
    MaterialManager::Destroy();
}

Package* Engine::LoadPackageSimple(const FileKey* fileKey, Int32* result)
{
    return LoadPackage(fileKey, fileKey, result);
}

Package* Engine::LoadPackage(const FileKey* owner, const FileKey* fileName, Int32* result)
{
    Factory* factory = Factory::GetSingleton();
    Package* package = factory ? factory->CreatePackage() : nullptr;
    if (!package)
        return nullptr;
    const Int32 kind = fileName ? fileName->GetKind() : 0;
    if (fileName)
        package->SetFileName(fileName->GetName().c_str());
    if (kind == FILE_KIND_PACKAGE) {
        KELST_ASSERT(kSource, false);
        SetResult(result, PACKAGE_UNSUPPORTED_KIND);
        delete package;
        return nullptr;
    }

    BinaryLoadVisitor* loader = factory->CreateVisitor(package, owner, &m_packageBank);
    if (!loader) {
        delete package;
        SetResult(result, PACKAGE_NO_LOADER);
        return nullptr;
    }
    const Int32 code = loader->Load(fileName);
    SetResult(result, code);
    if (code != PACKAGE_LOADED) {
        delete package;
        delete loader;
        return nullptr;
    }

    package->Accept(*loader);
    loader->Close();
    if (loader->IsLoadFailed()) {
        // What the reader built of a damaged body is not a package.
        SetResult(result, PACKAGE_DAMAGED);
        delete loader;
        delete package;
        return nullptr;
    }
    KELST_ASSERT(kSource, loader->GetUnresolvedLinksCount() == 0);
    KELST_ASSERT(kSource, loader->GetInvalidLinksCount() == 0);
    delete loader;

    if (!m_packageBank.push_back(package)) {
        SetResult(result, PACKAGE_DAMAGED);
        if (DuplicateAreaManager::Exists())
            DuplicateAreaManager::Get()->RemoveDuplicates(package);
        delete package;
        return nullptr;
    }
    if (DisplayStack::Exists())
        DisplayStack::Get()->SetDisplaySize(UInt16(package->GetDisplayWidth()), UInt16(package->GetDisplayHeight()));
    if (package->GetStringTable() && StringServer::Exists())
        StringServer::Get()->AddTable(package->GetStringTable());
    return package;
}

Package* Engine::LoadPackageByName(const FileKey* owner, const char* packageName, Int32* result)
{
    FileKey* packageFileName = FileFactory::Exists() ? FileFactory::Get()->CreateFileKey(FILE_KIND_PACKAGE) : nullptr;
    KELST_ASSERT(kSource, packageFileName != 0);
    if (!packageFileName)
        return nullptr;
    packageFileName->SetFromRoot(owner, packageName);
    Package* package = LoadPackage(owner, packageFileName, result);
    delete packageFileName;
    return package;
}

void Engine::UnloadPackage(Package*& package)
{
    KELST_ASSERT(kSource, package);
    if (!package)
        return;
    if (package->GetStringTable() && StringServer::Exists())
        StringServer::Get()->RemoveTable(package->GetStringTable());
    for (UInt32 i = m_packageBank.size(); i > 0; --i)
        if (m_packageBank[i - 1] == package)
            m_packageBank.erase(i - 1);
    if (DuplicateAreaManager::Exists())
        DuplicateAreaManager::Get()->RemoveDuplicates(package);
    delete package;
    package = nullptr;
}

void Engine::SetReserved(UInt32) {}

Int32 Engine::GetReserved() const
{
    return 0;
}

}  // namespace kelst
