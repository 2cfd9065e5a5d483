#pragma once
// A caption page made of plain texts, for callers that want the caption
// without the print editor's sheet: the file name, a rule, the picture (when
// one is given), then labelled rows of the main fields in three groups
// separated by rules. Labels are the fields' titles in bold, values plain;
// a long value takes as many lines as its text needs. The page has the width
// of the page size given and grows downwards as far as its rows need.

#include <QSize>

#include "nimb/NimbObject.h"
#include "nimb/NimbTypes.h"

class NimbPixMap;
class NimbView;
class QVAnpaInfo;
class QVEditorMgr;

class QVTextCaptionPage {
public:
    static constexpr int32_t kRowGap = 20;
    static constexpr int32_t kRuleHeight = 4;
    static constexpr int32_t kLabelWidth = 80;
    static constexpr int32_t kLabelHeight = 16;
    static constexpr int32_t kValueLeft = 90;
    static constexpr int32_t kValueWidth = 170;
    static constexpr int32_t kFontSize = 10;

    struct Options {
        QSize pageSize;
        // 0: half the page width, 1: 0.8 of it, 2: all of it.
        int32_t pictureMode = 1;
        bool rotateToFit = true;
        NimbWString fileName;
    };

    // The page (the caller owns it). Field titles come from the editor
    // manager's definitions; a field without a value prints an empty row.
    static NimbPtr<NimbView> Build(const Options& options, const QVAnpaInfo* iptc,
                                   const NimbPixMap* picture, const QVEditorMgr& fields);
};
