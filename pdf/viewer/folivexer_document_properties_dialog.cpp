/*
 * Turns a loaded document's information into display texts and shows them in a modal dialog.
 * ShowDocumentProperties goes on only when a document is loaded; Execute then builds the form, has
 * Initialize apply the look, the captions and the values in that order, and blocks until the
 * dialog closes. The texts are kept in FProperties, which feeds the value labels, the shortened
 * location, the folder a click opens and the list DialogItems returns.
 */
#include "pdf/viewer/folivexer_document_properties_dialog.h"

#include "pdf/core/pdf_utils.h"
#include "pdf/document/pdf_document.h"
#include "pdf/document/pdf_document_info.h"
#include "pdf/viewer/folivexer.h"
#include "pdf/viewer/folivexer_texts.h"

#include <QDate>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTime>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace pdf {

// --- The texts -----------------------------------------------------------------------

QString TFolivexerDocumentProperties::VersionText(TPDFVersion version, const QString& headerVersion) {
  static const std::array<const char*, 8> table{"1.0", "1.1", "1.2", "1.3", "1.4", "1.5", "1.6", "1.7"};
  // A header past the table's end (2.0 and later) shows its own number.
  const QStringList parts = headerVersion.split(u'.');
  if (parts.size() == 2) {
    bool majorOk = false, minorOk = false;
    const int major = parts[0].toInt(&majorOk);
    const int minor = parts[1].toInt(&minorOk);
    // "2.0" and "1.8" return here as they stand. "1.7" goes on to the table, and so does a header
    // that is not two whole numbers joined by a point.
    if (majorOk && minorOk && (major > 1 || (major == 1 && minor > 7))) return headerVersion;
  }
  // The enum's value is the table index, so the table must keep the order of TPDFVersion. The cast
  // to an unsigned type makes a negative value huge, so one bounds check catches both ends and
  // falls back to the header's text.
  const size_t index = size_t(version);
  return index < table.size() ? QString::fromLatin1(table[index]) : headerVersion;
}

QString TFolivexerDocumentProperties::DateText(TDateTime value, const QLocale& locale) {
  if (value == PDFNullDate) return QString();
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  TPDFUtils::DecodeDateTime(value, year, month, day, hour, minute, second, msec);
  const QDate date(year, month, day);
  // Decoded parts that form no calendar date give an empty text, the same as the unset date.
  if (!date.isValid()) return QString();
  QString text = locale.toString(date, QLocale::ShortFormat);
  if (hour != 0 || minute != 0 || second != 0) {
    // The locale's time with seconds, without a time zone.
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(u't');
    text += u' ' + locale.toString(QTime(hour, minute, second), format.trimmed());
  }
  return text;
}

QString TFolivexerDocumentProperties::FileSizeText(int64_t size) {
  return TPDFUtils::FormatFileSize(size, true) + QStringLiteral(" (") + TPDFUtils::FormatFileSize(size, false) +
         u')';
}

QString TFolivexerDocumentProperties::PageSizeText(double widthPoints, double heightPoints, double userUnit,
                                                   const QLocale& locale) {
  // "##0.#": one fraction digit at most, a trailing zero dropped, no grouping.
  const auto number = [&locale](double value) {
    // Works on a copy, so the caller's locale keeps its grouping option.
    QLocale l = locale;
    l.setNumberOptions(l.numberOptions() | QLocale::OmitGroupSeparator);
    QString text = l.toString(value, 'f', 1);
    const QString point = l.decimalPoint();
    // 792 points are 11.0 inches and show as "11", while 612 points stay "8.5". The separator
    // comes from the locale, so "11,0" is shortened in the same way.
    if (text.endsWith(point + u'0')) text.chop(point.size() + 1);
    return text;
  };
  // The user unit scales the points before the division: 612 x 792 with a unit of 2 gives 17 x 22.
  // The three-argument arg() fills all places in one pass, so an inserted text is not searched for
  // further place markers.
  return QStringLiteral("%1 x %2 %3")
      .arg(number(widthPoints * userUnit / 72.0), number(heightPoints * userUnit / 72.0),
           FolivexerText("sFolivexerUnitsInches"));
}

