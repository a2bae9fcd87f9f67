/*
 * Turns a parsed operator into an object that can be both run and written back. The factory looks
 * the operator name up in its map and calls the creator found there, which receives the operand
 * stack and the resources. Constructors take what they need off the stack, so after that a command
 * depends only on its own fields. Execute and Write are const and get the interpreter or the
 * writer as an argument, so one command can be run and written repeatedly. Family bases hold the
 * operands and the Write they share, while leaf classes supply the operator name and Execute.
 * Group commands hold a nested command list, which makes a page's commands a tree.
 */
#pragma once
// The content-stream operators: one command class per operator, built from
// the operands on the parser's stack, executed by calls on the interpreter
// interface, and written back as content-stream text; and the factory that
// maps operator names to the classes.
//
// Operands are popped from the top, so the last operand of the stream comes
// first. Missing or mistyped operands read as 0, empty text or nil.

#include "pdf/core/pdf_companions.h"
#include "pdf/document/pdf_content_command.h"
#include "pdf/document/pdf_graphics_state.h"
#include "pdf/document/pdf_xobject.h"

#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace pdf {

using TPDFCommandCreator = TPDFRef<TPDFCustomCommand> (*)(TPDFCommandOperandStack& operands, TPDFResources* resources);

// --- Families ------------------------------------------------------------------------

// Commands whose operand is a resource name.
class TPDFCustomNamedCommand : public TPDFCustomCommand {
 public:
  const std::string& Name() const { return FName; }
  // The name under which the resource is written.
  virtual std::string MapResourceName(const IPDFWriterContext& context, const std::string& name) const;
  // Says which kind of resource the name refers to. The same name may exist in several categories,
  // for example a font and an XObject both called R1, so the name alone does not identify the
  // resource.
  virtual TPDFResourceCategory ResourceCategory() const = 0;

 protected:
  // Takes the context because MapResourceName needs it: the name that ends up in the output can
  // differ from the one that was read.
  void WriteName(TPDFWriter& writer, const IPDFWriterContext& context) const;
  // The name as the command holds it. Mapping is const and returns a new string, so this one stays
  // unchanged and the command can be written again under another context.
  std::string FName;
};

// An operator the factory does not know: it keeps its name and the operands
// it found (the whole stack, in stream order) and writes both back.
class TPDFUnknownCommand : public TPDFCustomNamedCommand {
 public:
  TPDFUnknownCommand(TPDFCommandOperandStack& operands, TPDFResources* resources);
  // Builds the command without a stack. The operands must be given in stream order, since that is
  // the order in which they are kept.
  TPDFUnknownCommand(std::string name, std::vector<TPDFRef<TPDFBase>> operands)
      : FOperands(std::move(operands)) {
    // Assigned in the body because the member belongs to the base, which has no constructor that
    // takes a name.
    FName = std::move(name);
  }
  std::string GetName() const override { return FName; }
  // Here the name is an operator, not a resource. It must come back unchanged, because mapping it
  // like a resource name would put a different operator into the stream.
  std::string MapResourceName(const IPDFWriterContext&, const std::string& name) const override { return name; }
  // Needed because the base declares it pure virtual. The MapResourceName of this class ignores
  // the category, so the value does not affect the name written.
  TPDFResourceCategory ResourceCategory() const override { return TPDFResourceCategory::rcXObject; }
  void Execute(IPDFCommandInterpreter& interpreter) const override;
  void Write(TPDFWriter& writer, const IPDFWriterContext& context, TPDFResources* resources) const override;
  const std::vector<TPDFRef<TPDFBase>>& Operands() const { return FOperands; }

 private:
  // Counted references, so the operands stay alive after the parser's stack has been emptied for
  // the next operator.
  std::vector<TPDFRef<TPDFBase>> FOperands;
};

// Holds what cs and CS share: the name, the colour space and the writing. Only the operator name
// and Execute differ between the two derived classes.
class TPDFSetColorSpaceCommand : public TPDFCustomNamedCommand {
 public:
  TPDFSetColorSpaceCommand(TPDFCommandOperandStack& operands, TPDFResources* resources);
  // A borrowed pointer that can be null. The command holds the reference, so a caller that wants
  // to keep the object longer must take its own.
  TPDFReferencedObject* ColorSpace() const { return FColorSpace.Get(); }
  TPDFResourceCategory ResourceCategory() const override { return TPDFResourceCategory::rcColorSpace; }
  void Write(TPDFWriter& writer, const IPDFWriterContext& context, TPDFResources* resources) const override;

 protected:
  TPDFRef<TPDFReferencedObject> FColorSpace;
};

// PDF keeps one colour space for filling and another for stroking. This class is for the filling
// one, and its inherited constructor has the same parameters as a TPDFCommandCreator.
class TPDFSetColorSpaceForNonStrokingOperationsCommand : public TPDFSetColorSpaceCommand {
 public:
  using TPDFSetColorSpaceCommand::TPDFSetColorSpaceCommand;
  std::string GetName() const override { return "cs"; }
  void Execute(IPDFCommandInterpreter& interpreter) const override;
};

// The stroking counterpart of cs. Since Write is inherited, GetName is what makes the output say
// CS instead of cs.
class TPDFSetColorSpaceForStrokingOperationsCommand : public TPDFSetColorSpaceCommand {
 public:
  using TPDFSetColorSpaceCommand::TPDFSetColorSpaceCommand;
  std::string GetName() const override { return "CS"; }
  void Execute(IPDFCommandInterpreter& interpreter) const override;
};

