#pragma once
// The data of one row of a column of the column browser: the item's index in
// its column, whether it has children, whether it is disabled, the target's
// value for it, its text and its icon (an icon also means children). The
// row that shows it owns it.

#include <QIcon>

#include "nimb/NimbObject.h"

class QVBrowserDataInfo : public NimbObject {
    NIMB_DECLARE_CLASS(QVBrowserDataInfo)
public:
    QVBrowserDataInfo();
    ~QVBrowserDataInfo() override;

    void InitInfo(int32_t index, bool hasChildren) {
        iIndex = index;
        iHasChildren = hasChildren;
    }
    int32_t GetIndex() const { return iIndex; }
    void SetIndex(int32_t index) { iIndex = index; }
    bool GetHasChildren() const { return iHasChildren; }
    void SetHasChildren(bool hasChildren) { iHasChildren = hasChildren; }
    bool GetDisabled() const { return iDisabled; }
    void SetDisabled(bool disabled) { iDisabled = disabled; }
    // The target's value for the item; it is never looked into here.
    void* GetValue() const { return iValue; }
    void SetValue(void* value) { iValue = value; }
    const NimbWString& GetText() const { return iText; }
    void SetText(const NimbWString& text) { iText = text; }
    const QIcon& GetIcon() const { return iIcon; }
    void SetIcon(const QIcon& icon) { iIcon = icon; }

private:
    int32_t iIndex = -1;
    bool iHasChildren = false;
    bool iDisabled = false;
    void* iValue = nullptr;
    NimbWString iText;
    QIcon iIcon;
};