QString TFolivexerDocumentProperties::LocationText(const QString& fileName) {
  if (fileName.isEmpty()) return QString();
  QString folder = QFileInfo(fileName).absolutePath();
  // The path of a file in the root folder is already "/", and the check keeps it from becoming
  // "//". For "/docs/a.pdf" the result is "/docs/".
  if (!folder.endsWith(u'/')) folder += u'/';
  return folder;
}

TFolivexerDocumentProperties TFolivexerDocumentProperties::Load(TPDFDocument& document, int32_t pageCount,
                                                                int32_t currentPageIndex, const QLocale& locale) {
  const TPDFDocumentInformation& info = document.Information();
  TFolivexerDocumentProperties p;
  // An empty name is kept away from QFileInfo and leaves the field empty, as LocationText does for
  // the folder.
  p.File = info.FileName().isEmpty() ? QString() : QFileInfo(info.FileName()).fileName();
  p.Title = info.Title();
  p.Author = info.Author();
  p.Subject = info.Subject();
  p.Keywords = info.Keywords();
  p.Created = DateText(info.CreationDate(), locale);
  p.Modified = DateText(info.ModificationDate(), locale);
  p.Application = info.Application();
  p.Producer = info.Producer();
  p.Version = VersionText(info.Version(), info.HeaderVersion());
  p.Location = LocationText(info.FileName());
  p.FileSize = FileSizeText(info.FileSize());
  p.PageCount = QString::number(pageCount);
  // The index is checked against the document's own page count, not the pageCount argument, which
  // is only displayed. Without a valid current page PageSize stays empty.
  if (currentPageIndex >= 0 && currentPageIndex < document.PageCount()) {
    const TPDFPageInfo page = document.GetPageInfo(currentPageIndex);
    const TPDFPointD size = page.GetSize();
    p.PageSize = PageSizeText(double(size.X), double(size.Y), page.GetUserUnit(), locale);
  }
  return p;
}

// --- The dialog ----------------------------------------------------------------------

namespace {

QLabel* NewValueLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Titles, authors and the like come from the document. Plain text keeps QLabel from detecting
  // markup in them and rendering it instead of showing the characters.
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

TFolivexerDocumentPropertiesDialogForm::TFolivexerDocumentPropertiesDialogForm(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("FolivexerDocumentPropertiesDialog"));
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  auto* root = new QVBoxLayout(this);
  // The helpers take the member pointers by reference and fill them in. The caption and value
  // labels have no initializers in the class, so each needs its row() call here before
  // ApplyLocalizations or LoadDocumentInformation uses it. The order of the calls is the order on
  // screen.
  const auto group = [this, root](QGroupBox*& box, QFormLayout*& layout, const char* name) {
    box = new QGroupBox(this);
    box->setObjectName(QLatin1String(name));
    layout = new QFormLayout(box);
    layout->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    root->addWidget(box);
  };
  const auto row = [this](QFormLayout* layout, QLabel*& caption, QLabel*& value, const char* name, bool wrap) {
    caption = new QLabel(this);
    value = NewValueLabel(this, name);
    value->setWordWrap(wrap);
    layout->addRow(caption, value);
  };
  group(lgDescription, FDescriptionLayout, "lgDescription");
  row(FDescriptionLayout, liFile, lbFile, "lbFile", true);
  row(FDescriptionLayout, liTitle, lbTitle, "lbTitle", true);
  row(FDescriptionLayout, liAuthor, lbAuthor, "lbAuthor", true);
  row(FDescriptionLayout, liSubject, lbSubject, "lbSubject", true);
  row(FDescriptionLayout, liKeywords, lbKeywords, "lbKeywords", true);
  group(lgRevision, FRevisionLayout, "lgRevision");
  row(FRevisionLayout, liCreated, lbCreated, "lbCreated", false);
  row(FRevisionLayout, liModified, lbModified, "lbModified", false);
  row(FRevisionLayout, liApplication, lbApplication, "lbApplication", true);
  group(lgAdvanced, FAdvancedLayout, "lgAdvanced");
  row(FAdvancedLayout, liProducer, lbProducer, "lbProducer", true);
  row(FAdvancedLayout, liVersion, lbVersion, "lbVersion", false);
  row(FAdvancedLayout, liLocation, lbLocation, "lbLocation", false);
  row(FAdvancedLayout, liFileSize, lbFileSize, "lbFileSize", false);
  row(FAdvancedLayout, liPageCount, lbPageCount, "lbPageCount", false);
  row(FAdvancedLayout, liPageSize, lbPageSize, "lbPageSize", false);
  // The location is shortened to its width, and a click opens the folder.
  lbLocation->setTextInteractionFlags(Qt::NoTextInteraction);
  lbLocation->setCursor(Qt::PointingHandCursor);
  lbLocation->setMinimumWidth(300);
  // With the Ignored policy the text's length does not influence the layout. Otherwise a long path
  // would widen the dialog, and setting a newly shortened text could change the very width it was
  // fitted to.
  lbLocation->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // QLabel has no clicked signal, so the click is picked up in eventFilter.
  lbLocation->installEventFilter(this);

