#pragma once
// TMemData: a table that lives wholly in memory, with typed, named fields, any
// number of records, a cursor, editing, bookmarks, blobs, a record filter,
// sorting, secondary indexes and searching; and its binary data-file format
// ("Data.orvo", "Config.orvo").
//
// Typical use:
//
//   TMemData table;
//   table.AddField("IndexName", ftString, 50);
//   table.AddField("Required", ftBoolean);
//   table.AddField("Values", ftMemo);
//   table.Open();
//   table.Append();
//   table.FieldByName("IndexName")->SetAsString("Dateiname");
//   table.Post();
//   for (table.First(); !table.Eof(); table.Next()) ... FieldByName(...)->AsString() ...
//   table.SaveToBinaryFile(path);                         // atomic: temporary file + rename
//   TMemLoadResult r = other.LoadFromBinaryFile(path);    // r.Complete: the file was whole
//
// Records are held in storage order (the sort order while `SortedFields` is
// set). Every record carries the automatic, never stored number `RecId` and a
// bookmark number unique within the table. Strings of `ftString`/`ftGuid` and
// the text of `ftMemo` are kept in the Windows-1252 code page: a character that
// code page cannot hold becomes "?" (editors check `platform::IsAnsiRepresentable`
// first). A string longer than its field's size is cut to the size.
//
// Everything here runs on one thread; tables share no state.

#include <QByteArray>
#include <QDateTime>
#include <QFlags>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QVariant>

class QCollator;

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace orvo {

// ---------------------------------------------------------------- errors

// Base of the table's errors; carries its message.
class EMemDataError : public std::exception {
 public:
  explicit EMemDataError(const QString& message) : FMessage(message), FUtf8(message.toUtf8()) {}
  const QString& Message() const { return FMessage; }
  const char* what() const noexcept override { return FUtf8.constData(); }

 private:
  QString FMessage;
  QByteArray FUtf8;
};

// Errors of the record protocol (state, read-only, bookmarks, fields).
class EDatabaseError : public EMemDataError {
  using EMemDataError::EMemDataError;
};

// The silent error: an error event chose daAbort; nothing is shown.
class EAbort : public EDatabaseError {
 public:
  EAbort() : EDatabaseError(QString()) {}
};

// A data stream whose field table cannot be right: "Invalid stream format".
class EStreamFormatError : public EMemDataError {
  using EMemDataError::EMemDataError;
};

// A data file that cannot be opened, created or written.
class EMemFileError : public EMemDataError {
  using EMemDataError::EMemDataError;
};

// ---------------------------------------------------------------- types

// Field types. Those with a type code in the data-file format are supported;
// ftUnknown, ftBytes, ftVarBytes and ftVariant are not.
enum TFieldType {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftWideString,
  ftLargeint,
  ftGuid,
  ftTimeStamp,
  ftFMTBcd,
  ftWideMemo,
  ftLongWord,
  ftShortint,
  ftByte,
  ftExtended,
  ftVariant,
};

enum TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert, dsFilter, dsCalcFields };

// What an error event (OnPostError, OnEditError, OnDeleteError) decides:
// raise the error, end silently (EAbort), or try the operation again.
enum TDataAction { daFail, daAbort, daRetry };

// How a blob stream opens its field.
enum TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

// When a table loads the records embedded in its stored description.
enum TPersistentOption { poNone, poActive, poLoad };

enum TSortOption { soDesc = 1, soCaseInsensitive = 2 };
Q_DECLARE_FLAGS(TSortOptions, TSortOption)

enum TLocateOption { loCaseInsensitive = 1, loPartialKey = 2 };
Q_DECLARE_FLAGS(TLocateOptions, TLocateOption)

// What a data-aware view is told about a change of the table.
enum TDataEvent {
  deLayoutChange,  // records added, removed, reordered, filtered, or the table opened/closed
  deRecordChange,  // values of a stored record changed
  deDataSetScroll  // the current record moved
};

// A bookmark: the bookmark number of a stored record; 0 is "none".
using TBookmark = int32_t;

// How a load went. `Complete` is false when the stream ended inside the
// signature, the field table or a record (or held a negative count): the
// complete records before that point are loaded all the same.
struct TMemLoadResult {
  bool Complete = false;
  int RecordsLoaded = 0;
};