class TPDFSetGraphicsStateParametersCommand : public TPDFCustomNamedCommand {
 public:
  TPDFSetGraphicsStateParametersCommand(TPDFCommandOperandStack& operands, TPDFResources* resources);
  // Starts from a parameters object instead of a name. FName stays empty on this path, so code
  // that reads Name() must not expect a resource name here.
  explicit TPDFSetGraphicsStateParametersCommand(TPDFGraphicsStateParameters* parameters) : FParameters(parameters) {}
  std::string GetName() const override { return "gs"; }
  TPDFResourceCategory ResourceCategory() const override { return TPDFResourceCategory::rcExtGState; }
  // The argument is the common base type, so an implementation has to establish that the other
  // command is also a gs before it compares parameters.
  bool IsSameOperands(const TPDFCustomCommand* other) const override;
  void Execute(IPDFCommandInterpreter& interpreter) const override;
  void Write(TPDFWriter& writer, const IPDFWriterContext& context, TPDFResources* resources) const override;
  TPDFGraphicsStateParameters* GetGraphicsStateParameters() const override { return FParameters.Get(); }

 private:
  TPDFRef<TPDFGraphicsStateParameters> FParameters;
};

class TPDFPaintXObjectCommand : public TPDFCustomNamedCommand {
 public:
  TPDFPaintXObjectCommand(TPDFCommandOperandStack& operands, TPDFResources* resources);
  std::string GetName() const override { return "Do"; }
  TPDFResourceCategory ResourceCategory() const override { return TPDFResourceCategory::rcXObject; }
  void Execute(IPDFCommandInterpreter& interpreter) const override;
  void Write(TPDFWriter& writer, const IPDFWriterContext& context, TPDFResources* resources) const override;
  TPDFXForm* GetXForm() const override;
  TPDFXObject* XObject() const { return FXObject; }
  TPDFResources* Resources() const { return FResources; }

 protected:
  // Lets a derived class begin without popping the stack or looking up a name. Both pointers below
  // then start out null.
  TPDFPaintXObjectCommand() = default;
  // Not counted, like FXObject: the command does not keep the resources alive, so they have to
  // outlive it.
  TPDFResources* FResources = nullptr;
  // The repository keeps the XObjects it read for its lifetime; a counted
  // reference here would make a form that draws itself (or a form cycle)
  // hold itself through its own commands.
  TPDFXObject* FXObject = nullptr;
};

// An inline image (BI ... ID ... EI), made by the parser.
class TPDFPaintImageCommand : public TPDFPaintXObjectCommand {
 public:
  // `dictionary` as read (short or long keys), `expanded` with long keys
  // and names; `stream` holds the data and the expanded dictionary.
  TPDFPaintImageCommand(TPDFRef<TPDFDictionary> dictionary, TPDFRef<TPDFDictionary> expanded,
                        TPDFRef<TPDFStream> stream, TPDFRef<TPDFDocumentImage> image, std::string colorSpaceName);
  std::string GetName() const override { return "BI"; }
  void Execute(IPDFCommandInterpreter& interpreter) const override;
  void Write(TPDFWriter& writer, const IPDFWriterContext& context, TPDFResources* resources) const override;
  // An inline image is never a form, so code that descends into forms through GetXForm stops here.
  TPDFXForm* GetXForm() const override { return nullptr; }
  TPDFDictionary* Dictionary() const { return FDictionary.Get(); }
  TPDFDictionary* ExpandedDictionary() const { return FExpanded.Get(); }
  // A span does not own its bytes. Copy them if they are needed after the command is gone.
  std::span<const uint8_t> Data() const;
  TPDFDocumentImage* Image() const { return FImage.Get(); }
  const std::string& ColorSpaceName() const { return FColorSpaceName; }

 private:
  // The two dictionaries describe the same image, with keys as read and with long keys. Code that
  // looks up a long key such as Width must use the expanded one, because this one may hold W
  // instead.
  TPDFRef<TPDFDictionary> FDictionary;
  TPDFRef<TPDFDictionary> FExpanded;
  TPDFRef<TPDFStream> FStream;
  // Counted, unlike the XObject pointer in the base class: an inline image belongs to its command
  // and is not found through a resource name.
  TPDFRef<TPDFDocumentImage> FImage;
  std::string FColorSpaceName;
};

class TPDFPaintShadingPatternCommand : public TPDFCustomNamedCommand {
 public:
  TPDFPaintShadingPatternCommand(TPDFCommandOperandStack& operands, TPDFResources* resources);
  std::string GetName() const override { return "sh"; }
  TPDFResourceCategory ResourceCategory() const override { return TPDFResourceCategory::rcShading; }
  void Execute(IPDFCommandInterpreter& interpreter) const override;
  void Write(TPDFWriter& writer, const IPDFWriterContext& context, TPDFResources* resources) const override;
  TPDFReferencedObject* GetShading() const override { return FShading.Get(); }

 private:
  // A counted reference, so the shading stays valid for as long as the command does.
  TPDFRef<TPDFReferencedObject> FShading;
};

// --- Text ---------------------------------------------------------------------------------

class TPDFSetTextFontCommand : public TPDFCustomCommand, public IPDFTextFontCommand {
 public:
  // In the stream the font name comes before the size, as in `/F1 12 Tf`, so the size is on top of
  // the stack and has to be popped first.
  TPDFSetTextFontCommand(TPDFCommandOperandStack& operands, TPDFResources* resources);
  TPDFSetTextFontCommand(TPDFReferencedObject* font, double fontSize);
  std::string GetName() const override { return "Tf"; }
  void Execute(IPDFCommandInterpreter& interpreter) const override;
  void Write(TPDFWriter& writer, const IPDFWriterContext& context, TPDFResources* resources) const override;
  TPDFReferencedObject* Font() const override { return FFont.Get(); }
  double FontSize() const override { return FFontSize; }
  const std::string& FontName() const override { return FFontName; }

 private:
  // The font object and FFontName are separate fields: one is what Execute can use, the other is
  // the resource name. A new constructor has to consider both.
  TPDFRef<TPDFReferencedObject> FFont;
  double FFontSize = 0;
  std::string FFontName;
};

