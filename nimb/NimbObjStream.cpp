/*
 * Reads and writes object trees as JSON, in which an object's members are an ordered list of name
 * and value pairs. Opening a document first creates every object that has an id, so references
 * resolve in any order; BuildObject then fills each object through its InitFromStream, with one
 * stack frame per nesting level. Writing mirrors this through WriteToStream. Reads must follow the
 * order of the writes. The first read error sticks and makes later reads fail until the next
 * OpenForReading, while write errors are only returned to the caller.
 */
#include "nimb/NimbObjStream.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <cmath>
#include <limits>

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbDisposeScope.h"

NIMB_DEFINE_CLASS(NimbObjStream, NimbObject)

namespace {
constexpr const char* kFormatName = "quorvel-objects";
constexpr int kFormatVersion = 1;
// Integers beyond this lose precision as JSON numbers; they are written as text.
constexpr int64_t kMaxExactInteger = int64_t(1) << 53;

// Accepts only whole finite numbers within the inclusive limits, so the caller's cast to an
// integer loses nothing. `out` is left alone on failure.
bool IntegralInRange(const QJsonValue& value, double low, double high, double& out) {
    if (!value.isDouble()) return false;
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::floor(d) != d || d < low || d > high) return false;
    out = d;
    return true;
}

// What a failed read built goes in the reverse order it was built: later
// objects may refer to earlier ones.
void DisposeInReverse(std::vector<NimbPtr<NimbObject>>& objects) {
    while (!objects.empty()) {
        NimbPtr<NimbObject> last = std::move(objects.back());
        // The entry leaves the vector before its object is freed, so the list never shows an
        // object that is going away.
        objects.pop_back();
        last.reset();
    }
}

bool Latin1Bytes(const QString& text, NimbString& out) {
    out.clear();
    out.reserve(size_t(text.size()));
    for (QChar c : text) {
        // Each character becomes one byte: U+00E9 gives 0xE9, while U+20AC has no Latin-1 form and
        // fails. On failure `out` keeps the characters before it.
        if (c.unicode() > 0xFF) return false;
        out.push_back(char(c.unicode()));
    }
    return true;
}
}  // namespace

// Gives the write stack its bottom frame, which AddMember relies on, so a new stream can be
// written to at once.
NimbObjStream::NimbObjStream() { BeginWriting(); }
NimbObjStream::~NimbObjStream() { FreeMembersOnce(); }

void NimbObjStream::FreeMembers() {
    ReleaseUnclaimed();
    NimbObject::FreeMembers();
}

void NimbObjStream::ReleaseUnclaimed() {
    // Objects made for references but never handed to an owner are ours.
    for (auto& [id, object] : iById)
        if (!iClaimed[id] && object) object->Dispose();
    iById.clear();
    iClaimed.clear();
}

// Keeps the first error and answers that one, so a follow-up failure does not hide the cause.
NimbErr NimbObjStream::Fail(NimbErr error) {
    if (iError == kNoErr) iError = error;
    return iError;
}

// ---------------------------------------------------------------- reading

NimbErr NimbObjStream::OpenForReading(const QByteArray& json) {
    // Opening again drops what the previous document left unclaimed, so pointers to such objects
    // end here.
    ReleaseUnclaimed();
    iError = kNoErr;
    iDocument = QJsonObject();
    iReadStack.clear();

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return Fail(kErrCorrupt);
    iDocument = document.object();
    const QJsonValue format = iDocument.value("format");
    // A document may leave out format and version, but what it states must match: another format
    // name or a version 2 is refused.
    if (!format.isUndefined() && format.toString() != QLatin1String(kFormatName))
        return Fail(kErrUnsupported);
    const QJsonValue version = iDocument.value("version");
    if (!version.isUndefined() && (!version.isDouble() || version.toInt() > kFormatVersion))
        return Fail(kErrUnsupported);
    const QJsonValue objects = iDocument.value("objects");
    const QJsonValue members = iDocument.value("members");
    if ((!objects.isUndefined() && !objects.isArray()) ||
        (!members.isUndefined() && !members.isArray()))
        return Fail(kErrCorrupt);

    // Objects with an id are made up front so that a reference may name an
    // object that comes later in the document.
    NimbErr err = CollectIds(objects, 0);
    if (err == kNoErr) err = CollectIds(members, 0);
    if (err != kNoErr) return Fail(err);
    // The bottom frame serves the document's own members, which are read directly from the stream
    // and not through an object.
    iReadStack.push_back({members.toArray(), 0});
    return kNoErr;
}

