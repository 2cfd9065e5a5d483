/*
 * Puts Qt dialogs and application events behind the class library's hooks. Install registers
 * ShowAlert and ShowFileDialog as default answerers and forwards focus changes to the
 * application's target; AskText and AskItem are called directly. Each dialog follows the same
 * path: check that a QApplication exists, build the dialog under DialogParent, run it, test the
 * QPointer because the dialog may be gone, read the result, delete it. Without a QApplication the
 * dialogs answer as if dismissed or empty.
 */
#include "nimb/gui/NimbGui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <algorithm>

#include "nimb/NimbApplication.h"
#include "nimb/NimbSystem.h"
#include "nimb/gui/NimbCommandKeys.h"
#include "nimb/gui/NimbView.h"
#include "nimb/gui/NimbWindow.h"

namespace {
// The library's front window comes first, then whatever window Qt holds active; that may be null,
// which gives a dialog without a parent.
QWidget* DialogParent() {
    NimbWindow* front = NimbWindow::GetFrontWindow();
    return front ? front->GetWidget() : QApplication::activeWindow();
}

// The default covers the plain OK box and also any value not listed, so a box has at least one
// button.
QMessageBox::StandardButtons ButtonsFor(int32_t buttons) {
    switch (buttons) {
        case NimbAlert::kButtonsOKCancel:
            return QMessageBox::Ok | QMessageBox::Cancel;
        case NimbAlert::kButtonsYesNoCancel:
            return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case NimbAlert::kButtonsYesNo:
            return QMessageBox::Yes | QMessageBox::No;
        default:
            return QMessageBox::Ok;
    }
}

// An explicit icon wins; the request's kind decides only when the icon is none of the four named
// ones.
QMessageBox::Icon IconFor(const NimbAlert::Request& request) {
    switch (request.icon) {
        case NimbAlert::kIconStop:
            return QMessageBox::Critical;
        case NimbAlert::kIconQuestion:
            return QMessageBox::Question;
        case NimbAlert::kIconWarning:
            return QMessageBox::Warning;
        case NimbAlert::kIconInformation:
            return QMessageBox::Information;
        default:
            break;
    }
    switch (request.kind) {
        case NimbAlert::Kind::kStop:
            return QMessageBox::Critical;
        case NimbAlert::Kind::kCaution:
            return QMessageBox::Warning;
        case NimbAlert::Kind::kAsk:
            return QMessageBox::Question;
        default:
            return QMessageBox::Information;
    }
}

// What a title bar holds besides the title: the window's icon, its three
// buttons and the margins between them, at the sizes common desktops draw.
constexpr int kTitleBarRoom = 160;

// Runs an input dialog fitted to its title and deletes it; the answer and
// *ok as the dialog's exec leaves them. The parent window may go away while
// the dialog runs, taking the dialog along: that answers nothing.
QString RunInputDialog(const QPointer<QInputDialog>& dialog, bool* ok) {
    // An input dialog makes its layout when first measured: it is there
    // to take the title's width.
    (void)dialog->minimumSizeHint();
    NimbGui::FitToTitle(*dialog);
    // From here on the dialog may be null. The text is read before the delete, and deleting a null
    // pointer does nothing, so one path serves both cases.
    const int result = dialog->exec();
    const bool accepted = dialog && result == QDialog::Accepted;
    if (ok) *ok = accepted;
    const QString answer = accepted ? dialog->textValue() : QString();
    delete dialog.data();
    return answer;
}

// Maps the button value from exec to the library's answer. Any other value gets the same answer as
// a box that never ran.
int32_t AnswerFor(int button, int32_t buttons) {
    switch (button) {
        case QMessageBox::Ok:
            return NimbAlert::kAnswerOK;
        case QMessageBox::Yes:
            return NimbAlert::kAnswerYes;
        case QMessageBox::No:
            return NimbAlert::kAnswerNo;
        case QMessageBox::Cancel:
            return NimbAlert::kAnswerCancel;
        default:
            return NimbAlert::DismissedAnswer(buttons);
    }
}
}  // namespace

int32_t NimbGui::ShowAlert(const NimbAlert::Request& request) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return NimbAlert::DismissedAnswer(request.buttons);
    // The parent window may go away while the box runs; the box goes with it.
    QPointer<QMessageBox> box = new QMessageBox(IconFor(request), request.title, request.text,
                                                ButtonsFor(request.buttons), DialogParent());
    // Without this Qt guesses the format, and a message containing tags could be drawn as rich
    // text instead of literally.
    box->setTextFormat(Qt::PlainText);
    FitToTitle(*box);
    // Own words go to the buttons in the order the answers list them.
    const QMessageBox::StandardButton order[] = {QMessageBox::Yes, QMessageBox::No,
                                                 QMessageBox::Cancel, QMessageBox::Ok};
    // Advances only when the box has the button, so absent buttons use up no text. With Yes, No
    // and Cancel and two texts, Yes and No get them and Cancel keeps its standard label. In an
    // OK/Cancel box the first text goes to Cancel, because Ok comes last in the order.
    qsizetype next = 0;
    for (QMessageBox::StandardButton standard : order) {
        if (next >= request.buttonTexts.size()) break;
        if (QAbstractButton* button = box->button(standard))
            button->setText(request.buttonTexts[next++]);
    }
    const int button = box->exec();
    if (!box) return NimbAlert::DismissedAnswer(request.buttons);
    delete box.data();
    return AnswerFor(button, request.buttons);
}

