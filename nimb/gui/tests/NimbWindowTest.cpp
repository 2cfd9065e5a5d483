/*
 * Builds windows and controls from JSON resources and checks the Qt widgets, geometry, modal runs
 * and commands that come out of them. The fixture reads the same password dialog anew for each
 * test, and Find reaches its views by their four-character identifiers. Modal tests either
 * schedule user input on a timer before RunModal or install an answerer in place of the user.
 * Commands are caught by recorders set as a control's target or as the window's next handler; both
 * are borrowed pointers, so a recorder that dies before the fixture's window must be detached.
 */
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include "nimb/gui/NimbBoxView.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbListBox.h"
#include "nimb/gui/NimbPopupMenu.h"
#include "nimb/gui/NimbRadioList.h"
#include "nimb/gui/NimbStaticText.h"
#include "nimb/gui/NimbTextField.h"
#include "nimb/gui/NimbWindow.h"
#include "nimb/gui/tests/NimbGuiTestSupport.h"

namespace {
// A dialog as the program's resources describe one: a label, a framed box with a
// check box, an entry field, and OK and Cancel buttons whose commands end a modal run.
const char kDialog[] = R"({
  "format": "quorvel-objects", "version": 1,
  "objects": [
    {"class": "NimbWindow", "members": [
      ["iBounds", [40, 30, 320, 200]],
      ["iTitle", "$$$/Test/Password=Password"],
      ["iSubviews", [
        {"class": "NimbStaticText", "members": [["iIdentifier", "labl"], ["iBounds", [10, 10, 120, 20]],
                                                 ["iTitle", "Password:"]]},
        {"class": "NimbTextField", "members": [["iIdentifier", "fild"], ["iBounds", [10, 40, 200, 24]],
                                                ["iMaxLength", 8], ["iPassword", true]]},
        {"class": "NimbBoxView", "members": [["iIdentifier", "box "], ["iBounds", [10, 70, 300, 60]],
                                             ["iResizeH", true],
          ["iSubviews", [
            {"class": "NimbCheckBox", "members": [["iIdentifier", "lock"], ["iBounds", [5, 5, 200, 20]],
                                                  ["iTitle", "Lock"], ["iCommand", "Lock"], ["iValue", 1]]}
          ]],
          ["iFramed", true]]},
        {"class": "NimbButton", "members": [["iIdentifier", "canc"], ["iBounds", [120, 160, 80, 28]],
                                            ["iTitle", "Cancel"], ["iCommand", "SMCA"]]},
        {"class": "NimbButton", "members": [["iIdentifier", "ok  "], ["iBounds", [220, 160, 80, 28]],
                                            ["iTitle", "OK"], ["iCommand", "SMOK"]]}
      ]],
      ["iModal", true]
    ]}
  ]
})";

class NimbWindowTest : public ::testing::Test {
protected:
    // Each test gets its own window, so values typed or sizes changed in one test do not reach the
    // next.
    void SetUp() override {
        NimbErr err = kNoErr;
        iWindow = ReadFirstObject<NimbWindow>(kDialog, &err);
        ASSERT_EQ(err, kNoErr);
        ASSERT_TRUE(iWindow);
    }
    // The array parameter admits only four-character literals, so shorter identifiers are padded
    // with spaces, as in "ok  ". The result is null both when no subview has the identifier and
    // when it is of another type.
    template <class T>
    T* Find(const char (&code)[5]) {
        return dynamic_cast<T*>(iWindow->FindSubview(FourCC(code)));
    }
    NimbPtr<NimbWindow> iWindow;
};
}  // namespace

