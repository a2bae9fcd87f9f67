// TMemData: fields, record storage, cursor and the record protocol.

#include "app/data/mem_data.h"

#include "app/data/mem_data_values.h"
#include "platform/codepage/cp1252.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace orvo {

// ---------------------------------------------------------------- type table

namespace {

// Type codes 1..29 of the data format, in code order.
constexpr TFieldType kCodeTypes[] = {
    ftString,    ftSmallint, ftInteger,   ftWord,     ftBoolean,    ftFloat,       ftCurrency,
    ftBCD,       ftDate,     ftTime,      ftDateTime, ftAutoInc,    ftBlob,        ftMemo,
    ftGraphic,   ftFmtMemo,  ftParadoxOle, ftDBaseOle, ftTypedBinary, ftWideString, ftLargeint,
    ftGuid,      ftTimeStamp, ftFMTBcd,   ftWideMemo, ftLongWord,   ftShortint,    ftByte,
    ftExtended,
};

// The text is decoded as UTF-8 so that umlauts survive, and it must hold a %1 for arg to fill.
QString Msg(const char* text, const QString& arg) { return QString::fromUtf8(text).arg(arg); }

}  // namespace

// The code is the position in kCodeTypes plus one, so ftSmallint at position 1 gives 2. A type
// outside the table gives -1, which Open takes as the sign to refuse the field.
int FieldTypeCode(TFieldType type) {
  for (int i = 0; i < int(std::size(kCodeTypes)); ++i)
    if (kCodeTypes[i] == type) return i + 1;
  return -1;
}

// Counterpart of FieldTypeCode. A code outside 1..29 becomes ftUnknown instead of reading past the
// table, and Open later rejects a field of that type.
TFieldType FieldTypeFromCode(int code) {
  if (code < 1 || code > int(std::size(kCodeTypes))) return ftUnknown;
  return kCodeTypes[code - 1];
}

// A GUID counts as a string because its slot holds text, so it gets a text-sized slot in
// ComputeLayout and SetValue does not send it through ParseText.
bool IsStringType(TFieldType type) { return type == ftString || type == ftWideString || type == ftGuid; }

// These types live in a QByteArray of their own beside the record. They have no slot, no offset
// and no flag byte, so code that touches a field has to ask this first.
bool IsBlobType(TFieldType type) {
  switch (type) {
    case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo: case ftParadoxOle: case ftDBaseOle:
    case ftTypedBinary: case ftWideMemo:
      return true;
    default:
      return false;
  }
}

// Bytes of the value alone; ComputeLayout adds one more for the flag byte in front. Strings and
// blobs give 0 here, since string widths depend on the field's size and blobs take no room in the
// record.
int OrdinalWidth(TFieldType type) {
  switch (type) {
    case ftSmallint: case ftWord: case ftBoolean: return 2;
    case ftInteger: case ftDate: case ftTime: case ftAutoInc: case ftLongWord: return 4;
    case ftFloat: case ftCurrency: case ftDateTime: case ftLargeint: return 8;
    case ftBCD: case ftFMTBcd: return 34;
    case ftTimeStamp: return 16;
    case ftShortint: case ftByte: return 1;
    case ftExtended: return 10;
    default: return 0;
  }
}

// ---------------------------------------------------------------- fields

TField::TField(TMemData* dataSet, const QString& name, TFieldType type, int size, int index)
    : FDataSet(dataSet), FFieldName(name), FDataType(type), FSize(size), FIndex(index) {}

// A blob has no flag byte, so an empty one and a null one are the same thing. Other fields are
// null unless their first slot byte is 1. Without a current record the field also reads as null.
bool TField::IsNull() const {
  if (IsBlob()) {
    const QByteArray* blob = FDataSet->ReadBlob(this);
    return !blob || blob->isEmpty();
  }
  const uint8_t* slot = FDataSet->ReadSlot(this);
  return !slot || slot[0] != 1;
}

QVariant TField::Value() const {
  return FDataSet->SlotValue(this, IsBlob() ? nullptr : FDataSet->ReadSlot(this),
                             IsBlob() ? FDataSet->ReadBlob(this) : nullptr);
}

// Dates and times come out in ISO style and numbers with a point, whatever the system locale, so
// that ParseText can read the text back. Null gives an empty string.
QString TField::AsString() const {
  const QVariant v = Value();
  if (!v.isValid()) return QString();
  switch (FDataType) {
    case ftBoolean: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    // Fifteen significant digits hide the binary rounding of a double: 0.1 gives "0.1", where
    // seventeen digits would give 0.10000000000000001.
    case ftFloat: case ftCurrency: case ftExtended: return QString::number(v.toDouble(), 'g', 15);
    case ftDate: return v.toDate().toString(Qt::ISODate);
    case ftTime: return v.toTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    case ftDateTime: case ftTimeStamp: return v.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    default: break;
  }
  // Values that arrive as raw bytes are taken as Windows-1252 text; QVariant's own conversion
  // would read them as UTF-8 and damage umlauts.
  if (v.typeId() == QMetaType::QByteArray) return platform::Cp1252ToString(v.toByteArray().toStdString());
  return v.toString();
}

int32_t TField::AsInteger() const { return static_cast<int32_t>(AsLargeInt()); }

int64_t TField::AsLargeInt() const {
  const QVariant v = Value();
  if (!v.isValid()) return 0;
  // Doubles lose their fraction towards zero, so 2.9 gives 2 and -2.9 gives -2. The bounds are
  // tested before the cast because converting a double outside the 64-bit range is undefined in
  // C++; NaN and infinity give 0.
  if (v.typeId() == QMetaType::Double) {
    const double d = v.toDouble();
    if (!std::isfinite(d)) return 0;
    return d <= -9.2e18 ? INT64_MIN : d >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(d);
  }
  return v.toLongLong();
}

bool TField::AsBoolean() const {
  const QVariant v = Value();
  if (!v.isValid()) return false;
  // Text fields count as true only for "true" in any case or "1". This is narrower than what
  // ParseText accepts for a boolean field: "ja" stored in a text field reads as false.
  if (v.typeId() == QMetaType::QString) {
    const QString s = v.toString().trimmed();
    return s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1");
  }
  return v.toBool();
}

double TField::AsFloat() const {
  const QVariant v = Value();
  return v.isValid() ? v.toDouble() : 0.0;
}

QDateTime TField::AsDateTime() const {
  const QVariant v = Value();
  switch (v.typeId()) {
    case QMetaType::QDateTime: return v.toDateTime();
    case QMetaType::QDate: return v.toDate().startOfDay();
    // A time without a date gets 30 December 1899, day zero of OLE dates, so that the result is a
    // valid QDateTime.
    case QMetaType::QTime: return QDateTime(QDate(1899, 12, 30), v.toTime());
    case QMetaType::QString: return QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    default: return QDateTime();
  }
}

