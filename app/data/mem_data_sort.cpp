// TMemData: value comparison, sorting, indexes, Locate and Lookup.

#include "app/data/mem_data.h"

#include "app/data/mem_data_values.h"
#include "platform/codepage/cp1252.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <numeric>

namespace orvo {

// A search key converted for one field: text for string kinds, a value slot
// for the other types.
struct TMemData::TKey {
  // A key starts as null. MakeKey fills either the text or the slot, while GetValueCount goes
  // through the slot for strings as well.
  bool Null = true;
  QString Text;
  std::vector<uint8_t> Slot;
};

// ---------------------------------------------------------------- comparison

int TMemData::CompareStrings(const QString& a, const QString& b, bool caseInsensitive) const {
  // One collator per case rule, created on first use and kept, because a sort calls this for every
  // pair it compares. SetSortOptions discards both.
  auto& collator = FCollator[caseInsensitive ? 1 : 0];
  if (!collator) {
    collator = std::make_unique<QCollator>(QLocale::system());
    collator->setCaseSensitivity(caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
  }
  const int c = collator->compare(a, b);
  // Reduced to -1, 0 or 1, so callers can flip the sign for descending order.
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int TMemData::CompareSlots(const TField* field, const uint8_t* a, const uint8_t* b, bool caseInsensitive,
                           int prefixLength) const {
  // The first byte of a slot is 1 when a value follows, and anything else means null. Two nulls
  // are equal and a null sorts before any value; callers negate the result for descending order,
  // which puts nulls last.
  const bool aNull = a[0] != 1, bNull = b[0] != 1;
  if (aNull || bNull) return aNull == bNull ? 0 : (aNull ? -1 : 1);
  if (IsStringType(field->FDataType)) {
    QString sa = memvalues::SlotString(field->FDataType, field->FDataSize, a);
    QString sb = memvalues::SlotString(field->FDataType, field->FDataSize, b);
    // A negative length compares whole strings, otherwise both sides are cut to that many
    // characters first.
    if (prefixLength >= 0) {
      sa.truncate(prefixLength);
      sb.truncate(prefixLength);
    }
    return CompareStrings(sa, sb, caseInsensitive);
  }
  return memvalues::CompareOrdinal(field->FDataType, a + 1, b + 1, field->FDataSize);
}

int TMemData::CompareRecordWithBuffer(int storage, const std::vector<uint8_t>& values,
                                      const std::vector<TMemSortingInfo>& infos) const {
  const uint8_t* a = FValues[size_t(storage)].data();
  // The first field that differs decides, each under its own options. Entries without a field,
  // left by unknown names in the sort list, are passed over.
  for (const auto& info : infos) {
    if (!info.MemField) continue;
    const int off = info.MemField->FOffSet;
    int c = CompareSlots(info.MemField, a + off, values.data() + off, info.Options & soCaseInsensitive);
    if (c) return (info.Options & soDesc) ? -c : c;
  }
  return 0;
}

int TMemData::CompareRecords(int a, int b, const std::vector<TMemSortingInfo>& infos) const {
  return CompareRecordWithBuffer(a, FValues[size_t(b)], infos);
}

// ---------------------------------------------------------------- sorting

void TMemData::SetSortedFields(const QString& value) {
  if (value == FSortedFields) return;
  if (FActive) CheckBrowseMode();
  FSortedFields = value;
  ApplySort();
}

void TMemData::SetSortOptions(TSortOptions value) {
  if (value == FSortOptions) return;
  if (FActive) CheckBrowseMode();
  FSortOptions = value;
  // Dropped so that the sort below creates its collators afresh.
  FCollator[0].reset();
  FCollator[1].reset();
  ApplySort();
}

TField* TMemData::SortedField() const { return FSortedField; }

void TMemData::ApplySort() {
  // The parsed sort state is cleared before the early return, so a closed table or an empty list
  // has no sorted field. Records already in storage then just keep their present order.
  FSortedField = nullptr;
  FSortingInfos.clear();
  if (FLoadFlag || !FActive || FSortedFields.isEmpty()) return;
  for (const QString& part : FSortedFields.split(QLatin1Char(';'))) {
    TMemSortingInfo info;
    // Every part starts from the table-wide options, and letters after a colon adjust them in
    // either case. With no table-wide options, "City:DN;Name" sorts by City descending without
    // regard to case, then by Name ascending.
    info.Options = FSortOptions;
    QString name = part;
    const qsizetype colon = part.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
      name = part.left(colon);
      for (const QChar c : part.mid(colon + 1)) {
        switch (c.toUpper().unicode()) {
          case 'A': info.Options &= ~TSortOptions(soDesc); break;
          case 'D': info.Options |= soDesc; break;
          case 'N': info.Options |= soCaseInsensitive; break;
          default: break;
        }
      }
    }
    TField* f = name.isEmpty() ? nullptr : FindField(name);
    // An unknown name or a blob keeps its entry but with no field, so the comparison ignores it.
    info.MemField = f && !f->IsBlob() ? f : nullptr;
    // The first usable field leads the order; KeepInOrder and QuickFind rely on it to tell whether
    // storage is sorted.
    if (!FSortedField) FSortedField = info.MemField;
    FSortingInfos.push_back(info);
  }
  // The record id comes last to settle ties. It takes the table-wide options, so a D given for a
  // single field does not turn the order of its ties.
  FSortingInfos.push_back({RecIdField(), FSortOptions});
  if (!FSortedField) return;

  // Positions are sorted first and the records moved afterwards, because the comparison reads
  // FValues and needs it intact until the order is known.
  std::vector<int> order(FValues.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [this](int a, int b) { return CompareRecords(a, b, FSortingInfos) < 0; });
  std::vector<std::vector<uint8_t>> values;
  std::vector<TBookmark> bookmarks;
  std::vector<std::vector<QByteArray>> blobs;
  values.reserve(order.size());
  bookmarks.reserve(order.size());
  blobs.reserve(order.size());
  // Values, bookmarks and blobs are parallel lists with one entry per record, so all three must
  // take the same new order.
  for (int i : order) {
    values.push_back(std::move(FValues[size_t(i)]));
    bookmarks.push_back(FBookMarks[size_t(i)]);
    blobs.push_back(std::move(FBlobList[size_t(i)]));
  }
  FValues = std::move(values);
  FBookMarks = std::move(bookmarks);
  FBlobList = std::move(blobs);
  // Indexes hold storage positions, which have just changed.
  FIndexes.MarkAllDirty();
  if (FProgrammedFilter) {
    // The caller's list follows its records to their new places.
    std::vector<int> newPlace(order.size());
    // Turns the order round, from new place to old into old place to new. With order {2, 0, 1} the
    // result is {1, 2, 0}: the record once at 2 is now at 0.
    for (size_t k = 0; k < order.size(); ++k) newPlace[size_t(order[k])] = int(k);
    for (int& e : FFilterList) e = newPlace[size_t(e)];
    std::sort(FFilterList.begin(), FFilterList.end());
  }
  if (FIsFiltered) {
    UpdateFilters();
  } else {
    // The cursor keeps its row number, not its record, so another record may be current after
    // sorting.
    if (FCurVisible >= RecordCount()) FCurVisible = RecordCount() - 1;
    Notify(deLayoutChange);
  }
}

// Moves a posted record to its place in the sort order; it stays current.
void TMemData::KeepInOrder(int storage) {
  if (FLoadFlag || !FActive || StorageCount() < 2 || !FSortedField) return;
  // Binary search among the other records (storage order without `storage`)
  // for the first one that does not sort before the record.
  const int others = StorageCount() - 1;
  // Numbers the other records as if this one were absent. With storage 1 of 5, the numbers 0 to 3
  // stand for positions 0, 2, 3 and 4. The search needs those others to be in order already.
  auto at = [storage](int j) { return j < storage ? j : j + 1; };
  int lo = 0, hi = others;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (CompareRecords(at(mid), storage, FSortingInfos) < 0) lo = mid + 1;
    else hi = mid;
  }
  // As the record itself was left out of the count, lo is its final position after the move, and
  // equality means it is already in place.
  if (lo == storage) return;
  MoveStored(storage, lo);
  // The move shifts positions, so the cursor is worked out anew from the record's new place.
  FCurVisible = StorageToVisible(lo);
}

// ---------------------------------------------------------------- indexes

void TMemData::RebuildIndex(TMemIndex& index) {
  // Indexes are sorted only when a search needs them; changes in between merely mark them dirty.
  // An index without a field stays dirty.
  if (!index.FIsDirty || !index.FField) return;
  // The record id breaks ties in the index's own direction, so records with equal values still
  // have a fixed order. IndexRecordEdited must compare by the same two entries.
  const std::vector<TMemSortingInfo> infos = {{index.FField, index.FSortOptions},
                                              {RecIdField(), index.FSortOptions}};
  // Only a list of storage positions is sorted; the records themselves stay where they are.
  index.FValueIndexes.resize(FValues.size());
  std::iota(index.FValueIndexes.begin(), index.FValueIndexes.end(), 0);
  std::stable_sort(index.FValueIndexes.begin(), index.FValueIndexes.end(),
                   [&](int a, int b) { return CompareRecords(a, b, infos) < 0; });
  index.FIsDirty = false;
}

// After an edit: an index stays up to date while the record keeps its place.
void TMemData::IndexRecordEdited(int storage) {
  for (auto& index : FIndexes.FItems) {
    if (index->FIsDirty) continue;
    const auto& list = index->FValueIndexes;
    auto it = std::find(list.begin(), list.end(), storage);
    // A record the list does not know cannot be checked against neighbours, so the whole index is
    // left for a rebuild.
    if (it == list.end()) {
      index->MarkDirty();
      continue;
    }
    const std::vector<TMemSortingInfo> infos = {{index->FField, index->FSortOptions},
                                                {RecIdField(), index->FSortOptions}};
    // Only this record has changed, so comparing it with its two neighbours is enough to know
    // whether the list is still in order. At either end the missing neighbour counts as satisfied.
    const bool afterPrev = it == list.begin() || CompareRecords(*(it - 1), storage, infos) < 0;
    const bool beforeNext = it + 1 == list.end() || CompareRecords(storage, *(it + 1), infos) < 0;
    if (!afterPrev || !beforeNext) index->MarkDirty();
  }
}

// ---------------------------------------------------------------- search

TMemData::TKey TMemData::MakeKey(const TField* field, const QVariant& value) const {
  TKey key;
  key.Null = !value.isValid() || value.isNull();
  if (key.Null) return key;
  if (IsStringType(field->FDataType)) {
    // Text is kept whole, not converted to the field's stored form as GetValueCount does.
    key.Text = value.toString();
  } else {
    // One byte more than the data, for the null flag in front. If encoding leaves that flag unset,
    // the key becomes null.
    key.Slot.assign(size_t(field->FDataSize) + 1, 0);
    memvalues::EncodeSlot(field->FDataType, field->FSize, field->FDataSize, value, key.Slot.data());
    key.Null = key.Slot[0] != 1;
  }
  return key;
}

// Gives the order of a record relative to the key, by collation and with nulls first, as the sort
// does. That agreement is what lets QuickFind search by halves; whether a record really matches is
// for MatchesKey to say.
int TMemData::CompareWithKey(const TField* field, int storage, const TKey& key, bool caseInsensitive,
                             bool partial) const {
  const uint8_t* slot = FValues[size_t(storage)].data() + field->FOffSet;
  const bool recNull = slot[0] != 1;
  if (recNull || key.Null) return recNull == key.Null ? 0 : (recNull ? -1 : 1);
  if (IsStringType(field->FDataType)) {
    QString value = memvalues::SlotString(field->FDataType, field->FDataSize, slot);
    if (partial) value.truncate(key.Text.size());
    return CompareStrings(value, key.Text, caseInsensitive);
  }
  return CompareSlots(field, slot, key.Slot.data(), caseInsensitive);
}

bool TMemData::MatchesKey(const TField* field, int storage, const TKey& key, TLocateOptions options) const {
  const uint8_t* slot = FValues[size_t(storage)].data() + field->FOffSet;
  const bool recNull = slot[0] != 1;
  // A null key matches null records and nothing else.
  if (key.Null) return recNull;
  if (recNull) return false;
  if (IsStringType(field->FDataType)) {
    const QString value = memvalues::SlotString(field->FDataType, field->FDataSize, slot);
    const Qt::CaseSensitivity cs = (options & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    // Compares characters, not collation, so strings that merely sort as equal do not match.
    if (value.compare(key.Text, cs) == 0) return true;
    // With the partial option "Mei" finds "Meier". An empty key is no prefix here and matches only
    // an empty string.
    return (options & loPartialKey) && !key.Text.isEmpty() && key.Text.size() < value.size() &&
           value.startsWith(key.Text, cs);
  }
  return CompareSlots(field, slot, key.Slot.data(), false) == 0;
}

// Binary search over the sorted storage or an index, for a single key field
// without filter. Returns the storage index of the first matching record (in
// storage order), -1 when none matches, or -2 when no ordered list fits.
int TMemData::QuickFind(TField* field, const TKey& key, TLocateOptions options) {
  // Sorted storage and indexes cover hidden records too, so a filtered table leaves the search to
  // the scan over visible records.
  if (FIsFiltered) return -2;
  const bool partial = (options & loPartialKey) && IsStringType(field->FDataType);
  // A prefix of a collated string does not order like the string: partial
  // keys go through the scan.
  if (partial) return -2;
  const bool ci = options & loCaseInsensitive;

  // The sorted field, when its order uses the same letter case rule.
  if (field == FSortedField) {
    const TMemSortingInfo* first = nullptr;
    for (const auto& info : FSortingInfos)
      if (info.MemField) {
        first = &info;
        break;
      }
    // Under the other case rule the order would not fit the comparison, and the search goes on to
    // the indexes.
    if (first && bool(first->Options & soCaseInsensitive) == ci) {
      // For a descending order the sign turns the comparison round, so one search serves both
      // directions and lo ends on the first record not before the key.
      const int sign = (first->Options & soDesc) ? -1 : 1;
      int lo = 0, hi = StorageCount();
      while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (sign * CompareWithKey(field, mid, key, ci, false) < 0) lo = mid + 1;
        else hi = mid;
      }
      // Several records can sort as equal to the key without matching it, so the whole run of
      // equals is checked. The first hit is also the first in storage order.
      for (int p = lo; p < StorageCount() && CompareWithKey(field, p, key, ci, false) == 0; ++p)
        if (MatchesKey(field, p, key, options)) return p;
      // All records were covered, so this is a final "not found" and not the -2 that asks for a
      // scan.
      return -1;
    }
  }
  for (auto& index : FIndexes.FItems) {
    // Any index on the field will do, ascending or descending, provided its case rule is the one
    // asked for.
    if (index->FField != field || bool(index->FSortOptions & soCaseInsensitive) != ci) continue;
    RebuildIndex(*index);
    if (index->FIsDirty) continue;
    const auto& list = index->FValueIndexes;
    const int sign = (index->FSortOptions & soDesc) ? -1 : 1;
    size_t lo = 0, hi = list.size();
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (sign * CompareWithKey(field, list[mid], key, ci, false) < 0) lo = mid + 1;
      else hi = mid;
    }
    // Equal keys are ordered by RecId in the index; the first match in
    // storage order is the one Locate reports.
    int best = -1;
    for (size_t p = lo; p < list.size() && CompareWithKey(field, list[p], key, ci, false) == 0; ++p)
      if ((best < 0 || list[p] < best) && MatchesKey(field, list[p], key, options)) best = list[p];
    return best;
  }
  return -2;
}

