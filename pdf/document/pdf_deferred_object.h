#pragma once
// Three building blocks of the model: a deferred object (a model object read
// only when it is first needed), the named object list (a resource dictionary
// of model and deferred objects, with new resource names), and the stream
// object (the base of model objects that carry a stream).

#include "pdf/core/pdf_companions.h"
#include "pdf/document/pdf_document_object.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pdf {

class TPDFDocumentRepository;

struct TPDFDeferredObjectInfo {
  // The kind of object: a list's type name, or the key that names the type.
  QString Key;
  // The resource name.
  QString Name;
  // The object number; the invalid marker for a direct object.
  int32_t Number = PDFInvalidValue;
  TPDFRef<TPDFBase> RawObject;
};

// How a deferred object of one kind ("ColorSpace", "Font", "Pattern" ...) is
// made; registered at start-up by the unit that owns the kind. The raw
// dictionary already bears the info's number.
using TPDFDeferredResolver = std::function<TPDFRef<TPDFObject>(
    TPDFDocumentRepository& repository, const TPDFDeferredObjectInfo& info, TPDFReaderDictionary* dictionary,
    TPDFObject* parent)>;
bool PDFRegisterDeferredResolver(const QString& key, TPDFDeferredResolver resolver);
void PDFUnregisterDeferredResolver(const QString& key);

class TPDFDeferredObject : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFDeferredObject, TPDFObject, "")
 public:
  TPDFDeferredObject() = default;
  // Described by the info (the raw object is referenced).
  explicit TPDFDeferredObject(TPDFDeferredObjectInfo info) : FInfo(std::move(info)) {}
  // Already resolved: the number is the object's, the key its type name.
  explicit TPDFDeferredObject(TPDFObject* resolvedObject);

  const TPDFDeferredObjectInfo& Info() const noexcept { return FInfo; }
  // The model object, made on the first call; nullptr when nothing could be made.
  TPDFObject* ResolvedObject();

 protected:
  void Finalize() override;

 private:
  TPDFRef<TPDFObject> Resolve();

  TPDFDeferredObjectInfo FInfo;
  TPDFRef<TPDFObject> FResolvedObject;
  bool FResolved = false;
};

// The named object list of resource dictionaries; the generic counting list
// of the engine is TPDFObjectList<T> with an element type.
template <>
class TPDFObjectList<void> : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFObjectList<void>, TPDFObject, "")
 public:
  TPDFObjectList() = default;

  // A new name for an object not registered yet (stored under it); empty
  // when the object is already in the list.
  std::string Add(TPDFObject* object);
  // A new name for the repository's object of the number, stored as a
  // deferred object; the invalid-format error when the number names nothing.
  std::string AddReference(int32_t number);
  bool Contains(const std::string& name) const { return FInternalObjects.ContainsKey(name); }
  // Adds every pair of this list to the other one.
  void AssignTo(TPDFObjectList<void>& list) const;
  // Calls the procedure with each entry's model object (deferred entries
  // resolved; entries that resolve to nothing skipped).
  void Enum(const std::function<void(const std::string& name, TPDFObject* object)>& procedure);
  int32_t Count() const noexcept { return FInternalObjects.Count(); }
  std::vector<std::string> Names() const { return FInternalObjects.Keys(); }
  // The model object of the name (a deferred entry resolved), or nullptr.
  TPDFObject* GetObject(const std::string& name);

  virtual std::string GetResourcePrefix() const { return "ResourcePrefix"; }
  virtual std::string GetTypeKey() const { return "Subtype"; }

 protected:
  void Initialize() override;
  void Finalize() override;
  // The generic reading: indirect entries only.
  void DoRead(TPDFReaderDictionary* dictionary) override;
  // The list reading of colour spaces, patterns, shadings, fonts and
  // graphics-state parameters: every entry deferred, with the whole list
  // dictionary as its raw object.
  void ReadList(TPDFReaderDictionary* dictionary);

 private:
  std::string NewName(int32_t number);

  TPDFStringReferencedObjectDictionary FInternalObjects;
  std::unique_ptr<TPDFNamedObjectDictionary> FNames;
};

// The base of model objects that carry a stream.
class TPDFStreamObject : public TPDFObject {
  PDF_OBJECT_CLASS(TPDFStreamObject, TPDFObject, "")
 public:
  TPDFStreamObject() = default;

  TPDFStream* Stream() const noexcept { return FStream.Get(); }
  void SetStream(TPDFStream* stream) { FStream.Reset(stream); }
  // The raw data, deciphered; empty without a stream.
  virtual std::vector<uint8_t> GetData() const;
  // Deciphered and decoded (through the repository's cache when the stream
  // is numbered); empty without a stream.
  virtual std::vector<uint8_t> GetUncompressedData() const;
  // Deciphered and decoded through the filters of another dictionary (images
  // keep their own chain).
  std::vector<uint8_t> GetUncompressedData(const TPDFDictionary& filters) const;
  // Replaces the data, or makes a stream holding it.
  void SetData(std::vector<uint8_t> data);

 protected:
  void Initialize() override { FStream = nullptr; }
  void Finalize() override { FStream = nullptr; }
  // Takes the dictionary's stream, or the repository's stream of its number.
  void DoRead(TPDFReaderDictionary* dictionary) override;

 private:
  TPDFRef<TPDFStream> FStream;
};

}  // namespace pdf
