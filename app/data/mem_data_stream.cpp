// TMemData: the binary data-file format.
//
//   "Ver" + IEEE double version (written: 1.91)
//   int32 N, then N entries: int32 size, int16 type code, int16 name length L
//     (name bytes + terminator), L bytes of Windows-1252 name + NUL
//   records until the end, one value per entry:
//     string kinds: presence byte; when 1: int32 character count + characters
//     ordinal kinds: presence byte + exactly `size` value bytes
//     blob kinds:    int32 byte count + bytes
//
// Older streams: without "Ver" (version 0) ordinal values have no presence
// byte; below 1.85 a string is an int32 length followed by the characters;
// below 1.905 the size of a code-1 string counts its terminator.
//
// Every count and length read from a stream is checked against the bytes the
// stream still holds before anything is allocated for it; a stream that ends
// inside a record keeps the complete records before it and reports itself
// incomplete.

#include "app/data/mem_data.h"

#include "app/data/mem_data_values.h"
#include "platform/codepage/cp1252.h"

#include <QBuffer>
#include <QFile>
#include <QSaveFile>

#include <cstring>
#include <optional>

namespace orvo {

namespace {

constexpr double kWrittenVersion = 1.91;

QString InvalidStreamFormat() { return QStringLiteral("Invalid stream format"); }

// Sequential little-endian reads over the loaded bytes; a read that does not
// fit makes the cursor fail.
class TByteCursor {
 public:
  TByteCursor(const QByteArray& data) : FData(reinterpret_cast<const uint8_t*>(data.constData())), FSize(data.size()) {}
  qint64 Remaining() const { return FSize - FPos; }
  qint64 Pos() const { return FPos; }
  void Seek(qint64 pos) { FPos = pos; }
  bool AtEnd() const { return FPos >= FSize; }
  const uint8_t* Take(qint64 n) {
    if (n < 0 || n > Remaining()) return nullptr;
    const uint8_t* p = FData + FPos;
    FPos += n;
    return p;
  }
  template <typename T>
  std::optional<T> Read() {
    const uint8_t* p = Take(sizeof(T));
    if (!p) return std::nullopt;
    return memvalues::Load<T>(p);
  }

 private:
  const uint8_t* FData;
  qint64 FSize;
  qint64 FPos = 0;
};

enum TKind { kString, kOrdinal, kBlob };

TKind KindOf(TFieldType type) {
  if (IsStringType(type)) return kString;
  if (IsBlobType(type)) return kBlob;
  return kOrdinal;
}

// One entry of a stream's field table and the value it read last.
struct TFieldReader {
  QString FFieldName;
  int FFieldTypeNo = 0;
  TFieldType FDataType = ftUnknown;
  int32_t FStoredSize = 0;
  int FFieldSize = 0;  // string capacity in characters
  TField* FField = nullptr;
  TKind Kind = kOrdinal;
  // The last value: presence and bytes (characters of a string, one or two
  // bytes each, without terminator; the stored bytes of an ordinal).
  bool FHasValue = false;
  QByteArray Bytes;
  QByteArray BlobData;
};

}  // namespace

class TMemDataStreamReader {
 public:
  TMemDataStreamReader(TMemData& table, const QByteArray& data) : FMemData(table), FData(data), FCursor(data) {}

  // Reads signature and field table; false when the stream ends before they
  // are whole. A name length outside 0..255 raises "Invalid stream format".
  bool ReadHeader() {
    const uint8_t* sig = FCursor.Take(3);
    if (!sig) return false;
    if (std::memcmp(sig, "Ver", 3) != 0) {
      FCursor.Seek(0);
      FVerNo = 0;
    } else {
      const auto version = FCursor.Read<double>();
      if (!version) return false;
      FVerNo = *version >= 1 ? *version : 1;  // also a NaN
    }
    const auto count = FCursor.Read<int32_t>();
    // Each entry takes at least 8 bytes: a count the stream cannot hold is a cut stream.
    if (!count || *count < 0 || *count > FCursor.Remaining() / 8) return false;
    for (int32_t i = 0; i < *count; ++i) {
      const auto size = FCursor.Read<int32_t>();
      const auto code = FCursor.Read<int16_t>();
      const auto nameLength = FCursor.Read<int16_t>();
      if (!size || !code || !nameLength) return false;
      if (*nameLength < 0 || *nameLength > 255) throw EStreamFormatError(InvalidStreamFormat());
      const uint8_t* name = FCursor.Take(*nameLength);
      if (!name) return false;
      const void* nul = std::memchr(name, 0, size_t(*nameLength));
      const size_t n = nul ? size_t(static_cast<const uint8_t*>(nul) - name) : size_t(*nameLength);
      TFieldReader r;
      r.FFieldName = platform::Cp1252ToString(std::string_view(reinterpret_cast<const char*>(name), n));
      r.FFieldTypeNo = *code;
      r.FDataType = FieldTypeFromCode(*code);
      r.FStoredSize = *size;
      r.Kind = KindOf(r.FDataType);
      r.FFieldSize = *size;
      if (r.Kind == kString && FVerNo < 1.905 && r.FDataType == ftString) r.FFieldSize = *size - 1;
      if (r.FFieldSize < 0) r.FFieldSize = 0;
      TField* f = FMemData.FindField(r.FFieldName);
      r.FField = f && !f->IsComputed() ? f : nullptr;
      r.FHasValue = true;
      FReaders.push_back(std::move(r));
    }
    return true;
  }

