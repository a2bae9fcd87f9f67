/*
 * Builds and runs the main window of a configuration editor for two in-memory tables: the transfer
 * attributes, shown as rows in a grid, and the settings. Widgets are tied to table fields by
 * entries in FBindings; a user's change passes an input check and reaches WriteField, while
 * changes of a table come back through TableChanged and LoadEditors. FLoading keeps these two
 * directions from feeding each other, and FSyncing does the same between the grid's row and the
 * table's. FormCreate makes the widgets, FormShow loads the data at the first show, and
 * PostEditors has to succeed before rows are added, tested or saved. Saving to the data folder
 * also closes both tables, so it belongs to leaving the window.
 */
#include "config-editor/orvo_config_main.h"

#include "app/data/client_routines.h"
#include "app/data/data_module.h"
#include "app/data/mem_data.h"
#include "app/data/mem_data_model.h"
#include "app/look_and_feel.h"
#include "app/transfer_note.h"
#include "config-editor/config_testpage.h"
#include "config-editor/system_attributes.h"
#include "config-editor/update_check.h"
#include "platform/codepage/cp1252.h"
#include "platform/settings/registry.h"

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTextCursor>
#include <QValidator>
#include <QVBoxLayout>

#include <climits>
#include <exception>

namespace orvo {

const QString cMsgAddTarnovelAttributes = QStringLiteral(
    "Tarnovel-Attribute hinzufügen?\r\n\r\n"
    "Diese Attribute übernehmen Informationen aus dem Scanprotokoll eines mit Tarnovel erzeugten PDFs. Sie "
    "können anschließend für jedes Attribut festlegen, ob es im Transfervermerk verwendet und angezeigt wird.\r\n\r\n"
    "Bereits vorhandene Attribute bleiben unverändert. Möchten Sie die fehlenden Tarnovel-Attribute jetzt "
    "hinzufügen?");

namespace {

// Dynamic property names set on the editors. The first holds the number by which InsertPlaceholder
// finds its target, the second the last text that was accepted and can be put back, the third a
// key such as "Data.Sort" that EditorOf searches for.
const char* const cTagProperty = "Tag";
const char* const cAcceptedProperty = "acceptedText";
const char* const cFieldProperty = "boundField";

// EMemDataError carries its text as a QString, so it is taken unconverted; other exceptions offer
// only what(), which is read as UTF-8.
QString ErrorText(const std::exception& e) {
  if (const auto* m = dynamic_cast<const EMemDataError*>(&e)) return m->Message();
  return QString::fromUtf8(e.what());
}

// Why a text cannot be stored in a field of maxLength characters (0: no
// limit) in the data files' code page; empty when it can.
QString InputRefusal(const QString& text, int maxLength) {
  // size() counts UTF-16 units, so a character outside the basic plane uses up two of maxLength.
  if (maxLength > 0 && text.size() > maxLength)
    return QStringLiteral("Höchstens %1 Zeichen sind möglich.").arg(maxLength);
  // Each character is tested by itself so that the message can name the first one that fails. A
  // surrogate pair is tested as a whole, because its halves mean nothing alone.
  for (qsizetype i = 0; i < text.size(); ++i) {
    const qsizetype units = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const QString ch = text.mid(i, units);
    if (!platform::IsAnsiRepresentable(ch))
      return QStringLiteral("Das Zeichen \u201E%1\u201C kann nicht gespeichert werden.").arg(ch);
    // Skips the second half of a pair. In a text of one letter, one pair and one letter, i goes 0,
    // 1, then 2 here and 3 by the loop's own step.
    i += units - 1;
  }
  return QString();
}

// Refuses typed text that the field cannot store, and says why.
class TFieldValidator : public QValidator {
 public:
  // A maxLength of 0 means no limit, as in InputRefusal. The hint function may be empty.
  TFieldValidator(int maxLength, std::function<void(const QString&)> hint, QObject* parent)
      : QValidator(parent), FMaxLength(maxLength), FHint(std::move(hint)) {}
  // There is no intermediate state: whatever can be stored is acceptable, and the line edit
  // rejects a keystroke that leads to anything else. The hint is called with an empty text too,
  // which clears the message of an earlier refusal.
  State validate(QString& input, int&) const override {
    const QString refusal = InputRefusal(input, FMaxLength);
    if (FHint) FHint(refusal);
    return refusal.isEmpty() ? Acceptable : Invalid;
  }

 private:
  int FMaxLength;
  std::function<void(const QString&)> FHint;
};

// Memo texts are stored with CR LF line ends and edited with LF.
QString MemoToTable(const QString& text) {
  QString s = text;
  // Existing CR LF pairs are folded first. Without this step "a\r\nb" would come out as
  // "a\r\r\nb", since the next replace puts a CR before every LF.
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return s;
}
// The counterpart of MemoToTable for loading. It also turns a lone CR into a line break, so text
// with such line ends comes back from the memo with CR LF after the next edit.
QString MemoFromTable(const QString& text) {
  QString s = text;
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // Has to follow the CR LF replace; done first, it would make two line breaks out of each pair.
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s;
}

// The value of a field in the table's current row; invalid when there is none.
QVariant CurrentValue(TMemData& table, const QString& field) {
  if (!table.Active()) return QVariant();
  // An empty table has no row to read while browsing. During the insert of a first row the state
  // is a different one, and the values of the new row are read normally.
  if (table.State() == dsBrowse && table.IsEmpty()) return QVariant();
  try {
    return table.FieldByName(field)->Value();
  } catch (const std::exception&) {
    // A field that is missing or cannot be read counts as having no value; the editors then show
    // an empty text, 0 or an unticked box.
    return QVariant();
  }
}

// The length limit for the input checks. Missing fields and fields of other types give 0, which
// InputRefusal takes as no limit.
int FieldSize(TMemData& table, const QString& field) {
  const TField* f = table.FindField(field);
  return f && IsStringType(f->DataType()) ? f->Size() : 0;
}

// The grid's columns: RecId (hidden), Sort and "Index Name".
class TAttributeGridModel : public QSortFilterProxyModel {
 public:
  // The source is kept a second time with its own type, because ColumnField is not part of the
  // model interface that sourceModel() returns.
  TAttributeGridModel(TMemDataModel* source, QObject* parent) : QSortFilterProxyModel(parent), FSource(source) {
    setSourceModel(source);
  }
  int SourceColumn(const QString& field) const {
    for (int c = 0; c < FSource->columnCount(); ++c)
      if (const TField* f = FSource->ColumnField(c); f && f->FieldName().compare(field, Qt::CaseInsensitive) == 0)
        return c;
    return -1;
  }
  // Gives the logical column in the proxy, not the place on screen, which arrangeColumns may
  // change. The result is -1 when the field has no column or the mapping finds none.
  int ProxyColumn(const QString& field) const {
    const int c = SourceColumn(field);
    return c < 0 ? -1 : mapFromSource(FSource->index(0, c)).column();
  }
  // The row that shows the current-row indicator in the row header.
  void SetIndicatorRow(int row) {
    // Repaints only the two row headers concerned. The old row may lie past the end when rows have
    // gone since, so both are compared with the row count first.
    const int old = FIndicatorRow;
    if (old == row) return;
    FIndicatorRow = row;
    if (old >= 0 && old < rowCount()) emit headerDataChanged(Qt::Vertical, old, old);
    if (row >= 0 && row < rowCount()) emit headerDataChanged(Qt::Vertical, row, row);
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    // The row header marks the current row instead of numbering the rows.
    if (orientation == Qt::Vertical) {
      // Other roles get nothing, so the base class cannot add its own look to the row header.
      if (role != Qt::DisplayRole) return QVariant();
      return section == FIndicatorRow ? QStringLiteral("\u25B6") : QString();
    }
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
      // The proxy drops columns, so a section number is not a source column. It is mapped through
      // the first row before the field is looked up.
      const QModelIndex src = mapToSource(index(0, section));
      const TField* f = FSource->ColumnField(src.isValid() ? src.column() : -1);
      if (f && f->FieldName() == QStringLiteral("IndexName")) return QStringLiteral("Index Name");
    }
    return QSortFilterProxyModel::headerData(section, orientation, role);
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    // Rows are changed through the editors beside the grid; the grid itself is only a view for
    // choosing one.
    return QSortFilterProxyModel::flags(index) & ~Qt::ItemIsEditable;
  }

 protected:
  // Names are compared case-sensitively here, unlike in SourceColumn. RecId passes the filter
  // although arrangeColumns hides it in the view.
  bool filterAcceptsColumn(int sourceColumn, const QModelIndex&) const override {
    const TField* f = FSource->ColumnField(sourceColumn);
    if (!f) return false;
    const QString& name = f->FieldName();
    return name == QStringLiteral("RecId") || name == QStringLiteral("Sort") || name == QStringLiteral("IndexName");
  }

