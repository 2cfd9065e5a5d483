#pragma once
// One info column: a fact about an asset that galleries print under each
// thumbnail and editors can insert into fields. The column's target (the
// asset manager for the built-in columns, a plug-in's module for its own)
// answers the column's code with the text for the asset that sends it.

#include "nimb/NimbMessageHandler.h"

class QVAsset;

// Applying a column's value to an asset, as a description value of the column
// does (an Exif save option marks the image's entries removed): the column
// code goes to the column's target with the asset as sender and this payload.
// A plain text request carries no payload, so asking for a text never
// changes an image.
struct QVAssetInfoApply {
    NimbWString addedText;  // the description value's own text (e.g. a list of tags)
};

class QVAssetInfoProvider : public NimbMessageHandler {
    NIMB_DECLARE_CLASS(QVAssetInfoProvider)
public:
    // Sent by an info-column menu item (QVAssetMgr's menu); the item names the column.
    static constexpr uint32_t kMsgToggleVisible = FourCC("gall");
    // Ids count up from 'Ttss' read as a number, one per provider and run.
    static constexpr int32_t kFirstId = int32_t(FourCC("Ttss"));

    QVAssetInfoProvider();
    ~QVAssetInfoProvider() override;

    // Takes the next id.
    NimbErr Init() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    bool HandleMessage(NimbMessage& message) override;

    virtual bool ToggleVisible(NimbMessage& message);
    virtual NimbWString GetLabel() const { return iLabel; }
    virtual void SetLabel(const NimbWString& label) { iLabel = label; }
    virtual NimbWString GetKey() const { return iKey; }
    virtual void SetKey(const NimbWString& key) { iKey = key; }
    // "key:name" (the key in the Windows code page), or the name alone.
    virtual NimbString GetQualifiedName() const;
    virtual void SetName(const NimbString& name) { iName = name; }
    // "key: label", or the label alone.
    virtual NimbWString GetFullLabel() const;
    virtual int32_t GetId() const { return iId; }
    virtual bool IsVisible() const { return iVisible; }
    virtual void SetVisible(bool visible) { iVisible = visible; }
    virtual bool IsListed() const { return iListed; }
    virtual void SetListed(bool listed) { iListed = listed; }
    virtual NimbMessageHandler* GetTarget() const { return iTarget; }
    virtual void SetTarget(NimbMessageHandler* target) { iTarget = target; }
    virtual uint32_t GetColumnCode() const { return iCode; }
    virtual void SetColumnCode(uint32_t code) { iCode = code; }
    virtual bool GetMark() const { return iMark; }
    virtual void SetMark(bool mark) { iMark = mark; }
    // The mark says whether a description value of the column carries an
    // added text of the user's (a plug-in's column sets it).
    bool TakesText() const { return GetMark(); }
    void SetTakesText(bool takesText) { SetMark(takesText); }
    virtual NimbWString GetDisplayText() const { return GetFullLabel(); }
    // The column's text for the asset, with `context` handed to its target
    // through the asset manager's info text.
    virtual NimbWString GetTextForAsset(QVAsset* asset, const NimbWString& context) const;
    // Asks the column's target to apply the column's value to the asset (see
    // QVAssetInfoApply); false without asset or target, or when it did not act.
    bool ApplyToAsset(QVAsset* asset, const NimbWString& addedText) const;

private:
    NimbWString iLabel;
    int32_t iId = 0;
    bool iVisible = true;
    bool iListed = true;
    NimbWString iKey;
    NimbString iName;
    bool iMark = false;
    NimbMessageHandler* iTarget = nullptr;  // not owned
    uint32_t iCode = NimbMessageHandler::kCmdPlaceholder;
};
