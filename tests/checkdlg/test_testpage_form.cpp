// The check dialog, headless: which rows the grid shows, prefilled inputs,
// required inputs with and without automatic saving, "Übernehmen",
// "Abbrechen", the file-age refusal and the input editor's limits.
#include "app/testpage_form.h"

#include "app/data/client_routines.h"
#include "app/data/data_module.h"
#include "app/data/mem_data.h"
#include "app/scan_protocol_extract.h"
#include "app/scan_protocol_import.h"
#include "checkdlg_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QtTest/QTest>

#include <optional>

using namespace orvo;
using checkdlg::TAttrRow;
using checkdlg::TConfigRow;

namespace {

// Types text into a widget, one key event per character.
void Type(QWidget* widget, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(widget, &release);
  }
}

struct TFinish {
  TPdfCheckStatus status;
  std::optional<QStringList> note;
};

struct TDialogFixture : ::testing::Test {
  TDialogFixture() : dm(QStringList{QStringLiteral("test")}) {
    checkdlg::FixPlaceholderSources(dm);
    dm.PdfInfo().CreationDate = QDateTime::currentDateTime();
    checkdlg::FillConfig(dm, {.Header = "Kopf", .Footer = "Fuß"});
  }
  // The dialog over the current tables, prepared for a document, its
  // finish events recorded.
  std::unique_ptr<TTestpageFm> MakeDialog() {
    auto dlg = std::make_unique<TTestpageFm>(dm, nullptr, nullptr, prompt);
    dlg->PrepareForNewDocument(1);
    dlg->PDFCheckFinishEvent = [this](TPdfCheckStatus s, std::unique_ptr<QStringList> note) {
      finishes.push_back({s, note ? std::optional<QStringList>(*note) : std::nullopt});
    };
    return dlg;
  }
  // The IndexNames of the grid's attribute rows, in grid order.
  static QStringList GridNames(const TTestpageFm& dlg) {
    QStringList names;
    for (int row = 0; row < dlg.GridModel()->rowCount(); ++row)
      if (!dlg.GridModel()->IsPreviewRow(row)) names.append(dlg.GridModel()->IndexNameOfRow(row));
    return names;
  }
  QString Textin(const QString& indexName) {
    return dm.MemData().Lookup(QStringLiteral("IndexName"), indexName, QStringLiteral("Textin")).toString();
  }
  TDM dm;
  std::shared_ptr<checkdlg::TRecordingPrompt> prompt = std::make_shared<checkdlg::TRecordingPrompt>();
  std::vector<TFinish> finishes;
};

}  // namespace