 private:
  TMemDataModel* FSource;
  // -1 stands for no marked row.
  int FIndicatorRow = -1;
};

// Entering a line editor by the keyboard puts the cursor at the end of its
// text instead of selecting all of it.
class TNoSelectOnFocus : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Only keyboard entry is intercepted, since a line edit selects its whole text for these focus
  // reasons. A mouse click goes through untouched.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::FocusIn) return false;
    const auto* focus = static_cast<QFocusEvent*>(event);
    const Qt::FocusReason reason = focus->reason();
    if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason && reason != Qt::ShortcutFocusReason)
      return false;
    // A second focus event with a neutral reason takes the place of the original. It passes this
    // same filter again, but its reason is none of the three above, so it reaches the editor and
    // there is no recursion.
    QFocusEvent plain(QEvent::FocusIn, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(watched, &plain);
    // The original event stops here; otherwise the editor would handle it as well and select the
    // text after all.
    return true;
  }
};

}  // namespace

// ---------------------------------------------------------------- tables of texts

QTranslator* PrepareOrvoConfigApplication() {
  // Gives Qt the names that settings and dialogs fall back on. The translator is returned to the
  // caller rather than kept here.
  ApplyLookAndFeelDefaults();
  QCoreApplication::setOrganizationName(QStringLiteral("Quelvar"));
  QCoreApplication::setApplicationName(cProductName);
  QGuiApplication::setApplicationDisplayName(cProductName);
  QCoreApplication::setApplicationVersion(cVersionText);
  return InstallQtTranslations();
}

// The order counts: DBComboBox1PropertiesCloseUp uses an item's position to find its description.
// Entry 0 is the name given to new rows and has no description, so a new name in the middle needs
// a new description at the matching place.
const QStringList& IndexNameItems() {
  static const QStringList items = {
      QStringLiteral("Neuer Index"), QStringLiteral("ProcedureId"), QStringLiteral("ProcedureName"),
      QStringLiteral("Organization"), QStringLiteral("Department"), QStringLiteral("CreatorName"),
      QStringLiteral("CreatorRole"), QStringLiteral("CreatorOrganization"), QStringLiteral("TransferCreator"),
      QStringLiteral("TransferCreatorOrganization"), QStringLiteral("FileName"), QStringLiteral("FileExtension"),
      QStringLiteral("DocumentTitle"), QStringLiteral("DocumentType"), QStringLiteral("ScanDevice"),
      QStringLiteral("ScanSoftware"), QStringLiteral("ScanProfile"), QStringLiteral("ScanResolution"),
      QStringLiteral("ScanColorMode"), QStringLiteral("ScanDateTime"), QStringLiteral("ScanPageCount"),
      QStringLiteral("ScanDPI"), QStringLiteral("ScanBitDepth"), QStringLiteral("VerificationDate"),
      QStringLiteral("VerifierName"), QStringLiteral("VerifierRole"), QStringLiteral("VerificationResult"),
      QStringLiteral("OriginalDestroyed"), QStringLiteral("OriginalDestroyDate"),
      QStringLiteral("OriginalLocationBefore"), QStringLiteral("MetadataSubject"), QStringLiteral("MetadataDate"),
      QStringLiteral("MetadataAdditional"), QStringLiteral("ChecksumType"), QStringLiteral("ChecksumValue"),
      QStringLiteral("PdfVersion"), QStringLiteral("PdfConformance"), QStringLiteral("ComplianceStandard"),
  };
  return items;
}

// Shifted by one against IndexNameItems: item n has description n - 1. There are 32 texts for
// items 1 to 32; the last five names, from ChecksumType on, have none.
const QStringList& IndexNameDescriptions() {
  static const QStringList descriptions = {
      QStringLiteral("Eindeutige Verfahrens-ID"),
      QStringLiteral("Name des Verfahrens"),
      QStringLiteral("Organisation / Unternehmen"),
      QStringLiteral("Abteilung innerhalb der Organisation"),
      QStringLiteral("Name des Erstellers"),
      QStringLiteral("Rolle/Funktion des Erstellers"),
      QStringLiteral("Organisation des Erstellers"),
      QStringLiteral("Ersteller des Transfervermerks"),
      QStringLiteral("Organisation des Transfervermerk-Erstellers"),
      QStringLiteral("Dateiname inkl. Erweiterung"),
      QStringLiteral("Dateiendung des Dokuments"),
      QStringLiteral("Titel des Dokuments"),
      QStringLiteral("Typ/Kategorie des Dokuments"),
      QStringLiteral("Verwendetes Scan-Gerät"),
      QStringLiteral("Verwendete Scan-Software"),
      QStringLiteral("Scanprofil (Farbe, Grau, SW)"),
      QStringLiteral("Scanauflösung als String (z.B. 300dpi)"),
      QStringLiteral("Farbraum (RGB, Graustufe, SW)"),
      QStringLiteral("Zeitpunkt der Digitalisierung"),
      QStringLiteral("Anzahl der gescannten Seiten"),
      QStringLiteral("Tatsächliche DPI-Zahl"),
      QStringLiteral("Bit-Tiefe des Scans"),
      QStringLiteral("Datum der Prüfung"),
      QStringLiteral("Name des Prüfers"),
      QStringLiteral("Rolle/Funktion des Prüfers"),
      QStringLiteral("Ergebnis der Prüfung (OK/Fehler)"),
      QStringLiteral("Original vernichtet (Ja/Nein)"),
      QStringLiteral("Datum der Vernichtung des Originals"),
      QStringLiteral("Aufbewahrungsort des Originals vor Vernichtung"),
      QStringLiteral("Betreff aus den Metadaten"),
      QStringLiteral("Datum aus den Metadaten"),
      QStringLiteral("Weitere Metadaten / Zusatzfelder"),
  };
  return descriptions;
}

// The list order is the menu order, while the tag is what identifies an entry, so rows may be
// moved but tags must stay unique. Caption and inserted text can differ: "PC Name" has tag 3 and
// inserts "{Hostname}".
const std::vector<TPlaceholderItem>& PlaceholderItems() {
  static const std::vector<TPlaceholderItem> items = {
      {QStringLiteral("Dateiname"), 1, QStringLiteral("{Dateiname}")},
      {QStringLiteral("Dateidatum"), 2, QStringLiteral("{Dateidatum}")},
      {QStringLiteral("Dateiänderungdatum"), 10, QStringLiteral("{Dateiänderungdatum}")},
      {QStringLiteral("PC Name"), 3, QStringLiteral("{Hostname}")},
      {QStringLiteral("Windows User"), 4, QStringLiteral("{WindowsUser}")},
      {QStringLiteral("Voller Windows Name"), 11, QStringLiteral("{WindowsUserFull}")},
      {QStringLiteral("Jetzt"), 5, QStringLiteral("{Now}")},
      {QStringLiteral("Heute"), 9, QStringLiteral("{Datum}")},
      {QStringLiteral("PDF Seitenanzahl"), 6, QStringLiteral("{PDFPageCount}")},
      {QStringLiteral("PDF Producer"), 7, QStringLiteral("{PDFProducer}")},
      {QStringLiteral("PDF Pixel Format"), 12, QStringLiteral("{PDFPixelFormat}")},
      {QStringLiteral("PDF Application"), 13, QStringLiteral("{PDFApplication}")},
      {QStringLiteral("PDF Resolution"), 20, QStringLiteral("{PDFResolution}")},
      {QStringLiteral("Eingabe"), 8, QStringLiteral("{Eingabe}")},
      {QStringLiteral("Verfahrens-ID"), 14, QStringLiteral("{VerfahrensUUID}")},
      {QStringLiteral("Vorname"), 15, QStringLiteral("{UserFirstName}")},
      {QStringLiteral("Nachname"), 16, QStringLiteral("{UserLastName}")},
      {QStringLiteral("Parameter Scanner"), 17, QStringLiteral("{ParScanner}")},
      {QStringLiteral("Parameter Scanner App"), 18, QStringLiteral("{ParScannerApp}")},
      {QStringLiteral("Sign Grund"), 19, QStringLiteral("{PDFSignReason}")},
  };
  return items;
}

// An unknown tag gives an empty text, which InsertPlaceholder takes as nothing to insert.
QString PlaceholderTextOfTag(int tag) {
  for (const TPlaceholderItem& item : PlaceholderItems())
    if (item.Tag == tag) return item.Text;
  return QString();
}

// ---------------------------------------------------------------- form

TOrvoConfigMainFm::TOrvoConfigMainFm(TDM& dm, std::shared_ptr<IConfigPrompt> prompt, QWidget* parent)
    : QMainWindow(parent), FDM(dm), FPrompt(prompt ? std::move(prompt) : std::make_shared<TDialogConfigPrompt>()) {
  // Without a prompt the window uses real dialogs; passing one lets a caller answer the questions
  // itself. The data module is held by reference and must outlive the window, because the
  // destructor still uses it.
  FormCreate();
}

// FListenerIds is filled in FormCreate, first with the id from MemData, then with the one from
// MemDataConfig. The indexes here rely on that order.
TOrvoConfigMainFm::~TOrvoConfigMainFm() {
  // The listeners reach this window; the tables outlive it.
  FDM.MemData().RemoveChangeListener(FListenerIds.size() > 0 ? FListenerIds[0] : 0);
  FDM.MemDataConfig().RemoveChangeListener(FListenerIds.size() > 1 ? FListenerIds[1] : 0);
}

