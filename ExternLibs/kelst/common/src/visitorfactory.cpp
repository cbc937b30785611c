// The factory of package walks: the binary load walk, and the shared empty
// walk for the slots a game may fill with walks of its own.
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/binaryloadvisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/factory.h"

namespace kelst {

namespace {

constexpr const char* kVisitorfactorySource = "visitorfactory";

Visitor* NoVisitor()
{
    KELST_ASSERT(kVisitorfactorySource, false);
    return nullptr;
}

}  // namespace

VisitorFactory::~VisitorFactory() = default;

BinaryLoadVisitor* VisitorFactory::CreateBinaryLoadVisitor(Package* package, const FileKey* rootFileName,
                                                           PackageBank* packageBank)
{
    KELST_ASSERT(kVisitorfactorySource, package);
    return new BinaryLoadVisitor(package, rootFileName, packageBank);
}

Visitor* VisitorFactory::CreateVisitor2() { return NoVisitor(); }
Visitor* VisitorFactory::CreateVisitor3() { return NoVisitor(); }
Visitor* VisitorFactory::CreateVisitor4() { return NoVisitor(); }
Visitor* VisitorFactory::CreateVisitor5() { return NoVisitor(); }
Visitor* VisitorFactory::CreateVisitor6() { return NoVisitor(); }
Visitor* VisitorFactory::CreateVisitor7() { return NoVisitor(); }
Visitor* VisitorFactory::CreateVisitor8() { return NoVisitor(); }

}  // namespace kelst