class TPDFBeginTextCommand : public TPDFCustomCommand {
 public:
  TPDFBeginTextCommand() = default;
  // Ignores the stack and leaves whatever is on it in place. The parameters exist only so that the
  // factory can create this class like the others.
  TPDFBeginTextCommand(TPDFCommandOperandStack&, TPDFResources*) {}
  std::string GetName() const override { return "BT"; }
  void Execute(IPDFCommandInterpreter& interpreter) const override;
  void Write(TPDFWriter& writer, const IPDFWriterContext&, TPDFResources*) const override { WriteCommandName(writer); }
};

class TPDFShowTextCommand : public TPDFCustomCommand {
 public:
  TPDFShowTextCommand(TPDFCommandOperandStack& operands, TPDFResources* resources);
  // Takes raw bytes, not characters. What a byte or a pair of bytes stands for depends on the font
  // in force when the text is shown.
  explicit TPDFShowTextCommand(std::vector<uint8_t> text) : FText(std::move(text)) {}
  std::string GetName() const override { return "Tj"; }
  void Execute(IPDFCommandInterpreter& interpreter) const override;
  void Write(TPDFWriter& writer, const IPDFWriterContext& context, TPDFResources* resources) const override;
  const std::vector<uint8_t>& Text() const { return FText; }

 protected:
  // For derived classes that have more operands than the text and fill FText in their own
  // constructor.
  TPDFShowTextCommand() = default;
  std::vector<uint8_t> FText;
};

// Has the same operand as Tj, so construction and Write are inherited. The step to the next line
// happens only in Execute and is not stored anywhere.
class TPDFShowTextOnNextLine : public TPDFShowTextCommand {
 public:
  using TPDFShowTextCommand::TPDFShowTextCommand;
  std::string GetName() const override { return "'"; }
  void Execute(IPDFCommandInterpreter& interpreter) const override;
};

class TPDFShowTextOnNextLineWithSpacingCommand : public TPDFShowTextCommand {
 public:
  // PDF puts the word spacing first, then the character spacing, then the text. In `2 0.5 (ab) "`
  // the word spacing is 2 and the character spacing 0.5, and popping meets them in the reverse
  // order: text, 0.5, 2.
  TPDFShowTextOnNextLineWithSpacingCommand(TPDFCommandOperandStack& operands, TPDFResources* resources);
  std::string GetName() const override { return "\""; }
  void Execute(IPDFCommandInterpreter& interpreter) const override;
  // The inherited Write knows only the text, so the two spacings need this override; without it
  // they would be lost on writing.
  void Write(TPDFWriter& writer, const IPDFWriterContext& context, TPDFResources* resources) const override;

 private:
  // The fields stand in the opposite order to the operands in the stream, which matters when the
  // constructor or Write is changed.
  double FCharacterSpacing = 0;
  double FWordSpacing = 0;
};

class TPDFShowTextWithGlyphPositioningCommand : public TPDFCustomCommand {
 public:
  TPDFShowTextWithGlyphPositioningCommand(TPDFCommandOperandStack& operands, TPDFResources* resources);
  // Stores both vectors without comparing their lengths. The caller must pass one more offset than
  // there are bytes, so text of 3 bytes needs 4 offsets.
  TPDFShowTextWithGlyphPositioningCommand(std::vector<uint8_t> text, std::vector<double> offsets)
      : FText(std::move(text)), FOffsets(std::move(offsets)) {}
  std::string GetName() const override { return "TJ"; }
  void Execute(IPDFCommandInterpreter& interpreter) const override;
  void Write(TPDFWriter& writer, const IPDFWriterContext& context, TPDFResources* resources) const override;
  const std::vector<uint8_t>& Text() const { return FText; }
  // One entry per byte (the adjustment in front of it) and one after the text.
  const std::vector<double>& Offsets() const { return FOffsets; }

 private:
  std::vector<uint8_t> FText;
  // For `[(AB) -120 (C)] TJ` the text is ABC and the offsets are 0, 0, -120, 0: nothing in front
  // of A and B, -120 in front of C, and nothing after the text. The strings' borders are not kept.
  std::vector<double> FOffsets;
};

class TPDFStartTextLineCommand : public TPDFCustomCommand {
 public:
  TPDFStartTextLineCommand() = default;
  TPDFStartTextLineCommand(TPDFCommandOperandStack&, TPDFResources*) {}
  std::string GetName() const override { return "T*"; }
  void Execute(IPDFCommandInterpreter& interpreter) const override;
  void Write(TPDFWriter& writer, const IPDFWriterContext&, TPDFResources*) const override { WriteCommandName(writer); }
};

// Derives from the T* command but has an operand, so both Write and Execute are overridden; the
// inherited Write would give the operator without its two numbers.
class TPDFStartTextLineWithOffsetsCommand : public TPDFStartTextLineCommand {
 public:
  TPDFStartTextLineWithOffsetsCommand(TPDFCommandOperandStack& operands, TPDFResources* resources);
  std::string GetName() const override { return "Td"; }
  void Execute(IPDFCommandInterpreter& interpreter) const override;
  void Write(TPDFWriter& writer, const IPDFWriterContext&, TPDFResources*) const override {
    WritePointCommand(writer, FOffset);
  }
  TPointF Offset() const { return FOffset; }

 protected:
  TPointF FOffset;
};

// Stores and writes the same two numbers as Td. In PDF, TD also sets the leading to the negated
// vertical offset, so `0 -14 TD` makes the leading 14 and a later T* moves down by the same
// amount.
class TPDFStartTextLineWithOffsetsAndLeadingCommand : public TPDFStartTextLineWithOffsetsCommand {
 public:
  using TPDFStartTextLineWithOffsetsCommand::TPDFStartTextLineWithOffsetsCommand;
  std::string GetName() const override { return "TD"; }
  void Execute(IPDFCommandInterpreter& interpreter) const override;
};