// The order matters. The actions come first because the menus, the buttons inside the line edits
// and the row buttons use them; the listeners follow once the editors exist; the layout is
// restored last, when the splitter has both of its panes. No data is loaded here, that waits for
// FormShow.
void TOrvoConfigMainFm::FormCreate() {
  setObjectName(QStringLiteral("OrvoConfigMainFm"));
  setWindowTitle(cProductName);
  setFont(QFont(QStringLiteral("Segoe UI"), 9));
  resize(781, 778);

  CreateActions();
  CreateMenus();

  FLayoutControl = new QSplitter(Qt::Vertical, this);
  FLayoutControl->setObjectName(QStringLiteral("LayoutControl"));
  FLayoutControl->setChildrenCollapsible(false);
  FLayoutControl->addWidget(CreateSettingsTabs());
  FLayoutControl->addWidget(CreateAttributeGroup());
  // Extra height is shared two to three between the settings tabs and the attribute group.
  FLayoutControl->setStretchFactor(0, 2);
  FLayoutControl->setStretchFactor(1, 3);
  setCentralWidget(FLayoutControl);
  CreateStatusBar();

  // The kind of event is ignored, since any change leads to a full reload of that table's editors.
  // TableChanged returns at once for changes that the window makes itself under FLoading.
  FListenerIds.push_back(FDM.MemData().AddChangeListener([this](TDataEvent) { TableChanged(FDM.MemData()); }));
  FListenerIds.push_back(
      FDM.MemDataConfig().AddChangeListener([this](TDataEvent) { TableChanged(FDM.MemDataConfig()); }));
  RestoreLayout();
}

void TOrvoConfigMainFm::CreateActions() {
  // The object name lets an action be found from outside, and the row buttons derive their own
  // names from it.
  auto make = [this](QAction*& action, const char* name, const QString& caption, int tag, auto handler) {
    action = new QAction(caption, this);
    action->setObjectName(QString::fromLatin1(name));
    action->setData(tag);
    connect(action, &QAction::triggered, this, handler);
  };
  make(FacClose, "acClose", QStringLiteral("Beenden"), 0, [this] { acCloseExecute(); });
  make(FacSave, "acSave", QStringLiteral("Speichern unter"), 0, [this] { acSaveExecute(); });
  FacSave->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  make(FacNew, "acNew", QStringLiteral("Attribut anhängen"), 1, [this] { acNewExecute(1); });
  make(FacInsert, "acInsert", QStringLiteral("Attribut einfügen"), 2, [this] { acNewExecute(2); });
  make(FacShow, "acShow", QStringLiteral("Aktuelle Konfiguration testen"), 0, [this] { acShowExecute(); });
  make(FacUpdateCheck, "acUpdateCheck", QStringLiteral("Prüfe auf Update"), 0, [this] { acUpdateCheckExecute(); });
  make(FacHilfe, "acHilfe", QStringLiteral("Hilfe"), 0, [this] { acHilfeExecute(); });
  make(FacAddTarnovelAttributes, "acAddTarnovelAttributes", QStringLiteral("Tarnovel-Attribute hinzufügen"), 0,
       [this] { acAddTarnovelAttributesExecute(); });
  // The chooser actions have no caption because they appear only as icons inside their line edits,
  // see AddButton.
  make(FacSelectScanDir, "acSelectScanDir", QString(), 0, [this] { acSelectScanDirExecute(); });
  make(FacSelectSourceDir, "acSelectSourceDir", QString(), 0, [this] { acSelectSourceDirExecute(); });
  make(FacSelectCert, "acSelectCert", QString(), 0, [this] { acSelectCertExecute(); });
  for (QAction* a : {FacSelectScanDir, FacSelectSourceDir}) a->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  FacSelectCert->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));

  FPopupMenu = new QMenu(this);
  FPopupMenu->setObjectName(QStringLiteral("PopupMenu"));
  for (const TPlaceholderItem& item : PlaceholderItems()) {
    QAction* a = FPopupMenu->addAction(item.Caption);
    a->setData(item.Tag);
    const int tag = item.Tag;
    // One menu serves all editors. The tag is fixed for each entry, but the target is read from
    // FPopupCompoId at the moment of the click, so PreparePopupFor has to run before the menu
    // opens.
    connect(a, &QAction::triggered, this, [this, tag] { InsertPlaceholder(FPopupCompoId, tag); });
  }
}

// The actions for new rows are not in the menu; CreateAttributeGroup gives them buttons below the
// editors.
void TOrvoConfigMainFm::CreateMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu"));
  bar->addAction(FacClose);
  bar->addAction(FacSave);
  QMenu* edit = bar->addMenu(QStringLiteral("Bearbeiten"));
  edit->setObjectName(QStringLiteral("Bearbeiten"));
  edit->addAction(FacShow);
  edit->addSeparator();
  edit->addAction(FacHilfe);
  edit->addSeparator();
  edit->addAction(FacUpdateCheck);
  edit->addAction(FacAddTarnovelAttributes);
}

void TOrvoConfigMainFm::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar"));
  bar->setSizeGripEnabled(true);
  auto* version = new QLabel(cVersionText, bar);
  version->setObjectName(QStringLiteral("VersionPanel"));
  FHint = new QLabel(bar);
  FHint->setObjectName(QStringLiteral("Hint"));
  FHint->setStyleSheet(QStringLiteral("color: #B00020;"));
  auto* link = new QLabel(QStringLiteral("<a href=\"%1\"><u>%2</u></a>").arg(cMakerUrl, QUrl(cMakerUrl).host()), bar);
  link->setObjectName(QStringLiteral("WebPanel"));
  link->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  link->setTextFormat(Qt::RichText);
  // The link goes through the prompt, like the dialogs do, instead of letting the label open it on
  // its own.
  connect(link, &QLabel::linkActivated, this, [this](const QString& url) { FPrompt->OpenUrl(QUrl(url)); });
  bar->addWidget(version);
  // The hint takes the free width between version and link, so a long refusal text has room.
  bar->addWidget(FHint, 1);
  bar->addPermanentWidget(link);
}