// Type code of a field type in the data format (1..29), or -1 when it has none.
int FieldTypeCode(TFieldType type);
// Field type of a type code, or ftUnknown for a code outside 1..29.
TFieldType FieldTypeFromCode(int code);
// String kinds (ftString, ftWideString, ftGuid), blob kinds, the rest ordinal.
bool IsStringType(TFieldType type);
bool IsBlobType(TFieldType type);
// Value width in memory and in the record of a non-string, non-blob type.
int OrdinalWidth(TFieldType type);

class TMemData;

// ---------------------------------------------------------------- fields

// A field of a table. Reads and writes go to the table's current record: the
// stored record while browsing, the edit buffer while editing or inserting.
class TField {
 public:
  const QString& FieldName() const { return FFieldName; }
  TFieldType DataType() const { return FDataType; }
  // Declared size in characters for string kinds; 0 otherwise.
  int Size() const { return FSize; }
  // Position among the table's fields (RecId is 0).
  int Index() const { return FIndex; }
  TMemData* DataSet() const { return FDataSet; }

  // Calculated fields keep a value slot but are never stored in a file;
  // their values come from the table's OnCalcFields.
  bool Calculated() const { return FCalculated; }
  void SetCalculated(bool value) { FCalculated = value; }
  // A lookup field: its value is the result field of the record of
  // LookupDataSet whose LookupKeyFields equal this table's KeyFields ("A;B").
  // Never stored in a file either.
  bool Lookup() const { return FLookup; }
  void SetLookup(TMemData* lookupDataSet, const QString& keyFields, const QString& lookupKeyFields,
                 const QString& lookupResultField);
  TMemData* LookupDataSet() const { return FLookupDataSet; }
  const QString& KeyFields() const { return FKeyFields; }
  const QString& LookupKeyFields() const { return FLookupKeyFields; }
  const QString& LookupResultField() const { return FLookupResultField; }
  // Calculated or lookup: a field whose value no file holds.
  bool IsComputed() const { return FCalculated || FLookup; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool value) { FVisible = value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  bool Required() const { return FRequired; }
  void SetRequired(bool value) { FRequired = value; }
  QString DisplayLabel() const { return FDisplayLabel.isEmpty() ? FFieldName : FDisplayLabel; }
  void SetDisplayLabel(const QString& value) { FDisplayLabel = value; }
  bool IsBlob() const { return IsBlobType(FDataType); }

  // Null: the field has no value (a blob: it is empty).
  bool IsNull() const;
  // The value as a variant: invalid QVariant for null; QString for string kinds
  // and memos, int/uint (qlonglong for ftLargeint) for integers, bool, double
  // (also ftExtended), QDate/QTime/QDateTime (also ftTimeStamp), QByteArray for
  // other blobs and for the binary-coded decimal types.
  QVariant Value() const;
  QString AsString() const;
  int32_t AsInteger() const;
  int64_t AsLargeInt() const;
  bool AsBoolean() const;
  double AsFloat() const;
  QDateTime AsDateTime() const;
  QByteArray AsBytes() const;  // the raw blob bytes, or the stored value bytes

  // Writing needs the table in edit or insert state ("Datenmenge weder im
  // Editier- noch im Einfügemodus") and a field that is not read-only. A null
  // QVariant, or an empty text for a non-string field, clears. Text for a typed
  // field is parsed (numbers, "True"/"False", ISO dates); text that is no such
  // value, and an integer outside the field's range, raise EDatabaseError.
  // Strings longer than the field's size are cut to it.
  void SetValue(const QVariant& value);
  void SetAsString(const QString& value);
  void SetAsInteger(int32_t value);
  void SetAsLargeInt(int64_t value);
  void SetAsBoolean(bool value);
  void SetAsFloat(double value);
  void SetAsDateTime(const QDateTime& value);
  void SetAsBytes(const QByteArray& value);
  void Clear();

 private:
  friend class TMemData;
  friend class TMemDataStreamReader;
  friend class TMemDataStreamWriter;
  friend class TMemBlobStream;
  TField(TMemData* dataSet, const QString& name, TFieldType type, int size, int index);

  TMemData* FDataSet;
  QString FFieldName;
  TFieldType FDataType;
  int FSize;
  int FIndex;
  bool FCalculated = false;
  bool FVisible = true;
  bool FReadOnly = false;
  bool FRequired = false;
  bool FLookup = false;
  TMemData* FLookupDataSet = nullptr;
  QString FKeyFields, FLookupKeyFields, FLookupResultField;
  QString FDisplayLabel;
  // Storage layout: offset of the presence byte in a record block and the
  // value width (non-blob fields), or the blob slot (blob fields).
  int FOffSet = -1;
  int FDataSize = 0;
  int FBlobIndex = -1;
  int32_t FNextAutoIncValue = 1;
  bool FNeedAutoInc = false;
  bool FAutoIncEnabled = true;
};

// ---------------------------------------------------------------- indexes

// A secondary index on one field: the stored records ordered by that field
// (then RecId), rebuilt on demand after the records change.
class TMemIndex {
 public:
  const QString& FieldName() const { return FFieldName; }
  // An unknown field name raises "Das Feld '%s' wurde nicht gefunden".
  void SetFieldName(const QString& value);
  TSortOptions SortOptions() const { return FSortOptions; }
  void SetSortOptions(TSortOptions value);
  TField* Field() const { return FField; }
  bool IsDirty() const { return FIsDirty; }

