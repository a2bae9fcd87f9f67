// Start parameters of the check program from argument vectors.

#include "app/data/param_list.h"

#include "tests/support/test_support.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

using orvo::TParamList;
using orvo::TParams;

// Drives the reading of arguments at three levels: whole vectors through ReadCommandLineParams,
// one longer vector through the lookups of TParamList, and single arguments through SplitParam. A
// table row holds the arguments and the parameters expected from them, with an empty string, zero
// or false where a key is absent or its value is refused. The tests share no state, and only the
// first touches the file system, for the folder its rows name as $DIR.
struct TArgvCase {
  const char* Title;
  QStringList Args;  // without the program; "$DIR" stands for an existing folder
  QString Scanner;
  QString App;
  QString File;
  // Zero is expected for a missing key as well as for text that is no number or lies beyond 32
  // bits; negative numbers pass through.
  int32_t DelBlankPageCount;
  // Compared with both the field in TParams and the separate output argument, which have to agree.
  bool AutoSave;
};

TEST(ParamList, ArgumentVectorsGiveParametersAndAutoSave) {
  orvotest::TempDir tmp;
  const QString dir = QString::fromStdString(tmp.Path().string());
  // A folder whose name looks like a key is still the data folder.
  const QString keyLikeDir = dir + QStringLiteral("/File=evil.pdf");
  // The folder must really exist, because a first argument that names no folder is parsed as a
  // key, as the row with "/no/such/folder" expects.
  ASSERT_TRUE(QDir().mkpath(keyLikeDir));

  const QString path = QStringLiteral("/home/scan user/in box/x.pdf");
  // The rows fix the order of cleaning a value: outer blanks go first, then one pair of
  // surrounding quotes, and only then do doubled quotes inside become single. So "Scan ""Pro"" 2"
  // in quotes gives Scan "Pro" 2, while a""b without surrounding quotes keeps both. A lone quote
  // is first and last character at once and must not count as a pair. Only one leading slash or
  // dash is dropped, so --File leaves the name -File, which matches no parameter. An empty value
  // removes what an earlier argument set for that name.
  const std::vector<TArgvCase> cases = {
      {"nothing", {}, {}, {}, {}, 0, false},
      {"slash, capitals, quotes", {QStringLiteral("/FILE=\"") + path + QStringLiteral("\"")}, {}, {}, path, 0, false},
      {"lower case without quotes", {QStringLiteral("file=") + path}, {}, {}, path, 0, false},
      {"dash, blanks round name and argument", {QStringLiteral("  -File = \"") + path + QStringLiteral("\"  ")},
       {}, {}, path, 0, false},
      {"value keeps inner blanks, outer ones go", {QStringLiteral("App=  Tarnovel Scan  ")}, {},
       QStringLiteral("Tarnovel Scan"), {}, 0, false},
      {"doubled quotes inside quotes", {QStringLiteral("App=\"Scan \"\"Pro\"\" 2\"")}, {},
       QStringLiteral("Scan \"Pro\" 2"), {}, 0, false},
      {"lone quote stays", {QStringLiteral("App=\"")}, {}, QStringLiteral("\""), {}, 0, false},
      {"quote only at one end stays", {QStringLiteral("App=\"abc")}, {}, QStringLiteral("\"abc"), {}, 0, false},
      {"doubled quotes without surrounding quotes stay", {QStringLiteral("App=a\"\"b")}, {},
       QStringLiteral("a\"\"b"), {}, 0, false},
      {"value with equals sign", {QStringLiteral("File=a=b.pdf")}, {}, {}, QStringLiteral("a=b.pdf"), 0, false},
      {"leading equals, no equals, empty value skipped",
       {QStringLiteral("=x"), QStringLiteral("noequals"), QStringLiteral("Scanner="), QStringLiteral("/=y"),
        QStringLiteral(" = z"), QString(), QStringLiteral("   ")},
       {}, {}, {}, 0, false},
      {"two dashes keep one", {QStringLiteral("--File=x.pdf")}, {}, {}, {}, 0, false},
      {"key twice keeps the last", {QStringLiteral("Scanner=A"), QStringLiteral("SCANNER=B")},
       QStringLiteral("B"), {}, {}, 0, false},
      {"empty value removes the name", {QStringLiteral("Scanner=A"), QStringLiteral("scanner=")}, {}, {}, {}, 0,
       false},
      {"quoted empty value removes the name", {QStringLiteral("Scanner=A"), QStringLiteral("scanner=\"\"")}, {}, {},
       {}, 0, false},
      {"all keys", {QStringLiteral("Scanner=fi-7160"), QStringLiteral("App=Tarnovel"), QStringLiteral("File=a.pdf"),
                    QStringLiteral("DelBlankPageCount=12"), QStringLiteral("AutoSave=1")},
       QStringLiteral("fi-7160"), QStringLiteral("Tarnovel"), QStringLiteral("a.pdf"), 12, true},
      {"AutoSave Yes", {QStringLiteral("AutoSave=Yes")}, {}, {}, {}, 0, true},
      {"AutoSave ON", {QStringLiteral("-autosave=ON")}, {}, {}, {}, 0, true},
      {"AutoSave quoted true with blanks", {QStringLiteral("AutoSave=\" true \"")}, {}, {}, {}, 0, true},
      {"AutoSave 0", {QStringLiteral("AutoSave=0")}, {}, {}, {}, 0, false},
      {"AutoSave off", {QStringLiteral("AutoSave=off")}, {}, {}, {}, 0, false},
      {"AutoSave no truth value", {QStringLiteral("AutoSave=maybe")}, {}, {}, {}, 0, false},
      {"AutoSave 2", {QStringLiteral("AutoSave=2")}, {}, {}, {}, 0, false},
      {"AutoSave given twice", {QStringLiteral("AutoSave=1"), QStringLiteral("AutoSave=no")}, {}, {}, {}, 0, false},
      {"DelBlankPageCount negative", {QStringLiteral("DelBlankPageCount=-3")}, {}, {}, {}, -3, false},
      {"DelBlankPageCount not a number", {QStringLiteral("DelBlankPageCount=x12")}, {}, {}, {}, 0, false},
      {"DelBlankPageCount beyond 32 bits", {QStringLiteral("DelBlankPageCount=4294967296")}, {}, {}, {}, 0, false},
      {"DelBlankPageCount quoted", {QStringLiteral("DelBlankPageCount=\"7\"")}, {}, {}, {}, 7, false},
      {"data folder, then the file key", {QStringLiteral("$DIR"), QStringLiteral("File=a.pdf")}, {}, {},
       QStringLiteral("a.pdf"), 0, false},
      {"data folder with trailing slash", {QStringLiteral("$DIR/"), QStringLiteral("File=a.pdf")}, {}, {},
       QStringLiteral("a.pdf"), 0, false},
      {"first argument a key", {QStringLiteral("File=first.pdf"), QStringLiteral("App=X")}, {}, QStringLiteral("X"),
       QStringLiteral("first.pdf"), 0, false},
      {"missing folder is parsed as a key and skipped",
       {QStringLiteral("/no/such/folder"), QStringLiteral("File=a.pdf")}, {}, {}, QStringLiteral("a.pdf"), 0, false},
      {"folder named like a key is the data folder", {QStringLiteral("$DIR/File=evil.pdf"), QStringLiteral("App=Y")},
       {}, QStringLiteral("Y"), {}, 0, false},
  };
  for (const TArgvCase& c : cases) {
    SCOPED_TRACE(c.Title);
    // Position 0 is the program path, which must not be taken for the data folder or a key.
    QStringList argv{QStringLiteral("/usr/bin/Folivex")};
    // The loop copies each argument because replace changes the string in place and the table is
    // const.
    for (QString a : c.Args) argv << a.replace(QStringLiteral("$DIR"), dir);
    // Fresh parameters for every row, so a value left by the previous row can't satisfy this one.
    TParams params;
    bool autoSave = !c.AutoSave;  // the reading sets it either way
    orvo::ReadCommandLineParams(argv, params, autoSave);
    EXPECT_EQ(params.PScanner, c.Scanner);
    EXPECT_EQ(params.PScannerApp, c.App);
    EXPECT_EQ(params.PFileName, c.File);
    EXPECT_EQ(params.PDelBlankPageCount, c.DelBlankPageCount);
    EXPECT_EQ(params.AutoSave, c.AutoSave);
    EXPECT_EQ(autoSave, c.AutoSave);
  }
}

