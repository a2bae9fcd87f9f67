/*
 * Keeps one process-wide settings record and carries it over to the running application as a style
 * and a palette. InitLookAndFeel fills the record inside an update bracket, and the closing
 * EndUpdate calls Apply, which does the visible work. Assigning a field alone changes nothing on
 * screen. The screen test and the loading of Qt's translations stand apart from that record.
 */
#include "app/look_and_feel.h"

#include <QApplication>
#include <QColor>
#include <QStyle>
#include <QStyleFactory>
#include <QTranslator>

namespace orvo {

namespace {
int32_t gInitCount = 0;
}  // namespace

TLookAndFeel& RootLookAndFeel() {
  static TLookAndFeel root;
  return root;
}

TLookAndFeelSwitches& LookAndFeelSwitches() {
  static TLookAndFeelSwitches switches;
  return switches;
}

// Colours set without a group hold for the active, inactive and disabled states alike, so the loop
// that greys disabled text has to come after them.
QPalette LookAndFeelPalette() {
  const QColor window(0xF3, 0xF3, 0xF3);
  const QColor base(0xFF, 0xFF, 0xFF);
  const QColor alternate(0xF7, 0xF9, 0xFC);
  const QColor text(0x1F, 0x1F, 0x1F);
  const QColor button(0xEC, 0xEC, 0xEC);
  const QColor highlight(0x2B, 0x79, 0xD0);
  const QColor disabledText(0x9A, 0x9A, 0x9A);

  QPalette p;
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, alternate);
  p.setColor(QPalette::ToolTipBase, base);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, disabledText);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, button);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, Qt::white);
  p.setColor(QPalette::Highlight, highlight);
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, highlight);
  // Flat: light and shadow shades stay close to the window colour.
  p.setColor(QPalette::Light, base);
  p.setColor(QPalette::Midlight, QColor(0xE6, 0xE6, 0xE6));
  p.setColor(QPalette::Mid, QColor(0xC8, 0xC8, 0xC8));
  p.setColor(QPalette::Dark, QColor(0xB4, 0xB4, 0xB4));
  p.setColor(QPalette::Shadow, QColor(0xA0, 0xA0, 0xA0));
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, disabledText);
  return p;
}

void TLookAndFeel::EndUpdate() {
  // Brackets nest: with a count of 2 the first call leaves 1 and applies nothing, the second
  // reaches 0 and applies. A call without a matching BeginUpdate is ignored, so the count never
  // goes negative.
  if (FUpdateCount > 0 && --FUpdateCount == 0) Apply();
}

void TLookAndFeel::Apply() {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  // Counts the passes that found a widget application, even when the settings then leave style and
  // palette as they are.
  ++FAppliedCount;
  // No native style: the same flat drawing on every desktop.
  if (!NativeStyle)
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(style);
  // The skin's palette, for the whole application (every window, dialog
  // and popup menu takes the application's palette and style).
  if (UseSkins && UseGlobalSkin && SkinName == cLookAndFeelSkinName) QApplication::setPalette(LookAndFeelPalette());
}

// Only assigns; the caller brackets the call or applies afterwards. Of these fields Apply reads
// NativeStyle, UseSkins, UseGlobalSkin and SkinName.
void ApplyLookAndFeelDefaults(TLookAndFeel& lookAndFeel) {
  lookAndFeel.Kind = lfUltraFlat;
  lookAndFeel.NativeStyle = false;
  lookAndFeel.ScrollbarMode = sbmDefault;
  lookAndFeel.ScrollMode = scmDefault;
  lookAndFeel.SkinName = cLookAndFeelSkinName;
  lookAndFeel.RenderMode = rmDefault;
  lookAndFeel.TouchMode = false;
  lookAndFeel.FormCorners = fcDefault;
  lookAndFeel.SkinPaletteName = QStringLiteral("Default");
  lookAndFeel.ShowFormShadow = bDefault;
  lookAndFeel.UseSkins = true;
  lookAndFeel.UseImageSet = imsDefault;
  lookAndFeel.UseSkinsInPopupMenus = true;
  lookAndFeel.UseGlobalSkin = true;
}

void InitLookAndFeel() {
  // The first call sees 0 and goes on, the second sees 1 and returns. The count rises before the
  // work, so a first call that throws is not repeated by a later one.
  if (gInitCount++ > 0) return;
  TLookAndFeelSwitches& switches = LookAndFeelSwitches();
  switches.RestyleMDIChildBorders = false;
  switches.ControllerWaitsForOwnerLoad = true;
  switches.SkinEveryForm = true;
  TLookAndFeel& root = RootLookAndFeel();
  root.BeginUpdate();
  try {
    ApplyLookAndFeelDefaults(root);
  } catch (...) {
    // Without this the count would stay at 1 and later brackets would never get back to 0, so
    // their changes would not be applied.
    root.EndUpdate();
    throw;
  }
  root.EndUpdate();
  switches.SpacingMode = 1;
}

int32_t LookAndFeelInitCount() { return gInitCount; }

void ApplyLookAndFeelDefaults() { InitLookAndFeel(); }

bool HaveScreen() {
  const QString platform = QGuiApplication::platformName();
  // The name is empty as long as no GUI application exists, which has to count as no screen.
  return !platform.isEmpty() && platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

}  // namespace orvo

namespace orvo {

QTranslator* InstallQtTranslations(const QLocale& locale, const QString& folder) {
  if (!QCoreApplication::instance()) return nullptr;
  auto* translator = new QTranslator(QCoreApplication::instance());
  // Loading comes first, and a failed load skips the installation. For a German locale a file such
  // as qtbase_de.qm is found.
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder) ||
      !QCoreApplication::installTranslator(translator)) {
    // Deleting it also takes it off the application's list of children, so a failed attempt leaves
    // nothing behind.
    delete translator;
    return nullptr;
  }
  return translator;
}

}  // namespace orvo
