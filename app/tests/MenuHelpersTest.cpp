// Helpers that build menus and ask whether commands are enabled.

#include <gtest/gtest.h>

#include "app/QVMenuHelpers.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbMessage.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuItem.h"

namespace {

// Stands in for the program with one command of its own: SAVE is answered here, while every other
// code goes on to the base class.
class OnlySaveApp : public NimbApplication {
public:
    bool HandleMessage(NimbMessage& message) override {
        if (message.GetCode() != FourCC("SAVE")) return NimbApplication::HandleMessage(message);
        // True for the enable query alone, so a SAVE actually sent for execution is answered
        // false.
        return message.IsEnableQuery();
    }
};

TEST(MenuHelpersTest, ItemsSeparatorsAndSubmenus) {
    // The text "-" alone makes the item a separator; its command is 0.
    NimbPtr<NimbMenuItem> separator(NewMenuItem("-", nullptr, 0, nullptr));
    EXPECT_TRUE(separator->IsSeparator());

    NimbPtr<NimbMenuItem> item(NewMenuItem("Open", nullptr, FourCC("OPEN"), nullptr));
    EXPECT_EQ(item->GetCommand(), FourCC("OPEN"));
    // With an item only its text changes.
    EXPECT_EQ(NewMenuItem("Open Again" + EllipsisText(), nullptr, FourCC("XXXX"), item.get()),
              item.get());
    EXPECT_EQ(item->GetText(), "Open Again...");
    EXPECT_EQ(item->GetCommand(), FourCC("OPEN"));

    NimbPtr<NimbMenu> parent = NewSubmenu("Modules");
    NimbMenu* child = AppendSubmenu("Import/Export", parent.get());
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(parent->IndexOf(child), 0);
    EXPECT_EQ(child->GetTitle(), "Import/Export");
    // Without a parent menu the result is null, so callers must check it before adding items.
    EXPECT_EQ(AppendSubmenu("x", nullptr), nullptr);
}

TEST(MenuHelpersTest, EnabledIsWhatTheApplicationAnswers) {
    EXPECT_FALSE(IsCommandEnabled(FourCC("SAVE")));  // no application
    // The helper is never handed this object: constructing it is enough for the same SAVE question
    // to change from false to true.
    auto app = MakeNimb<OnlySaveApp>();
    EXPECT_TRUE(IsCommandEnabled(FourCC("SAVE")));
    EXPECT_FALSE(IsCommandEnabled(FourCC("QVUp")));
}

}  // namespace