TEST(ParamList, ListLookupsAndArguments) {
  // Count appears twice in different case, at positions 2 and 5, to show what a repeated name does
  // to value and order.
  const QStringList argv = {QStringLiteral("prog"), QStringLiteral("/Scanner= A "), QStringLiteral("Count=41"),
                            QStringLiteral("Flag=perhaps"), QStringLiteral("FLAG2=On"), QStringLiteral("count=42")};
  TParamList list;
  list.ParseCommandLine(argv, 1);
  // Names are kept in lower case and values trimmed. The second Count replaces the value but keeps
  // the place of the first, so count=42 stands second and not last.
  EXPECT_EQ(list.Items(), (QStringList{QStringLiteral("scanner=A"), QStringLiteral("count=42"),
                                       QStringLiteral("flag=perhaps"), QStringLiteral("flag2=On")}));
  QString value = QStringLiteral("old");
  // The name asked for is trimmed and compared without regard to case.
  EXPECT_TRUE(list.TryGetValue(QStringLiteral(" SCANNER "), value));
  EXPECT_EQ(value, QStringLiteral("A"));
  // A failed text lookup clears the output: value held "A" and is empty afterwards. The number and
  // truth lookups below leave theirs alone, so callers can preset a default only for those two.
  EXPECT_FALSE(list.TryGetValue(QStringLiteral("App"), value));
  EXPECT_EQ(value, QString());
  EXPECT_EQ(list.GetValue(QStringLiteral("App"), QStringLiteral("dflt")), QStringLiteral("dflt"));
  int32_t n = 0;
  EXPECT_TRUE(list.TryGetInt(QStringLiteral("Count"), n));
  EXPECT_EQ(n, 42);
  // "A" is no number, so the 42 from the lookup before must survive.
  EXPECT_FALSE(list.TryGetInt(QStringLiteral("Scanner"), n));
  EXPECT_EQ(n, 42);
  bool b = true;
  // "perhaps" is neither a true nor a false word. b starts as true so that a silent reset to false
  // would show.
  EXPECT_FALSE(list.TryGetBool(QStringLiteral("Flag"), b));
  EXPECT_TRUE(b);  // left alone
  EXPECT_FALSE(list.TryGetBool(QStringLiteral("Missing"), b));
  EXPECT_TRUE(b);
  EXPECT_TRUE(list.TryGetBool(QStringLiteral("flag2"), b));
  EXPECT_TRUE(b);

  // Parsing from a later position empties the list first.
  list.ParseCommandLine(argv, 5);
  // Position 5 is the last argument, so scanner and both flags from the first parse must be gone.
  EXPECT_EQ(list.Items(), QStringList{QStringLiteral("count=42")});
  // A start beyond the six arguments is no error and leaves an empty list.
  list.ParseCommandLine(argv, 99);
  EXPECT_EQ(list.Count(), 0);

  EXPECT_EQ(TParamList::GetArg(argv, 0), QStringLiteral("prog"));
  EXPECT_EQ(TParamList::GetArg(argv, 5), QStringLiteral("count=42"));
  // Valid positions run from 0 to 5; one past the end and a negative one both give an empty
  // string.
  EXPECT_EQ(TParamList::GetArg(argv, 6), QString());
  EXPECT_EQ(TParamList::GetArg(argv, -1), QString());
}

