#pragma once
// The in-memory form of the objects of a PDF file: null, booleans, numbers,
// names, strings, arrays, dictionaries, streams, indirect references and raw
// indirect objects, with the typed access through which every higher layer
// reads and writes properties.
//
// All classes are counted (TPDFReferencedObject): an array holds one reference
// to each element, a dictionary one to each value, a stream one to its
// dictionary. A dictionary's StreamRef (the stream it belongs to) is a plain
// back-link. Names and strings hold bytes; text is made from them only through
// GetString (Windows-1252 or UTF-16BE) and GetTextString/Text (PDFDocEncoding
// or UTF-16BE). Dictionaries keep the order in which keys were first stored.

#include "pdf/core/pdf_data_provider.h"
#include "pdf/core/pdf_encryption_info.h"
#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_records.h"
#include "pdf/core/pdf_referenced.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pdf {

class TPDFWriter;
class TPDFCustomStream;
class TPDFCustomRepository;
class TPDFDictionary;
class TPDFArray;
class TPDFStream;
class TPDFCustomStreamFilter;
using TPDFStreamFilters = TPDFObjectList<TPDFCustomStreamFilter>;

using TPDFByteArray = std::vector<uint8_t>;

// The kind of a PDF object, in this order (0 to 15).
enum TPDFBaseType : int32_t {
  otArray, otBoolean, otDouble, otCommand, otCommandName, otDictionary, otIndirectReference, otIndirectObject,
  otInteger, otName, otNull, otStream, otString, otComment, otStreamElement, otObjectStream
};

// The base of all PDF objects: object number and generation (both the invalid
// marker until set) and the kind.
class TPDFBase : public TPDFReferencedObject {
 public:
  TPDFBase() = default;
  TPDFBase(int32_t number, int32_t generation) : FGeneration(generation), FNumber(number) {}
  ~TPDFBase() override = default;

  int32_t Number() const noexcept { return FNumber; }
  void SetNumber(int32_t value) noexcept { FNumber = value; }
  int32_t Generation() const noexcept { return FGeneration; }
  void SetGeneration(int32_t value) noexcept { FGeneration = value; }

  TPDFBaseType ObjectType() const { return GetObjectType(); }
  virtual TPDFBaseType GetObjectType() const { return otNull; }
  // Writes the object in PDF syntax; the base writes nothing.
  virtual void Write(TPDFWriter& writer) const;
  // True when `object` is of exactly the same class; content is not compared.
  virtual bool Equals(const TPDFBase* object) const;

 private:
  int32_t FGeneration = PDFInvalidValue;
  int32_t FNumber = PDFInvalidValue;
};

// --- Values ---------------------------------------------------------------

class TPDFValue : public TPDFBase {
 public:
  using TPDFBase::TPDFBase;
};

class TPDFNull : public TPDFValue {
 public:
  using TPDFValue::TPDFValue;
  TPDFBaseType GetObjectType() const override { return otNull; }
  int32_t Value() const { return 0; }
  void Write(TPDFWriter& writer) const override;
};

class TPDFBoolean : public TPDFValue {
 public:
  explicit TPDFBoolean(bool value = false) : FValue(value) {}
  TPDFBoolean(int32_t number, int32_t generation, bool value) : TPDFValue(number, generation), FValue(value) {}
  TPDFBaseType GetObjectType() const override { return otBoolean; }
  bool Value() const noexcept { return FValue; }
  void SetValue(bool value) noexcept { FValue = value; }
  void Write(TPDFWriter& writer) const override;

 private:
  bool FValue;
};

// A number of either form; a plain numeric object answers otDouble.
class TPDFNumericObject : public TPDFValue {
 public:
  explicit TPDFNumericObject(double value = 0) : FNumberValue(value) {}
  TPDFBaseType GetObjectType() const override { return otDouble; }
  // The value as a real, for integers and reals alike.
  virtual double NumberValue() const noexcept { return FNumberValue; }
  void Write(TPDFWriter& writer) const override;

 protected:
  double FNumberValue;
};

