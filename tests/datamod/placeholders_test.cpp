// Placeholder expansion under a German locale and the Berlin time zone.

#include "app/data/data_module.h"
#include "tests/support/test_support.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace orvo;

namespace {

QDateTime Local(int y, int mo, int d, int h, int mi, int s) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s)); }

// A module whose clock, names and computer are fixed, with a loaded document.
struct TFixedModule {
  // The sources set below capture this object's address, so it must stay where it was built.
  TDM dm{QStringList{QStringLiteral("/usr/bin/folivex")}};
  // Day, month, hour, minute and second include one-digit values, so a missing leading zero shows
  // in the expected texts.
  QDateTime now = Local(2026, 3, 5, 14, 7, 9);
  int nameLookups = 0;
  bool namesFail = false;

  TFixedModule() {
    TPlaceholderSources& s = dm.PlaceholderSources();
    // The clock is read at each call, so a case may change the time after the module has been
    // built.
    s.Now = [this] { return now; };
    s.UserNames = [this](QString& first, QString& last, QString& full) {
      // Counted before the failure branch, so a failed lookup counts too.
      ++nameLookups;
      if (namesFail) return false;
      first = QStringLiteral("Max");
      last = QStringLiteral("Müller");
      full = QStringLiteral("Max Müller");
      return true;
    };
    s.ComputerName = [] { return QStringLiteral("ws-buero-07"); };
    s.AccountName = [] { return QStringLiteral("mmueller"); };
    TPdfInfo& info = dm.PdfInfo();
    info.PdfFileName = QStringLiteral("Scan 0815.pdf");
    info.PDFPageCount = 12;
    info.CreationDate = Local(2026, 1, 2, 8, 30, 0);
    info.ModificationDate = Local(2025, 12, 31, 23, 59, 58);
    info.Producer = QStringLiteral("ScanWerk 4.2");
    info.Application = QStringLiteral("Erfassung");
    info.PixelFormat = QStringLiteral("Schwarzweiß");
    info.PDFResolution = QStringLiteral("300 dpi");
    dm.ParamsInfo().PScanner = QStringLiteral("fi-7160");
    dm.ParamsInfo().PScannerApp = QStringLiteral("PaperStream");
  }
};

// Upper-case hexadecimal digits in groups of 8, 4, 4, 4 and 12, without braces. The anchors reject
// any text around them.
const QRegularExpression cGuid(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"));

}  // namespace

