#pragma once
// The editor's test dialog "Eingabe Test": the current attribute
// configuration as a user of the check program meets it. It works on a
// private copy of the attribute table (TmpMemData), so nothing done in it
// reaches the editor's table or the data files: the shown and used rows with
// their preset inputs expanded, the choice lists, the help texts as preview
// lines, and "Zeige Transfer Text", which builds the transfer text through
// the check program's transfer-note builder.
//
// The check program has a dialog of the same class name; this one lives in
// orvo::config.
//
// Main thread only.

#include "app/data/mem_data.h"
#include "app/testpage_form.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QIODevice;
class QLabel;
class QToolBar;

namespace orvo {

class IConfigPrompt;
class TDM;

namespace config {

inline const QString cMsgIncomplete = QStringLiteral("Fehler, die Angaben sind unvollständig");

// The grid rows of the check dialog, with the editor's column caption.
class TTestpageGridModel : public orvo::TTestpageGridModel {
  Q_OBJECT

 public:
  using orvo::TTestpageGridModel::TTestpageGridModel;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
};

// The grid uses the check dialog's delegate (orvo::TTestpageGridDelegate)
// without its grid lines, and a refused value only shows its hint.
class TTestpageFm : public QDialog, public ITestpageGridHost {
  Q_OBJECT

 public:
  TTestpageFm(TDM& dm, std::shared_ptr<IConfigPrompt> prompt, QWidget* parent = nullptr);
  ~TTestpageFm() override;

  // Loads the private copy from sourceData (the attribute table's stream
  // form; the stream's SystemIndex is dropped), expands the preset inputs,
  // filters the grid on shown and used rows and runs the dialog modally.
  // The copy and every input made in the dialog are discarded afterwards.
  // The modal result.
  int ShowEx(QIODevice& sourceData, const QString& header, const QString& footer);

  // Runs the dialog once it is prepared; exec() unless set (tests drive the
  // dialog from here and return its result).
  std::function<int(TTestpageFm&)> ModalRunner;

  // "Zeige Transfer Text".
  void acViewOrvoTextExecute();
  // The "Werte" list of a grid row: the lines of its Values.
  void GridDBTvTextinPropertiesInitPopup(TValuesComboBox* editor, int row) override;

  TMemData& TmpMemData() { return FTmpMemData; }
  const QString& HeaderStr() const { return FHeaderStr; }
  const QString& FooterStr() const { return FFooterStr; }
  TTestpageGrid* Grid() const { return FGrid; }
  TTestpageGridModel* GridModel() const override { return FModel; }
  QAction* acViewOrvoText() const { return FacViewOrvoText; }
  // The text of the last "Zeige Transfer Text", lines joined by CR LF.
  const QString& LastTransferText() const { return FLastTransferText; }
  void ShowHint(const QString& hint) override;
  QString HintText() const;

 private:
  void ExpandInputDefaults();
  void FilterShownAndUsed();
  void ShowTransferText();

  TDM& FDM;
  std::shared_ptr<IConfigPrompt> FPrompt;
  TMemData FTmpMemData;
  QString FHeaderStr;
  QString FFooterStr;
  QString FLastTransferText;
  TTestpageGrid* FGrid = nullptr;
  TTestpageGridModel* FModel = nullptr;
  QAction* FacViewOrvoText = nullptr;
  QLabel* FHint = nullptr;
};

}  // namespace config
}  // namespace orvo
