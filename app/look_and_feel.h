#pragma once
// The global look and feel of both programs. The root look-and-feel record
// holds the fourteen settings the programs were designed with (skin
// "Metropolis", ultra-flat, no native style); applying it to the running
// application gives the style "Fusion" with a flat, light palette for every
// window, dialog, message box and popup menu, none of which needs a setting
// of its own. InitLookAndFeel runs once, right after the application object
// exists and before any window is created.

#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QString>

#include <cstdint>

class QTranslator;

namespace orvo {

// The name of the skin the programs were designed for; kept as a setting.
inline const QString cLookAndFeelSkinName = QStringLiteral("Metropolis");

enum TLookAndFeelKind { lfFlat, lfStandard, lfUltraFlat, lfOffice11 };
enum TScrollbarMode { sbmDefault, sbmClassic, sbmTouch, sbmHybrid };
enum TScrollMode { scmDefault, scmClassic, scmSmooth };
enum TRenderMode { rmDefault, rmGDI, rmGDIPlus, rmDirectX };
enum TFormCorners { fcDefault, fcRounded, fcSquare, fcSmallRounded };
enum TDefaultBoolean { bFalse, bTrue, bDefault };
enum TImageSet { imsDefault, imsClassic, imsModern };

// The root look-and-feel. Changes made between BeginUpdate and the last
// EndUpdate reach the application once, at that EndUpdate.
class TLookAndFeel {
 public:
  TLookAndFeelKind Kind = lfStandard;
  bool NativeStyle = true;
  TScrollbarMode ScrollbarMode = sbmDefault;
  TScrollMode ScrollMode = scmDefault;
  QString SkinName;
  TRenderMode RenderMode = rmDefault;
  bool TouchMode = false;
  TFormCorners FormCorners = fcDefault;
  QString SkinPaletteName;
  TDefaultBoolean ShowFormShadow = bDefault;
  bool UseSkins = false;
  TImageSet UseImageSet = imsDefault;
  bool UseSkinsInPopupMenus = false;
  bool UseGlobalSkin = false;

  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  int32_t UpdateCount() const { return FUpdateCount; }
  // How often the settings reached the application.
  int32_t AppliedCount() const { return FAppliedCount; }
  // Makes the running widget application look as the settings say; does
  // nothing without one.
  void Apply();

 private:
  int32_t FUpdateCount = 0;
  int32_t FAppliedCount = 0;
};

// The global switches set before the root look-and-feel is touched.
struct TLookAndFeelSwitches {
  bool RestyleMDIChildBorders = true;      // the system border of MDI child forms
  bool ControllerWaitsForOwnerLoad = false;
  bool SkinEveryForm = false;              // also where no skin controller is placed
  int32_t SpacingMode = 0;                 // 1: the standard control and form margins
};

TLookAndFeel& RootLookAndFeel();
TLookAndFeelSwitches& LookAndFeelSwitches();

// The flat light palette of the "Metropolis" skin.
QPalette LookAndFeelPalette();

// Assigns the fourteen settings to the look-and-feel, in their order.
void ApplyLookAndFeelDefaults(TLookAndFeel& lookAndFeel);

// Once per process (later calls only count): the switches, then the
// defaults on the root look-and-feel inside BeginUpdate/EndUpdate (EndUpdate
// also when they raise), then the spacing mode. Applies to the running
// application.
void InitLookAndFeel();
// How many times InitLookAndFeel was called.
int32_t LookAndFeelInitCount();

// The programs' start-up call: InitLookAndFeel.
void ApplyLookAndFeelDefaults();

// Whether the windows are shown to a user: false on the platforms without a
// screen ("offscreen", "minimal") and without a GUI application. Window
// places are remembered only when they are.
bool HaveScreen();

// Installs Qt's own translations (qtbase_*.qm) for the locale from the
// folder, so that Qt's dialogs and standard buttons speak the user's
// language; the program's own texts are not touched. The translator
// belongs to the application. nullptr (and English) when the folder holds
// no translation for the locale, as without the translations package.
QTranslator* InstallQtTranslations(const QLocale& locale = QLocale(),
                                   const QString& folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath));

}  // namespace orvo
