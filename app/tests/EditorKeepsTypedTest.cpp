// What the user typed into an editor survives every road that reads the
// editor without saving it (Ctrl+P to a PDF, Print Captions with the editor
// in front, Portling's Write IPTC..., a find in the open editors, the
// large-text window opened and closed): the next Ctrl+S writes it. A save
// into a record it emptied first ("keep hidden IPTC" off) writes the fields
// nobody touched back as well. A stored description inserted from the
// editor's apply menu or its context menu gives each field what the
// gallery's batch insert gives a picture. After Save As the titles name the
// new file and the next save writes it, leaving the old one alone.
// The program is the whole desk with the build's plug-ins; keys go to the
// focused field and menu items are chosen through their actions.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPrinter>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/KPSplashWindow.h"
#include "app/QVApp.h"
#include "app/tests/DeskRoad.h"
#include "app/tests/QVBuiltModules.h"
#include "app/tests/QVMenuSearch.h"
#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVAssetMgr.h"
#include "editor/QVCaptionEdit.h"
#include "editor/QVClipboard.h"
#include "editor/QVClipboardMgr.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntry.h"
#include "editor/QVEntryMask.h"
#include "editor/QVHashTextField.h"
#include "gallery/QVGallery.h"
#include "gallery/QVGalleryView.h"
#include "gallery/QVGalleryWin.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbFileDialog.h"
#include "nimb/NimbList.h"
#include "nimb/NimbMessage.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbMenu.h"
#include "nimb/gui/NimbMenuBar.h"
#include "nimb/gui/NimbMenuItem.h"
#include "nimb/gui/NimbTextField.h"
#include "nimb/gui/NimbTextView.h"
#include "nimb/gui/NimbWindow.h"
#include "shell/QVPageSetupDialog.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVButtonSearch.h"
#include "tests/support/QVCloseWindows.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVPopUpChoice.h"
#include "tests/support/QVTestApp.h"
#include "tests/support/QVTestDir.h"

namespace {

constexpr int32_t kCaptionField = 1;
constexpr int32_t kHeadlineField = 3;
constexpr int32_t kCityField = 12;
constexpr int32_t kKeywordsField = 19;
constexpr int32_t kSublocationField = 27;

QJsonObject IptcByExiftool(const QString& path) {
    QProcess tool;
    tool.start("exiftool", {"-j", "-IPTC:all", path});
    if (!tool.waitForFinished(60000)) return {};
    const QJsonArray results = QJsonDocument::fromJson(tool.readAllStandardOutput()).array();
    return results.size() == 1 ? results[0].toObject() : QJsonObject();
}
QString HeadlineInFile(const QString& path) { return IptcByExiftool(path)["Headline"].toString(); }

void Click(NimbButton* button) {
    ASSERT_NE(button, nullptr);
    QWidget* widget = button->GetWidget();
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// The field's own widget, which takes the keys.
QWidget* FieldWidget(QVEntry& entry) {
    if (QVHashTextField* field = entry.GetTextField()) return field->GetWidget();
    if (NimbTextView* view = entry.GetTextView()) return view->GetWidget();
    return nullptr;
}

// Keys typed at the end of the field's text, as a user clicks into it and types.
void TypeAtEnd(NimbWindow& window, QVEntry& entry, const QString& text) {
    Activate(window);
    QWidget* field = FieldWidget(entry);
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(field, text);
    Settle();
}

// A key typed into the window: into its focused widget when it has one.
void Press(NimbWindow& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    Activate(window);
    QWidget* top = window.GetTopLevel();
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus && top->isAncestorOf(focus) ? focus : top, key, modifiers);
    Settle();
}

// The menu bar's item of the command, chosen as a click on it does.
void ChooseFromMenuBar(NimbWindow& window, uint32_t command) {
    NimbMenuItem* item = FindCommand(NimbMenuBar::GetMenuBar(), command);
    ASSERT_NE(item, nullptr);
    Activate(window);
    QMenu* menu = item->GetMenu()->GetQMenu();
    menu->popup(window.GetTopLevel()->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(item->GetAction()->isEnabled()) << item->GetText().toStdString();
    item->GetAction()->trigger();
    menu->hide();
    Settle();
}

// While `open` runs, the pop-up menu it opens gets the item named `text`
// chosen with the keyboard (Return on it). False when no such menu came.
bool ChooseInPopUp(const std::function<void()>& open, const QString& text,
                   QStringList* outTexts = nullptr) {
    const bool chosen = QVPopUpChoice::Choose(open, text, outTexts);
    Settle();
    return chosen;
}

// A picture with the given IPTC values (record 2 datasets), nothing else.
std::vector<uint8_t> Picture(const std::vector<std::pair<int, QString>>& values) {
    QVIimBuilder iim;
    iim.Text(1, 90, "\x1b%G").Number16(2, 0, 4);
    for (const auto& [dataset, text] : values)
        iim.Text(2, uint8_t(dataset), text.toUtf8().toStdString());
    return QVJpegBuilder()
        .SetImage(64, 48)
        .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim.Bytes()).Bytes())
        .Build();
}

