// The creator registry: which creator each type number reaches, what each
// new object holds, and the pools behind the library's creators.
#include "ExternLibs/kelst/Include/Common/kelst/factory.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ExternLibs/kelst/Include/Common/kelst/action.h"
#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/binaryloadvisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/handler.h"
#include "ExternLibs/kelst/Include/Common/kelst/keyframe.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/Include/Common/kelst/readserializer.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "ExternLibs/kelst/Include/Common/kelst/stringtable.h"
#include "ExternLibs/kelst/Include/Common/kelst/textcommand.h"
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"
#include "ExternLibs/kelst/support/kelst_files.h"
#include "ExternLibs/kelst/support/kelst_recorders.h"

namespace {

using namespace kelst;

// Logs the slot each creation takes.
class LoggingAreaFactory : public AreaFactory {
public:
    // Keeps only the pointer, so the vector has to outlive the factory.
    explicit LoggingAreaFactory(std::vector<int>* slots) : m_slots(slots) {}
    // The base class builds the area first and the slot is logged afterwards, so an entry means
    // that the base call has returned. The slot numbers 1 to 5 are this class's own labels, in
    // declaration order, and are not AreaType values.
    Area* CreateArea() override { return Log(1, AreaFactory::CreateArea()); }
    Button* CreateButton() override { return Log(2, AreaFactory::CreateButton()); }
    Cursor* CreateCursor() override { return Log(3, AreaFactory::CreateCursor()); }
    Page* CreatePage() override { return Log(4, AreaFactory::CreatePage()); }
    CheckBox* CreateCheckBox() override { return Log(5, AreaFactory::CreateCheckBox()); }

private:
    // A template so that each override gets its own pointer type back, such as Button*, without a
    // cast.
    template <class T>
    T* Log(int slot, T* area)
    {
        m_slots->push_back(slot);
        return area;
    }
    std::vector<int>* m_slots;
};

// Member order matters here. Members are built from top to bottom and destroyed in reverse, so the
// recorders and the slot list exist before the factories that point at them and outlive them.
class KelstFactoryTest : public ::testing::Test {
protected:
    kelst_test::RecordingAssertManager m_asserts;
    kelst_test::MemoryFileFactory m_files;
    kelst_test::TextureRecord m_textures;
    std::vector<int> m_areaSlots;
    // The logging factory takes the place of a plain AreaFactory, so area creations made through
    // the registry land in m_areaSlots.
    kelst_test::LibraryFactories m_factories{&m_textures, nullptr, new LoggingAreaFactory(&m_areaSlots)};
    // Has to follow m_factories: asking for the singleton while none exists answers null and
    // records a report, which would upset the tests that expect no reports.
    Factory* m_factory = Factory::GetSingleton();
};

TEST_F(KelstFactoryTest, EachWidgetTypeGivesItsElementKindWidgetAndState)
{
    struct Case {
        WidgetType::Enum m_type;
        ElementType::Enum m_element;
        StateType::Enum m_state;
    };
    // One row for each widget type that has a creator, fourteen in all. Several types share an
    // element kind or a state, so a row is identified by its widget type, which is also what the
    // failure messages print.
    const Case cases[] = {
        {WidgetType::AREA_INSTANCE, ElementType::ELEMENT, StateType::SCALE_STATE},
        {WidgetType::AUTONOMOUS_AREA_INSTANCE, ElementType::ELEMENT, StateType::SCALE_STATE},
        {WidgetType::PAGE_INSTANCE, ElementType::PAGE_FOCUSABLE, StateType::SCALE_STATE},
        {WidgetType::BUTTON_INSTANCE, ElementType::FOCUSABLE, StateType::SCALE_STATE},
        {WidgetType::CHECKBOX_INSTANCE, ElementType::CHECKABLE, StateType::SCALE_STATE},
        {WidgetType::RADIOBUTTON_INSTANCE, ElementType::RADIOABLE, StateType::SCALE_STATE},
        {WidgetType::IMAGE, ElementType::ELEMENT, StateType::IMAGE_STATE},
        {WidgetType::RECTSHAPE, ElementType::ELEMENT, StateType::RECTSHAPE_STATE},
        {WidgetType::TEXT, ElementType::ELEMENT, StateType::TEXT_STATE},
        {WidgetType::EDITBOX, ElementType::FOCUSABLE, StateType::SCALE_STATE},
        {WidgetType::LISTBOX, ElementType::FOCUSABLE, StateType::SCALE_STATE},
        {WidgetType::PLACEHOLDER, ElementType::ELEMENT, StateType::RECT_STATE},
        {WidgetType::SLIDER, ElementType::FOCUSABLE, StateType::SCALE_STATE},
        {WidgetType::RICHTEXT, ElementType::ELEMENT, StateType::RICHTEXT_STATE},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Element> element(m_factory->CreateElement(c.m_type));
        // Stops the test instead of continuing, because the lines after it dereference the
        // pointer. The two later ASSERT_NE checks guard the widget and its state in the same way.
        ASSERT_NE(element, nullptr) << c.m_type;
        EXPECT_EQ(element->GetType(), ElementType(c.m_element)) << c.m_type;
        ASSERT_NE(element->GetWidget(), nullptr) << c.m_type;
        EXPECT_EQ(element->GetWidget()->GetType(), WidgetType(c.m_type)) << c.m_type;
        ASSERT_NE(element->GetWidget()->GetCurrentState(), nullptr) << c.m_type;
        EXPECT_EQ(element->GetWidget()->GetCurrentState()->GetType(), StateType(c.m_state)) << c.m_type;
    }
    // Numbers beyond either end, 14 above and -1 below, give null without a report, as the empty
    // report list afterwards confirms. CreateStateForWidget treats 14 differently and does report
    // it.
    EXPECT_EQ(m_factory->CreateElement(WidgetType(14)), nullptr);
    EXPECT_EQ(m_factory->CreateWidget(WidgetType(-1)), nullptr);
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

TEST_F(KelstFactoryTest, StatesWithoutACreatorAndWidgetTypesPastTheTableReportAndAnswerNull)
{
    EXPECT_EQ(m_factory->CreateStateForWidget(WidgetType(14)), nullptr);
    EXPECT_EQ(m_factory->CreateState(StateType::POS_STATE), nullptr);
    EXPECT_EQ(m_factory->CreateState(StateType::ROTATION_STATE), nullptr);
    // One report for each of the three calls above: the widget type past the table and the two
    // state types that have no creator.
    EXPECT_EQ(m_asserts.GetReports().size(), 3u);
    EXPECT_TRUE(m_asserts.Has("false"));
    // Reports carry the bare source name, without folder or extension, which lets the tests tell
    // which factory raised them.
    EXPECT_EQ(m_asserts.GetReports()[0].m_file, "factory");
}

TEST_F(KelstFactoryTest, AreaTypesReachTheirSlotsAndAnUnknownTypeAnswersNullQuietly)
{
    const AreaType::Enum types[] = {AreaType::PAGE, AreaType::AREA, AreaType::BUTTON, AreaType::CHECKBOX,
                                    AreaType::CURSOR};
    for (AreaType::Enum type : types) {
        std::unique_ptr<Area> area(m_factory->CreateArea(type));
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(area->GetType(), AreaType(type));
    }
    // The slots follow the order of the types array: PAGE logs 4, AREA 1, BUTTON 2, CHECKBOX 5 and
    // CURSOR 3. A creator wired to the wrong slot would change this sequence even if the returned
    // type looked right.
    EXPECT_EQ(m_areaSlots, (std::vector<int>{4, 1, 2, 5, 3}));
    EXPECT_EQ(m_factory->CreateArea(AreaType(5)), nullptr);
    EXPECT_TRUE(m_asserts.GetReports().empty());
}

TEST_F(KelstFactoryTest, OnlyActionEventHandlersAreMade)
{
    EXPECT_EQ(m_factory->CreateEventHandler(EventHandlerType::CLIENT_DEFINED), nullptr);
    EXPECT_TRUE(m_asserts.Has("false"));
    // Held through RefPtr, unlike the unique_ptr used for the other created objects.
    RefPtr<EventHandler> handler(m_factory->CreateEventHandler(EventHandlerType::ACTION));
    ASSERT_NE(handler.GetPtr(), nullptr);
    EXPECT_EQ(handler->GetType(), EventHandlerType(EventHandlerType::ACTION));
}

TEST_F(KelstFactoryTest, ActionTypesGiveTheirActionsAndAnUnknownOneIsReportedByTheActionFactory)
{
    const ActionType::Enum types[] = {ActionType::GOTO_FRAME, ActionType::STOP, ActionType::CONTINUE,
                                      ActionType::PUSH_PAGE, ActionType::POP_PAGE};
    for (ActionType::Enum type : types) {
        std::unique_ptr<Action> action(m_factory->CreateAction(type));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->GetType(), ActionType(type));
    }
    // Checked before the unknown type is tried, so the single report counted below can only come
    // from that call.
    EXPECT_TRUE(m_asserts.GetReports().empty());
    EXPECT_EQ(m_factory->CreateAction(ActionType(5)), nullptr);
    ASSERT_EQ(m_asserts.GetReports().size(), 1u);
    EXPECT_EQ(m_asserts.GetReports()[0].m_expression, "false");
    // The name is the action factory's and not the registry's, which shows that the registry
    // passes the number on and leaves the rejection to the factory behind it.
    EXPECT_EQ(m_asserts.GetReports()[0].m_file, "actionfactory");
}

TEST_F(KelstFactoryTest, TheRemainingCreationsReachTheirFactories)
{
    // Runs over the command types 0 to 15. The first number after them, 16, answers null, and the
    // empty report list further down shows that it does so quietly.
    for (Int32 type = 0; type < 16; ++type) {
        std::unique_ptr<TextCommand> command(m_factory->CreateTextCommand(TextCommandType(type)));
        ASSERT_NE(command, nullptr) << type;
        EXPECT_EQ(command->GetType().GetValue(), type);
    }
    EXPECT_EQ(m_factory->CreateTextCommand(TextCommandType(16)), nullptr);

    // The widget type decides which state the keyframe carries, so TEXT has to yield a TEXT_STATE.
    std::unique_ptr<Keyframe> keyframe(m_factory->CreateKeyframe(WidgetType::TEXT));
    EXPECT_EQ(keyframe->GetState()->GetType(), StateType(StateType::TEXT_STATE));
    std::unique_ptr<ReadSerializer> serializer(m_factory->CreateSerializer());
    // The registry returns the base type, so the cast is what proves the concrete class; it gives
    // null for any other serializer.
    EXPECT_NE(dynamic_cast<BinaryReadSerializer*>(serializer.get()), nullptr);
    std::unique_ptr<StringTable> table(m_factory->CreateStringTable());
    EXPECT_NE(table, nullptr);
    std::unique_ptr<StringResource> resource(m_factory->CreateStringResource());
    EXPECT_NE(resource, nullptr);
    std::unique_ptr<Package> package(m_factory->CreatePackage());
    EXPECT_NE(package, nullptr);
    std::unique_ptr<Material> material(m_factory->CreateMaterial());
    EXPECT_NE(material, nullptr);
    std::unique_ptr<Texture> texture(m_factory->CreateTexture());
    EXPECT_EQ(m_textures.m_created, 1);
    EXPECT_EQ(m_factory->CreatePostProcess(0), nullptr);
    EXPECT_EQ(m_factory->CreatePostProcess(1), nullptr);
    // Splits the post-process numbers into two groups: 0 and 1 answer null silently, while 2
    // answers null and is reported. Moving this check below the last call would make it fail.
    EXPECT_TRUE(m_asserts.GetReports().empty());
    EXPECT_EQ(m_factory->CreatePostProcess(2), nullptr);
    EXPECT_TRUE(m_asserts.Has("false"));
}

TEST_F(KelstFactoryTest, TheVisitorFactoryMakesThePackageReaderAndReportsItsOtherKinds)
{
    // The bank and the package are declared before the loader that receives their addresses, so
    // they are destroyed after it.
    PackageBank bank;
    Package package;
    std::unique_ptr<BinaryLoadVisitor> loader(m_factory->CreateVisitor(&package, package.GetFileName(), &bank));
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->GetUnresolvedLinksCount(), 0);
    EXPECT_TRUE(m_asserts.GetReports().empty());
    // The other visitor kinds are asked of a VisitorFactory directly. Each of the two calls adds
    // one report under that factory's own name.
    VisitorFactory visitors;
    EXPECT_EQ(visitors.CreateVisitor2(), nullptr);
    EXPECT_EQ(visitors.CreateVisitor8(), nullptr);
    ASSERT_EQ(m_asserts.GetReports().size(), 2u);
    EXPECT_EQ(m_asserts.GetReports()[0].m_file, "visitorfactory");
}