int TMemData::FindRecord(const QString& keyFields, const QVariant& keyValues, TLocateOptions options) {
  CheckActive();
  CheckBrowseMode();
  std::vector<TField*> fields;
  // The fields are checked before the record count, so a blob field is refused even when the table
  // is empty.
  for (const QString& name : keyFields.split(QLatin1Char(';'))) {
    TField* f = FieldByName(name);
    if (f->IsBlob()) throw EDatabaseError(QStringLiteral("Der Typ von Feld '%1' wird nicht unterstützt").arg(f->FieldName()));
    fields.push_back(f);
  }
  if (RecordCount() == 0) return -1;
  QVariantList values;
  // A single field takes a bare value or a list; several fields need a list with at least one
  // value each, and surplus values are ignored. Anything else counts as not found.
  if (keyValues.typeId() == QMetaType::QVariantList) values = keyValues.toList();
  else if (fields.size() == 1) values.append(keyValues);
  else return -1;
  if (values.size() < qsizetype(fields.size())) return -1;

  std::vector<TKey> keys;
  for (size_t i = 0; i < fields.size(); ++i) keys.push_back(MakeKey(fields[i], values[qsizetype(i)]));

  if (fields.size() == 1) {
    const int quick = QuickFind(fields[0], keys[0], options);
    // -1 is passed on as a definite answer; only -2 leads to the scan.
    if (quick != -2) return quick;
  }
  // The scan walks visible records in their order but returns the storage position, which callers
  // convert back if they need a row.
  for (int v = 0; v < RecordCount(); ++v) {
    const int s = VisibleToStorage(v);
    bool all = true;
    for (size_t i = 0; i < fields.size() && all; ++i) all = MatchesKey(fields[i], s, keys[i], options);
    if (all) return s;
  }
  return -1;
}

