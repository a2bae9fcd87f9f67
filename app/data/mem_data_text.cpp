// TMemData: the delimited text form.

#include "app/data/mem_data.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace orvo {

namespace {

// SaveToStrings and LoadFromStrings share this test, so a field that is never written is also not
// filled when a header happens to name it.
bool IsTextColumn(const TField* f) { return !f->IsComputed() && !f->IsBlob(); }

}  // namespace

QStringList TMemData::SaveToStrings() {
  QStringList lines;
  if (!FActive) return lines;
  CheckBrowseMode();
  std::vector<const TField*> columns;
  QStringList names;
  for (const auto& f : FFields)
    if (IsTextColumn(f.get())) {
      columns.push_back(f.get());
      names.append(f->FieldName());
    }
  lines.append(names.join(FDelimiterChar));
  // Read the visible records in place: the cursor does not move.
  struct Restore {
    TMemData* t;
    int cur;
    // Runs on every way out, also when AsString throws, since the loop below walks FCurVisible
    // itself through the rows.
    ~Restore() { t->FCurVisible = cur; }
  } restore{this, FCurVisible};
  for (int row = 0; row < RecordCount(); ++row) {
    FCurVisible = row;
    QStringList values;
    for (const TField* f : columns) values.append(f->AsString());
    lines.append(values.join(FDelimiterChar));
  }
  return lines;
}

// The first line names the columns, and each later line becomes a record through Append and Post.
// An empty list returns before Close, so the table keeps its records.
void TMemData::LoadFromStrings(const QStringList& lines) {
  if (lines.isEmpty()) return;
  bool skipped = false;
  {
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
    std::vector<TField*> columns;
    for (const QString& name : lines.front().split(FDelimiterChar)) {
      TField* f = FindField(name);
      // A null entry holds the place of an unknown column. With names A, X, B and no field X,
      // values[2] still reaches B.
      columns.push_back(f && IsTextColumn(f) ? f : nullptr);
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QStringList values = lines[i].split(FDelimiterChar);
      // An empty line splits into one empty value, so it is skipped unless the header has a single
      // column.
      if (values.size() != qsizetype(columns.size())) {
        skipped = true;
        continue;
      }
      Append();
      try {
        // Empty text sets nothing: the field stays as Append left it.
        for (size_t c = 0; c < columns.size(); ++c)
          if (columns[c] && !values[qsizetype(c)].isEmpty()) columns[c]->SetAsString(values[qsizetype(c)]);
        Post();
      } catch (const EMemDataError&) {
        Cancel();
        skipped = true;
      }
    }
    FLoadFlag = false;
    ApplySort();
    UpdateFilters();
  }
  // Raised after the guard has run: the good lines stay loaded, sorted and filtered, and the
  // caller learns that others were dropped.
  if (skipped) throw EStreamFormatError(QStringLiteral("Invalid stream format"));
}

void TMemData::SaveToTextFile(const QString& fileName) {
  if (!FActive) return;
  const QByteArray data = QByteArray("\xEF\xBB\xBF") + SaveToStrings().join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly))
    throw EMemFileError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
  // QSaveFile replaces the target only in commit, so a failed write leaves an existing file as it
  // was.
  if (file.write(data) != data.size() || !file.commit())
    throw EMemFileError(QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, file.errorString()));
}

void TMemData::LoadFromTextFile(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EMemFileError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
  const QByteArray data = file.readAll();
  auto encoding = QStringConverter::encodingForData(data);
  QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));  // drops the byte-order mark
  QString text = decoder(data);
  // Done before the split, or a carriage return would stick to the last value of each line.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QStringList lines = text.split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();  // the final line end
  LoadFromStrings(lines);
}

}  // namespace orvo
