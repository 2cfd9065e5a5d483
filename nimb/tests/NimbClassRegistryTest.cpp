#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbList.h"
#include "nimb/NimbMessageHandler.h"
#include "nimb/NimbModule.h"

// Test classes live outside an anonymous namespace: their records are global.
class RegistryBase : public NimbMessageHandler {
    NIMB_DECLARE_CLASS(RegistryBase)
};
class RegistryDerived : public RegistryBase {
    NIMB_DECLARE_CLASS(RegistryDerived)
public:
    ~RegistryDerived() override { ++sDestroyed; }
    void FreeMembers() override {
        ++sFreed;
        RegistryBase::FreeMembers();
    }
    static inline int sFreed = 0;
    static inline int sDestroyed = 0;
};
class RegistryAbstract : public NimbObject {
    NIMB_DECLARE_CLASS(RegistryAbstract)
};

NIMB_DEFINE_CLASS(RegistryBase, NimbMessageHandler)
NIMB_DEFINE_CLASS(RegistryDerived, RegistryBase)
NIMB_DEFINE_ABSTRACT_CLASS(RegistryAbstract, NimbObject)

TEST(NimbClassRegistry, CreatesByNameThroughBaseRecords) {
    auto derived = NimbClassRecord::Create<RegistryBase>("RegistryDerived");
    ASSERT_TRUE(derived);
    EXPECT_STREQ(derived->GetClassName(), "RegistryDerived");
    EXPECT_TRUE(derived->IsKindOf(RegistryBase::GetClassRecord()));
    EXPECT_TRUE(derived->IsKindOf(NimbMessageHandler::GetClassRecord()));
    EXPECT_TRUE(derived->IsKindOf(NimbObject::GetClassRecord()));
    EXPECT_FALSE(derived->IsKindOf(NimbList::GetClassRecord()));

    // A class that is not the asked-for kind, an unknown name and an abstract
    // class all give no object.
    EXPECT_FALSE(NimbClassRecord::Create<RegistryDerived>("RegistryBase"));
    EXPECT_FALSE(NimbClassRecord::Create<RegistryBase>("NimbList"));
    EXPECT_FALSE(NimbClassRecord::CreateObject("NoSuchClass"));
    EXPECT_FALSE(NimbClassRecord::CreateObject("RegistryAbstract"));
    ASSERT_NE(NimbClassRecord::Find("RegistryAbstract"), nullptr);
    EXPECT_FALSE(NimbClassRecord::Find("RegistryAbstract")->CanCreate());
}

TEST(NimbClassRegistry, DisposeFreesMembersOnceThenDeletes) {
    RegistryDerived::sFreed = RegistryDerived::sDestroyed = 0;
    {
        auto object = NimbClassRecord::Create<RegistryDerived>("RegistryDerived");
        ASSERT_TRUE(object);
        object->FreeMembersOnce();  // an owner may free early; deletion must not free again
    }
    EXPECT_EQ(RegistryDerived::sFreed, 1);
    EXPECT_EQ(RegistryDerived::sDestroyed, 1);
}

// Every class that registers a factory, whoever wrote it, must be creatable by
// its name and answer that name. Widgets need a GUI application object.
TEST(NimbClassRegistry, EveryRegisteredClassCreatesByItsName) {
    static int argc = 1;
    static char name[] = "nimb_tests";
    static char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> gui;
    if (!QCoreApplication::instance()) gui = std::make_unique<QApplication>(argc, argv);

    int created = 0;
    for (const NimbClassRecord* record : NimbClassRecord::AllRecords()) {
        if (!record->CanCreate()) continue;
        SCOPED_TRACE(record->GetName());
        NimbPtr<NimbObject> object = record->NewObject();
        ASSERT_TRUE(object);
        EXPECT_STREQ(object->GetClassName(), record->GetName());
        EXPECT_EQ(&object->GetObjectClassRecord(), record);
        ++created;
    }
    EXPECT_GE(created, 3);
}