// Commands of one number that call one interpreter operation.
class TPDFCustomNumberCommand : public TPDFCustomCommand {
 public:
  // Takes only the top operand; anything below it stays on the stack.
  TPDFCustomNumberCommand(TPDFCommandOperandStack& operands, TPDFResources*) : FValue(operands.PopAsSingle()) {}
  explicit TPDFCustomNumberCommand(double value) : FValue(value) {}
  void Write(TPDFWriter& writer, const IPDFWriterContext&, TPDFResources*) const override {
    WriteDouble(writer, FValue);
    WriteCommandName(writer);
  }
  double Value() const { return FValue; }

 protected:
  double FValue = 0;
};

// Declares a leaf class that differs from its base only in operator name and Execute. Execute is
// only declared, so each use needs its own definition in a source file or the link fails. The
// expansion already ends in a semicolon, so uses are written without one.
#define PDF_NUMBER_COMMAND(TClass, TBase, op)                           \
  class TClass : public TBase {                                          \
   public:                                                               \
    using TBase::TBase;                                                  \
    std::string GetName() const override { return op; }                  \
    void Execute(IPDFCommandInterpreter& interpreter) const override;    \
  };

// In this list Tw derives from the Tc class, so a dynamic_cast to TPDFSetCharacterSpacingCommand
// also succeeds for a word spacing command. Code that must tell them apart should test for the Tw
// class first or compare GetName.
PDF_NUMBER_COMMAND(TPDFSetTextLeadingCommand, TPDFCustomNumberCommand, "TL")
PDF_NUMBER_COMMAND(TPDFSetTextRiseCommand, TPDFCustomNumberCommand, "Ts")
PDF_NUMBER_COMMAND(TPDFSetTextHorizontalScalingCommand, TPDFCustomNumberCommand, "Tz")
PDF_NUMBER_COMMAND(TPDFSetCharacterSpacingCommand, TPDFCustomNumberCommand, "Tc")
PDF_NUMBER_COMMAND(TPDFSetWordSpacingCommand, TPDFSetCharacterSpacingCommand, "Tw")
PDF_NUMBER_COMMAND(TPDFSetMiterLimitCommand, TPDFCustomNumberCommand, "M")

class TPDFSetLineWidthCommand : public TPDFCustomNumberCommand {
 public:
  using TPDFCustomNumberCommand::TPDFCustomNumberCommand;
  std::string GetName() const override { return "w"; }
  void Execute(IPDFCommandInterpreter& interpreter) const override;
  // Compares by value with a command passed as the common base, so the other one's class has to be
  // checked before its width is read.
  bool IsSameOperands(const TPDFCustomCommand* other) const override;
};

// Does not inherit the base constructors, so a value can enter only through the clamping one.
// Since the inherited Write uses the stored value, `250 i` is written back as `100 i` and `-5 i`
// as `0 i`.
class TPDFSetFlatnessToleranceCommand : public TPDFCustomNumberCommand {
 public:
  // Clamped to 0..100.
  TPDFSetFlatnessToleranceCommand(TPDFCommandOperandStack& operands, TPDFResources* resources);
  std::string GetName() const override { return "i"; }
  void Execute(IPDFCommandInterpreter& interpreter) const override;
};

class TPDFSetCharWidthCommand : public TPDFCustomCommand {
 public:
  TPDFSetCharWidthCommand(TPDFCommandOperandStack& operands, TPDFResources* resources);
  std::string GetName() const override { return "d0"; }
  // The width describes the glyph and paints nothing, so there is nothing to run. The d1 class
  // inherits this empty body; consumers read the width from the command itself.
  void Execute(IPDFCommandInterpreter&) const override {}
  void Write(TPDFWriter& writer, const IPDFWriterContext& context, TPDFResources* resources) const override;
  double Width() const { return FWidth; }

 protected:
  // Needed by d1. A base constructor runs before the derived body, so the popping one would take
  // its operands while the box of d1 is still on top of the stack.
  TPDFSetCharWidthCommand() = default;
  double FWidth = 0;
};

class TPDFSetCacheDeviceCommand : public TPDFSetCharWidthCommand {
 public:
  // The stream order is two width numbers and then four for the box, so the box has to come off
  // the stack before the widths.
  TPDFSetCacheDeviceCommand(TPDFCommandOperandStack& operands, TPDFResources* resources);
  std::string GetName() const override { return "d1"; }
  void Write(TPDFWriter& writer, const IPDFWriterContext& context, TPDFResources* resources) const override;
  const TPDFRectangle& BoundingBox() const { return FBoundingBox; }

 private:
  TPDFRectangle FBoundingBox;
};

class TPDFCustomMatrixCommand : public TPDFCustomCommand {
 public:
  // Six numbers, the last first.
  TPDFCustomMatrixCommand(TPDFCommandOperandStack& operands, TPDFResources* resources);
  // Stores the matrix as given, for commands that are built in code and not parsed.
  explicit TPDFCustomMatrixCommand(const TPDFTransformationMatrix& matrix) : FMatrix(matrix) {}
  void Write(TPDFWriter& writer, const IPDFWriterContext& context, TPDFResources* resources) const override;
  const TPDFTransformationMatrix& Matrix() const { return FMatrix; }

 protected:
  TPDFTransformationMatrix FMatrix;
};

// By PDF's rules Tm replaces the text matrix and does not multiply it with the previous one. It
// shares only its operands and writing with cm.
class TPDFSetTextMatrixCommand : public TPDFCustomMatrixCommand {
 public:
  using TPDFCustomMatrixCommand::TPDFCustomMatrixCommand;
  std::string GetName() const override { return "Tm"; }
  void Execute(IPDFCommandInterpreter& interpreter) const override;
};

