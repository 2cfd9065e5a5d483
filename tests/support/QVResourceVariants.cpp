/*
 * Makes damaged copies of a JSON object resource and tries to build modules from such resources.
 * One recursive walk serves both to count the members and to change a single one, which works
 * because it meets them in the same order on each run. Building registers the resource, creates a
 * module from it and takes the resource out again, handing back the first error met.
 */
#include "tests/support/QVResourceVariants.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>

#include "nimb/NimbObjectResources.h"

namespace {

// Given an object's class name and member array, the array to put back.
using MemberVisitor = std::function<QJsonValue(const QString&, const QJsonArray&)>;

// Rebuilds `value` with the member arrays `visit` hands back; nested objects
// are visited before the object that holds them, always in the same order.
QJsonValue Rebuild(const QJsonValue& value, const MemberVisitor& visit) {
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& item : value.toArray()) out.append(Rebuild(item, visit));
        return out;
    }
    if (!value.isObject()) return value;
    QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Members are left for the step below, which knows they are name and value pairs; walking
        // them here too would visit nested objects twice.
        if (it.key() != QLatin1String("members")) it.value() = Rebuild(it.value(), visit);
    }
    if (object.contains(QLatin1String("class")) && object.value("members").isArray()) {
        QJsonArray members;
        for (const QJsonValue& member : object.value("members").toArray()) {
            QJsonArray pair = member.toArray();
            // Only the value is searched for nested objects. The name stays as it is, and an entry
            // that is not a pair is passed on unchanged.
            if (pair.size() == 2) pair[1] = Rebuild(pair[1], visit);
            members.append(pair);
        }
        object.insert(QStringLiteral("members"), visit(object.value("class").toString(), members));
    }
    return object;
}

}  // namespace

std::vector<QVResourceVariant> QVMisspeltMembers(const QByteArray& json,
                                                 const NimbString& moduleName) {
    QJsonObject document = QJsonDocument::fromJson(json).object();
    // Set before any copy is made, so each variant carries the given module name instead of the
    // one in `json`.
    document.insert(QStringLiteral("module"), QString::fromStdString(moduleName));
    const QJsonValue objects = document.value("objects");
    // Count the members first, then misspell one at a time by position.
    int total = 0;
    (void)Rebuild(objects, [&total](const QString&, const QJsonArray& members) {
        total += int(members.size());
        return members;
    });
    std::vector<QVResourceVariant> variants;
    // Each pass starts again from the untouched objects, so a variant has exactly one wrong name.
    // Without members there are no variants.
    for (int target = 0; target < total; ++target) {
        int seen = 0;
        QString what;
        const QJsonValue changed =
            Rebuild(objects, [&](const QString& className, const QJsonArray& members) {
                QJsonArray out = members;
                // `seen` runs on across objects: if the first visited has 2 members and the next
                // has 3, target 3 is the second member of the latter.
                for (qsizetype i = 0; i < out.size(); ++i, ++seen) {
                    if (seen != target) continue;
                    QJsonArray pair = out[i].toArray();
                    what = className + QLatin1Char('.') + pair[0].toString();
                    // The description already holds the correct name, so "title" is reported as
                    // such while the JSON says "titlex". The pair is a copy and has to be stored
                    // back.
                    pair[0] = pair[0].toString() + QLatin1Char('x');
                    out[i] = pair;
                }
                return QJsonValue(out);
            });
        QJsonObject copy = document;
        copy.insert(QStringLiteral("objects"), changed);
        variants.push_back({what, QJsonDocument(copy).toJson(QJsonDocument::Compact)});
    }
    return variants;
}

NimbErr QVBuildResource(const QByteArray& json) {
    const QJsonObject document = QJsonDocument::fromJson(json).object();
    const NimbString name = document.value("module").toString().toStdString();
    uint32_t code = 0;
    // A code that cannot be converted is refused before anything is registered, so this return
    // leaves nothing to remove.
    if (!FourCCFromText(document.value("code").toString().toStdString(), code)) return kErrParam;
    if (NimbErr err = NimbObjectResources::Get().AddResource(json); err != kNoErr) return err;
    NimbPtr<NimbModule> module;
    const NimbErr err = NimbModule::CreateModule(name, code, module);
    // The module is let go before its resource is removed. Removal happens whether or not creation
    // succeeded, so a failed build does not leave its name and code registered for the next one.
    module.reset();
    NimbObjectResources::Get().RemoveResource(name, code);
    return err;
}
