#pragma once
// The roads that save pictures in the whole program with its Tessily,
// Portling, Exif and XMP plug-ins, each driven as a user drives it: an
// editor's own save, the multi-picture save, the batch insert of a
// description, the Portling import and Tessily's Replace All in Files. Each
// road sets City (and the caption when one is given) on every picture of a
// folder. The road table test and the third-party roads check
// (scripts/roads-check.sh) both run them.

#if defined(QV_PORTLING_PLUGIN_PATH) && defined(QV_EXIF_PLUGIN_PATH)

#include <QDir>
#include <QFile>

#include "assets/QVAssetHandler.h"
#include "assets/QVAssetMgr.h"
#include "editor/QVClipboard.h"
#include "editor/QVClipboardMgr.h"
#include "modules/tessily/tests/TessilyFixture.h"
#include "nimb/NimbMessage.h"

namespace tessily_test {

constexpr int32_t kCityField = 12;
constexpr int32_t kAutoInsertNever = 0;
constexpr int32_t kAutoInsertAlways = 1;
constexpr int32_t kAutoInsertIfEmpty = 2;
constexpr uint32_t kImport = FourCC("Impo");
constexpr uint32_t kExport = FourCC("Expo");
inline const char* const kStrangerCaption = "A stranger's caption";

class SaveRoads : public TessilyFixture {
public:
    SaveRoads() { iWithPortling = true; }

protected:
    // A folder the roads work in: under the test's own folder unless the
    // pictures live elsewhere (iRoot).
    QString Folder(const QString& folder) const {
        return iRoot.isEmpty() ? iDir.File(folder) : iRoot + "/" + folder;
    }
    // The last description holds a caption the user never gave these pictures.
    static void PlantStrangerInLastDescription() {
        QVClipboard* last = QVClipboardMgr::GetInstance()->GetLastClipboard();
        last->SetValueKind(kCaptionField, 0);
        last->SetText(kCaptionField, QString::fromUtf8(kStrangerCaption));
    }
    static QString LastDescriptionCaption() {
        return QVClipboardMgr::GetInstance()->GetLastClipboard()->GetText(kCaptionField);
    }
    QVGallery* SelectAllIn(const QString& folder) {
        // A gallery kept open is worked in as it is, as the user goes back to
        // its window: opening the folder again would scan it.
        QVGallery* gallery = QVGallery::FindGalleryOfFolder(NimbFile(Folder(folder)));
        if (!gallery) gallery = OpenGallery(Folder(folder));
        EXPECT_NE(gallery, nullptr);
        if (!gallery) return nullptr;
        gallery->GetAssetHandler()->SelectAll(true);
        QVAssetMgr::GetInstance()->SetCurrentHandler(gallery->GetAssetHandler());
        Activate(*gallery->GetGalleryWindow());
        return gallery;
    }
    // Closes the editors, and the galleries unless they are kept.
    void CloseAll() {
        QVEditorMgr* editors = QVEditorMgr::GetInstance();
        for (int32_t i = 0; i < editors->GetEditorCount(); ++i)
            editors->GetEditor(i)->SetModified(false);
        editors->DeleteAllEditors();
        if (!iKeepGalleries) QVGallery::CloseAllGalleries();
        Settle();
    }
    // The values file written by the export, changed as the user changes it
    // before the import: City "Paris" becomes the road's City.
    virtual void ChangeExportedValues(QByteArray& bytes) {
        bytes.replace("<-->\tParis<-->\t", "<-->\t" + iCity.toUtf8() + "<-->\t");
    }

public:
    // ---- the roads ----
    void SingleSave(const QString& folder, int32_t) {
        for (const QString& path : QDir(Folder(folder)).entryList(QDir::Files)) {
            QVEditor* editor = OpenEditor(Folder(folder + "/" + path));
            ASSERT_NE(editor, nullptr);
            QVEntry* city = editor->FindEntry(kCityField);
            ASSERT_NE(city, nullptr);
            city->SetText(iCity);
            if (!iCaption.isEmpty()) {
                QVEntry* caption = editor->FindEntry(kCaptionField);
                ASSERT_NE(caption, nullptr);
                caption->SetText(iCaption);
            }
            (void)NimbMessage::SendForResult(nullptr, editor, QVEditor::kMsgEditorSave);
            QVEditorMgr::GetInstance()->DeleteEditor(editor);
        }
    }
    void MultiSave(const QString& folder, int32_t autoInsert) {
        QVEditorMgr::GetInstance()->SetAutoInsertOption(autoInsert);
        PlantStrangerInLastDescription();
        QVClipboardMgr::GetInstance()->GetMultiEditClipboard()->SetInsertMode(
            kCityField, QVClipboard::kModeReplace);
        QVGallery* gallery = SelectAllIn(folder);
        ASSERT_NE(gallery, nullptr);
        Press(*gallery->GetGalleryWindow(), Qt::Key_Return);
        QVEditor* multi = QVEditorMgr::GetInstance()->GetFrontEditor();
        ASSERT_NE(multi, nullptr);
        ASSERT_TRUE(multi->IsSettingsMode());
        multi->FindEntry(kCityField)->SetText(iCity);
        iAlerts.SetAnswers({NimbAlert::kAnswerYes});
        (void)NimbMessage::SendForResult(nullptr, multi, QVEditor::kMsgEditorSave);
        EXPECT_EQ(LastDescriptionCaption(), kStrangerCaption) << "the run remembered a picture";
        CloseAll();
    }
    void BatchInsert(const QString& folder, int32_t autoInsert) {
        QVEditorMgr::GetInstance()->SetAutoInsertOption(autoInsert);
        PlantStrangerInLastDescription();
        QVClipboard* standard = QVClipboardMgr::GetInstance()->GetStandardClipboard();
        standard->SetValueKind(kCityField, 0);
        standard->SetInsertMode(kCityField, QVClipboard::kModeReplace);
        standard->SetText(kCityField, iCity);
        if (!iCaption.isEmpty()) {
            standard->SetValueKind(kCaptionField, 0);
            standard->SetInsertMode(kCaptionField, QVClipboard::kModeReplace);
            standard->SetText(kCaptionField, iCaption);
        }
        ASSERT_NE(SelectAllIn(folder), nullptr);
        iAlerts.SetAnswers({NimbAlert::kAnswerYes});
        // The gallery's command reaches the editor manager.
        QVEditorMgr* editors = QVEditorMgr::GetInstance();
        NimbMessage insert(QVEditor::kMsgInsertStandards, nullptr, editors);
        (void)editors->HandleMessage(insert);
        Settle();
        EXPECT_EQ(LastDescriptionCaption(), kStrangerCaption);
        CloseAll();
    }
    // The folder's values written out, changed in the text, read back.
    void PortlingImport(const QString& folder, int32_t) {
        NimbWindow::SetModalAnswerer([](NimbWindow& window) {
            auto* ok = dynamic_cast<NimbButton*>(window.FindSubview(FourCC("okay")));
            if (!ok) return NimbWindow::kResultCancel;
            ok->Click();
            return window.IsRunningModal() ? NimbWindow::kResultCancel : NimbWindow::kResultOK;
        });
        const QString values = iDir.File(folder + "-values.txt");
        QVGallery* gallery = SelectAllIn(folder);
        ASSERT_NE(gallery, nullptr);
        gallery->GetAssetHandler()->DeselectAll(true);
        QStringList answers{values};
        NimbFileDialog::SetAnswerer([&answers](const NimbFileDialog::Request&) {
            return answers.isEmpty() ? NimbWString() : answers.takeFirst();
        });
        FindCommand(NimbMenuBar::GetMenuBar(), kExport)->GetAction()->trigger();
        QFile file(values);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        ChangeExportedValues(bytes);
        const QString changed = iDir.Write(folder + "-changed.txt", bytes);
        answers = {changed};
        FindCommand(NimbMenuBar::GetMenuBar(), kImport)->GetAction()->trigger();
        Settle();
        NimbFileDialog::SetAnswerer([](const NimbFileDialog::Request&) { return NimbWString(); });
        NimbWindow::SetModalAnswerer({});
        CloseAll();
    }
    void TessilyReplace(const QString& folder, int32_t) {
        QVGallery* gallery = SelectAllIn(folder);
        ASSERT_NE(gallery, nullptr);
        gallery->GetAssetHandler()->DeselectAll(true);
        // Ctrl+F opens the find window; in the window already open it finds.
        if (!iWindow->IsVisible())
            Press(*gallery->GetGalleryWindow(), Qt::Key_F, Qt::ControlModifier);
        SetFind("Paris", iCity, true, true);
        Activate(*gallery->GetGalleryWindow());
        iAlerts.SetAnswers({NimbAlert::kAnswerYes});
        Click(kReplaceInFiles);
        CloseAll();
    }

protected:
    QString iRoot;
    QString iCity = QStringLiteral("Lutetia");
    QString iCaption;  // left as it is when empty
    // The galleries stay open after a road (the user goes on in them).
    bool iKeepGalleries = false;
};

}  // namespace tessily_test

#endif
