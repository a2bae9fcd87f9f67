#pragma once
// Small PDF files made at test time, and the programs the file-layer tests
// run: the probe program of this build and qpdf as the oracle.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace filelayertest {

std::filesystem::path Corpus();
QString Probe();
QString Str(const std::filesystem::path& path);

// A complete file: "%PDF-1.4", the objects numbered 1.. in the given order,
// a classic cross-reference table and a trailer with "Size" and the extra
// entries (e.g. "/Root 1 0 R").
std::string MakePdf(const std::vector<std::string>& bodies, const std::string& trailerEntries);

// A small document with strings (information dictionary, content) and a
// content stream that qpdf compresses when it writes it.
std::string SourceDocument();

// Runs qpdf with the arguments; the file it writes is read back ("" on failure).
std::string QpdfWrite(const std::filesystem::path& dir, const std::string& name, const std::string& input,
                      const QStringList& arguments);

// The number after the last "startxref" (-1 without one).
int64_t LastStartXref(const std::string& file);

// Appends an incremental update: the objects (number -> body), a classic
// cross-reference section and a trailer with "Prev" set to the file's last
// "startxref" and the given entries.
std::string AppendUpdate(const std::string& file, const std::map<int32_t, std::string>& objects,
                         const std::string& trailerEntries);

// The text of one trailer key as qpdf prints the trailer ("/ID [<..> <..>]"
// gives "[<..> <..>]", "/Root 1 0 R" gives "1 0 R"); empty when absent.
std::string TrailerValue(const std::string& qpdfTrailer, const std::string& key);

// Object numbers whose line in the probe/pikepdf object listing ends in " stream".
std::vector<int32_t> StreamNumbers(const std::string& objectListing);

}  // namespace filelayertest
