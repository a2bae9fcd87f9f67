#pragma once
// The objects of a compressed object stream ("Type" "ObjStm"), read once
// when the first of them is asked for and kept by the repository.

#include "pdf/core/pdf_objects.h"

#include <cstdint>
#include <vector>

namespace pdf {

class TPDFObjectTable;

struct TPDFObjectStreamElementInfo {
  int32_t FNumber = 0;
  int32_t FOffset = 0;
};
using TPDFObjectStreamElementInfoList = std::vector<TPDFObjectStreamElementInfo>;

class TPDFReaderObjectStream : public TPDFBase {
 public:
  // Reads "N" and "First" (references resolved) and every object the header
  // names. Without a valid "N" or "First" the stream holds nothing. "N" is
  // bounded by what the header can hold, and the objects are read from at
  // most a few times the decoded size in all (overlapping entries cannot make
  // it quadratic).
  TPDFReaderObjectStream(int32_t number, TPDFStream* stream, TPDFObjectTable* repository);
  TPDFBaseType GetObjectType() const override { return otObjectStream; }

  // The stream this was read from (a plain link: the table holds it).
  const TPDFStream* Source() const noexcept { return FSource; }
  // Header entries, in header order (an entry whose object could not be
  // read has no object).
  int32_t Count() const noexcept { return static_cast<int32_t>(FEntries.size()); }
  const TPDFObjectStreamElementInfoList& Headers() const noexcept { return FHeaders; }
  TPDFBase* Objects(int32_t index) const;
  // The object of `number` at header position `index` when that entry bears
  // the number; otherwise (a wrong index, or one past the end) the entry the
  // header gives the number; nullptr when the stream does not hold it.
  TPDFBase* Element(int32_t index, int32_t number) const;
  // True when the header names the number.
  bool Contains(int32_t number) const;

 private:
  const TPDFStream* FSource;
  TPDFObjectStreamElementInfoList FHeaders;
  std::vector<TPDFRef<TPDFBase>> FEntries;
};

}  // namespace pdf