// Each Bind call creates the widget, connects it to WriteField and registers how it is loaded. The
// editors stay empty until LoadEditors runs.
QWidget* TOrvoConfigMainFm::CreateSettingsTabs() {
  TMemData& config = FDM.MemDataConfig();
  FPageControl = new QTabWidget(this);
  FPageControl->setObjectName(QStringLiteral("PageControl"));

  // 1, 2: header and footer.
  FHeaderDBMemo = BindMemo(config, QStringLiteral("Header"), tagHeader);
  FHeaderDBMemo->setObjectName(QStringLiteral("HeaderDBMemo"));
  FFooterDBMemo = BindMemo(config, QStringLiteral("Footer"), tagFooter);
  FFooterDBMemo->setObjectName(QStringLiteral("FooterDBMemo"));
  for (QPlainTextEdit* memo : {FHeaderDBMemo, FFooterDBMemo}) {
    // Lines are shown as they are stored; wrapping would hide where the real line breaks are.
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  }
  FPageControl->addTab(FHeaderDBMemo, QStringLiteral("Kopfbereich Text"));
  FPageControl->addTab(FFooterDBMemo, QStringLiteral("Fußbereich Text"));

  // 3: output.
  auto* output = new QWidget;
  auto* outputForm = new QFormLayout(output);
  // The action names do not match the field names: acSelectScanDir fills SourcePath, and
  // acSelectSourceDir in the next row fills DestinationPath.
  FSourcePath = AddButton(BindLineEdit(config, QStringLiteral("SourcePath")), FacSelectScanDir);
  FDestinationPath = AddButton(BindLineEdit(config, QStringLiteral("DestinationPath")), FacSelectSourceDir);
  outputForm->addRow(QStringLiteral("PDF Verzeichnis (Scans)"), FSourcePath);
  outputForm->addRow(QStringLiteral("Ziel Verzeichnis"), FDestinationPath);
  outputForm->addRow(QString(), BindCheckBox(config, QStringLiteral("DelSource"),
                                             QStringLiteral("Original PDF nach Umwandlung löschen.")));
  {
    // TVFormat: 1 when ticked, 0 when not.
    auto* xml = new QCheckBox(QStringLiteral("XML Format verwenden."));
    // This box is bound by hand because its field holds a number, while BindCheckBox writes a
    // bool.
    xml->setObjectName(QStringLiteral("TVFormatCheckBox"));
    xml->setProperty(cFieldProperty, QStringLiteral("Settings.TVFormat"));
    // clicked comes only from the user, not from setChecked, so loading the box does not write the
    // field.
    connect(xml, &QCheckBox::clicked, this, [this, xml, &config](bool checked) {
      WriteField(config, QStringLiteral("TVFormat"), checked ? 1 : 0, xml);
    });
    // Any stored value other than cTVFormatXml, a missing one included, shows the box unticked.
    FBindings.push_back({&config, QStringLiteral("TVFormat"), xml, [xml, &config] {
                           xml->setChecked(CurrentValue(config, QStringLiteral("TVFormat")).toInt() == cTVFormatXml);
                         }});
    outputForm->addRow(QStringLiteral("Transfer Format"), xml);
  }
  FPageControl->addTab(output, QStringLiteral("Ausgabe"));

  // 4: PFX certificate.
  auto* pfx = new QWidget;
  auto* pfxForm = new QFormLayout(pfx);
  FCert = AddButton(BindLineEdit(config, QStringLiteral("Cert")), FacSelectCert);
  pfxForm->addRow(QStringLiteral("PFX Zertifikat"), FCert);
  FUsePFXDBCheckBox = BindCheckBox(config, QStringLiteral("CertUsePFX"), QStringLiteral("PFX Zertifikat verwenden"));
  FUsePFXDBCheckBox->setObjectName(QStringLiteral("UsePFXDBCheckBox"));
  // Connected after BindCheckBox has made its own connection. Qt runs slots in that order, so the
  // tick is already written to the table when SigningChoiceChanged looks at the two boxes.
  connect(FUsePFXDBCheckBox, &QCheckBox::clicked, this, [this] { SigningChoiceChanged(FUsePFXDBCheckBox); });
  pfxForm->addRow(QString(), FUsePFXDBCheckBox);
  // The password is never shown: the field holds only its protected form.
  FCertPass = new QLineEdit;
  // Bound by hand: the typed text goes to CertPassEdited once editing ends, not to the field at
  // each keystroke.
  FCertPass->setObjectName(QStringLiteral("CertPassEdit"));
  FCertPass->setEchoMode(QLineEdit::Password);
  FCertPass->setProperty(cFieldProperty, QStringLiteral("Settings.CertPass"));
  connect(FCertPass, &QLineEdit::editingFinished, this, [this] { CertPassEdited(); });
  FBindings.push_back({&config, QStringLiteral("CertPass"), FCertPass, [this, &config] {
                         FCertPass->clear();
                         // With the modified flag off, CertPassEdited passes over the emptied
                         // field, so a reload does not hand an empty password to SetCertPass.
                         FCertPass->setModified(false);
                         const bool stored = !CurrentValue(config, QStringLiteral("CertPass")).toString().isEmpty();
                         // Six dots in the placeholder show that a password is stored. Their
                         // number is fixed and says nothing about its length.
                         FCertPass->setPlaceholderText(stored ? QStringLiteral("\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF")
                                                              : QString());
                       }});
  pfxForm->addRow(QStringLiteral("Passwort"), FCertPass);
  // CertLocation has a second editor on the certificate store page; WriteField carries a change in
  // one over to the other.
  pfxForm->addRow(QStringLiteral("Location"), BindLineEdit(config, QStringLiteral("CertLocation")));
  FPageControl->addTab(pfx, QStringLiteral("Certificate PFX"));

  // 5: the user's certificate store.
  auto* store = new QWidget;
  auto* storeForm = new QFormLayout(store);
  storeForm->addRow(QStringLiteral("Cert Fingerabdruck"), BindLineEdit(config, QStringLiteral("CertFingerprint")));
  {
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(BindLineEdit(config, QStringLiteral("CertTSLURL")), 1);
    h->addWidget(BindSpinBox(config, QStringLiteral("CertTimeOutTSLSRV"), 0, INT_MAX));
    storeForm->addRow(QStringLiteral("TLS Zeit Server / Timeout"), row);
  }
  FUseSignAppCheckBox = BindCheckBox(config, QStringLiteral("CertUseCertStore"),
                                     QStringLiteral("Windows-Zertifikatsspeicher verwenden"));
  FUseSignAppCheckBox->setObjectName(QStringLiteral("UseSignAppCheckBox"));
  connect(FUseSignAppCheckBox, &QCheckBox::clicked, this, [this] { SigningChoiceChanged(FUseSignAppCheckBox); });
  storeForm->addRow(QString(), FUseSignAppCheckBox);
  // Both editors of CertLocation have the same object name and the same field key, so a search by
  // either finds only one of them.
  storeForm->addRow(QStringLiteral("Standort"), BindLineEdit(config, QStringLiteral("CertLocation")));
  storeForm->addRow(QStringLiteral("Kontakt"), BindLineEdit(config, QStringLiteral("CertKontakt")));
  FPageControl->addTab(store, QStringLiteral("Windows-Zertifikatsspeicher"));

  // 6: file age.
  auto* verify = new QWidget;
  auto* verifyLayout = new QVBoxLayout(verify);
  verifyLayout->addWidget(BindCheckBox(config, QStringLiteral("VerfyFile"), QStringLiteral("PDF Dateialter Prüfen")));
  {
    auto* row = new QHBoxLayout;
    row->addWidget(BindSpinBox(config, QStringLiteral("MaxHours"), 0, INT_MAX));
    row->addWidget(new QLabel(QStringLiteral("Maximales Alter der Datei in Std.")), 1);
    verifyLayout->addLayout(row);
  }
  verifyLayout->addWidget(new QLabel(QStringLiteral("Angezeigte Meldung bei unzulässiger Datei")));
  verifyLayout->addWidget(BindMemo(config, QStringLiteral("VerifyMsg")), 1);
  FPageControl->addTab(verify, QStringLiteral("Verifying PDF"));
  return FPageControl;
}