// For a field with a slot this is the whole data area behind the flag byte, always FDataSize bytes
// long. A shorter text therefore comes with the rest of its area.
QByteArray TField::AsBytes() const {
  if (IsBlob()) {
    const QByteArray* blob = FDataSet->ReadBlob(this);
    return blob ? *blob : QByteArray();
  }
  const uint8_t* slot = FDataSet->ReadSlot(this);
  if (!slot || slot[0] != 1) return QByteArray();
  return QByteArray(reinterpret_cast<const char*>(slot + 1), FDataSize);
}

namespace {

// Text given to a field that is not a string: its value, an invalid QVariant
// for an empty text, or nullopt when the text is no value of that type.
std::optional<QVariant> ParseText(TFieldType type, const QString& input) {
  // Only the test and the parsing use the trimmed text. Blank input means null, so typing spaces
  // into a number field clears it, while types without a parser here get the input back untrimmed.
  const QString text = input.trimmed();
  if (text.isEmpty()) return QVariant();
  bool ok = false;
  QVariant result;
  switch (type) {
    case ftSmallint: case ftInteger: case ftAutoInc: case ftLargeint: case ftShortint:
      result = text.toLongLong(&ok);
      break;
    case ftWord: case ftLongWord: case ftByte:
      result = text.toLongLong(&ok);
      break;
    case ftFloat: case ftCurrency: case ftExtended: {
      // The C format goes first and the system locale second. On a German system "1,5" fails the
      // first attempt and gives 1.5 in the second, but "1.234" already succeeds in the first and
      // means 1.234, not 1234.
      result = text.toDouble(&ok);
      if (!ok) result = QLocale::system().toDouble(text, &ok);
      break;
    }
    // Both English and German words are accepted in any case. The matches return directly since
    // there is no conversion whose success ok could report.
    case ftBoolean: {
      static const char* const trueTexts[] = {"true", "1", "yes", "ja", "wahr"};
      static const char* const falseTexts[] = {"false", "0", "no", "nein", "falsch"};
      for (const char* t : trueTexts)
        if (text.compare(QLatin1String(t), Qt::CaseInsensitive) == 0) return QVariant(true);
      for (const char* t : falseTexts)
        if (text.compare(QLatin1String(t), Qt::CaseInsensitive) == 0) return QVariant(false);
      return std::nullopt;
    }
    case ftDate: {
      const QDate d = QDate::fromString(text, Qt::ISODate);
      ok = d.isValid();
      result = d;
      break;
    }
    case ftTime: {
      QTime t = QTime::fromString(text, Qt::ISODateWithMs);
      ok = t.isValid();
      result = t;
      break;
    }
    case ftDateTime: case ftTimeStamp: {
      const QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
      ok = dt.isValid();
      result = dt;
      break;
    }
    default:
      return QVariant(input);
  }
  if (!ok) return std::nullopt;
  return result;
}

// An integer for an integer field must fit its width; a value that does not
// would be stored wrapped round.
bool IntegerInRange(TFieldType type, const QVariant& v) {
  // Null fits every type; otherwise a required 0 would be the only way to empty an integer field.
  if (!v.isValid() || v.isNull()) return true;
  int64_t lo, hi;
  switch (type) {
    case ftSmallint: lo = INT16_MIN; hi = INT16_MAX; break;
    case ftShortint: lo = INT8_MIN; hi = INT8_MAX; break;
    case ftInteger: case ftAutoInc: lo = INT32_MIN; hi = INT32_MAX; break;
    case ftWord: lo = 0; hi = UINT16_MAX; break;
    case ftByte: lo = 0; hi = UINT8_MAX; break;
    case ftLongWord: lo = 0; hi = UINT32_MAX; break;
    case ftLargeint: lo = INT64_MIN; hi = INT64_MAX; break;
    // Types without an integer range are not judged here and pass as they are.
    default: return true;
  }
  if (v.typeId() == QMetaType::Bool) return true;
  if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
    const double d = v.toDouble();
    // A double must be a whole number to enter an integer field: 3.0 passes, while 3.5 is refused
    // instead of being cut to 3.
    return std::isfinite(d) && d == std::trunc(d) && d >= double(lo) && d <= double(hi);
  }
  // Unsigned 64-bit values are compared as unsigned, since toLongLong would turn those above
  // INT64_MAX into negative numbers.
  if (v.typeId() == QMetaType::ULongLong) return v.toULongLong() <= uint64_t(hi);
  bool ok = false;
  const qlonglong n = v.toLongLong(&ok);
  return ok && n >= lo && n <= hi;
}

}  // namespace

// The typed setters and Clear all end here. The write permission, the text and the range are
// checked before anything is encoded, so a refused value leaves the record buffer as it was. The
// value stays in the buffer until Post stores it.
void TField::SetValue(const QVariant& value) {
  FDataSet->CheckWritable(this);
  QVariant v = value;
  // Text for a string or blob field goes to the encoder untouched. For the other types it is
  // parsed first, so the range check below sees a number and not its text.
  if (v.typeId() == QMetaType::QString && !IsBlob() && !IsStringType(FDataType)) {
    const auto parsed = ParseText(FDataType, v.toString());
    if (!parsed)
      throw EDatabaseError(QStringLiteral("'%1' ist kein gültiger Wert für das Feld '%2'").arg(v.toString(), DisplayLabel()));
    v = *parsed;
  }
  if (!IntegerInRange(FDataType, v))
    throw EDatabaseError(QStringLiteral("'%1' ist kein gültiger Wert für das Feld '%2'").arg(v.toString(), DisplayLabel()));
  if (IsBlob()) {
    *FDataSet->WriteBlob(this) = memvalues::EncodeBlob(FDataType, v);
  } else {
    memvalues::EncodeSlot(FDataType, FSize, FDataSize, v, FDataSet->WriteSlot(this));
  }
  // Listeners hear of the change only after the buffer holds the new value, so they can read it
  // back at once.
  FDataSet->FieldChanged();
}

void TField::SetAsString(const QString& value) { SetValue(QVariant(value)); }
void TField::SetAsInteger(int32_t value) { SetValue(QVariant(value)); }
void TField::SetAsLargeInt(int64_t value) { SetValue(QVariant(qint64(value))); }
void TField::SetAsBoolean(bool value) { SetValue(QVariant(value)); }
void TField::SetAsFloat(double value) { SetValue(QVariant(value)); }
void TField::SetAsDateTime(const QDateTime& value) { SetValue(QVariant(value)); }
void TField::SetAsBytes(const QByteArray& value) { SetValue(QVariant(value)); }
void TField::Clear() { SetValue(QVariant()); }

// ---------------------------------------------------------------- indexes

