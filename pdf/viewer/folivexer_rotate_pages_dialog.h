#pragma once
// The rotate-pages dialog: turns pages of the document itself (their page
// rotation), as opposed to the viewer's view rotation. It opens on the
// pages selected in the thumbnails (several: "Selection", one: "Current
// Page", none: "All"), offers a typed page range and a subset by page
// number parity and orientation, and tells in the range group's caption how
// many pages OK turns. OK turns each chosen page once inside one update of
// the document.

#include "pdf/core/pdf_records.h"
#include "pdf/viewer/folivexer_dialogs.h"
#include "pdf/viewer/folivexer_page_ranges.h"

#include <QDialog>

#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace pdf {

class TPDFCustomViewer;
class TPDFDocument;

class TFolivexerRotatePagesDialogForm : public QDialog, public IFolivexerDialogItems {
  Q_OBJECT

 public:
  explicit TFolivexerRotatePagesDialogForm(QWidget* owner);
  ~TFolivexerRotatePagesDialogForm() override;

  // Creates the dialog, shows it modally and, on OK, turns the pages
  // chosen; true on OK. `rotated` (when given) receives the 0-based pages
  // turned and `angle` the rotation applied.
  static bool Execute(QWidget* owner, TPDFCustomViewer& viewer, const std::vector<int32_t>& selectedPageNumbers,
                      std::vector<int32_t>* rotated = nullptr, TPDFRotationAngle* angle = nullptr);

  virtual void ApplyLocalizations();
  // The document (not owned) and the 1-based numbers selected in the thumbnails.
  virtual void Initialize(TPDFDocument* document, const std::vector<int32_t>& selectedPageNumbers);
  virtual void UpdateControlsState();
  virtual void UpdatePageRange();

  // The rotation of the chosen item: +90 (clockwise), -90 or 180.
  TPDFRotationAngle Rotation() const;
  // The 0-based pages OK turns, each once.
  const std::vector<int32_t>& PagesToRotate() const { return FPagesToRotate; }
  // Parses the typed range: valid when it gives numbers that all lie in
  // the document; else the out-of-range message shows and OK is disabled.
  bool ValidatePageRanges();
  // The validation message shown ("" while the range is valid).
  QString PageRangesError() const;
  // Turns the pages (the OK step).
  void RotatePages();

  // IFolivexerDialogItems: the rotation, the range group's caption, the
  // shown range items (a checked one's text "checked"), the subset lists,
  // the buttons (the typed range is not listed).
  QString DialogTitle() const override { return windowTitle(); }
  std::vector<std::pair<QString, QString>> DialogItems() const override;

  QComboBox* cbRotation = nullptr;
  QGroupBox* lgPageRange = nullptr;
  QRadioButton* lrbPageRangeAll = nullptr;
  QRadioButton* lrbPageRangeSelectedPages = nullptr;
  QRadioButton* lrbPageRangeCurrentPage = nullptr;
  QRadioButton* lrbPageRangeCustom = nullptr;
  QLineEdit* edPageRanges = nullptr;
  QGroupBox* lgPageSubset = nullptr;
  QComboBox* cbPageNumbers = nullptr;
  QComboBox* cbPageOrientation = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TFolivexerRotatePagesChoice Choice() const;

  QLabel* liRotation = nullptr;
  QLabel* liPageNumbers = nullptr;
  QLabel* liPageOrientation = nullptr;
  QLabel* FPageRangesError = nullptr;
  TPDFDocument* FDocument = nullptr;
  std::vector<int32_t> FSelectedPages;
  std::vector<int32_t> FDocumentPageIndexes;
  std::vector<int32_t> FPagesToRotate;
  bool FInitializing = false;
};

// Runs the dialog over the viewer's parent window when a document is loaded.
bool ShowRotatePagesDialog(TPDFCustomViewer& viewer, const std::vector<int32_t>& selectedPageNumbers,
                           std::vector<int32_t>* rotated = nullptr, TPDFRotationAngle* angle = nullptr);

}  // namespace pdf