// Rows have three numberings here: the grid row, the row of FDataModel, and the table's RecNo,
// which is the model row plus one. FGridModel translates between the first two.
QWidget* TOrvoConfigMainFm::CreateAttributeGroup() {
  TMemData& data = FDM.MemData();
  auto* bottom = new QWidget;
  auto* bottomLayout = new QVBoxLayout(bottom);
  bottomLayout->setContentsMargins(0, 0, 0, 0);
  auto* group = new QGroupBox(QStringLiteral("Transfer Attribute"));
  group->setObjectName(QStringLiteral("TransferAttributeGroup"));
  auto* h = new QHBoxLayout(group);

  FDataModel = new TMemDataModel(&data, this);
  auto* proxy = new TAttributeGridModel(FDataModel, this);
  FGridModel = proxy;
  // The proxy sorts again when a Sort value changes, so a row moves in the grid while its number
  // is being edited.
  FGridModel->setDynamicSortFilter(true);
  FGrid = new QTableView;
  FGrid->setObjectName(QStringLiteral("Grid"));
  FGrid->setModel(FGridModel);
  FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FGrid->setShowGrid(false);
  // The row order is fixed to the Sort field; neither this nor a click on a column header may
  // change it.
  FGrid->setSortingEnabled(false);
  FGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  FGrid->verticalHeader()->setDefaultSectionSize(FGrid->fontMetrics().height() + 6);
  FGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  FGrid->horizontalHeader()->setSectionsClickable(false);
  // Has to run again after every model reset, because the header then sets up its sections anew
  // and loses what is hidden or moved.
  auto arrangeColumns = [this, proxy] {
    const int recId = proxy->ProxyColumn(QStringLiteral("RecId"));
    const int sort = proxy->ProxyColumn(QStringLiteral("Sort"));
    if (recId >= 0) FGrid->setColumnHidden(recId, true);
    if (sort >= 0) {
      // Sorts only when another column is in force, which avoids a needless second sort after each
      // reset.
      if (FGridModel->sortColumn() != sort) FGridModel->sort(sort, Qt::AscendingOrder);
      QHeaderView* header = FGrid->horizontalHeader();
      // Moves the column on screen only. Its logical number stays the same, which is why the next
      // line can still use it.
      if (header->visualIndex(sort) != 0) header->moveSection(header->visualIndex(sort), 0);
      FGrid->horizontalHeader()->setSectionResizeMode(sort, QHeaderView::ResizeToContents);
    }
  };
  arrangeColumns();
  // This connection is made after setModel, so the view has already dealt with the reset when the
  // columns are arranged and the current row is selected again.
  connect(FGridModel, &QAbstractItemModel::modelReset, this, [this, arrangeColumns] {
    arrangeColumns();
    SyncGridToTable();
  });
  // The selection model exists only once setModel has run, and a later setModel would replace it
  // and lose this connection.
  connect(FGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this, proxy](const QModelIndex& current) {
            // The marker follows moves made by the program too. For those GridRowChanged returns
            // early, because SyncGridToTable has set FSyncing. Without a current row the value is
            // -1 and no row is marked.
            proxy->SetIndicatorRow(current.row());
            GridRowChanged();
          });
  AttachPlaceholderMenu(FGrid, 0);
  h->addWidget(FGrid, 2);

  auto* editors = new QWidget;
  auto* form = new QFormLayout(editors);
  // The limits are those of a signed 8-bit number.
  form->addRow(QStringLiteral("Sortierung"), BindSpinBox(data, QStringLiteral("Sort"), -128, 127));

  FDBComboBox1 = new QComboBox;
  FDBComboBox1->setObjectName(QStringLiteral("DBComboBox1"));
  FDBComboBox1->setEditable(true);
  // A name typed by hand is stored in the field but does not join the list, whose positions must
  // keep matching the descriptions.
  FDBComboBox1->setInsertPolicy(QComboBox::NoInsert);
  FDBComboBox1->setMaxVisibleItems(20);
  FDBComboBox1->addItems(IndexNameItems());
  FDBComboBox1->setProperty(cFieldProperty, QStringLiteral("Data.IndexName"));
  {
    const int size = FieldSize(data, QStringLiteral("IndexName"));
    // The list is already filled at this point, so the validator sees only later text.
    FDBComboBox1->lineEdit()->setValidator(
        new TFieldValidator(size, [this](const QString& hint) { ShowHint(hint); }, FDBComboBox1));
    connect(FDBComboBox1, &QComboBox::editTextChanged, this, [this, &data](const QString& text) {
      if (FLoading) return;
      WriteField(data, QStringLiteral("IndexName"), text, FDBComboBox1);
    });
    // activated comes only when the user picks an entry. Typing a known name by hand therefore
    // leaves the caption alone.
    connect(FDBComboBox1, &QComboBox::activated, this, [this](int index) { DBComboBox1PropertiesCloseUp(index); });
    FBindings.push_back({&data, QStringLiteral("IndexName"), FDBComboBox1, [this, &data] {
                           // Clearing the index also clears the text, so it comes first. The name
                           // is then set as free text, which also works for names that are not in
                           // the list.
                           FDBComboBox1->setCurrentIndex(-1);
                           FDBComboBox1->setEditText(CurrentValue(data, QStringLiteral("IndexName")).toString());
                         }});
  }
  form->addRow(QStringLiteral("Index Name"), FDBComboBox1);
  FDBTextEdit4 = BindLineEdit(data, QStringLiteral("InputDescription"));
  FDBTextEdit4->setObjectName(QStringLiteral("DBTextEdit4"));
  form->addRow(QStringLiteral("Beschriftung"), FDBTextEdit4);
  FDBTextIn = BindLineEdit(data, QStringLiteral("Textin"), true, tagTextIn);
  FDBTextIn->setObjectName(QStringLiteral("DBTextIn"));
  FDBTextIn->installEventFilter(new TNoSelectOnFocus(FDBTextIn));
  {
    // These are suggestions only; any other text that can be stored is accepted as well.
    auto* completer = new QCompleter(
        QStringList{QStringLiteral("[CurrentUser]"), QStringLiteral("[CurrentDateTime]"), QStringLiteral("[PDF DateTime]"),
                    QStringLiteral("[PDF Producer]"), QStringLiteral("[PDF PageCount]"),
                    QStringLiteral("[Current Hostname]")},
        FDBTextIn);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    FDBTextIn->setCompleter(completer);
  }
  form->addRow(QStringLiteral("Eingabe"), FDBTextIn);
  QPlainTextEdit* values = BindMemo(data, QStringLiteral("Values"));
  values->setObjectName(QStringLiteral("ValuesDBMemo"));
  values->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Room for four lines of text plus ten pixels for the frame and margins.
  values->setFixedHeight(values->fontMetrics().height() * 4 + 10);
  form->addRow(QStringLiteral("Auswahl"), values);
  FDBTextEditOut = BindLineEdit(data, QStringLiteral("Textout"), true, tagTextOut);
  FDBTextEditOut->setObjectName(QStringLiteral("DBTextEditOut"));
  form->addRow(QStringLiteral("Ausgabe"), FDBTextEditOut);
  form->addRow(QString(), BindCheckBox(data, QStringLiteral("Required"), QStringLiteral("Eingabe erforderlich")));
  form->addRow(QString(), BindCheckBox(data, QStringLiteral("Show"), QStringLiteral("Index anzeigen")));
  form->addRow(QString(), BindCheckBox(data, QStringLiteral("Use"), QStringLiteral("Attribut anwenden")));
  QPlainTextEdit* documentation = BindMemo(data, QStringLiteral("Documentation"));
  documentation->setObjectName(QStringLiteral("DocumentationDBMemo"));
  documentation->setFixedHeight(documentation->fontMetrics().height() * 4 + 10);
  form->addRow(QStringLiteral("Hilfe Text"), documentation);
  h->addWidget(editors, 3);
  bottomLayout->addWidget(group, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QAction* action : {FacInsert, FacNew}) {
    // Plain buttons that trigger the actions. A button takes its caption once, so a later change
    // of the action's text would not show on it.
    auto* button = new QPushButton(action->text());
    button->setObjectName(action->objectName() + QStringLiteral("Button"));
    connect(button, &QPushButton::clicked, action, &QAction::trigger);
    buttons->addWidget(button);
  }
  bottomLayout->addLayout(buttons);
  return bottom;
}

// ---------------------------------------------------------------- binding

QLineEdit* TOrvoConfigMainFm::BindLineEdit(TMemData& table, const QString& field, bool placeholders, int tag) {
  // A typed change passes the validator first, then the check in textChanged, then WriteField. The
  // last good text is kept as a property so that a refused one can be undone.
  auto* edit = new QLineEdit;
  edit->setObjectName(QStringLiteral("DB") + field);
  const QString prefix = &table == &FDM.MemData() ? QStringLiteral("Data.") : QStringLiteral("Settings.");
  edit->setProperty(cFieldProperty, prefix + field);
  // Read once when the editor is bound, so the table's fields must be defined before the window is
  // built.
  const int size = FieldSize(table, field);
  edit->setValidator(new TFieldValidator(size, [this](const QString& hint) { ShowHint(hint); }, edit));
  connect(edit, &QLineEdit::textChanged, this, [this, edit, &table, field, size](const QString& text) {
    if (FLoading) {
      // Text that comes from the table becomes the new fallback without a check and without being
      // written back.
      edit->setProperty(cAcceptedProperty, text);
      return;
    }
    // Text set by a dialog or a menu passes here without the validator.
    const QString refusal = InputRefusal(text, size);
    if (!refusal.isEmpty()) {
      // The old text is put back under FLoading, so it does not count as an edit. With a limit of
      // 10 and "abc" accepted, a chosen path of 12 characters is replaced by "abc" and the hint
      // names the limit.
      FLoading = true;
      edit->setText(edit->property(cAcceptedProperty).toString());
      FLoading = false;
      ShowHint(refusal);
      return;
    }
    // The fallback moves on only when the table took the value. After a failed write WriteField
    // has already reloaded the editor, which sets the property to the table's text.
    if (WriteField(table, field, text, edit)) edit->setProperty(cAcceptedProperty, text);
  });
  FBindings.push_back({&table, field, edit, [edit, &table, field] {
                         edit->setText(CurrentValue(table, field).toString());
                         // Long paths and texts show their beginning rather than their end.
                         edit->setCursorPosition(0);
                       }});
  if (placeholders) AttachPlaceholderMenu(edit, tag);
  return edit;
}

QPlainTextEdit* TOrvoConfigMainFm::BindMemo(TMemData& table, const QString& field, int tag) {
  // A memo has no validator, so text is checked only after it has changed, and a refused change is
  // undone as a whole.
  auto* memo = new QPlainTextEdit;
  memo->setObjectName(QStringLiteral("DB") + field);
  const QString prefix = &table == &FDM.MemData() ? QStringLiteral("Data.") : QStringLiteral("Settings.");
  memo->setProperty(cFieldProperty, prefix + field);
  // Tab goes on to the next field, so it cannot be used to type a tab character.
  memo->setTabChangesFocus(true);
  connect(memo, &QPlainTextEdit::textChanged, this, [this, memo, &table, field] {
    const QString text = memo->toPlainText();
    if (FLoading) {
      memo->setProperty(cAcceptedProperty, text);
      return;
    }
    // Memos are checked for characters only; 0 means no length limit.
    const QString refusal = InputRefusal(text, 0);
    if (!refusal.isEmpty()) {
      // Back to the last text the file can hold, the caret where it was.
      const int position = memo->textCursor().position();
      const QString accepted = memo->property(cAcceptedProperty).toString();
      FLoading = true;
      memo->setPlainText(accepted);
      FLoading = false;
      QTextCursor cursor = memo->textCursor();
      // The caret is limited to the restored text: with "abc" accepted and five refused characters
      // pasted at its end, the position is 8 and becomes 3. A position past the end would be
      // rejected by the cursor.
      cursor.setPosition(std::min<int>(position, int(accepted.size())));
      memo->setTextCursor(cursor);
      ShowHint(refusal);
      return;
    }
    // The line edits clear an old hint through their validator; here it has to be done by hand.
    ShowHint(QString());
    // The table gets CR LF line ends, while the property keeps the memo's own text with LF, ready
    // for setPlainText.
    if (WriteField(table, field, MemoToTable(text), memo)) memo->setProperty(cAcceptedProperty, text);
  });
  FBindings.push_back({&table, field, memo, [memo, &table, field] {
                         memo->setPlainText(MemoFromTable(CurrentValue(table, field).toString()));
                       }});
  if (tag != 0) AttachPlaceholderMenu(memo, tag);
  return memo;
}

QCheckBox* TOrvoConfigMainFm::BindCheckBox(TMemData& table, const QString& field, const QString& caption) {
  auto* box = new QCheckBox(caption);
  box->setObjectName(QStringLiteral("DB") + field);
  const QString prefix = &table == &FDM.MemData() ? QStringLiteral("Data.") : QStringLiteral("Settings.");
  box->setProperty(cFieldProperty, prefix + field);
  // clicked, unlike toggled, is not sent by setChecked, so loading and the reset in
  // SigningChoiceChanged do not come back here.
  connect(box, &QCheckBox::clicked, this, [this, box, &table, field](bool checked) {
    WriteField(table, field, checked, box);
  });
  FBindings.push_back({&table, field, box, [box, &table, field] {
                         box->setChecked(CurrentValue(table, field).toBool());
                       }});
  return box;
}