TEST_F(NimbWindowTest, ResourceBuildsViewsWithTheirBoundsAndTitles) {
    // Frames are relative to the parent view. The check box has (5, 5) because it sits inside the
    // box view at (10, 70), and it is found from the window although it is nested.
    struct Case {
        const char* id;
        const char* className;
        QRect frame;
        const char* title;
    } cases[] = {
        {"labl", "NimbStaticText", {10, 10, 120, 20}, "Password:"},
        {"fild", "NimbTextField", {10, 40, 200, 24}, ""},
        {"box ", "NimbBoxView", {10, 70, 300, 60}, ""},
        {"lock", "NimbCheckBox", {5, 5, 200, 20}, "Lock"},
        {"ok  ", "NimbButton", {220, 160, 80, 28}, "OK"},
    };
    // The window is shown before the loop because a Qt widget counts as visible only when its
    // parents are visible too.
    iWindow->Show();
    EXPECT_EQ(iWindow->GetTitle(), QStringLiteral("Password"));  // the localised default
    EXPECT_EQ(iWindow->GetTopLevel()->windowTitle(), QStringLiteral("Password"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // The table holds plain pointers, while FourCC wants an array of five chars. The cast is
        // valid only because each identifier here has four characters and a terminator.
        NimbView* view = iWindow->FindSubview(FourCC(reinterpret_cast<const char(&)[5]>(*c.id)));
        ASSERT_TRUE(view);
        EXPECT_STREQ(view->GetClassName(), c.className);
        EXPECT_EQ(view->GetFrame(), c.frame);
        EXPECT_EQ(view->GetTitle(), QString::fromLatin1(c.title));
        EXPECT_TRUE(view->GetWidget()->isVisible());
        EXPECT_EQ(view->GetWindow(), iWindow.get());
    }
    // The field's settings reach the line edit it shows, made after them.
    EXPECT_TRUE(Find<NimbTextField>("fild")->IsPassword());
    // The password mode and the limit of 8 characters are checked on the QLineEdit as well, since
    // the view could hold the right settings without passing them on.
    auto* edit = qobject_cast<QLineEdit*>(Find<NimbTextField>("fild")->GetWidget());
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit->maxLength(), 8);
    EXPECT_TRUE(Find<NimbCheckBox>("lock")->IsChecked());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString shot = dir.filePath(QStringLiteral("password-dialog.png"));
    const QPixmap pixmap = iWindow->GetTopLevel()->grab();
    // The grab is measured in device pixels, so this equals the resource's 320 by 200 at a device
    // pixel ratio of 1.
    EXPECT_EQ(pixmap.size(), QSize(320, 200));
    EXPECT_TRUE(pixmap.save(shot));
}

TEST_F(NimbWindowTest, SubviewsFollowTheWindowsSizeOnlyWhereAsked) {
    iWindow->Show();
    // The window grows from 320 by 200 to 400 by 260. The box has iResizeH, so its width takes the
    // extra 80 and goes from 300 to 380; its height stays 60. The OK button asks for no resizing
    // and keeps its frame.
    iWindow->SetSize(400, 260);
    // Resize events that are still queued must be delivered before the frames are read.
    QApplication::processEvents();
    EXPECT_EQ(Find<NimbBoxView>("box ")->GetFrame(), QRect(10, 70, 380, 60));
    EXPECT_EQ(Find<NimbButton>("ok  ")->GetFrame(), QRect(220, 160, 80, 28));
}

// A palette floats above the document windows and is never the front
// window: what its commands act on is the window behind it.
TEST(NimbPlainWindowTest, AFloatingPaletteIsNeverTheFrontWindow) {
    NimbErr err = kNoErr;
    NimbPtr<NimbWindow> palette = ReadFirstObject<NimbWindow>(R"({
      "format": "quorvel-objects", "version": 1,
      "objects": [{"class": "NimbWindow", "members": [["iBounds", [0, 0, 120, 80]],
                                                      ["iFloating", true]]}]})",
                                                              &err);
    ASSERT_EQ(err, kNoErr);
    ASSERT_TRUE(palette);
    auto document = MakeNimb<NimbWindow>();
    ASSERT_EQ(document->Init(), kNoErr);
    document->Show();
    palette->Show();
    EXPECT_TRUE(palette->IsFloating());
    EXPECT_TRUE(palette->GetTopLevel()->windowFlags().testFlag(Qt::Tool));
    // The palette leads the window list, yet the front window is the document: being first in the
    // list is not enough for a floating window.
    EXPECT_EQ(NimbWindow::GetWindows().front(), palette.get());
    EXPECT_EQ(NimbWindow::GetFrontWindow(), document.get());
    document->Hide();
    // With the document hidden only the palette is visible, and the answer is null rather than the
    // palette.
    EXPECT_EQ(NimbWindow::GetFrontWindow(), nullptr);
}

