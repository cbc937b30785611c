/*
 * Gives the menu library the game's own classes wherever it asks a factory for an object, and
 * passes the package reader's pool requests on to the pools of those classes. The visitor factory
 * makes the reader, and the reader trims the pools once the library has read the package.
 */
#include "engine/graphicdxkit/guinterface/gui_factories.h"

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "engine/graphicdxkit/guinterface/gui_file_key.h"
#include "engine/graphicdxkit/guinterface/gui_file_reader.h"
#include "engine/graphicdxkit/guinterface/gui_pooled_objects.h"

namespace {

constexpr const char* kSource = "gui_factories";

}  // namespace

kelst::Widget* GUI_cl_WidgetFactory::CreateImage()
{
    return new GUI_cl_Image;
}

kelst::Widget* GUI_cl_WidgetFactory::CreateText()
{
    return new GUI_cl_Text;
}

kelst::Widget* GUI_cl_WidgetFactory::CreateRectShape()
{
    return new GUI_cl_RectShape;
}

kelst::Material* GUI_cl_WidgetFactory::CreateMaterial()
{
    return new GUI_cl_Material;
}

kelst::Texture* GUI_cl_WidgetFactory::CreateTexture()
{
    return new GUI_cl_Texture;
}

void GUI_BinaryLoadVisitorKOVA::VisitPackage(kelst::Package* poPackage)
{
    // The trim has to follow the reading: before it, the reserved room is not yet taken and would
    // be given back too early.
    kelst::BinaryLoadVisitor::VisitPackage(poPackage);
    GUI_fn_vTrimObjectPools();
}

// Each override serves the class that the widget factory creates for the same kind, so a class
// exchanged there needs its pool exchanged here and in the Enable group.
void GUI_BinaryLoadVisitorKOVA::ReserveMaterialPool(kelst::UInt32 ulCount)
{
    GUI_cl_Material::GetPool().Reserve(ulCount);
}

void GUI_BinaryLoadVisitorKOVA::ReserveTexturePool(kelst::UInt32 ulCount)
{
    GUI_cl_Texture::GetPool().Reserve(ulCount);
}

void GUI_BinaryLoadVisitorKOVA::ReserveImagePool(kelst::UInt32 ulCount)
{
    GUI_cl_Image::GetPool().Reserve(ulCount);
}

void GUI_BinaryLoadVisitorKOVA::ReserveTextPool(kelst::UInt32 ulCount)
{
    GUI_cl_Text::GetPool().Reserve(ulCount);
}

void GUI_BinaryLoadVisitorKOVA::ReserveRectShapePool(kelst::UInt32 ulCount)
{
    GUI_cl_RectShape::GetPool().Reserve(ulCount);
}

// A pool belongs to the class, not to this reader, so the setting outlasts the visitor.
void GUI_BinaryLoadVisitorKOVA::EnableMaterialPool(bool bEnabled)
{
    GUI_cl_Material::GetPool().SetEnabled(bEnabled);
}

void GUI_BinaryLoadVisitorKOVA::EnableTexturePool(bool bEnabled)
{
    GUI_cl_Texture::GetPool().SetEnabled(bEnabled);
}

void GUI_BinaryLoadVisitorKOVA::EnableImagePool(bool bEnabled)
{
    GUI_cl_Image::GetPool().SetEnabled(bEnabled);
}

void GUI_BinaryLoadVisitorKOVA::EnableTextPool(bool bEnabled)
{
    GUI_cl_Text::GetPool().SetEnabled(bEnabled);
}

void GUI_BinaryLoadVisitorKOVA::EnableRectShapePool(bool bEnabled)
{
    GUI_cl_RectShape::GetPool().SetEnabled(bEnabled);
}

kelst::BinaryLoadVisitor* GUI_cl_VisitorFactory::CreateBinaryLoadVisitor(kelst::Package* poPackage,
                                                                         const kelst::FileKey* poRootFileName,
                                                                         kelst::PackageBank* poPackageBank)
{
    // The assertions only report, and execution goes on to the creation. The bank is passed on
    // without a check, so a null one is not reported here.
    KELST_ASSERT_AS(kSource, poPackage, "package");
    KELST_ASSERT_AS(kSource, poRootFileName, "rootFileName");
    return new GUI_BinaryLoadVisitorKOVA(poPackage, poRootFileName, poPackageBank);
}

// The kind is ignored: a file key works out its own kind from the big-file key it is given later.
kelst::FileKey* GUI_cl_FileFactory::CreateFileKey(kelst::Int32)
{
    return new GUI_cl_FileKey;
}

kelst::FileReader* GUI_cl_FileFactory::CreateHostFileReader(kelst::Int32)
{
    // The constructor enters the reader in the registry, where a loader callback can look it up.
    return new GUI_cl_FileReader;
}
