/*
 * Lets the user pick pages of a PDF and an angle, then turns those pages in the document. Execute
 * fills the dialog through Initialize, runs it modally and applies the result. Each change of a
 * control leads to UpdatePageRange, which gathers the controls into a choice, recomputes
 * FPagesToRotate and from it sets the group caption and the state of OK. That list is the shared
 * state: OK, Enter and RotatePages all rely on it, so code that alters a control with signals
 * blocked has to call UpdatePageRange afterwards.
 */
#include "pdf/viewer/folivexer_rotate_pages_dialog.h"

#include "pdf/document/pdf_document.h"
#include "pdf/viewer/folivexer.h"
#include "pdf/viewer/folivexer_texts.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace pdf {

namespace {

// The text with each "%d" replaced by the next number.
QString FormatNumbers(QString text, std::initializer_list<int64_t> numbers) {
  for (int64_t n : numbers) {
    // The search restarts at the beginning each time, which works because the digits put in cannot
    // form a new "%d". "%d of %d" with {3, 10} becomes "3 of 10".
    const qsizetype at = text.indexOf(QLatin1String("%d"));
    // Surplus numbers are dropped; with too few numbers the remaining "%d" stay in the text.
    if (at < 0) break;
    text.replace(at, 2, QString::number(n));
  }
  return text;
}

// Removes the "&" marks of keyboard accelerators but keeps a literal ampersand, which is written
// "&&". The pairs are parked as U+FFFF, a code point that is not a character, so that removing
// single marks cannot touch them: "A && &B" becomes "A & B".
QString WithoutAccelerators(QString text) {
  text.replace(QLatin1String("&&"), QString(QChar(0xFFFF)));
  text.remove(QLatin1Char('&'));
  text.replace(QChar(0xFFFF), QLatin1Char('&'));
  return text;
}

}  // namespace