class TPDFInteger : public TPDFNumericObject {
 public:
  explicit TPDFInteger(int32_t value = 0) : FValue(value) {}
  TPDFBaseType GetObjectType() const override { return otInteger; }
  int32_t Value() const noexcept { return FValue; }
  void SetValue(int32_t value) noexcept { FValue = value; }
  double NumberValue() const noexcept override { return FValue; }
  void Write(TPDFWriter& writer) const override;

 private:
  int32_t FValue;
};

class TPDFDouble : public TPDFNumericObject {
 public:
  explicit TPDFDouble(double value = 0) : TPDFNumericObject(value) {}
  TPDFBaseType GetObjectType() const override { return otDouble; }
  double Value() const noexcept { return FNumberValue; }
  void SetValue(double value) noexcept { FNumberValue = value; }
};

// A string: its value is bytes (for strings read from a file exactly the
// bytes of the file). Text given to the engine is stored as 7-bit bytes when
// every character is below 127, and otherwise as FE FF plus UTF-16BE.
class TPDFString : public TPDFValue {
 public:
  TPDFString() = default;
  explicit TPDFString(std::string value) : FValue(std::move(value)) {}
  explicit TPDFString(const QString& text) : FValue(TextToBytes(text)) {}
  explicit TPDFString(const char* value) : FValue(value) {}
  TPDFBaseType GetObjectType() const override { return otString; }
  // The raw bytes.
  const std::string& Value() const noexcept { return FValue; }
  void SetValue(std::string value) { FValue = std::move(value); }
  // The value decoded as a PDF text string (UTF-16BE after FE FF, else PDFDocEncoding).
  QString Text() const;
  std::vector<uint8_t> Bytes() const { return {FValue.begin(), FValue.end()}; }
  // The bytes pass through the writer's encryption; they are written as a
  // literal string unless a byte of the value is above 126, then as a
  // hexadecimal string.
  void Write(TPDFWriter& writer) const override;

  // Text as the bytes a PDF string stores (see the class comment).
  static std::string TextToBytes(const QString& text);

 private:
  std::string FValue;
};

// "%" and the comment's text.
class TPDFComment : public TPDFString {
 public:
  using TPDFString::TPDFString;
  TPDFBaseType GetObjectType() const override { return otComment; }
  void Write(TPDFWriter& writer) const override;
};

// A name, without its "/", as bytes.
class TPDFName : public TPDFString {
 public:
  using TPDFString::TPDFString;
  TPDFBaseType GetObjectType() const override { return otName; }
  void Write(TPDFWriter& writer) const override;
};

// Byte strings written as hexadecimal strings.
class TPDFCustomBytes : public TPDFValue {
 public:
  TPDFCustomBytes() = default;
  explicit TPDFCustomBytes(std::vector<uint8_t> data) : FData(std::move(data)) {}
  const std::vector<uint8_t>& Data() const noexcept { return FData; }
  void SetData(std::vector<uint8_t> data) { FData = std::move(data); }
  // Unencrypted hexadecimal string.
  void Write(TPDFWriter& writer) const override;

 protected:
  std::vector<uint8_t> FData;
};

// A byte string that is encrypted when written (the byte strings of the
// dictionary and array `AddBytes`).
class TPDFBytes : public TPDFCustomBytes {
 public:
  using TPDFCustomBytes::TPDFCustomBytes;
  void Write(TPDFWriter& writer) const override;
};

// A byte string written without encryption.
class TPDFSpecialBytes : public TPDFCustomBytes {
 public:
  using TPDFCustomBytes::TPDFCustomBytes;
};

// Reserved space in a written file (for example a signature's contents): the
// writer records where its bytes start and writes them raw.
class TPDFPlaceHolder : public TPDFCustomBytes {
 public:
  explicit TPDFPlaceHolder(int32_t length) : TPDFCustomBytes(std::vector<uint8_t>(size_t(std::max(length, 0)), 0)) {}
  int64_t Offset() const noexcept { return FOffset; }
  int32_t Size() const noexcept { return int32_t(FData.size()); }
  bool IsValid() const noexcept { return FOffset != -1; }
  void Write(TPDFWriter& writer) const override;

 private:
  mutable int64_t FOffset = -1;
};

// --- References and indirect objects -------------------------------------

