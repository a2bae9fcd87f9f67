#pragma once
// What the selection tests share: their fixtures (four pages of known words
// made by ghostscript, the same turned by /Rotate 90, a copy that forbids
// copying, img2pdf pages of images pdfimages takes out of corpus files) and
// the word bags that compare copied text with pdftotext's.

#include <QImage>
#include <QString>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace selectiontest {

struct TSelectionFixtures {
  // ghostscript, A4, Helvetica 20: page P has three lines L of the words wPL1 wPL2 wPL3.
  std::filesystem::path Words;
  std::filesystem::path WordsRotated;  // qpdf --rotate=+90 of Words
  std::filesystem::path NoExtract;     // qpdf --encrypt "" owner 256 --extract=n of Words
  bool Made = false;
  std::string Error;
};
const TSelectionFixtures& SelectionFixtures();

// The word of the fixture at page p (1-based), line l, word w.
QString FixtureWord(int page, int line, int word);

// Runs of letters and digits after NFKC, soft hyphens and zero-width marks taken out, counted.
std::map<QString, int> WordBag(const QString& text);
// The F1 score of two bags (1 when both are empty).
double WordBagF1(const std::map<QString, int>& a, const std::map<QString, int>& b);
// The words of `a` that `b` lacks (with their surplus counts).
std::map<QString, int> Missing(const std::map<QString, int>& a, const std::map<QString, int>& b);
std::string Describe(const std::map<QString, int>& bag, int limit = 20);

// pdftotext FILE - (pages first..last, 1-based, when given); empty when it failed.
QString Pdftotext(const std::filesystem::path& file, int first = 0, int last = 0);

// img2pdf pages of the images "pdfimages -png" takes out of a file, one
// page per image (at most `limit`); the PNG files beside them. Empty when it failed.
struct TImagePages {
  std::filesystem::path Pdf;
  std::vector<std::filesystem::path> Images;
};
TImagePages ImagePages(const std::filesystem::path& source, const std::filesystem::path& folder, int limit = 3);

// The mean difference (0..255 per channel) of `b` against `a` at the best
// shift within `reach` pixels; sizes may differ by that much.
double BestMeanDifference(const QImage& a, const QImage& b, int reach = 3);

}  // namespace selectiontest