 private:
  friend class TMemData;
  friend class TMemIndexes;
  explicit TMemIndex(TMemData* dataSet) : FDataSet(dataSet) {}
  void MarkDirty() {
    FIsDirty = true;
    FValueIndexes.clear();
  }

  TMemData* FDataSet;
  QString FFieldName;
  TSortOptions FSortOptions;
  TField* FField = nullptr;
  bool FIsDirty = true;
  std::vector<int> FValueIndexes;  // storage positions in index order
};

class TMemIndexes {
 public:
  TMemIndex* Add(const QString& fieldName = QString(), TSortOptions options = {});
  int Count() const { return static_cast<int>(FItems.size()); }
  TMemIndex* Items(int i) const { return FItems.at(static_cast<size_t>(i)).get(); }
  // The first index whose field is `field`, or nullptr.
  TMemIndex* GetIndexByField(const TField* field) const;
  void Clear() { FItems.clear(); }

 private:
  friend class TMemData;
  explicit TMemIndexes(TMemData* dataSet) : FDataSet(dataSet) {}
  void MarkAllDirty();
  TMemData* FDataSet;
  std::vector<std::unique_ptr<TMemIndex>> FItems;
};

// ---------------------------------------------------------------- embedded records

// The records a table keeps in the stored description of its owner (a form
// or module that stores its components' properties): the property "Data"
// holds exactly the data stream of SaveToBytes. Option decides when they
// are loaded: poNone never, poActive (the default) after every opening of
// the table that is not part of a load, poLoad once when the owner has
// been read (TMemData::Loaded) and the table is open.
class TMemPersistent {
 public:
  TPersistentOption Option() const { return FOption; }
  void SetOption(TPersistentOption value) { FOption = value; }
  // The embedded stream; empty when there is none.
  const QByteArray& Data() const { return FData; }
  void SetData(const QByteArray& value) { FData = value; }
  bool HasData() const { return !FData.isEmpty(); }
  // Takes the table's records (nothing when it is closed or empty).
  void SaveData();
  // Loads the embedded records into the table (nothing without data).
  TMemLoadResult LoadData();

 private:
  friend class TMemData;
  explicit TMemPersistent(TMemData* dataSet) : FDataSet(dataSet) {}
  TMemData* FDataSet;
  TPersistentOption FOption = poActive;
  QByteArray FData;
};

class TMemBlobStream;

// ---------------------------------------------------------------- table

class TMemData {
 public:
  TMemData();
  ~TMemData();
  TMemData(const TMemData&) = delete;
  TMemData& operator=(const TMemData&) = delete;

