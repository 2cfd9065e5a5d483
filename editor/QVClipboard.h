#pragma once
// A stored description: per field id a value kind, a text, an asset-info key
// and an insert mode. This is the part the entries use; the description file
// and its manager build on it.

#include <map>

#include "nimb/NimbObject.h"

class QVClipboard : public NimbObject {
    NIMB_DECLARE_CLASS(QVClipboard)
public:
    static constexpr int32_t kKindAbsent = -1;

    struct FieldValue {
        int32_t kind = 0;
        NimbWString text;
        NimbString infoName;
        int32_t insertMode = 0;
    };

    QVClipboard();
    ~QVClipboard() override;

    void FreeMembers() override;

    // The value kind of a field; kKindAbsent when the description has none.
    int32_t GetValueKind(int32_t fieldId) const;
    void SetValueKind(int32_t fieldId, int32_t kind) { iValues[fieldId].kind = kind; }
    NimbWString GetText(int32_t fieldId) const;
    void SetText(int32_t fieldId, const NimbWString& text) { iValues[fieldId].text = text; }
    NimbString GetInfoName(int32_t fieldId) const;
    void SetInfoName(int32_t fieldId, const NimbString& name) { iValues[fieldId].infoName = name; }
    int32_t GetInsertMode(int32_t fieldId) const;
    void SetInsertMode(int32_t fieldId, int32_t mode) { iValues[fieldId].insertMode = mode; }
    void RemoveField(int32_t fieldId) { iValues.erase(fieldId); }
    // Every field replaced whatever its insert mode (the last description).
    bool IsReplaceAll() const { return iReplaceAll; }
    void SetReplaceAll(bool replace) { iReplaceAll = replace; }

private:
    std::map<int32_t, FieldValue> iValues;
    bool iReplaceAll = false;
};