TEST_F(NimbWindowTest, ModalRunEndsWithTheButtonPressed) {
    struct Case {
        const char* button;  // "close": by its title bar; "esc": the Escape key
        int32_t result;
    } cases[] = {{"ok  ", NimbWindow::kResultOK},
                 {"canc", NimbWindow::kResultCancel},
                 {"close", NimbWindow::kResultCancel},
                 {"esc", NimbWindow::kResultCancel}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        const std::string how = c.button;
        // The length tells the two kinds of entry apart: four characters are a button's
        // identifier, while "close" and "esc" have five and three. This also keeps "esc" away from
        // the cast, which needs five chars of storage.
        NimbButton* button = how.size() == 4
                                 ? Find<NimbButton>(reinterpret_cast<const char(&)[5]>(*c.button))
                                 : nullptr;
        // The timer is set before RunModal because that call blocks, and its event loop is what
        // fires the timer. Capturing the locals by reference works since they outlive the run.
        QTimer::singleShot(0, [&] {
            // Typing comes first, while the dialog is running; each of the actions below ends the
            // run.
            Find<NimbTextField>("fild")->TypeText(QStringLiteral("secret"));
            if (button) {
                button->Click();
            } else if (how == "close") {
                iWindow->GetTopLevel()->close();
            } else {
                // Into the focused field, from where an unused key climbs to the window.
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                // sendEvent delivers the key at once, so an event on the stack is enough.
                QApplication::sendEvent(Find<NimbTextField>("fild")->GetWidget(), &escape);
            }
        });
        EXPECT_EQ(iWindow->RunModal(), c.result);
        // The same window is run four times, so each run must leave it hidden and no longer modal
        // for the next.
        EXPECT_FALSE(iWindow->IsRunningModal());
        EXPECT_FALSE(iWindow->IsVisible());
        // The typed text would otherwise remain and the next round would add to it: "secret" has 6
        // characters and the field stops at 8.
        Find<NimbTextField>("fild")->SetText({});
    }
    EXPECT_EQ(Find<NimbTextField>("fild")->GetText(), QString());
}

TEST(NimbPlainWindowTest, EscapeLeavesAnOrdinaryWindowAlone) {
    NimbErr err = kNoErr;
    NimbPtr<NimbWindow> window = ReadFirstObject<NimbWindow>(R"({"objects": [
      {"class": "NimbWindow", "members": [["iBounds", [0, 0, 200, 100]], ["iTitle", "Gallery"]]}]})",
                                                             &err);
    ASSERT_TRUE(window) << err;
    window->Show();
    ASSERT_TRUE(window->IsVisible());
    EXPECT_FALSE(window->ClosesOnEscape());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(window->GetTopLevel(), &escape);
    // Gives a close that was only queued the chance to happen, so that the visibility check below
    // would notice it.
    QApplication::processEvents();
    EXPECT_TRUE(window->IsVisible());
    EXPECT_FALSE(escape.isAccepted()) << "the key goes on to whoever else wants it";
    // A QDialog closes on Escape by itself, so an ordinary window must be built on another widget
    // class.
    EXPECT_EQ(qobject_cast<QDialog*>(window->GetTopLevel()), nullptr);
    window->Close();
}