TEST_F(KelstFactoryTest, APooledCreatorUsesTheAllocatorWhileThePoolIsDisabledAndItsDeleterFreesThere)
{
    // Not handed to anything by name, yet the checks below rely on the library allocating through
    // it while it is in scope.
    kelst_test::CountingAllocator allocator;
    MemoryPoolImpl& pool = Cursor::GetPool();
    ASSERT_TRUE(pool.Reserve(2));
    // The pool has room for two objects at this point, so the cursor made next goes to the
    // allocator because of the switch and not for lack of space.
    pool.SetEnabled(false);
    Area* fromAllocator = m_factory->CreateArea(AreaType::CURSOR);
    EXPECT_FALSE(pool.Contains(fromAllocator));
    EXPECT_TRUE(allocator.IsLive(fromAllocator));

    pool.SetEnabled(true);
    Area* fromPool = m_factory->CreateArea(AreaType::CURSOR);
    EXPECT_TRUE(pool.Contains(fromPool));
    // Deleted while the pool is enabled, although it was created while the pool was disabled. The
    // deleter must go by where the object lives, not by the current switch, or this memory would
    // be returned to the wrong owner.
    delete fromAllocator;
    EXPECT_FALSE(allocator.IsLive(fromAllocator));
    // Only fromPool is counted: the cursor from the allocator neither raised the count when made
    // nor lowered it when deleted.
    EXPECT_EQ(pool.GetChunk(0).m_objectCount, 1u);
    delete fromPool;
    // Removing the last object also releases the reserved chunk, so the count falls to zero
    // without a separate call.
    EXPECT_EQ(pool.GetChunkCount(), 0u);
    EXPECT_EQ(allocator.GetLiveCount(), 0u);
    // The pool is reached through a static accessor and outlives this test, so the switch is put
    // back to off for whatever runs next.
    pool.SetEnabled(false);
}