void TMemIndex::SetFieldName(const QString& value) {
  // The same name is skipped only when the field is already resolved. An index that still has a
  // name but no field goes through the lookup again.
  if (value.compare(FFieldName, Qt::CaseInsensitive) == 0 && (FField || value.isEmpty())) return;
  if (value.isEmpty()) {
    FFieldName.clear();
    FField = nullptr;
  } else {
    // FieldByName throws on an unknown name before any member has changed, so the index keeps its
    // old field. TMemIndexes::Add relies on that exception to drop its new entry.
    TField* field = FDataSet->FieldByName(value);
    FFieldName = field->FieldName();
    // A blob cannot serve as a key. The index keeps the name but has no field, and GetIndexByField
    // does not find it.
    FField = field->IsBlob() ? nullptr : field;
  }
  MarkDirty();
}

void TMemIndex::SetSortOptions(TSortOptions value) {
  if (value == FSortOptions) return;
  FSortOptions = value;
  MarkDirty();
}

// The returned pointer stays good when more indexes are added, since the vector holds unique_ptrs
// and only those move. It belongs to the collection and must not be deleted.
TMemIndex* TMemIndexes::Add(const QString& fieldName, TSortOptions options) {
  FItems.push_back(std::unique_ptr<TMemIndex>(new TMemIndex(FDataSet)));
  TMemIndex* index = FItems.back().get();
  index->FSortOptions = options;
  try {
    if (!fieldName.isEmpty()) index->SetFieldName(fieldName);
  } catch (...) {
    // An index with an unknown field name must not remain in the list half set up, so it is
    // removed before the exception goes on.
    FItems.pop_back();
    throw;
  }
  return index;
}

TMemIndex* TMemIndexes::GetIndexByField(const TField* field) const {
  if (!field) return nullptr;
  for (const auto& index : FItems)
    if (index->FField == field) return index.get();
  return nullptr;
}

void TMemIndexes::MarkAllDirty() {
  for (auto& index : FItems) index->MarkDirty();
}

// ---------------------------------------------------------------- table

TMemData::TMemData() : FIndexes(this) {
  // The automatic record number: calculated (never stored in a file), hidden,
  // numbered automatically, the last key of every sort.
  auto recId = std::unique_ptr<TField>(new TField(this, QStringLiteral("RecId"), ftInteger, 0, 0));
  recId->FCalculated = true;
  recId->FVisible = false;
  recId->FNeedAutoInc = true;
  FFields.push_back(std::move(recId));
  // The layout is computed even with RecId alone, so offsets and the record size are valid from
  // the start.
  ComputeLayout();
}

TMemData::~TMemData() = default;

TField* TMemData::AddField(const QString& name, TFieldType type, int size) {
  // A new field changes the offsets and the length of a record, and records already stored would
  // no longer match them.
  if (FActive) throw EDatabaseError(QStringLiteral("Operation bei geöffneter Datenmenge nicht ausführbar"));
  if (name.isEmpty() || FindField(name)) throw EDatabaseError(Msg("Doppelter Feldname '%1'", name));
  // A GUID is kept as text with braces: 32 hex digits, 4 hyphens and 2 braces make 38. Other
  // strings fall back to 20 characters when no size is given, and non-string types ignore the
  // size.
  if (type == ftGuid) size = 38;
  else if (IsStringType(type)) size = size > 0 ? size : 20;
  else size = 0;
  // FieldCount is read before the field is added, so it is the new field's own position; the first
  // field after RecId gets 1.
  auto field = std::unique_ptr<TField>(new TField(this, name, type, size, FieldCount()));
  field->FNeedAutoInc = type == ftAutoInc;
  FFields.push_back(std::move(field));
  ComputeLayout();
  return FFields.back().get();
}

// Takes over fields, flags, sort settings and indexes, but no records and no event handlers. other
// must be a different table, since this table's fields are dropped before other's are read.
void TMemData::CopyStructureFrom(const TMemData& other) {
  // AddField refuses to work on an open table, so closing comes first; unposted changes and the
  // records are lost here.
  Close();
  // Only RecId stays, as the constructor made it. The indexes are cleared right after because they
  // may point to fields that have just been destroyed.
  FFields.resize(1);
  FIndexes.Clear();
  for (int i = 1; i < other.FieldCount(); ++i) {
    const TField* src = other.Fields(i);
    TField* f = AddField(src->FieldName(), src->DataType(), src->Size());
    f->FCalculated = src->FCalculated;
    f->FVisible = src->FVisible;
    f->FReadOnly = src->FReadOnly;
    f->FRequired = src->FRequired;
    f->FDisplayLabel = src->FDisplayLabel;
    f->FLookup = src->FLookup;
    // The lookup table is shared and not copied. The pointer does not own it, so that table has to
    // outlive both users.
    f->FLookupDataSet = src->FLookupDataSet;
    f->FKeyFields = src->FKeyFields;
    f->FLookupKeyFields = src->FLookupKeyFields;
    f->FLookupResultField = src->FLookupResultField;
  }
  FReadOnly = other.FReadOnly;
  FSortOptions = other.FSortOptions;
  FSortedFields = other.FSortedFields;
  for (int i = 0; i < other.FIndexes.Count(); ++i)
    FIndexes.Add(other.FIndexes.Items(i)->FieldName(), other.FIndexes.Items(i)->SortOptions());
}

TField* TMemData::FindField(const QString& name) const {
  for (const auto& f : FFields)
    if (f->FFieldName.compare(name, Qt::CaseInsensitive) == 0) return f.get();
  return nullptr;
}

TField* TMemData::FieldByName(const QString& name) const {
  TField* f = FindField(name);
  if (!f) throw EDatabaseError(Msg("Das Feld '%1' wurde nicht gefunden", name));
  return f;
}

// Gives each non-blob field a flag byte plus its data, one after the other. RecId takes bytes 0 to
// 4; a string of size 20 then starts at 5 and takes 1 + 21 bytes, so the next field starts at 27.
// Blobs are numbered on their own and use no bytes here.
void TMemData::ComputeLayout() {
  FDataFields.clear();
  FBlobFields.clear();
  int offset = 0;
  for (auto& f : FFields) {
    if (f->IsBlob()) {
      f->FOffSet = -1;
      f->FDataSize = 0;
      f->FBlobIndex = static_cast<int>(FBlobFields.size());
      FBlobFields.push_back(f.get());
      continue;
    }
    f->FBlobIndex = -1;
    // Wide strings need two bytes per character, and one character more than the size: size 20
    // gives 42 bytes.
    if (f->FDataType == ftWideString) f->FDataSize = (f->FSize + 1) * 2;
    else if (IsStringType(f->FDataType)) f->FDataSize = f->FSize + 1;
    else f->FDataSize = OrdinalWidth(f->FDataType);
    f->FOffSet = offset;
    offset += f->FDataSize + 1;
    FDataFields.push_back(f.get());
  }
  FValuesSize = offset;
}