class TPDFReference : public TPDFBase {
 public:
  TPDFReference() = default;
  TPDFReference(int32_t number, int32_t generation, int64_t offset = 0, bool isFree = false, bool isSlot = false)
      : TPDFBase(number, generation), FIsFree(isFree), FIsSlot(isSlot), FOffset(offset) {}
  TPDFBaseType GetObjectType() const override { return otIndirectReference; }
  bool IsFree() const noexcept { return FIsFree; }
  bool IsSlot() const noexcept { return FIsSlot; }
  int64_t Offset() const noexcept { return FOffset; }
  void SetOffset(int64_t value) noexcept { FOffset = value; }
  // "N G R".
  void Write(TPDFWriter& writer) const override;

 private:
  bool FIsFree = false;
  bool FIsSlot = false;
  int64_t FOffset = 0;
};

// An object stored inside an object stream: its number and its index there.
class TPDFStreamElement : public TPDFReference {
 public:
  TPDFStreamElement(int32_t number, int32_t index) : TPDFReference(number, 0, 0), FIndex(index) {}
  TPDFBaseType GetObjectType() const override { return otStreamElement; }
  int32_t Index() const noexcept { return FIndex; }

 private:
  int32_t FIndex;
};

// An indirect object not parsed yet: its body bytes, or where to read them
// (a stream, or the bytes of the file it was found in).
class TPDFIndirectObject : public TPDFBase {
 public:
  TPDFIndirectObject(int32_t number, int32_t generation, std::vector<uint8_t> data)
      : TPDFBase(number, generation), FData(std::move(data)) {}
  TPDFIndirectObject(int32_t number, int32_t generation, TPDFCustomStream* stream, int64_t streamOffset)
      : TPDFBase(number, generation), FUseStream(true), FStream(stream), FStreamOffset(streamOffset) {}
  // The body starts at `offset` of the file (just after "obj").
  TPDFIndirectObject(int32_t number, int32_t generation, TPDFSharedBytes file, int64_t offset)
      : TPDFBase(number, generation), FFile(std::move(file)), FStreamOffset(offset) {}
  const TPDFSharedBytes& File() const noexcept { return FFile; }
  TPDFBaseType GetObjectType() const override { return otIndirectObject; }
  const std::vector<uint8_t>& Data() const noexcept { return FData; }
  bool UseStream() const noexcept { return FUseStream; }
  // Not owned.
  TPDFCustomStream* Stream() const noexcept { return FStream; }
  int64_t StreamOffset() const noexcept { return FStreamOffset; }

 private:
  std::vector<uint8_t> FData;
  bool FUseStream = false;
  TPDFCustomStream* FStream = nullptr;
  TPDFSharedBytes FFile;
  int64_t FStreamOffset = 0;
};

// --- Arrays ----------------------------------------------------------------

class TPDFArray : public TPDFBase {
 public:
  TPDFArray() = default;
  explicit TPDFArray(std::span<const int32_t> values);
  explicit TPDFArray(std::span<const float> values);
  explicit TPDFArray(std::span<const double> values);
  explicit TPDFArray(const QStringList& values);
  explicit TPDFArray(TPointF point);
  TPDFBaseType GetObjectType() const override { return otArray; }

  int32_t Count() const noexcept { return FElementList.Count(); }
  const TPDFBaseList& ElementList() const noexcept { return FElementList; }
  TPDFBaseList& ElementList() noexcept { return FElementList; }
  // The element at `index`; std::out_of_range outside the array.
  TPDFBase* GetElement(int32_t index) const { return FElementList.Items(index); }
  // A null element is stored as a TPDFNull.
  void SetElement(int32_t index, TPDFBase* value);
  void Clear() { FElementList.Clear(); }

