// pdfprobe applies the environment's locale; under de_DE.UTF-8 (decimal
// comma) it must draw and write exactly what it does under "C": pages with
// CFF fonts whose DICTs hold reals (they would fall back to substitutes),
// a shading whose calculator function has fractions (they would be lost),
// the content written by flattening a form ("1,5 0 0 1,5 40 10 cm" is no
// content), and the numbers the probe prints.

#include "tests/pages/page_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

QString Probe() { return QString::fromStdString((orvotest::BinaryDir() / "tools/pdfprobe/pdfprobe").string()); }
QString Str(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// The probe with LC_ALL set (through env, so nothing else changes).
orvotest::ProcessResult ProbeUnder(const char* locale, const QStringList& args) {
  return orvotest::Run("/usr/bin/env", QStringList{QStringLiteral("LC_ALL=") + locale, Probe()} + args);
}

bool HaveGermanLocale() {
  const auto r = orvotest::Run("/usr/bin/locale", {"-a"});
  return r.out.find("de_DE.utf8") != std::string::npos;
}

#define REQUIRE_GERMAN_LOCALE() \
  if (!HaveGermanLocale()) GTEST_SKIP() << "de_DE.UTF-8 locale missing"

// Page 1 drawn under both locales: the same PNG bytes.
void ExpectSameRender(const std::filesystem::path& pdf, const orvotest::TempDir& out, const std::string& what) {
  const auto c = out / "c.png", de = out / "de.png";
  const auto rc = ProbeUnder("C", {"render", Str(pdf), "1", "--dpi", "72", "-o", Str(c)});
  const auto rd = ProbeUnder("de_DE.UTF-8", {"render", Str(pdf), "1", "--dpi", "72", "-o", Str(de)});
  ASSERT_EQ(rc.exitCode, 0) << what << rc.err;
  ASSERT_EQ(rd.exitCode, 0) << what << rd.err;
  EXPECT_TRUE(orvotest::ReadFileBytes(c) == orvotest::ReadFileBytes(de)) << what << ": pictures differ";
}

}  // namespace

TEST(ProbeLocale, CffFontsOfTheCorpusDrawTheSame) {
  REQUIRE_GERMAN_LOCALE();
  for (const char* name : {"qpdf/qtest/digitally-signed.pdf", "sample-files/021-pdfa/crazyones-pdfa.pdf",
                           "sample-files/009-pdflatex-geotopo/GeoTopo-komprimiert.pdf"}) {
    const std::filesystem::path pdf = orvotest::CorpusDir() / name;
    if (!std::filesystem::exists(pdf)) GTEST_SKIP() << orvotest::CorpusMissing(pdf);
    orvotest::TempDir out;
    ExpectSameRender(pdf, out, name);
  }
}

TEST(ProbeLocale, CalculatorShadingAndTheDpiArgument) {
  REQUIRE_GERMAN_LOCALE();
  // An axial shading whose colour comes from "{ 0.25 mul 0.5 add }": with
  // the fractions lost the page is one flat colour.
  const std::string pdf = pagetest::MakePdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 40] /Contents 4 0 R "
          "/Resources << /Shading << /S1 5 0 R >> >> >>"},
      {4, pagetest::Stream("", "/S1 sh")},
      {5, "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] /Function 6 0 R /Extend [true true] >>"},
      {6, pagetest::Stream("/FunctionType 4 /Domain [0 1] /Range [0 1]", "{ 0.25 mul 0.5 add }")},
  });
  orvotest::TempDir out;
  const auto file = out / "type4.pdf";
  orvotest::WriteFileBytes(file, pdf);
  ExpectSameRender(file, out, "calculator shading");
  // "--dpi 1.5" is read as one and a half under both locales: the same size.
  const auto c = ProbeUnder("C", {"render", Str(file), "1", "--dpi", "144.5", "-o", Str(out / "c2.png")});
  const auto d = ProbeUnder("de_DE.UTF-8", {"render", Str(file), "1", "--dpi", "144.5", "-o", Str(out / "d2.png")});
  ASSERT_EQ(c.exitCode, 0) << c.err;
  ASSERT_EQ(d.exitCode, 0) << d.err;
  EXPECT_TRUE(orvotest::ReadFileBytes(out / "c2.png") == orvotest::ReadFileBytes(out / "d2.png"));
}

TEST(ProbeLocale, PrintedNumbersKeepTheirPoint) {
  REQUIRE_GERMAN_LOCALE();
  const std::string pdf = pagetest::MakePdf({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100.5 40.25] /Contents 4 0 R >>"},
      {4, pagetest::Stream("", "0.5 g 1.25 2.5 10.75 5 re f")},
  });
  orvotest::TempDir out;
  const auto file = out / "numbers.pdf";
  orvotest::WriteFileBytes(file, pdf);
  for (const QStringList& args : {QStringList{"pages", Str(file)}, QStringList{"ops", Str(file), "1"},
                                  QStringList{"objects", Str(file)}}) {
    const auto c = ProbeUnder("C", args);
    const auto d = ProbeUnder("de_DE.UTF-8", args);
    ASSERT_EQ(c.exitCode, 0) << args.join(' ').toStdString() << c.err;
    EXPECT_EQ(c.out, d.out) << args.join(' ').toStdString();
    EXPECT_FALSE(QString::fromStdString(d.out).contains(QRegularExpression(QStringLiteral("[0-9],[0-9]")))) << d.out;
  }
}
