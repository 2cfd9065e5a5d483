#pragma once
// The entry view of the Ostel customer mask:
//   field 14  the broadcast time "##:##", checked when the user leaves the
//             field (after the field exit completes, one check at a time)
//             and before every save; "9:30" becomes "09:30", ":30" "00:30",
//             "24:15" "00:15";
//   11, 26    broadcast dates with the plug-in's date popup; the calendar
//             week follows every change; 65 gets the popup too;
//   27        the calendar week: never typed into;
//   2, 5, 8, 10, 12, 16  shown on a grey ground.
// The mask's buttons show their pictures and tooltips.
//
// No object resource members beyond the entry's.

#include "editor/QVEntry.h"

class QVostelEntry : public QVEntry {
    NIMB_DECLARE_CLASS(QVostelEntry)
public:
    // Posted to itself when the user left the time field.
    static constexpr uint32_t kCmdCheckTime = FourCC("ChDa");
    // The ground of the fields the desk fills from fixed lists.
    static constexpr QRgb kGreyGround = qRgb(231, 231, 231);

    // What the time test makes of a text: whether it passes, the text as
    // completed ("9:30" to "09:30"), and the reason when it does not pass.
    struct TimeCheck {
        bool ok = true;
        NimbWString text;
        NimbWString message;
    };
    static TimeCheck JudgeTime(const NimbWString& text);

    QVostelEntry();
    ~QVostelEntry() override;

    void FreeMembers() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    bool HandleMessage(NimbMessage& message) override;
    bool IsProtected() const override;
    void SetText(const NimbWString& text) override;
    bool HandleFieldExit(NimbMessage& message) override;
    bool HandleInsertToday(NimbMessage& message) override;
    QVDateView* CreateDateView() override;
    QVTimeView* CreateTimeView() override;
    bool UpdateEditable() override;
    // A time check still waiting belongs to the picture the value goes with.
    void ResetValue() override;

    // ---- own operations ----
    // The time test on `text`: a completed time is shown in the field; a
    // wrong one is told with the field's title and the focus goes back into
    // the field. Answers whether the time passes.
    virtual bool CheckTime(const NimbWString& text);
    // Puts the focus into the entry's text field when it is shown.
    virtual void FocusTextField();

    bool IsTimeCheckPending() const { return iTimeCheckPending; }

private:
    static bool HasGreyGround(int32_t fieldId);
    // The mask's buttons get their pictures and tooltips.
    void DecorateButtons();
    // Drops the time check still waiting: the entry goes, or its value does.
    void CancelTimeCheck();

    bool iTimeCheckPending = false;
};