  // Appends (the array references the object); null becomes a TPDFNull.
  void Add(TPDFBase* object);
  void Add(const TPDFRef<TPDFBase>& object) { FElementList.Add(object.Get()); }
  // A null element is stored as a TPDFNull.
  void Add(std::nullptr_t) { AddNull(); }
  void Add(int32_t value);
  void Add(double value);
  void Add(float value) { Add(double(value)); }
  void Add(bool value);
  void Add(const QString& value);
  void Add(const char* value) { Add(QString::fromUtf8(value)); }
  void Add(TDoubleRange value);
  void Add(TPointF value);
  void Add(std::span<const double> values);
  void Add(std::span<const int32_t> values);
  void Add(std::span<const float> values);
  void Add(const QStringList& values);
  void AddBytes(std::vector<uint8_t> bytes);
  void AddName(std::string name);
  void AddNull();
  void AddReference(int32_t number, int32_t generation);

  // The element when it is of that class (a name counts as a string); null
  // otherwise. References are not resolved.
  bool TryGetArray(int32_t index, TPDFArray*& value) const;
  bool TryGetDictionary(int32_t index, TPDFDictionary*& value) const;
  bool TryGetString(int32_t index, TPDFString*& value) const;
  // A numeric element's value.
  bool TryGetSingle(int32_t index, float& value) const;
  // A numeric element's value; the invalid marker for any other element.
  float GetSingle(int32_t index) const;

  // The first element is a string or a name.
  bool IsString() const;
  // The raw values of the string elements joined, CR LF after each string
  // element that is not the last element; other elements skipped.
  std::string AsString() const;

  void Write(TPDFWriter& writer) const override;

 private:
  TPDFBaseList FElementList;
};

// --- Dictionaries --------------------------------------------------------

using TPDFDictionaryEntries = TPDFCustomReferencedObjectDictionary<std::string, TPDFBase>;
using TPDFQuadrilateralArray = std::vector<TPDFQuadrilateral>;

class TPDFDictionary : public TPDFBase {
 public:
  TPDFDictionary() = default;
  ~TPDFDictionary() override;
  TPDFBaseType GetObjectType() const override { return otDictionary; }

  int32_t Count() const noexcept { return FDictionary.Count(); }
  const TPDFDictionaryEntries& Entries() const noexcept { return FDictionary; }
  std::vector<std::string> Keys() const { return FDictionary.Keys(); }
  const TPDFEncryptionInfoPtr& EncryptionInfo() const noexcept { return FEncryptionInfo; }
  void SetEncryptionInfo(TPDFEncryptionInfoPtr value) { FEncryptionInfo = std::move(value); }
  // The stream whose dictionary this is (a plain link), or null.
  TPDFStream* StreamRef() const noexcept { return FStreamRef; }
  void SetStreamRef(TPDFStream* value) noexcept { FStreamRef = value; }

  // --- Virtual operations that reading and writing dictionaries refine ---
  // Replaces indirect references inside an array by the objects they name
  // (nothing here; a dictionary bound to a repository does it).
  virtual void ResolveReferences(TPDFArray* array) const;
  // The stream part after the dictionary, when StreamRef holds data.
  virtual void WriteStream(TPDFWriter& writer) const;
  // The value under a key, null when absent.
  virtual TPDFBase* GetObject(const std::string& key) const;
  // Stores a new indirect object made of bytes: not supported here.
  virtual void AddReference(const std::string& key, const std::vector<uint8_t>& data, bool skipIfNull);
  virtual bool TryGetArray(const std::string& key, TPDFArray*& value) const;

  // --- Storing ---
  // Stores an object (null becomes a new TPDFNull); storing the object the key
  // already holds changes nothing.
  void Add(const std::string& key, TPDFBase* value);
  void Add(const std::string& key, const TPDFRef<TPDFBase>& value) { Add(key, value.Get()); }
  void Add(const std::string& key, std::nullptr_t) { Add(key, static_cast<TPDFBase*>(nullptr)); }
  void SetValue(const std::string& key, TPDFBase* value) { Add(key, value); }
  void Remove(const std::string& key) { FDictionary.Remove(key); }
  void Clear() { FDictionary.Clear(); }

