#pragma once
// An icon loaded by its resource name ("10003", "1804"): the program's icons
// are compiled in under ":/icons/" as NAME.png or NAME.svg.

#include <QIcon>

#include "nimb/NimbObject.h"

class NimbIcon : public NimbObject {
    NIMB_DECLARE_CLASS(NimbIcon)
public:
    NimbIcon();
    ~NimbIcon() override;

    // False (and a null icon) when no icon of that name exists. Names are
    // plain: anything that could leave the icon folder is refused.
    bool Load(const NimbString& name);
    bool IsNull() const { return iIcon.isNull(); }
    const QIcon& GetIcon() const { return iIcon; }
    void SetIcon(const QIcon& icon) { iIcon = icon; }
    const NimbString& GetName() const { return iName; }

    // Where icons are looked for (tests point it at a folder of their own).
    static void SetIconFolder(const NimbWString& folder);

    void FreeMembers() override;

private:
    QIcon iIcon;
    NimbString iName;
};
