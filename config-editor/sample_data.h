#pragma once
// The bundled sample configuration (samples/data): a settings row and a
// handful of attributes, the predefined scan-protocol attributes among them,
// that both programs start on. Written through the table layer only.

#include <QString>

namespace orvo {

class TDM;

// Replaces the data module's tables by the sample configuration.
void FillSampleData(TDM& dm);

// FillSampleData, then "Data.orvo" and "Config.orvo" into folder. False
// with the message when a file cannot be written.
bool WriteSampleData(TDM& dm, const QString& folder, QString& error);

}  // namespace orvo