NimbWString NimbGui::ShowFileDialog(const NimbFileDialog::Request& request) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return {};
    // For a save the suggested name is joined to the folder: "/docs" and "a.txt" start at
    // "/docs/a.txt", and with no folder the name stands alone. Other kinds ignore defaultName.
    QString start = request.startFolder;
    if (request.kind == NimbFileDialog::Kind::kSaveFile && !request.defaultName.isEmpty())
        start = start.isEmpty() ? request.defaultName : start + u'/' + request.defaultName;
    QPointer<QFileDialog> dialog =
        new QFileDialog(DialogParent(), request.prompt, start, request.filter);
    switch (request.kind) {
        case NimbFileDialog::Kind::kOpenFile:
            dialog->setFileMode(QFileDialog::ExistingFile);
            dialog->setAcceptMode(QFileDialog::AcceptOpen);
            break;
        case NimbFileDialog::Kind::kSaveFile:
            dialog->setFileMode(QFileDialog::AnyFile);
            dialog->setAcceptMode(QFileDialog::AcceptSave);
            break;
        case NimbFileDialog::Kind::kFolder:
            dialog->setFileMode(QFileDialog::Directory);
            dialog->setOption(QFileDialog::ShowDirsOnly);
            break;
    }
    const int result = dialog->exec();
    if (!dialog) return {};
    // Must be read before the dialog is deleted. A cancelled chooser can still list a selection,
    // so the result is tested as well as the list.
    const QStringList chosen = dialog->selectedFiles();
    delete dialog.data();
    if (result != QDialog::Accepted || chosen.isEmpty()) return {};
    return chosen.front();
}

// A title measuring 300 pixels gives 460. Bold is forced so the estimate holds where the title bar
// draws bolder than the system font says.
int NimbGui::TitleFittingWidth(const QString& title) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(title) + kTitleBarRoom;
}

void NimbGui::FitToTitle(QWidget& dialog) {
    const int wanted = TitleFittingWidth(dialog.windowTitle());
    // Message and input dialogs size themselves from their layout as they
    // show, overruling a minimum width of their own: the width goes into
    // the layout.
    QLayout* layout = dialog.layout();
    // An item of zero height and fixed width widens the layout without adding a visible widget. In
    // a grid it goes into a new row below the last, spanning all columns, so no single column is
    // stretched; the layout then owns it.
    auto* spacer = new QSpacerItem(wanted, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    if (auto* grid = qobject_cast<QGridLayout*>(layout))
        grid->addItem(spacer, grid->rowCount(), 0, 1, std::max(grid->columnCount(), 1));
    else if (layout)
        layout->addItem(spacer);
    else {
        // No layout took the spacer, so it is freed here; max keeps a larger minimum width already
        // set.
        delete spacer;
        dialog.setMinimumWidth(std::max(dialog.minimumWidth(), wanted));
    }
}

QString NimbGui::AskText(const QString& title, const QString& label, QLineEdit::EchoMode echo,
                         const QString& text, bool* ok) {
    // Set first, so the early return below also leaves *ok defined.
    if (ok) *ok = false;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return {};
    const QPointer<QInputDialog> dialog = new QInputDialog(DialogParent());
    dialog->setWindowTitle(title);
    dialog->setLabelText(label);
    dialog->setTextEchoMode(echo);
    dialog->setTextValue(text);
    return RunInputDialog(dialog, ok);
}

QString NimbGui::AskItem(const QString& title, const QString& label, const QStringList& items,
                         int current, bool* ok) {
    if (ok) *ok = false;
    // The empty check also protects the clamp further down: with no items its upper bound would be
    // -1, below its lower bound.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || items.isEmpty()) return {};
    const QPointer<QInputDialog> dialog = new QInputDialog(DialogParent());
    dialog->setWindowTitle(title);
    dialog->setLabelText(label);
    dialog->setComboBoxItems(items);
    dialog->setComboBoxEditable(false);
    // An index out of range selects the nearest item: with three items, 7 selects the last and -1
    // the first.
    dialog->setTextValue(items.value(std::clamp(current, 0, int(items.size()) - 1)));
    return RunInputDialog(dialog, ok);
}

// QApplication keeps the reference to argc and uses argv, so both must outlive the returned
// object.
std::unique_ptr<QCoreApplication> NimbGui::MakeQtApplication(int& argc, char** argv) {
    return std::make_unique<QApplication>(argc, argv);
}

// The beeper and answerers are set again on each call, while the command keys and focus connection
// are added once per application, since a second connection would set the target twice. The
// QPointer clears itself when the application is destroyed, so a later one is wired up even at the
// same address.
void NimbGui::Install() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return;
    NimbSystem::SetBeeper(&QApplication::beep);
    NimbAlert::SetDefaultAnswerer(&NimbGui::ShowAlert);
    NimbFileDialog::SetDefaultAnswerer(&NimbGui::ShowFileDialog);
    static QPointer<QApplication> installedOn;
    if (installedOn == app) return;
    installedOn = app;
    NimbCommandKeys::Install(*app);
    QObject::connect(app, &QApplication::focusChanged, app, [](QWidget*, QWidget* now) {
        // Looked up at each focus change rather than captured, so the handler doesn't hold a
        // pointer that could go stale.
        NimbApplication* nimbApp = NimbApplication::GetApplication();
        NimbView* view = NimbView::FromWidget(now);
        // Focus leaving the program's views (or going nowhere) keeps the last target.
        if (nimbApp && view) nimbApp->SetTarget(view);
    });
}
