// TMemData: blob streams, lookup fields, the current record, the programmed
// filter, copying from another table and the embedded records.

#include "app/data/mem_data.h"

#include "app/data/mem_data_values.h"

#include <QDebug>

#include <algorithm>
#include <cstring>

namespace orvo {

// ---------------------------------------------------------------- lookup fields

void TField::SetLookup(TMemData* lookupDataSet, const QString& keyFields, const QString& lookupKeyFields,
                       const QString& lookupResultField) {
  // The lookup settings can change only while the owning table is closed. A null lookup table
  // turns the lookup off, though the names are still stored.
  if (FDataSet->Active())
    throw EDatabaseError(QStringLiteral("Operation bei geöffneter Datenmenge nicht ausführbar"));
  FLookup = lookupDataSet != nullptr;
  FLookupDataSet = lookupDataSet;
  FKeyFields = keyFields;
  FLookupKeyFields = lookupKeyFields;
  FLookupResultField = lookupResultField;
}

// ---------------------------------------------------------------- the current record

bool TMemData::GetCurrentRecord(std::vector<uint8_t>& buffer) const {
  // Hands out a copy of the fixed-size values only; blobs are fetched but not returned. On false
  // the caller's buffer is left as it was.
  const std::vector<uint8_t>* values;
  const std::vector<QByteArray>* blobs;
  if (!FActive || !CurrentRecordData(values, blobs)) return false;
  buffer = *values;
  return true;
}

void TMemData::Resync() {
  // A closed table has no storage; a position outside the records while
  // there are records is no record either. An empty table is at its end.
  if (!FActive || (RecordCount() > 0 && (FCurVisible < 0 || FCurVisible >= RecordCount()) &&
                   FState != dsInsert))
    throw EDatabaseError(QStringLiteral("No Records"));
  // Nothing is moved or re-read here: listeners are only told to show the current record again.
  Notify(deRecordChange);
}

// ---------------------------------------------------------------- blob streams

std::unique_ptr<TMemBlobStream> TMemData::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  // The field must belong to this very table, because its blob index is used to address this
  // table's blob slots. The stream keeps plain pointers to table and field, so both must outlive
  // it.
  if (!field || field->FDataSet != this || !field->IsBlob())
    throw EDatabaseError(QStringLiteral("Das Feld '%1' ist kein Blob-Feld").arg(field ? field->DisplayLabel() : QString()));
  return std::unique_ptr<TMemBlobStream>(new TMemBlobStream(this, field, mode));
}

void TMemData::CloseBlob(TField* field) {
  // Undoes a blob change within the running edit, and does nothing outside one. An edited record
  // gets its stored blob back, an inserted one has none yet and gets an empty blob.
  if (!field || field->FBlobIndex < 0 || (FState != dsEdit && FState != dsInsert)) return;
  const size_t slot = size_t(field->FBlobIndex);
  const int idx = FState == dsEdit ? CurrentStorageIndex() : -1;
  FEditBuffer.Blobs[slot] = idx >= 0 ? FBlobList[size_t(idx)][slot] : QByteArray();
  if (slot < FModifiedBlobs.size()) FModifiedBlobs[slot] = false;
  FieldChanged();
}

// Works on a private copy of the blob, which the destructor puts into the edit buffer. When
// ReadBlob returns null the stream stays unattached: it reads as empty and ignores writes.
TMemBlobStream::TMemBlobStream(TMemData* dataSet, TField* field, TBlobStreamMode mode)
    : FField(field), FDataSet(dataSet), FMode(mode) {
  const QByteArray* blob = dataSet->ReadBlob(field);
  if (blob) {
    const size_t slot = size_t(field->FBlobIndex);
    // A blob already changed in this edit passed the read-only and state checks before, so a
    // further writing stream on it skips them.
    const bool alreadyModified = slot < dataSet->FModifiedBlobs.size() && dataSet->FModifiedBlobs[slot] &&
                                 (dataSet->FState == dsEdit || dataSet->FState == dsInsert);
    if (mode != bmRead && !alreadyModified) {
      if (field->ReadOnly())
        throw EDatabaseError(QStringLiteral("Feld '%1' kann nicht verändert werden").arg(field->DisplayLabel()));
      if (dataSet->FState != dsEdit && dataSet->FState != dsInsert)
        throw EDatabaseError(QStringLiteral("Datenmenge weder im Editier- noch im Einfügemodus"));
    }
    FOpened = true;
    // Remembers which edit the stream belongs to; the destructor compares it, so a stream that
    // outlives its edit cannot write into a later one.
    FEditSerial = dataSet->FEditSerial;
    if (mode == bmWrite) {
      // Write mode starts empty and counts as modified at once, so opening and dropping such a
      // stream without writing clears the blob. The other modes start from the present content.
      FModified = true;
    } else {
      FData = *blob;
    }
  }
  QIODevice::open(mode == bmRead ? QIODevice::ReadOnly : QIODevice::ReadWrite);
}

