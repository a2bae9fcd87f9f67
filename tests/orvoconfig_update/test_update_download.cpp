// The download of a verified setup, the update dialog, and the editor's
// "Prüfe auf Update" item, against the local HTTPS server.
#include "app/data/data_module.h"
#include "config-editor/orvo_config_main.h"
#include "config-editor/update_check.h"
#include "config-editor/update_form.h"
#include "tests/orvoconfig/orvoconfig_fixture.h"
#include "tests/orvoconfig_update/update_fixture.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace orvo;
using namespace orvotest;

namespace {

// The same size and seed give the same bytes on each run, so a failure can be repeated with the
// same body. The tests use different seeds. The array may start uninitialised because the loop
// writes every byte, with values from 0 to 255.
QByteArray RandomBytes(int size, quint32 seed) {
  QRandomGenerator gen(seed);
  QByteArray data(size, Qt::Uninitialized);
  for (char& c : data) c = char(gen.bounded(256));
  return data;
}

// The digest as sha256sum computes it.
QString Sha256Sum(const QByteArray& data) {
  // An outside tool computes the digest, so the expected value does not come from the code under
  // test. Without arguments sha256sum reads its standard input and prints the 64 hex digits first,
  // then blanks and a name, which substr cuts off.
  const ProcessResult r = Run(QStringLiteral("sha256sum"), {}, data.toStdString());
  return QString::fromStdString(r.out.substr(0, 64));
}

// lstat looks at the path itself, so a symbolic link is not mistaken for its target. The mask
// drops the file type and keeps the permission bits. A path that cannot be examined gives -1,
// which equals no mode.
int ModeOf(const QString& path) {
  struct stat st {};
  return lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Starts as "not done" and udrError, so a download whose callback never runs cannot be taken for a
// success.
struct TDownloadOutcome {
  bool Done = false;
  TUpdateDownloadResult Result = udrError;
  QString File, Error;
  std::vector<TUpdateProgress> Progress;
};

class UpdateDownload : public UpdateTest {
 protected:
  // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
  // looked at here before going on. sha256sum is required because InfoFor needs it for its digest.
  void SetUp() override {
    UpdateTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ORVO_REQUIRE_TOOL("sha256sum");
  }
  // Describes build 2101, from which the expected file name setup-2101.deb follows. The digest
  // belongs to the body passed in, not to what the server sends, so a test gets a mismatch by
  // letting the two differ. The default path is the same as in ServeFile; a test that changes one
  // must change the other.
  TUpdateInfo InfoFor(const QByteArray& body, const QString& fileName = QStringLiteral("setup.deb"),
                      const QString& path = QStringLiteral("/dl/setup.deb")) {
    TUpdateInfo info;
    info.AppId = cUpdateAppId;
    info.ProductName = cUpdateProductName;
    info.Build = 2101;
    info.Version = QStringLiteral("2.1.0.1");
    info.FileName = fileName;
    info.DownloadUrl = Server->Url(path);
    info.SHA256 = Sha256Sum(body).toUpper();  // compared without regard to case
    return info;
  }
  // With a chunk above 0 the body goes out in pieces of that size, intervalMs apart. For example
  // 2048 and 40 stretch 200 KiB into 100 pieces, about 4 s, which leaves time to act during the
  // transfer.
  void ServeFile(const QByteArray& body, bool contentLength = true, int chunk = 0, int intervalMs = 20,
                 const QString& path = QStringLiteral("/dl/setup.deb")) {
    Server->Set(path, TTestResponse{200, body, {}, contentLength, chunk, intervalMs});
  }
  // Turns the asynchronous download into a blocking call: it starts it, waits up to 30 s for the
  // result callback and returns all that was reported. A report is stored before onProgress sees
  // it, so one that leads to a cancel is recorded too.
  TDownloadOutcome Download(TQuelvarUpdater& updater, const TUpdateInfo& info,
                            std::function<void(TQuelvarUpdater&, const TUpdateProgress&)> onProgress = {}) {
    TDownloadOutcome out;
    updater.SetOnProgress([&out, &updater, onProgress](const TUpdateProgress& p) {
      out.Progress.push_back(p);
      if (onProgress) onProgress(updater, p);
    });
    updater.DownloadUpdate(info, QString(), [&out](TUpdateDownloadResult r, const QString& f, const QString& e) {
      out.Done = true;
      out.Result = r;
      out.File = f;
      out.Error = e;
    });
    EXPECT_TRUE(WaitUntil([&] { return out.Done; }, 30000));
    // The progress callback refers to the local out and so must not outlive this call. Clearing it
    // also leaves the updater ready for another Download.
    updater.SetOnProgress(nullptr);
    return out;
  }
  std::vector<QUrl> Opened;
  // Takes the place of the desktop's URL opener: it notes the address, reports success and
  // launches nothing. It holds a pointer to the fixture, so it may be used only while the test
  // runs.
  std::function<bool(const QUrl&)> Opener = [this](const QUrl& u) {
    Opened.push_back(u);
    return true;
  };
};

TEST_F(UpdateDownload, VerifiedFileInAPrivateFolderIsHandedOn) {
  const QByteArray body = RandomBytes(300000, 1);
  ServeFile(body);
  TQuelvarUpdater updater(Config());
  updater.SetUrlOpener(Opener);
  const TDownloadOutcome out = Download(updater, InfoFor(body));
  ASSERT_EQ(out.Result, udrSuccess) << out.Error.toStdString();
  // The name is built from the build number and the extension of FileName: 2101 and "setup.deb"
  // give setup-2101.deb.
  const QString expected = DownloadFolder() + QStringLiteral("/setup-2101.deb");
  EXPECT_EQ(out.File, expected);
  EXPECT_EQ(ReadAll(expected), body);
  // The modes are octal: 0700 lets only the owner into the folder, 0600 lets only the owner read
  // and write the file.
  EXPECT_EQ(ModeOf(DownloadFolder()), 0700);
  EXPECT_EQ(ModeOf(expected), 0600);
  // Comparing the whole listing also shows that no partial file is left beside the finished one.
  EXPECT_EQ(DownloadFolderEntries(), QStringList{QStringLiteral("setup-2101.deb")});
  ASSERT_FALSE(out.Progress.empty());
  EXPECT_EQ(out.Progress.back().BytesDownloaded, body.size());
  EXPECT_EQ(out.Progress.back().TotalBytes, body.size());
  EXPECT_EQ(out.Progress.back().Percent, 100);

  QString error;
  // Only the path that this updater has verified may be started; another name in the same folder
  // is refused before the opener is called.
  EXPECT_FALSE(updater.StartInstaller(DownloadFolder() + QStringLiteral("/other.deb"), QString(), error));
  EXPECT_EQ(error, QStringLiteral("Die heruntergeladene Setupdatei wurde nicht gefunden."));
  ASSERT_TRUE(updater.StartInstaller(expected, QStringLiteral("--run-this"), error)) << error.toStdString();
  // The opener receives the file's address alone, so "--run-this" has no effect on what is opened
  // for a .deb.
  ASSERT_EQ(Opened.size(), 1u);
  EXPECT_EQ(Opened[0], QUrl::fromLocalFile(expected)) << "a .deb goes to the package installer";

  // A file swapped in under the verified name is not the verified file.
  QFile::remove(expected);
  // Name and bytes are the same as before, so neither a comparison of paths nor a second digest
  // check would notice the swap. The refusal has to rest on something else than these two.
  WriteAll(expected, body);
  EXPECT_FALSE(updater.StartInstaller(expected, QString(), error));
  EXPECT_EQ(Opened.size(), 1u);
}

// For a type other than .deb the opener gets the download folder, not the file. The upper case
// extension of "Setup.ZIP" comes out in lower case as setup-2101.zip.
TEST_F(UpdateDownload, OtherTypesOpenTheirFolder) {
  const QByteArray body = RandomBytes(5000, 2);
  ServeFile(body, true, 0, 20, QStringLiteral("/dl/setup.zip"));
  TQuelvarUpdater updater(Config());
  updater.SetUrlOpener(Opener);
  const TDownloadOutcome out = Download(updater, InfoFor(body, QStringLiteral("Setup.ZIP"), QStringLiteral("/dl/setup.zip")));
  ASSERT_EQ(out.Result, udrSuccess) << out.Error.toStdString();
  EXPECT_EQ(QFileInfo(out.File).fileName(), QStringLiteral("setup-2101.zip"));
  QString error;
  ASSERT_TRUE(updater.StartInstaller(out.File, QString(), error));
  ASSERT_EQ(Opened.size(), 1u);
  EXPECT_EQ(Opened[0], QUrl::fromLocalFile(DownloadFolder()));
}

// Without a Content-Length the size is unknown until the end: the reports carry Percent -1 and
// TotalBytes 0, and only the last one has the real size and 100. The 96 KiB leave in 12 pieces, so
// there are reports on the way.
TEST_F(UpdateDownload, NoContentLengthReportsWithoutTotal) {
  const QByteArray body = RandomBytes(96 * 1024, 3);
  ServeFile(body, false, 8192, 30);
  TQuelvarUpdater updater(Config());
  const TDownloadOutcome out = Download(updater, InfoFor(body));
  ASSERT_EQ(out.Result, udrSuccess) << out.Error.toStdString();
  // At least two reports are needed, or the loop below, which leaves out the last one, would check
  // nothing.
  ASSERT_GE(out.Progress.size(), 2u);
  // Written as i + 1 < size() because size() - 1 would wrap around to a huge number for an empty
  // vector.
  for (size_t i = 0; i + 1 < out.Progress.size(); ++i) {
    EXPECT_EQ(out.Progress[i].Percent, -1);
    EXPECT_EQ(out.Progress[i].TotalBytes, 0);
  }
  EXPECT_EQ(out.Progress.back().TotalBytes, body.size());
  EXPECT_EQ(out.Progress.back().Percent, 100);
}

TEST_F(UpdateDownload, CancelDuringATrickleLeavesNothing) {
  const QByteArray body = RandomBytes(200 * 1024, 4);
  ServeFile(body, true, 2048, 40);
  TQuelvarUpdater updater(Config());
  const TDownloadOutcome out = Download(updater, InfoFor(body), [](TQuelvarUpdater& u, const TUpdateProgress& p) {
    // Cancels from inside the progress callback, so the updater has to bear Cancel while it is
    // reporting. The transfer would take about 4 s, so the first bytes arrive long before its end.
    if (p.BytesDownloaded > 0) u.Cancel();
  });
  EXPECT_EQ(out.Result, udrCancelled);
  EXPECT_EQ(out.Error, QStringLiteral("Der Download wurde abgebrochen."));
  EXPECT_TRUE(out.File.isEmpty());
  // An empty listing means that the partial file is gone as well, not only that no finished setup
  // exists.
  EXPECT_TRUE(DownloadFolderEntries().isEmpty()) << DownloadFolderEntries().join(' ').toStdString();
}

// Each row breaks one thing, either in the answer or in the information, and expects its own error
// text. That way a refusal for the wrong reason fails the test too. All rows must end with an
// empty folder and nothing to start.
TEST_F(UpdateDownload, RefusedFilesLeaveNothing) {
  const QByteArray body = RandomBytes(5000, 5);
  struct Case {
    const char* Name;
    TTestResponse Response;
    // Changes the information after InfoFor has built it; left empty, the information stays as it
    // is and the server's answer alone is at fault.
    std::function<void(TUpdateInfo&)> Edit;
    QString Error;  // expected text, or its start when it ends with "*"
  };
  // The rows set Size to 1000 while the body has 5000 bytes. Without an announced length the
  // excess shows only as data arrives: with pieces of 512 bytes the second one brings the sum to
  // 1024.
  const QString tooLarge = QStringLiteral("Die Datei ist größer als in der Updateinformation angegeben (1000 Bytes).");
  const Case cases[] = {
      {"empty body", TTestResponse{200, QByteArray(), {}, true, 0, 20}, {}, cMsgDownloadEmpty},
      {"digest mismatch", TTestResponse{200, body, {}, true, 0, 20},
       [](TUpdateInfo& i) { i.SHA256 = QString(64, QLatin1Char('a')); },
       QStringLiteral("Die heruntergeladene Datei stimmt nicht mit der Updateinformation überein*")},
      {"missing digest", TTestResponse{200, body, {}, true, 0, 20}, [](TUpdateInfo& i) { i.SHA256.clear(); },
       QStringLiteral("Die Updateinformation enthält keine gültige SHA-256-Prüfsumme der Datei.")},
      {"404", TTestResponse{404, "<html>not here</html>", {}, true, 0, 20}, {},
       QStringLiteral("HTTP-Download: Der Server antwortete mit dem Status 404.")},
      {"larger than stated", TTestResponse{200, body, {}, true, 0, 20}, [](TUpdateInfo& i) { i.Size = 1000; },
       tooLarge},
      {"larger than stated, no length", TTestResponse{200, body, {}, false, 512, 5},
       [](TUpdateInfo& i) { i.Size = 1000; }, tooLarge},
      {"not https", TTestResponse{200, body, {}, true, 0, 20},
       [](TUpdateInfo& i) { i.DownloadUrl.replace(QStringLiteral("https:"), QStringLiteral("http:")); },
       QStringLiteral("Die Download-URL ist keine HTTPS-Adresse.")},
      {"path in FileName", TTestResponse{200, body, {}, true, 0, 20},
       [](TUpdateInfo& i) { i.FileName = QStringLiteral("a/b"); },
       QStringLiteral("Ungültiger Dateiname für das Update.")},
      {"parent path without extension", TTestResponse{200, body, {}, true, 0, 20},
       [](TUpdateInfo& i) { i.FileName = QStringLiteral("../../x"); },
       QStringLiteral("Ungültiger Dateiname für das Update.")},
      {"script type", TTestResponse{200, body, {}, true, 0, 20},
       [](TUpdateInfo& i) { i.FileName = QStringLiteral("setup.desktop"); },
       QStringLiteral("Ungültiger Dateiname für das Update.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Server->Set(QStringLiteral("/dl/setup.deb"), c.Response);
    TUpdateInfo info = InfoFor(body);
    // Calling an empty std::function throws, so rows without an Edit have to be passed over.
    if (c.Edit) c.Edit(info);
    TQuelvarUpdater updater(Config());
    updater.SetUrlOpener(Opener);
    const TDownloadOutcome out = Download(updater, info);
    EXPECT_EQ(out.Result, udrError);
    if (c.Error.endsWith(QLatin1Char('*'))) {
      // chopped(1) takes off the "*" marker, which is not part of the expected text.
      EXPECT_TRUE(out.Error.startsWith(c.Error.chopped(1))) << out.Error.toStdString();
    } else {
      EXPECT_EQ(out.Error, c.Error);
    }
    EXPECT_TRUE(out.File.isEmpty());
    EXPECT_TRUE(DownloadFolderEntries().isEmpty()) << DownloadFolderEntries().join(' ').toStdString();
    QString error;
    // Asks for the very name a successful download would have had. After a refusal the updater has
    // no verified file, so this fails too. Opened is shared by all rows and must still be empty
    // after each.
    EXPECT_FALSE(updater.StartInstaller(DownloadFolder() + QStringLiteral("/setup-2101.deb"), QString(), error));
    EXPECT_TRUE(Opened.empty());
  }
}

// A file the information gives no size for is cut at the cap as it
// streams (2 GiB made on the fly, announced or not); one that trickles ends
// at the download's deadline. Nothing is left either way.
TEST_F(UpdateDownload, StreamsAreCutAtTheCapAndTheDeadline) {
  TUpdateConfig config = Config();
  // 4 << 20 is 4194304, the number in the expected message; the deadline of 2000 ms appears there
  // as "2 s".
  config.MaxDownloadSize = 4 << 20;
  config.DownloadDeadlineMs = 2000;
  const QString tooLarge = QStringLiteral("Die Datei ist größer als 4194304 Bytes.");
  // The last number of the first two rows is the size of a body made while sending. 2 << 30 does
  // not fit a 32-bit int, hence the int64_t before the shift. The third row would need ten minutes
  // for its 600 bytes, far beyond the deadline.
  const struct {
    const char* Name;
    TTestResponse Response;
    QString Error;
  } cases[] = {
      {"2 GiB without length", TTestResponse{200, {}, {}, false, 0, 20, int64_t(2) << 30}, tooLarge},
      {"2 GiB announced", TTestResponse{200, {}, {}, true, 0, 20, int64_t(2) << 30}, tooLarge},
      {"one byte a second", TTestResponse{200, QByteArray(600, 'x'), {}, true, 1, 1000},
       QStringLiteral("HTTP-Download: Die Antwort des Servers war nach 2 s nicht vollständig.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ServeFile(QByteArray());
    Server->Set(QStringLiteral("/dl/setup.deb"), c.Response);
    TQuelvarUpdater updater(config);
    // The digest of "x" fits none of these answers. The expected texts therefore show that the cap
    // or the deadline ended the download, not the digest comparison.
    const TDownloadOutcome out = Download(updater, InfoFor(QByteArray("x")));
    EXPECT_EQ(out.Result, udrError);
    EXPECT_EQ(out.Error.toStdString(), c.Error.toStdString());
    EXPECT_TRUE(out.File.isEmpty());
    EXPECT_TRUE(DownloadFolderEntries().isEmpty()) << DownloadFolderEntries().join(' ').toStdString();
  }
}

// A FileName with a path in it is accepted here because its extension is .deb, and the extension
// is all that reaches the local name. "../../x.deb" becomes setup-2101.deb inside the download
// folder.
TEST_F(UpdateDownload, ServerFileNameNeverNamesThePath) {
  const QByteArray body = RandomBytes(4000, 6);
  ServeFile(body);
  // This is where the file would land if FileName were appended to the folder: two levels above
  // it. An old file there is removed first, so that finding one afterwards could only be the work
  // of this download.
  const QString outside = QDir::cleanPath(DownloadFolder() + QStringLiteral("/../../x.deb"));
  QFile::remove(outside);
  TQuelvarUpdater updater(Config());
  const TDownloadOutcome out = Download(updater, InfoFor(body, QStringLiteral("../../x.deb")));
  ASSERT_EQ(out.Result, udrSuccess) << out.Error.toStdString();
  EXPECT_EQ(out.File, DownloadFolder() + QStringLiteral("/setup-2101.deb"));
  EXPECT_FALSE(QFileInfo::exists(outside));
  EXPECT_EQ(DownloadFolderEntries(), QStringList{QStringLiteral("setup-2101.deb")});
}

TEST_F(UpdateDownload, LinksAreNeverFollowed) {
  const QByteArray body = RandomBytes(4000, 7);
  ServeFile(body);
  TempDir elsewhere;
  const QString victim = QString::fromStdString((elsewhere / "victim").string());
  WriteAll(victim, "keep me");
  // A link where the partial file goes is replaced, its target untouched.
  ASSERT_TRUE(QDir().mkpath(DownloadFolder()));
  // The partial file is the final name with ".part" added. If the updater opened that path through
  // the link, the body would overwrite "keep me" in the victim file.
  ASSERT_EQ(symlink(QFile::encodeName(victim).constData(),
                    QFile::encodeName(DownloadFolder() + QStringLiteral("/setup-2101.deb.part")).constData()),
            0);
  TQuelvarUpdater updater(Config());
  TDownloadOutcome out = Download(updater, InfoFor(body));
  ASSERT_EQ(out.Result, udrSuccess) << out.Error.toStdString();
  EXPECT_EQ(ReadAll(victim), QByteArray("keep me"));
  EXPECT_EQ(ReadAll(out.File), body);
  // A download folder that is a link is refused.
  QDir(DownloadFolder()).removeRecursively();
  const QString target = QString::fromStdString((elsewhere / "folder").string());
  ASSERT_TRUE(QDir().mkpath(target));
  // Now the folder itself is the link. The first download created a real folder, which had to be
  // removed to make room for it.
  ASSERT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(DownloadFolder()).constData()), 0);
  out = Download(updater, InfoFor(body));
  EXPECT_EQ(out.Result, udrError);
  // The error alone would not do: the target must be empty too, which shows that nothing was
  // written through the link before the refusal.
  EXPECT_TRUE(QDir(target).isEmpty());
  // Removes the link and not the folder it points to, so that a later test does not find a link in
  // place of its download folder.
  QFile::remove(DownloadFolder());
}

// The second server offers exactly the body the digest was made for. Following the redirect would
// therefore end in success, and only the rule against leaving HTTPS can stop it.
TEST_F(UpdateDownload, RedirectToHttpIsRefused) {
  THttpsTestServer plain;
  ASSERT_TRUE(plain.Listening());
  const QByteArray body = RandomBytes(4000, 8);
  plain.Set(QStringLiteral("/dl/setup.deb"), TTestResponse{200, body, {}, true, 0, 20});
  TTestResponse redirect;
  redirect.Status = 301;
  redirect.Headers = {{"Location", plain.Url(QStringLiteral("/dl/setup.deb")).toLatin1()}};
  Server->Set(QStringLiteral("/dl/setup.deb"), redirect);
  TQuelvarUpdater updater(Config());
  const TDownloadOutcome out = Download(updater, InfoFor(body));
  EXPECT_EQ(out.Result, udrError);
  EXPECT_EQ(out.Error, QStringLiteral("HTTP-Download: Umleitung auf eine Adresse ohne HTTPS abgelehnt."));
  // No connection at all: the address is judged from the Location header before anything is sent
  // to it.
  EXPECT_EQ(plain.Connections, 0);
  EXPECT_TRUE(DownloadFolderEntries().isEmpty());
}

// ---------------------------------------------------------------- sizes and colours

TEST(UpdateFormat, ByteSizesInCAndGerman) {
  struct Case {
    int64_t n;
    const char* c;
    const char* de;
  };
  // The unit is chosen before rounding: 1048575 is still below 1 MB, so it is divided by 1024 to
  // 1023.999 and shown as 1024.0 KB. GB is the largest unit, so 5 << 40 gives 5120.00 GB, without
  // a thousands separator. A negative number stays in bytes.
  const Case cases[] = {
      {0, "0 B", "0 B"},
      {1023, "1023 B", "1023 B"},
      {1024, "1.0 KB", "1,0 KB"},
      {1536, "1.5 KB", "1,5 KB"},
      {1048575, "1024.0 KB", "1024,0 KB"},
      {1048576, "1.0 MB", "1,0 MB"},
      {1073741823, "1024.0 MB", "1024,0 MB"},
      {1073741824, "1.00 GB", "1,00 GB"},
      {int64_t(5) << 40, "5120.00 GB", "5120,00 GB"},
      {-5, "-5 B", "-5 B"},
  };
  const QLocale german(QLocale::German, QLocale::Germany);
  for (const Case& c : cases) {
    EXPECT_EQ(FormatByteSize(c.n, QLocale::c()), QString::fromUtf8(c.c));
    EXPECT_EQ(FormatByteSize(c.n, german), QString::fromUtf8(c.de));
  }
  EXPECT_EQ(FormatTransferRate(1536, german), QStringLiteral("1,5 KB/s"));
  // A rate of 0 means "not known yet" to the display and gives an empty text instead of "0 B/s".
  EXPECT_EQ(FormatTransferRate(0, german), QString());
  // The user's locale is the default.
  const QLocale before;
  // The default locale belongs to the whole process. It was kept in before and is put back at the
  // end, or later tests would format with the wrong decimal sign.
  QLocale::setDefault(german);
  EXPECT_EQ(FormatByteSize(1048576), QStringLiteral("1,0 MB"));
  QLocale::setDefault(QLocale::c());
  EXPECT_EQ(FormatByteSize(1048576), QStringLiteral("1.0 MB"));
  QLocale::setDefault(before);
}

// The numbers at the line ends are weighted sums of the channels in thousandths. For greys the
// weights add up to 1000, so 127 gives 127000; pure green gives 255 * 587 = 149685. The border
// between dark and light lies between 127000 and 128000.
TEST(UpdateFormat, DarkColors) {
  EXPECT_TRUE(IsDarkColor(QColor(0, 0, 0)));
  EXPECT_FALSE(IsDarkColor(QColor(255, 255, 255)));
  EXPECT_TRUE(IsDarkColor(QColor(127, 127, 127)));   // 127000
  EXPECT_FALSE(IsDarkColor(QColor(128, 128, 128)));  // 128000
  EXPECT_FALSE(IsDarkColor(QColor(0, 255, 0)));      // 149685
}

// ---------------------------------------------------------------- the dialog

class UpdateFormTest : public UpdateDownload {
 protected:
  // The host shares the prompt with the fixture, so a test can read the messages and opened
  // addresses after the form is gone.
  TUpdateCheckHost Host() {
    TUpdateCheckHost host;
    host.Prompt = Prompt;
    return host;
  }
  // Made anew with the fixture, so each test starts with an empty record.
  std::shared_ptr<TRecordingPrompt> Prompt = std::make_shared<TRecordingPrompt>();
};

TEST_F(UpdateFormTest, ShowsTheOffer) {
  TUpdateConfig config = Config();
  TQuelvarUpdater updater(config);
  TUpdateInfo info = InfoFor("x");
  // The form still has to show "OrvoScan", so the name must have another source when the
  // information brings none.
  info.ProductName.clear();
  info.ReleaseDate = QStringLiteral("15.03.2026");
  info.NewsUrl = QStringLiteral("https://127.0.0.1/news.html");
  {
    // The block ends this form before info is changed for the second one below.
    TUpdateForm form(Host(), updater, info);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Update - OrvoScan"));
    EXPECT_EQ(form.lblTitle()->text(), QStringLiteral("Neue Version von OrvoScan"));
    EXPECT_EQ(form.lblStatus()->text(), QStringLiteral("Eine neue Version ist verfügbar."));
    EXPECT_EQ(form.lblCurrentCaption()->text(), QStringLiteral("Installierte Version:"));
    EXPECT_EQ(form.lblCurrentVersion()->text(), QStringLiteral("2.1.0.0"));
    EXPECT_EQ(form.lblNewCaption()->text(), QStringLiteral("Neue Version:"));
    EXPECT_EQ(form.lblNewVersion()->text(), QStringLiteral("2.1.0.1"));
    EXPECT_EQ(form.lblReleaseCaption()->text(), QStringLiteral("Veröffentlicht:"));
    EXPECT_EQ(form.lblReleaseDate()->text(), QStringLiteral("15.03.2026"));
    // isHidden is asked, not isVisible: the form is never shown here, so isVisible would be false
    // for every child, while isHidden tells whether the form hid the label itself.
    EXPECT_FALSE(form.lblReleaseDate()->isHidden());
    EXPECT_EQ(form.lblProgress()->text(), QStringLiteral("0 MB von 0 MB"));
    EXPECT_TRUE(form.pbDownload()->isHidden());
    EXPECT_TRUE(form.lblProgress()->isHidden());
    EXPECT_TRUE(form.lblSpeed()->isHidden());
    EXPECT_EQ(form.cbPauseAutoCheck()->text(), QStringLiteral("Automatische Updateprüfung für 14 Tage aussetzen"));
    EXPECT_EQ(form.btnDownload()->text(), QStringLiteral("Herunterladen und installieren"));
    EXPECT_TRUE(form.btnDownload()->isDefault());
    EXPECT_EQ(form.btnClose()->text(), QStringLiteral("Später"));
    EXPECT_EQ(form.btnNews()->text(), QStringLiteral("Was ist neu?"));
    EXPECT_FALSE(form.btnNews()->isHidden());
    EXPECT_EQ(form.size(), QSize(560, 338));
    QTest::mouseClick(form.btnNews(), Qt::LeftButton);
    ASSERT_EQ(Prompt->OpenedUrls.size(), 1u);
    EXPECT_EQ(Prompt->OpenedUrls[0], QUrl(info.NewsUrl));
  }
  info.Version.clear();
  info.ReleaseDate.clear();
  info.NewsUrl = QStringLiteral("file:///usr/bin/xterm");
  TUpdateForm form(Host(), updater, info);
  // With an empty Version the build number takes its place, and without a date the caption is
  // hidden together with its value.
  EXPECT_EQ(form.lblNewVersion()->text(), QStringLiteral("Build 2101"));
  EXPECT_TRUE(form.lblReleaseCaption()->isHidden());
  EXPECT_TRUE(form.lblReleaseDate()->isHidden());
  EXPECT_TRUE(form.btnNews()->isHidden()) << "only an https page is offered";
  // Calls the handler directly, past the hidden button, to show that it checks the address as
  // well. The count stays at the 1 from the first form because both use the same prompt.
  form.btnNewsClick();
  EXPECT_EQ(Prompt->OpenedUrls.size(), 1u);
}

TEST_F(UpdateFormTest, LabelsStayReadableOnADarkStyle) {
  TQuelvarUpdater updater(Config());
  TUpdateForm form(Host(), updater, InfoFor("x"));
  QPalette dark = form.palette();
  // Button and text are both dark here, which would be unreadable, so the labels must turn white.
  // Further down the text colour is already light, and then the style's own colour has to be kept.
  dark.setColor(QPalette::Button, QColor(40, 40, 40));
  dark.setColor(QPalette::WindowText, QColor(20, 20, 20));
  form.setPalette(dark);
  // Called by hand after each setPalette so that the label colours are worked out from the new
  // palette.
  form.ApplyLabelColors();
  EXPECT_EQ(form.lblTitle()->palette().color(QPalette::WindowText), QColor(255, 255, 255));
  EXPECT_EQ(form.lblSpeed()->palette().color(QPalette::WindowText), QColor(255, 255, 255));
  dark.setColor(QPalette::WindowText, QColor(230, 230, 200));
  form.setPalette(dark);
  form.ApplyLabelColors();
  EXPECT_EQ(form.lblReleaseDate()->palette().color(QPalette::WindowText), QColor(230, 230, 200));
}

TEST_F(UpdateFormTest, ProgressDisplay) {
  const QLocale before;
  // The expected texts have a decimal point, so the user's locale must not take part.
  QLocale::setDefault(QLocale::c());
  TQuelvarUpdater updater(Config());
  TUpdateForm form(Host(), updater, InfoFor("x"));
  form.FormatDownloadProgress(TUpdateProgress{1048576, 2097152, 50, 524288});
  EXPECT_EQ(form.lblProgress()->text(), QStringLiteral("0 MB von 0 MB")) << "ignored while idle";
  // While busy the close button turns into "Abbrechen", and the controls that make sense only
  // before a download are locked.
  form.SetBusy(true);
  EXPECT_EQ(form.btnClose()->text(), QStringLiteral("Abbrechen"));
  EXPECT_FALSE(form.btnDownload()->isEnabled());
  EXPECT_FALSE(form.cbPauseAutoCheck()->isEnabled());
  // The same report as above, now accepted: 1048576 of 2097152 bytes is 50 %, and 524288 bytes a
  // second divided by 1024 is 512.0 KB/s.
  form.FormatDownloadProgress(TUpdateProgress{1048576, 2097152, 50, 524288});
  EXPECT_EQ(form.lblProgress()->text(), QStringLiteral("1.0 MB von 2.0 MB  (50 %)"));
  EXPECT_EQ(form.lblSpeed()->text(), QStringLiteral("512.0 KB/s"));
  EXPECT_EQ(form.pbDownload()->value(), 50);
  form.FormatDownloadProgress(TUpdateProgress{2048, 0, -1, 0});
  // A QProgressBar whose minimum and maximum are both 0 shows a moving busy bar instead of a
  // share.
  EXPECT_EQ(form.pbDownload()->maximum(), 0) << "marquee without a length";
  EXPECT_EQ(form.lblProgress()->text(), QStringLiteral("2.0 KB heruntergeladen"));
  EXPECT_EQ(form.lblSpeed()->text(), QString());
  // The busy state was set by hand, so no finished download will end it; the test has to.
  form.SetBusy(false);
  QLocale::setDefault(before);
}

TEST_F(UpdateFormTest, CancelByEscThenDownloadAgain) {
  const QByteArray body = RandomBytes(160 * 1024, 9);
  // 160 pieces 40 ms apart last about 6.4 s, enough for the steps up to the cancel to happen while
  // the download runs.
  ServeFile(body, false, 1024, 40);
  TQuelvarUpdater updater(Config());
  updater.SetUrlOpener(Opener);
  TUpdateForm form(Host(), updater, InfoFor(body));
  form.show();
  QTest::mouseClick(form.btnDownload(), Qt::LeftButton);
  EXPECT_TRUE(form.Busy());
  EXPECT_EQ(form.lblStatus()->text(), QStringLiteral("Update wird heruntergeladen..."));
  EXPECT_EQ(form.btnClose()->text(), QStringLiteral("Abbrechen"));
  // This ending appears only in the text for an unknown length, so waiting for it makes sure that
  // a report has arrived before the cancel.
  ASSERT_TRUE(WaitUntil([&] { return form.lblProgress()->text().endsWith(QStringLiteral(" heruntergeladen")); }));
  EXPECT_EQ(form.pbDownload()->maximum(), 0);
  // The close box and Esc only ask the download to stop.
  form.close();
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.lblStatus()->text(), QStringLiteral("Download wird abgebrochen..."));
  // The button is locked once the cancel has been asked for; the form stays open until the updater
  // has answered.
  EXPECT_FALSE(form.btnClose()->isEnabled());
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_TRUE(form.isVisible());
  // Busy falls only when the updater reports the end, so the checks of the folder below must wait
  // for it.
  ASSERT_TRUE(WaitUntil([&] { return !form.Busy(); }));
  EXPECT_EQ(form.lblStatus()->text(), QStringLiteral("Der Download wurde abgebrochen."));
  EXPECT_EQ(form.btnClose()->text(), QStringLiteral("Später"));
  EXPECT_TRUE(form.btnClose()->isEnabled());
  EXPECT_TRUE(form.btnDownload()->isEnabled());
  EXPECT_TRUE(form.lblProgress()->text().isEmpty());
  EXPECT_TRUE(DownloadFolderEntries().isEmpty());
  // A cancel is the user's own wish and is shown in the status line only, without an error box.
  EXPECT_TRUE(Prompt->Messages.empty());

  // Again, to the end: verified, handed on, closed.
  ServeFile(body, false, 32768, 5);
  // The same form and updater must serve a second try after a cancel. The server now sends 5
  // pieces of 32768 bytes, so it ends quickly.
  QTest::mouseClick(form.btnDownload(), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return !form.Busy(); }));
  EXPECT_TRUE(form.InstallerStarted());
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.result(), int(QDialog::Accepted));
  ASSERT_EQ(Opened.size(), 1u);
  EXPECT_EQ(Opened[0], QUrl::fromLocalFile(DownloadFolder() + QStringLiteral("/setup-2101.deb")));
  // The server announced no length, so the bar was in its busy state. It can hold 100 only because
  // its range was set back at the end.
  EXPECT_EQ(form.pbDownload()->value(), 100);
}