class EditorKeepsTyped : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        NimbFileDialog::SetAnswerer([this](const NimbFileDialog::Request& request) {
            iRequests.push_back(request);
            // The window a dialog would sit on.
            iSplashUnderDialog =
                iSplashUnderDialog || dynamic_cast<KPSplashWindow*>(NimbWindow::GetFrontWindow());
            return iAnswers.isEmpty() ? NimbWString() : iAnswers.takeFirst();
        });
        iPdf = iDir.File("captions.pdf");
        QVPageSetupDialog::SetDialogAnswerer([this](QVPageSetupDialog::Dialog, QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(iPdf);
            return true;
        });
        iApp = QVMakeTestApp(iDir);
        ASSERT_TRUE(iApp);
        iApp->SetModulesFolder(BuiltModulesFolder());
        ASSERT_EQ(iApp->StartUp(), kNoErr);
        iApp->DeliverPostedMessages();  // 'Init' makes the module objects
        QVCopySamplePictures(iDir);
        ASSERT_FALSE(HasFatalFailure());
        Settle();
        iStartRequests = std::exchange(iRequests, {});
    }
    void TearDown() override {
        iAlerts.SetDefaultAnswer(NimbAlert::kAnswerNo);
        PutDeskAway(iApp);
        QVPageSetupDialog::SetDialogAnswerer({});
    }

    QVGallery* OpenGallery(const QString& folder) {
        NimbFile file(iDir.File(folder));
        iApp->OpenDocument(&file);
        Settle();
        QVGallery* gallery = QVGallery::FindGalleryOfFolder(file);
        if (gallery) {
            QVAssetMgr::GetInstance()->SetCurrentHandler(gallery->GetAssetHandler());
            QVAssetMgr::GetInstance()->SetCurrentHandlerDirty(false);
        }
        return gallery;
    }
    static QVAsset* AssetNamed(QVGallery& gallery, const QString& name) {
        QVAssetHandler* pictures = gallery.GetAssetHandler();
        for (int32_t i = 0; i < pictures->GetCount(); ++i)
            if (QVAsset* asset = pictures->GetItem(i);
                asset && asset->GetFile() && asset->GetFile()->GetName() == name)
                return asset;
        return nullptr;
    }
    // The picture opened as a user opens it: a click on its cell and Return.
    static QVEditor* OpenFromGallery(QVGallery& gallery, const QString& name) {
        QVAsset* asset = AssetNamed(gallery, name);
        EXPECT_NE(asset, nullptr) << name.toStdString();
        if (!asset) return nullptr;
        Activate(*gallery.GetGalleryWindow());
        gallery.ClickSelect(asset, false);
        gallery.GetGalleryView()->Focus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        Settle();
        return QVEditorMgr::GetInstance()->FindEditorForAsset(asset);
    }
    static void CloseEditors() {
        QVEditorMgr::GetInstance()->DeleteAllEditors();
        Settle();
    }

    QVTestDir iDir;
    QString iPdf;
    QVPluginResourcesGuard iResources;  // declared before the program: it outlives it
    NimbPtr<QVApp> iApp;
    QVAlertRecorder iAlerts{NimbAlert::kAnswerCancel};
    std::vector<NimbFileDialog::Request> iRequests;
    std::vector<NimbFileDialog::Request> iStartRequests;  // asked while starting
    bool iSplashUnderDialog = false;
    QStringList iAnswers;
};

}  // namespace