  void Add(const std::string& key, int32_t value);
  void Add(const std::string& key, int32_t value, int32_t defaultValue);
  void Add(const std::string& key, double value);
  void Add(const std::string& key, double value, double defaultValue);
  void Add(const std::string& key, float value) { Add(key, double(value)); }
  void Add(const std::string& key, bool value);
  void Add(const std::string& key, bool value, bool defaultValue);
  void Add(const std::string& key, const QString& value);
  void Add(const std::string& key, const QString& value, const QString& defaultValue);
  void Add(const std::string& key, const char* value) { Add(key, QString::fromUtf8(value)); }
  // A string whose bytes are the text in the given encoding (a conversion of
  // text to bytes, e.g. Windows-1252).
  void Add(const std::string& key, const QString& value, const std::function<std::string(const QString&)>& encoding);
  void Add(const std::string& key, const std::vector<uint8_t>& value);
  void AddBytes(const std::string& key, const std::vector<uint8_t>& value);
  void AddName(const std::string& key, const std::string& value, bool skipIfNull = true);
  void AddName(const std::string& key, TPDFRenderingIntent value);
  void AddDate(const std::string& key, TDateTime value);
  void AddReference(const std::string& key, int32_t number, int32_t generation);
  void Add(const std::string& key, std::span<const double> value, bool skipIfNull);
  void Add(const std::string& key, std::span<const int32_t> value);
  void Add(const std::string& key, const QStringList& value);
  void Add(const std::string& key, const TDoubleRanges& value);
  void Add(const std::string& key, TPointF value);
  void Add(const std::string& key, const TPointsF& value);
  void Add(const std::string& key, const TPDFRectangle& value, bool skipIfNull);
  void Add(const std::string& key, const TRectF& value, bool checkRect, bool skipIfNull);
  void Add(const std::string& key, const TRectF& value, const TRectF& defaultValue);
  void Add(const std::string& key, const TPDFTransformationMatrix& value, bool skipNullOrIdentity);
  void Add(const std::string& key, TPDFAnnotationLineEndingStyle start, TPDFAnnotationLineEndingStyle finish);
  void Add(const std::string& key, TPDFSignatureFlags value);
  void AddQuadrilateralArray(const TPDFQuadrilateralArray& value);

  // --- Reading ---
  bool Contains(const std::string& key) const { return FDictionary.ContainsKey(key); }
  // The stored value (references not resolved), null when absent.
  TPDFBase* GetValue(const std::string& key) const { return FDictionary.GetValue(key); }
  bool TryGetObject(const std::string& key, TPDFBase*& value) const;
  bool TryGetDictionary(const std::string& key, TPDFDictionary*& value) const;
  bool TryGetBoolean(const std::string& key, bool& value) const;
  // The raw bytes of a stored string or name.
  bool TryGetString(const std::string& key, std::string& value) const;
  bool TryGetTextString(const std::string& key, QString& value) const;
  // The Number of the stored value (for a reference the number it refers to).
  bool TryGetReference(const std::string& key, int32_t& value) const;
  bool TryGetStream(const std::string& key, TPDFStream*& value) const;