// Uses no fixture, because the fixture sets up a registry of its own and this test has to start
// without one.
TEST(KelstFactoryRegistry, NullFactoriesAndASecondRegistryAreReported)
{
    kelst_test::RecordingAssertManager asserts;
    Factory::CreateSingleton(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr);
    // One report for each of the twelve null arguments. The registry is still created, and its
    // creators answer null where the factory behind them is missing.
    EXPECT_EQ(asserts.GetReports().size(), 12u);
    EXPECT_TRUE(asserts.Has("widgetFactory != 0"));
    Factory* factory = Factory::GetSingleton();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->CreatePackage(), nullptr);
    EXPECT_EQ(factory->CreateElement(WidgetType::IMAGE), nullptr);
    // Drops the twelve earlier reports so that the next check looks only at the second creation.
    asserts.Clear();
    auto* spare = new SerializerFactory;
    Factory::CreateSingleton(new PackageFactory, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             spare, nullptr, nullptr, nullptr);
    EXPECT_TRUE(asserts.Has("ms_singleton == 0"));
    // The second creation leaves the first registry in place, so pointers obtained earlier stay
    // valid.
    EXPECT_EQ(Factory::GetSingleton(), factory);
    Factory::DestroySingleton();
    asserts.Clear();
    // Asking after destruction is itself a reported error, so the reports are cleared first and
    // the failed lookup must add its own.
    EXPECT_EQ(Factory::GetSingleton(), nullptr);
    EXPECT_TRUE(asserts.Has("ms_singleton != 0"));
}

}  // namespace
