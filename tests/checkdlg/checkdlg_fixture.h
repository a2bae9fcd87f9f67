#pragma once
// Attribute and settings rows for the check dialog tests and the screenshot
// program, fixed placeholder values, and a prompt that records messages.

#include "app/testpage_form.h"

#include <QString>
#include <QStringList>
#include <ostream>
#include <vector>

namespace orvo {
class TDM;
}

namespace checkdlg {

struct TAttrRow {
  QString IndexName{};
  QString Textin{};
  QString InputDescription{};
  QString Textout = QStringLiteral("{Eingabe}");
  bool Required = false;
  bool Show = true;
  bool Use = true;
  bool SystemIndex = false;
  QString Values{};
  QString Documentation{};
  int Sort = 0;
};

struct TConfigRow {
  QString Header{};
  QString Footer{};
  int TVFormat = 0;
  bool VerfyFile = false;
  int MaxHours = 0;
  QString VerifyMsg{};
};

// Replaces the rows of the module's tables; both end read-only, as after a load.
void FillAttributes(orvo::TDM& dm, const std::vector<TAttrRow>& rows);
void FillConfig(orvo::TDM& dm, const TConfigRow& config);
// Computer "WS-PRUEF-07", account "mmuster", user "Max Muster", 15.03.2026 10:30:00.
void FixPlaceholderSources(orvo::TDM& dm);

// A realistic attribute table of an office that checks scanned invoices.
std::vector<TAttrRow> RealisticAttributes();

class TRecordingPrompt : public orvo::IOrvoPrompt {
 public:
  void ShowMessage(QWidget*, const QString& text) override { Messages.append(text); }
  QStringList Messages;
};

}  // namespace checkdlg

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os) {
  *os << '{';
  for (qsizetype i = 0; i < list.size(); ++i) *os << (i ? ", \"" : "\"") << list.at(i).toStdString() << '"';
  *os << '}';
}
QT_END_NAMESPACE
