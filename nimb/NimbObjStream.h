#pragma once
// Object streams: objects and their members as a readable JSON document (see
// docs/object-resources.md). An object's InitFromStream reads its members in
// the order they were written, base class first; WriteToStream writes them in
// the same order.
//
// Reading never trusts the document: a missing member, a member of another
// name or of the wrong type, an unknown class or an unresolved reference gives
// an error code. The first error sticks (GetError) and every later read fails
// with it, so InitFromStream may read all members and check once; the outputs
// of a failed read are set to their empty value.
//
// Ownership: ReadObject and ReadObjectList hand the caller new objects it owns;
// references (ReadReference) point at objects owned elsewhere in the same
// document and are valid as long as their owner keeps them.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QRect>
#include <map>
#include <vector>

#include "nimb/NimbObject.h"

class NimbObjStream : public NimbObject {
    NIMB_DECLARE_CLASS(NimbObjStream)
public:
    // Caps on what a document may hold.
    static constexpr int kMaxDepth = 64;
    static constexpr int kMaxObjects = 100000;

    NimbObjStream();  // an empty stream, ready for writing
    ~NimbObjStream() override;
    void FreeMembers() override;

    // ---- Reading ----
    // Opens a document for reading (replaces whatever the stream held).
    NimbErr OpenForReading(const QByteArray& json);
    // Reads every top-level object: each is created by class name, read and
    // finished in document order. The caller owns them. Objects of the document
    // that nothing owns at the end are an error (references to them would dangle).
    // On an error, the code; what was built is disposed in the reverse order
    // of building, the objects made for references last, and none is deleted
    // before all are freed (NimbDisposeScope): nothing of the document
    // survives and no reference reaches a deleted object meanwhile.
    NimbErr ReadTopLevelObjects(std::vector<NimbPtr<NimbObject>>& outObjects);
    // The document's header fields ("module", "code", "source"); empty when absent.
    NimbString GetModuleName() const;
    uint32_t GetModuleCode() const;
    NimbWString GetSourceName() const;

    NimbErr GetError() const { return iError; }
    // Name of the next unread member of the object being read; empty at its end.
    NimbString NextMemberName() const;
    bool HasMoreMembers() const { return !NextMemberName().empty(); }
    // Skips the next member (for optional or retired members).
    NimbErr SkipMember(const char* name);

    NimbErr ReadBool(const char* name, bool& out);
    NimbErr ReadInt32(const char* name, int32_t& out);
    NimbErr ReadInt64(const char* name, int64_t& out);
    NimbErr ReadFloat(const char* name, float& out);
    NimbErr ReadDouble(const char* name, double& out);
    // 8-bit text: each character of the JSON string is one byte (Latin-1).
    NimbErr ReadString(const char* name, NimbString& out);
    NimbErr ReadWString(const char* name, NimbWString& out);
    NimbErr ReadCode(const char* name, uint32_t& out);     // four characters
    NimbErr ReadRect(const char* name, QRect& out);        // [x, y, width, height]
    NimbErr ReadBytes(const char* name, QByteArray& out);  // {"base64": "..."}
    // A nested object (or null): created by class name, InitFromStream, FinishCreate.
    NimbErr ReadObject(const char* name, NimbPtr<NimbObject>& out);
    template <class T>
    NimbErr ReadObjectAs(const char* name, NimbPtr<T>& out);
    // An array of nested objects.
    NimbErr ReadObjectList(const char* name, std::vector<NimbPtr<NimbObject>>& out);
    // A reference ({"ref": "id"}) to an object of this document, or null.
    NimbErr ReadReference(const char* name, NimbObject*& out);
    template <class T>
    NimbErr ReadReferenceAs(const char* name, T*& out);
    // ReadReferenceAs when `name` is the next member; otherwise kNoErr with
    // `out` untouched (older documents lack members added since).
    template <class T>
    NimbErr ReadOptionalReferenceAs(const char* name, T*& out);
    // An array of references.
    NimbErr ReadReferenceList(const char* name, std::vector<NimbObject*>& out);