// By PDF's rules cm multiplies its matrix into the current one, so the order of several cm
// commands matters, and the effect lasts until the graphics state is restored.
class TPDFModifyTransformationMatrixCommand : public TPDFCustomMatrixCommand {
 public:
  using TPDFCustomMatrixCommand::TPDFCustomMatrixCommand;
  std::string GetName() const override { return "cm"; }
  void Execute(IPDFCommandInterpreter& interpreter) const override;
};

class TPDFSetTextRenderingModeCommand : public TPDFCustomCommand {
 public:
  TPDFSetTextRenderingModeCommand(TPDFCommandOperandStack& operands, TPDFResources* resources);
  std::string GetName() const override { return "Tr"; }
  void Execute(IPDFCommandInterpreter& interpreter) const override;
  void Write(TPDFWriter& writer, const IPDFWriterContext&, TPDFResources*) const override {
    // Writes the integer and not the enum, so the output does not depend on how the enum's values
    // are numbered.
    WriteIntegerCommand(writer, FModeValue);
  }
  TPDFTextRenderingMode Mode() const { return FMode; }

 private:
  // The mode is held twice, as this enum for Mode() and as the integer below for writing. Set both
  // together, or the command will run in one mode and be written with another.
  TPDFTextRenderingMode FMode = TPDFTextRenderingMode::trmFill;
  int32_t FModeValue = 0;
};

// --- Colour ---------------------------------------------------------------------------------

class TPDFSetColorCommand : public TPDFCustomCommand {
 public:
  // Every operand on the stack, in stream order.
  TPDFSetColorCommand(TPDFCommandOperandStack& operands, TPDFResources* resources);
  void Write(TPDFWriter& writer, const IPDFWriterContext& context, TPDFResources* resources) const override;
  // Separated from Write so that a derived class can add operands, such as a pattern name, without
  // repeating the rest.
  virtual void WriteOperands(TPDFWriter& writer, const IPDFWriterContext& context) const;
  const std::vector<double>& Components() const { return FComponents; }
  const TPDFColor& Color() const { return FColor; }

 protected:
  // For scn and SCN, where a pattern name may lie on top of the numbers. It has to be removed
  // first, and the popping constructor of this class would take it together with the components.
  TPDFSetColorCommand() = default;
  // The plain numbers in stream order, next to the colour object below. A constructor that changes
  // one has to keep the other in step.
  std::vector<double> FComponents;
  TPDFColor FColor;
};

// Expands to the same members as PDF_NUMBER_COMMAND and likewise needs a separate definition of
// Execute for each class.
#define PDF_COLOR_COMMAND(TClass, TBase, op)                            \
  class TClass : public TBase {                                          \
   public:                                                               \
    using TBase::TBase;                                                  \
    std::string GetName() const override { return op; }                  \
    void Execute(IPDFCommandInterpreter& interpreter) const override;    \
  };

// Lower-case colour operators set the filling colour and upper-case ones the stroking colour. The
// same pairing holds for scn, rg, k and g further down.
PDF_COLOR_COMMAND(TPDFSetColorForNonStrokingOperationsCommand, TPDFSetColorCommand, "sc")
PDF_COLOR_COMMAND(TPDFSetColorForStrokingOperationsCommand, TPDFSetColorCommand, "SC")

class TPDFSetColorAdvancedCommand : public TPDFSetColorCommand {
 public:
  // In `0.2 0.4 /P1 scn` the name is the last operand and so the first one popped. What remains
  // below it are the components 0.2 and 0.4.
  TPDFSetColorAdvancedCommand(TPDFCommandOperandStack& operands, TPDFResources* resources);
  // Overridden because the base deals only with the components; a pattern name has to follow them
  // in the output.
  void WriteOperands(TPDFWriter& writer, const IPDFWriterContext& context) const override;
  const std::string& PatternName() const { return FPatternName; }
  bool HasPatternName() const { return FHasPatternName; }

 protected:
  std::string FPatternName;
  // A separate flag, because an empty name is legal in PDF and cannot stand for the absence of
  // one.
  bool FHasPatternName = false;
  // The pattern the resources hold, linked as the colour links it: a
  // counted hold would keep a tiling pattern whose cell names it for ever.
  const TPDFReferencedObject* FPattern = nullptr;
};

PDF_COLOR_COMMAND(TPDFSetColorAdvancedForNonStrokingOperationsCommand, TPDFSetColorAdvancedCommand, "scn")
PDF_COLOR_COMMAND(TPDFSetColorAdvancedForStrokingOperationsCommand, TPDFSetColorAdvancedCommand, "SCN")

class TPDFSetRGBColorSpaceCustomCommand : public TPDFSetColorCommand {
 public:
  using TPDFSetColorCommand::TPDFSetColorCommand;
  // The three accessors return 0 for components that were not given. With `0.5 0.25 rg` the
  // results are 0.5, 0.25 and 0; components past the third are not reported here.
  double R() const { return FComponents.size() > 0 ? FComponents[0] : 0; }
  double G() const { return FComponents.size() > 1 ? FComponents[1] : 0; }
  double B() const { return FComponents.size() > 2 ? FComponents[2] : 0; }
};

// The CMYK classes derive directly from TPDFSetColorCommand and have no accessors by colour, so
// their four values are read through Components().
PDF_COLOR_COMMAND(TPDFSetRGBColorSpaceForNonStrokingOperationsCommand, TPDFSetRGBColorSpaceCustomCommand, "rg")
PDF_COLOR_COMMAND(TPDFSetRGBColorSpaceForStrokingOperationsCommand, TPDFSetRGBColorSpaceCustomCommand, "RG")
PDF_COLOR_COMMAND(TPDFSetCMYKColorSpaceForNonStrokingOperationsCommand, TPDFSetColorCommand, "k")
PDF_COLOR_COMMAND(TPDFSetCMYKColorSpaceForStrokingOperationsCommand, TPDFSetColorCommand, "K")