  // ---- fields (defined while the table is closed)
  // Adds a field; `size` is the number of characters for string kinds (0 gives
  // 20, and ftGuid is always 38) and ignored otherwise.
  TField* AddField(const QString& name, TFieldType type, int size = 0);
  // Replaces the fields (except RecId) by copies of another table's fields.
  void CopyStructureFrom(const TMemData& other);
  int FieldCount() const { return static_cast<int>(FFields.size()); }
  TField* Fields(int i) const { return FFields.at(static_cast<size_t>(i)).get(); }
  // Letter case ignored; nullptr / "Das Feld '%s' wurde nicht gefunden".
  TField* FindField(const QString& name) const;
  TField* FieldByName(const QString& name) const;
  TField* RecIdField() const { return FFields.front().get(); }

  // ---- state
  void Open();
  void Close();
  bool Active() const { return FActive; }
  void SetActive(bool value) { value ? Open() : Close(); }
  TDataSetState State() const { return FState; }
  // The table refuses edits from outside (a load still fills it).
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  bool CanModify() const { return FActive && (!FReadOnly || FLoadFlag); }
  // Set by every post and delete, cleared by the owner when it has saved.
  bool SaveChanges() const { return FSaveChanges; }
  void SetSaveChanges(bool value) { FSaveChanges = value; }

  // ---- navigation over the visible records (all, or those the filter passes)
  void First();
  void Last();
  void Next();
  void Prior();
  bool Bof() const { return FBof; }
  bool Eof() const { return FEof; }
  bool IsEmpty() const { return RecordCount() == 0; }
  int RecordCount() const;
  // 1-based number of the current visible record; 0 when there is none.
  int RecNo() const;
  // Goes to a visible record (1..RecordCount); anything else does nothing.
  void SetRecNo(int value);
  // Moves the current record within storage to the place of record number `recNo`.
  void MoveCurRecordTo(int recNo);

  // ---- editing
  void Append();
  void Insert();  // before the current record
  void Edit();    // on an empty table: Append
  void Post();
  void Cancel();
  void Delete();
  // Posts a pending edit.
  void CheckBrowseMode();

  // ---- the current record
  // Copies the value part of the record that field access addresses (the
  // edit buffer while editing) and returns true; false when there is none.
  bool GetCurrentRecord(std::vector<uint8_t>& buffer) const;
  // Reads the current record again; "No Records" when the table is closed
  // or the position names no record although the table has records.
  void Resync();

  // ---- blobs
  // A stream over a blob or memo field of the current record: bmRead holds
  // a copy of the value; bmWrite starts empty; bmReadWrite starts with the
  // value. Writing needs the table in edit or insert state ("Datenmenge
  // weder im Editier- noch im Einfügemodus") and a field that is not
  // read-only ("Feld '%s' kann nicht verändert werden"). When a written
  // stream goes, its bytes become the field's value in the edit buffer (if
  // that edit is still going on). The stream must go before the table.
  std::unique_ptr<TMemBlobStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
  // Restores a blob of the edit buffer from the stored record (empty for a
  // new record).
  void CloseBlob(TField* field);

  // ---- bookmarks
  TBookmark GetBookmark() const;
  void GotoBookmark(TBookmark bookmark);
  bool BookmarkValid(TBookmark bookmark) const;
  int CompareBookmarks(TBookmark first, TBookmark second) const;

  // ---- filter
  // In force when Filtered is set and OnFilterRecord is assigned.
  bool Filtered() const { return FFiltered; }
  void SetFiltered(bool value);
  void SetOnFilterRecord(std::function<void(TMemData&, bool& accept)> handler);
  void UpdateFilters();
  bool IsFiltered() const { return FIsFiltered; }
  // A filter the caller keeps itself: the visible records are those of
  // FilterList (1-based storage positions), and UpdateFilters leaves the
  // list alone. Records posted meanwhile join the list.
  bool ProgrammedFilter() const { return FProgrammedFilter; }
  void SetProgrammedFilter(bool value);
  std::vector<int> FilterList() const;
  void SetFilterList(const std::vector<int>& storagePositions);
  // Goes to the record at a 1-based storage position when the filter lets
  // it through; otherwise nothing happens.
  void SetFilteredRecNo(int storagePosition);

  // ---- sorting and indexes
  // "Field[:letters];Field..." with letters A (ascending), D (descending),
  // N (letter case ignored); RecId is always the last key.
  const QString& SortedFields() const { return FSortedFields; }
  void SetSortedFields(const QString& value);
  TSortOptions SortOptions() const { return FSortOptions; }
  void SetSortOptions(TSortOptions value);
  // The first sort key that names an existing non-blob field, or nullptr.
  TField* SortedField() const;
  TMemIndexes& Indexes() { return FIndexes; }