// FValues, FBookMarks and FBlobList run in parallel, one entry per record, and have to be emptied
// together. The filter list goes too because it holds positions in them.
void TMemData::ClearStorage() {
  FValues.clear();
  FBookMarks.clear();
  FBlobList.clear();
  FFilterList.clear();
  FEditBuffer = TRecordBuffer();
  FCurVisible = -1;
  FBof = FEof = true;
}

// ---- state

void TMemData::Open() {
  if (FActive) return;
  Fire(BeforeOpen);
  // The types are checked before the table becomes active, so a refused field leaves it closed.
  for (const auto& f : FFields)
    if (FieldTypeCode(f->FDataType) < 0)
      throw EDatabaseError(Msg("Unsupported field type: %1", f->FFieldName));
  ComputeLayout();
  ClearStorage();
  FLastBookmark = 0;
  // Opening restarts the automatic numbers at 1, just as bookmarks start again from 0.
  for (auto& f : FFields) {
    f->FNextAutoIncValue = 1;
    f->FAutoIncEnabled = true;
  }
  // This has to come before sorting and filtering: UpdateFilters returns at once on a table that
  // is not active.
  FActive = true;
  FState = dsBrowse;
  // Indexes are bound again by name because fields may have been added or replaced while the table
  // was closed. A name that no longer exists leaves the index without a field instead of making
  // the opening fail.
  for (auto& index : FIndexes.FItems) {
    TField* f = index->FFieldName.isEmpty() ? nullptr : FindField(index->FFieldName);
    index->FField = f && !f->IsBlob() ? f : nullptr;
    index->MarkDirty();
  }
  ApplySort();
  UpdateFilters();
  // The embedded records, after every opening that is not part of a load.
  if (!FLoadFlag && FPersistent.FOption == poActive && FPersistent.HasData()) FPersistent.LoadData();
  Fire(AfterOpen);
  Notify(deLayoutChange);
}

void TMemData::Close() {
  if (!FActive) return;
  // Closing discards a record being edited, whereas moving the cursor posts it. Call Post before
  // Close when the change has to stay.
  if (FState == dsEdit || FState == dsInsert) Cancel();
  Fire(BeforeClose);
  ClearStorage();
  FSortedField = nullptr;
  FSortingInfos.clear();
  FIndexes.MarkAllDirty();
  FLastBookmark = 0;
  FActive = false;
  FState = dsInactive;
  FIsFiltered = false;
  Fire(AfterClose);
  Notify(deLayoutChange);
}

void TMemData::CheckActive() const {
  if (!FActive) throw EDatabaseError(QStringLiteral("Operation bei geschlossener Datenmenge nicht ausführbar"));
}

void TMemData::CheckCanModify() const {
  if (!CanModify())
    throw EDatabaseError(QStringLiteral("Datenmenge kann nicht verändert werden, sie ist schreibgeschützt"));
}

// Most events are silent while a load runs, so handlers do not react to every record read. Callers
// pass evenWhileLoading for the events that must come through all the same.
void TMemData::Fire(const std::function<void(TMemData&)>& event, bool evenWhileLoading) {
  if (event && (evenWhileLoading || !FLoadFlag)) event(*this);
}

void TMemData::Notify(TDataEvent event) {
  if (FDisableCount > 0) {
    // While notifications are held back, the kind of event is not remembered. Any number of them
    // ends as one deLayoutChange from EnableControls.
    FPendingLayout = true;
    return;
  }
  // The list is copied so that a listener may add or remove listeners while it is being called.
  // One removed during the round can still be called once more in that round.
  const auto listeners = FListeners;
  for (const auto& l : listeners) l.second(event);
}

void TMemData::EnableControls() {
  // Calls nest: only the one that brings the counter back to zero sends the held-back
  // notification. A surplus call is ignored, so the counter never goes below zero.
  if (FDisableCount == 0) return;
  if (--FDisableCount == 0 && FPendingLayout) {
    FPendingLayout = false;
    Notify(deLayoutChange);
  }
}

int TMemData::AddChangeListener(std::function<void(TDataEvent)> listener) {
  FListeners.emplace_back(FNextListenerId, std::move(listener));
  return FNextListenerId++;
}

void TMemData::RemoveChangeListener(int id) {
  FListeners.erase(std::remove_if(FListeners.begin(), FListeners.end(),
                                  [id](const auto& l) { return l.first == id; }),
                   FListeners.end());
}

// ---- visible records

int TMemData::RecordCount() const {
  // Counts the visible records, not the stored ones; code that walks FValues needs StorageCount.
  if (!FActive) return 0;
  return FIsFiltered ? static_cast<int>(FFilterList.size()) : StorageCount();
}

// With a filter list of {1, 4, 7}, visible row 1 is stored record 4. Without a filter both numbers
// are the same. Rows outside the range give -1, which callers must test before indexing.
int TMemData::VisibleToStorage(int visible) const {
  if (visible < 0 || visible >= RecordCount()) return -1;
  return FIsFiltered ? FFilterList[static_cast<size_t>(visible)] : visible;
}

int TMemData::StorageToVisible(int storage) const {
  if (!FIsFiltered) return storage >= 0 && storage < StorageCount() ? storage : -1;
  // The binary search needs the filter list in ascending order, which the code that inserts,
  // deletes or moves records has to keep. With {1, 4, 7}, record 7 is visible row 2 and record 5
  // gives -1.
  auto it = std::lower_bound(FFilterList.begin(), FFilterList.end(), storage);
  return it != FFilterList.end() && *it == storage ? static_cast<int>(it - FFilterList.begin()) : -1;
}

int TMemData::CurrentStorageIndex() const { return VisibleToStorage(FCurVisible); }

// Counts from 1, and 0 means closed or empty. A cursor that stands on no record although there are
// some is reported as 1.
int TMemData::RecNo() const {
  if (!FActive || RecordCount() == 0) return 0;
  return FCurVisible < 0 ? 1 : FCurVisible + 1;
}

// ---- field access

bool TMemData::CurrentRecordData(const std::vector<uint8_t>*& values, const std::vector<QByteArray>*& blobs) const {
  // The state decides which record a field reads: the edit buffer, the calculation buffer, the
  // record under the filter test or the stored record at the cursor. The pointers lead straight
  // into that storage and are good only until it changes.
  values = nullptr;
  blobs = nullptr;
  switch (FState) {
    case dsEdit: case dsInsert:
      values = &FEditBuffer.Values;
      blobs = &FEditBuffer.Blobs;
      break;
    case dsCalcFields:
      values = &FCalcBuffer.Values;
      blobs = &FCalcBuffer.Blobs;
      break;
    case dsFilter:
      values = &FValues[static_cast<size_t>(FFilterRecord)];
      blobs = &FBlobList[static_cast<size_t>(FFilterRecord)];
      break;
    case dsBrowse: {
      const int idx = CurrentStorageIndex();
      if (idx >= 0) {
        values = &FValues[static_cast<size_t>(idx)];
        blobs = &FBlobList[static_cast<size_t>(idx)];
      }
      break;
    }
    default: break;
  }
  return values != nullptr;
}

