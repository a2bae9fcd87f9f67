#pragma once
// The document properties dialog: what the loaded document's information
// dictionary and its file say about it, in three groups ("Description",
// "Revision", "Advanced"). It only displays. A click on the location opens
// the document's folder (as a folder, never the file); Escape closes.
//
// The texts are made by plain functions (TFolivexerDocumentProperties), so
// they test as tables without a window.

#include "pdf/core/pdf_records.h"
#include "pdf/viewer/folivexer_dialogs.h"

#include <QDialog>
#include <QLocale>

class QDialogButtonBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QPushButton;

namespace pdf {

class TPDFCustomViewer;
class TPDFDocument;

// The dialog's texts for a document and the viewer's current page.
struct TFolivexerDocumentProperties {
  QString File, Title, Author, Subject, Keywords, Created, Modified, Application, Producer, Version;
  // The folder with a trailing "/" (empty without a file name), before eliding.
  QString Location;
  QString FileSize, PageCount, PageSize;

  static TFolivexerDocumentProperties Load(TPDFDocument& document, int32_t pageCount, int32_t currentPageIndex,
                                           const QLocale& locale = QLocale());

  // "1.0" .. "1.7" from the table; a later header ("2.0") shows its own number.
  static QString VersionText(TPDFVersion version, const QString& headerVersion);
  // The date in the user's local time: the locale's short date with a
  // four-digit year, then a blank and the time unless it is 00:00:00; empty
  // for the unset date. zone is the bias the date was written with (UTC
  // minus the writer's clock, in minutes); a date without a zone is taken as
  // UTC, as other PDF readers take it.
  static QString DateText(TDateTime value, int32_t zone, const QLocale& locale);
  // "1.5 MB (1,572,864 Bytes)": the size in automatic units, then exactly.
  static QString FileSizeText(int64_t size);
  // The page's width and height in inches ("8.3 x 11.7 in"): the size in
  // points (already exchanged for a quarter turn) times the user unit, over 72.
  static QString PageSizeText(double widthPoints, double heightPoints, double userUnit, const QLocale& locale);
  // The folder of the file with a trailing "/"; empty without a file name.
  static QString LocationText(const QString& fileName);
};

class TFolivexerDocumentPropertiesDialogForm : public QDialog, public IFolivexerDialogItems {
  Q_OBJECT

 public:
  explicit TFolivexerDocumentPropertiesDialogForm(QWidget* owner);

  // Shows the dialog for the viewer modally; true when closed with OK.
  static bool Execute(QWidget* owner, TPDFCustomViewer& viewer);

  // The viewer's look, the texts, the document's values.
  virtual void Initialize(TPDFCustomViewer& viewer);
  const TFolivexerDocumentProperties& Properties() const { return FProperties; }
  // Opens the location as a folder through the desktop.
  void OpenLocation() const;
  QLabel* LocationLabel() const { return lbLocation; }

  // IFolivexerDialogItems
  QString DialogTitle() const override;
  std::vector<std::pair<QString, QString>> DialogItems() const override;

 protected:
  virtual void ApplyLocalizations();
  virtual void LoadDocumentInformation();
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The location shortened in the middle to its label's width.
  void ElideLocation();

  TPDFCustomViewer* FViewer = nullptr;
  TFolivexerDocumentProperties FProperties;
  QGroupBox* lgDescription = nullptr;
  QGroupBox* lgRevision = nullptr;
  QGroupBox* lgAdvanced = nullptr;
  QFormLayout* FDescriptionLayout = nullptr;
  QFormLayout* FRevisionLayout = nullptr;
  QFormLayout* FAdvancedLayout = nullptr;
  QLabel *liFile, *liTitle, *liAuthor, *liSubject, *liKeywords;
  QLabel *liCreated, *liModified, *liApplication;
  QLabel *liProducer, *liVersion, *liLocation, *liFileSize, *liPageCount, *liPageSize;
  QLabel *lbFile, *lbTitle, *lbAuthor, *lbSubject, *lbKeywords;
  QLabel *lbCreated, *lbModified, *lbApplication;
  QLabel *lbProducer, *lbVersion, *lbLocation, *lbFileSize, *lbPageCount, *lbPageSize;
  QDialogButtonBox* FButtons = nullptr;
  QPushButton* btnOk = nullptr;
};

// With a document loaded: the dialog over the viewer's window; otherwise nothing.
void ShowDocumentProperties(TPDFCustomViewer& viewer);

}  // namespace pdf