// "Choose folder", the first start's choice, asks for the folder over a
// window that stays: the splash goes away by itself and took the dialog
// with it.
TEST_F(EditorKeepsTyped, TheStartUpChoiceAsksForTheFolderOverAWindowThatStays) {
    ASSERT_EQ(iStartRequests.size(), 1u);
    EXPECT_EQ(iStartRequests[0].kind, NimbFileDialog::Kind::kFolder);
    EXPECT_FALSE(iSplashUnderDialog);
}

// Each road reads the editor's fields; none of them is a save. The Headline
// typed before it is written by the Ctrl+S after it, and the file holds it.
TEST_F(EditorKeepsTyped, EveryRoadThatReadsTheEditorLeavesTheTypedTextForTheSave) {
    QVGallery* gallery = OpenGallery("pics");
    ASSERT_NE(gallery, nullptr);
    const QString path = iDir.File("pics/harbour.jpg");
    QVEditorMgr* editors = QVEditorMgr::GetInstance();
    editors->SetNextAfterShow(false);  // the editor stays on its picture after Ctrl+S

    struct Road {
        const char* name;
        std::function<void(QVEditor&)> run;
    };
    const std::vector<Road> roads = {
        {"Ctrl+P to a PDF",
         [&](QVEditor& editor) {
             QFile::remove(iPdf);
             Press(*editor.GetEditorWindow(), Qt::Key_P, Qt::ControlModifier);
             EXPECT_TRUE(QFile::exists(iPdf));
         }},
        {"Print Captions with the editor in front",
         [&](QVEditor& editor) {
             QFile::remove(iPdf);
             ChooseFromMenuBar(*editor.GetEditorWindow(), QVAssetMgr::kMsgPrintCaptions);
             EXPECT_TRUE(QFile::exists(iPdf));
         }},
        {"Portling's Write IPTC... with the editor open",
         [&](QVEditor& editor) {
             const QString values = iDir.File("IPTCValues.txt");
             QFile::remove(values);
             iAnswers = {values};
             // Portling's structure dialog is answered with its own OK button.
             NimbWindow::SetModalAnswerer([](NimbWindow& window) {
                 auto* ok = dynamic_cast<NimbButton*>(window.FindSubview(FourCC("okay")));
                 if (!ok) return NimbWindow::kResultCancel;
                 ok->Click();
                 return window.IsRunningModal() ? NimbWindow::kResultCancel : NimbWindow::kResultOK;
             });
             uint32_t code = 0;
             ASSERT_TRUE(FourCCFromText("Expo", code));
             ChooseFromMenuBar(*editor.GetEditorWindow(), code);
             NimbWindow::SetModalAnswerer({});
             QFile file(values);
             ASSERT_TRUE(file.open(QIODevice::ReadOnly));
             // The export writes the unsaved edit.
             EXPECT_TRUE(
                 file.readAll().contains(editor.FindEntry(kHeadlineField)->GetText().toUtf8()));
         }},
        {"a find in the open editors",
         [&](QVEditor& editor) {
             NimbModule* tessily = iApp->GetModule(QVApp::kModuleTessily);
             ASSERT_NE(tessily, nullptr);
             auto* window = tessily->FindObject<NimbWindow>();
             ASSERT_NE(window, nullptr);
             auto* find = dynamic_cast<NimbTextField*>(window->FindSubview(FourCC("fTxt")));
             ASSERT_NE(find, nullptr);
             find->SelectAll();
             find->TypeText(QStringLiteral("dawn"));
             // Find searches the editor in front.
             Activate(*editor.GetEditorWindow());
             NimbButton* button = QVButtonSearch::FindButton(window, FourCC("find"));
             ASSERT_NE(button, nullptr);
             button->Click();
             Settle();
         }},
        {"the large-text window opened and closed",
         [&](QVEditor& editor) {
             QVEntry* headline = editor.FindEntry(kHeadlineField);
             NimbButton* button = QVButtonSearch::FindButton(headline, QVEntry::kCmdEditLarge);
             ASSERT_NE(button, nullptr);
             bool ran = false;
             QTimer poll;
             poll.setInterval(10);
             QObject::connect(&poll, &QTimer::timeout, [&] {
                 QVCaptionEdit* edit = QVCaptionEdit::GetInstance();
                 if (!edit || !edit->GetWindow()->IsRunningModal()) return;
                 poll.stop();
                 ran = true;
                 Click(QVButtonSearch::FindButton(edit->GetWindow(), NimbWindow::kCmdOK));
             });
             poll.start();
             Click(button);
             Settle();
             EXPECT_TRUE(ran);
         }},
    };
    QString expected = HeadlineInFile(path);
    ASSERT_EQ(expected, "Harbour at dawn");
    int n = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        QVEditor* editor = OpenFromGallery(*gallery, "harbour.jpg");
        ASSERT_NE(editor, nullptr);
        const QString typed = QStringLiteral(" X%1").arg(++n);
        TypeAtEnd(*editor->GetEditorWindow(), *editor->FindEntry(kHeadlineField), typed);
        expected += typed;
        ASSERT_EQ(editor->FindEntry(kHeadlineField)->GetText(), expected);
        iAlerts.Clear();
        road.run(*editor);
        EXPECT_EQ(editor->FindEntry(kHeadlineField)->GetText(), expected);
        EXPECT_TRUE(editor->IsModified());
        Press(*editor->GetEditorWindow(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_FALSE(editor->IsModified());
        if (QVTestDir::HasTool("exiftool")) {
            EXPECT_EQ(HeadlineInFile(path), expected);
        }
        CloseEditors();
    }
}

// The same roads in the editor of several pictures: its save writes the
// typed caption into each of them.
TEST_F(EditorKeepsTyped, TheMultiPictureEditorKeepsTheTypedTextThroughAPrint) {
    QVGallery* gallery = OpenGallery("pics");
    ASSERT_NE(gallery, nullptr);
    // Two pictures selected (a click, a Shift-click) open in one editor.
    Activate(*gallery->GetGalleryWindow());
    gallery->ClickSelect(AssetNamed(*gallery, "harbour.jpg"), false);
    gallery->ClickSelect(AssetNamed(*gallery, "market.jpg"), true);
    gallery->GetGalleryView()->Focus();
    Press(*gallery->GetGalleryWindow(), Qt::Key_Return);
    QVEditorMgr* editors = QVEditorMgr::GetInstance();
    ASSERT_EQ(editors->GetEditorCount(), 1);
    QVEditor* editor = editors->GetEditor(0);
    ASSERT_TRUE(editor->IsMultipleFiles());
    NimbWindow& window = *editor->GetEditorWindow();
    // A field both pictures leave empty: its default insert fills it.
    QVEntry* sublocation = editor->FindEntry(kSublocationField);
    ASSERT_NE(sublocation, nullptr);
    TypeAtEnd(window, *sublocation, "Same for both");
    Press(window, Qt::Key_P, Qt::ControlModifier);
    EXPECT_TRUE(QFile::exists(iPdf));
    iAlerts.SetAnswers({NimbAlert::kAnswerYes});  // save both pictures
    Press(window, Qt::Key_S, Qt::ControlModifier);
    EXPECT_NE(iAlerts.Joined().find("Save 2 pictures?"), std::string::npos) << iAlerts.Joined();
    if (QVTestDir::HasTool("exiftool")) {
        for (const char* name : {"pics/harbour.jpg", "pics/market.jpg"})
            EXPECT_EQ(IptcByExiftool(iDir.File(name))["Sub-location"].toString(), "Same for both")
                << name;
    }
}

// With "keep hidden IPTC" off a save empties the record before the fields
// go in: the fields nobody touched go in as well and stay in the file.
TEST_F(EditorKeepsTyped, ASaveIntoAnEmptiedRecordWritesTheUntouchedFieldsBack) {
    QVGallery* gallery = OpenGallery("pics");
    ASSERT_NE(gallery, nullptr);
    QVEditorMgr* editors = QVEditorMgr::GetInstance();
    editors->SetKeepHiddenIptc(false);
    editors->SetNextAfterShow(false);
    const QString path = iDir.File("pics/harbour.jpg");
    QVEditor* editor = OpenFromGallery(*gallery, "harbour.jpg");
    ASSERT_NE(editor, nullptr);
    TypeAtEnd(*editor->GetEditorWindow(), *editor->FindEntry(kHeadlineField), " again");
    Press(*editor->GetEditorWindow(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(editor->IsModified());
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
    if (!QVTestDir::HasTool("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    const QJsonObject tags = IptcByExiftool(path);
    EXPECT_EQ(tags["Headline"].toString(), "Harbour at dawn again");
    EXPECT_EQ(tags["City"].toString(), "Bergen");
    EXPECT_EQ(tags["Country-PrimaryLocationName"].toString(), "Norway");
    EXPECT_EQ(tags["Caption-Abstract"].toString(), "Fishing boats return to the harbour at dawn.");
    EXPECT_EQ(tags["Keywords"].toArray().size(), 2);
}

// Save As writes the edits into the new file: the editor and its preview
// are named after it, and the next save writes it again without asking
// whether another program changed it; the old file stays as it was.
TEST_F(EditorKeepsTyped, AfterSaveAsTheTitlesAndTheNextSaveFollowTheNewFile) {
    QVGallery* gallery = OpenGallery("pics");
    ASSERT_NE(gallery, nullptr);
    QVEditorMgr::GetInstance()->SetNextAfterShow(false);
    const QString old = iDir.File("pics/harbour.jpg");
    const QString copy = iDir.File("pics/harbour_copy.jpg");
    const std::vector<uint8_t> oldBytes = QVTestDir::ReadBytes(old);
    QVEditor* editor = OpenFromGallery(*gallery, "harbour.jpg");
    ASSERT_NE(editor, nullptr);
    NimbWindow& window = *editor->GetEditorWindow();
    ASSERT_TRUE(NimbMessage::SendForResult(nullptr, editor, QVEditor::kMsgShowPreview));
    ASSERT_NE(editor->GetPreviewWindow(), nullptr);

    TypeAtEnd(window, *editor->FindEntry(kHeadlineField), " copied");
    iAnswers = {copy};
    ChooseFromMenuBar(window, QVEditor::kMsgSaveAs);
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
    EXPECT_EQ(window.GetTitle(), "harbour_copy.jpg");
    EXPECT_EQ(editor->GetPreviewWindow()->GetTitle(), "Preview: harbour_copy.jpg");
    EXPECT_EQ(QVTestDir::ReadBytes(old), oldBytes);

    TypeAtEnd(window, *editor->FindEntry(kHeadlineField), " twice");
    Press(window, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
    EXPECT_FALSE(editor->IsModified());
    EXPECT_EQ(window.GetTitle(), "harbour_copy.jpg");
    EXPECT_EQ(QVTestDir::ReadBytes(old), oldBytes);
    if (QVTestDir::HasTool("exiftool")) {
        EXPECT_EQ(HeadlineInFile(copy), "Harbour at dawn copied twice");
    }
}

// A stored description inserted from the editor (its apply menu and its
// context menu, the focus in a field with a popup and moved on with Tab, as
// a user leaves it) gives every field what the gallery's batch insert gives
// a picture with the same values, in every insert mode.
TEST_F(EditorKeepsTyped, ADescriptionInsertedFromTheEditorGivesWhatTheBatchInsertGives) {
    ASSERT_TRUE(QDir().mkpath(iDir.File("ins")));
    struct Field {
        int32_t id;
        const char* name;
        const char* value;
    };
    const Field fields[] = {{kHeadlineField, "Headline", "DHead"},
                            {kCityField, "City", "DCity"},
                            {kCaptionField, "Caption", "DCaption"},
                            {kKeywordsField, "Keywords", "dkey"}};
    const std::vector<std::pair<int, QString>> set = {
        {105, "Lyon headline"}, {90, "Lyon"}, {120, "A caption"}, {25, "alpha"}, {25, "beta"}};
    struct Mode {
        const char* name;
        int32_t mode;
    };
    const Mode modes[] = {{"Replace", QVClipboard::kModeReplace},
                          {"Add", QVClipboard::kModeAdd},
                          {"Insert at top", 4},
                          {"Insert only if empty", QVClipboard::kModeIfEmpty}};
    const char* const roads[] = {"batch", "apply", "context"};
    for (int m = 0; m < 4; ++m)
        for (int current = 0; current < 2; ++current)
            for (const char* road : roads)
                iDir.Write(QStringLiteral("ins/%1-%2-%3.jpg").arg(road).arg(m).arg(current),
                           Picture(current ? set : std::vector<std::pair<int, QString>>{}));
    QVGallery* gallery = OpenGallery("ins");
    ASSERT_NE(gallery, nullptr);
    QVAssetHandler* pictures = gallery->GetAssetHandler();
    QVEditorMgr* editors = QVEditorMgr::GetInstance();
    editors->SetNextAfterShow(false);
    QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
    QVClipboard* description = descriptions->NewClipboardAtPath("Agency");
    ASSERT_NE(description, nullptr);

    auto texts = [&](QVEditor& editor) {
        QStringList shown;
        for (const Field& field : fields) shown << editor.FindEntry(field.id)->GetText();
        return shown;
    };
    for (int m = 0; m < 4; ++m) {
        for (const Field& field : fields) {
            description->SetValueKind(field.id, 0);
            description->SetInsertMode(field.id, modes[m].mode);
            description->SetText(field.id, QString::fromUtf8(field.value));
        }
        ASSERT_EQ(descriptions->Save(description, false), kNoErr);
        for (int current = 0; current < 2; ++current) {
            SCOPED_TRACE(std::string(modes[m].name) + (current ? ", set" : ", empty"));
            const QString suffix = QStringLiteral("-%1-%2.jpg").arg(m).arg(current);
            // The gallery's batch insert into the marked picture.
            QVAsset* batch = AssetNamed(*gallery, "batch" + suffix);
            ASSERT_NE(batch, nullptr);
            auto marked = std::make_unique<NimbList>();
            marked->Append(batch);
            pictures->SetMarkedList(std::move(marked));
            NimbMessage clip(QVClipboardMgr::kMsgClip, nullptr, editors);
            QVClipboardMgr::SetDescriptionOn(clip, description);
            ASSERT_TRUE(editors->InsertDescriptionIntoAssets(clip, pictures));
            Settle();
            QVEditor* reader = OpenFromGallery(*gallery, "batch" + suffix);
            ASSERT_NE(reader, nullptr);
            const QStringList expected = texts(*reader);
            CloseEditors();

            for (const char* road : {"apply", "context"}) {
                SCOPED_TRACE(road);
                QVEditor* editor = OpenFromGallery(*gallery, road + suffix);
                ASSERT_NE(editor, nullptr);
                NimbWindow& window = *editor->GetEditorWindow();
                QVEntry* city = editor->FindEntry(kCityField);
                Activate(window);
                FieldWidget(*city)->setFocus();
                Settle();
                const bool chosen = std::string(road) == "apply"
                                        ? ChooseInPopUp(
                                              [&] {
                                                  Click(QVButtonSearch::FindButton(
                                                      &window, QVEditor::kMsgInsertClipboardMenu));
                                              },
                                              "Agency")
                                        : ChooseInPopUp(
                                              [&] {
                                                  QWidget* box = city->GetWidget();
                                                  const QPoint at = box->rect().center();
                                                  QContextMenuEvent event(QContextMenuEvent::Mouse,
                                                                          at, box->mapToGlobal(at));
                                                  QApplication::sendEvent(box, &event);
                                              },
                                              "Agency");
                ASSERT_TRUE(chosen);
                Press(window, Qt::Key_Tab);  // the user moves on
                EXPECT_EQ(texts(*editor).join(" | ").toStdString(),
                          expected.join(" | ").toStdString());
                editor->SetModified(false);
                CloseEditors();
            }
        }
    }
}

// The editor's apply-menu flyout (its toolbar button, clicked) begins with
// Insert Last and a separator, then the stored descriptions. Insert Last
// goes to that editor alone and once: one undo step takes it back, and the
// other marked picture of the gallery is neither asked about nor written.
TEST_F(EditorKeepsTyped, TheApplyFlyoutBeginsWithInsertLastWhichGoesToItsEditorOnce) {
    iDir.Write("fly/a.jpg", Picture({}));
    const QString other = iDir.Write("fly/b.jpg", Picture({}));
    QFile otherFile(other);
    ASSERT_TRUE(otherFile.open(QIODevice::ReadOnly));
    const QByteArray otherBytes = otherFile.readAll();
    otherFile.close();
    QVGallery* gallery = OpenGallery("fly");
    ASSERT_NE(gallery, nullptr);
    QVClipboardMgr* descriptions = QVClipboardMgr::GetInstance();
    QVClipboard* last = descriptions->GetLastClipboard();
    ASSERT_NE(last, nullptr);
    last->SetValueKind(kCityField, 0);
    last->SetInsertMode(kCityField, QVClipboard::kModeAdd);
    last->SetText(kCityField, QStringLiteral("Last city"));
    ASSERT_EQ(descriptions->Save(last, false), kNoErr);
    ASSERT_NE(descriptions->NewClipboardAtPath("Agency"), nullptr);

    QVEditor* editor = OpenFromGallery(*gallery, "a.jpg");
    ASSERT_NE(editor, nullptr);
    QVAsset* b = AssetNamed(*gallery, "b.jpg");
    ASSERT_NE(b, nullptr);
    gallery->GetAssetHandler()->Select(b, false, true);
    NimbWindow& window = *editor->GetEditorWindow();
    Activate(window);
    QVEntry* city = editor->FindEntry(kCityField);
    ASSERT_NE(city, nullptr);
    ASSERT_EQ(city->GetText(), "");
    QStringList items;
    ASSERT_TRUE(ChooseInPopUp(
        [&] { Click(QVButtonSearch::FindButton(&window, QVEditor::kMsgInsertClipboardMenu)); },
        "Insert Last", &items));
    ASSERT_GE(items.size(), 3);
    EXPECT_EQ(items.mid(0, 2), (QStringList{"Insert Last", "-"}));
    EXPECT_TRUE(items.mid(2).contains("Agency")) << items.join(", ").toStdString();
    EXPECT_FALSE(items.mid(2).contains("-")) << items.join(", ").toStdString();
    EXPECT_EQ(city->GetText(), "Last city");
    ASSERT_TRUE(editor->GetUndoManager()->Undo());
    EXPECT_EQ(city->GetText(), "");
    EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
    ASSERT_TRUE(otherFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(otherFile.readAll(), otherBytes);
    editor->SetModified(false);
}