// A computed field read outside the calculation gets the record's values
// with the calculation run over them.
static bool NeedsCalculation(const TField* field, TDataSetState state) {
  // RecId is marked as calculated but its number is stored in the record, so index 0 is left out.
  return field->IsComputed() && field->Index() != 0 && state != dsCalcFields;
}

const uint8_t* TMemData::ReadSlot(const TField* field) const {
  if (field->FOffSet < 0) return nullptr;
  const std::vector<uint8_t>* values;
  const std::vector<QByteArray>* blobs;
  if (!CurrentRecordData(values, blobs)) return nullptr;
  // The values now point into the one shared calculation buffer. The next calculation overwrites
  // it, so the slot must be used before another computed field is read.
  if (NeedsCalculation(field, FState)) values = &ComputeFields(*values, *blobs)->Values;
  return values->data() + field->FOffSet;
}

const QByteArray* TMemData::ReadBlob(const TField* field) const {
  if (field->FBlobIndex < 0) return nullptr;
  const std::vector<uint8_t>* values;
  const std::vector<QByteArray>* blobs;
  if (!CurrentRecordData(values, blobs)) return nullptr;
  if (NeedsCalculation(field, FState)) blobs = &ComputeFields(*values, *blobs)->Blobs;
  return &(*blobs)[static_cast<size_t>(field->FBlobIndex)];
}

bool TMemData::HasComputedFields() const {
  for (size_t i = 1; i < FFields.size(); ++i)
    if (FFields[i]->IsComputed()) return true;
  return false;
}

const TMemData::TRecordBuffer* TMemData::ComputeFields(const std::vector<uint8_t>& values,
                                                        const std::vector<QByteArray>& blobs) const {
  // Inside a calculation every read goes to the calculation's own buffer.
  if (FCalculating) return &FCalcBuffer;
  // To callers a calculation only reads, yet it switches the state for a while and hands the table
  // to the handler, so const is cast away here.
  auto* self = const_cast<TMemData*>(this);
  // The calculation works on a copy, so what lookups and the handler write never reaches the
  // stored record or the edit buffer.
  FCalcBuffer.Values = values;
  FCalcBuffer.Blobs = blobs;
  // The computed fields start null, RecId keeps its number.
  for (size_t i = 1; i < FFields.size(); ++i) {
    const TField* f = FFields[i].get();
    if (!f->IsComputed()) continue;
    if (f->FBlobIndex >= 0) {
      FCalcBuffer.Blobs[size_t(f->FBlobIndex)].clear();
    } else {
      // One byte more than the data size clears the flag byte as well, and that byte is what makes
      // the field null.
      std::fill_n(FCalcBuffer.Values.begin() + f->FOffSet, f->FDataSize + 1, uint8_t(0));
    }
  }
  // The destructor puts the state back even when a lookup or OnCalcFields throws; otherwise the
  // table would go on reading from the calculation buffer.
  struct TRestore {
    TMemData* t;
    TDataSetState state;
    ~TRestore() {
      t->FState = state;
      t->FCalculating = false;
    }
  } restore{self, FState};
  // From here on, reading and writing a field of this table means the calculation buffer. That is
  // how the handler can set fields although the table is not in edit state.
  self->FState = dsCalcFields;
  FCalculating = true;
  for (size_t i = 1; i < FFields.size(); ++i) {
    TField* f = FFields[i].get();
    // A lookup without a table, into this same table or into a closed one is skipped, and the
    // field stays null.
    if (!f->FLookup || !f->FLookupDataSet || f->FLookupDataSet == this || !f->FLookupDataSet->Active()) continue;
    const QStringList keys = f->FKeyFields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (keys.isEmpty()) continue;
    QVariantList keyValues;
    bool anyNull = false;
    for (const QString& k : keys) {
      // Keys are read from the calculation buffer in field order. A key that is itself a lookup
      // field therefore has its value only when it stands before this field.
      const TField* kf = FindField(k.trimmed());
      const QVariant v = kf ? kf->Value() : QVariant();
      anyNull = anyNull || !v.isValid();
      keyValues << v;
    }
    // A key that is null or does not exist has nothing to look up, so the result stays null.
    if (anyNull) continue;
    const QVariant result = f->FLookupDataSet->Lookup(
        f->FLookupKeyFields, keys.size() == 1 ? keyValues.front() : QVariant(keyValues), f->FLookupResultField);
    if (!result.isValid()) continue;
    if (f->FBlobIndex >= 0) {
      FCalcBuffer.Blobs[size_t(f->FBlobIndex)] = memvalues::EncodeBlob(f->FDataType, result);
    } else {
      memvalues::EncodeSlot(f->FDataType, f->FSize, f->FDataSize, result, FCalcBuffer.Values.data() + f->FOffSet);
    }
  }
  // The handler runs after the lookups, so it can use their results and may also overwrite them.
  if (OnCalcFields) OnCalcFields(*self);
  return &FCalcBuffer;
}

void TMemData::CheckWritable(const TField* field) const {
  // The calculation sets the computed fields of its own buffer.
  if (FState == dsCalcFields) return;
  if (FState != dsEdit && FState != dsInsert)
    throw EDatabaseError(QStringLiteral("Datenmenge weder im Editier- noch im Einfügemodus"));
  // The field's read-only flag is waived during a load; otherwise a stored table could not fill
  // its own read-only fields.
  if (field->FReadOnly && !FLoadFlag)
    throw EDatabaseError(Msg("Feld '%1' kann nicht verändert werden", field->DisplayLabel()));
}

uint8_t* TMemData::WriteSlot(const TField* field) {
  return (FState == dsCalcFields ? FCalcBuffer : FEditBuffer).Values.data() + field->FOffSet;
}

QByteArray* TMemData::WriteBlob(const TField* field) {
  TRecordBuffer& buffer = FState == dsCalcFields ? FCalcBuffer : FEditBuffer;
  // Notes which blobs were written since editing began; StartInsert and DoEdit reset the marks.
  // Writes inside a calculation do not count, as they never reach the record.
  if (FState != dsCalcFields && size_t(field->FBlobIndex) < FModifiedBlobs.size())
    FModifiedBlobs[size_t(field->FBlobIndex)] = true;
  return &buffer.Blobs[static_cast<size_t>(field->FBlobIndex)];
}

void TMemData::FieldChanged() {
  // A calculation runs while somebody reads. If it notified listeners, one that reads the field
  // again in response would start the next calculation.
  if (FState != dsCalcFields) Notify(deRecordChange);
}