// Walks the whole JSON tree and creates an empty object for each entry with both a class and an
// id; a reference has no class and creates nothing. Every array and object on the way counts as a
// level: an object in the top list is at depth 1, its members list at 2, a pair at 3 and an object
// held as that pair's value at 4.
NimbErr NimbObjStream::CollectIds(const QJsonValue& value, int depth) {
    if (depth > kMaxDepth) return kErrCorrupt;
    if (value.isArray()) {
        for (const QJsonValue& item : value.toArray()) {
            const NimbErr err = CollectIds(item, depth + 1);
            if (err != kNoErr) return err;
        }
        return kNoErr;
    }
    if (!value.isObject()) return kNoErr;
    const QJsonObject object = value.toObject();
    if (object.contains("class") && object.contains("id")) {
        const QString id = object.value("id").toString();
        // Ids must be unique, since a reference carries nothing else to tell two objects apart.
        if (id.isEmpty() || iById.count(id)) return kErrCorrupt;
        if (iById.size() >= size_t(kMaxObjects)) return kErrTooLarge;
        const std::string className = object.value("class").toString().toStdString();
        NimbPtr<NimbObject> made = NimbClassRecord::CreateObject(className);
        if (!made) return kErrCorrupt;  // unknown or abstract class
        // The map holds a raw pointer and the stream remains the owner until BuildObject sets the
        // claimed mark.
        iById[id] = made.release();
        iClaimed[id] = false;
    }
    for (auto it = object.begin(); it != object.end(); ++it) {
        const NimbErr err = CollectIds(it.value(), depth + 1);
        if (err != kNoErr) return err;
    }
    return kNoErr;
}

NimbString NimbObjStream::GetModuleName() const {
    return iDocument.value("module").toString().toStdString();
}

// Answers 0 both when there is no code and when its text is not a valid one.
uint32_t NimbObjStream::GetModuleCode() const {
    uint32_t code = 0;
    NimbString text;
    if (!Latin1Bytes(iDocument.value("code").toString(), text) || !FourCCFromText(text, code))
        return 0;
    return code;
}

NimbWString NimbObjStream::GetSourceName() const { return iDocument.value("source").toString(); }

// Looks at the next member without consuming it, so a reader can branch on optional members. An
// empty answer can mean the end of the members, an earlier error or a malformed pair.
NimbString NimbObjStream::NextMemberName() const {
    if (iError != kNoErr || iReadStack.empty()) return {};
    const ReadFrame& frame = iReadStack.back();
    if (frame.next >= frame.members.size()) return {};
    return frame.members.at(frame.next).toArray().at(0).toString().toStdString();
}

// All typed readers go through here. The next pair of the innermost frame must carry exactly the
// name asked for; nothing is searched or skipped, so a reader asking for b while a is next fails
// with kErrCorrupt and the position stays put.
NimbErr NimbObjStream::TakeMember(const char* name, QJsonValue& outValue) {
    outValue = QJsonValue();
    if (iError != kNoErr) return iError;
    if (iReadStack.empty()) return Fail(kErrNotOpen);
    ReadFrame& frame = iReadStack.back();
    if (frame.next >= frame.members.size()) return Fail(kErrEOF);  // member missing
    const QJsonValue member = frame.members.at(frame.next);
    const QJsonArray pair = member.toArray();
    if (!member.isArray() || pair.size() != 2 || !pair.at(0).isString() ||
        pair.at(0).toString() != QLatin1String(name))
        return Fail(kErrCorrupt);
    ++frame.next;
    outValue = pair.at(1);
    return kNoErr;
}

// Steps over a member whose value is not wanted; its name must still match.
NimbErr NimbObjStream::SkipMember(const char* name) {
    QJsonValue value;
    return TakeMember(name, value);
}

NimbErr NimbObjStream::ReadBool(const char* name, bool& out) {
    out = false;
    QJsonValue value;
    if (TakeMember(name, value) != kNoErr) return iError;
    if (!value.isBool()) return Fail(kErrCorrupt);
    out = value.toBool();
    return kNoErr;
}

NimbErr NimbObjStream::ReadInt32(const char* name, int32_t& out) {
    out = 0;
    QJsonValue value;
    if (TakeMember(name, value) != kNoErr) return iError;
    double d = 0;
    // Values such as 1.5 or 2147483648 are refused instead of being rounded or wrapped.
    if (!IntegralInRange(value, std::numeric_limits<int32_t>::min(),
                         std::numeric_limits<int32_t>::max(), d))
        return Fail(kErrCorrupt);
    out = int32_t(d);
    return kNoErr;
}

