#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <set>

#include "nimb/gui/NimbIcon.h"

namespace {
// Every ["iIconName", "…"] member anywhere in a resource document.
void CollectIconNames(const QJsonValue& value, std::set<NimbString>& names) {
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        if (array.size() == 2 && array[0].toString() == QLatin1String("iIconName") &&
            array[1].isString())
            names.insert(array[1].toString().toStdString());
        for (const QJsonValue& item : array) CollectIconNames(item, names);
    } else if (value.isObject()) {
        for (const QJsonValue& item : value.toObject()) CollectIconNames(item, names);
    }
}

std::set<NimbString> IconNamesInObjectResources() {
    std::set<NimbString> names;
    QDirIterator it(QStringLiteral(":/objects"), {QStringLiteral("*.json")});
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly)) continue;
        CollectIconNames(QJsonDocument::fromJson(file.readAll()).object(), names);
    }
    return names;
}

// True when the icon draws something at toolbar size: a null picture or one
// the platform cannot render comes out fully transparent.
bool DrawsPicture(const QIcon& icon) {
    const QImage image = icon.pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0) return true;
    return false;
}
}  // namespace

// Offscreen there is no icon theme, so this shows the program's own drawings
// stand in for every id the resources and the code name.
TEST(NimbIconTest, EveryIdTheProgramUsesDrawsAPictureWithoutATheme) {
    const std::set<NimbString> fromResources = IconNamesInObjectResources();
    ASSERT_FALSE(fromResources.empty()) << "no object resource names an icon";
    std::set<NimbString> ids = fromResources;
    for (const NimbString& id : NimbIcon::KnownIds()) ids.insert(id);
    for (int32_t mode = 0; mode < 6; ++mode) ids.insert(NimbIcon::InsertModeIconId(mode));
    for (const NimbString& id : ids) {
        SCOPED_TRACE(id);
        NimbIcon icon;
        EXPECT_TRUE(icon.Load(id));
        EXPECT_TRUE(DrawsPicture(icon.GetIcon()));
    }
}

TEST(NimbIconTest, NamesAreReadAsResourcesWriteThem) {
    struct Case {
        const char* name;
        bool loads;
    } cases[] = {
        {"10060.ico", true},  // resources name some icons with the old suffix
        {"10060", true},     {"10060.ico.ico", false},   {".ico", false}, {"NoSuchIcon", false},
        {"", false},         {"../icons/folder", false}, {"..", false},   {"InsertMode6", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NimbIcon icon;
        EXPECT_EQ(icon.Load(c.name), c.loads);
        EXPECT_EQ(icon.IsNull(), !c.loads);
        EXPECT_EQ(icon.GetName(), NimbString(c.name));
    }
    EXPECT_EQ(NimbIcon::InsertModeIconId(-1), NimbString());
}

// A picture named after the id wins over the theme and the own drawing, so a
// build can ship its own picture for one id.
TEST(NimbIconTest, APictureNamedAfterTheIdWins) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(folder.filePath(QStringLiteral("10085.png"))));
    NimbIcon::SetIconFolder(folder.path());
    NimbIcon own;
    const bool loaded = own.Load("10085");
    NimbIcon::SetIconFolder(QStringLiteral(":/icons"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(own.GetIcon().pixmap(16, 16).toImage().pixel(8, 8), QColor(Qt::red).rgba());
}