TEST_F(NimbWindowTest, ModalAnswererStandsInForTheUser) {
    // The answerer is called in place of the wait for the user, and its return value becomes the
    // result of RunModal. The window already counts as running modally at that point.
    NimbWindow::SetModalAnswerer([this](NimbWindow& window) {
        EXPECT_EQ(&window, iWindow.get());
        EXPECT_TRUE(window.IsRunningModal());
        Find<NimbTextField>("fild")->SetText(QStringLiteral("typed"));
        return NimbWindow::kResultOK;
    });
    EXPECT_EQ(iWindow->RunModal(), NimbWindow::kResultOK);
    // The answerer is set for all windows and captures this fixture, so it must be removed before
    // the test ends.
    NimbWindow::SetModalAnswerer({});
    EXPECT_EQ(Find<NimbTextField>("fild")->GetText(), QStringLiteral("typed"));
}

TEST_F(NimbWindowTest, ControlsSendTheirCommandToTargetElseUpTheChain) {
    CommandRecorder module;  // what a window's module would be
    iWindow->SetNextHandler(&module);
    auto* box = Find<NimbCheckBox>("lock");
    // The resource sets iValue to 1, so the first click unchecks the box. The command goes out
    // after the value changed or before it; the test only asks that both happen.
    box->Click();
    EXPECT_FALSE(box->IsChecked());
    ASSERT_EQ(module.iReceived, std::vector<std::string>{"Lock"});
    EXPECT_EQ(module.iSenders.front(), box);

    CommandRecorder target;
    box->SetCommandTarget(&target);
    box->Click();
    EXPECT_TRUE(box->IsChecked());
    EXPECT_EQ(target.iReceived, std::vector<std::string>{"Lock"});
    // The count is still 1: a command that has its own target is not sent up the chain as well.
    EXPECT_EQ(module.iReceived.size(), 1u);
    // Both recorders are locals, while the window belongs to the fixture and outlives them.
    // Detaching them here avoids dangling pointers while the window is destroyed.
    box->SetCommandTarget(nullptr);
    iWindow->SetNextHandler(nullptr);
}

TEST_F(NimbWindowTest, BrokenResourcesAreRefused) {
    // Each text is valid JSON and fails on its content. The last one holds good values, but iTitle
    // comes before iBounds, and members must follow the order in which the class reads them.
    struct Case {
        const char* name;
        const char* json;
    } cases[] = {
        {"subview that is no view",
         R"({"objects": [{"class": "NimbWindow", "members": [["iBounds", [0, 0, 10, 10]],
            ["iSubviews", [{"class": "NimbMenuItem", "members": [["iText", "x"]]}]]]}]})"},
        {"bounds missing",
         R"({"objects": [{"class": "NimbButton", "members": [["iTitle", "x"]]}]})"},
        {"negative size",
         R"({"objects": [{"class": "NimbButton", "members": [["iBounds", [0, 0, -5, 10]]]}]})"},
        {"member out of order",
         R"({"objects": [{"class": "NimbButton", "members": [["iTitle", "x"], ["iBounds", [0, 0, 5, 5]]]}]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NimbErr err = kNoErr;
        EXPECT_FALSE(ReadFirstObject<NimbView>(c.json, &err));
        // A null result alone would not be enough, because ReadFirstObject also returns null with
        // kNoErr when the object is of another type. The code shows that the reading itself
        // failed.
        EXPECT_NE(err, kNoErr);
    }
}

