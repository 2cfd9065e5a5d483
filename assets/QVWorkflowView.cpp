/*
 * Shows the asset manager's button records as a row of cells laid from the right edge leftwards. A
 * workflow-changed message, the first one posted by the view itself at the end of its creation,
 * discards the old cells and builds new ones from the current records. Subviews present at
 * creation are counted then and survive each rebuild. Help texts can also be refreshed alone,
 * matching buttons to records by position.
 */
#include "assets/QVWorkflowView.h"

#include <QAbstractButton>

#include "assets/QVAssetMgr.h"
#include "nimb/NimbBroadcaster.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "nimb/NimbObjStream.h"
#include "nimb/gui/NimbBoxView.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbIcon.h"
#include "nimb/gui/NimbStaticText.h"

NIMB_DEFINE_CLASS(QVWorkflowView, NimbView)

QVWorkflowView::QVWorkflowView() = default;
QVWorkflowView::~QVWorkflowView() = default;

NimbErr QVWorkflowView::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbView::InitFromStream(stream);
    if (err != kNoErr) return err;
    NimbView* fontSource = nullptr;
    err = stream.ReadReferenceAs("iFontSource", fontSource);
    if (err == kNoErr && fontSource) {
        // Only its font is wanted: it leaves the view hierarchy and is ours.
        if (NimbView* super = fontSource->GetSuperview())
            iFontSource = super->RemoveSubview(fontSource);
    }
    return err;
}

NimbErr QVWorkflowView::FinishCreate() {
    NimbErr err = NimbView::FinishCreate();
    NimbBroadcaster::GetBroadcaster().AddListener(QVAssetMgr::kMsgWorkflowChanged, this);
    // Taken before any cell exists and after the font source has left: Rebuild treats every
    // subview past this count as a cell and removes it.
    iFixedSubviewCount = GetSubviews().size();
    NimbMessage::Post(this, this, QVAssetMgr::kMsgWorkflowChanged);
    return err;
}

void QVWorkflowView::FreeMembers() {
    NimbBroadcaster::GetBroadcaster().RemoveListener(QVAssetMgr::kMsgWorkflowChanged, this);
    // The message posted in FinishCreate may still be waiting, so it is withdrawn before the
    // members go.
    NimbMessageQueue::Get().RemovePostedMessages(this);
    iButtons.clear();
    iFontSource.reset();
    NimbView::FreeMembers();
}

bool QVWorkflowView::HandleMessage(NimbMessage& message) {
    if (message.GetCode() == QVAssetMgr::kMsgWorkflowChanged) {
        // An enable query only asks whether the command is handled, so it is answered without
        // rebuilding.
        if (!message.IsEnableQuery()) Rebuild();
        return true;
    }
    return NimbView::HandleMessage(message);
}

std::vector<int32_t> QVWorkflowView::ShownRecordIndexes() const {
    std::vector<int32_t> shown;
    QVAssetMgr* manager = QVAssetMgr::GetInstance();
    if (!manager) return shown;
    for (int32_t group : {1, 0}) {
        // Within a group the newest index comes first: groups 1, 0, 1, 0 for records 0 to 3 give
        // 2, 0, 3, 1, so record 2 stands rightmost.
        for (int32_t i = manager->GetWorkflowButtonCount() - 1; i >= 0; --i) {
            QVWorkflowButton record;
            if (manager->GetWorkflowButton(i, record) && record.group == group) shown.push_back(i);
        }
    }
    return shown;
}

void QVWorkflowView::Rebuild() {
    // The pointers are not owned, so they are dropped before the cells that own the buttons.
    iButtons.clear();
    while (GetSubviews().size() > iFixedSubviewCount) RemoveSubview(GetSubviews().back());
    QVAssetMgr* manager = QVAssetMgr::GetInstance();
    if (!manager) return;
    // A width of 400 puts the first cell at 400 - 16 - 64 = 320, the next at 256.
    int left = GetSize().width() - kRightMargin - kCellWidth;
    bool made = false;
    for (int32_t index : ShownRecordIndexes()) {
        QVWorkflowButton record;
        if (!manager->GetWorkflowButton(index, record)) continue;
        auto cell = MakeNimb<NimbBoxView>();
        (void)cell->Init();
        cell->SetFrame(QRect(left, 0, kCellWidth, kCellHeight));
        cell->SetBackgroundColor(GetBackgroundColor());

        auto button = MakeNimb<NimbButton>();
        (void)button->Init();
        button->SetFrame(QRect(20, 0, 24, 24));
        button->SetCommand(record.command);
        button->SetCommandTarget(record.target);
        if (auto* widget = qobject_cast<QAbstractButton*>(button->GetWidget())) {
            NimbIcon icon;
            if (icon.Load(std::to_string(record.iconId))) widget->setIcon(icon.GetIcon());
            widget->setToolTip(record.helpText);
        }
        // The plain pointer is noted before the move below empties `button`.
        iButtons.push_back(button.get());
        cell->AddSubview(std::move(button));

        auto caption = MakeNimb<NimbStaticText>();
        (void)caption->Init();
        caption->SetFrame(QRect(0, 26, kCellWidth, 12));
        if (iFontSource) caption->SetFont(iFontSource->GetFont());
        caption->SetText(record.label);
        cell->AddSubview(std::move(caption));

        AddSubview(std::move(cell));
        // Reached only for a cell that was made, so a skipped record leaves no gap.
        left -= kCellWidth;
        made = true;
    }
    if (made) Refresh();
}

void QVWorkflowView::UpdateHelpTexts() {
    QVAssetMgr* manager = QVAssetMgr::GetInstance();
    if (!manager) return;
    const std::vector<int32_t> shown = ShownRecordIndexes();
    // Pairing by position holds only while the records are those of the last Rebuild; the shorter
    // list ends the loop.
    for (size_t i = 0; i < iButtons.size() && i < shown.size(); ++i) {
        QVWorkflowButton record;
        if (!manager->GetWorkflowButton(shown[i], record)) continue;
        if (auto* widget = qobject_cast<QAbstractButton*>(iButtons[i]->GetWidget()))
            widget->setToolTip(record.helpText);
    }
}
