#pragma once
// What the Portling tests share: an application whose folders lie in the
// test's temporary folder, the asset and editor managers, the plug-in's
// module built from its resource (the application owns it, as it would a
// loaded plug-in's), scripted dialogs, pictures made by the byte builders,
// and exiftool's reading of what was written.

#include <gtest/gtest.h>

#include <QJsonObject>
#include <functional>
#include <vector>

#include "app/tests/QVAppFixture.h"
#include "assets/QVAssetMgr.h"
#include "editor/QVEditorMgr.h"
#include "modules/portling/QVPortlingStructure.h"
#include "nimb/NimbFileDialog.h"
#include "tests/support/QVAlertRecorder.h"

class NimbButton;
class NimbWindow;
class QVAssetHandler;
class QVPortling;
class QVStructureEditor;

namespace portlingtest {

using Bytes = std::vector<uint8_t>;

// A JPEG whose IPTC holds the caption (2:120), headline (2:105) and
// keywords (2:25) given; empty texts are left out.
Bytes Jpeg(const char* caption, const char* headline = "", const QStringList& keywords = {});

// exiftool's tags of a file ("Group:Name" keys, -G1), lists joined with "|";
// empty when exiftool is missing or fails.
QJsonObject Tags(const QString& path);
QString Tag(const QJsonObject& tags, const char* key);
bool HaveExifTool();

class PortlingFixture : public QVAppFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // A handler over the files in order, held by the test; it becomes the
    // asset manager's current handler.
    QVAssetHandler* Handler(const QStringList& paths);
    // The dialog's button of that identifier ("okay", "cncl", "load", "save",
    // "MvUp", "MvDo").
    NimbButton* Button(const char* identifier) const;
    // Clicks OK; answers the run's result as the window would.
    int32_t ClickOK();
    // The next structure dialogs are answered by `step`, then OK (or Cancel
    // when `step` answers false).
    void AnswerDialog(std::function<bool(QVStructureEditor&)> step = {});
    // In the dialog, as the user would: only these columns included (the
    // file name's row stays as it is), each with its insert mode.
    static void Include(QVStructureEditor& editor,
                        const std::vector<std::pair<QVPortlingStructure::Item, int32_t>>& want);
    // Marks these of the handler's pictures, as a gallery's selection would.
    static void Mark(QVAssetHandler* handler, const std::vector<int32_t>& indexes);
    // The next file dialogs are answered with these paths, in order.
    void AnswerFiles(QStringList paths);
    static void Settle();

    NimbPtr<QVAssetMgr> iAssets;
    NimbPtr<QVEditorMgr> iEditors;
    QVPortling* iModule = nullptr;  // owned by the application
    QVStructureEditor* iEditor = nullptr;
    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
    std::vector<QVAssetHandler*> iHandlers;
    std::vector<NimbFileDialog::Request> iFileRequests;
    QStringList iFileAnswers;
};

}  // namespace portlingtest