bool TMemData::Locate(const QString& keyFields, const QVariant& keyValues, TLocateOptions options) {
  const int s = FindRecord(keyFields, keyValues, options);
  if (s < 0) return false;
  const int visible = StorageToVisible(s);
  // When the record found is already current there is no move, but listeners still get a scroll
  // event.
  if (visible == FCurVisible) Notify(deDataSetScroll);
  else SetRecNo(visible + 1);
  return true;
}

QVariant TMemData::Lookup(const QString& keyFields, const QVariant& keyValues, const QString& resultFields) {
  // Searches for whole values with exact letter case and leaves the cursor where it is.
  const int s = FindRecord(keyFields, keyValues, {});
  if (s < 0) return QVariant();
  auto valueOf = [this, s](const QString& name) -> QVariant {
    const TField* f = FindField(name);
    if (!f) return QVariant();
    if (f->IsBlob()) {
      const QByteArray& blob = FBlobList[size_t(s)][size_t(f->FBlobIndex)];
      // An empty blob counts as null; any other is read as Windows-1252 text, whatever the kind of
      // blob.
      if (blob.isEmpty()) return QVariant();
      return platform::Cp1252ToString(blob.toStdString());
    }
    return SlotValue(f, FValues[size_t(s)].data() + f->FOffSet, nullptr);
  };
  // One name gives the bare value, and a semicolon makes the result a list in the order of the
  // names, with an invalid value for each unknown one.
  if (!resultFields.contains(QLatin1Char(';'))) return valueOf(resultFields);
  QVariantList result;
  for (const QString& name : resultFields.split(QLatin1Char(';'))) result.append(valueOf(name));
  return result;
}