QSpinBox* TOrvoConfigMainFm::BindSpinBox(TMemData& table, const QString& field, int minimum, int maximum) {
  auto* spin = new QSpinBox;
  spin->setObjectName(QStringLiteral("DB") + field);
  const QString prefix = &table == &FDM.MemData() ? QStringLiteral("Data.") : QStringLiteral("Settings.");
  spin->setProperty(cFieldProperty, prefix + field);
  // Set before the connection is made, so that an adjustment of the value to the range is not
  // taken for an edit.
  spin->setRange(minimum, maximum);
  // valueChanged comes for loaded values too; WriteField ignores those because FLoading is set
  // during every load.
  connect(spin, &QSpinBox::valueChanged, this, [this, spin, &table, field](int value) {
    WriteField(table, field, value, spin);
  });
  FBindings.push_back({&table, field, spin, [spin, &table, field] {
                         // A stored value outside the range is shown at the nearest limit. The
                         // table keeps its own value until the user changes the box: a Sort of 200
                         // shows as 127 and stays 200.
                         spin->setValue(CurrentValue(table, field).toInt());
                       }});
  return spin;
}

// Returns the same edit, so the call can be wrapped around a Bind call and the result stored.
QLineEdit* TOrvoConfigMainFm::AddButton(QLineEdit* edit, QAction* action) {
  edit->addAction(action, QLineEdit::TrailingPosition);
  return edit;
}

// The custom policy replaces the editor's own context menu with the placeholder list.
void TOrvoConfigMainFm::AttachPlaceholderMenu(QWidget* editor, int tag) {
  editor->setProperty(cTagProperty, tag);
  editor->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(editor, &QWidget::customContextMenuRequested, this, [this, editor](const QPoint& pos) {
    // Has to come before exec, which does not return until the menu is closed; the chosen entry
    // reads the target set here.
    PreparePopupFor(editor);
    FPopupMenu->exec(editor->mapToGlobal(pos));
  });
}

// The key is the table prefix and the field name, for example "Settings.Header". Null means that
// no widget carries it; when two do, the first one found is returned.
QWidget* TOrvoConfigMainFm::EditorOf(const QString& tableAndField) const {
  for (QWidget* w : findChildren<QWidget*>())
    if (w->property(cFieldProperty).toString() == tableAndField) return w;
  return nullptr;
}

// The common way from an editor to its table. The value goes into the current row, which stays in
// edit state until PostTable ends it. Returns false only when the table refused the value, and
// true without writing anything while editors are being loaded.
bool TOrvoConfigMainFm::WriteField(TMemData& table, const QString& field, const QVariant& value, QWidget* sender) {
  if (FLoading) return true;
  // Has to be determined before Edit, which starts a first row in an empty table and so changes
  // both conditions.
  const bool created = table.State() == dsBrowse && table.IsEmpty();
  // Holds back TableChanged: otherwise the table's own event would reload the editor in the middle
  // of typing and move the caret.
  FLoading = true;
  try {
    // A row that is already being edited or inserted is simply continued.
    if (table.State() == dsBrowse) table.Edit();
    table.FieldByName(field)->SetValue(value);
  } catch (const std::exception& e) {
    FLoading = false;
    ShowHint(ErrorText(e));
    // Puts the table's values back into the editors, so the refused input does not stay on screen.
    // FLoading is off by now, and LoadEditors sets it again itself.
    LoadEditors(table);
    return false;
  }
  FLoading = false;
  FModified = true;
  // A new settings row brings its defaults; a second editor of the same
  // field shows the new value.
  for (const TBinding& b : FBindings) {
    // The sender already shows the value; loading it again would send the caret to the start.
    if (b.Table != &table || b.Editor == sender) continue;
    if (created || b.Field == field) {
      FLoading = true;
      b.Load();
      FLoading = false;
    }
  }
  return true;
}

// Runs the stored Load function of each binding of this table. An editor passed as except keeps
// what it shows.
void TOrvoConfigMainFm::LoadEditors(TMemData& table, QWidget* except) {
  // The former value is restored instead of false, so a call from inside another load does not end
  // that load's protection too early.
  const bool loading = FLoading;
  FLoading = true;
  for (const TBinding& b : FBindings)
    if (b.Table == &table && b.Editor != except) b.Load();
  FLoading = loading;
}

namespace {

// Overwrites the characters of the editor's text where they lie and empties
// it: the text is shared with the editor, so the typed password goes.
void WipeLineEdit(QLineEdit* edit, QString& text) {
  if (!text.isEmpty()) {
    // constData() does not detach, so the writes hit the buffer that the line edit shares; data()
    // would make a copy and overwrite only that. volatile keeps the compiler from dropping the
    // writes as having no effect.
    volatile char16_t* chars = reinterpret_cast<volatile char16_t*>(const_cast<QChar*>(text.constData()));
    for (qsizetype i = 0; i < text.size(); ++i) chars[i] = u'\0';
  }
  text = QString();
  edit->clear();
}

}  // namespace

// Runs when editing of the field ends and again from PostEditors, for a password typed just before
// a save or a row action. The flag lets the second call do nothing.
void TOrvoConfigMainFm::CertPassEdited() {
  if (!FCertPass->isModified()) return;
  QString plain = FCertPass->text();
  // Cleared before any dialog opens. The dialog takes the focus, which can signal the end of
  // editing once more, and that nested call then returns at once.
  FCertPass->setModified(false);
  QString error;
  bool ok = FDM.SetCertPass(plain, error);
  // Only a failure caused by a missing key leads to the question; other errors go straight to the
  // message below.
  if (!ok && CertPassKeyMissing()) {
    // No site key anywhere: offer one for this user instead of a dead end.
    const QString question =
        QStringLiteral("%1\n\nEs gibt keine Schlüsseldatei. Soll für Sie ein eigener Schlüssel angelegt werden "
                       "(\"%2\")? Ein damit geschütztes Kennwort kann nur von Ihnen auf diesem Rechner gelesen "
                       "werden.")
            .arg(error, UserCertPassKeyFile());
    if (FPrompt->Ask(this, question) == TPromptAnswer::Yes) {
      QString keyFile;
      // The password is tried again only when the key could be created. A failure of either step
      // leaves its text in error for the message below.
      ok = CreateUserCertPassKey(keyFile, error) && FDM.SetCertPass(plain, error);
    }
  }
  // The typed text is wiped on success and on failure alike, so after an error the password has to
  // be entered again.
  WipeLineEdit(FCertPass, plain);
  if (ok) {
    FModified = true;
  } else if (!error.isEmpty()) {
    Error(error);
  }
  // Loads the field anew, which leaves it empty and sets the dots according to what is stored now.
  LoadEditors(FDM.MemDataConfig());
}

// Keeps the two ways of signing from being chosen together. The box clicked last is the one that
// gives way; the user has to untick the other one first.
void TOrvoConfigMainFm::SigningChoiceChanged(QCheckBox* box) {
  if (!FUsePFXDBCheckBox->isChecked() || !FUseSignAppCheckBox->isChecked()) return;
  const bool pfx = box == FUsePFXDBCheckBox;
  FPrompt->ShowMessage(this, pfx ? cMsgDisableStoreFirst : cMsgDisablePfxFirst, TMessageKind::Warning);
  FLoading = true;
  box->setChecked(false);
  FLoading = false;
  // The click has already stored true through BindCheckBox, so unticking the box is not enough and
  // false must be written too.
  WriteField(FDM.MemDataConfig(), pfx ? QStringLiteral("CertUsePFX") : QStringLiteral("CertUseCertStore"), false,
             box);
}

// Handles changes that come from outside the editors, for example rows added by
// AddTarnovelAttributes. Changes made under FLoading are left to the code that set the flag.
void TOrvoConfigMainFm::TableChanged(TMemData& table) {
  if (FLoading) return;
  LoadEditors(table);
  if (&table == &FDM.MemData()) SyncGridToTable();
}

// ---------------------------------------------------------------- rows

bool TOrvoConfigMainFm::PostTable(TMemData& table) {
  // A closed table has nothing pending, so it counts as posted.
  if (!table.Active()) return true;
  try {
    // Ends a pending edit or insert. It throws when the row cannot be posted, and the row then
    // stays as it is for the user to correct.
    table.CheckBrowseMode();
  } catch (const std::exception& e) {
    Error(ErrorText(e));
    return false;
  }
  return true;
}

// Brings everything typed into the tables. The password comes first because it changes the
// settings row that is posted last; when the attribute row fails, the settings are not tried.
bool TOrvoConfigMainFm::PostEditors() {
  CertPassEdited();
  return PostTable(FDM.MemData()) && PostTable(FDM.MemDataConfig());
}

