#include "nimb/gui/NimbStaticText.h"

#include <QLabel>

#include "nimb/NimbClassRecord.h"

NIMB_DEFINE_CLASS(NimbStaticText, NimbView)

NimbStaticText::NimbStaticText() = default;
NimbStaticText::~NimbStaticText() { FreeMembersOnce(); }

QWidget* NimbStaticText::MakeWidget() {
    auto* label = new QLabel();
    // Texts come from files and users; they are shown, never interpreted as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

void NimbStaticText::SetTitle(const NimbWString& title) {
    NimbView::SetTitle(title);
    if (auto* label = static_cast<QLabel*>(GetWidget())) label->setText(title);
}