  TPDFArray* GetArray(const std::string& key) const;
  TPDFArray* GetArray(const std::string& key, const std::string& alternativeKey) const;
  TPDFDictionary* GetDictionary(const std::string& key) const;
  // The value as a stream (a dictionary's StreamRef counts); null when absent;
  // EPDFInvalidCastException for a value of another kind.
  TPDFStream* GetStream(const std::string& key) const;
  bool GetBoolean(const std::string& key, bool defaultValue) const;
  // A real value is rounded to the nearest integer, ties to even, and clamped
  // to the 32-bit range (NaN gives the default).
  int32_t GetInteger(const std::string& key, int32_t defaultValue = PDFInvalidValue) const;
  int32_t GetInteger(const std::string& key, const std::string& alternativeKey) const;
  int16_t GetSmallInt(const std::string& key, int16_t defaultValue) const;
  double GetDouble(const std::string& key, double defaultValue = PDFInvalidValue) const;
  double GetDouble(const std::string& key, const std::string& alternativeKey) const;
  std::vector<double> GetDoubleArray(const std::string& key) const;
  std::vector<double> CreateNumericList(const std::string& key) const { return GetDoubleArray(key); }
  std::vector<uint8_t> GetBytes(const std::string& key) const;
  // Bytes decoded as UTF-16BE after FE FF, else Windows-1252.
  QString GetString(const std::string& key) const;
  QString GetString(const std::string& key, const QString& defaultValue) const;
  // Bytes decoded as a PDF text string.
  QString GetTextString(const std::string& key) const;
  QString GetTextString(const std::string& key, const QString& defaultValue) const;
  // The date of a string value; PDFNullDate when absent or unreadable.
  TDateTime GetDate(const std::string& key) const;
  // [x1 y1 x2 y2] with Top and Bottom exchanged when Bottom > Top; the empty
  // rectangle for no array or fewer than four numbers.
  TRectF GetRectangle(const std::string& key) const;
  TRectF GetRectangle(const std::string& key, const TRectF& defaultValue) const;
  TPDFRectangle GetRectangleEx(const std::string& key) const;
  TPDFTransformationMatrix GetMatrix(const std::string& key) const;
  TPointsF GetPoints(const std::string& key) const;
  TPDFQuadrilateralArray GetQuadrilateralArray() const;
  TPDFRectangle GetPadding(const TPDFRectangle& bounds) const;
  TPDFRenderingIntent GetRenderingIntent(const std::string& key) const;
  TPDFSignatureFlags GetSignatureFlags(const std::string& key) const;
  bool TryGetLineEndingStyle(TPDFAnnotationLineEndingStyle& start, TPDFAnnotationLineEndingStyle& finish) const;
  void EnumKeys(const std::function<void(const std::string&)>& proc) const;

  // Parses a PDF date text ("D:YYYYMMDDHHmmSS", any time zone ignored); the
  // "D:" and the fields from the month on may be missing.
  static TDateTime ParseDate(std::string_view text);

  // "<<", the entries in insertion order, ">> ", then the stream part.
  void Write(TPDFWriter& writer) const override;

 private:
  TPDFEncryptionInfoPtr FEncryptionInfo;
  TPDFStream* FStreamRef = nullptr;
  TPDFDictionaryEntries FDictionary;
};

// --- Streams -------------------------------------------------------------

// What the streams of one opened file share with the table that read them:
// the table itself (cleared when the table goes, so a stream that outlives
// it decodes without indirect parameters) and the budget of decoded bytes
// of the whole document.
struct TPDFStreamOwner {
  TPDFCustomRepository* Repository = nullptr;
  // Decoded bytes the document may still produce (-1: no budget).
  int64_t DecodeBudget = -1;
  // Set once the budget is spent; streams then decode to empty data.
  bool BudgetSpent = false;
  // Called once, when the budget is spent (may be empty).
  std::function<void(const QString&)> OnMessage;
};
using TPDFStreamOwnerPtr = std::shared_ptr<TPDFStreamOwner>;

// The raw data are either owned or, for a stream read from a file, a range
// of the file's bytes (kept alive through the shared buffer, never copied).
// Setting new data drops the range and owns them.
class TPDFBaseStream : public TPDFBase {
 public:
  TPDFBaseStream() = default;
  explicit TPDFBaseStream(std::vector<uint8_t> data) : FData(std::move(data)) {}
  // A range of a shared buffer; a range outside the buffer is cut to it.
  TPDFBaseStream(TPDFSharedBytes source, int64_t offset, int64_t count);
  // The raw, still encoded data.
  std::span<const uint8_t> Data() const noexcept { return FSource ? FView : std::span<const uint8_t>(FData); }
  void SetData(std::vector<uint8_t> data) {
    FData = std::move(data);
    FSource.reset();
    FView = {};
  }
  // The buffer the raw data lie in when they are shared (null when owned).
  const TPDFSharedBytes& SharedSource() const noexcept { return FSource; }
  // A copy of the raw data.
  std::vector<uint8_t> RawCopy() const {
    const std::span<const uint8_t> data = Data();
    std::vector<uint8_t> copy(data.begin(), data.end());
    CheckSourceIntact();
    return copy;
  }
  // Raises EPDFSourceDamagedException when the shared buffer is a mapped
  // file that could not be read whole: what was read from Data() is not the
  // file's. Asked by every reader of Data() after reading.
  void CheckSourceIntact() const {
    if (FSource) FSource->CheckIntact();
  }

