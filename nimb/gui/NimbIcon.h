#pragma once
// An icon loaded by the program's icon id ("10085", "1804", "RotateLeft").
//
// Where the picture comes from, first found wins:
//   1. a picture named after the id itself in the icon folder (NAME.png or
//      NAME.svg), so a build may ship its own drawing for one id;
//   2. the desktop's icon theme, by the freedesktop name the id stands for
//      (QIcon::fromTheme), so the program looks native where a theme exists;
//   3. the program's own drawing of that freedesktop name in the icon folder
//      (Resource/icons, compiled in under ":/icons/"), so a desktop without a
//      theme (and the offscreen platform) still shows pictures.
// A trailing ".ico" is ignored: resources name some icons "10060.ico".
//
// Ids the program knows (KnownIds() lists them all):
//   toolbars      10085 save, 10100 insert last description, 10060 previous,
//                 10065 next, 10105 apply menu, RotateRight, RotateLeft,
//                 MoveUp, MoveDown, FindNext
//   panels        1804 gallery, 1860 filter, 1840 lock, 1843 read and save
//                 data, 10003 editor, 10001 entry fields, Thesaurus
//   documents     DocumentIconGallery, DocumentIconEditor, File, FolderOpen,
//                 FolderClose, 1806 (a folder as a cell), ThesaurusTrash
//   insert modes  InsertMode0 replace, InsertMode1 insert only if empty,
//                 InsertMode2 don't insert, InsertMode3 add at the end,
//                 InsertMode4 insert at top, InsertMode5 empty the field
//                 (InsertModeIconId(mode) gives the id of a mode number; the
//                 controls' ids 10106-10109, 10113, 10114 name the same modes)
// Workflow buttons name their icon by number like the toolbars do.

#include <QIcon>
#include <vector>

#include "nimb/NimbObject.h"

class NimbIcon : public NimbObject {
    NIMB_DECLARE_CLASS(NimbIcon)
public:
    NimbIcon();
    ~NimbIcon() override;

    // False (and a null icon) when no picture for that id exists. Ids are
    // plain: anything that could leave the icon folder is refused.
    bool Load(const NimbString& name);
    bool IsNull() const { return iIcon.isNull(); }
    const QIcon& GetIcon() const { return iIcon; }
    void SetIcon(const QIcon& icon) { iIcon = icon; }
    const NimbString& GetName() const { return iName; }

    // The freedesktop name an id stands for; empty for an unknown id.
    static NimbString ThemeNameOf(const NimbString& name);
    // Every id of the table above.
    static std::vector<NimbString> KnownIds();
    // "InsertMode0" … "InsertMode5"; empty outside those modes.
    static NimbString InsertModeIconId(int32_t mode);

    // Where icons are looked for (tests point it at a folder of their own).
    static void SetIconFolder(const NimbWString& folder);

    void FreeMembers() override;

private:
    QIcon iIcon;
    NimbString iName;
};