// Takes the table to the row chosen in the grid, which means posting the row that is being left.
// FSyncing marks moves that SyncGridToTable makes itself.
void TOrvoConfigMainFm::GridRowChanged() {
  if (FSyncing) return;
  TMemData& table = FDM.MemData();
  const QModelIndex current = FGrid->currentIndex();
  if (!current.isValid() || !table.Active()) return;
  const int row = FGridModel->mapToSource(current).row();
  // Model rows count from 0 and RecNo from 1, so row 0 is record 1. With an edit pending the code
  // goes on even for the same row, so that the edit is posted.
  if (row + 1 == table.RecNo() && table.State() == dsBrowse) return;
  // The row's RecId, since posting may move rows.
  const TField* recIdField = table.RecIdField();
  const QVariant recId = table.VisibleValue(row, recIdField);
  // The old row cannot be left, so the grid's selection returns to it.
  if (!PostTable(table)) {
    SyncGridToTable();
    return;
  }
  // Finds the chosen row at its new place. If it was row 4 and posting moved it to row 2, the loop
  // stops at r = 2 and sets record 3.
  for (int r = 0; r < table.RecordCount(); ++r) {
    if (table.VisibleValue(r, recIdField) == recId) {
      table.SetRecNo(r + 1);
      break;
    }
  }
  LoadEditors(table);
  SyncGridToTable();
}

// The opposite direction of GridRowChanged: selects and shows the table's current record. Without
// the flag the selection change would call GridRowChanged and post the row.
void TOrvoConfigMainFm::SyncGridToTable() {
  TMemData& table = FDM.MemData();
  if (FSyncing || !table.Active() || !FGrid) return;
  FSyncing = true;
  const int recNo = table.RecNo();
  if (recNo > 0 && recNo <= FDataModel->rowCount()) {
    // The index needs a column that the proxy lets through, or the mapping gives an invalid index
    // and nothing is selected.
    const QModelIndex source = FDataModel->index(recNo - 1, FDataModel->columnCount() > 1 ? 1 : 0);
    const QModelIndex proxy = FGridModel->mapFromSource(source);
    // The current index is left alone when the row is already right, so a reload does not disturb
    // the selection.
    if (proxy.isValid() && FGrid->currentIndex().row() != proxy.row()) {
      FGrid->selectionModel()->setCurrentIndex(proxy, QItemSelectionModel::ClearAndSelect |
                                                          QItemSelectionModel::Rows);
    }
    if (proxy.isValid()) FGrid->scrollTo(proxy);
  }
  FSyncing = false;
}

// ---------------------------------------------------------------- show and close

void TOrvoConfigMainFm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!FShown) FormShow();
}

// Loads the data once, at the first show. Hiding and showing the window again keeps the edits.
void TOrvoConfigMainFm::FormShow() {
  if (FShown) return;
  FShown = true;
  const QDir folder(GetAppDir(DataDir()));
  FUnloadedFiles.clear();
  if (!FDM.LoadDataFromFile(DataDir())) {
    // Files that exist but did not load are kept as they are on "Beenden".
    for (const QString& name : {cDataFileName, cConfigFileName})
      if (QFileInfo::exists(folder.filePath(name))) FUnloadedFiles << folder.filePath(name);
  }
  // Lifted even after a failed load, so the user can begin a new configuration.
  // SaveTablesToDataDir treats a read-only table as nothing to save.
  FDM.MemData().SetReadOnly(false);
  FDM.MemDataConfig().SetReadOnly(false);
  FDM.MemData().First();
  LoadEditors(FDM.MemData());
  LoadEditors(FDM.MemDataConfig());
  SyncGridToTable();
  // Reset last, so that nothing done while loading counts as an edit of the user.
  FModified = false;
  // Missing files alone give no hint, since that is how a new configuration starts.
  if (!FUnloadedFiles.isEmpty()) ShowHint(FDM.LastLoadError());
}

// Asks about unsaved edits unless acCloseExecute or a finished update check has settled that
// already through FClosingSaved.
void TOrvoConfigMainFm::closeEvent(QCloseEvent* event) {
  if (!FClosingSaved && FModified) {
    switch (FPrompt->Ask(this, cMsgSaveChanges, true)) {
      case TPromptAnswer::Yes:
        // A failed save keeps the window open, with the edits still in the tables.
        if (!SaveTablesToDataDir()) {
          event->ignore();
          return;
        }
        break;
      case TPromptAnswer::No: break;
      case TPromptAnswer::Cancel: event->ignore(); return;
    }
  }
  // Reached only when the window really closes, so a cancelled close stores no layout.
  SaveLayout();
  event->accept();
}

void TOrvoConfigMainFm::acUpdateCheckExecute() {
  TUpdateCheckHost host;
  host.Prompt = FPrompt;
  host.Parent = this;
  // The window is closed once a setup was handed on: unsaved edits first.
  host.SaveBeforeInstall = [this] {
    // The result tells the update check whether it may go on: true when there is nothing to save,
    // when saving worked or when the user gives up the edits; false after Cancel or a failed save.
    if (!FModified) return true;
    switch (FPrompt->Ask(this, cMsgSaveChanges, true)) {
      case TPromptAnswer::Yes: return SaveTablesToDataDir();
      case TPromptAnswer::No: return true;
      case TPromptAnswer::Cancel: break;
    }
    return false;
  };
  host.Terminate = [this] {
    // The question was asked in SaveBeforeInstall, so closeEvent must not ask it again.
    FClosingSaved = true;
    close();
  };
  // An optional hook that is given the host before the check starts.
  if (UpdateCheckSetup) UpdateCheckSetup(host);
  StartUpdateCheck(host, cUpdateAppId, cUpdateInformationUrl, cVersionText, cUpdateProductName, false, true,
                   true);
}

// Saves without asking, unlike closing the window by its frame. When saving fails the window stays
// open.
void TOrvoConfigMainFm::acCloseExecute() {
  if (!SaveTablesToDataDir()) return;
  FClosingSaved = true;
  close();
}

// ---------------------------------------------------------------- saving

bool TOrvoConfigMainFm::WriteBoth(const QString& folder) {
  // Both files or neither: a failure leaves the pair on disk as it was.
  QString error, notice;
  // The folder is passed in, so the same code serves the data folder and "Speichern unter".
  if (!FDM.SaveDataFiles(folder, error, &notice)) {
    Error(QStringLiteral("Die Konfiguration wurde nicht gespeichert; beide Dateien sind unverändert. %1").arg(error));
    return false;
  }
  // The notice is shown once for each window, however often the user saves.
  if (!notice.isEmpty() && !FPlainPassNoticeShown) {
    FPlainPassNoticeShown = true;
    FPrompt->ShowMessage(this, notice, TMessageKind::Warning);
  }
  return true;
}

bool TOrvoConfigMainFm::SaveTablesToDataDir() {
  // Read-only tables hold nothing to save, and returning true lets the window close.
  if (FDM.MemData().ReadOnly()) return true;
  if (!PostEditors()) return false;
  // A file that exists but did not load may still hold the user's configuration, so it is not
  // overwritten with what is in the window. Only a save to another place remains.
  if (!FUnloadedFiles.isEmpty()) {
    Error(QStringLiteral("Die Konfiguration wurde nicht gespeichert: \u201E%1\u201C ist vorhanden, konnte beim Start "
                         "aber nicht geladen werden und wird nicht ersetzt. Speichern Sie die Konfiguration mit "
                         "\u201ESpeichern unter\u201C in einen anderen Ordner.")
              .arg(QDir::toNativeSeparators(FUnloadedFiles.join(QStringLiteral("\u201C, \u201E")))));
    return false;
  }
  if (!WriteBoth(GetAppDir(DataDir()))) return false;
  // Closed only when both files are written, so a failed save loses nothing.
  FLoading = true;
  // FLoading is set around this because closing changes the tables, and TableChanged would
  // otherwise empty the editors.
  FDM.MemData().Close();
  FDM.MemDataConfig().Close();
  FLoading = false;
  FModified = false;
  return true;
}

// Only the folder of the chosen name is used; both files keep their fixed names. The tables stay
// open and FModified is left as it is, so closing the window still offers to save to the data
// folder.
bool TOrvoConfigMainFm::SaveTablesAs(const QString& fileName) {
  if (FDM.MemData().ReadOnly()) {
    FPrompt->ShowMessage(this, cMsgCreateConfigFirst);
    return false;
  }
  const QString folder = StripTrailingBackslash(QFileInfo(fileName).absolutePath());
  const QDir dir(folder);
  QStringList existing;
  for (const QString& name : {cDataFileName, cConfigFileName})
    if (QFileInfo::exists(dir.filePath(name))) existing << QStringLiteral("\u201E%1\u201C").arg(name);
  // One question covers both files and names those that are there. Any answer but yes ends the
  // save before anything is posted.
  if (!existing.isEmpty()) {
    const QString text =
        QStringLiteral("Im Ordner \u201E%1\u201C gibt es bereits %2. Sollen die vorhandenen Dateien ersetzt werden?")
            .arg(QDir::toNativeSeparators(folder), existing.join(QStringLiteral(" und ")));
    if (FPrompt->Ask(this, text) != TPromptAnswer::Yes) return false;
  }
  if (!PostEditors()) return false;
  return WriteBoth(folder);
}