TEST(NimbControlTest, ChoiceControlsKeepTheirValueInRange) {
    const char json[] = R"({"objects": [
      {"class": "NimbRadioList", "members": [["iBounds", [0, 0, 100, 60]], ["iCommand", "Radi"],
                                             ["iValue", 1], ["iChoices", "One\nTwo\nThree"]]},
      {"class": "NimbPopupMenu", "members": [["iBounds", [0, 0, 100, 20]], ["iCommand", "Popu"],
                                             ["iValue", 7], ["iChoices", "A\nB"]]}]})";
    std::vector<NimbPtr<NimbObject>> rest;
    // The first object comes back typed and the others are moved to rest, which then owns the
    // popup. The popup pointer below is borrowed from it.
    auto radio = ReadFirstObject<NimbRadioList>(json, nullptr, &rest);
    ASSERT_TRUE(radio);
    ASSERT_EQ(rest.size(), 1u);
    auto* popup = dynamic_cast<NimbPopupMenu*>(rest.front().get());
    ASSERT_TRUE(popup);
    EXPECT_EQ(radio->CountChoices(), 3);
    EXPECT_EQ(radio->GetValue(), 1);
    EXPECT_EQ(popup->GetValue(), -1);  // 7 names no entry
    CommandRecorder target;
    radio->SetCommandTarget(&target);
    popup->SetCommandTarget(&target);
    radio->Choose(2);
    popup->Choose(1);
    popup->Choose(5);  // no such entry: nothing happens
    EXPECT_EQ(radio->GetValue(), 2);
    EXPECT_EQ(popup->GetValue(), 1);
    // Two entries in this order mean that each valid choice sent one command and Choose(5) sent
    // none.
    EXPECT_EQ(target.iReceived, (std::vector<std::string>{"Radi", "Popu"}));

    // Choices given to a list already on screen show too (panels fill theirs late).
    radio->GetWidget()->show();
    radio->SetChoices({QStringLiteral("Left"), QStringLiteral("Right")});
    ASSERT_EQ(radio->CountChoices(), 2);
    // Qt keeps a child hidden when it is added to a parent already on screen, until it is shown
    // itself. New buttons that lack that step would fail here.
    for (const QRadioButton* button : radio->GetWidget()->findChildren<QRadioButton*>())
        EXPECT_TRUE(button->isVisible()) << button->text().toStdString();
}

namespace {
// Fills a list the way preference panels do: a count, then each row.
class ListFiller : public NimbMessageHandler {
public:
    // The list is taken from the message's sender, so one filler can serve several lists. It
    // returns false even for messages it acted on.
    bool HandleMessage(NimbMessage& message) override {
        auto* list = dynamic_cast<NimbListBox*>(message.GetSender());
        if (!list) return false;
        if (message.GetCode() == NimbListBox::kMsgCountItems) list->SetRowCount(iRows.size());
        if (message.GetCode() == NimbListBox::kMsgFillItem) {
            const int32_t* row = message.GetPayload<int32_t>();
            // The sign is tested before the conversion to size_t, because -1 would turn into a
            // huge index. The payload pointer may be null and is tested ahead of both.
            if (row && *row >= 0 && size_t(*row) < iRows.size())
                list->SetCellText(*row, 0, iRows[size_t(*row)]);
        }
        if (message.GetCode() == NimbListBox::kCmdSelect)
            iSelected.push_back(list->GetSelectedRow());
        return false;
    }
    std::vector<QString> iRows;
    std::vector<int32_t> iSelected;
};
}  // namespace

TEST(NimbControlTest, ListBoxAsksItsHandlerForRowsAndReportsSelection) {
    auto list = MakeNimb<NimbListBox>();
    ASSERT_EQ(list->Init(), kNoErr);
    list->SetColumnTitles({QStringLiteral("Module")});
    ListFiller filler;
    filler.iRows = {QStringLiteral("xmp"), QStringLiteral("Exif")};
    // The target must be set before Reload, since the row count and the cell texts come from its
    // answers.
    list->SetCommandTarget(&filler);
    list->Reload();
    ASSERT_EQ(list->GetRowCount(), 2);
    EXPECT_EQ(list->GetCellText(1, 0), QStringLiteral("Exif"));
    EXPECT_EQ(list->GetCellText(2, 0), QString());  // outside: empty, no crash
    list->ChooseRow(1);
    // Choosing a row reports one selection, and the filler reads the row back from the list, so
    // the new row is already in place when the command arrives.
    EXPECT_EQ(filler.iSelected, std::vector<int32_t>{1});
    filler.iRows.pop_back();
    list->Reload();  // the selected row went away
    EXPECT_EQ(list->GetRowCount(), 1);
    // Row 1 was selected, and with one row left only index 0 exists. The selection becomes -1,
    // none, instead of moving to the remaining row.
    EXPECT_EQ(list->GetSelectedRow(), -1);
}