QVariant TMemData::SlotValue(const TField* field, const uint8_t* slot, const QByteArray* blob) const {
  if (field->IsBlob()) {
    if (!blob || blob->isEmpty()) return QVariant();
    return memvalues::DecodeBlob(field->FDataType, *blob);
  }
  if (!slot || slot[0] != 1) return QVariant();
  return memvalues::DecodeSlot(field->FDataType, field->FDataSize, slot);
}

// Reads a cell of any visible row without moving the cursor, so no scroll events fire and a
// pending edit stays pending. A field of another table or a row out of range gives an invalid
// value.
QVariant TMemData::VisibleValue(int row, const TField* field) const {
  if (!field || field->FDataSet != this) return QVariant();
  const std::vector<uint8_t>* values = nullptr;
  const std::vector<QByteArray>* blobs = nullptr;
  // The row being edited shows its unposted values. A record being inserted has no row yet, so in
  // that state the rows show stored records only.
  if (FState == dsEdit && row == FCurVisible) {
    values = &FEditBuffer.Values;
    blobs = &FEditBuffer.Blobs;
  } else {
    const int idx = VisibleToStorage(row);
    if (idx < 0) return QVariant();
    values = &FValues[size_t(idx)];
    blobs = &FBlobList[size_t(idx)];
  }
  if (NeedsCalculation(field, FState)) {
    const TRecordBuffer* calc = ComputeFields(*values, *blobs);
    values = &calc->Values;
    blobs = &calc->Blobs;
  }
  return SlotValue(field, field->IsBlob() ? nullptr : values->data() + field->FOffSet,
                   field->IsBlob() ? &(*blobs)[size_t(field->FBlobIndex)] : nullptr);
}

// ---- navigation

void TMemData::DoScroll(int newVisible) {
  // Scroll events also fire during a load, unlike most others.
  Fire(BeforeScroll, true);
  FCurVisible = newVisible;
  Fire(AfterScroll, true);
  Notify(deDataSetScroll);
}

void TMemData::First() {
  CheckActive();
  // Moving posts a pending edit first. If Post throws, the exception leaves this method before the
  // cursor has moved, and the other navigation methods work the same way.
  CheckBrowseMode();
  DoScroll(RecordCount() > 0 ? 0 : -1);
  FBof = true;
  FEof = RecordCount() == 0;
}

void TMemData::Last() {
  CheckActive();
  CheckBrowseMode();
  // On an empty table this passes -1, which is the position for no record.
  DoScroll(RecordCount() - 1);
  FEof = true;
  FBof = RecordCount() == 0;
}

void TMemData::Next() {
  CheckActive();
  CheckBrowseMode();
  if (FCurVisible + 1 < RecordCount()) {
    DoScroll(FCurVisible + 1);
    FBof = FEof = false;
  } else {
    // The end is reported only by a Next that cannot move. With three records, two calls after
    // First reach the last one and the third sets FEof, so a loop that runs until the end also
    // handles the last record.
    FEof = true;
    if (RecordCount() > 0) FBof = false;
  }
}

void TMemData::Prior() {
  CheckActive();
  CheckBrowseMode();
  if (FCurVisible > 0) {
    DoScroll(FCurVisible - 1);
    FBof = FEof = false;
  } else {
    FBof = true;
    if (RecordCount() > 0) FEof = false;
  }
}

void TMemData::SetRecNo(int value) {
  // Numbers outside 1..RecordCount are ignored without an error, and a pending edit is not posted
  // for them.
  if (!FActive || value < 1 || value > RecordCount()) return;
  CheckBrowseMode();
  if (value == RecNo() && FCurVisible >= 0) return;
  DoScroll(value - 1);
  FBof = FEof = false;
}

// ---- editing

void TMemData::InitBuffer(TRecordBuffer& buffer) const {
  // Zero bytes mean that every flag byte is 0, so a new record starts with all its fields null.
  buffer.Values.assign(static_cast<size_t>(FValuesSize), 0);
  buffer.Blobs.assign(FBlobFields.size(), QByteArray());
}

void TMemData::CheckBrowseMode() {
  if (FState == dsEdit || FState == dsInsert) Post();
}

void TMemData::StartInsert(bool append) {
  CheckActive();
  CheckBrowseMode();
  CheckCanModify();
  Fire(BeforeInsert);
  InitBuffer(FEditBuffer);
  ++FEditSerial;
  FModifiedBlobs.assign(FBlobFields.size(), false);
  TField* recId = RecIdField();
  uint8_t* slot = FEditBuffer.Values.data() + recId->FOffSet;
  // The next record number is shown but not used up; the counter moves on in ApplyAutoInc when the
  // record is posted. A cancelled insert therefore leaves no gap.
  memvalues::EncodeSlot(ftInteger, 0, 4, QVariant(recId->FNextAutoIncValue), slot);
  // In an empty table there is nothing to insert before, so Insert acts like Append.
  FInsertAppend = append || RecordCount() == 0;
  FInsertVisible = FInsertAppend ? RecordCount() : std::max(FCurVisible, 0);
  // The state is set before OnNewRecord fires because CheckWritable would otherwise refuse the
  // default values the handler sets.
  FState = dsInsert;
  Fire(OnNewRecord);
  Fire(AfterInsert);
  Notify(deRecordChange);
}

void TMemData::Append() { StartInsert(true); }
void TMemData::Insert() { StartInsert(false); }

void TMemData::Edit() {
  CheckActive();
  if (FState == dsEdit || FState == dsInsert) return;
  // An empty table has no record to edit, so a new one is started instead.
  if (RecordCount() == 0) {
    Append();
    return;
  }
  RunWithErrorEvent([this] { DoEdit(); }, OnEditError);
}

void TMemData::DoEdit() {
  CheckCanModify();
  Fire(BeforeEdit, true);
  if (FCurVisible < 0) FCurVisible = 0;
  const size_t idx = static_cast<size_t>(CurrentStorageIndex());
  // Editing works on a copy. The stored record stays as it is until Post, and Cancel only has to
  // throw the copy away.
  FEditBuffer.Values = FValues[idx];
  FEditBuffer.Blobs = FBlobList[idx];
  ++FEditSerial;
  FModifiedBlobs.assign(FBlobFields.size(), false);
  FState = dsEdit;
  Fire(AfterEdit, true);
  Notify(deRecordChange);
}

// Runs the operation until it succeeds or the handler gives up. An action other than daFail and
// daAbort runs it again, so the operation must leave the table in a state from which it can be
// repeated.
void TMemData::RunWithErrorEvent(const std::function<void()>& operation,
                                 const std::function<void(TMemData&, const EDatabaseError&, TDataAction&)>& event) {
  for (;;) {
    try {
      operation();
      return;
    } catch (const EAbort&) {
      // An abort is already a decision to stop, so it passes through without asking the handler.
      throw;
    } catch (const EDatabaseError& e) {
      if (!event) throw;
      TDataAction action = daFail;
      event(*this, e, action);
      if (action == daFail) throw;
      if (action == daAbort) throw EAbort();
    }
  }
}