TMemBlobStream::~TMemBlobStream() {
  // The data reaches the record only here, so a stream has to be destroyed before Post for its
  // content to be part of the posted record.
  if (!FModified || !FOpened) return;
  TMemData* t = FDataSet;
  // Only into the edit the stream was made in, and never while filtering.
  if ((t->FState != dsEdit && t->FState != dsInsert) || t->FEditSerial != FEditSerial) return;
  const size_t slot = size_t(FField->FBlobIndex);
  t->FEditBuffer.Blobs[slot] = FData;
  if (slot < t->FModifiedBlobs.size()) t->FModifiedBlobs[slot] = true;
  try {
    t->FieldChanged();
  } catch (const std::exception& e) {
    // A destructor must not throw: the listener's error is reported instead.
    qWarning("%s", e.what());
  }
}

qint64 TMemBlobStream::readData(char* data, qint64 maxSize) {
  const qint64 at = pos();
  const qint64 n = std::min<qint64>(maxSize, FData.size() - at);
  // At or past the end the result is -1, QIODevice's sign that no more data will come; 0 is left
  // for a request of zero bytes.
  if (n <= 0) return at >= FData.size() ? -1 : 0;
  std::memcpy(data, FData.constData() + at, size_t(n));
  return n;
}

qint64 TMemBlobStream::writeData(const char* data, qint64 maxSize) {
  // Writing to a stream that is not open on a record is ignored.
  if (!FOpened || FMode == bmRead) return maxSize;
  const qint64 at = pos();
  // Grows the data only when the write passes its end: 4 bytes at position 8 of 10 make 12, while
  // 4 bytes at position 2 overwrite in place and keep the tail.
  if (at + maxSize > FData.size()) FData.resize(at + maxSize);
  std::memcpy(FData.data() + at, data, size_t(maxSize));
  FModified = true;
  return maxSize;
}

// ---------------------------------------------------------------- programmed filter

void TMemData::SetProgrammedFilter(bool value) {
  if (value == FProgrammedFilter) return;
  if (FActive) CheckBrowseMode();
  FProgrammedFilter = value;
  UpdateFilters();
}

std::vector<int> TMemData::FilterList() const {
  std::vector<int> result;
  result.reserve(FFilterList.size());
  // The list is held with positions from 0, but callers see and pass positions from 1.
  for (int e : FFilterList) result.push_back(e + 1);
  return result;
}

void TMemData::SetFilterList(const std::vector<int>& storagePositions) {
  if (FActive) CheckBrowseMode();
  // Positions out of range are dropped, and the rest is kept sorted and without duplicates. With 5
  // stored records, {4, 2, 9, 2} becomes {1, 3}.
  FFilterList.clear();
  for (int p : storagePositions)
    if (p >= 1 && p <= StorageCount()) FFilterList.push_back(p - 1);
  std::sort(FFilterList.begin(), FFilterList.end());
  FFilterList.erase(std::unique(FFilterList.begin(), FFilterList.end()), FFilterList.end());
  UpdateFilters();
}

void TMemData::SetFilteredRecNo(int storagePosition) {
  // Takes a position in storage, not among the visible records. If the filter hides that record,
  // the cursor stays where it is.
  if (!FActive || storagePosition < 1 || storagePosition > StorageCount()) return;
  const int visible = StorageToVisible(storagePosition - 1);
  if (visible >= 0) SetRecNo(visible + 1);
}

// ---------------------------------------------------------------- copying from another table

void TMemData::CreateFieldsFromDataSet(const TMemData* source) {
  if (!source || source->FieldCount() < 2) return;
  Close();
  // Keeps just the first field, the one LoadFromDataSet skips as well. The indexes are cleared
  // along with the others because they point to fields.
  FFields.resize(1);
  FIndexes.Clear();
  ComputeLayout();
  AddFieldsFromDataSet(source);
}

void TMemData::AddFieldsFromDataSet(const TMemData* source) {
  if (!source) return;
  for (int i = 0; i < source->FieldCount(); ++i) {
    const TField* src = source->Fields(i);
    // The record id is skipped by identity and by name, since this table has its own. Names that
    // already exist are skipped below too, so calling this on a filled field list only adds what
    // is new.
    if (src == source->RecIdField() || src->FieldName().compare(RecIdField()->FieldName(), Qt::CaseInsensitive) == 0)
      continue;
    if (FieldTypeCode(src->DataType()) < 0 || FindField(src->FieldName())) continue;
    TField* f = AddField(src->FieldName(), src->DataType(), src->Size());
    f->FDisplayLabel = src->FDisplayLabel;
    f->FVisible = src->FVisible;
    f->FCalculated = src->FCalculated;
    f->FLookup = src->FLookup;
    f->FLookupDataSet = src->FLookupDataSet;
    f->FKeyFields = src->FKeyFields;
    f->FLookupKeyFields = src->FLookupKeyFields;
    f->FLookupResultField = src->FLookupResultField;
  }
}