  // ---- search
  // Finds the first visible record whose key fields ("A;B") match the values
  // (a single value, or a QVariantList with one value per key field) and makes
  // it current. Empty options: exact, case-sensitive.
  bool Locate(const QString& keyFields, const QVariant& keyValues, TLocateOptions options = {});
  // As Locate without options, without moving; the result field's value
  // ("A;B": a QVariantList), or an invalid QVariant when nothing matches.
  QVariant Lookup(const QString& keyFields, const QVariant& keyValues, const QString& resultFields);
  int GetRecNoByFieldValue(const QVariant& value, const QString& fieldName);
  // Stored records (filter ignored) whose value equals `value`; an invalid or
  // empty value counts nulls; -1 for an unknown field.
  int GetValueCount(const QString& fieldName, const QVariant& value);

  // ---- the records behind a view, without moving the cursor
  // Value of field `field` in visible record `row` (0-based).
  QVariant VisibleValue(int row, const TField* field) const;

  // ---- controls
  void DisableControls() { ++FDisableCount; }
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount > 0; }
  // Views subscribe to changes; the id removes the listener again.
  int AddChangeListener(std::function<void(TDataEvent)> listener);
  void RemoveChangeListener(int id);

  // ---- copying from another table
  // Replaces the fields (except RecId) by those of the source; nothing when
  // the source is missing or has no fields of its own.
  void CreateFieldsFromDataSet(const TMemData* source);
  // Adds a field for every field of the source (except RecId) of a
  // supported type that this table lacks (names compared ignoring letter
  // case), with its size, label, visibility and calculated and lookup
  // settings. The table must be closed.
  void AddFieldsFromDataSet(const TMemData* source);
  // Appends every record of an open source: fields are matched by name
  // where the types are equal (or the source's ftAutoInc goes into an
  // ftInteger); an ftAutoInc field keeps the copied numbers. A table with
  // no fields of its own first takes the source's fields.
  void LoadFromDataSet(TMemData* source);
  // Closes the table, takes the source's fields and loads its records.
  void CopyFromDataSet(TMemData* source);

  // ---- embedded records
  TMemPersistent& Persistent() { return FPersistent; }
  // The owner's stored description: WriteState gives the property "Data"
  // (empty when the table is closed or has no records, and then not
  // written); ReadState takes it back; Loaded runs when the owner has been
  // read: index fields resolve and, with poLoad, the records are loaded.
  QByteArray WriteState();
  void ReadState(const QByteArray& data);
  void Loaded();

  // ---- data-file format
  // Writes signature, field table and all records (storage order, the filter
  // does not hide records). A closed table writes nothing.
  void SaveToStream(QIODevice& stream);
  QByteArray SaveToBytes();
  // Writes a temporary file beside `fileName` and renames it over the file, so
  // the old file stays whole when writing fails. A closed table writes nothing.
  void SaveToBinaryFile(const QString& fileName);
  // Replaces the records by those of the stream (from its current position),
  // matching stored fields to this table's fields by name.
  TMemLoadResult LoadFromStream(QIODevice& stream);
  TMemLoadResult LoadFromBytes(const QByteArray& data);
  // A file that cannot be opened raises EMemFileError and leaves the table alone.
  TMemLoadResult LoadFromBinaryFile(const QString& fileName);
  // Closes the table and adds a field for every stored field it lacks.
  void CreateFieldsFromStream(QIODevice& stream);
  void CreateFieldsFromBinaryFile(const QString& fileName);

  // ---- delimited text form (import and export; not a data file)
  // A header line of field names, then one line per visible record with each
  // column's text, joined by the delimiter (TAB); calculated and blob fields
  // are left out. Nothing is quoted: a value holding the delimiter or a line
  // break gives a line that no longer loads.
  QStringList SaveToStrings();
  // Replaces the records; columns match fields by name, letter case ignored.
  // Lines with another number of values are skipped, and "Invalid stream
  // format" is raised after all other lines are loaded.
  void LoadFromStrings(const QStringList& lines);
  // Text files in UTF-8 with a byte-order mark (read: any UTF encoding with a
  // byte-order mark, UTF-8 without one).
  void SaveToTextFile(const QString& fileName);
  void LoadFromTextFile(const QString& fileName);
  QChar DelimiterChar() const { return FDelimiterChar; }
  void SetDelimiterChar(QChar value) { FDelimiterChar = value; }