void TMemData::ApplyAutoInc(std::vector<uint8_t>& values) {
  // The next number stops at the largest 32-bit value instead of wrapping.
  auto advance = [](int32_t value) { return value < INT32_MAX ? value + 1 : INT32_MAX; };
  for (TField* f : FDataFields) {
    if (!f->FNeedAutoInc || !f->FAutoIncEnabled) continue;
    uint8_t* slot = values.data() + f->FOffSet;
    const int32_t value = memvalues::Load<int32_t>(slot + 1);
    const bool present = slot[0] == 1;
    // With 5 as the next number, a record that brings 8 keeps it and the next becomes 9. One that
    // brings 3 gets 5 instead, and the next becomes 6. During a load the 3 is kept, so saved
    // numbers do not change.
    if (present && (value >= f->FNextAutoIncValue || FLoadFlag)) {
      if (value >= f->FNextAutoIncValue) f->FNextAutoIncValue = advance(value);
    } else {
      memvalues::EncodeSlot(ftInteger, 0, 4, QVariant(f->FNextAutoIncValue), slot);
      f->FNextAutoIncValue = advance(f->FNextAutoIncValue);
    }
  }
}

// Inserts into the three parallel lists at the same position and gives the record a fresh
// bookmark. The filter list is not adjusted here; the caller has to shift its entries.
void TMemData::InsertStored(int pos, TRecordBuffer&& buffer) {
  FValues.insert(FValues.begin() + pos, std::move(buffer.Values));
  FBookMarks.insert(FBookMarks.begin() + pos, ++FLastBookmark);
  FBlobList.insert(FBlobList.begin() + pos, std::move(buffer.Blobs));
  FIndexes.MarkAllDirty();
}

void TMemData::Post() {
  if (FState != dsEdit && FState != dsInsert) return;
  RunWithErrorEvent([this] { DoPost(); }, OnPostError);
}

void TMemData::DoPost() {
  if (FState != dsEdit && FState != dsInsert) return;
  // Required fields are tested before BeforePost fires, so that handler cannot supply a missing
  // value. The exception leaves the buffer and the state alone, and the user can fill in the field
  // and post again.
  for (const auto& f : FFields) {
    if (!f->FRequired || f->IsComputed()) continue;
    const bool isNull = f->IsBlob() ? FEditBuffer.Blobs[size_t(f->FBlobIndex)].isEmpty()
                                    : FEditBuffer.Values[size_t(f->FOffSet)] != 1;
    if (isNull) throw EDatabaseError(Msg("Feld '%1' muss einen Wert haben", f->DisplayLabel()));
  }
  Fire(BeforePost);
  FSaveChanges = true;
  int idx;
  if (FState == dsEdit) {
    idx = CurrentStorageIndex();
    // The comparison has to come before the buffer is moved into storage, because it needs the old
    // values. If the sort keys are equal, the record keeps its place and no sorting is needed.
    const bool mayMove = FSortedField && CompareRecordWithBuffer(idx, FEditBuffer.Values, FSortingInfos) != 0;
    FValues[size_t(idx)] = std::move(FEditBuffer.Values);
    FBlobList[size_t(idx)] = std::move(FEditBuffer.Blobs);
    FState = dsBrowse;
    if (mayMove) {
      FIndexes.MarkAllDirty();
      KeepInOrder(idx);
      // KeepInOrder may have moved the record, so its position is read again from the cursor for
      // the filter test below.
      idx = CurrentStorageIndex();
    } else {
      IndexRecordEdited(idx);
    }
  } else {
    ApplyAutoInc(FEditBuffer.Values);
    // An insert takes the stored position of the visible row it was started on, and an append goes
    // to the very end, behind hidden records too.
    idx = FInsertAppend ? StorageCount() : VisibleToStorage(FInsertVisible);
    if (idx < 0) idx = StorageCount();
    InsertStored(idx, std::move(FEditBuffer));
    if (FIsFiltered) {
      // The new record joins the visible records where it was inserted.
      for (int& e : FFilterList)
        if (e >= idx) ++e;
      // With {1, 4, 7} and an insert at visible row 1, the record is stored at 4. The entries have
      // just been shifted to {1, 5, 8}, and adding 4 gives {1, 4, 5, 8}, still ascending.
      const auto vpos = std::min(static_cast<size_t>(FInsertVisible), FFilterList.size());
      FFilterList.insert(FFilterList.begin() + static_cast<std::ptrdiff_t>(vpos), idx);
      FCurVisible = static_cast<int>(vpos);
    } else {
      FCurVisible = idx;
    }
    FState = dsBrowse;
    KeepInOrder(idx);
    idx = CurrentStorageIndex();
  }
  FEditBuffer = TRecordBuffer();
  FBof = FEof = false;
  // A record the filter no longer accepts leaves the visible records.
  if (FIsFiltered && idx >= 0 && !AcceptRecord(idx)) {
    // The record only leaves the view and stays stored. The cursor then stands on the record that
    // followed it, or on the last one.
    FFilterList.erase(FFilterList.begin() + FCurVisible);
    if (FCurVisible >= RecordCount()) FCurVisible = RecordCount() - 1;
  }
  Fire(AfterPost);
  Notify(deLayoutChange);
}

void TMemData::Cancel() {
  if (FState != dsEdit && FState != dsInsert) return;
  Fire(BeforeCancel, true);
  // A new record was never in storage and StartInsert did not move the cursor, so dropping the
  // buffer returns to the record that was current before.
  FEditBuffer = TRecordBuffer();
  FState = dsBrowse;
  Fire(AfterCancel);
  Notify(deRecordChange);
}

void TMemData::Delete() {
  CheckActive();
  // A record still being inserted is not stored yet, so deleting it means cancelling.
  if (FState == dsInsert) {
    Cancel();
    return;
  }
  if (RecordCount() == 0) throw EDatabaseError(QStringLiteral("Operation bei leerer Datenmenge nicht ausführbar"));
  RunWithErrorEvent([this] { DoDelete(); }, OnDeleteError);
}