  FButtons = new QDialogButtonBox(this);
  // The caption stays empty until ApplyLocalizations sets it.
  btnOk = FButtons->addButton(QString(), QDialogButtonBox::AcceptRole);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setDefault(true);
  connect(FButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  root->addWidget(FButtons);
}

void TFolivexerDocumentPropertiesDialogForm::Initialize(TPDFCustomViewer& viewer) {
  // The viewer must be stored before the values are loaded, since LoadDocumentInformation returns
  // at once without it. The look comes before the values because it may change the font, and the
  // location is shortened with that font's metrics.
  FViewer = &viewer;
  viewer.DialogsLookAndFeel().Apply(*this);
  ApplyLocalizations();
  LoadDocumentInformation();
}

void TFolivexerDocumentPropertiesDialogForm::ApplyLocalizations() {
  setWindowTitle(FolivexerText("sFolivexerDocumentPropertiesDialogCaption"));
  btnOk->setText(FolivexerText("sFolivexerPasswordDialogButtonOK"));
  lgDescription->setTitle(FolivexerText("sFolivexerDocumentPropertiesDialogDescription"));
  lgRevision->setTitle(FolivexerText("sFolivexerDocumentPropertiesDialogRevision"));
  lgAdvanced->setTitle(FolivexerText("sFolivexerDocumentPropertiesDialogAdvanced"));
  const std::pair<QLabel*, const char*> captions[] = {
      {liFile, "sFolivexerDocumentPropertiesDialogFile"},
      {liTitle, "sFolivexerDocumentPropertiesDialogTitle"},
      {liAuthor, "sFolivexerDocumentPropertiesDialogAuthor"},
      {liSubject, "sFolivexerDocumentPropertiesDialogSubject"},
      {liKeywords, "sFolivexerDocumentPropertiesDialogKeywords"},
      {liCreated, "sFolivexerDocumentPropertiesDialogCreated"},
      {liModified, "sFolivexerDocumentPropertiesDialogModified"},
      {liApplication, "sFolivexerDocumentPropertiesDialogApplication"},
      {liProducer, "sFolivexerDocumentPropertiesDialogProducer"},
      {liVersion, "sFolivexerDocumentPropertiesDialogVersion"},
      {liLocation, "sFolivexerDocumentPropertiesDialogLocation"},
      {liFileSize, "sFolivexerDocumentPropertiesDialogFileSize"},
      {liPageCount, "sFolivexerDocumentPropertiesDialogNumberOfPages"},
      {liPageSize, "sFolivexerDocumentPropertiesDialogPageSize"}};
  for (const auto& [label, id] : captions) label->setText(FolivexerText(id));
}

void TFolivexerDocumentPropertiesDialogForm::LoadDocumentInformation() {
  // Past this check the viewer's document is dereferenced, so one must be loaded;
  // ShowDocumentProperties checks that before the dialog is made.
  if (!FViewer) return;
  FProperties = TFolivexerDocumentProperties::Load(*FViewer->Document(), FViewer->PageCount(),
                                                   FViewer->CurrentPageIndex());
  const TFolivexerDocumentProperties& p = FProperties;
  // The location is left out here because its label shows a shortened text. The full path goes
  // into the tooltip, and ElideLocation sets the label.
  const std::pair<QLabel*, const QString*> values[] = {
      {lbFile, &p.File},         {lbTitle, &p.Title},
      {lbAuthor, &p.Author},     {lbSubject, &p.Subject},
      {lbKeywords, &p.Keywords}, {lbCreated, &p.Created},
      {lbModified, &p.Modified}, {lbApplication, &p.Application},
      {lbProducer, &p.Producer}, {lbVersion, &p.Version},
      {lbFileSize, &p.FileSize}, {lbPageCount, &p.PageCount},
      {lbPageSize, &p.PageSize}};
  for (const auto& [label, text] : values) label->setText(*text);
  lbLocation->setToolTip(p.Location);
  ElideLocation();
}

void TFolivexerDocumentPropertiesDialogForm::ElideLocation() {
  // The minimum width is the floor, so a label still narrower than 300 pixels does not get its
  // text cut further than needed.
  const int width = std::max(lbLocation->width(), lbLocation->minimumWidth());
  // Shortening starts from the full path each time, not from the label's text, so widening the
  // dialog brings hidden parts back. Cutting in the middle keeps both the start of the path and
  // its last folder.
  lbLocation->setText(lbLocation->fontMetrics().elidedText(FProperties.Location, Qt::ElideMiddle, width));
}

void TFolivexerDocumentPropertiesDialogForm::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  ElideLocation();
}