 protected:
  std::vector<uint8_t> FData;
  TPDFSharedBytes FSource;
  std::span<const uint8_t> FView;
};

class TPDFStream : public TPDFBaseStream {
 public:
  TPDFStream(std::vector<uint8_t> data, TPDFDictionary* dictionary, TPDFEncryptionInfoPtr encryptionInfo = nullptr);
  // The raw data are count bytes at offset in the shared buffer (not copied).
  TPDFStream(TPDFSharedBytes source, int64_t offset, int64_t count, TPDFDictionary* dictionary,
             TPDFEncryptionInfoPtr encryptionInfo = nullptr);
  ~TPDFStream() override;
  TPDFBaseType GetObjectType() const override { return otStream; }

  TPDFDictionary* Dictionary() const noexcept { return FDictionary.Get(); }
  // References the new dictionary and releases the old one; the dictionary's
  // StreamRef follows.
  void SetDictionary(TPDFDictionary* dictionary);
  const TPDFEncryptionInfoPtr& EncryptionInfo() const noexcept { return FEncryptionInfo; }
  void SetEncryptionInfo(TPDFEncryptionInfoPtr value) { FEncryptionInfo = std::move(value); }

  // The data deciphered for this object (number and generation) when an
  // encryption interface is set and the data is not empty; else the raw data.
  std::vector<uint8_t> DecryptedData() const;
  // The (deciphered) data run through the dictionary's filter chain; a
  // failure inside a filter gives empty data. Never changes the raw data.
  // Indirect "Filter", "DecodeParms" and "JBIG2Globals" are resolved through
  // the repository, or without one through the table that read the stream.
  // The first decoding of a stream read from a file counts against the
  // document's budget of decoded bytes; once that is spent, streams decode
  // to empty data.
  std::vector<uint8_t> UncompressData(bool decryptData = true, TPDFCustomRepository* repository = nullptr) const;
  // The same with a filter chain made before (PDFCreateStreamFilters),
  // reused for several decodings.
  std::vector<uint8_t> UncompressData(TPDFStreamFilters& filters, bool decryptData = true) const;
  std::vector<uint8_t> UncompressedData() const { return UncompressData(true); }
  std::vector<uint8_t> GetUncompressedData() const { return UncompressData(true); }
  // The raw data for a filter chain that passes them through unchanged and
  // without deciphering, counted against the budget as their first decoding
  // would be: empty when they do not fit in what is left of it, or when it
  // is spent and the stream was not decoded before.
  std::span<const uint8_t> CountedRawData() const;

  // The table that read the stream (shared link; null for a stream made in memory).
  const TPDFStreamOwnerPtr& Owner() const noexcept { return FOwner; }
  void SetOwner(TPDFStreamOwnerPtr value) { FOwner = std::move(value); }

  void Write(TPDFWriter& writer) const override;

 private:
  std::vector<uint8_t> CountDecoded(std::vector<uint8_t> data) const;
  // Counts a first decoding of `size` bytes; false when it spends the budget.
  bool CountDecodedSize(int64_t size) const;
  void SpendBudget() const;

  TPDFEncryptionInfoPtr FEncryptionInfo;
  TPDFRef<TPDFDictionary> FDictionary;
  TPDFStreamOwnerPtr FOwner;
  // The first decoding has been counted against the owner's budget.
  mutable bool FCounted = false;
  // The budget ran out at this stream: it stays empty, however often it is asked for.
  mutable bool FOverBudget = false;
};

// A dictionary of its own whose values are shared with the one it was made
// from (referenced, not copied).
class TPDFCustomProperties : public TPDFBase {
 public:
  explicit TPDFCustomProperties(const TPDFDictionary* dictionary);
  TPDFDictionary* Dictionary() const noexcept { return FDictionary.Get(); }
  void Write(TPDFWriter& writer) const override;

 private:
  TPDFRef<TPDFDictionary> FDictionary;
};

// Name tables of line-ending styles ("None", "Square", ...).
QString PDFLineEndingStyleName(TPDFAnnotationLineEndingStyle style);
TPDFAnnotationLineEndingStyle PDFLineEndingStyleFromName(std::string_view name);

}  // namespace pdf