TEST_F(TDialogFixture, ShownAndUsedRowsAndAcceptance) {
  checkdlg::FillAttributes(dm, {
      {.IndexName = "suBoth", .Textin = "a", .Textout = "beide {Eingabe}", .Documentation = "Hilfe zu beiden"},
      {.IndexName = "suShowOnly", .Textin = "b", .Textout = "nur gezeigt {Eingabe}", .Use = false},
      {.IndexName = "suUseOnly", .Textin = "c", .Textout = "nur benutzt {Eingabe}", .Show = false},
      {.IndexName = "suNone", .Textin = "d", .Textout = "keins {Eingabe}", .Show = false, .Use = false},
      {.IndexName = "suBoth2", .Textin = "e", .Textout = "beide2 {Eingabe}"},
  });
  auto dlg = MakeDialog();
  ASSERT_TRUE(dlg->ShowEx());
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(dlg->windowTitle(), cCaptionCheckBy.arg(GetWindowsUserName()));
  EXPECT_EQ(GridNames(*dlg), (QStringList{"suBoth", "suBoth2"}));
  EXPECT_EQ(dm.MemData().RecordCount(), 5);  // the filter hides rows in the grid only
  // The documentation is a preview line above its row, across both columns.
  ASSERT_TRUE(dlg->GridModel()->IsPreviewRow(0));
  EXPECT_EQ(dlg->GridModel()->index(0, 0).data().toString(), QStringLiteral("Hilfe zu beiden"));
  EXPECT_EQ(dlg->Grid()->columnSpan(0, 0), 2);
  EXPECT_EQ(dlg->GridModel()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Werte"));
  EXPECT_EQ(dlg->GridModel()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Attribute"));

  QTest::mouseClick(dlg->PdfCheckedButton(), Qt::LeftButton);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_TRUE(prompt->Messages.isEmpty());
  ASSERT_EQ(finishes.size(), 1u);
  EXPECT_EQ(finishes[0].status, csComplete);
  ASSERT_TRUE(finishes[0].note);
  EXPECT_EQ(*finishes[0].note, (QStringList{"Kopf\r\n", "beide a", "nur benutzt c", "beide2 e", "Fuß\r\n"}));
}

TEST_F(TDialogFixture, PrefillFromPlaceholdersAndLastInput) {
  struct {
    const char* name;
    QString preset;
    bool system;
    QString stored;  // empty: nothing stored
    QString expected;
  } const cases[] = {
      {"pfPlainStored", "Rechnung", false, "Gutschrift", "Gutschrift"},
      {"pfPlainNone", "Rechnung", false, "", "Rechnung"},
      {"pfEmptyStored", "", false, "zuletzt", "zuletzt"},
      {"pfPlaceholder", "{Hostname}", false, "zuletzt", "WS-PRUEF-07"},
      {"pfPlaceholderCase", "am {DATUM}", false, "zuletzt", "am 15.03.2026"},
      {"pfSystem", "vom Protokoll", true, "zuletzt", "vom Protokoll"},
      {"pfSystemPlaceholder", "{PDFPageCount}", true, "zuletzt", "3"},
  };
  std::vector<TAttrRow> rows;
  for (const auto& c : cases) {
    rows.push_back({.IndexName = c.name, .Textin = c.preset, .SystemIndex = c.system});
    RegWriteString(cRegKeyOrvo, c.name, c.stored);
  }
  checkdlg::FillAttributes(dm, rows);
  const QString dateText = FormatShortDate(QDate(2026, 3, 15), QLocale(QLocale::German, QLocale::Germany));
  auto dlg = MakeDialog();
  ASSERT_TRUE(dlg->ShowEx());
  for (const auto& c : cases) {
    QString expected = c.expected;
    expected.replace(QStringLiteral("15.03.2026"), dateText);
    EXPECT_EQ(Textin(c.name), expected) << c.name;
  }
  EXPECT_EQ(dm.MemData().RecNo(), 1);  // the table stands on its first row again
}

TEST_F(TDialogFixture, RequiredInputs) {
  // Without automatic saving a blank required input that the dialog shows keeps
  // the dialog open with the message; once it is filled, the check finishes.
  checkdlg::FillAttributes(dm, {
      {.IndexName = "rqFilled", .Textin = "x", .Required = true},
      {.IndexName = "rqBlank", .Textin = " ", .Required = true},
  });
  RegWriteString(cRegKeyOrvo, "rqBlank", QString());
  auto dlg = MakeDialog();  // one dialog for all documents, as in the program
  ASSERT_TRUE(dlg->ShowEx());
  dlg->acPdfChecked()->trigger();
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(prompt->Messages, QStringList{cMsgInputsIncomplete});
  EXPECT_TRUE(finishes.empty());
  ASSERT_TRUE(dm.MemData().Locate(QStringLiteral("IndexName"), QStringLiteral("rqBlank"), {}));
  dm.MemData().Edit();
  dm.MemData().FieldByName(QStringLiteral("Textin"))->SetAsString(QStringLiteral("nachgetragen"));
  dm.MemData().Post();
  prompt->Messages.clear();
  dlg->acPdfChecked()->trigger();
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_TRUE(prompt->Messages.isEmpty());
  ASSERT_EQ(finishes.size(), 1u);
  EXPECT_EQ(finishes[0].status, csComplete);
  EXPECT_TRUE(finishes[0].note);

  // A required row that is used but not shown cannot be filled in the dialog:
  // the dialog closes and the note reports the gap.
  checkdlg::FillAttributes(dm, {
      {.IndexName = "rqFilled", .Textin = "x", .Required = true},
      {.IndexName = "rqHidden", .Textin = "", .Required = true, .Show = false},
  });
  RegWriteString(cRegKeyOrvo, "rqHidden", QString());
  prompt->Messages.clear();
  finishes.clear();
  ASSERT_TRUE(dlg->ShowEx());
  dlg->acPdfChecked()->trigger();
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_TRUE(prompt->Messages.isEmpty());
  ASSERT_EQ(finishes.size(), 1u);
  EXPECT_EQ(finishes[0].status, csIncomplete);
  EXPECT_TRUE(finishes[0].note);

  // With automatic saving a blank required input, used or not, gives the
  // message and no note; the dialog is never shown.
  struct {
    const char* name;
    bool use;
    bool required;
    QString textin;
    bool blocked;
  } const cases[] = {
      {"used blank", true, true, "", true},
      {"unused blank", false, true, "\t", true},
      {"not required", true, false, "", false},
      {"filled", true, true, "ok", false},
  };
  dm.SetAutoSave(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    checkdlg::FillAttributes(dm, {{.IndexName = "asRow", .Textin = c.textin, .Required = c.required, .Use = c.use},
                                  {.IndexName = "asOther", .Textin = "y"}});
    RegWriteString(cRegKeyOrvo, "asRow", QString());
    prompt->Messages.clear();
    finishes.clear();
    EXPECT_TRUE(dlg->ShowEx());
    EXPECT_FALSE(dlg->isVisible());
    if (c.blocked) {
      EXPECT_EQ(prompt->Messages, QStringList{cMsgInputsIncomplete});
      EXPECT_TRUE(finishes.empty());
    } else {
      EXPECT_TRUE(prompt->Messages.isEmpty());
      ASSERT_EQ(finishes.size(), 1u);
      EXPECT_EQ(finishes[0].status, csComplete);
      EXPECT_TRUE(finishes[0].note);
    }
  }
}

TEST_F(TDialogFixture, CancelTellsOnlyThatNoNoteIsMade) {
  checkdlg::FillAttributes(dm, {{.IndexName = "caRow", .Textin = "", .Required = true}});
  auto dlg = MakeDialog();
  for (const bool byEscape : {false, true}) {
    SCOPED_TRACE(byEscape ? "Escape" : "Abbrechen");
    prompt->Messages.clear();
    finishes.clear();
    ASSERT_TRUE(dlg->ShowEx());
    if (byEscape) QTest::keyClick(dlg.get(), Qt::Key_Escape);
    else QTest::mouseClick(dlg->AbbruchButton(), Qt::LeftButton);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(prompt->Messages, QStringList{cMsgCheckCancelled});
    ASSERT_EQ(finishes.size(), 1u);
    EXPECT_EQ(finishes[0].status, csCancelled);
    EXPECT_FALSE(finishes[0].note);
  }
}

TEST_F(TDialogFixture, FileAgeRefusal) {
  checkdlg::FillAttributes(dm, {{.IndexName = "faRow", .Textin = "x"}});
  const QDateTime now = QDateTime::currentDateTime();
  struct {
    const char* name;
    bool verify;
    int maxHours;
    QDateTime created;
    bool shown;
  } const cases[] = {
      {"age test off", false, 0, now.addDays(-30), true},
      {"zero hours, a minute old", true, 0, now.addSecs(-60), false},
      {"within the hours", true, 2, now.addSecs(-3600), true},
      {"past the hours", true, 2, now.addSecs(-3 * 3600), false},
      {"no creation time", true, 1000, QDateTime(), false},
  };
  auto dlg = MakeDialog();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dlg->hide();
    checkdlg::FillConfig(dm, {.VerfyFile = c.verify, .MaxHours = c.maxHours,
                              .VerifyMsg = "Die Datei ist zu alt für die Prüfung."});
    dm.PdfInfo().CreationDate = c.created;
    prompt->Messages.clear();
    finishes.clear();
    EXPECT_EQ(dlg->ShowEx(), c.shown);
    EXPECT_EQ(dlg->isVisible(), c.shown);
    EXPECT_EQ(prompt->Messages, c.shown ? QStringList() : QStringList{"Die Datei ist zu alt für die Prüfung."});
    EXPECT_TRUE(finishes.empty());
  }
}

TEST_F(TDialogFixture, InputEditorListAndLimits) {
  checkdlg::FillAttributes(dm, {
      {.IndexName = "edArt", .Textin = "Rechnung", .Values = "Rechnung\r\nGutschrift\r\nLieferschein"},
      {.IndexName = "edOther", .Textin = "", .Values = "nur hier"},
  });
  auto dlg = MakeDialog();
  ASSERT_TRUE(dlg->ShowEx());
  const QModelIndex cell = dlg->GridModel()->index(dlg->GridModel()->RowOfRecord(0), TTestpageGridModel::colWerte);
  // Showing the dialog opens the first row's editor.
  EXPECT_EQ(dlg->Grid()->currentIndex(), cell);
  TValuesComboBox* combo = dlg->Grid()->viewport()->findChild<TValuesComboBox*>();
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->currentText(), QStringLiteral("Rechnung"));
  EXPECT_EQ(combo->count(), 0);  // filled when the list opens
  combo->showPopup();
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items.append(combo->itemText(i));
  combo->hidePopup();
  EXPECT_EQ(items, (QStringList{"Rechnung", "Gutschrift", "Lieferschein"}));
  EXPECT_EQ(combo->currentText(), QStringLiteral("Rechnung"));

  QLineEdit* line = combo->lineEdit();
  line->clear();
  Type(line, QStringLiteral("Größe €"));
  EXPECT_EQ(line->text(), QStringLiteral("Größe €"));
  EXPECT_TRUE(dlg->HintText().isEmpty());
  // A character the data file cannot hold is refused with a hint, not stored as "?".
  Type(line, QStringLiteral("\u0142"));
  EXPECT_EQ(line->text(), QStringLiteral("Größe €"));
  EXPECT_TRUE(dlg->HintText().contains(QStringLiteral("\u0142"))) << dlg->HintText().toStdString();
  // More characters than the field holds are refused, not cut on save.
  line->setText(QString(128, QLatin1Char('x')));
  QTest::keyClicks(line, QStringLiteral("y"));
  EXPECT_EQ(line->text().size(), 128);
  EXPECT_TRUE(dlg->HintText().contains(QStringLiteral("128")));
  QTest::keyClick(line, Qt::Key_Backspace);
  EXPECT_TRUE(dlg->HintText().isEmpty());

  // An entry that bypasses the typing check is refused when it is stored.
  EXPECT_FALSE(dlg->GridModel()->setData(cell, QStringLiteral("\u0142"), Qt::EditRole));
  EXPECT_FALSE(dlg->GridModel()->setData(cell, QString(129, QLatin1Char('z')), Qt::EditRole));
  EXPECT_EQ(Textin("edArt"), QStringLiteral("Rechnung"));

  // A chosen text the field cannot hold keeps the dialog open with the hint.
  line->setText(QString(129, QLatin1Char('w')));
  dlg->acPdfChecked()->trigger();
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_TRUE(finishes.empty());
  EXPECT_TRUE(dlg->HintText().contains(QStringLiteral("128")));
  EXPECT_EQ(Textin("edArt"), QStringLiteral("Rechnung"));

  line->setText(QStringLiteral("Gutschrift"));
  dlg->acPdfChecked()->trigger();  // an open editor is committed first
  ASSERT_EQ(finishes.size(), 1u);
  EXPECT_EQ(finishes[0].note->at(1), QStringLiteral("Gutschrift"));
  EXPECT_EQ(RegReadString(cRegKeyOrvo, "edArt"), QStringLiteral("Gutschrift"));
}