  // ---- events (not fired during a load, except the scroll, edit, cancel and delete ones)
  std::function<void(TMemData&)> BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert,
      AfterInsert, BeforeEdit, AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel,
      BeforeDelete, AfterDelete, BeforeScroll, AfterScroll, OnNewRecord;
  // Computes the calculated fields of a record: the handler reads the
  // record's fields and sets the calculated ones. Runs whenever a
  // calculated or lookup field is read (RecId aside).
  std::function<void(TMemData&)> OnCalcFields;
  // An error of Post, Edit or Delete: the handler may fix the cause and ask
  // for daRetry, end silently with daAbort, or leave daFail (the error is
  // raised).
  std::function<void(TMemData&, const EDatabaseError&, TDataAction&)> OnPostError, OnEditError, OnDeleteError;

 private:
  friend class TField;
  friend class TMemIndex;
  friend class TMemDataStreamReader;
  friend class TMemDataStreamWriter;
  friend class TMemBlobStream;
  friend class TMemPersistent;

  struct TRecordBuffer {
    std::vector<uint8_t> Values;
    std::vector<QByteArray> Blobs;
  };
  struct TMemSortingInfo {
    TField* MemField = nullptr;
    TSortOptions Options;
  };

  // Layout and storage.
  void ComputeLayout();
  void ClearStorage();
  int StorageCount() const { return static_cast<int>(FValues.size()); }
  int VisibleToStorage(int visible) const;
  int StorageToVisible(int storage) const;
  int CurrentStorageIndex() const;
  // The value slot (presence byte, then value) and blob of the record that
  // field access addresses in the current state; nullptr when there is none.
  const uint8_t* ReadSlot(const TField* field) const;
  bool CurrentRecordData(const std::vector<uint8_t>*& values, const std::vector<QByteArray>*& blobs) const;
  const QByteArray* ReadBlob(const TField* field) const;
  uint8_t* WriteSlot(const TField* field);
  QByteArray* WriteBlob(const TField* field);
  void CheckWritable(const TField* field) const;
  void FieldChanged();

  // Calculated and lookup fields: the record's values with them computed.
  bool HasComputedFields() const;
  const TRecordBuffer* ComputeFields(const std::vector<uint8_t>& values, const std::vector<QByteArray>& blobs) const;
  const TRecordBuffer* SourceRecord() const;
  // Runs an operation, handing its database errors to the error event.
  void RunWithErrorEvent(const std::function<void()>& operation,
                         const std::function<void(TMemData&, const EDatabaseError&, TDataAction&)>& event);
  void DoPost();
  void DoEdit();
  void DoDelete();

  // Record protocol helpers.
  void CheckActive() const;
  void CheckCanModify() const;
  void InitBuffer(TRecordBuffer& buffer) const;
  void StartInsert(bool append);
  void ApplyAutoInc(std::vector<uint8_t>& values);
  // Adds a record block at storage index `pos` with a new bookmark.
  void InsertStored(int pos, TRecordBuffer&& buffer);
  void MoveStored(int from, int to);
  void DoScroll(int newVisible);
  void Fire(const std::function<void(TMemData&)>& event, bool evenWhileLoading = false);
  void Notify(TDataEvent event);
  void FillBookMarks();
  bool AcceptRecord(int storageIndex);