// Builds the controls without texts; ApplyLocalizations supplies those later, and the range
// group's caption comes from UpdatePageRange. Widgets and layouts are owned by their Qt parents,
// so nothing is deleted by hand.
TFolivexerRotatePagesDialogForm::TFolivexerRotatePagesDialogForm(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("FolivexerRotatePagesDialog"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setSizeGripEnabled(false);
  auto* layout = new QVBoxLayout(this);

  auto* rotationRow = new QFormLayout();
  liRotation = new QLabel(this);
  cbRotation = new QComboBox(this);
  cbRotation->setObjectName(QStringLiteral("cbRotation"));
  liRotation->setBuddy(cbRotation);
  rotationRow->addRow(liRotation, cbRotation);
  layout->addLayout(rotationRow);

  lgPageRange = new QGroupBox(this);
  lgPageRange->setObjectName(QStringLiteral("lgPageRange"));
  auto* range = new QGridLayout(lgPageRange);
  lrbPageRangeAll = new QRadioButton(lgPageRange);
  lrbPageRangeAll->setObjectName(QStringLiteral("lrbPageRangeAll"));
  lrbPageRangeSelectedPages = new QRadioButton(lgPageRange);
  lrbPageRangeSelectedPages->setObjectName(QStringLiteral("lrbPageRangeSelectedPages"));
  lrbPageRangeCurrentPage = new QRadioButton(lgPageRange);
  lrbPageRangeCurrentPage->setObjectName(QStringLiteral("lrbPageRangeCurrentPage"));
  lrbPageRangeCustom = new QRadioButton(lgPageRange);
  lrbPageRangeCustom->setObjectName(QStringLiteral("lrbPageRangeCustom"));
  edPageRanges = new QLineEdit(lgPageRange);
  edPageRanges->setObjectName(QStringLiteral("edPageRanges"));
  FPageRangesError = new QLabel(lgPageRange);
  FPageRangesError->setObjectName(QStringLiteral("PageRangesError"));
  FPageRangesError->setStyleSheet(QStringLiteral("color: #c00000;"));
  // Hidden until ValidatePageRanges rejects the typed range.
  FPageRangesError->hide();
  range->addWidget(lrbPageRangeAll, 0, 0, 1, 2);
  range->addWidget(lrbPageRangeSelectedPages, 1, 0, 1, 2);
  range->addWidget(lrbPageRangeCurrentPage, 2, 0, 1, 2);
  range->addWidget(lrbPageRangeCustom, 3, 0);
  range->addWidget(edPageRanges, 3, 1);
  range->addWidget(FPageRangesError, 4, 1);
  layout->addWidget(lgPageRange);

  lgPageSubset = new QGroupBox(this);
  lgPageSubset->setObjectName(QStringLiteral("lgPageSubset"));
  auto* subset = new QFormLayout(lgPageSubset);
  liPageNumbers = new QLabel(lgPageSubset);
  cbPageNumbers = new QComboBox(lgPageSubset);
  cbPageNumbers->setObjectName(QStringLiteral("cbPageNumbers"));
  liPageNumbers->setBuddy(cbPageNumbers);
  liPageOrientation = new QLabel(lgPageSubset);
  cbPageOrientation = new QComboBox(lgPageSubset);
  cbPageOrientation->setObjectName(QStringLiteral("cbPageOrientation"));
  liPageOrientation->setBuddy(cbPageOrientation);
  subset->addRow(liPageNumbers, cbPageNumbers);
  subset->addRow(liPageOrientation, cbPageOrientation);
  layout->addWidget(lgPageSubset);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  btnOk = new QPushButton(this);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setDefault(true);
  btnCancel = new QPushButton(this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  // An auto-default button becomes the default when it gets the focus; switching that off leaves
  // OK as the default button.
  btnCancel->setAutoDefault(false);
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);
  // Ties the dialog to its layout's size hint, so it resizes itself when a radio button or the
  // error label is shown or hidden, and the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(btnOk, &QPushButton::clicked, this, [this] {
    if (btnOk->isEnabled()) accept();
  });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  for (QRadioButton* radio : {lrbPageRangeAll, lrbPageRangeSelectedPages, lrbPageRangeCurrentPage, lrbPageRangeCustom})
    connect(radio, &QRadioButton::toggled, this, [this](bool on) {
      // One change of choice toggles two radio buttons, the old one off and the new one on.
      // Reacting to "on" alone refreshes the dialog once per change.
      if (on) UpdateControlsState();
    });
  // Checking "Pages:" (by click or accelerator) puts the cursor into the range.
  connect(lrbPageRangeCustom, &QRadioButton::toggled, this, [this](bool on) {
    // This connection has to follow the loop above. Slots run in the order they were connected,
    // and UpdateControlsState must enable the edit first, since a disabled widget does not take
    // the focus.
    if (on && !FInitializing) edPageRanges->setFocus(Qt::ShortcutFocusReason);
  });
  connect(cbPageNumbers, &QComboBox::currentIndexChanged, this, [this] { UpdatePageRange(); });
  connect(cbPageOrientation, &QComboBox::currentIndexChanged, this, [this] { UpdatePageRange(); });
  // Any edit withdraws the old error message and recomputes the pages, which also sets OK again
  // after ValidatePageRanges had disabled it. The full check with a message waits for Enter.
  connect(edPageRanges, &QLineEdit::textChanged, this, [this] {
    FPageRangesError->hide();
    UpdatePageRange();
  });
  // The filter sees the edit's keys before the edit does, which is what lets eventFilter swallow
  // Enter and unwanted characters.
  edPageRanges->installEventFilter(this);
}

TFolivexerRotatePagesDialogForm::~TFolivexerRotatePagesDialogForm() = default;