// An empty name means that the dialog was cancelled.
void TOrvoConfigMainFm::acSaveExecute() {
  const QString fileName = FPrompt->GetSaveFileName(this, FDM.SaveDialog(), GetAppDir(DataDir()));
  if (!fileName.isEmpty()) SaveTablesAs(fileName);
}

// ---------------------------------------------------------------- attributes

void TOrvoConfigMainFm::acNewExecute(int tag) {
  // The row being edited has to be posted before another one can begin; if that fails, the user
  // stays on it.
  if (!PostEditors()) return;
  TMemData& table = FDM.MemData();
  if (!table.Active()) return;
  table.SetReadOnly(false);
  // Held until the row is posted, so the listeners do not load a half-filled row into the editors.
  FLoading = true;
  try {
    // Tag 1 adds the row at the end of the table, any other value at the current position. In the
    // grid its place still depends on Sort.
    if (tag == 1) table.Append();
    else table.Insert();
    table.FieldByName(QStringLiteral("IndexName"))->SetAsString(QStringLiteral("Neuer Index"));
    table.FieldByName(QStringLiteral("Textin"))->SetAsString(QStringLiteral("Vorbelegt"));
    table.FieldByName(QStringLiteral("InputDescription"))->SetAsString(QStringLiteral("Name"));
    // The text that the placeholder "Eingabe" inserts, so a new attribute puts out what is entered
    // for it.
    table.FieldByName(QStringLiteral("Textout"))->SetAsString(QStringLiteral("{Eingabe}"));
    table.FieldByName(QStringLiteral("Required"))->SetAsBoolean(true);
    table.FieldByName(QStringLiteral("Show"))->SetAsBoolean(true);
    table.FieldByName(QStringLiteral("Use"))->SetAsBoolean(true);
    table.FieldByName(QStringLiteral("Sort"))->SetAsInteger(0);
    table.Post();
  } catch (const std::exception& e) {
    // Drops the unfinished row. The state is checked because the error may come before a row was
    // begun, when there is nothing to cancel.
    if (table.State() != dsBrowse) table.Cancel();
    FLoading = false;
    Error(ErrorText(e));
    return;
  }
  FLoading = false;
  FModified = true;
  LoadEditors(table);
  SyncGridToTable();
}

// Fills the caption with the description of the chosen name, replacing what was there. Picking
// "ScanDPI", item 21, reads entry 20, "Tatsächliche DPI-Zahl". Item 0 and items 33 to 37 have no
// description and change nothing. The new text reaches the table through the edit's textChanged.
void TOrvoConfigMainFm::DBComboBox1PropertiesCloseUp(int itemIndex) {
  if (itemIndex < 1 || itemIndex > IndexNameDescriptions().size()) return;
  FDBTextEdit4->setText(IndexNameDescriptions().at(itemIndex - 1));
}

void TOrvoConfigMainFm::acAddTarnovelAttributesExecute() {
  if (FPrompt->Ask(this, cMsgAddTarnovelAttributes) != TPromptAnswer::Yes) return;
  // Pending input is posted only after the user has agreed, and a row that cannot be posted stops
  // the action before anything is added.
  if (!PostEditors()) return;
  TMemData& table = FDM.MemData();
  if (!table.Active()) return;
  table.SetReadOnly(false);
  int added = 0;
  try {
    added = AddTarnovelAttributes(table);
  } catch (const std::exception& e) {
    Error(ErrorText(e));
  }
  // When every attribute was already there, nothing is added and the configuration does not count
  // as changed.
  if (added > 0) FModified = true;
  LoadEditors(table);
  SyncGridToTable();
}

// ---------------------------------------------------------------- placeholders

void TOrvoConfigMainFm::PreparePopupFor(QWidget* control) {
  // A widget without the property gives 0, since an invalid QVariant converts to that.
  FPopupCompoId = control ? control->property(cTagProperty).toInt() : 0;
}

// The number picks the editor and the tag picks the text. Exactly one of memo and edit is set
// after the switch, because any other number returns.
void TOrvoConfigMainFm::InsertPlaceholder(int compoId, int tag) {
  const QString text = PlaceholderTextOfTag(tag);
  if (text.isEmpty()) return;
  QPlainTextEdit* memo = nullptr;
  QLineEdit* edit = nullptr;
  switch (compoId) {
    case tagHeader: memo = FHeaderDBMemo; break;
    case tagTextIn: edit = FDBTextIn; break;
    case tagFooter: memo = FFooterDBMemo; break;
    case tagTextOut: edit = FDBTextEditOut; break;
    default: return;
  }
  if (memo) {
    // textCursor() returns a copy of the cursor, but inserting through it changes the document
    // itself. The text replaces a selection and reaches the table by textChanged, as typed text
    // does.
    memo->textCursor().insertText(text);
    memo->setFocus();
  } else {
    // insert() asks the validator, so a placeholder that would exceed the field's length is not
    // inserted.
    edit->insert(text);
    edit->setFocus();
  }
}

// ---------------------------------------------------------------- test, help, choosers

void TOrvoConfigMainFm::acShowExecute() {
  // Without a test page there is nothing to show. Posting first makes the stream contain the row
  // that is being edited.
  if (!FTestpage || !PostEditors()) return;
  QBuffer stream;
  stream.open(QIODevice::ReadWrite);
  try {
    FDM.MemData().SaveToStream(stream);
  } catch (const std::exception& e) {
    Error(ErrorText(e));
    return;
  }
  // The attributes travel as a stream, so the test page does not work on the table itself. Header
  // and footer come straight from the memos, with LF line ends.
  FTestpage->ShowEx(stream, FHeaderDBMemo->toPlainText(), FFooterDBMemo->toPlainText());
}

void TOrvoConfigMainFm::acHilfeExecute() {
  // No shell result exists here; 0 stands for "could not be opened".
  if (!FPrompt->OpenUrl(QUrl(cHelpUrl))) Error(cMsgShellExecuteError.arg(0));
}

void TOrvoConfigMainFm::acSelectScanDirExecute() {
  const QString dir = FPrompt->GetExistingDirectory(this, QStringLiteral("Export Verzeichnis"), FSourcePath->text());
  // setText runs through the check in BindLineEdit and then to the table. A path with a character
  // that cannot be stored is taken back, with a hint.
  if (!dir.isEmpty()) FSourcePath->setText(StripTrailingBackslash(dir));
}

void TOrvoConfigMainFm::acSelectSourceDirExecute() {
  const QString dir =
      FPrompt->GetExistingDirectory(this, QStringLiteral("Export Verzeichnis"), FDestinationPath->text());
  if (!dir.isEmpty()) FDestinationPath->setText(StripTrailingBackslash(dir));
}

void TOrvoConfigMainFm::acSelectCertExecute() {
  TFileDialogSettings settings;
  settings.DefaultExt = QStringLiteral("pfx");
  settings.Filter = QStringLiteral("Certificate|*.pfx");
  settings.Options = ofFileMustExist | ofHideReadOnly | ofEnableSizing;
  // The dialog starts in the folder of the certificate entered so far, and a cancelled dialog
  // leaves the field as it is.
  const QString file = FPrompt->GetOpenFileName(this, settings, QFileInfo(FCert->text()).absolutePath());
  if (!file.isEmpty()) FCert->setText(file);
}

// ---------------------------------------------------------------- layout and hints

void TOrvoConfigMainFm::SaveLayout() {
  auto reg = CreateRegistryWrite();
  try {
    if (!reg->OpenKey(cLayoutKey, true)) return;
    // The states are byte arrays; Base64 turns them into plain ASCII text that can be stored as a
    // string, and RestoreLayout decodes it again.
    reg->WriteString(QStringLiteral("Layout"), QString::fromLatin1(FLayoutControl->saveState().toBase64()));
    reg->WriteString(QStringLiteral("Window"), QString::fromLatin1(saveGeometry().toBase64()));
  } catch (const std::exception&) {
    // The layout is a convenience; a settings file that cannot be written
    // costs nothing else.
  }
}

void TOrvoConfigMainFm::RestoreLayout() {
  auto reg = CreateRegistryRead();
  if (!reg->OpenKey(cLayoutKey, false)) return;
  const QByteArray layout = QByteArray::fromBase64(reg->ReadString(QStringLiteral("Layout")).toLatin1());
  const QByteArray window = QByteArray::fromBase64(reg->ReadString(QStringLiteral("Window")).toLatin1());
  // An empty value leaves the size and split from FormCreate in place.
  if (!layout.isEmpty()) FLayoutControl->restoreState(layout);
  if (!window.isEmpty()) restoreGeometry(window);
}

// An empty text clears the hint. The label is tested because the editors and their validators are
// created before the status bar.
void TOrvoConfigMainFm::ShowHint(const QString& hint) {
  if (FHint) FHint->setText(hint);
}

QString TOrvoConfigMainFm::HintText() const { return FHint ? FHint->text() : QString(); }

void TOrvoConfigMainFm::Error(const QString& text) { FPrompt->ShowMessage(this, text, TMessageKind::Error); }

}  // namespace orvo