void TMemData::DoDelete() {
  CheckCanModify();
  // Changes to a record that is about to go are dropped instead of posted, so no validation can
  // stand in the way of deleting it.
  if (FState == dsEdit) {
    FEditBuffer = TRecordBuffer();
    FState = dsBrowse;
  }
  Fire(BeforeDelete, true);
  Fire(BeforeScroll, true);
  if (FCurVisible < 0) FCurVisible = 0;
  const int idx = CurrentStorageIndex();
  FSaveChanges = true;
  FIndexes.MarkAllDirty();
  FValues.erase(FValues.begin() + idx);
  FBookMarks.erase(FBookMarks.begin() + idx);
  FBlobList.erase(FBlobList.begin() + idx);
  if (FIsFiltered) {
    // With {1, 4, 7} and the cursor on row 1, record 4 goes. The list becomes {1, 7} and then {1,
    // 6}, because the records behind it moved up by one.
    FFilterList.erase(FFilterList.begin() + FCurVisible);
    for (int& e : FFilterList)
      if (e > idx) --e;
  }
  // The cursor stays at its row, which now holds the following record. After the last row it steps
  // back by one, and in a table that became empty it ends at -1.
  if (FCurVisible >= RecordCount()) FCurVisible = RecordCount() - 1;
  FBof = FEof = RecordCount() == 0;
  Fire(AfterDelete, true);
  Fire(AfterScroll, true);
  Notify(deLayoutChange);
}

// to is the position the record has afterwards. Moving 1 to 3 turns A B C D into A C D B, so in
// the filter list 1 becomes 3, 2 becomes 1 and 3 becomes 2.
void TMemData::MoveStored(int from, int to) {
  if (from == to) return;
  auto rotate = [from, to](auto& v) {
    if (from < to) std::rotate(v.begin() + from, v.begin() + from + 1, v.begin() + to + 1);
    else std::rotate(v.begin() + to, v.begin() + from, v.begin() + from + 1);
  };
  rotate(FValues);
  rotate(FBookMarks);
  rotate(FBlobList);
  for (int& e : FFilterList) {
    if (e == from) e = to;
    else if (from < to && e > from && e <= to) --e;
    else if (to < from && e >= to && e < from) ++e;
  }
  // The moved entry can now be out of order, and StorageToVisible needs an ascending list.
  std::sort(FFilterList.begin(), FFilterList.end());
  FIndexes.MarkAllDirty();
}

void TMemData::MoveCurRecordTo(int recNo) {
  CheckActive();
  CheckBrowseMode();
  if (recNo < 1 || recNo > RecordCount() || recNo == RecNo()) return;
  const int from = CurrentStorageIndex();
  // The target is the stored position of the record now at that visible row, so hidden records in
  // between are passed over as well.
  const int to = VisibleToStorage(recNo - 1);
  MoveStored(from, to);
  FSaveChanges = true;
  DoScroll(StorageToVisible(to));
  Notify(deLayoutChange);
}

// ---- bookmarks

void TMemData::FillBookMarks() {
  // Numbers all records 1 to n in their present order. Bookmarks handed out before may then stand
  // for other records and must not be used any more.
  for (size_t i = 0; i < FBookMarks.size(); ++i) FBookMarks[i] = static_cast<TBookmark>(i + 1);
  FLastBookmark = static_cast<TBookmark>(FBookMarks.size());
}

TBookmark TMemData::GetBookmark() const {
  const int idx = CurrentStorageIndex();
  return idx < 0 ? 0 : FBookMarks[size_t(idx)];
}

bool TMemData::BookmarkValid(TBookmark bookmark) const {
  if (!FActive || bookmark == 0) return false;
  auto it = std::find(FBookMarks.begin(), FBookMarks.end(), bookmark);
  if (it == FBookMarks.end()) return false;
  // A record hidden by the filter counts as not valid, since GotoBookmark could not move to it.
  return !FIsFiltered || StorageToVisible(static_cast<int>(it - FBookMarks.begin())) >= 0;
}

void TMemData::GotoBookmark(TBookmark bookmark) {
  CheckActive();
  CheckBrowseMode();
  auto it = std::find(FBookMarks.begin(), FBookMarks.end(), bookmark);
  if (bookmark == 0 || it == FBookMarks.end()) throw EDatabaseError(QStringLiteral("Bookmark not found"));
  const int visible = StorageToVisible(static_cast<int>(it - FBookMarks.begin()));
  // A record that exists but is hidden leaves the cursor where it is, without an error; only an
  // unknown bookmark throws.
  if (visible < 0) return;
  DoScroll(visible);
  FBof = FEof = false;
}

int TMemData::CompareBookmarks(TBookmark first, TBookmark second) const {
  if (first == 0 && second == 0) return 0;
  if (first == 0) return -1;
  if (second == 0) return 1;
  if (first == second) return 0;
  // Without a sort the numbers themselves are compared, which is the order in which they were
  // given out. In a sorted table that says nothing about the place of a record, so the positions
  // are looked up. The value 0 comes before any record.
  int a = first, b = second;
  if (FSortedField) {
    a = static_cast<int>(std::find(FBookMarks.begin(), FBookMarks.end(), first) - FBookMarks.begin());
    b = static_cast<int>(std::find(FBookMarks.begin(), FBookMarks.end(), second) - FBookMarks.begin());
  }
  return a > b ? 1 : -1;
}

// ---- filter

void TMemData::SetFiltered(bool value) {
  if (value == FFiltered) return;
  // A pending edit is posted under the old filter, because rebuilding the list resets the cursor
  // and the edit would lose its row.
  if (FActive) CheckBrowseMode();
  FFiltered = value;
  UpdateFilters();
}

void TMemData::SetOnFilterRecord(std::function<void(TMemData&, bool&)> handler) {
  if (FActive) CheckBrowseMode();
  FOnFilterRecord = std::move(handler);
  UpdateFilters();
}

bool TMemData::AcceptRecord(int storageIndex) {
  if (!FOnFilterRecord) return true;
  // Restores the state also when the handler throws. Otherwise the table would stay in dsFilter
  // and go on reading the tested record.
  struct Restore {
    TMemData* t;
    TDataSetState s;
    ~Restore() { t->FState = s; t->FFilterRecord = -1; }
  } restore{this, FState};
  // In this state field reads go to the record in FFilterRecord, so the handler can test any
  // stored record without moving the cursor.
  FState = dsFilter;
  FFilterRecord = storageIndex;
  // A handler that does not touch the flag lets the record through.
  bool accept = true;
  FOnFilterRecord(*this, accept);
  return accept;
}

void TMemData::UpdateFilters() {
  if (!FActive) return;
  // A programmed filter's list is the caller's; only the ordinary filter
  // is rebuilt here.
  if (!FProgrammedFilter) {
    FFilterList.clear();
    if (FFiltered && FOnFilterRecord)
      for (int i = 0; i < StorageCount(); ++i)
        if (AcceptRecord(i)) FFilterList.push_back(i);
  }
  FIsFiltered = FProgrammedFilter || (FFiltered && FOnFilterRecord);
  // Visible rows may now stand for other records, so the cursor returns to the first one and does
  // not try to stay on its record.
  FCurVisible = RecordCount() > 0 ? 0 : -1;
  FBof = true;
  FEof = RecordCount() == 0;
  Notify(deLayoutChange);
}

}  // namespace orvo