class TPDFSetGrayColorSpaceCommand : public TPDFCustomCommand {
 public:
  // Clamped to 0..1.
  TPDFSetGrayColorSpaceCommand(TPDFCommandOperandStack& operands, TPDFResources* resources);
  // Writes the clamped value: `1.5 g` comes back as `1 g`.
  void Write(TPDFWriter& writer, const IPDFWriterContext&, TPDFResources*) const override {
    WriteDouble(writer, FGray);
    WriteCommandName(writer);
  }
  double Gray() const { return FGray; }

 protected:
  // A single number instead of a component list. The class is not a TPDFSetColorCommand, so code
  // that collects colour commands by that type has to handle g and G separately.
  double FGray = 0;
};

PDF_COLOR_COMMAND(TPDFSetGrayColorSpaceForNonStrokingOperationsCommand, TPDFSetGrayColorSpaceCommand, "g")
PDF_COLOR_COMMAND(TPDFSetGrayColorSpaceForStrokingOperationsCommand, TPDFSetGrayColorSpaceCommand, "G")

// --- Paths -------------------------------------------------------------------------------------

class TPDFCustomModifyClippingPathCommand : public TPDFCustomCommand {
 public:
  TPDFCustomModifyClippingPathCommand() = default;
  TPDFCustomModifyClippingPathCommand(TPDFCommandOperandStack&, TPDFResources*) {}
  // W and W* share one Execute, so this virtual is how the rule reaches it. The default false
  // means even-odd, which is why the W* class does not override it.
  virtual bool IsNonzeroWindingRule() const { return false; }
  // In PDF the clip takes effect only after the next path-painting operator. In `W n` the path
  // therefore clips what follows without being painted itself.
  void Execute(IPDFCommandInterpreter& interpreter) const override;
  void Write(TPDFWriter& writer, const IPDFWriterContext&, TPDFResources*) const override { WriteCommandName(writer); }
};

class TPDFModifyClippingPathUsingNonzeroWindingNumberRuleCommand : public TPDFCustomModifyClippingPathCommand {
 public:
  using TPDFCustomModifyClippingPathCommand::TPDFCustomModifyClippingPathCommand;
  std::string GetName() const override { return "W"; }
  bool IsNonzeroWindingRule() const override { return true; }
};

class TPDFModifyClippingPathUsingEvenOddRuleCommand : public TPDFCustomModifyClippingPathCommand {
 public:
  using TPDFCustomModifyClippingPathCommand::TPDFCustomModifyClippingPathCommand;
  std::string GetName() const override { return "W*"; }
};

class TPDFCustomPathCommand : public TPDFCustomCommand {
 public:
  // The vertical coordinate is on top of the stack: for `10 20 m` the 20 is popped before the 10,
  // and the point is (10, 20).
  TPDFCustomPathCommand(TPDFCommandOperandStack& operands, TPDFResources* resources);
  explicit TPDFCustomPathCommand(TPointF point) : FPoint(point) {}
  void Write(TPDFWriter& writer, const IPDFWriterContext&, TPDFResources*) const override {
    WritePointCommand(writer, FPoint);
  }
  TPointF Point() const { return FPoint; }

 protected:
  // For the rectangle, whose size lies above its corner on the stack. The popping constructor
  // would run first and take the width and height for the point.
  TPDFCustomPathCommand() = default;
  TPointF FPoint;
};

// The macro fits here although the operand is a point, because it only inherits constructors and
// declares GetName and Execute. Write comes from TPDFCustomPathCommand.
PDF_NUMBER_COMMAND(TPDFAppendLineSegmentCommand, TPDFCustomPathCommand, "l")
PDF_NUMBER_COMMAND(TPDFBeginPathCommand, TPDFCustomPathCommand, "m")

class TPDFAppendRectangleCommand : public TPDFCustomPathCommand {
 public:
  TPDFAppendRectangleCommand(TPDFCommandOperandStack& operands, TPDFResources* resources);
  // The size is stored unchanged, so a negative width or height is kept: with x 10 and width -4
  // the rectangle extends from 10 to 6.
  TPDFAppendRectangleCommand(float x, float y, float width, float height)
      : TPDFCustomPathCommand(TPointF(x, y)), FSize{width, height} {}
  std::string GetName() const override { return "re"; }
  void Execute(IPDFCommandInterpreter& interpreter) const override;
  // The inherited Write covers only the corner, while re needs four numbers in front of the
  // operator.
  void Write(TPDFWriter& writer, const IPDFWriterContext& context, TPDFResources* resources) const override;
  TSizeF Size() const { return FSize; }

 private:
  TSizeF FSize;
};

class TPDFClosePathCommand : public TPDFCustomCommand {
 public:
  TPDFClosePathCommand() = default;
  TPDFClosePathCommand(TPDFCommandOperandStack&, TPDFResources*) {}
  std::string GetName() const override { return "h"; }
  void Execute(IPDFCommandInterpreter& interpreter) const override;
  void Write(TPDFWriter& writer, const IPDFWriterContext&, TPDFResources*) const override { WriteCommandName(writer); }
};

class TPDFCustomAppendBezierCurveCommand : public TPDFCustomCommand {
 public:
  void Write(TPDFWriter& writer, const IPDFWriterContext& context, TPDFResources* resources) const override;
  // The part of Write that varies. The two-point curves use this version, and the c command
  // overrides it because it has a third point.
  virtual void WritePoints(TPDFWriter& writer) const;
  TPointF P1() const { return FP1; }
  TPointF P2() const { return FP2; }

