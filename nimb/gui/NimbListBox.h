#pragma once
// A list of rows and columns of text. Its handler fills it on Reload: the
// list sends 'CLBI' (the handler answers with SetRowCount), then 'FLBI' once
// per row with the row index as payload (the handler fills the row with
// SetCellText). The sender of both is the list. Choosing a row sends the
// command ('LBSL' unless the resource names another); a double click sends
// 'LBDC'. The value is the selected row (-1: none).
//
// Object resource member after the control's: iColumnTitles (wstring, one a line).

#include "nimb/gui/NimbControl.h"

class QTreeWidget;

class NimbListBox : public NimbControl {
    NIMB_DECLARE_CLASS(NimbListBox)
public:
    // Sent by the list box to its handler on Reload; nothing: it sets the row count.
    static constexpr uint32_t kMsgCountItems = FourCC("CLBI");
    // Sent by the list box per row after kMsgCountItems; carries the row (int32_t).
    static constexpr uint32_t kMsgFillItem = FourCC("FLBI");
    static constexpr uint32_t kCmdSelect = FourCC("LBSL");
    static constexpr uint32_t kCmdDoubleClick = FourCC("LBDC");
    // Rows a list holds at most: a handler's count beyond it is cut.
    static constexpr int32_t kMaxRows = 1000000;

    NimbListBox();
    ~NimbListBox() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;

    void SetColumnTitles(const QStringList& titles);
    int32_t CountColumns();
    // Asks the handler for the rows again.
    void Reload();
    void SetRowCount(int32_t count);
    int32_t GetRowCount();
    // Cells outside the list are ignored (reads give an empty text).
    void SetCellText(int32_t row, int32_t column, const NimbWString& text);
    NimbWString GetCellText(int32_t row, int32_t column);
    void SetValue(int32_t row) override;
    int32_t GetSelectedRow() const { return GetValue(); }
    // Selects a row as the user would (sends the command).
    void ChooseRow(int32_t row);

protected:
    QWidget* MakeWidget() override;

private:
    QTreeWidget* GetTree();
};