void TFolivexerDocumentPropertiesDialogForm::OpenLocation() const {
  if (FProperties.Location.isEmpty()) return;
  QString folder = FProperties.Location;
  // "/docs/" is opened as "/docs", but a lone "/" is kept, since chopping it would leave an empty
  // path.
  if (folder.size() > 1 && folder.endsWith(u'/')) folder.chop(1);
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

bool TFolivexerDocumentPropertiesDialogForm::eventFilter(QObject* watched, QEvent* event) {
  // The type is tested before the cast, as only a mouse event may be read as QMouseEvent. A left
  // release on the location is consumed; other events go on to the base class.
  if (watched == lbLocation && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    OpenLocation();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

bool TFolivexerDocumentPropertiesDialogForm::Execute(QWidget* owner, TPDFCustomViewer& viewer) {
  // The form lives on the stack and exec() blocks until it closes, so the viewer pointer it keeps
  // is needed only during this call. Closing with Escape rejects the dialog and gives false.
  TFolivexerDocumentPropertiesDialogForm form(owner);
  form.Initialize(viewer);
  return form.exec() == QDialog::Accepted;
}

QString TFolivexerDocumentPropertiesDialogForm::DialogTitle() const { return windowTitle(); }

std::vector<std::pair<QString, QString>> TFolivexerDocumentPropertiesDialogForm::DialogItems() const {
  const TFolivexerDocumentProperties& p = FProperties;
  // Read from FProperties rather than the labels, so the location is listed in full even when its
  // label is shortened. The rows repeat the constructor's order, and a new row must be added here
  // as well as in the caption and value tables.
  const std::pair<const QLabel*, const QString*> rows[] = {
      {liFile, &p.File},         {liTitle, &p.Title},       {liAuthor, &p.Author},
      {liSubject, &p.Subject},   {liKeywords, &p.Keywords}, {liCreated, &p.Created},
      {liModified, &p.Modified}, {liApplication, &p.Application}, {liProducer, &p.Producer},
      {liVersion, &p.Version},   {liLocation, &p.Location}, {liFileSize, &p.FileSize},
      {liPageCount, &p.PageCount}, {liPageSize, &p.PageSize}};
  std::vector<std::pair<QString, QString>> items;
  for (const auto& [caption, text] : rows) items.emplace_back(FolivexerStripAccelerator(caption->text()), *text);
  return items;
}

void ShowDocumentProperties(TPDFCustomViewer& viewer) {
  if (!viewer.IsDocumentLoaded()) return;
  // The viewer's top-level window is the owner, so the dialog stands over the whole window rather
  // than the viewer alone.
  TFolivexerDocumentPropertiesDialogForm::Execute(viewer.window(), viewer);
}

}  // namespace pdf