TEST_F(TDialogFixture, GridCopiesNothing) {
  checkdlg::FillAttributes(dm, {{.IndexName = "cpRow", .Textin = "geheim", .InputDescription = "Beschreibung"}});
  auto dlg = MakeDialog();
  ASSERT_TRUE(dlg->ShowEx());
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setText(QStringLiteral("vorher"));
  if (clipboard->text() != QStringLiteral("vorher")) GTEST_SKIP() << "no clipboard on this platform";
  dlg->Grid()->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dlg->Grid()->setCurrentIndex(dlg->GridModel()->index(0, TTestpageGridModel::colAttribute));
  QTest::keyClick(dlg->Grid(), Qt::Key_C, Qt::ControlModifier);
  dlg->Grid()->setCurrentIndex(dlg->GridModel()->index(0, TTestpageGridModel::colWerte));
  QTest::keyClick(dlg->Grid(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard->text(), QStringLiteral("vorher"));
  EXPECT_FALSE(dlg->Grid()->isSortingEnabled());
  EXPECT_FALSE(dlg->Grid()->horizontalHeader()->sectionsMovable());
}

TEST_F(TDialogFixture, NoteFormatFromSettings) {
  checkdlg::FillAttributes(dm, {{.IndexName = "fmRow", .Textin = "x", .InputDescription = "Feld"}});
  auto dlg = MakeDialog();
  for (const int format : {0, 1, 2}) {
    SCOPED_TRACE(format);
    checkdlg::FillConfig(dm, {.Header = "Kopf", .TVFormat = format});
    finishes.clear();
    ASSERT_TRUE(dlg->ShowEx());
    dlg->acPdfChecked()->trigger();
    ASSERT_EQ(finishes.size(), 1u);
    ASSERT_TRUE(finishes[0].note);
    const QStringList& note = *finishes[0].note;
    if (format == 1) {
      EXPECT_EQ(note.first(), QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
      EXPECT_TRUE(note.contains(QStringLiteral("    <Attribute IndexName=\"fmRow\">")));
    } else {
      EXPECT_EQ(note, (QStringList{"Kopf\r\n", "x", ""}));
    }
  }
}

namespace {

class TProtocolBytes : public IScanProtocolSource {
 public:
  explicit TProtocolBytes(QByteArray bytes) : FBytes(std::move(bytes)) {}
  std::optional<QByteArray> ExtractEmbeddedScanProtocol() override { return FBytes; }

 private:
  QByteArray FBytes;
};

}  // namespace

// From the protocol's bytes to the transfer note: values that came from the
// document stay literal text (no placeholder in them is expanded), while the
// configured presets still expand; characters the data file cannot hold are
// named in the import's messages.
TEST_F(TDialogFixture, ProtocolValuesStayLiteralInTheNote) {
  checkdlg::FillAttributes(dm, {
      {.IndexName = "Tarvl-Scanner", .Textout = "Scanner: {Eingabe}", .SystemIndex = true},
      {.IndexName = "Tarvl-Bediener", .Textout = "Bediener: {Eingabe}", .SystemIndex = true},
      {.IndexName = "Rechner", .Textin = "{Hostname}", .Textout = "Rechner: {Eingabe}"},
  });
  const QByteArray protocol = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<TarnovelScanprotokoll Version="1" DocumentID="S-1" OutputPages="1">
  <Attributes>
    <Attribute IndexName="Tarvl-Scanner"><Value>{WindowsUserFull} am {Datum}</Value></Attribute>
    <Attribute IndexName="Tarvl-Bediener"><Value>Łukasz Ωmega €</Value></Attribute>
  </Attributes>
  <OutputPages><Page PDFPage="1" Status="KeineScanherkunft"/></OutputPages>
</TarnovelScanprotokoll>)").toUtf8();
  TProtocolBytes source(protocol);
  TScanImportReport report;
  dm.MemData().SetReadOnly(false);
  ASSERT_TRUE(ImportScanProtocol(source, dm, 1, report));
  ASSERT_EQ(report.Messages.size(), 1) << report.Messages.join('\n').toStdString();
  EXPECT_EQ(report.Messages[0],
            QString::fromUtf8("Attribut Tarvl-Bediener: Die Datendatei kann die Zeichen „Ł“ (U+0141), „Ω“ (U+03A9) "
                              "nicht speichern; sie stehen als \"?\" im Wert."));

  auto dlg = MakeDialog();
  ASSERT_TRUE(dlg->ShowEx());
  QTest::mouseClick(dlg->PdfCheckedButton(), Qt::LeftButton);
  ASSERT_EQ(finishes.size(), 1u);
  ASSERT_TRUE(finishes[0].note.has_value());
  const QStringList note = *finishes[0].note;
  EXPECT_TRUE(note.contains("Scanner: {WindowsUserFull} am {Datum}")) << note.join('|').toStdString();
  EXPECT_TRUE(note.contains(QString::fromUtf8("Bediener: ?ukasz ?mega €"))) << note.join('|').toStdString();
  EXPECT_TRUE(note.contains("Rechner: WS-PRUEF-07")) << note.join('|').toStdString();
}

// The same path from a real PDF: the sample scan with the protocol attached
// by qpdf, read through the PDF library layer (TPDFFileScanProtocolSource).
TEST_F(TDialogFixture, ProtocolFromThePdfStaysLiteralInTheNote) {
  ORVO_REQUIRE_TOOL("qpdf");
  checkdlg::FillAttributes(dm, {
      {.IndexName = "Tarvl-Scanner", .Textout = "Scanner: {Eingabe}", .SystemIndex = true},
      {.IndexName = "Tarvl-Bediener", .Textout = "Bediener: {Eingabe}", .SystemIndex = true},
      {.IndexName = "Rechner", .Textin = "{Hostname}", .Textout = "Rechner: {Eingabe}"},
  });
  orvotest::TempDir dir;
  orvotest::WriteFileBytes(dir / "tarnovel.scan.xml", QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<TarnovelScanprotokoll Version="1" DocumentID="S-2" OutputPages="2">
  <Attributes>
    <Attribute IndexName="Tarvl-Scanner"><Value>{WindowsUserFull} am {Datum}</Value></Attribute>
    <Attribute IndexName="Tarvl-Bediener"><Value>Łukasz Ωmega €</Value></Attribute>
  </Attributes>
  <OutputPages><Page PDFPage="1" Status="KeineScanherkunft"/><Page PDFPage="2" Status="KeineScanherkunft"/></OutputPages>
</TarnovelScanprotokoll>)").toUtf8().toStdString());
  const auto sample = orvotest::SourceDir() / "samples" / "scan.pdf";
  const auto pdf = dir / "scan.pdf";
  const auto made = orvotest::Run(
      QStringLiteral("qpdf"),
      {QString::fromStdString(sample.string()), QStringLiteral("--remove-attachment=tarnovel.scan.xml"),
       QStringLiteral("--add-attachment"), QString::fromStdString((dir / "tarnovel.scan.xml").string()),
       QStringLiteral("--key=SCAN.XML"), QStringLiteral("--filename=Scan.xml"), QStringLiteral("--"),
       QString::fromStdString(pdf.string())});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  TPDFFileScanProtocolSource source(QString::fromStdString(pdf.string()));
  TScanImportReport report;
  dm.MemData().SetReadOnly(false);
  ASSERT_TRUE(ImportScanProtocol(source, dm, 2, report));
  ASSERT_EQ(report.Messages.size(), 1) << report.Messages.join('\n').toStdString();
  EXPECT_TRUE(report.Messages[0].contains(QString::fromUtf8("„Ł“ (U+0141), „Ω“ (U+03A9)")))
      << report.Messages[0].toStdString();

  auto dlg = MakeDialog();
  ASSERT_TRUE(dlg->ShowEx());
  QTest::mouseClick(dlg->PdfCheckedButton(), Qt::LeftButton);
  ASSERT_EQ(finishes.size(), 1u);
  ASSERT_TRUE(finishes[0].note.has_value());
  const QStringList note = *finishes[0].note;
  EXPECT_TRUE(note.contains("Scanner: {WindowsUserFull} am {Datum}")) << note.join('|').toStdString();
  EXPECT_TRUE(note.contains(QString::fromUtf8("Bediener: ?ukasz ?mega €"))) << note.join('|').toStdString();
  EXPECT_TRUE(note.contains("Rechner: WS-PRUEF-07")) << note.join('|').toStdString();
}

// A check finished with the keyboard alone: Tab steps over the values only
// (not the names, not the preview lines) and then to the buttons, Escape in
// an editor leaves the editor and not the dialog, Enter in an editor keeps
// the value and Enter outside an editor accepts ("Übernehmen" is the default).
TEST_F(TDialogFixture, FinishedWithTheKeyboardAlone) {
  checkdlg::FillAttributes(dm, {
      {.IndexName = "kbArt", .Textin = "", .InputDescription = "Art", .Documentation = "Die Art des Belegs"},
      {.IndexName = "kbNummer", .Textin = "", .InputDescription = "Nummer", .Required = true},
      {.IndexName = "kbNotiz", .Textin = "", .InputDescription = "Notiz"},
  });
  auto dlg = MakeDialog();
  ASSERT_TRUE(dlg->ShowEx());
  dlg->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
  const auto focus = [] { return QApplication::focusWidget(); };
  const auto key = [&](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    ASSERT_NE(focus(), nullptr);
    QTest::keyClick(focus(), k, m);
    QCoreApplication::processEvents();  // the editor's commit is queued
  };
  // Where the keyboard is: the grid row's record and column, or the button.
  const auto where = [&]() -> std::string {
    QWidget* f = focus();
    if (f == dlg->PdfCheckedButton()) return "Übernehmen";
    if (f == dlg->AbbruchButton()) return "Abbrechen";
    const QModelIndex current = dlg->Grid()->currentIndex();
    bool editing = false;
    for (const auto* editor : dlg->Grid()->viewport()->findChildren<TValuesComboBox*>()) editing |= editor->isVisible();
    return dlg->GridModel()->IndexNameOfRow(current.row()).toStdString() +
           (current.column() == 1 ? ":Werte" : ":Attribute") + (editing ? " editing" : "");
  };
  EXPECT_EQ(where(), "kbArt:Werte editing");
  QTest::keyClicks(focus(), QStringLiteral("Rechnung"));
  key(Qt::Key_Tab);
  EXPECT_EQ(where(), "kbNummer:Werte editing");
  QTest::keyClicks(focus(), QStringLiteral("4711"));
  key(Qt::Key_Tab);
  EXPECT_EQ(where(), "kbNotiz:Werte editing");
  QTest::keyClicks(focus(), QStringLiteral("verworfen"));
  // Escape leaves the editor (its text is dropped), not the dialog.
  key(Qt::Key_Escape);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_TRUE(finishes.empty());
  EXPECT_EQ(where(), "kbNotiz:Werte");
  key(Qt::Key_Tab);
  EXPECT_EQ(where(), "Übernehmen");
  key(Qt::Key_Tab);
  EXPECT_EQ(where(), "Abbrechen");
  // Enter there would press "Abbrechen", not the default button.
  EXPECT_TRUE(dlg->AbbruchButton()->isDefault());
  key(Qt::Key_Tab, Qt::ShiftModifier);
  key(Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(where(), "kbNotiz:Werte");
  key(Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(where(), "kbNummer:Werte editing");
  // Enter in the editor keeps the value and stays in the dialog.
  QTest::keyClicks(focus(), QStringLiteral("-2"));
  key(Qt::Key_Return);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_TRUE(finishes.empty());
  EXPECT_EQ(where(), "kbNummer:Werte");
  EXPECT_TRUE(dlg->PdfCheckedButton()->isDefault());
  // Enter outside an editor accepts.
  key(Qt::Key_Return);
  EXPECT_FALSE(dlg->isVisible());
  ASSERT_EQ(finishes.size(), 1u);
  EXPECT_EQ(finishes[0].status, csComplete);
  ASSERT_TRUE(finishes[0].note);
  EXPECT_EQ(*finishes[0].note, (QStringList{"Kopf\r\n", "Rechnung", "4711-2", "", "Fuß\r\n"}));
}

// Shown again for the same document (the main form's "Prüfung"), the dialog
// keeps what the user typed, also in an open editor; only a newly loaded
// document's preparation prefills the inputs again.
TEST_F(TDialogFixture, ShownAgainKeepsTheTypedInputs) {
  RegWriteString(cRegKeyOrvo, "agPruefer", QStringLiteral("Alter Prüfer"));
  RegWriteString(cRegKeyOrvo, "agDatei", QStringLiteral("alt.pdf"));
  checkdlg::FillAttributes(dm, {
      {.IndexName = "agPruefer", .Textin = "", .Textout = "Geprüft von: {Eingabe}"},
      {.IndexName = "agDatei", .Textin = "{Dateiname}", .Textout = "Datei: {Eingabe}", .Show = false},
  });
  dm.PdfInfo().PdfFileName = QStringLiteral("scan1.pdf");
  auto dlg = MakeDialog();
  ASSERT_TRUE(dlg->ShowEx());
  EXPECT_EQ(Textin("agPruefer"), QStringLiteral("Alter Prüfer"));
  EXPECT_EQ(Textin("agDatei"), QStringLiteral("scan1.pdf"));
  auto* combo = dlg->Grid()->viewport()->findChild<TValuesComboBox*>();
  ASSERT_NE(combo, nullptr);
  combo->lineEdit()->clear();
  Type(combo->lineEdit(), QStringLiteral("Neue Prüferin"));
  for (int again = 0; again < 2; ++again) {
    SCOPED_TRACE(again);
    ASSERT_TRUE(dlg->ShowEx());
    EXPECT_EQ(Textin("agPruefer"), QStringLiteral("Neue Prüferin"));
    EXPECT_EQ(Textin("agDatei"), QStringLiteral("scan1.pdf"));
  }
  dlg->PdfCheckedButton()->click();
  ASSERT_EQ(finishes.size(), 1u);
  EXPECT_EQ(*finishes[0].note, (QStringList{"Kopf\r\n", "Geprüft von: Neue Prüferin", "Datei: scan1.pdf", "Fuß\r\n"}));

  // The next document: prefilled from its preset and the last input.
  checkdlg::FillAttributes(dm, {
      {.IndexName = "agPruefer", .Textin = "", .Textout = "Geprüft von: {Eingabe}"},
      {.IndexName = "agDatei", .Textin = "{Dateiname}", .Textout = "Datei: {Eingabe}", .Show = false},
  });
  dm.PdfInfo().PdfFileName = QStringLiteral("scan2.pdf");
  dlg->PrepareForNewDocument(2);
  ASSERT_TRUE(dlg->ShowEx());
  EXPECT_EQ(Textin("agPruefer"), QStringLiteral("Neue Prüferin"));
  EXPECT_EQ(Textin("agDatei"), QStringLiteral("scan2.pdf"));
}

// Every value to be signed is in view at the first show: ten rows, one of
// them prefilled from the settings, each row and its label whole on the
// smallest screen, no scroll bar; rows that cannot fit the work area
// scroll, the dialog within the work area.
TEST_F(TDialogFixture, EveryRowAndLabelInViewAtTheFirstShow) {
  const auto rows = [](int count) {
    const QStringList labels{"Name des Verfahrens", "Aktenzeichen", "Belegart", "Eingangsdatum",
                             "Kreditor-Nr.", "Sachbearbeitung", "Seitenzahl", "Bemerkung",
                             "Geprüft von", "Original vernichtet"};
    std::vector<TAttrRow> list;
    for (int i = 0; i < count; ++i)
      list.push_back({.IndexName = QStringLiteral("vw%1").arg(i), .Textin = QStringLiteral("Wert %1").arg(i),
                      .InputDescription = labels[i % labels.size()] + (i >= labels.size() ? QString::number(i) : ""),
                      .Documentation = i % 4 == 1 ? QStringLiteral("Hinweis zu Zeile %1").arg(i) : QString(),
                      .Sort = i});
    // The last of the ten: no placeholder, its value taken from the settings.
    list[9].Textin.clear();
    return list;
  };
  RegWriteString(cRegKeyOrvo, "vw9", QStringLiteral("Ja"));
  struct {
    const char* name;
    int rows;
    bool scrolls;
  } const cases[] = {{"ten rows", 10, false}, {"more rows than the screen holds", 60, true}};
  auto dlg = MakeDialog();
  uint64_t load = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    checkdlg::FillAttributes(dm, rows(c.rows));
    dlg->PrepareForNewDocument(++load);
    ASSERT_TRUE(dlg->ShowEx());
    QCoreApplication::processEvents();
    const QRect area = dlg->screen()->availableGeometry();
    EXPECT_LE(dlg->frameGeometry().width(), area.width());
    EXPECT_LE(dlg->frameGeometry().height(), area.height());
    EXPECT_EQ(Textin("vw9"), QStringLiteral("Ja"));
    TTestpageGrid* grid = dlg->Grid();
    EXPECT_EQ(grid->verticalScrollBar()->isVisible(), c.scrolls);
    EXPECT_FALSE(grid->horizontalScrollBar()->isVisible());
    if (c.scrolls) continue;
    const QRect viewport = grid->viewport()->rect();
    const int margin = 2 * (grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, grid) + 1);
    QFont bold = grid->font();
    bold.setBold(true);
    for (int row = 0; row < dlg->GridModel()->rowCount(); ++row) {
      const QModelIndex label = dlg->GridModel()->index(row, TTestpageGridModel::colAttribute);
      EXPECT_TRUE(viewport.contains(grid->visualRect(label))) << "row " << row;
      if (dlg->GridModel()->IsPreviewRow(row)) continue;
      EXPECT_TRUE(viewport.contains(grid->visualRect(label.siblingAtColumn(TTestpageGridModel::colWerte))));
      EXPECT_LE(QFontMetrics(bold).horizontalAdvance(label.data().toString()) + margin, grid->visualRect(label).width())
          << label.data().toString().toStdString();
    }
  }
}

// The dialog is used again for the next document: after "Abbrechen" on
// one, Enter on the next (once to leave the first input, once more) accepts.
TEST_F(TDialogFixture, EnterAcceptsAfterAnEarlierCancel) {
  checkdlg::FillAttributes(dm, {{.IndexName = "enArt", .Textin = "Rechnung", .InputDescription = "Art"},
                                {.IndexName = "enNotiz", .Textin = "", .InputDescription = "Notiz"}});
  auto dlg = MakeDialog();
  ASSERT_TRUE(dlg->ShowEx());
  dlg->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
  QTest::mouseClick(dlg->AbbruchButton(), Qt::LeftButton);
  ASSERT_EQ(finishes.size(), 1u);
  EXPECT_EQ(finishes[0].status, csCancelled);

  dlg->PrepareForNewDocument(2);
  ASSERT_TRUE(dlg->ShowEx());
  dlg->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
  EXPECT_TRUE(dlg->PdfCheckedButton()->isDefault());
  EXPECT_FALSE(dlg->AbbruchButton()->isDefault());
  for (int press = 0; press < 2 && dlg->isVisible(); ++press) {
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();
  }
  EXPECT_FALSE(dlg->isVisible());
  ASSERT_EQ(finishes.size(), 2u);
  EXPECT_EQ(finishes[1].status, csComplete);
}

// Without a prepared document the dialog is not shown and nothing
// finishes, with automatic saving neither.
TEST_F(TDialogFixture, NoCheckWithoutAPreparedDocument) {
  checkdlg::FillAttributes(dm, {{.IndexName = "npArt", .Textin = "Rechnung"}});
  for (const bool autoSave : {false, true}) {
    SCOPED_TRACE(autoSave ? "automatic saving" : "shown");
    dm.SetAutoSave(autoSave);
    prompt->Messages.clear();
    auto dlg = MakeDialog();
    dlg->ForgetDocument();
    EXPECT_FALSE(dlg->ShowEx());
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(prompt->Messages, QStringList{cMsgDocumentNotPrepared});
    EXPECT_TRUE(finishes.empty());
  }
}