  // Reads records until the end; true when the stream ended exactly after a record.
  bool LoadData(int& loaded) {
    if (FReaders.empty()) return FCursor.AtEnd();
    while (!FCursor.AtEnd()) {
      for (auto& r : FReaders)
        if (!ReadFieldValue(r)) return false;
      AppendRecord();
      ++loaded;
    }
    return true;
  }

  // Adds a field for every stored field the table lacks.
  void CreateFields() {
    for (const auto& r : FReaders) {
      if (r.FDataType == ftUnknown || FMemData.FindField(r.FFieldName) || r.FFieldName.isEmpty()) continue;
      FMemData.AddField(r.FFieldName, r.FDataType, r.Kind == kString ? std::max(r.FFieldSize, 1) : 0);
    }
  }

 private:
  // Reads `count` characters of `charWidth` bytes, keeping at most `capacity`
  // of them, up to the first NUL.
  bool ReadChars(TFieldReader& r, int64_t count, int charWidth, qint64 skipBefore = 0) {
    if (count < 0) return false;
    const uint8_t* p = FCursor.Take(skipBefore + count * charWidth);
    if (!p) return false;
    p += skipBefore;
    if (!r.FField) return true;
    int64_t keep = std::min<int64_t>(count, r.FFieldSize);
    for (int64_t i = 0; i < keep; ++i) {
      const bool zero = charWidth == 1 ? p[i] == 0 : (p[2 * i] == 0 && p[2 * i + 1] == 0);
      if (zero) {
        keep = i;
        break;
      }
    }
    r.Bytes = QByteArray(reinterpret_cast<const char*>(p), qsizetype(keep * charWidth));
    return true;
  }

  bool ReadFieldValue(TFieldReader& r) {
    r.Bytes.clear();
    r.BlobData.clear();
    switch (r.Kind) {
      case kBlob: {
        const auto length = FCursor.Read<int32_t>();
        if (!length || *length < 0) return false;
        const uint8_t* p = FCursor.Take(*length);
        if (!p) return false;
        r.FHasValue = *length > 0;
        if (r.FField) r.BlobData = QByteArray(reinterpret_cast<const char*>(p), *length);
        return true;
      }
      case kOrdinal: {
        r.FHasValue = true;
        if (FVerNo > 0) {
          const auto flag = FCursor.Read<uint8_t>();
          if (!flag) return false;
          r.FHasValue = *flag == 1;
        }
        const uint8_t* p = FCursor.Take(r.FStoredSize);
        if (!p) return false;
        if (r.FField) r.Bytes = QByteArray(reinterpret_cast<const char*>(p), r.FStoredSize);
        return true;
      }
      case kString: {
        const int charWidth = r.FDataType == ftWideString ? 2 : 1;
        if (FVerNo >= 1.85) {
          const auto flag = FCursor.Read<uint8_t>();
          if (!flag) return false;
          r.FHasValue = *flag == 1;
          if (!r.FHasValue) return true;
          const auto count = FCursor.Read<int32_t>();
          return count && ReadChars(r, *count, charWidth);
        }
        const auto length = FCursor.Read<int32_t>();
        if (!length || *length < 0) return false;
        r.FHasValue = *length > 1;
        if (charWidth == 1) return ReadChars(r, *length, 1);
        if (*length <= 1) return true;
        return ReadChars(r, *length, 2, 1);
      }
    }
    return false;
  }

  void AppendRecord() {
    TMemData::TRecordBuffer buffer;
    FMemData.InitBuffer(buffer);
    const int number = FMemData.StorageCount() + 1;
    TField* recId = FMemData.RecIdField();
    memvalues::EncodeSlot(ftInteger, 0, 4, QVariant(number), buffer.Values.data() + recId->FOffSet);
    for (const auto& r : FReaders) {
      TField* f = r.FField;
      if (!f) continue;
      if (f->IsBlob()) {
        if (r.Kind == kBlob) buffer.Blobs[size_t(f->FBlobIndex)] = r.BlobData;
        continue;
      }
      if (!r.FHasValue) continue;
      uint8_t* slot = buffer.Values.data() + f->FOffSet;
      slot[0] = 1;
      // The stored bytes over the field's own width; a string keeps at most
      // its declared size and its terminator.
      int width = f->FDataSize;
      if (f->FDataType == ftWideString) width = f->Size() * 2;
      else if (IsStringType(f->DataType())) width = f->Size();
      std::memcpy(slot + 1, r.Bytes.constData(), size_t(std::min<qsizetype>(r.Bytes.size(), width)));
    }
    FMemData.ApplyAutoInc(buffer.Values);
    FMemData.InsertStored(FMemData.StorageCount(), std::move(buffer));
  }

