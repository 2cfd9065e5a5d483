#pragma once
// The date popup of the Ostel date fields: the host's three fields for day,
// month and year, a button that inserts today's date, and two rules of the
// desk. A broadcast date lies from 1980 up to the current year plus two: a
// year outside is told and replaced by the current year once the focus has
// left the three fields. The calendar week follows every change. A day of 0
// (an unknown day) is refused: a broadcast has a day, and a week.
//
// No object resource members beyond the date view's.

#include "editor/QVDateView.h"

class QVostelDateView : public QVDateView {
    NIMB_DECLARE_CLASS(QVostelDateView)
public:
    static constexpr const char* kInsertDateTooltip =
        "$$$/ostelDateViewModule/tooltip/Insert Date=Insert Date";
    static constexpr const char* kInsertDateIcon = "10010";

    QVostelDateView();
    ~QVostelDateView() override;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    bool HandleMessage(NimbMessage& message) override;
    bool HandleFieldTyping(NimbMessage& message) override;
    bool ValidateDate() override;
};