void TMemData::LoadFromDataSet(TMemData* source) {
  // Appends the source's records to those already here. It moves the source's cursor, which ends
  // behind the last record.
  if (!source || source->FieldCount() < 2 || !source->Active()) return;
  if (FieldCount() < 2) CreateFieldsFromDataSet(source);
  struct TControls {
    TMemData* a;
    TMemData* b;
    TControls(TMemData* x, TMemData* y) : a(x), b(y) {
      // Both tables stay quiet during the copy; the destructor switches them on again in reverse
      // order, also when an exception leaves the loop.
      a->DisableControls();
      b->DisableControls();
    }
    ~TControls() {
      b->EnableControls();
      a->EnableControls();
    }
  } controls(this, source);
  source->First();
  if (!FActive) Open();

  // Source field -> table field: same name, and the same type (or an
  // automatic number into a plain integer).
  std::vector<std::pair<TField*, TField*>> map;
  for (int i = 1; i < source->FieldCount(); ++i) {
    TField* src = source->Fields(i);
    if (src->IsComputed()) continue;
    TField* dst = FindField(src->FieldName());
    if (!dst || dst == RecIdField() || dst->IsComputed()) continue;
    if (dst->DataType() == src->DataType() || (src->DataType() == ftAutoInc && dst->DataType() == ftInteger))
      map.emplace_back(src, dst);
  }
  struct TAutoIncOn {
    TMemData* t;
    ~TAutoIncOn() {
      // Copying a number switches automatic numbering off for its field, so this turns it on again
      // for each such field on the way out, whether or not the copy succeeded.
      for (auto& f : t->FFields)
        if (f->FDataType == ftAutoInc) f->FAutoIncEnabled = true;
    }
  } autoIncOn{this};
  for (; !source->Eof(); source->Next()) {
    Append();
    try {
      for (auto& [src, dst] : map) {
        const QVariant value = src->Value();
        if (!value.isValid()) continue;  // null stays null
        if (dst->DataType() == ftAutoInc) {
          // The copied number stays, and the next one comes after it.
          dst->FAutoIncEnabled = false;
          const int32_t number = static_cast<int32_t>(value.toLongLong());
          // With 10 as the next number, a copied 41 raises it to 42 and a copied 7 leaves it at
          // 10. At the top of the range it stops at INT32_MAX instead of overflowing.
          if (number >= dst->FNextAutoIncValue) dst->FNextAutoIncValue = number < INT32_MAX ? number + 1 : INT32_MAX;
        }
        if (src->DataType() == ftLargeint) {
          dst->SetAsLargeInt(src->AsLargeInt());
        } else {
          dst->SetValue(value);
        }
      }
      Post();
    } catch (...) {
      // Only the half-filled record is dropped; records posted earlier in the loop stay.
      if (FState == dsInsert) Cancel();
      throw;
    }
  }
}

void TMemData::CopyFromDataSet(TMemData* source) {
  // The table ends up closed unless the source is open and has at least two fields, because only
  // then does LoadFromDataSet open it again.
  Close();
  CreateFieldsFromDataSet(source);
  LoadFromDataSet(source);
}

// ---------------------------------------------------------------- embedded records

void TMemPersistent::SaveData() {
  // Clearing first means that a closed or empty table leaves no data behind from an earlier save.
  FData.clear();
  if (FDataSet->Active() && FDataSet->StorageCount() > 0) FData = FDataSet->SaveToBytes();
}

TMemLoadResult TMemPersistent::LoadData() {
  if (FData.isEmpty()) return TMemLoadResult{true, 0};
  // A copy: loading may open the table, which looks at the data again.
  const QByteArray data = FData;
  return FDataSet->LoadFromBytes(data);
}

QByteArray TMemData::WriteState() {
  // A closed table returns nothing and leaves the embedded data as it is.
  if (!FActive) return QByteArray();
  FPersistent.SaveData();
  return FPersistent.FData;
}

// Only stores the bytes; turning them into records is left to LoadData, which Loaded calls.
void TMemData::ReadState(const QByteArray& data) { FPersistent.FData = data; }

void TMemData::Loaded() {
  // Binds each index to its field by name. An unknown name or a blob leaves the index without a
  // field, and RebuildIndex passes over it.
  for (auto& index : FIndexes.FItems) {
    TField* f = index->FFieldName.isEmpty() ? nullptr : FindField(index->FFieldName);
    index->FField = f && !f->IsBlob() ? f : nullptr;
    index->MarkDirty();
  }
  if (FActive && FPersistent.FOption == poLoad && FPersistent.HasData()) FPersistent.LoadData();
}

}  // namespace orvo
