#pragma once
// What the viewer's dialogs share: the look they take from the viewer
// (DialogsLookAndFeel) and the list of their shown items, which a host such
// as the test program reads when a dialog opens.

#include <QPalette>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

namespace pdf {

// The look of the viewer's dialogs: the palette of its master (the viewer)
// unless one of its own was set. Assigning copies the values.
class TFolivexerDialogsLookAndFeel {
 public:
  void SetMaster(const QWidget* master) { FMaster = master; }
  const QWidget* Master() const { return FMaster.data(); }
  QPalette Palette() const;
  void SetPalette(const QPalette& value) { FPalette = value; }
  // Back to the master's palette.
  void Reset() { FPalette.reset(); }
  void Assign(const TFolivexerDialogsLookAndFeel& source) { FPalette = source.FPalette; }
  // The palette (and the master's font) to the dialog and its controls.
  void Apply(QWidget& dialog) const;

 private:
  QPointer<const QWidget> FMaster;
  std::optional<QPalette> FPalette;
};

// A dialog of the viewer lists what it shows: pairs of an item's caption (as
// shown, without "&") and its full text (before any eliding; an edit that
// takes a password lists an empty text), in the dialog's order.
class IFolivexerDialogItems {
 public:
  virtual ~IFolivexerDialogItems() = default;
  virtual QString DialogTitle() const = 0;
  virtual std::vector<std::pair<QString, QString>> DialogItems() const = 0;
};

// A caption without its accelerator marks ("&&" stays one "&").
QString FolivexerStripAccelerator(const QString& caption);

}  // namespace pdf