int TMemData::GetRecNoByFieldValue(const QVariant& value, const QString& fieldName) {
  const int s = FindRecord(fieldName, value, {});
  // The result is a record number from 1 among the visible records, or -1 when nothing is found.
  return s < 0 ? -1 : StorageToVisible(s) + 1;
}

int TMemData::GetValueCount(const QString& fieldName, const QVariant& value) {
  const TField* f = FindField(fieldName);
  if (!f || !FActive) return -1;
  // An empty string is counted like null, so for a text field it asks for the null records.
  const bool countNulls = !value.isValid() || value.isNull() ||
                          (value.typeId() == QMetaType::QString && value.toString().isEmpty());
  int count = 0;
  if (f->IsBlob()) {
    const QByteArray wanted = countNulls ? QByteArray() : memvalues::EncodeBlob(f->FDataType, value);
    // Both counts go over storage, so records hidden by a filter are included.
    for (const auto& blobs : FBlobList) count += blobs[size_t(f->FBlobIndex)] == wanted ? 1 : 0;
    return count;
  }
  TKey key;
  if (!countNulls) {
    // The value in the field's stored form (code page, size).
    key.Null = false;
    key.Slot.assign(size_t(f->FDataSize) + 1, 0);
    memvalues::EncodeSlot(f->FDataType, f->FSize, f->FDataSize, value, key.Slot.data());
    // The text is read back from the slot, so it has gone through the same code page and size
    // limits as the stored values it is compared with.
    if (IsStringType(f->FDataType)) key.Text = memvalues::SlotString(f->FDataType, f->FDataSize, key.Slot.data());
    key.Null = key.Slot[0] != 1;
  }
  // Letter case follows the table's sort options, and equality here is that of the collation,
  // unlike in Locate.
  const bool ci = FSortOptions & soCaseInsensitive;
  for (int s = 0; s < StorageCount(); ++s) count += CompareWithKey(f, s, key, ci, false) == 0 ? 1 : 0;
  return count;
}

}  // namespace orvo