// Sets the texts and refills the three lists, returning each to its first item, so a choice made
// earlier in the lists is lost. It does not recompute the pages; Initialize does that afterwards
// through UpdateControlsState.
void TFolivexerRotatePagesDialogForm::ApplyLocalizations() {
  const auto t = [](const char* name) { return FolivexerText(name); };
  setWindowTitle(t("sFolivexerRotatePagesDialogCaption"));
  btnOk->setText(t("sFolivexerDialogButtonOK"));
  btnCancel->setText(t("sFolivexerDialogButtonCancel"));
  liRotation->setText(t("sFolivexerRotatePagesRotation"));
  lrbPageRangeAll->setText(t("sPrintDialogAll"));
  lrbPageRangeSelectedPages->setText(t("sPrintDialogSelection"));
  lrbPageRangeCurrentPage->setText(t("sPrintDialogCurrentPage"));
  lrbPageRangeCustom->setText(t("sPrintDialogPages"));
  lgPageSubset->setTitle(t("sFolivexerRotatePagesPageSubset"));
  // A tool tip breaks its lines at "\n" alone.
  edPageRanges->setToolTip(t("sPrintDialogRangeLegend").replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  liPageNumbers->setText(t("sFolivexerRotatePagesPageNumbersSubset"));
  liPageOrientation->setText(t("sFolivexerRotatePagesPageOrientation"));
  // Clearing and filling a list changes its current index. Without the blockers UpdatePageRange
  // would run several times on half-filled lists.
  const QSignalBlocker b1(cbRotation), b2(cbPageNumbers), b3(cbPageOrientation);
  cbRotation->clear();
  // The order of these items is a contract with Rotation(), which maps index 1 to -90, index 2 to
  // 180 and anything else to +90.
  cbRotation->addItems({t("sFolivexerRotatePagesClockwise90DegreesDirection"),
                        t("sFolivexerRotatePagesCounterclockwise90DegreesDirection"),
                        t("sFolivexerRotatePages180DegreesDirection")});
  cbRotation->setCurrentIndex(0);
  cbPageNumbers->clear();
  // Choice() passes the index on as a number: 0 all, 1 odd, 2 even. Reordering the items would
  // change which pages are picked.
  cbPageNumbers->addItems({t("sFolivexerRotatePagesAllPagesSubset"), t("sFolivexerRotatePagesOddPagesSubset"),
                           t("sFolivexerRotatePagesEvenPagesSubset")});
  cbPageNumbers->setCurrentIndex(0);
  cbPageOrientation->clear();
  // Here too the index is the value handed on: 0 all, 1 portrait, 2 landscape.
  cbPageOrientation->addItems({WithoutAccelerators(t("sFolivexerRotatePagesAllOrientationSubset")),
                               WithoutAccelerators(t("sFolivexerRotatePagesPortraitOrientationSubset")),
                               WithoutAccelerators(t("sFolivexerRotatePagesLandscapeOrientationSubset"))});
  cbPageOrientation->setCurrentIndex(0);
}

// Resets the dialog for a document and a thumbnail selection. The pointer is kept, so the document
// must outlive the dialog's use of it. A null document counts as having no pages.
void TFolivexerRotatePagesDialogForm::Initialize(TPDFDocument* document,
                                                 const std::vector<int32_t>& selectedPageNumbers) {
  FInitializing = true;
  FDocument = document;
  FSelectedPages = selectedPageNumbers;
  FDocumentPageIndexes.clear();
  const int32_t count = document ? document->PageCount() : 0;
  // Holds 1 to the page count, but the code reads only the size: as the total in the caption and
  // as the upper limit for typed ranges.
  for (int32_t n = 1; n <= count; ++n) FDocumentPageIndexes.push_back(n);
  FPagesToRotate.clear();
  ApplyLocalizations();
  // At most one of the two buttons is shown: "Selection" for two or more pages, "Current Page" for
  // exactly one, neither for an empty selection.
  lrbPageRangeSelectedPages->setVisible(FSelectedPages.size() > 1);
  lrbPageRangeCurrentPage->setVisible(FSelectedPages.size() == 1);
  // "All" is the fallback and is replaced by one of the next two lines when pages are selected.
  lrbPageRangeAll->setChecked(true);
  if (FSelectedPages.size() > 1) lrbPageRangeSelectedPages->setChecked(true);
  if (FSelectedPages.size() == 1) lrbPageRangeCurrentPage->setChecked(true);
  // Needed even after the radio buttons were set: a button that was already checked emits no
  // signal, and then nothing would have recomputed the pages for the new document.
  UpdateControlsState();
  FInitializing = false;
}

void TFolivexerRotatePagesDialogForm::UpdateControlsState() {
  // Disabling the group leaves its lists as they are; Choice() still passes their indexes on.
  lgPageSubset->setEnabled(!lrbPageRangeCurrentPage->isChecked());
  edPageRanges->setEnabled(lrbPageRangeCustom->isChecked());
  if (!lrbPageRangeCustom->isChecked()) FPageRangesError->hide();
  // Comes last so that leaving the custom range also restores OK, which a rejected range may have
  // disabled.
  UpdatePageRange();
}

// Collects the state of the controls for FolivexerPagesToRotate. When "All" is checked no branch
// applies and Range keeps its default. The selected pages and the typed text are always filled in,
// whichever range is chosen.
TFolivexerRotatePagesChoice TFolivexerRotatePagesDialogForm::Choice() const {
  TFolivexerRotatePagesChoice choice;
  if (lrbPageRangeSelectedPages->isChecked()) {
    choice.Range = TFolivexerPageRangeKind::prkSelection;
  } else if (lrbPageRangeCurrentPage->isChecked()) {
    choice.Range = TFolivexerPageRangeKind::prkCurrentPage;
  } else if (lrbPageRangeCustom->isChecked()) {
    choice.Range = TFolivexerPageRangeKind::prkCustom;
  }
  choice.SelectedPages = FSelectedPages;
  choice.CustomText = edPageRanges->text();
  // An empty list has the index -1, as before ApplyLocalizations has run; it is read as 0, the
  // "all" item.
  choice.PageNumbers = std::max(cbPageNumbers->currentIndex(), 0);
  choice.PageOrientation = std::max(cbPageOrientation->currentIndex(), 0);
  return choice;
}

// The one place that fills FPagesToRotate from the controls. Caption and OK are derived from the
// same result, so the number shown is the number of pages that will be turned.
void TFolivexerRotatePagesDialogForm::UpdatePageRange() {
  if (!lgPageRange) return;
  FPagesToRotate = FolivexerPagesToRotate(FDocument, Choice());
  // The numbers go in as chosen pages, then total pages; the localized text must have its
  // placeholders in that order.
  lgPageRange->setTitle(FormatNumbers(FolivexerText("sFolivexerRotatePagesPageRange"),
                                      {int64_t(FPagesToRotate.size()), int64_t(FDocumentPageIndexes.size())}));
  btnOk->setEnabled(!FPagesToRotate.empty());
}

bool TFolivexerRotatePagesDialogForm::ValidatePageRanges() {
  const bool valid = FolivexerPageRangesInside(edPageRanges->text(), int32_t(FDocumentPageIndexes.size()));
  if (valid) {
    FPageRangesError->hide();
    FPageRangesError->clear();
    // A valid range can still leave nothing to turn, for example "3" combined with even pages
    // only, so OK depends on the page list as well.
    btnOk->setEnabled(!FPagesToRotate.empty());
  } else {
    // A text that reads as no ranges at all says so; ranges that read but leave the document say which pages exist.
    std::vector<std::pair<int32_t, int32_t>> pairs;
    // Spaces, tabs and line breaks are removed before parsing, so " 1 - 3, 5" is read as "1-3,5".
    // Empty text does not go to the parser and gets the message that names the existing pages.
    const QString text = edPageRanges->text().simplified().remove(QLatin1Char(' '));
    if (!text.isEmpty() && !ParsePageRangePairs(text, pairs))
      FPageRangesError->setText(FolivexerText("sPrintDialogInvalidPageRanges"));
    else
      FPageRangesError->setText(FormatNumbers(FolivexerText("sPrintDialogPageNumbersOutOfRange"),
                                              {1, int64_t(FDocumentPageIndexes.size())}));
    FPageRangesError->show();
    // OK stays disabled until the next edit or change of choice runs UpdatePageRange.
    btnOk->setEnabled(false);
  }
  return valid;
}

QString TFolivexerRotatePagesDialogForm::PageRangesError() const {
  // The label keeps its text when it is merely hidden, so visibility decides. isVisibleTo also
  // answers while the dialog itself is not on screen.
  return FPageRangesError->isVisibleTo(this) ? FPageRangesError->text() : QString();
}

TPDFRotationAngle TFolivexerRotatePagesDialogForm::Rotation() const {
  switch (cbRotation->currentIndex()) {
    case 1: return TPDFRotationAngle::raMinus90;
    case 2: return TPDFRotationAngle::ra180;
    default: return TPDFRotationAngle::raPlus90;
  }
}

void TFolivexerRotatePagesDialogForm::RotatePages() {
  // OK is disabled for an empty page list, but this method is public and can be called without the
  // dialog having run.
  if (!FDocument || FPagesToRotate.empty()) return;
  // No page may be drawn on another thread while its rotation changes.
  if (auto* document = dynamic_cast<TFolivexerCustomDocument*>(FDocument)) document->StopPageReaders();
  PDFRotatePages(FDocument, FPagesToRotate, Rotation(), 0, 0);
}

std::vector<std::pair<QString, QString>> TFolivexerRotatePagesDialogForm::DialogItems() const {
  std::vector<std::pair<QString, QString>> items;
  items.emplace_back(FolivexerStripAccelerator(liRotation->text()), cbRotation->currentText());
  items.emplace_back(lgPageRange->title(), QString());
  for (const QRadioButton* radio : {lrbPageRangeAll, lrbPageRangeSelectedPages, lrbPageRangeCurrentPage, lrbPageRangeCustom})
    if (radio->isVisibleTo(this))
      items.emplace_back(FolivexerStripAccelerator(radio->text()), radio->isChecked() ? QStringLiteral("checked") : QString());
  items.emplace_back(lgPageSubset->title(), QString());
  items.emplace_back(FolivexerStripAccelerator(liPageNumbers->text()), cbPageNumbers->currentText());
  items.emplace_back(FolivexerStripAccelerator(liPageOrientation->text()), cbPageOrientation->currentText());
  items.emplace_back(btnOk->text(), QString());
  items.emplace_back(btnCancel->text(), QString());
  return items;
}

// Handles keys for the range edit; returning true keeps the key from the edit and from the dialog.
bool TFolivexerRotatePagesDialogForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edPageRanges && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // Enter validates the range; a valid one with pages to turn accepts.
      if (ValidatePageRanges() && btnOk->isEnabled()) accept();
      // Enter is consumed even when the range is rejected. Passed on, it could reach
      // keyPressEvent, which accepts without calling ValidatePageRanges.
      return true;
    }
    const QString text = key->text();
    // Keys with Ctrl, Alt or Meta are left alone so that shortcuts such as copy and paste work.
    // Pasted text therefore does not pass the character test below.
    const bool control = (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) !=
                         Qt::KeyboardModifiers();
    // Backspace yields a control character and the arrow keys yield no text, so editing keys get
    // through.
    if (!control && text.size() == 1 && text[0].isPrint()) {
      if (!lrbPageRangeCustom->isChecked()) lrbPageRangeCustom->setChecked(true);
      const QChar c = text[0];
      // isDigit also accepts digits of other scripts; the limit of 128 narrows it to 0 to 9. With
      // comma and hyphen that is all that can be typed, so "1-3,5" passes and a space beeps.
      if (!(c.isDigit() && c.unicode() < 128) && c != QLatin1Char(',') && c != QLatin1Char('-')) {
        QApplication::beep();
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Handles Enter for the dialog in place of QDialog's click on the default button. The key is
// consumed even while OK is disabled.
void TFolivexerRotatePagesDialogForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (btnOk->isEnabled()) accept();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool TFolivexerRotatePagesDialogForm::Execute(QWidget* owner, TPDFCustomViewer& viewer,
                                              const std::vector<int32_t>& selectedPageNumbers,
                                              std::vector<int32_t>* rotated, TPDFRotationAngle* angle) {
  // The dialog lives on the stack, so callers get copies of the page list and the angle. Both
  // outputs keep their old values when the dialog is cancelled.
  TFolivexerRotatePagesDialogForm dialog(owner);
  viewer.DialogsLookAndFeel().Apply(dialog);
  dialog.Initialize(viewer.Document(), selectedPageNumbers);
  const bool ok = dialog.exec() == QDialog::Accepted && !dialog.PagesToRotate().empty();
  if (ok) {
    if (rotated) *rotated = dialog.PagesToRotate();
    if (angle) *angle = dialog.Rotation();
    dialog.RotatePages();
  }
  return ok;
}

bool ShowRotatePagesDialog(TPDFCustomViewer& viewer, const std::vector<int32_t>& selectedPageNumbers,
                           std::vector<int32_t>* rotated, TPDFRotationAngle* angle) {
  // Without a document nothing is shown and the outputs stay untouched.
  if (!viewer.IsDocumentLoaded()) return false;
  return TFolivexerRotatePagesDialogForm::Execute(viewer.window(), viewer, selectedPageNumbers, rotated, angle);
}

}  // namespace pdf