NimbErr NimbObjStream::ReadInt64(const char* name, int64_t& out) {
    out = 0;
    QJsonValue value;
    if (TakeMember(name, value) != kNoErr) return iError;
    double d = 0;
    if (IntegralInRange(value, double(-kMaxExactInteger), double(kMaxExactInteger), d)) {
        out = int64_t(d);
        return kNoErr;
    }
    bool ok = false;
    // Text is the form WriteInt64 uses beyond 2^53, for example "9007199254740993", which a double
    // would round to ...992. A value that is no string yields empty text here, so the parse fails.
    const qlonglong parsed = value.toString().toLongLong(&ok);
    if (!value.isString() || !ok) return Fail(kErrCorrupt);
    out = int64_t(parsed);
    return kNoErr;
}

NimbErr NimbObjStream::ReadDouble(const char* name, double& out) {
    out = 0;
    QJsonValue value;
    if (TakeMember(name, value) != kNoErr) return iError;
    if (!value.isDouble() || !std::isfinite(value.toDouble())) return Fail(kErrCorrupt);
    out = value.toDouble();
    return kNoErr;
}

NimbErr NimbObjStream::ReadFloat(const char* name, float& out) {
    out = 0;
    double d = 0;
    if (ReadDouble(name, d) != kNoErr) return iError;
    // A double beyond the float range, such as 1e39, has no defined conversion to float. Smaller
    // values are merely rounded.
    if (std::fabs(d) > double(std::numeric_limits<float>::max())) return Fail(kErrCorrupt);
    out = float(d);
    return kNoErr;
}

NimbErr NimbObjStream::ReadString(const char* name, NimbString& out) {
    out.clear();
    QJsonValue value;
    if (TakeMember(name, value) != kNoErr) return iError;
    if (!value.isString() || !Latin1Bytes(value.toString(), out)) {
        // Latin1Bytes may have filled in part of the text before it failed; the caller gets none
        // of it.
        out.clear();
        return Fail(kErrCorrupt);
    }
    return kNoErr;
}

NimbErr NimbObjStream::ReadWString(const char* name, NimbWString& out) {
    out.clear();
    QJsonValue value;
    if (TakeMember(name, value) != kNoErr) return iError;
    if (!value.isString()) return Fail(kErrCorrupt);
    out = value.toString();
    return kNoErr;
}

NimbErr NimbObjStream::ReadCode(const char* name, uint32_t& out) {
    out = 0;
    NimbString text;
    if (ReadString(name, text) != kNoErr) return iError;
    if (!FourCCFromText(text, out)) return Fail(kErrCorrupt);
    return kNoErr;
}

NimbErr NimbObjStream::ReadRect(const char* name, QRect& out) {
    out = QRect();
    QJsonValue value;
    if (TakeMember(name, value) != kNoErr) return iError;
    const QJsonArray array = value.toArray();
    if (!value.isArray() || array.size() != 4) return Fail(kErrCorrupt);
    double v[4];
    for (int i = 0; i < 4; ++i) {
        // Sizes are not negative; coordinates stay well inside int so that
        // right/bottom cannot overflow.
        const double low = i < 2 ? -(1 << 24) : 0;
        // Position values run from -16777216 to 16777216 and sizes from 0 to 16777216, so the
        // largest right edge is 16777216 + 16777216 - 1 = 33554431.
        if (!IntegralInRange(array.at(i), low, 1 << 24, v[i])) return Fail(kErrCorrupt);
    }
    out = QRect(int(v[0]), int(v[1]), int(v[2]), int(v[3]));
    return kNoErr;
}