TEST(Placeholders, TableOfCases) {
  struct TCase {
    const char* Name;
    QString Text;
    QString Expected;
    // Changes the fixed module before the expansion; left empty, the case runs with the values set
    // in the constructor.
    std::function<void(TFixedModule&)> Setup = nullptr;
  };
  // Inserted values are not searched again. With the scanner name "Scanner}", the text
  // "{Par{ParScanner}" becomes "{ParScanner}" and has to stay so, though it now reads like a
  // placeholder. The time of day is dropped only at exact midnight: one millisecond later it is
  // kept, even though it shows as 00:00:00.
  const std::vector<TCase> cases = {
      {"now: short date and long time", "{Now}", "05.03.2026 14:07:09"},
      {"date", "{Datum}", "05.03.2026"},
      {"file modification: the time only", "{Dateiänderungdatum}", "23:59:58"},
      {"file date", "{Dateidatum}", "02.01.2026 08:30:00"},
      {"file name", "{Dateiname}", "Scan 0815.pdf"},
      {"host", "{Hostname}", "ws-buero-07"},
      {"account", "{WindowsUser}", "mmueller"},
      {"full name", "{WindowsUserFull}", "Max Müller"},
      {"last name", "{UserLastName}", "Müller"},
      {"first name", "{UserFirstName}", "Max"},
      {"page count", "{PDFPageCount}", "12"},
      {"producer", "{PDFProducer}", "ScanWerk 4.2"},
      {"application", "{PDFApplication}", "Erfassung"},
      {"pixel format", "{PDFPixelFormat}", "Schwarzweiß"},
      {"resolution", "{PDFResolution}", "300 dpi"},
      {"sign reason is always empty", "[{PDFSignReason}]", "[]"},
      {"scanner", "{ParScanner}", "fi-7160"},
      {"scanner application", "{ParScannerApp}", "PaperStream"},
      {"upper case", "{DATEINAME}", "Scan 0815.pdf"},
      {"lower case", "{dateiname}", "Scan 0815.pdf"},
      {"umlaut in upper case", "{DATEIÄNDERUNGDATUM}", "23:59:58"},
      {"umlaut in lower case", "{dateiänderungdatum}", "23:59:58"},
      {"repeated in mixed case", "{Hostname}/{HOSTNAME}/{hostname}", "ws-buero-07/ws-buero-07/ws-buero-07"},
      {"several in one text", "{UserFirstName} {UserLastName} am {Datum}, {PDFPageCount} Seiten",
       "Max Müller am 05.03.2026, 12 Seiten"},
      {"longer name beside its prefix", "{WindowsUser}|{WindowsUserFull}", "mmueller|Max Müller"},
      {"file name holding a placeholder stays as it is", "Datei: {Dateiname}", "Datei: Rechnung {Datum}.pdf",
       [](TFixedModule& m) { m.dm.PdfInfo().PdfFileName = QStringLiteral("Rechnung {Datum}.pdf"); }},
      {"producer holding a placeholder stays as it is", "{PDFProducer}", "{WindowsUserFull}",
       [](TFixedModule& m) { m.dm.PdfInfo().Producer = QStringLiteral("{WindowsUserFull}"); }},
      {"value that builds a placeholder with the text around it", "{Par{ParScanner}", "{ParScanner}",
       [](TFixedModule& m) { m.dm.ParamsInfo().PScanner = QStringLiteral("Scanner}"); }},
      {"now at midnight: date only", "{Now}", "05.03.2026",
       [](TFixedModule& m) { m.now = Local(2026, 3, 5, 0, 0, 0); }},
      {"now one second after midnight", "{Now}", "05.03.2026 00:00:01",
       [](TFixedModule& m) { m.now = Local(2026, 3, 5, 0, 0, 1); }},
      {"now one millisecond after midnight keeps its time", "{Now}", "05.03.2026 00:00:00",
       [](TFixedModule& m) { m.now = QDateTime(QDate(2026, 3, 5), QTime(0, 0, 0, 1)); }},
      {"file date at midnight: date only", "{Dateidatum}", "02.01.2026",
       [](TFixedModule& m) { m.dm.PdfInfo().CreationDate = Local(2026, 1, 2, 0, 0, 0); }},
      {"file modification at midnight is a time", "{Dateiänderungdatum}", "00:00:00",
       [](TFixedModule& m) { m.dm.PdfInfo().ModificationDate = Local(2026, 1, 2, 0, 0, 0); }},
      {"summer time", "{Now}", "30.06.2026 23:15:00",
       [](TFixedModule& m) { m.now = Local(2026, 6, 30, 23, 15, 0); }},
      {"file date given in UTC is shown in local time", "{Dateidatum}", "01.07.2026 01:30:00",
       [](TFixedModule& m) {
         // Berlin is two hours ahead of UTC in June, so 23:30 on 30 June becomes 01:30 on 1 July,
         // and the date has to move along with the time.
         m.dm.PdfInfo().CreationDate = QDateTime(QDate(2026, 6, 30), QTime(23, 30), Qt::UTC);
       }},
      {"no document: empty facts", "[{Dateiname}|{Dateidatum}|{Dateiänderungdatum}|{PDFPageCount}]", "[|||0]",
       [](TFixedModule& m) { m.dm.PdfInfo() = TPdfInfo(); }},
      {"failing name lookup gives empty names", "[{WindowsUserFull}|{UserFirstName}|{UserLastName}]", "[||]",
       [](TFixedModule& m) { m.namesFail = true; }},
      {"unknown placeholder", "{Unbekannt}", "{Unbekannt}"},
      {"unclosed brace", "{Datum", "{Datum"},
      {"braces around a placeholder", "{{Datum}}", "{05.03.2026}"},
      {"blank inside the braces", "{ Datum}", "{ Datum}"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new module for each case keeps the changes of one Setup out of the next.
    TFixedModule m;
    if (c.Setup) c.Setup(m);
    bool change = false;
    EXPECT_EQ(m.dm.VarStringReplace(c.Text, change).toStdString(), c.Expected.toStdString());
    // The flag must report a real difference in the text, not just that a brace was found:
    // "{Unbekannt}" comes back as it was and gives false.
    EXPECT_EQ(change, c.Text != c.Expected);
  }
}

TEST(Placeholders, TextWithoutPlaceholdersIsUnchanged) {
  TFixedModule m;
  for (const QString& text : {QString(), QStringLiteral("Eingangsrechnung"), QStringLiteral("a { b } c")}) {
    // Starts as true, so the check passes only if the call itself resets the flag.
    bool change = true;
    EXPECT_EQ(m.dm.VarStringReplace(text, change), text);
    EXPECT_FALSE(change);
  }
  // A value equal to its placeholder leaves the text as it was.
  m.dm.ParamsInfo().PScanner = QStringLiteral("{ParScanner}");
  // The placeholder is known and does get replaced, but by the same text, so the flag still has to
  // come back false.
  bool change = true;
  EXPECT_EQ(m.dm.VarStringReplace(QStringLiteral("{ParScanner}"), change), QStringLiteral("{ParScanner}"));
  EXPECT_FALSE(change);
  // The count covers all four calls above, which share this one module.
  EXPECT_EQ(m.nameLookups, 0) << "names are looked up only for a name placeholder";
}

TEST(Placeholders, UserNamesAreLookedUpOncePerCall) {
  TFixedModule m;
  bool change = false;
  // Four name placeholders, one of them a repeat in lower case, are all served by a single lookup.
  m.dm.VarStringReplace(QStringLiteral("{WindowsUserFull} {UserLastName} {UserFirstName} {userlastname}"), change);
  EXPECT_EQ(m.nameLookups, 1);
  m.dm.VarStringReplace(QStringLiteral("{UserFirstName}"), change);
  // The count rises from 1 to 2, so names are shared within one call but not kept for the next
  // one.
  EXPECT_EQ(m.nameLookups, 2);
}

TEST(Placeholders, ProcessUuidIsNewAtEveryCall) {
  TDM dm(QStringList{QStringLiteral("/usr/bin/folivex")});
  QStringList seen;
  for (int i = 0; i < 5; ++i) {
    bool change = false;
    const QString once = dm.VarStringReplace(QStringLiteral("{VerfahrensUUID}"), change);
    EXPECT_TRUE(change);
    EXPECT_TRUE(cGuid.match(once).hasMatch()) << once.toStdString();
    // Each result is held against all earlier ones, not just the one before it.
    EXPECT_FALSE(seen.contains(once));
    seen << once;
  }
  // Within one text, every occurrence stands for the same process.
  bool change = false;
  // The two spellings differ only in case, and the blank between them lets the result be split
  // into its two values.
  const QStringList twice = dm.VarStringReplace(QStringLiteral("{verfahrensuuid} {VERFAHRENSUUID}"), change).split(' ');
  ASSERT_EQ(twice.size(), 2);
  EXPECT_TRUE(cGuid.match(twice[0]).hasMatch());
  EXPECT_EQ(twice[0], twice[1]);
  // The call with two occurrences also has to draw a new value, different from the five before.
  EXPECT_FALSE(seen.contains(twice[0]));
}

TEST(Placeholders, OutputLinePutsTheEntryAsItStands) {
  struct TCase {
    const char* Name;
    QString Template;
    QString Entry;
    QString Expected;
  };
  // The entry is typed text and goes in literally, while placeholders of the template around it
  // are still expanded. An entry "{Eingabe}" therefore gives "{Eingabe}" and doesn't lead to a
  // second round of replacement.
  const std::vector<TCase> cases = {
      {"entry", "Rechnungsnummer: {Eingabe}", "R-17", "Rechnungsnummer: R-17"},
      {"every occurrence, any case", "{Eingabe}/{EINGABE}/{eingabe}", "x", "x/x/x"},
      {"entry with other placeholders", "{Eingabe} auf {Hostname}", "geprüft", "geprüft auf ws-buero-07"},
      {"an entry holding a placeholder stays as it is", "Notiz: {Eingabe}", "siehe {Dateiname}",
       "Notiz: siehe {Dateiname}"},
      {"an entry holding the entry placeholder", "{Eingabe}", "{Eingabe}", "{Eingabe}"},
      {"empty entry", "[{Eingabe}]", "", "[]"},
      {"no entry placeholder", "{PDFPageCount} Seiten", "egal", "12 Seiten"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFixedModule m;
    EXPECT_EQ(m.dm.VarOutStringReplace(c.Template, c.Entry).toStdString(), c.Expected.toStdString());
  }
}

TEST(Placeholders, SystemSourcesGiveTheAccountOfTheProcess) {
  ORVO_REQUIRE_TOOL("id");
  // A plain module is used here, not the fixed one, so the values come from the running system.
  TDM dm(QStringList{QStringLiteral("/usr/bin/folivex")});
  const auto id = orvotest::Run(QStringLiteral("id"), {QStringLiteral("-un")});
  ASSERT_EQ(id.exitCode, 0);
  bool change = false;
  // The tool ends its output with a line break, which has to be trimmed before the comparison.
  EXPECT_EQ(dm.VarStringReplace(QStringLiteral("{WindowsUser}"), change).toStdString(),
            QString::fromStdString(id.out).trimmed().toStdString());
  // The name differs from machine to machine, so the check asks only that there is one.
  EXPECT_FALSE(dm.VarStringReplace(QStringLiteral("{Hostname}"), change).isEmpty());
}

TEST(Placeholders, LongTimeFormatCarriesNoZoneName) {
  struct TCase {
    const char* Locale;
    QString Expected;
  };
  // Hour, minute and second are padded to two digits in both locales, as 5 and 9 show.
  const TCase cases[] = {{"de_DE", "23:05:09"}, {"en_GB", "23:05:09"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Locale);
    const QLocale locale(QString::fromLatin1(c.Locale));
    EXPECT_EQ(FormatLongTime(QTime(23, 5, 9), locale), c.Expected);
  }
  // The locale's own long format does name the zone; ours leaves it out.
  EXPECT_FALSE(LongTimeFormat(QLocale(QStringLiteral("de_DE"))).contains(QLatin1Char('t')));
}

// The regional formats of the running system: Qt's short dates have a
// two-digit year, the texts a four-digit one in the locale's own order.
// ctest runs this under LC_ALL=de_DE.UTF-8 and again under en_US.UTF-8.
TEST(SystemLocaleDates, FourDigitYears) {
  TFixedModule m;
  // Overrides the locale source, so the formats follow the environment the test was started in.
  m.dm.PlaceholderSources().Locale = [] { return QLocale::system(); };
  const QString lang = qEnvironmentVariable("LC_ALL");
  bool change = false;
  const QString date = m.dm.VarStringReplace(QStringLiteral("{Datum}"), change);
  const QString now = m.dm.VarStringReplace(QStringLiteral("{Now}"), change);
  if (lang.startsWith(QLatin1String("de_DE"))) {
    EXPECT_EQ(date, "05.03.2026");
    EXPECT_EQ(now, "05.03.2026 14:07:09");
  } else if (lang.startsWith(QLatin1String("en_US"))) {
    EXPECT_EQ(date, "3/5/2026");
    // 14:07:09 is shown on the twelve-hour clock as 2:07:09. Only the start is compared, which
    // leaves open how the marker for the half of the day is spelled and spaced.
    EXPECT_TRUE(now.startsWith(QLatin1String("3/5/2026 2:07:09"))) << now.toStdString();
  } else {
    // Under another locale no expected text is known, so the test ends here as skipped and doesn't
    // reach the check below.
    GTEST_SKIP() << "runs under LC_ALL=de_DE.UTF-8 or en_US.UTF-8, not " << lang.toStdString();
  }
  // Checks the format itself as well, since the texts above cover just one date.
  EXPECT_TRUE(ShortDateFormat(QLocale::system()).contains(QLatin1String("yyyy")));
}
