/*
 * Keeps the session's documents in a list box and passes the user's wishes on to the application.
 * NoteDocument puts a document in the top row; a double click comes back through HandleMessage,
 * which queues OpenRow to open the path of that row. The rows exist only in the list box, and the
 * path column alone identifies a document.
 */
#include "app/QVMainWindow.h"

#include <QWidget>

#include "app/QVApp.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/gui/NimbListBox.h"

NIMB_DEFINE_CLASS(QVMainWindow, NimbWindow)

namespace {
constexpr int32_t kColumnName = 0;
constexpr int32_t kColumnKind = 1;
constexpr int32_t kColumnPath = 2;
}  // namespace

QVMainWindow::QVMainWindow() = default;

QVMainWindow::~QVMainWindow() { FreeMembersOnce(); }

void QVMainWindow::Close() {
    if (IsRunningModal()) {
        NimbWindow::Close();
        return;
    }
    // The application decides; when it quits, the window goes with it.
    if (NimbApplication* app = NimbApplication::GetApplication())
        (void)NimbMessage::Send(this, app, QVApp::kMsgQuit);
}

bool QVMainWindow::HandleMessage(NimbMessage& message) {
    NimbListBox* list = GetDocumentList();
    if (message.GetCode() != NimbListBox::kCmdDoubleClick || !list || message.GetSender() != list)
        return NimbWindow::HandleMessage(message);
    // An enable query only asks whether the command is available, so it must not open anything.
    if (message.IsEnableQuery()) return true;
    // Opening lists the document again, which rebuilds the rows: not while
    // the list is still handling the click.
    const int32_t row = list->GetSelectedRow();
    QWidget* widget = PeekWidget();
    if (!widget) return OpenRow(row);
    // The widget is the context object: Qt drops the queued call if the widget is destroyed first.
    // The row travels as a number, and OpenRow checks it against the list as it is by then.
    QMetaObject::invokeMethod(
        widget, [this, row] { (void)OpenRow(row); }, Qt::QueuedConnection);
    return true;
}

bool QVMainWindow::OpenRow(int32_t row) {
    NimbListBox* list = GetDocumentList();
    NimbApplication* app = NimbApplication::GetApplication();
    if (!list || !app || row < 0 || row >= list->GetRowCount()) return false;
    const NimbWString path = list->GetCellText(row, kColumnPath);
    if (path.isEmpty()) return false;
    // The file object lives on the stack, so it is valid only until this method returns.
    NimbFile document(path);
    app->OpenDocument(&document);
    return true;
}

NimbListBox* QVMainWindow::GetDocumentList() const {
    return dynamic_cast<NimbListBox*>(FindSubview(kDocumentList));
}

void QVMainWindow::NoteDocument(const NimbFile& document) {
    NimbListBox* list = GetDocumentList();
    if (!list) return;
    struct Row {
        QString name, kind, path;
    };
    // The new order is gathered in full before any cell is written, because the old rows are read
    // from the same list box. Noting B in a list of A, B, C gives B, A, C: its old row is skipped
    // below, so the count stays 3.
    std::vector<Row> rows;
    rows.push_back({document.GetName().isEmpty() ? document.GetPath() : document.GetName(),
                    document.IsFolder() ? NimbLocalizer::Localize("$$$/QVMainWindow_Folder=Folder")
                                        : NimbLocalizer::Localize("$$$/QVMainWindow_File=File"),
                    document.GetPath()});
    for (int32_t row = 0; row < list->GetRowCount(); ++row) {
        if (list->GetCellText(row, kColumnPath) == document.GetPath()) continue;
        rows.push_back({list->GetCellText(row, kColumnName), list->GetCellText(row, kColumnKind),
                        list->GetCellText(row, kColumnPath)});
    }
    list->SetRowCount(int32_t(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        list->SetCellText(int32_t(i), kColumnName, rows[i].name);
        list->SetCellText(int32_t(i), kColumnKind, rows[i].kind);
        list->SetCellText(int32_t(i), kColumnPath, rows[i].path);
    }
}