  // Sorting and searching (mem_data_sort.cpp).
  int CompareSlots(const TField* field, const uint8_t* a, const uint8_t* b, bool caseInsensitive,
                   int prefixLength = -1) const;
  int CompareRecords(int a, int b, const std::vector<TMemSortingInfo>& infos) const;
  int CompareRecordWithBuffer(int storage, const std::vector<uint8_t>& values,
                              const std::vector<TMemSortingInfo>& infos) const;
  void ApplySort();
  void KeepInOrder(int storage);
  void RebuildIndex(TMemIndex& index);
  void IndexRecordEdited(int storage);
  struct TKey;
  TKey MakeKey(const TField* field, const QVariant& value) const;
  int CompareWithKey(const TField* field, int storage, const TKey& key, bool caseInsensitive,
                     bool partial) const;
  // Whether a record's value matches a key: equal (letter case as the
  // options say), or with loPartialKey a value that begins with a non-empty key.
  bool MatchesKey(const TField* field, int storage, const TKey& key, TLocateOptions options) const;
  int FindRecord(const QString& keyFields, const QVariant& keyValues, TLocateOptions options);
  int QuickFind(TField* field, const TKey& key, TLocateOptions options);
  QVariant SlotValue(const TField* field, const uint8_t* slot, const QByteArray* blob) const;

  // Fields.
  std::vector<std::unique_ptr<TField>> FFields;
  std::vector<TField*> FDataFields;  // non-blob fields, in field order
  std::vector<TField*> FBlobFields;
  int FValuesSize = 0;

  // Storage, parallel lists.
  std::vector<std::vector<uint8_t>> FValues;
  std::vector<TBookmark> FBookMarks;
  std::vector<std::vector<QByteArray>> FBlobList;
  std::vector<int> FFilterList;  // storage indexes passing the filter, ascending

  // Cursor: position among the visible records, -1 when there is none.
  int FCurVisible = -1;
  bool FBof = true;
  bool FEof = true;
  TDataSetState FState = dsInactive;
  TRecordBuffer FEditBuffer;
  int FInsertVisible = 0;  // where an insert goes (visible position)
  bool FInsertAppend = false;
  int FFilterRecord = -1;  // storage index being filtered (state dsFilter)

  // Calculation of computed fields (state dsCalcFields while it runs).
  mutable TRecordBuffer FCalcBuffer;
  mutable bool FCalculating = false;
  uint64_t FEditSerial = 0;         // counts edits and inserts, for blob streams
  std::vector<bool> FModifiedBlobs;  // blobs written in the current edit
  bool FProgrammedFilter = false;
  TMemPersistent FPersistent{this};

  bool FActive = false;
  bool FReadOnly = false;
  bool FSaveChanges = false;
  bool FLoadFlag = false;
  TBookmark FLastBookmark = 0;

  QChar FDelimiterChar = QLatin1Char('\t');
  bool FFiltered = false;
  bool FIsFiltered = false;
  std::function<void(TMemData&, bool&)> FOnFilterRecord;

  QString FSortedFields;
  TSortOptions FSortOptions;
  std::vector<TMemSortingInfo> FSortingInfos;
  TField* FSortedField = nullptr;
  TMemIndexes FIndexes;

  // Collators of the user's locale, made on first use (case-sensitive, case-insensitive).
  mutable std::unique_ptr<QCollator> FCollator[2];
  int CompareStrings(const QString& a, const QString& b, bool caseInsensitive) const;

  int FDisableCount = 0;
  bool FPendingLayout = false;
  int FNextListenerId = 1;
  std::vector<std::pair<int, std::function<void(TDataEvent)>>> FListeners;
};

// ---------------------------------------------------------------- blob streams

// A stream over one blob or memo field of a table's current record (made
// by TMemData::CreateBlobStream). Memos hold their Windows-1252 bytes,
// wide memos UTF-16.
class TMemBlobStream : public QIODevice {
 public:
  ~TMemBlobStream() override;
  bool isSequential() const override { return false; }
  qint64 size() const override { return FData.size(); }
  // Whether the stream was opened on a record (writes are ignored otherwise).
  bool Opened() const { return FOpened; }
  bool Modified() const { return FModified; }
  const QByteArray& Bytes() const { return FData; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char* data, qint64 maxSize) override;

 private:
  friend class TMemData;
  TMemBlobStream(TMemData* dataSet, TField* field, TBlobStreamMode mode);

  TField* FField;
  TMemData* FDataSet;
  TBlobStreamMode FMode;
  uint64_t FEditSerial = 0;
  bool FOpened = false;
  bool FModified = false;
  QByteArray FData;
};

}  // namespace orvo

Q_DECLARE_OPERATORS_FOR_FLAGS(orvo::TSortOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(orvo::TLocateOptions)
