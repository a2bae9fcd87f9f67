#pragma once
// TOrvoConfigMainFm: the main window of the configuration editor over the
// data module's two tables. Six tabs edit the one row of the settings table;
// the group "Transfer Attribute" shows the attribute table in a read-only
// grid sorted by Sort, with editors on the grid's current row. A placeholder
// menu inserts "{...}" words into the header, footer, input and output
// editors. "Beenden" saves both data files into the data folder and closes;
// "Speichern unter" writes copies into another folder.
//
// Editors write into the current row of their table as the user types (the
// row goes into edit state; an empty settings table gets its row on the
// first edit); the row is posted when the grid moves to another row, and
// before saving, testing or adding rows. Inputs the data files cannot hold
// (characters outside Windows-1252, more characters than the field holds)
// are refused with a hint in the status bar.
//
// Messages, questions and dialogs go through an IConfigPrompt.
//
// Main thread only.

#include "app/data/product_version.h"
#include "config-editor/config_prompt.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QSortFilterProxyModel;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QTableView;
class QTranslator;
class QWidget;

namespace orvo {

class TDM;
class TMemData;
class TMemDataModel;

namespace config {
class TTestpageFm;
}
struct TUpdateCheckHost;

// User texts of the window.
inline const QString cProductName = QStringLiteral("OrvoConfig");
inline const QString cVersionText = OrvoVersionText();
inline const QString cMakerUrl = QStringLiteral("https://www.quelvar.de");
inline const QString cHelpUrl = QStringLiteral("https://www.quelvar.de/orvoscan-hilfe.html");
inline const QString cLayoutKey = QStringLiteral("Software\\Quelvar\\ORVO\\Config.0003");
inline const QString cMsgCreateConfigFirst = QStringLiteral("Erstellen Sie bitte zuerst eine Konfiguration");
inline const QString cMsgDisableStoreFirst =
    QStringLiteral("Deaktivieren Sie zuerst \"Windwos Zertifikatspeicher verwenden\"");
inline const QString cMsgDisablePfxFirst = QStringLiteral("Deaktivieren Sie zuerst \"PFX Zertifikat verwenden\"");
inline const QString cMsgSaveChanges = QStringLiteral("Änderungen speichern?");
inline const QString cMsgShellExecuteError = QStringLiteral("Shell execute error #%1");
extern const QString cMsgAddTarnovelAttributes;

// The program's start, before its windows are made: the application's
// names and version, the look-and-feel defaults, and Qt's own translations
// (file dialog, message-box buttons) for the user's language. Returns the
// translator installed (the application owns it), nullptr without one.
QTranslator* PrepareOrvoConfigApplication();

// The index names offered by the "Index Name" list (38 items) and the
// captions of items 1 to 32.
const QStringList& IndexNameItems();
const QStringList& IndexNameDescriptions();

// One item of the placeholder menu.
struct TPlaceholderItem {
  QString Caption;
  int Tag;
  QString Text;
};
// The 20 items in menu order.
const std::vector<TPlaceholderItem>& PlaceholderItems();
// The inserted text of a menu Tag; empty for an unknown Tag.
QString PlaceholderTextOfTag(int tag);

class TOrvoConfigMainFm : public QMainWindow {
  Q_OBJECT

 public:
  // Tags of the editors that take placeholders.
  enum { tagHeader = 1, tagTextIn = 2, tagFooter = 3, tagTextOut = 4 };

  explicit TOrvoConfigMainFm(TDM& dm, std::shared_ptr<IConfigPrompt> prompt = nullptr, QWidget* parent = nullptr);
  ~TOrvoConfigMainFm() override;

  // The test dialog of "Aktuelle Konfiguration testen".
  void SetTestpage(config::TTestpageFm* testpage) { FTestpage = testpage; }

  // Loads both data files and makes both tables writable; runs when the
  // window is first shown.
  void FormShow();

  // ---- actions
  void acCloseExecute();
  void acSaveExecute();
  // Tag 1 ("Attribut anhängen") appends, Tag 2 ("Attribut einfügen") inserts
  // at the current row.
  void acNewExecute(int tag);
  void acShowExecute();
  void acHilfeExecute();
  // Starts the update check; UpdateCheckSetup, when set, adjusts it first.
  void acUpdateCheckExecute();
  std::function<void(TUpdateCheckHost&)> UpdateCheckSetup;
  void acAddTarnovelAttributesExecute();
  void acSelectScanDirExecute();
  void acSelectSourceDirExecute();
  void acSelectCertExecute();

  // Saves both tables into the data folder and closes them. True when both
  // files were written (or the attribute table is read-only: nothing to
  // save). A data file that exists but could not be loaded at start is never
  // replaced: the user is told and nothing is written.
  bool SaveTablesToDataDir();
  // Writes both tables into the folder of fileName (the name itself plays no
  // part), asking before existing data files there are replaced; the tables
  // stay open.
  bool SaveTablesAs(const QString& fileName);
  // Replaces the selection of the editor with Tag compoId by the text of the
  // menu Tag; other targets get nothing.
  void InsertPlaceholder(int compoId, int tag);
  // Index name chosen from the list: items 1 to 32 set the caption.
  void DBComboBox1PropertiesCloseUp(int itemIndex);

  // The control the placeholder menu was last opened on (its Tag, else 0).
  int PopupCompoId() const { return FPopupCompoId; }
  // Opens the placeholder menu for a control (without showing it).
  void PreparePopupFor(QWidget* control);