TEST_F(UpdateFormTest, ErrorBoxesAndHeldBackHandOver) {
  const QByteArray body = RandomBytes(3000, 10);
  TQuelvarUpdater updater(Config());
  updater.SetUrlOpener(Opener);
  // Mismatching digest.
  ServeFile(body);
  TUpdateInfo info = InfoFor(body);
  // The digest of other data has the right form, so the download fails at the comparison and not
  // at the check for a missing digest.
  info.SHA256 = Sha256Sum(body + "x");
  {
    TUpdateForm form(Host(), updater, info);
    form.btnDownloadClick();
    ASSERT_TRUE(WaitUntil([&] { return !form.Busy(); }));
    EXPECT_EQ(form.lblStatus()->text(), QStringLiteral("Der Download ist fehlgeschlagen."));
    ASSERT_EQ(Prompt->Messages.size(), 1u);
    // The box joins a fixed first sentence, an empty line and the updater's own error. Only the
    // start is compared here.
    EXPECT_TRUE(Prompt->Messages[0].Text.startsWith(
        QStringLiteral("Das Update konnte nicht heruntergeladen werden.\r\n\r\nDie heruntergeladene Datei stimmt")));
    EXPECT_EQ(Prompt->Messages[0].Kind, TMessageKind::Error);
    EXPECT_FALSE(form.InstallerStarted());
  }
  // Empty body.
  Prompt->Messages.clear();
  Server->Set(QStringLiteral("/dl/setup.deb"), TTestResponse{200, QByteArray(), {}, true, 0, 20});
  {
    // The digest is that of the 3000 bytes and could not match either, but the message has to name
    // the empty file as the cause.
    TUpdateForm form(Host(), updater, InfoFor(body));
    form.btnDownloadClick();
    ASSERT_TRUE(WaitUntil([&] { return !form.Busy(); }));
    ASSERT_EQ(Prompt->Messages.size(), 1u);
    EXPECT_EQ(Prompt->Messages[0].Text, QStringLiteral("Das Update konnte nicht heruntergeladen werden.\r\n\r\n"
                                                       "Die heruntergeladene Datei ist leer."));
  }
  // The user keeps the program open: nothing is handed on.
  Prompt->Messages.clear();
  ServeFile(body);
  TUpdateCheckHost host = Host();
  int asked = 0;
  // The form asks this after the file has been verified and before it is handed on. Answering
  // false keeps the setup from starting; this is no error, so no box appears.
  host.SaveBeforeInstall = [&asked] {
    ++asked;
    return false;
  };
  {
    TUpdateForm form(host, updater, InfoFor(body));
    form.btnDownloadClick();
    ASSERT_TRUE(WaitUntil([&] { return !form.Busy(); }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(form.lblStatus()->text(), QStringLiteral("Das Setup wurde nicht gestartet."));
    EXPECT_FALSE(form.InstallerStarted());
    EXPECT_TRUE(Prompt->Messages.empty());
  }
  // Covers all three forms above, since they share the updater and its opener.
  EXPECT_TRUE(Opened.empty());
}

// ---------------------------------------------------------------- the editor's item

class UpdateFromEditor : public UpdateDownload {};

// "Installierte Version" is the status bar's, and information of version
// 2.1 is no update of it.
TEST_F(UpdateFromEditor, TheInstalledVersionIsTheStatusBars) {
  Serve(Ini("UPDATE", {"Build=2100", "Version=2.1", "Url=https://127.0.0.1/dl/setup.deb"}));
  TEditor editor;
  editor.Show();
  const auto* panel = editor.Form->findChild<QLabel*>(QStringLiteral("VersionPanel"));
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->text(), QStringLiteral("2.1.0.0"));
  bool finished = false;
  // Starts with a value the test does not expect, so a result that was never set cannot pass.
  TUpdateCheckResult result = ucrNetworkError;
  // The editor calls this while preparing a check, which lets the test send it to the local server
  // with the test's key and certificates. The callbacks refer to locals of the test, so the wait
  // below must see the check end before they go out of scope.
  editor.Form->UpdateCheckSetup = [&](TUpdateCheckHost& host) {
    host.AdjustConfig = [this](TUpdateConfig& c) {
      c.InformationUrl = Server->Url(InfoPath());
      c.PublicKey = Pki().SigningPublicPem;
      c.SslConfiguration = Pki().TrustingConfiguration();
    };
    host.Finished = [&](TUpdateCheckResult r) {
      finished = true;
      result = r;
    };
  };
  editor.Form->acUpdateCheck()->trigger();
  ASSERT_TRUE(WaitUntil([&] { return finished; }));
  EXPECT_EQ(result, ucrUpToDate);
  ASSERT_EQ(editor.Prompt->Messages.size(), 1u);
  EXPECT_EQ(editor.Prompt->Messages[0].Text,
            QStringLiteral("OrvoScan ist bereits aktuell.\r\nInstallierte Version: ") + panel->text());
}

// "Prüfe auf Update" while a check runs says so; the check itself ends at
// its deadline on a server that sends a byte a second.
TEST_F(UpdateFromEditor, ASecondCheckWhileOneRunsSaysSo) {
  // 600 bytes at one a second would take ten minutes; the RequestDeadlineMs of 2000 set below ends
  // the check after about 2 s.
  Server->Set(InfoPath(), TTestResponse{200, QByteArray(600, ';'), {}, true, 1, 1000});
  TEditor editor;
  editor.Show();
  int finished = 0;
  editor.Form->UpdateCheckSetup = [&](TUpdateCheckHost& host) {
    host.AdjustConfig = [this](TUpdateConfig& c) {
      c.InformationUrl = Server->Url(InfoPath());
      c.PublicKey = Pki().SigningPublicPem;
      c.SslConfiguration = Pki().TrustingConfiguration();
      c.RequestDeadlineMs = 2000;
    };
    host.Finished = [&](TUpdateCheckResult) { ++finished; };
  };
  editor.Form->acUpdateCheck()->trigger();
  // trigger returns while the check is still running in the background, which is what makes a
  // second trigger possible.
  ASSERT_TRUE(UpdateCheckRunning());
  editor.Form->acUpdateCheck()->trigger();
  ASSERT_EQ(editor.Prompt->Messages.size(), 1u);
  EXPECT_EQ(editor.Prompt->Messages[0].Text, cMsgCheckRunning);
  EXPECT_EQ(editor.Prompt->Messages[0].Kind, TMessageKind::Information);
  ASSERT_TRUE(WaitUntil([&] { return finished > 0; }, 30000));
  // Two triggers but one end: the second never became a check of its own, and the single request
  // counted below confirms it.
  EXPECT_EQ(finished, 1);
  EXPECT_FALSE(UpdateCheckRunning());
  ASSERT_EQ(editor.Prompt->Messages.size(), 2u);
  EXPECT_EQ(editor.Prompt->Messages[1].Text, cMsgCheckFailed + QStringLiteral("\r\n\r\n") + cMsgServerUnreachable);
  EXPECT_EQ(Server->Requests.count(InfoPath()), 1);
}

TEST_F(UpdateFromEditor, ChecksDownloadsAndAsksToSaveFirst) {
  const QByteArray body = RandomBytes(20000, 11);
  ServeFile(body);
  // Build 9999 and version 99.0 are far above the installed ones, so the offer is sure to appear.
  // The digest is that of the body served above, so the download passes its check.
  Serve(Ini("UPDATE", {"Build=9999", "Version=99.0", QStringLiteral("Url=") + Server->Url(QStringLiteral("/dl/setup.deb")),
                       QStringLiteral("SHA256=") + Sha256Sum(body)}));
  // Runs the whole way twice with a new editor each time. Cancel comes first and must leave no
  // trace; Yes saves, hands the setup on and closes the editor.
  for (TPromptAnswer answer : {TPromptAnswer::Cancel, TPromptAnswer::Yes}) {
    SCOPED_TRACE(int(answer));
    TEditor editor;
    editor.Show();
    ASSERT_TRUE(editor.Form->acUpdateCheck()->isEnabled());
    // Unsaved text is what makes the editor ask before the hand-over; without it there would be no
    // question to answer.
    TypeText(editor.Form->HeaderDBMemo(), QStringLiteral("Kopf"));
    ASSERT_TRUE(editor.Form->Modified());
    editor.Prompt->Answers = {answer};
    bool finished = false;
    TUpdateCheckResult result = ucrNetworkError;
    editor.Form->UpdateCheckSetup = [&](TUpdateCheckHost& host) {
      host.AdjustConfig = [this](TUpdateConfig& c) {
        c.InformationUrl = Server->Url(InfoPath());
        c.PublicKey = Pki().SigningPublicPem;
        c.SslConfiguration = Pki().TrustingConfiguration();
      };
      // Stands in for showing the dialog modally: it starts the download itself, waits for its end
      // and returns the result the dialog would have given.
      host.FormRunner = [](TUpdateForm& form) {
        EXPECT_EQ(form.lblCurrentVersion()->text(), GetExeFileVersion());
        form.btnDownloadClick();
        EXPECT_TRUE(WaitUntil([&] { return !form.Busy(); }));
        return form.result();
      };
      host.Finished = [&](TUpdateCheckResult r) {
        finished = true;
        result = r;
      };
    };
    editor.Form->acUpdateCheck()->trigger();
    ASSERT_TRUE(WaitUntil([&] { return finished; }));
    EXPECT_EQ(result, ucrUpdateAvailable);
    // One question per round, also in the Yes round, where the editor closes afterwards: the
    // closing must not ask again.
    EXPECT_EQ(editor.Prompt->Questions, QStringList{QStringLiteral("Änderungen speichern?")});
    const bool handedOn = !editor.Prompt->OpenedUrls.empty();
    if (answer == TPromptAnswer::Cancel) {
      EXPECT_FALSE(handedOn);
      EXPECT_TRUE(editor.Form->isVisible());
      EXPECT_TRUE(editor.Form->Modified());
      EXPECT_EQ(LoadUpdateRegistryState(cUpdateAppId).NextCheckUtc, 0) << "not started: schedule cleared";
    } else {
      ASSERT_TRUE(handedOn);
      EXPECT_EQ(editor.Prompt->OpenedUrls[0], QUrl::fromLocalFile(DownloadFolder() + QStringLiteral("/setup-9999.deb")));
      EXPECT_TRUE(QFileInfo::exists(editor.ConfigFile())) << "saved before the hand-over";
      EXPECT_FALSE(editor.Form->isVisible()) << "the editor closes afterwards";
      // 604800 s are 7 days. The time is read again after the check, so a difference of up to 2 s
      // is allowed.
      EXPECT_NEAR(double(LoadUpdateRegistryState(cUpdateAppId).NextCheckUtc), double(UnixTimeUtcNow() + 604800), 2.0);
    }
  }
}

}  // namespace
