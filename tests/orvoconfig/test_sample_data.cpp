// The bundled sample data folder: it loads in the check program's data
// module, and it is what the sample writer makes today.
#include "tests/orvoconfig/orvoconfig_fixture.h"

#include "config-editor/sample_data.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace orvo;
using namespace orvotest;

TEST(SampleData, TheBundledFolderLoadsAndEqualsWhatTheWriterMakes) {
  const QString samples = QStringLiteral(ORVO_SAMPLE_DATA_DIR);
  std::vector<TAttributeRow> rows;
  int configRows = 0;
  ASSERT_TRUE(ReadBack(samples, rows, configRows));
  EXPECT_EQ(configRows, 1);
  EXPECT_GE(rows.size(), 18u);

  TempDir dir;
  const QString fresh = QString::fromStdString(dir.Path().string());
  {
    TDM dm(QStringList{QStringLiteral("OrvoConfig")});
    QString error;
    ASSERT_TRUE(WriteSampleData(dm, fresh, error)) << error.toStdString();
  }
  for (const QString& name : {cDataFileName, cConfigFileName}) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(ReadAll(QDir(fresh).filePath(name)), ReadAll(QDir(samples).filePath(name)))
        << "regenerate with: orvoconfig_sample_data samples/data";
  }
}