  // Whether something was edited since the last save into the data folder.
  bool Modified() const { return FModified; }
  // The hint in the status bar, empty when there is none.
  QString HintText() const;

  // ---- controls
  QAction* acClose() const { return FacClose; }
  QAction* acSave() const { return FacSave; }
  QAction* acNew() const { return FacNew; }
  QAction* acInsert() const { return FacInsert; }
  QAction* acShow() const { return FacShow; }
  QAction* acUpdateCheck() const { return FacUpdateCheck; }
  QAction* acHilfe() const { return FacHilfe; }
  QAction* acAddTarnovelAttributes() const { return FacAddTarnovelAttributes; }
  QMenu* PopupMenu() const { return FPopupMenu; }
  QTabWidget* PageControl() const { return FPageControl; }
  QTableView* Grid() const { return FGrid; }
  QPlainTextEdit* HeaderDBMemo() const { return FHeaderDBMemo; }
  QPlainTextEdit* FooterDBMemo() const { return FFooterDBMemo; }
  QLineEdit* DBTextIn() const { return FDBTextIn; }
  QLineEdit* DBTextEditOut() const { return FDBTextEditOut; }
  QLineEdit* DBTextEdit4() const { return FDBTextEdit4; }
  QComboBox* DBComboBox1() const { return FDBComboBox1; }
  QCheckBox* UsePFXDBCheckBox() const { return FUsePFXDBCheckBox; }
  QCheckBox* UseSignAppCheckBox() const { return FUseSignAppCheckBox; }
  QLineEdit* CertPassEdit() const { return FCertPass; }
  // Editors by the field they edit ("Settings.Cert", "Data.Textin", ...).
  QWidget* EditorOf(const QString& tableAndField) const;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  struct TBinding {
    TMemData* Table;
    QString Field;
    QWidget* Editor;
    std::function<void()> Load;
  };

  void FormCreate();
  QWidget* CreateSettingsTabs();
  QWidget* CreateAttributeGroup();
  void CreateActions();
  void CreateMenus();
  void CreateStatusBar();

  // Editors.
  QLineEdit* BindLineEdit(TMemData& table, const QString& field, bool placeholders = false, int tag = 0);
  QPlainTextEdit* BindMemo(TMemData& table, const QString& field, int tag = 0);
  QCheckBox* BindCheckBox(TMemData& table, const QString& field, const QString& caption);
  QSpinBox* BindSpinBox(TMemData& table, const QString& field, int minimum, int maximum);
  QLineEdit* AddButton(QLineEdit* edit, QAction* action);
  void AttachPlaceholderMenu(QWidget* editor, int tag);
  bool WriteField(TMemData& table, const QString& field, const QVariant& value, QWidget* sender);
  void LoadEditors(TMemData& table, QWidget* except = nullptr);
  void CertPassEdited();
  void SigningChoiceChanged(QCheckBox* box);

  // Rows and posting.
  bool PostTable(TMemData& table);
  bool PostEditors();
  void GridRowChanged();
  void SyncGridToTable();
  void TableChanged(TMemData& table);

  bool WriteBoth(const QString& folder);
  void SaveLayout();
  void RestoreLayout();
  void ShowHint(const QString& hint);
  void Error(const QString& text);

  TDM& FDM;
  std::shared_ptr<IConfigPrompt> FPrompt;
  config::TTestpageFm* FTestpage = nullptr;
  bool FShown = false;
  bool FModified = false;
  bool FLoading = false;
  bool FSyncing = false;
  bool FClosingSaved = false;
  bool FPlainPassNoticeShown = false;  // the plain-password notice is given once
  int FPopupCompoId = 0;
  QStringList FUnloadedFiles;  // data files that exist but failed to load
  std::vector<TBinding> FBindings;
  std::vector<int> FListenerIds;

  QAction* FacClose = nullptr;
  QAction* FacSave = nullptr;
  QAction* FacNew = nullptr;
  QAction* FacInsert = nullptr;
  QAction* FacShow = nullptr;
  QAction* FacUpdateCheck = nullptr;
  QAction* FacHilfe = nullptr;
  QAction* FacAddTarnovelAttributes = nullptr;
  QAction* FacSelectScanDir = nullptr;
  QAction* FacSelectSourceDir = nullptr;
  QAction* FacSelectCert = nullptr;
  QMenu* FPopupMenu = nullptr;
  QSplitter* FLayoutControl = nullptr;
  QTabWidget* FPageControl = nullptr;
  QTableView* FGrid = nullptr;
  TMemDataModel* FDataModel = nullptr;
  QSortFilterProxyModel* FGridModel = nullptr;
  QPlainTextEdit* FHeaderDBMemo = nullptr;
  QPlainTextEdit* FFooterDBMemo = nullptr;
  QLineEdit* FDBTextIn = nullptr;
  QLineEdit* FDBTextEditOut = nullptr;
  QLineEdit* FDBTextEdit4 = nullptr;
  QComboBox* FDBComboBox1 = nullptr;
  QCheckBox* FUsePFXDBCheckBox = nullptr;
  QCheckBox* FUseSignAppCheckBox = nullptr;
  QLineEdit* FCertPass = nullptr;
  QLineEdit* FSourcePath = nullptr;
  QLineEdit* FDestinationPath = nullptr;
  QLineEdit* FCert = nullptr;
  QLabel* FHint = nullptr;
};

}  // namespace orvo