// SplitParam does only the first cut. Quotes and blanks at the start of a value are still there
// afterwards; the rows of the first test show them removed at a later stage.
TEST(ParamList, SplitParamCases) {
  struct TCase {
    QString Arg;
    bool Ok;
    QString Name;
    QString Value;
  };
  // The whole argument is trimmed, one leading slash or dash dropped, and the rest cut at the
  // equals sign with the name trimmed. " /a = b " becomes "a = b", then name "a" and value " b"
  // with its blank. "- =b" leaves only a blank before the sign, so it fails like "=b", whereas
  // "a=" is accepted with an empty value.
  const std::vector<TCase> cases = {
      {QStringLiteral("a=b"), true, QStringLiteral("a"), QStringLiteral("b")},
      {QStringLiteral(" /a = b "), true, QStringLiteral("a"), QStringLiteral(" b")},
      {QStringLiteral("-a= \"b\" "), true, QStringLiteral("a"), QStringLiteral(" \"b\"")},
      {QStringLiteral("a="), true, QStringLiteral("a"), QString()},
      {QStringLiteral("=b"), false, {}, {}},
      {QStringLiteral("-=b"), false, {}, {}},
      {QStringLiteral("  =b"), false, {}, {}},
      {QStringLiteral("a b"), false, {}, {}},
      {QStringLiteral(" \t "), false, {}, {}},
      {QStringLiteral("- =b"), false, {}, {}},
      {QStringLiteral("/"), false, {}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Arg.toStdString());
    QString name, value;
    EXPECT_EQ(orvo::SplitParam(c.Arg, name, value), c.Ok);
    // After a refusal the contents of name and value are not part of what is tested, so callers
    // should look at the result first.
    if (c.Ok) {
      EXPECT_EQ(name, c.Name);
      EXPECT_EQ(value, c.Value);
    }
  }
}

}  // namespace