NimbErr NimbObjStream::ReadBytes(const char* name, QByteArray& out) {
    out.clear();
    QJsonValue value;
    if (TakeMember(name, value) != kNoErr) return iError;
    const QJsonValue encoded = value.toObject().value("base64");
    if (!encoded.isString()) return Fail(kErrCorrupt);
    // Decoding stops at any bad character; the default mode of Qt would skip it and return altered
    // bytes.
    auto decoded = QByteArray::fromBase64Encoding(encoded.toString().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return Fail(kErrCorrupt);
    out = *decoded;
    return kNoErr;
}

// Builds one object from its JSON, together with the objects nested in it, and passes ownership to
// `out`. JSON null is a valid value and gives a null object. Every failure goes through Fail, so
// callers can return iError.
NimbErr NimbObjStream::BuildObject(const QJsonValue& value, NimbPtr<NimbObject>& out) {
    out.reset();
    if (value.isNull()) return kNoErr;
    const QJsonObject json = value.toObject();
    const QJsonValue className = json.value("class");
    const QJsonValue members = json.value("members");
    if (!value.isObject() || !className.isString() ||
        (!members.isUndefined() && !members.isArray()))
        return Fail(kErrCorrupt);
    if (iReadStack.size() > size_t(kMaxDepth)) return Fail(kErrCorrupt);

    // Should the build fail, what it freed stays allocated until it is over.
    NimbDisposeScope scope;
    NimbPtr<NimbObject> object;
    if (json.contains("id")) {
        const QString id = json.value("id").toString();
        auto it = iById.find(id);
        // An id can be claimed once. A second claim would give one object two owners.
        if (it == iById.end() || iClaimed[id]) return Fail(kErrCorrupt);
        iClaimed[id] = true;
        // This is the object references already point to; creating a new one here would leave them
        // with an empty twin.
        object.reset(it->second);
    } else {
        object = NimbClassRecord::CreateObject(className.toString().toStdString());
        if (!object) return Fail(kErrCorrupt);  // unknown or abstract class
    }

    iReadStack.push_back({members.toArray(), 0});
    // References handed out during this call may name objects that exist but have not been filled
    // yet, because their turn comes later in the document. They can be stored here, but their
    // contents cannot be relied on.
    NimbErr err = object->InitFromStream(*this);
    // Catches a read error that the class ignored while itself reporting success.
    if (err == kNoErr) err = iError;
    // Members the class did not read are a mistake in the document.
    if (err == kNoErr && iReadStack.back().next < iReadStack.back().members.size())
        err = kErrCorrupt;
    // The frame goes before FinishCreate, so anything read there would come from the enclosing
    // object's members.
    iReadStack.pop_back();
    // Nested objects have finished by now, since the reading above built them completely; siblings
    // further on in the document have not.
    if (err == kNoErr) err = object->FinishCreate();
    if (err != kNoErr) return Fail(err);
    out = std::move(object);
    return kNoErr;
}

NimbErr NimbObjStream::ReadObject(const char* name, NimbPtr<NimbObject>& out) {
    out.reset();
    QJsonValue value;
    if (TakeMember(name, value) != kNoErr) return iError;
    return BuildObject(value, out);
}

NimbErr NimbObjStream::ReadObjectList(const char* name, std::vector<NimbPtr<NimbObject>>& out) {
    out.clear();
    QJsonValue value;
    if (TakeMember(name, value) != kNoErr) return iError;
    if (!value.isArray()) return Fail(kErrCorrupt);
    NimbDisposeScope scope;
    for (const QJsonValue& item : value.toArray()) {
        NimbPtr<NimbObject> object;
        if (BuildObject(item, object) != kNoErr) {
            // The list is all or nothing: one bad item frees those already built.
            DisposeInReverse(out);
            return iError;
        }
        out.push_back(std::move(object));
    }
    return kNoErr;
}

// Finds the object for a reference without claiming it, so the result is borrowed and its owner is
// whoever reads the object itself. Null is allowed; an unknown id is an error.
NimbErr NimbObjStream::ResolveReference(const QJsonValue& value, NimbObject*& out) {
    out = nullptr;
    if (value.isNull()) return kNoErr;
    const QJsonValue ref = value.toObject().value("ref");
    if (!ref.isString()) return Fail(kErrCorrupt);
    auto it = iById.find(ref.toString());
    if (it == iById.end()) return Fail(kErrCorrupt);
    out = it->second;
    return kNoErr;
}

NimbErr NimbObjStream::ReadReference(const char* name, NimbObject*& out) {
    out = nullptr;
    QJsonValue value;
    if (TakeMember(name, value) != kNoErr) return iError;
    return ResolveReference(value, out);
}

NimbErr NimbObjStream::ReadReferenceList(const char* name, std::vector<NimbObject*>& out) {
    out.clear();
    QJsonValue value;
    if (TakeMember(name, value) != kNoErr) return iError;
    if (!value.isArray()) return Fail(kErrCorrupt);
    for (const QJsonValue& item : value.toArray()) {
        NimbObject* object = nullptr;
        if (ResolveReference(item, object) != kNoErr) {
            // Leaves the caller with no partial list of references.
            out.clear();
            return iError;
        }
        out.push_back(object);
    }
    return kNoErr;
}

// Builds the objects list and hands it over only when all of it succeeded. Objects with ids in the
// document's own members count as unclaimed too, so those members have to be read before this
// call. It works once per opened document when objects have ids, because a claimed id cannot be
// built again.
NimbErr NimbObjStream::ReadTopLevelObjects(std::vector<NimbPtr<NimbObject>>& outObjects) {
    outObjects.clear();
    if (iError != kNoErr) return iError;
    if (iReadStack.empty()) return Fail(kErrNotOpen);
    // Nothing built here is deleted before every object built has been freed.
    NimbDisposeScope scope;
    std::vector<NimbPtr<NimbObject>> objects;
    for (const QJsonValue& item : iDocument.value("objects").toArray()) {
        NimbPtr<NimbObject> object;
        if (BuildObject(item, object) != kNoErr) break;
        // Null is fine as a member but not at the top level, where each entry has to be an object.
        if (!object) {
            (void)Fail(kErrCorrupt);
            break;
        }
        objects.push_back(std::move(object));
    }
    // An object made for a reference that no one took would leave the
    // reference dangling once the stream goes.
    for (const auto& [id, claimed] : iClaimed)
        if (iError == kNoErr && !claimed) (void)Fail(kErrCorrupt);
    if (iError != kNoErr) {
        DisposeInReverse(objects);
        // The objects made for references last: those built may reach them
        // until they are freed. No id is left naming a freed object.
        ReleaseUnclaimed();
        return iError;
    }
    outObjects = std::move(objects);
    return kNoErr;
}

// ---------------------------------------------------------------- writing

void NimbObjStream::BeginWriting(const NimbString& moduleName, uint32_t code,
                                 const NimbWString& sourceName) {
    iHeader = QJsonObject();
    if (!moduleName.empty()) iHeader.insert("module", QString::fromStdString(moduleName));
    if (code != 0) iHeader.insert("code", QString::fromLatin1(FourCCText(code).c_str()));
    if (!sourceName.isEmpty()) iHeader.insert("source", sourceName);
    iWrittenObjects = QJsonArray();
    iWriteStack.clear();
    // The bottom frame collects members written outside any object. It stays for the whole
    // document, while ObjectToJson pushes and pops frames above it.
    iWriteStack.push_back({});
    iIds.clear();
    iWritten.clear();
    iWriteError = kNoErr;
}

NimbErr NimbObjStream::AddMember(const char* name, const QJsonValue& value) {
    if (!name || !*name) return kErrParam;
    // The pair goes to the innermost open frame. Members are an array and not a JSON object
    // because QJsonObject sorts its keys, and TakeMember depends on the order of writing.
    iWriteStack.back().members.append(QJsonArray{QString::fromLatin1(name), value});
    return kNoErr;
}

NimbErr NimbObjStream::WriteBool(const char* name, bool value) { return AddMember(name, value); }
NimbErr NimbObjStream::WriteInt32(const char* name, int32_t value) {
    return AddMember(name, double(value));
}

NimbErr NimbObjStream::WriteInt64(const char* name, int64_t value) {
    if (value >= -kMaxExactInteger && value <= kMaxExactInteger)
        return AddMember(name, double(value));
    // 2^53 + 1 would come back from a double as 2^53, so such values are stored as decimal text,
    // which ReadInt64 accepts.
    return AddMember(name, QString::number(qlonglong(value)));
}

NimbErr NimbObjStream::WriteDouble(const char* name, double value) {
    // No member is added in this case, so a class that ignores the error writes one member fewer
    // than its reader expects.
    if (!std::isfinite(value)) return kErrParam;  // JSON has no form for it
    return AddMember(name, value);
}

NimbErr NimbObjStream::WriteFloat(const char* name, float value) {
    return WriteDouble(name, double(value));
}

NimbErr NimbObjStream::WriteString(const char* name, const NimbString& value) {
    // Each byte becomes one character, and the explicit size keeps zero bytes inside the string.
    return AddMember(name, QString::fromLatin1(value.data(), qsizetype(value.size())));
}

NimbErr NimbObjStream::WriteWString(const char* name, const NimbWString& value) {
    return AddMember(name, value);
}

NimbErr NimbObjStream::WriteCode(const char* name, uint32_t value) {
    return WriteString(name, FourCCText(value));
}

NimbErr NimbObjStream::WriteRect(const char* name, const QRect& value) {
    // The order x, y, width, height is the one ReadRect expects.
    return AddMember(name, QJsonArray{value.x(), value.y(), value.width(), value.height()});
}

NimbErr NimbObjStream::WriteBytes(const char* name, const QByteArray& value) {
    return AddMember(name, QJsonObject{{"base64", QString::fromLatin1(value.toBase64())}});
}

// Numbers objects in the order they are first mentioned: o1, then o2. A reference may ask before
// the object is written, and the object later gets the same id.
QString NimbObjStream::IdFor(const NimbObject* object) {
    auto it = iIds.find(object);
    if (it != iIds.end()) return it->second;
    const QString id = QStringLiteral("o%1").arg(iIds.size() + 1);
    iIds[object] = id;
    return id;
}

NimbErr NimbObjStream::ObjectToJson(const NimbObject* object, QJsonValue& out) {
    out = QJsonValue(QJsonValue::Null);
    if (!object) return kNoErr;
    // An object written twice, or inside itself, would give two objects one id.
    if (iWritten[object] || iWriteStack.size() > size_t(kMaxDepth)) return kErrParam;
    // Marked before its members are written, so a cycle of owned objects that leads back here is
    // refused instead of recursing.
    iWritten[object] = true;
    iWriteStack.push_back({});
    const NimbErr err = object->WriteToStream(*this);
    QJsonArray members = iWriteStack.back().members;
    iWriteStack.pop_back();
    if (err != kNoErr) return err;
    // The id is taken after the members are written, so a nested object usually has the lower
    // number: child o1, parent o2, unless the parent was referenced earlier.
    QJsonObject json{{"class", QString::fromLatin1(object->GetClassName())}, {"id", IdFor(object)}};
    if (!members.isEmpty()) json.insert("members", members);
    out = json;
    return kNoErr;
}

NimbErr NimbObjStream::WriteObject(const char* name, const NimbObject* object) {
    QJsonValue json;
    const NimbErr err = ObjectToJson(object, json);
    // The object's own frame is closed by now, so the member lands in the frame of the object that
    // contains it.
    return err != kNoErr ? err : AddMember(name, json);
}

NimbErr NimbObjStream::WriteObjectList(const char* name,
                                       const std::vector<const NimbObject*>& objects) {
    QJsonArray array;
    for (const NimbObject* object : objects) {
        QJsonValue json;
        const NimbErr err = ObjectToJson(object, json);
        // Nothing is added to the enclosing object unless every item could be written.
        if (err != kNoErr) return err;
        array.append(json);
    }
    return AddMember(name, array);
}

NimbErr NimbObjStream::WriteReference(const char* name, const NimbObject* object) {
    if (!object) return AddMember(name, QJsonValue(QJsonValue::Null));
    // Needs only an id, so the object may be written later, but it must be written before
    // GetDocument.
    return AddMember(name, QJsonObject{{"ref", IdFor(object)}});
}

NimbErr NimbObjStream::WriteReferenceList(const char* name,
                                          const std::vector<const NimbObject*>& objects) {
    QJsonArray array;
    for (const NimbObject* object : objects)
        array.append(object ? QJsonValue(QJsonObject{{"ref", IdFor(object)}})
                            : QJsonValue(QJsonValue::Null));
    return AddMember(name, array);
}

NimbErr NimbObjStream::WriteTopLevelObject(const NimbObject* object) {
    // Refused here because ReadTopLevelObjects treats a null entry as corrupt.
    if (!object) return kErrParam;
    QJsonValue json;
    const NimbErr err = ObjectToJson(object, json);
    if (err != kNoErr) return err;
    iWrittenObjects.append(json);
    return kNoErr;
}

QByteArray NimbObjStream::GetDocument(NimbErr* outError) const {
    NimbErr err = iWriteError;
    for (const auto& [object, id] : iIds) {
        auto it = iWritten.find(object);
        // An object with an id but no written body was only referenced, and its reference would
        // lead nowhere when read back.
        if (err == kNoErr && (it == iWritten.end() || !it->second)) err = kErrParam;
    }
    if (outError) *outError = err;
    // The document is assembled and returned even when an error was found, so a caller that passes
    // no outError cannot tell.
    QJsonObject document = iHeader;
    document.insert("format", QLatin1String(kFormatName));
    document.insert("version", kFormatVersion);
    if (!iWrittenObjects.isEmpty()) document.insert("objects", iWrittenObjects);
    if (!iWriteStack.empty() && !iWriteStack.front().members.isEmpty())
        document.insert("members", iWriteStack.front().members);
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}