    // ---- Writing ----
    // Starts a new document (drops what was written); header fields are optional.
    void BeginWriting(const NimbString& moduleName = {}, uint32_t code = 0,
                      const NimbWString& sourceName = {});
    NimbErr WriteBool(const char* name, bool value);
    NimbErr WriteInt32(const char* name, int32_t value);
    NimbErr WriteInt64(const char* name, int64_t value);
    NimbErr WriteFloat(const char* name, float value);
    NimbErr WriteDouble(const char* name, double value);
    NimbErr WriteString(const char* name, const NimbString& value);
    NimbErr WriteWString(const char* name, const NimbWString& value);
    NimbErr WriteCode(const char* name, uint32_t value);
    NimbErr WriteRect(const char* name, const QRect& value);
    NimbErr WriteBytes(const char* name, const QByteArray& value);
    // A nested object written with its class name and its WriteToStream (null allowed).
    NimbErr WriteObject(const char* name, const NimbObject* object);
    NimbErr WriteObjectList(const char* name, const std::vector<const NimbObject*>& objects);
    // A reference to an object written elsewhere in this document (null allowed).
    NimbErr WriteReference(const char* name, const NimbObject* object);
    NimbErr WriteReferenceList(const char* name, const std::vector<const NimbObject*>& objects);
    // Appends a top-level object.
    NimbErr WriteTopLevelObject(const NimbObject* object);
    // The document written so far; kErrParam in outError when a reference names
    // an object that was never written.
    QByteArray GetDocument(NimbErr* outError = nullptr) const;

private:
    struct ReadFrame {
        QJsonArray members;
        int next = 0;
    };
    struct WriteFrame {
        QJsonArray members;
    };

    NimbErr Fail(NimbErr error);
    void ReleaseUnclaimed();
    // Takes the next member if it has the name; answers its value.
    NimbErr TakeMember(const char* name, QJsonValue& outValue);
    NimbErr BuildObject(const QJsonValue& value, NimbPtr<NimbObject>& out);
    NimbErr ResolveReference(const QJsonValue& value, NimbObject*& out);
    NimbErr CollectIds(const QJsonValue& value, int depth);
    NimbErr AddMember(const char* name, const QJsonValue& value);
    NimbErr ObjectToJson(const NimbObject* object, QJsonValue& out);
    QString IdFor(const NimbObject* object);

    // Reading state
    QJsonObject iDocument;
    std::vector<ReadFrame> iReadStack;
    std::map<QString, NimbObject*> iById;  // every object with an id, made before reading
    std::map<QString, bool> iClaimed;      // ids whose object has been handed to an owner
    NimbErr iError = kNoErr;
    // Writing state
    QJsonObject iHeader;
    QJsonArray iWrittenObjects;
    std::vector<WriteFrame> iWriteStack;
    std::map<const NimbObject*, QString> iIds;
    std::map<const NimbObject*, bool> iWritten;
    NimbErr iWriteError = kNoErr;
};

template <class T>
NimbErr NimbObjStream::ReadObjectAs(const char* name, NimbPtr<T>& out) {
    out.reset();
    NimbPtr<NimbObject> object;
    NimbErr err = ReadObject(name, object);
    if (err != kNoErr) return err;
    if (!object) return kNoErr;
    T* typed = dynamic_cast<T*>(object.get());
    if (!typed) return Fail(kErrCorrupt);
    object.release();
    out.reset(typed);
    return kNoErr;
}

template <class T>
NimbErr NimbObjStream::ReadReferenceAs(const char* name, T*& out) {
    out = nullptr;
    NimbObject* object = nullptr;
    NimbErr err = ReadReference(name, object);
    if (err != kNoErr) return err;
    if (!object) return kNoErr;
    out = dynamic_cast<T*>(object);
    return out ? kNoErr : Fail(kErrCorrupt);
}

template <class T>
NimbErr NimbObjStream::ReadOptionalReferenceAs(const char* name, T*& out) {
    if (NextMemberName() != name) return kNoErr;
    return ReadReferenceAs<T>(name, out);
}