 protected:
  // The role of the two points depends on the operator. For c both are control points; for y and v
  // the second one in the stream is the end of the curve.
  TPointF FP1, FP2;
};

class TPDFAppendBezierCurveCommand : public TPDFCustomAppendBezierCurveCommand {
 public:
  TPDFAppendBezierCurveCommand(TPDFCommandOperandStack& operands, TPDFResources* resources);
  std::string GetName() const override { return "c"; }
  void Execute(IPDFCommandInterpreter& interpreter) const override;
  void WritePoints(TPDFWriter& writer) const override;
  TPointF P3() const { return FP3; }

 private:
  TPointF FP3;
};

// PDF's y gives the first control point and the end point. The second control point coincides with
// the end, so it is not an operand.
class TPDFAppendBezierCurveWithNextControlPointCommand : public TPDFCustomAppendBezierCurveCommand {
 public:
  TPDFAppendBezierCurveWithNextControlPointCommand(TPDFCommandOperandStack& operands, TPDFResources* resources);
  std::string GetName() const override { return "y"; }
  void Execute(IPDFCommandInterpreter& interpreter) const override;
};

// PDF's v gives the second control point and the end point. The first control point is the current
// point, which the command does not hold, so it is known only when the preceding path commands
// have run.
class TPDFAppendBezierCurveWithPreviousControlPointCommand : public TPDFCustomAppendBezierCurveCommand {
 public:
  TPDFAppendBezierCurveWithPreviousControlPointCommand(TPDFCommandOperandStack& operands, TPDFResources* resources);
  std::string GetName() const override { return "v"; }
  void Execute(IPDFCommandInterpreter& interpreter) const override;
};

// --- Line style, intent, state stack --------------------------------------------------------

class TPDFSetLineCapStyleCommand : public TPDFCustomCommand {
 public:
  TPDFSetLineCapStyleCommand(TPDFCommandOperandStack& operands, TPDFResources* resources);
  std::string GetName() const override { return "J"; }
  void Execute(IPDFCommandInterpreter& interpreter) const override;
  void Write(TPDFWriter& writer, const IPDFWriterContext&, TPDFResources*) const override {
    WriteIntegerCommand(writer, FValue);
  }

 private:
  // Kept as a plain integer, which Write puts out again, and not as an enum. An Execute that needs
  // a style has to convert it.
  int32_t FValue = 0;
};

class TPDFSetLineJoinStyleCommand : public TPDFCustomCommand {
 public:
  TPDFSetLineJoinStyleCommand(TPDFCommandOperandStack& operands, TPDFResources* resources);
  std::string GetName() const override { return "j"; }
  void Execute(IPDFCommandInterpreter& interpreter) const override;
  void Write(TPDFWriter& writer, const IPDFWriterContext&, TPDFResources*) const override {
    WriteIntegerCommand(writer, FValue);
  }

 private:
  int32_t FValue = 0;
};

class TPDFSetLineStyleCommand : public TPDFCustomCommand {
 public:
  // In `[3 2] 1 d` the phase 1 lies on top of the dash array, so it has to be popped first.
  TPDFSetLineStyleCommand(TPDFCommandOperandStack& operands, TPDFResources* resources);
  std::string GetName() const override { return "d"; }
  void Execute(IPDFCommandInterpreter& interpreter) const override;
  // The line style is one object in the command but two operands in the stream, the array and then
  // the phase.
  void Write(TPDFWriter& writer, const IPDFWriterContext& context, TPDFResources* resources) const override;
  TPDFLineStyle* LineStyle() const { return FLineStyle.Get(); }

 private:
  TPDFRef<TPDFLineStyle> FLineStyle;
};

class TPDFSetRenderingIntentCommand : public TPDFCustomCommand {
 public:
  TPDFSetRenderingIntentCommand(TPDFCommandOperandStack& operands, TPDFResources* resources);
  std::string GetName() const override { return "ri"; }
  void Execute(IPDFCommandInterpreter& interpreter) const override;
  void Write(TPDFWriter& writer, const IPDFWriterContext& context, TPDFResources* resources) const override;
  TPDFRenderingIntent Intent() const { return FRenderingIntent; }

 private:
  TPDFRenderingIntent FRenderingIntent = TPDFRenderingIntent::riAbsoluteColorimetric;
  // Held beside the enum, which is what Intent() returns. A constructor that sets only one of them
  // leaves the two disagreeing.
  std::string FIntentName;
};

// Commands without operands that call a fixed sequence.
class TPDFCustomSimpleCommand : public TPDFCustomCommand {
 public:
  TPDFCustomSimpleCommand() = default;
  // Leaves the stack untouched, so stray operands in front of such an operator are not consumed by
  // the command.
  TPDFCustomSimpleCommand(TPDFCommandOperandStack&, TPDFResources*) {}
  void Write(TPDFWriter& writer, const IPDFWriterContext&, TPDFResources*) const override { WriteCommandName(writer); }
};

// Like the other two macros, but with the base fixed to TPDFCustomSimpleCommand. Each class still
// needs its own Execute definition.
#define PDF_SIMPLE_COMMAND(TClass, op)                                  \
  class TClass : public TPDFCustomSimpleCommand {                        \
   public:                                                               \
    using TPDFCustomSimpleCommand::TPDFCustomSimpleCommand;              \
    std::string GetName() const override { return op; }                  \
    void Execute(IPDFCommandInterpreter& interpreter) const override;    \
  };