  TMemData& FMemData;
  const QByteArray& FData;
  TByteCursor FCursor;
  double FVerNo = -1;
  std::vector<TFieldReader> FReaders;
};

class TMemDataStreamWriter {
 public:
  explicit TMemDataStreamWriter(const TMemData& table) : FMemData(table) {}

  QByteArray SaveData() {
    Put("Ver", 3);
    PutValue(kWrittenVersion);
    for (const auto& f : FMemData.FFields)
      if (!f->IsComputed()) FFields.push_back(f.get());
    PutValue(int32_t(FFields.size()));
    for (const TField* f : FFields) {
      const bool isString = IsStringType(f->DataType());
      PutValue(int32_t(isString ? f->Size() : f->IsBlob() ? 0 : OrdinalWidth(f->DataType())));
      PutValue(int16_t(FieldTypeCode(f->DataType())));
      const std::string name = platform::StringToCp1252(f->FieldName());
      PutValue(int16_t(name.size() + 1));
      Put(name.data(), name.size());
      Put("", 1);
    }
    for (int rec = 0; rec < FMemData.StorageCount(); ++rec) {
      const std::vector<uint8_t>& values = FMemData.FValues[size_t(rec)];
      for (const TField* f : FFields) {
        if (f->IsBlob()) {
          const QByteArray& blob = FMemData.FBlobList[size_t(rec)][size_t(f->FBlobIndex)];
          PutValue(int32_t(blob.size()));
          FOut.append(blob);
          continue;
        }
        const uint8_t* slot = values.data() + f->FOffSet;
        const bool present = slot[0] == 1;
        if (IsStringType(f->DataType())) {
          PutValue(uint8_t(present ? 1 : 0));
          if (!present) continue;
          const int cw = f->DataType() == ftWideString ? 2 : 1;
          int32_t count = 0;
          while (count < f->Size() &&
                 !(slot[1 + count * cw] == 0 && (cw == 1 || slot[2 + count * cw] == 0)))
            ++count;
          PutValue(count);
          Put(slot + 1, size_t(count * cw));
        } else {
          PutValue(uint8_t(present ? 1 : 0));
          if (present) Put(slot + 1, size_t(f->FDataSize));
          else FOut.append(qsizetype(f->FDataSize), '\0');
        }
      }
    }
    return FOut;
  }

 private:
  void Put(const void* p, size_t n) { FOut.append(static_cast<const char*>(p), qsizetype(n)); }
  template <typename T>
  void PutValue(T v) {
    uint8_t b[sizeof(T)];
    memvalues::Store<T>(b, v);
    Put(b, sizeof b);
  }

  const TMemData& FMemData;
  std::vector<const TField*> FFields;
  QByteArray FOut;
};

// ---------------------------------------------------------------- table operations

QByteArray TMemData::SaveToBytes() {
  if (!FActive) return QByteArray();
  CheckBrowseMode();
  return TMemDataStreamWriter(*this).SaveData();
}

void TMemData::SaveToStream(QIODevice& stream) {
  if (!FActive) return;
  const QByteArray data = SaveToBytes();
  if (stream.write(data) != data.size())
    throw EMemFileError(QStringLiteral("Stream write error: %1").arg(stream.errorString()));
}

void TMemData::SaveToBinaryFile(const QString& fileName) {
  if (!FActive) return;
  const QByteArray data = SaveToBytes();
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly))
    throw EMemFileError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
  if (file.write(data) != data.size() || !file.commit())
    throw EMemFileError(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, file.errorString()));
}

TMemLoadResult TMemData::LoadFromBytes(const QByteArray& data) {
  TMemLoadResult result;
  struct Guard {
    TMemData* t;
    ~Guard() {
      t->FLoadFlag = false;
      t->EnableControls();
    }
  } guard{this};
  DisableControls();
  FLoadFlag = true;
  Close();
  Open();
  TMemDataStreamReader reader(*this, data);
  if (reader.ReadHeader()) result.Complete = reader.LoadData(result.RecordsLoaded);
  FLoadFlag = false;
  FillBookMarks();
  ApplySort();
  UpdateFilters();
  Notify(deLayoutChange);
  return result;
}

TMemLoadResult TMemData::LoadFromStream(QIODevice& stream) { return LoadFromBytes(stream.readAll()); }

TMemLoadResult TMemData::LoadFromBinaryFile(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EMemFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
  const QByteArray data = file.readAll();
  if (file.error() != QFileDevice::NoError)
    throw EMemFileError(QStringLiteral("Cannot read file \"%1\". %2").arg(fileName, file.errorString()));
  return LoadFromBytes(data);
}

void TMemData::CreateFieldsFromStream(QIODevice& stream) {
  Close();
  const QByteArray data = stream.readAll();
  TMemDataStreamReader reader(*this, data);
  reader.ReadHeader();
  reader.CreateFields();
}

void TMemData::CreateFieldsFromBinaryFile(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EMemFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
  CreateFieldsFromStream(file);
}

}  // namespace orvo
