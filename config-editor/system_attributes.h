#pragma once
// The predefined scan-protocol attributes: the 18 "Tarvl-" rows that the
// check program's scan-protocol import fills from a PDF made with Tarnovel.
// The editor adds them in advance, so that the administrator can decide for
// each whether it is shown, used and required and how its output reads.

#include <QString>

#include <vector>

namespace orvo {

class TMemData;

struct TSystemAttribute {
  QString IndexName;
  QString Caption;      // InputDescription
  QString Description;  // Documentation
};

// The 18 rows in the order in which they are added.
const std::vector<TSystemAttribute>& TarnovelAttributes();

// Appends a system row (empty input, output "<caption>: {Eingabe}", not
// required, shown, used, sort 0) unless a row has exactly this IndexName
// (same letter case, whole value); that row is then the current one and stays
// as it is. True when a row was added. The table must be writable.
bool AddSystemAttribute(TMemData& table, const QString& indexName, const QString& caption,
                        const QString& description);

// AddSystemAttribute for all 18 rows, with the table's controls disabled
// meanwhile (enabled again also when a step fails). The number added.
int AddTarnovelAttributes(TMemData& table);

}  // namespace orvo