// In PDF s equals h followed by S, and b equals h followed by B. Closing has to come first,
// because otherwise the last segment would be neither drawn nor joined to the start. Each q needs
// a matching Q.
PDF_SIMPLE_COMMAND(TPDFEndTextCommand, "ET")
PDF_SIMPLE_COMMAND(TPDFSaveGraphicsStateCommand, "q")
PDF_SIMPLE_COMMAND(TPDFRestoreGraphicsStateCommand, "Q")
PDF_SIMPLE_COMMAND(TPDFStrokePathCommand, "S")
PDF_SIMPLE_COMMAND(TPDFCloseAndStrokePathCommand, "s")
PDF_SIMPLE_COMMAND(TPDFFillPathUsingNonzeroWindingNumberRuleCommand, "f")
PDF_SIMPLE_COMMAND(TPDFFillPathUsingEvenOddRuleCommand, "f*")
PDF_SIMPLE_COMMAND(TPDFFillAndStrokePathUsingNonzeroWindingNumberRuleCommand, "B")
PDF_SIMPLE_COMMAND(TPDFFillAndStrokePathUsingEvenOddRuleCommand, "B*")
PDF_SIMPLE_COMMAND(TPDFCloseFillAndStrokePathUsingNonzeroWindingNumberRuleCommand, "b")
PDF_SIMPLE_COMMAND(TPDFCloseFillAndStrokePathUsingEvenOddRuleCommand, "b*")
PDF_SIMPLE_COMMAND(TPDFEndPathWithoutFillingAndStrokingCommand, "n")

// "F", kept by PDF as a synonym of "f": fills the same way and writes back as "F".
class TPDFFillPathObsoleteCommand : public TPDFFillPathUsingNonzeroWindingNumberRuleCommand {
 public:
  using TPDFFillPathUsingNonzeroWindingNumberRuleCommand::TPDFFillPathUsingNonzeroWindingNumberRuleCommand;
  std::string GetName() const override { return "F"; }
};

// --- Groups ----------------------------------------------------------------------------------------

// A compatibility section (BX ... EX), made by the parser.
class TPDFCommandGroup : public TPDFCustomCommand {
 public:
  TPDFCommandGroup();
  // A label and not an operator, so it must not be written to a stream. The operators that enclose
  // the group come from the two functions below.
  std::string GetName() const override { return "Command Group"; }
  int32_t GetCommandCount() const override;
  void Execute(IPDFCommandInterpreter& interpreter) const override;
  void Write(TPDFWriter& writer, const IPDFWriterContext& context, TPDFResources* resources) const override;
  // Returns the list for changing even from a const group, so commands can be added after
  // construction. The group keeps ownership.
  TPDFCommandList* GetCommandList() const override { return FCommands.Get(); }
  virtual std::vector<std::string> GetBeginOperators() const { return {"BX"}; }
  virtual std::string GetEndOperator() const { return "EX"; }

 protected:
  TPDFRef<TPDFCommandList> FCommands;
};

// A marked-content block (BMC or BDC ... EMC), made by the parser.
class TPDFMarkedContentCommand : public TPDFCommandGroup {
 public:
  // With only a tag there are no properties, so HasProperties() is false and the block begins with
  // BMC.
  explicit TPDFMarkedContentCommand(std::string tag);
  TPDFMarkedContentCommand(std::string tag, TPDFRef<TPDFDictionary> properties);
  // Properties named in the resources' "Properties".
  TPDFMarkedContentCommand(std::string tag, TPDFResources* resources, std::string propertiesName);
  std::string GetName() const override { return "Marked Content"; }
  void Write(TPDFWriter& writer, const IPDFWriterContext& context, TPDFResources* resources) const override;
  // Chosen anew at each call from the properties held: `/Span BMC` for a bare tag, `/Span /MC0
  // BDC` when a name or a dictionary is present.
  std::vector<std::string> GetBeginOperators() const override { return {HasProperties() ? "BDC" : "BMC"}; }
  std::string GetEndOperator() const override { return "EMC"; }
  const std::string& Tag() const { return FTag; }
  // Either one is enough. A name whose dictionary was not found still counts, so the block keeps
  // its BDC form; an empty inline dictionary counts too, because only a null reference is tested.
  // Callers must therefore still check Properties() for null.
  bool HasProperties() const { return FProperties || !FPropertiesName.empty(); }
  // The inline property dictionary, or the resource's when named.
  TPDFDictionary* Properties() const { return FProperties.Get(); }
  const std::string& PropertiesName() const { return FPropertiesName; }

 private:
  std::string FTag;
  TPDFRef<TPDFDictionary> FProperties;
  std::string FPropertiesName;
};

// --- Factory -------------------------------------------------------------------------------------

// The operator names and their classes; built once, thread-safe, read-only
// afterwards.
class TPDFCommandFactory {
 public:
  static TPDFCommandFactory& Instance();
  // Nil for an empty name; an unknown name becomes TPDFUnknownCommand.
  TPDFRef<TPDFCustomCommand> CreateCommand(const std::string& name, TPDFCommandOperandStack& operands,
                                           TPDFResources* resources) const;
  // The answer holds only for the moment of the call, since another thread may register or remove
  // the name right after it.
  bool IsKnownCommand(const std::string& name) const;
  // The operator names registered (63: the 62 operators and "F").
  std::vector<std::string> Names() const;
  // Adds or replaces the class of an operator name; false for an empty name.
  bool RegisterCommand(const std::string& name, TPDFCommandCreator creator);
  // Commands already created are not affected. Later uses of the name become TPDFUnknownCommand,
  // which still keeps and writes the operands.
  void UnregisterCommand(const std::string& name);

 private:
  // Private, so that Instance() is the way to get a factory and all callers share one map.
  TPDFCommandFactory();
  // Guards FCreators: shared for lookups, exclusive for registering and removing. It is mutable
  // because const members such as CreateCommand have to lock it as well.
  mutable std::shared_mutex FLock;
  // The values are plain function pointers, so a creator cannot carry state; a lambda can be
  // registered only if it captures nothing.
  std::unordered_map<std::string, TPDFCommandCreator> FCreators;
};

}  // namespace pdf
