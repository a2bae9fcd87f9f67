/*
 * Turns the operators of a content stream into command objects, replays them on an interpreter and
 * writes them back out. The factory looks an operator name up in its table and runs a constructor
 * that takes the operands off the stack, last operand first, and resolves fonts, shadings,
 * patterns or objects from the resources at that moment. Execute then only passes the stored
 * values to the interpreter, so a command can be run many times without parsing again. Write puts
 * the operands back in stream order, followed by the operator. Groups hold a command list of their
 * own, which they execute and write recursively.
 */
#include "pdf/render/pdf_commands.h"

#include "pdf/core/pdf_utils.h"
#include "pdf/core/pdf_writer.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_reader_dictionary.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace pdf {

namespace {

// Looks a named resource up through an optional hook. An unset hook, an empty name and an engine
// error all give null, so one broken resource does not stop the content from being parsed: the
// command is still created, keeps its name for writing, and deals with the null in Execute.
// Exceptions of other types pass through.
TPDFRef<TPDFReferencedObject> CallResourceHook(
    const std::function<TPDFRef<TPDFReferencedObject>(TPDFResources*, const std::string&)>& hook,
    TPDFResources* resources, const std::string& name) {
  if (!hook || name.empty()) return nullptr;
  try {
    return hook(resources, name);
  } catch (const EPDFException&) {
    return nullptr;
  }
}

// The operands were pushed in stream order, so y lies on top: for "10 20 m" the first pop gives y
// = 20 and the second x = 10. Swapping the two pops would mirror every point read through this
// helper.
TPointF PopPoint(TPDFCommandOperandStack& operands) {
  const float y = operands.PopAsSingle();
  const float x = operands.PopAsSingle();
  return {x, y};
}

// Every operand on the stack as numbers, in stream order (others read as 0).
std::vector<double> PopAllNumbers(TPDFCommandOperandStack& operands) {
  // The count is taken before anything is popped, because each pop shrinks the stack.
  std::vector<double> values(size_t(operands.Count()));
  // Filling from the back undoes the stack's reversal: for "0.1 0.2 0.3" the first pop, 0.3, goes
  // to index 2. The test decrements before the body runs, so the unsigned index ends correctly at
  // 0 and an empty stack skips the loop.
  for (size_t i = values.size(); i-- > 0;) values[i] = operands.PopAsSingle();
  return values;
}

}  // namespace

// --- Named commands ---------------------------------------------------------------

std::string TPDFCustomNamedCommand::MapResourceName(const IPDFWriterContext& context, const std::string& name) const {
  // The context may give a resource another name in the output than it had in the source, so names
  // have to pass through here before they are written. The category tells equal names of different
  // resource kinds apart.
  return context.MapResourceName(ResourceCategory(), name);
}

// Writes the separating space first, so the name can directly follow whatever token was written
// before it.
void TPDFCustomNamedCommand::WriteName(TPDFWriter& writer, const IPDFWriterContext& context) const {
  writer.WriteSpace();
  writer.WriteName(MapResourceName(context, FName));
}

// Keeps an operator the factory has no creator for, together with its operands as objects, so that
// Write can reproduce it. This constructor works only on a stack that has the operator name on
// top, as CreateCommand leaves it.
TPDFUnknownCommand::TPDFUnknownCommand(TPDFCommandOperandStack& operands, TPDFResources*) {
  // The factory pushed the operator name on top of the operands.
  FName = operands.PopAsString();
  // Sized after the name has been popped, so that the name is not counted as an operand.
  FOperands.resize(size_t(operands.Count()));
  for (size_t i = FOperands.size(); i-- > 0;) FOperands[i] = operands.PopAsObject();
  operands.Clear();
}

void TPDFUnknownCommand::Execute(IPDFCommandInterpreter& interpreter) const { interpreter.ExecuteUnknownCommand(FName); }

// A null operand leaves only its separating space in the output; the others write themselves as
// they were read.
void TPDFUnknownCommand::Write(TPDFWriter& writer, const IPDFWriterContext&, TPDFResources*) const {
  for (const auto& operand : FOperands) {
    writer.WriteSpace();
    if (operand) operand->Write(writer);
  }
  WriteOperator(writer, FName);
}

// A name and a string both supply FName, which Write needs, but only a name is handed to the hook
// to be resolved. The type test has to come before the cast to TPDFString, since the operand can
// be any object or missing. If resolving fails, FColorSpace stays null and the name is still
// written.
TPDFSetColorSpaceCommand::TPDFSetColorSpaceCommand(TPDFCommandOperandStack& operands, TPDFResources* resources) {
  TPDFRef<TPDFBase> value = operands.PopAsObject();
  if (value && (value->ObjectType() == otName || value->ObjectType() == otString))
    FName = static_cast<TPDFString*>(value.Get())->Value();
  const TPDFContentHooks hooks = PDFContentHooks();
  if (hooks.CreateColorSpace && value && value->ObjectType() == otName) {
    try {
      FColorSpace = hooks.CreateColorSpace(resources, value.Get());
    } catch (const EPDFException&) {
      FColorSpace = nullptr;
    }
  }
}

void TPDFSetColorSpaceCommand::Write(TPDFWriter& writer, const IPDFWriterContext& context, TPDFResources*) const {
  WriteName(writer, context);
  WriteCommandName(writer);
}

// Unlike the font and shading commands, the colour space commands do not test for null: an
// unresolved space reaches the interpreter as a null pointer, and an override has to expect that.
void TPDFSetColorSpaceForNonStrokingOperationsCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  interpreter.SetColorSpaceForNonStrokingOperations(FColorSpace.Get());
}

void TPDFSetColorSpaceForStrokingOperationsCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  interpreter.SetColorSpaceForStrokingOperations(FColorSpace.Get());
}

// Reads the named graphics state dictionary once, at parse time. A missing entry, an entry that is
// no dictionary and a failed read all leave FParameters null, and Execute then changes nothing
// while Write still gives the name back.
TPDFSetGraphicsStateParametersCommand::TPDFSetGraphicsStateParametersCommand(TPDFCommandOperandStack& operands,
                                                                             TPDFResources* resources) {
  FName = operands.PopAsString();
  if (!resources || FName.empty()) return;
  TPDFBase* raw = resources->GraphicsStates().Find(FName);
  auto* dictionary = dynamic_cast<TPDFReaderDictionary*>(raw);
  if (!dictionary) return;
  TPDFRef<TPDFGraphicsStateParameters> parameters = PDFCreateObject<TPDFGraphicsStateParameters>(resources);
  // FParameters is set only after Read has returned, so a dictionary that fails half way is
  // dropped as a whole instead of being applied in part.
  try {
    parameters->Read(dictionary);
    FParameters = parameters;
  } catch (const EPDFException&) {
  }
}

// Compares the parameters, not the resource names, so two names for equal dictionaries count as
// the same. Two unresolved commands are equal, and a resolved one never equals an unresolved one.
// The cast is unchecked: the caller must have made sure that both commands are of this class.
bool TPDFSetGraphicsStateParametersCommand::IsSameOperands(const TPDFCustomCommand* other) const {
  const auto* o = static_cast<const TPDFSetGraphicsStateParametersCommand*>(other);
  if (!FParameters || !o->FParameters) return FParameters.Get() == o->FParameters.Get();
  return FParameters->Equals(o->FParameters.Get());
}

void TPDFSetGraphicsStateParametersCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  if (FParameters) interpreter.SetGraphicsStateParameters(FParameters.Get());
}

void TPDFSetGraphicsStateParametersCommand::Write(TPDFWriter& writer, const IPDFWriterContext& context,
                                                  TPDFResources*) const {
  WriteName(writer, context);
  WriteCommandName(writer);
}

// Finds the object in two steps: the resources map the name to a raw object, and that object's
// number is what the repository uses to supply the XObject. If any step fails, the command keeps
// only its name and Execute does nothing.
TPDFPaintXObjectCommand::TPDFPaintXObjectCommand(TPDFCommandOperandStack& operands, TPDFResources* resources)
    : FResources(resources) {
  FName = operands.PopAsString();
  if (!resources || FName.empty()) return;
  TPDFBase* raw = resources->XObjects().Find(FName);
  TPDFDocumentRepository* repository = resources->GetRepository();
  // The repository is asked by object number, so an entry without a usable positive number cannot
  // be looked up and is left unresolved.
  if (!raw || !repository || raw->Number() <= 0 || raw->Number() == PDFInvalidValue) return;
  try {
    FXObject = repository->GetXObject(raw->Number());
  } catch (const EPDFException&) {
    FXObject = nullptr;
  }
}

TPDFXForm* TPDFPaintXObjectCommand::GetXForm() const { return FXObject ? FXObject->AsXForm() : nullptr; }

// The painting is passed as a callback to the object's own Draw, so the object controls whether
// and when it runs. Inside the callback a form is tried first, then an image; an object of any
// other kind paints nothing.
void TPDFPaintXObjectCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  if (!FXObject) return;
  TPDFXObject* object = FXObject;
  object->Draw([&] {
    if (TPDFXForm* form = object->AsXForm())
      interpreter.DoDrawForm(form);
    else if (auto* image = dynamic_cast<TPDFDocumentImage*>(object))
      interpreter.DrawImage(image);
  });
}

void TPDFPaintXObjectCommand::Write(TPDFWriter& writer, const IPDFWriterContext& context, TPDFResources*) const {
  WriteName(writer, context);
  WriteCommandName(writer);
}

// An inline image carries its own data, so nothing is looked up by name here: the caller supplies
// the dictionary, its expanded form, the stream and the finished image, and the command takes over
// the references.
TPDFPaintImageCommand::TPDFPaintImageCommand(TPDFRef<TPDFDictionary> dictionary, TPDFRef<TPDFDictionary> expanded,
                                             TPDFRef<TPDFStream> stream, TPDFRef<TPDFDocumentImage> image,
                                             std::string colorSpaceName)
    : FDictionary(std::move(dictionary)),
      FExpanded(std::move(expanded)),
      FStream(std::move(stream)),
      FImage(std::move(image)),
      FColorSpaceName(std::move(colorSpaceName)) {
  // FXObject and FImage name the same image from here on, so code that works through FXObject
  // finds it too.
  FXObject = FImage.Get();
}

// Without a stream the span is empty rather than invalid, so Write needs no test of its own. The
// span only refers to the stream's bytes and must not outlive the stream.
std::span<const uint8_t> TPDFPaintImageCommand::Data() const {
  return FStream ? FStream->Data() : std::span<const uint8_t>();
}

void TPDFPaintImageCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  if (FImage) interpreter.DrawImage(FImage.Get());
}

// Writes the whole image in place. The entries come from FDictionary, not from FExpanded, so the
// keys and values go out as that dictionary holds them; keys without a value are left out with
// their separators.
void TPDFPaintImageCommand::Write(TPDFWriter& writer, const IPDFWriterContext&, TPDFResources*) const {
  writer.WriteBytes(std::string_view("BI"));
  if (FDictionary) {
    for (const std::string& key : FDictionary->Keys()) {
      TPDFBase* value = FDictionary->GetValue(key);
      if (!value) continue;
      writer.WriteSpace();
      writer.WriteName(key);
      writer.WriteSpace();
      value->Write(writer);
    }
  }
  // Exactly one white-space character may stand between ID and the data: a reader takes the byte
  // after it as the first byte of the image. The newline in front of EI separates the end mark
  // from the last data byte.
  writer.WriteBytes(std::string_view(" ID "));
  writer.WriteBytes(std::span<const uint8_t>(Data()));
  writer.WriteBytes(std::string_view("\nEI"));
}

// The shading is resolved once here. If it cannot be created, Execute paints nothing, but the
// operator and its name are still written.
TPDFPaintShadingPatternCommand::TPDFPaintShadingPatternCommand(TPDFCommandOperandStack& operands,
                                                               TPDFResources* resources) {
  FName = operands.PopAsString();
  FShading = CallResourceHook(PDFContentHooks().CreateShading, resources, FName);
}

void TPDFPaintShadingPatternCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  if (FShading) interpreter.DrawShading(FShading.Get());
}

void TPDFPaintShadingPatternCommand::Write(TPDFWriter& writer, const IPDFWriterContext& context,
                                           TPDFResources*) const {
  WriteName(writer, context);
  WriteCommandName(writer);
}

// --- Text ---------------------------------------------------------------------------------

TPDFSetTextFontCommand::TPDFSetTextFontCommand(TPDFCommandOperandStack& operands, TPDFResources* resources) {
  // In "/F1 12 Tf" the size lies on top, so it is popped before the name.
  FFontSize = operands.PopAsSingle();
  FFontName = operands.PopAsString();
  FFont = CallResourceHook(PDFContentHooks().CreateFont, resources, FFontName);
}

// Builds the command from a font object instead of from a stream. The name then comes from the
// font's base name, and stays empty when there is no font or no hook; Write relies on the context
// to map it to a resource name.
TPDFSetTextFontCommand::TPDFSetTextFontCommand(TPDFReferencedObject* font, double fontSize)
    : FFont(font), FFontSize(fontSize) {
  const TPDFContentHooks hooks = PDFContentHooks();
  if (font && hooks.FontBaseName) FFontName = hooks.FontBaseName(font);
}

// When the font could not be created the size is not applied either, so the interpreter goes on
// with its previous font and size together.
void TPDFSetTextFontCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  if (FFont) interpreter.SetTextFont(FFont.Get(), FFontSize);
}

void TPDFSetTextFontCommand::Write(TPDFWriter& writer, const IPDFWriterContext& context, TPDFResources*) const {
  writer.WriteSpace();
  writer.WriteName(context.MapResourceName(TPDFResourceCategory::rcFont, FFontName));
  WriteDouble(writer, FFontSize);
  WriteCommandName(writer);
}

void TPDFBeginTextCommand::Execute(IPDFCommandInterpreter& interpreter) const { interpreter.BeginText(); }
void TPDFEndTextCommand::Execute(IPDFCommandInterpreter& interpreter) const { interpreter.EndText(); }

TPDFShowTextCommand::TPDFShowTextCommand(TPDFCommandOperandStack& operands, TPDFResources*)
    : FText(operands.PopAsBytes()) {}

// The empty offset list means that no glyph adjustments apply.
void TPDFShowTextCommand::Execute(IPDFCommandInterpreter& interpreter) const { interpreter.ShowText(FText, {}); }

// Hexadecimal form lets any byte value be written without escaping, which matters because the
// codes of composite fonts can contain parentheses, backslashes and zero bytes.
void TPDFShowTextCommand::Write(TPDFWriter& writer, const IPDFWriterContext&, TPDFResources*) const {
  writer.WriteSpace();
  writer.WriteHexadecimalString(std::span<const uint8_t>(FText));
  WriteCommandName(writer);
}

// The line has to be advanced before the text is shown; the other way round the string would be
// drawn on the old line.
void TPDFShowTextOnNextLine::Execute(IPDFCommandInterpreter& interpreter) const {
  interpreter.StartTextLine();
  interpreter.ShowText(FText, {});
}

// The stream order is word spacing, character spacing, string, so the pops run string, character
// spacing, word spacing. For "2 0.5 (Hi)" this gives word spacing 2 and character spacing 0.5.
TPDFShowTextOnNextLineWithSpacingCommand::TPDFShowTextOnNextLineWithSpacingCommand(TPDFCommandOperandStack& operands,
                                                                                   TPDFResources*) {
  FText = operands.PopAsBytes();
  FCharacterSpacing = operands.PopAsSingle();
  FWordSpacing = operands.PopAsSingle();
}

// Both spacings must be set before ShowText, since they take part in the advance of each glyph.
// They are text state, so they also stay in force for the strings that follow this command.
void TPDFShowTextOnNextLineWithSpacingCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  interpreter.SetWordSpacing(FWordSpacing);
  interpreter.SetCharacterSpacing(float(FCharacterSpacing));
  interpreter.StartTextLine();
  interpreter.ShowText(FText, {});
}

// Puts the two spacings in front in stream order, word spacing first, and leaves the string and
// the operator to the inherited Write.
void TPDFShowTextOnNextLineWithSpacingCommand::Write(TPDFWriter& writer, const IPDFWriterContext& context,
                                                     TPDFResources* resources) const {
  WriteDouble(writer, FWordSpacing);
  WriteDouble(writer, FCharacterSpacing);
  TPDFShowTextCommand::Write(writer, context, resources);
}

// Flattens the array into one byte string and a parallel list of adjustments, where FOffsets[i]
// applies before byte i. For [(AB) -120 (C) 50] the text is ABC and the offsets are 0, 0, -120,
// 50: the last entry belongs after the final byte. An operand that is no array leaves both empty.
TPDFShowTextWithGlyphPositioningCommand::TPDFShowTextWithGlyphPositioningCommand(TPDFCommandOperandStack& operands,
                                                                                 TPDFResources*) {
  TPDFRef<TPDFArray> array = operands.PopAsArray();
  if (!array) return;
  // Numbers accumulate into the adjustment in front of the next byte; an
  // empty string keeps what has accumulated (PDF applies every number).
  double pending = 0;
  for (int32_t i = 0; i < array->Count(); ++i) {
    TPDFBase* element = array->GetElement(i);
    if (!element) continue;
    switch (element->ObjectType()) {
      // Numbers that follow each other are added up: in [(A) 10 20 (B)] the offset in front of B
      // is 30.
      case otInteger:
      case otDouble:
        pending += static_cast<TPDFNumericObject*>(element)->NumberValue();
        break;
      case otString:
      case otName: {
        // Names share a case with strings but are not text, so they are skipped without touching
        // the pending adjustment.
        if (element->ObjectType() == otName) break;
        const std::string& bytes = static_cast<TPDFString*>(element)->Value();
        if (bytes.empty()) break;
        FText.insert(FText.end(), bytes.begin(), bytes.end());
        // The accumulated value goes to the first byte of the string, and the remaining bytes get
        // 0. This keeps one offset per byte, which Execute and Write rely on when they index the
        // list by byte position.
        FOffsets.push_back(pending);
        FOffsets.insert(FOffsets.end(), bytes.size() - 1, 0.0);
        pending = 0;
        break;
      }
      default:
        break;
    }
  }
  // Pushed even when it is 0, so that the list is one entry longer than the text whenever an array
  // was read. Write finds the trailing adjustment by that extra place.
  FOffsets.push_back(pending);
}

void TPDFShowTextWithGlyphPositioningCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  interpreter.ShowText(FText, FOffsets);
}

// Rebuilds an array from the flat lists. Text ABC with offsets 0, 0, -120, 50 gives the string AB,
// then -120, the string C, and 50. The strings may be split differently than in the source, for
// instance when two neighbours had no number between them, but the text and the adjustments are
// the same.
void TPDFShowTextWithGlyphPositioningCommand::Write(TPDFWriter& writer, const IPDFWriterContext&,
                                                    TPDFResources*) const {
  writer.WriteSpace();
  writer.WriteOpenBracket();
  bool first = true;
  // Separates elements with a space, but puts none after the opening bracket.
  auto space = [&] {
    if (!first) writer.WriteSpace();
    first = false;
  };
  size_t i = 0;
  while (i < FText.size()) {
    // A missing offset counts as 0, so an offset list shorter than the text is allowed.
    const double adjustment = i < FOffsets.size() ? FOffsets[i] : 0;
    if (adjustment != 0) {
      space();
      // The sum of several numbers can grow large, so it is kept within the range of a 32-bit
      // integer.
      writer.WriteDouble(std::clamp(adjustment, -2147483648.0, 2147483647.0));
    }
    // The string takes in further bytes until one has an adjustment of its own. It starts at i +
    // 1, so each round consumes at least one byte and the loop ends.
    size_t end = i + 1;
    while (end < FText.size() && (end >= FOffsets.size() || FOffsets[end] == 0)) ++end;
    space();
    writer.WriteHexadecimalString(std::span<const uint8_t>(FText.data() + i, end - i));
    i = end;
  }
  // Only an entry just past the last byte is trailing. With no text at all, as in [50], it is the
  // entry at index 0 and the array consists of the number alone.
  const double trailing = FOffsets.size() > FText.size() ? FOffsets[FText.size()] : 0;
  if (trailing != 0) {
    space();
    writer.WriteDouble(std::clamp(trailing, -2147483648.0, 2147483647.0));
  }
  writer.WriteCloseBracket();
  WriteCommandName(writer);
}

void TPDFStartTextLineCommand::Execute(IPDFCommandInterpreter& interpreter) const { interpreter.StartTextLine(); }

TPDFStartTextLineWithOffsetsCommand::TPDFStartTextLineWithOffsetsCommand(TPDFCommandOperandStack& operands,
                                                                         TPDFResources*)
    : FOffset(PopPoint(operands)) {}

void TPDFStartTextLineWithOffsetsCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  interpreter.StartTextLineWithOffsets(FOffset);
}

void TPDFStartTextLineWithOffsetsAndLeadingCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  interpreter.SetTextLeading(-double(FOffset.Y));
  interpreter.StartTextLineWithOffsets(FOffset);
}

void TPDFSetTextLeadingCommand::Execute(IPDFCommandInterpreter& interpreter) const { interpreter.SetTextLeading(FValue); }
void TPDFSetTextRiseCommand::Execute(IPDFCommandInterpreter& interpreter) const { interpreter.SetTextRise(FValue); }
void TPDFSetTextHorizontalScalingCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  interpreter.SetTextHorizontalScaling(FValue);
}
// The value is stored as a double, but the interpreter takes this one as a float, hence the
// narrowing; the miter limit and the line width are passed the same way.
void TPDFSetCharacterSpacingCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  interpreter.SetCharacterSpacing(float(FValue));
}
void TPDFSetWordSpacingCommand::Execute(IPDFCommandInterpreter& interpreter) const { interpreter.SetWordSpacing(FValue); }
void TPDFSetMiterLimitCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  interpreter.SetMiterLimit(float(FValue));
}
void TPDFSetLineWidthCommand::Execute(IPDFCommandInterpreter& interpreter) const { interpreter.SetLineWidth(float(FValue)); }

// Compares the values exactly, without a tolerance. The other command must already be known to be
// a line width command, because the cast does not check it.
bool TPDFSetLineWidthCommand::IsSameOperands(const TPDFCustomCommand* other) const {
  return static_cast<const TPDFSetLineWidthCommand*>(other)->FValue == FValue;
}

// The base constructor reads the number, and it is limited here, so Execute can pass it on
// untested: 250 becomes 100 and -3 becomes 0.
TPDFSetFlatnessToleranceCommand::TPDFSetFlatnessToleranceCommand(TPDFCommandOperandStack& operands,
                                                                 TPDFResources* resources)
    : TPDFCustomNumberCommand(operands, resources) {
  FValue = std::clamp(FValue, 0.0, 100.0);
}

void TPDFSetFlatnessToleranceCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  interpreter.SetFlatnessTolerance(FValue);
}

// The operands are the horizontal and the vertical width. The vertical one is on top and has to be
// popped even though it is not kept, or it would be taken for the horizontal width.
TPDFSetCharWidthCommand::TPDFSetCharWidthCommand(TPDFCommandOperandStack& operands, TPDFResources*) {
  operands.PopAsSingle();
  FWidth = operands.PopAsSingle();
}

// The vertical width is written as a constant 0 in place of the value that was dropped on reading,
// so the operator still has its two operands.
void TPDFSetCharWidthCommand::Write(TPDFWriter& writer, const IPDFWriterContext&, TPDFResources*) const {
  WriteDouble(writer, FWidth);
  WriteInteger(writer, 0);
  WriteCommandName(writer);
}

// The stream gives the two widths and then the box as left, bottom, right, top. Six pops in
// reverse order are needed, and the fifth discards the vertical width, which Write later replaces
// by 0.
TPDFSetCacheDeviceCommand::TPDFSetCacheDeviceCommand(TPDFCommandOperandStack& operands, TPDFResources*) {
  const float ury = operands.PopAsSingle();
  const float urx = operands.PopAsSingle();
  const float lly = operands.PopAsSingle();
  const float llx = operands.PopAsSingle();
  FBoundingBox = TPDFRectangle::Create(llx, lly, urx, ury);
  operands.PopAsSingle();
  FWidth = operands.PopAsSingle();
}

void TPDFSetCacheDeviceCommand::Write(TPDFWriter& writer, const IPDFWriterContext&, TPDFResources*) const {
  WriteDouble(writer, FWidth);
  WriteInteger(writer, 0);
  WriteDouble(writer, FBoundingBox.Left());
  WriteDouble(writer, FBoundingBox.Bottom());
  WriteDouble(writer, FBoundingBox.Right());
  WriteDouble(writer, FBoundingBox.Top());
  WriteCommandName(writer);
}

// Six pops fill the array from index 5 down to 0, so m[4] and m[5] hold the translation. For "1 0
// 0 1 72 144" the first pop is 144, and the matrix moves by 72 and 144.
TPDFCustomMatrixCommand::TPDFCustomMatrixCommand(TPDFCommandOperandStack& operands, TPDFResources*) {
  float m[6];
  for (int i = 5; i >= 0; --i) m[i] = operands.PopAsSingle();
  FMatrix = TPDFTransformationMatrix::Create(m[0], m[1], m[2], m[3], m[4], m[5]);
}

void TPDFCustomMatrixCommand::Write(TPDFWriter& writer, const IPDFWriterContext&, TPDFResources*) const {
  if (!FMatrix.IsNull())
    {
      // This is the order in which the constructor read the numbers; the translation comes last.
      const float m[6] = {FMatrix.M11(), FMatrix.M12(), FMatrix.M21(), FMatrix.M22(), FMatrix.DX(), FMatrix.DY()};
      for (float v : m) WriteDouble(writer, v);
    }
  WriteCommandName(writer);
}

void TPDFSetTextMatrixCommand::Execute(IPDFCommandInterpreter& interpreter) const { interpreter.SetTextMatrix(FMatrix); }
void TPDFModifyTransformationMatrixCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  interpreter.ModifyTransformationMatrix(FMatrix);
}

// FModeValue keeps the number as read, while FMode holds what is executed: for an operand of 9 the
// first stays 9 and the second is fill. The range has to be tested before the cast, since the
// enumeration has no meaning for other values.
TPDFSetTextRenderingModeCommand::TPDFSetTextRenderingModeCommand(TPDFCommandOperandStack& operands, TPDFResources*) {
  FModeValue = operands.PopAsInteger();
  // Modes outside 0..7 draw as fill.
  FMode = FModeValue >= 0 && FModeValue <= 7 ? TPDFTextRenderingMode(FModeValue) : TPDFTextRenderingMode::trmFill;
}

void TPDFSetTextRenderingModeCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  interpreter.SetTextRenderingMode(FMode);
}

// --- Colour ---------------------------------------------------------------------------------

TPDFSetColorCommand::TPDFSetColorCommand(TPDFCommandOperandStack& operands, TPDFResources*)
    : FComponents(PopAllNumbers(operands)) {
  // The numbers are kept next to the colour, so the operands can be written back without asking
  // the colour for them. Their count is not compared with the current colour space, which is not
  // known while parsing.
  FColor = TPDFColor::Create(std::span<const double>(FComponents));
}

// Separate from Write so that the pattern variant can add its name between the numbers and the
// operator.
void TPDFSetColorCommand::WriteOperands(TPDFWriter& writer, const IPDFWriterContext&) const {
  for (double c : FComponents) WriteDouble(writer, c);
}

void TPDFSetColorCommand::Write(TPDFWriter& writer, const IPDFWriterContext& context, TPDFResources*) const {
  WriteOperands(writer, context);
  WriteCommandName(writer);
}

// Accepts numbers, a pattern name, or both. For "0.5 0.2 /P1 scn" the name P1 is taken first and
// the components are 0.5 and 0.2. Without a name on top the command behaves like the plain colour
// operators.
TPDFSetColorAdvancedCommand::TPDFSetColorAdvancedCommand(TPDFCommandOperandStack& operands,
                                                         TPDFResources* resources) {
  TPDFBase* top = operands.Peek(0);
  // The name has to come off before PopAllNumbers runs; otherwise it would be read as an
  // additional component of 0.
  if (top && (top->ObjectType() == otName || top->ObjectType() == otString)) {
    FPatternName = operands.TryPopLastName();
    FHasPatternName = true;
  }
  FComponents = PopAllNumbers(operands);
  if (FHasPatternName) FPattern = CallResourceHook(PDFContentHooks().CreatePattern, resources, FPatternName).Get();
  // If there is no pattern, the colour is made from the numbers alone. FHasPatternName stays set
  // in that case, so a name that could not be resolved is still written.
  FColor = FPattern ? TPDFColor::Create(FPattern, std::span<const double>(FComponents))
                    : TPDFColor::Create(std::span<const double>(FComponents));
}

// The name has to follow the numbers, because the constructor looks for it on top of the stack.
void TPDFSetColorAdvancedCommand::WriteOperands(TPDFWriter& writer, const IPDFWriterContext& context) const {
  TPDFSetColorCommand::WriteOperands(writer, context);
  if (FHasPatternName) {
    writer.WriteSpace();
    writer.WriteName(context.MapResourceName(TPDFResourceCategory::rcPattern, FPatternName));
  }
}

void TPDFSetColorForNonStrokingOperationsCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  interpreter.SetColorForNonStrokingOperations(FColor);
}
void TPDFSetColorForStrokingOperationsCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  interpreter.SetColorForStrokingOperations(FColor);
}
void TPDFSetColorAdvancedForNonStrokingOperationsCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  interpreter.SetColorForNonStrokingOperations(FColor);
}
void TPDFSetColorAdvancedForStrokingOperationsCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  interpreter.SetColorForStrokingOperations(FColor);
}

namespace {

// Shared by the operators that choose a device colour space and a colour in one step; the callers
// pass 1 component for gray, 3 for RGB and 4 for CMYK. The space must be set before the colour,
// because choosing a colour space resets the current colour to that space's initial value. The
// local reference keeps the space alive across both calls.
void SetDeviceColor(IPDFCommandInterpreter& interpreter, int32_t components, const TPDFColor& color, bool stroking) {
  TPDFRef<TPDFReferencedObject> space = PDFCreateDeviceColorSpace(components);
  if (stroking) {
    interpreter.SetColorSpaceForStrokingOperations(space.Get());
    interpreter.SetColorForStrokingOperations(color);
  } else {
    interpreter.SetColorSpaceForNonStrokingOperations(space.Get());
    interpreter.SetColorForNonStrokingOperations(color);
  }
}

}  // namespace

void TPDFSetRGBColorSpaceForNonStrokingOperationsCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  SetDeviceColor(interpreter, 3, FColor, false);
}
void TPDFSetRGBColorSpaceForStrokingOperationsCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  SetDeviceColor(interpreter, 3, FColor, true);
}
void TPDFSetCMYKColorSpaceForNonStrokingOperationsCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  SetDeviceColor(interpreter, 4, FColor, false);
}
void TPDFSetCMYKColorSpaceForStrokingOperationsCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  SetDeviceColor(interpreter, 4, FColor, true);
}

// NaN needs its own test, since clamp compares and would let it through unchanged. Values outside
// the range are limited: 1.7 becomes 1 and -0.2 becomes 0.
TPDFSetGrayColorSpaceCommand::TPDFSetGrayColorSpaceCommand(TPDFCommandOperandStack& operands, TPDFResources*) {
  const double gray = operands.PopAsSingle();
  FGray = std::isnan(gray) ? 0 : std::clamp(gray, 0.0, 1.0);
}

// Only the gray level is stored, so the one-component colour is built anew for each execution.
void TPDFSetGrayColorSpaceForNonStrokingOperationsCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  const double c[] = {FGray};
  SetDeviceColor(interpreter, 1, TPDFColor::Create(std::span<const double>(c)), false);
}
void TPDFSetGrayColorSpaceForStrokingOperationsCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  const double c[] = {FGray};
  SetDeviceColor(interpreter, 1, TPDFColor::Create(std::span<const double>(c)), true);
}

// --- Paths -------------------------------------------------------------------------------------

void TPDFCustomModifyClippingPathCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  // This only tells the interpreter which winding rule to use. By the PDF rules the clip takes
  // effect after the path has been painted or ended, so the command must not end the path itself.
  interpreter.ModifyClippingPath(IsNonzeroWindingRule());
}

TPDFCustomPathCommand::TPDFCustomPathCommand(TPDFCommandOperandStack& operands, TPDFResources*)
    : FPoint(PopPoint(operands)) {}

void TPDFAppendLineSegmentCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  interpreter.AppendLineSegment(FPoint);
}
void TPDFBeginPathCommand::Execute(IPDFCommandInterpreter& interpreter) const { interpreter.BeginPath(FPoint); }

// For "10 20 100 50 re" the height 50 is popped first, then the width 100, and PopPoint takes the
// corner 10, 20. Negative sizes are kept and passed on as they are.
TPDFAppendRectangleCommand::TPDFAppendRectangleCommand(TPDFCommandOperandStack& operands, TPDFResources*) {
  const float height = operands.PopAsSingle();
  const float width = operands.PopAsSingle();
  FSize = {width, height};
  FPoint = PopPoint(operands);
}

void TPDFAppendRectangleCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  interpreter.AppendRectangle(FPoint.X, FPoint.Y, FSize.Width, FSize.Height);
}

void TPDFAppendRectangleCommand::Write(TPDFWriter& writer, const IPDFWriterContext&, TPDFResources*) const {
  WritePoint(writer, FPoint);
  WriteSize(writer, FSize);
  WriteCommandName(writer);
}

void TPDFClosePathCommand::Execute(IPDFCommandInterpreter& interpreter) const { interpreter.ClosePath(); }

// Writes the two points that all curve operators have; the operator with three points extends
// this, and Write adds the operator after whatever was written here.
void TPDFCustomAppendBezierCurveCommand::WritePoints(TPDFWriter& writer) const {
  WritePoint(writer, FP1);
  WritePoint(writer, FP2);
}

void TPDFCustomAppendBezierCurveCommand::Write(TPDFWriter& writer, const IPDFWriterContext&, TPDFResources*) const {
  WritePoints(writer);
  WriteCommandName(writer);
}

// The end point lies on top, so the points are popped from the third to the first.
TPDFAppendBezierCurveCommand::TPDFAppendBezierCurveCommand(TPDFCommandOperandStack& operands, TPDFResources*) {
  FP3 = PopPoint(operands);
  FP2 = PopPoint(operands);
  FP1 = PopPoint(operands);
}

void TPDFAppendBezierCurveCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  interpreter.AppendBezierCurve(FP1, FP2, FP3);
}

// The third point has to come after the two shared ones to restore the stream order.
void TPDFAppendBezierCurveCommand::WritePoints(TPDFWriter& writer) const {
  TPDFCustomAppendBezierCurveCommand::WritePoints(writer);
  WritePoint(writer, FP3);
}

TPDFAppendBezierCurveWithNextControlPointCommand::TPDFAppendBezierCurveWithNextControlPointCommand(
    TPDFCommandOperandStack& operands, TPDFResources*) {
  FP2 = PopPoint(operands);
  FP1 = PopPoint(operands);
}

// This operator has no second control point of its own: the end point serves as both, so FP2 is
// passed twice.
void TPDFAppendBezierCurveWithNextControlPointCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  interpreter.AppendBezierCurve(FP1, FP2, FP2);
}

// FP1 and FP2 mean something else here than in the variant above: they are the second control
// point and the end point.
TPDFAppendBezierCurveWithPreviousControlPointCommand::TPDFAppendBezierCurveWithPreviousControlPointCommand(
    TPDFCommandOperandStack& operands, TPDFResources*) {
  FP2 = PopPoint(operands);
  FP1 = PopPoint(operands);
}

// The first control point is the current point, which only the interpreter knows while it runs. A
// method of its own is therefore needed instead of AppendBezierCurve.
void TPDFAppendBezierCurveWithPreviousControlPointCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  interpreter.AppendBezierCurveWithPreviousControlPoint(FP1, FP2);
}

// Every painting operator finishes with EndPath, and it has to be last: the path must still exist
// while it is painted, and a pending clip must not affect the painting of the path that defines
// it.
void TPDFStrokePathCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  interpreter.StrokePaths();
  interpreter.EndPath();
}
// Closing comes before stroking so that the closing segment is drawn and its corner is joined
// instead of capped.
void TPDFCloseAndStrokePathCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  interpreter.ClosePath();
  interpreter.StrokePaths();
  interpreter.EndPath();
}
// The argument selects the winding rule: true is nonzero, false is even-odd. With two nested
// outlines running in the same direction, nonzero fills the inner area and even-odd leaves it
// open.
void TPDFFillPathUsingNonzeroWindingNumberRuleCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  interpreter.FillPaths(true);
  interpreter.EndPath();
}
void TPDFFillPathUsingEvenOddRuleCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  interpreter.FillPaths(false);
  interpreter.EndPath();
}
// The fill runs first so that the stroke lies on top; in the opposite order the fill would cover
// the inner half of the line. The path is ended once, after both have used it.
void TPDFFillAndStrokePathUsingNonzeroWindingNumberRuleCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  interpreter.FillPaths(true);
  interpreter.StrokePaths();
  interpreter.EndPath();
}
void TPDFFillAndStrokePathUsingEvenOddRuleCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  interpreter.FillPaths(false);
  interpreter.StrokePaths();
  interpreter.EndPath();
}
// Closes once, before either painting step, so that the fill and the stroke work on the same
// outline.
void TPDFCloseFillAndStrokePathUsingNonzeroWindingNumberRuleCommand::Execute(
    IPDFCommandInterpreter& interpreter) const {
  interpreter.ClosePath();
  interpreter.FillPaths(true);
  interpreter.StrokePaths();
  interpreter.EndPath();
}
void TPDFCloseFillAndStrokePathUsingEvenOddRuleCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  interpreter.ClosePath();
  interpreter.FillPaths(false);
  interpreter.StrokePaths();
  interpreter.EndPath();
}
// Paints nothing but must still end the path: the usual sequence "W n" depends on it to turn the
// path into a clip without leaving a mark.
void TPDFEndPathWithoutFillingAndStrokingCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  interpreter.EndPath();
}

// --- Line style, intent, state stack --------------------------------------------------------

TPDFSetLineCapStyleCommand::TPDFSetLineCapStyleCommand(TPDFCommandOperandStack& operands, TPDFResources*)
    : FValue(operands.PopAsInteger()) {}

void TPDFSetLineCapStyleCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  // Values outside the three styles are ignored.
  if (FValue >= 0 && FValue <= 2) interpreter.SetLineCapStyle(TPDFLineCapStyle(FValue));
}

TPDFSetLineJoinStyleCommand::TPDFSetLineJoinStyleCommand(TPDFCommandOperandStack& operands, TPDFResources*)
    : FValue(operands.PopAsInteger()) {}

// The same rule as for the cap: a value such as 5 is not cast to the enumeration, and the join set
// earlier stays in force.
void TPDFSetLineJoinStyleCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  if (FValue >= 0 && FValue <= 2) interpreter.SetLineJoinStyle(TPDFLineJoinStyle(FValue));
}

// In "[3 2] 0 d" the phase lies on top of the pattern array. Missing operands are accepted and go
// to the line style as null; an operand of the wrong type, or an engine error while the style is
// built, leaves FLineStyle null.
TPDFSetLineStyleCommand::TPDFSetLineStyleCommand(TPDFCommandOperandStack& operands, TPDFResources*) {
  TPDFRef<TPDFBase> phase = operands.PopAsObject();
  TPDFRef<TPDFBase> pattern = operands.PopAsObject();
  try {
    const bool phaseOk = !phase || phase->ObjectType() == otInteger || phase->ObjectType() == otDouble;
    const bool patternOk = !pattern || pattern->ObjectType() == otArray;
    if (phaseOk && patternOk) FLineStyle = MakePDFRef<TPDFLineStyle>(pattern.Get(), phase.Get());
  } catch (const EPDFException&) {
    FLineStyle = nullptr;
  }
}

void TPDFSetLineStyleCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  if (FLineStyle) interpreter.SetLineStyle(FLineStyle.Get());
}

// Without a valid line style nothing is written, not even the operator, so that no operator is
// left without its operands. This matches Execute, which skips the command in the same case.
void TPDFSetLineStyleCommand::Write(TPDFWriter& writer, const IPDFWriterContext&, TPDFResources*) const {
  if (!FLineStyle) return;
  writer.WriteSpace();
  writer.WriteOpenBracket();
  bool first = true;
  for (double v : FLineStyle->Pattern()) {
    if (!first) writer.WriteSpace();
    first = false;
    writer.WriteDouble(std::clamp(v, -2147483648.0, 2147483647.0));
  }
  writer.WriteCloseBracket();
  WriteDouble(writer, FLineStyle->Phase());
  WriteCommandName(writer);
}

// The name is kept beside the converted value, so an intent name that the conversion does not know
// can still be written back as it was.
TPDFSetRenderingIntentCommand::TPDFSetRenderingIntentCommand(TPDFCommandOperandStack& operands, TPDFResources*) {
  FIntentName = operands.PopAsString();
  FRenderingIntent = TPDFUtils::ConvertToRenderingIntent(FIntentName);
}

void TPDFSetRenderingIntentCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  interpreter.SetRenderingIntent(FRenderingIntent);
}

void TPDFSetRenderingIntentCommand::Write(TPDFWriter& writer, const IPDFWriterContext&, TPDFResources*) const {
  writer.WriteSpace();
  // The name as read has priority; the name derived from the enumeration is used only when none
  // was read.
  writer.WriteName(FIntentName.empty() ? TPDFUtils::ConvertToStr(FRenderingIntent).toStdString() : FIntentName);
  WriteCommandName(writer);
}

void TPDFSaveGraphicsStateCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  interpreter.SaveGraphicsState();
}
void TPDFRestoreGraphicsStateCommand::Execute(IPDFCommandInterpreter& interpreter) const {
  interpreter.RestoreGraphicsState();
}

// --- Groups ----------------------------------------------------------------------------------------

TPDFCommandGroup::TPDFCommandGroup() : FCommands(MakePDFRef<TPDFCommandList>()) {}

// Counts through the command list, which the constructor creates, so an empty group works without
// a null test.
int32_t TPDFCommandGroup::GetCommandCount() const { return FCommands->GetCommandCount(); }

// Hands the whole list back to the interpreter instead of looping here, so nested commands run
// under the interpreter's own control, including its cancel polling.
void TPDFCommandGroup::Execute(IPDFCommandInterpreter& interpreter) const { interpreter.ExecuteCommand(FCommands.Get()); }

namespace {

// Puts each command on a line of its own and skips empty entries. The newline also separates an
// operator from the next command's first token. A nested group comes back here through its own
// Write, so the depth of recursion follows the nesting of the content.
void WriteGroupBody(TPDFWriter& writer, const TPDFCommandList& commands, const IPDFWriterContext& context,
                    TPDFResources* resources) {
  for (const auto& command : commands) {
    if (!command) continue;
    command->Write(writer, context, resources);
    writer.WriteByte('\n');
  }
}

}  // namespace

// Encloses the commands in BX and EX, the PDF marks between which a reader ignores operators it
// does not know. That makes the group a fitting place for preserved unknown commands.
void TPDFCommandGroup::Write(TPDFWriter& writer, const IPDFWriterContext& context, TPDFResources* resources) const {
  WriteOperator(writer, "BX");
  writer.WriteByte('\n');
  WriteGroupBody(writer, *FCommands, context, resources);
  WriteOperator(writer, "EX");
}

TPDFMarkedContentCommand::TPDFMarkedContentCommand(std::string tag) : FTag(std::move(tag)) {}

// For properties given as a dictionary in the content itself; FPropertiesName stays empty, which
// makes Write put the dictionary out in full.
TPDFMarkedContentCommand::TPDFMarkedContentCommand(std::string tag, TPDFRef<TPDFDictionary> properties)
    : FTag(std::move(tag)), FProperties(std::move(properties)) {}

// For properties given by name. The name is stored first, so it can be written even if the
// resources lack a Properties entry or the entry does not contain it; FProperties then stays null.
TPDFMarkedContentCommand::TPDFMarkedContentCommand(std::string tag, TPDFResources* resources,
                                                   std::string propertiesName)
    : FTag(std::move(tag)), FPropertiesName(std::move(propertiesName)) {
  if (!resources || !resources->Dictionary()) return;
  // Adders change the resources' dictionary under the repository's lock.
  std::optional<TPDFDocumentRepository::TLock> lock;
  // A dictionary that belongs to no repository needs no lock, hence the optional. Once taken, the
  // lock is held until the constructor returns and so covers both lookups below.
  if (TPDFDocumentRepository* repository = resources->Dictionary()->Repository()) lock.emplace(*repository);
  auto* list = dynamic_cast<TPDFReaderDictionary*>(resources->Dictionary()->GetObject("Properties"));
  if (!list) return;
  if (auto* properties = dynamic_cast<TPDFDictionary*>(list->GetObject(FPropertiesName))) FProperties = properties;
}

// A name has priority over the dictionary: properties found through the resources are written as a
// reference, not copied into the content. The operator depends on whether there are properties,
// since BDC takes two operands and BMC only the tag. EMC closes the group after its body.
void TPDFMarkedContentCommand::Write(TPDFWriter& writer, const IPDFWriterContext& context,
                                     TPDFResources* resources) const {
  writer.WriteSpace();
  writer.WriteName(FTag);
  if (!FPropertiesName.empty()) {
    writer.WriteSpace();
    writer.WriteName(FPropertiesName);
  } else if (FProperties) {
    writer.WriteSpace();
    FProperties->Write(writer);
  }
  WriteOperator(writer, HasProperties() ? "BDC" : "BMC");
  writer.WriteByte('\n');
  WriteGroupBody(writer, *FCommands, context, resources);
  WriteOperator(writer, "EMC");
}

// --- Factory -------------------------------------------------------------------------------------

namespace {

// Gives all command constructors one function signature, so the table can hold plain pointers to
// instantiations. A class used here must derive from TPDFCustomCommand and have a constructor that
// takes the operand stack and the resources.
template <class T>
TPDFRef<TPDFCustomCommand> Make(TPDFCommandOperandStack& operands, TPDFResources* resources) {
  return TPDFRef<TPDFCustomCommand>(new T(operands, resources));
}

}  // namespace

TPDFCommandFactory::TPDFCommandFactory() {
  // The keys are case-sensitive: "s" closes and strokes while "S" only strokes, and lower and
  // upper case separate filling from stroking colours. The marks of inline images, marked content
  // and compatibility groups are absent, because those commands are built from other arguments
  // than an operand stack and do not fit Make.
  FCreators = {
      {"BT", &Make<TPDFBeginTextCommand>},
      {"ET", &Make<TPDFEndTextCommand>},
      {"Tf", &Make<TPDFSetTextFontCommand>},
      {"Tc", &Make<TPDFSetCharacterSpacingCommand>},
      {"Tw", &Make<TPDFSetWordSpacingCommand>},
      {"Tz", &Make<TPDFSetTextHorizontalScalingCommand>},
      {"TL", &Make<TPDFSetTextLeadingCommand>},
      {"Ts", &Make<TPDFSetTextRiseCommand>},
      {"Tr", &Make<TPDFSetTextRenderingModeCommand>},
      {"Tm", &Make<TPDFSetTextMatrixCommand>},
      {"Td", &Make<TPDFStartTextLineWithOffsetsCommand>},
      {"TD", &Make<TPDFStartTextLineWithOffsetsAndLeadingCommand>},
      {"T*", &Make<TPDFStartTextLineCommand>},
      {"Tj", &Make<TPDFShowTextCommand>},
      {"'", &Make<TPDFShowTextOnNextLine>},
      {"\"", &Make<TPDFShowTextOnNextLineWithSpacingCommand>},
      {"TJ", &Make<TPDFShowTextWithGlyphPositioningCommand>},
      {"d0", &Make<TPDFSetCharWidthCommand>},
      {"d1", &Make<TPDFSetCacheDeviceCommand>},
      {"cs", &Make<TPDFSetColorSpaceForNonStrokingOperationsCommand>},
      {"CS", &Make<TPDFSetColorSpaceForStrokingOperationsCommand>},
      {"sc", &Make<TPDFSetColorForNonStrokingOperationsCommand>},
      {"SC", &Make<TPDFSetColorForStrokingOperationsCommand>},
      {"scn", &Make<TPDFSetColorAdvancedForNonStrokingOperationsCommand>},
      {"SCN", &Make<TPDFSetColorAdvancedForStrokingOperationsCommand>},
      {"g", &Make<TPDFSetGrayColorSpaceForNonStrokingOperationsCommand>},
      {"G", &Make<TPDFSetGrayColorSpaceForStrokingOperationsCommand>},
      {"rg", &Make<TPDFSetRGBColorSpaceForNonStrokingOperationsCommand>},
      {"RG", &Make<TPDFSetRGBColorSpaceForStrokingOperationsCommand>},
      {"k", &Make<TPDFSetCMYKColorSpaceForNonStrokingOperationsCommand>},
      {"K", &Make<TPDFSetCMYKColorSpaceForStrokingOperationsCommand>},
      {"m", &Make<TPDFBeginPathCommand>},
      {"l", &Make<TPDFAppendLineSegmentCommand>},
      {"c", &Make<TPDFAppendBezierCurveCommand>},
      {"v", &Make<TPDFAppendBezierCurveWithPreviousControlPointCommand>},
      {"y", &Make<TPDFAppendBezierCurveWithNextControlPointCommand>},
      {"re", &Make<TPDFAppendRectangleCommand>},
      {"h", &Make<TPDFClosePathCommand>},
      {"S", &Make<TPDFStrokePathCommand>},
      {"s", &Make<TPDFCloseAndStrokePathCommand>},
      {"f", &Make<TPDFFillPathUsingNonzeroWindingNumberRuleCommand>},
      {"F", &Make<TPDFFillPathObsoleteCommand>},
      {"f*", &Make<TPDFFillPathUsingEvenOddRuleCommand>},
      {"B", &Make<TPDFFillAndStrokePathUsingNonzeroWindingNumberRuleCommand>},
      {"B*", &Make<TPDFFillAndStrokePathUsingEvenOddRuleCommand>},
      {"b", &Make<TPDFCloseFillAndStrokePathUsingNonzeroWindingNumberRuleCommand>},
      {"b*", &Make<TPDFCloseFillAndStrokePathUsingEvenOddRuleCommand>},
      {"n", &Make<TPDFEndPathWithoutFillingAndStrokingCommand>},
      {"W", &Make<TPDFModifyClippingPathUsingNonzeroWindingNumberRuleCommand>},
      {"W*", &Make<TPDFModifyClippingPathUsingEvenOddRuleCommand>},
      {"q", &Make<TPDFSaveGraphicsStateCommand>},
      {"Q", &Make<TPDFRestoreGraphicsStateCommand>},
      {"cm", &Make<TPDFModifyTransformationMatrixCommand>},
      {"w", &Make<TPDFSetLineWidthCommand>},
      {"J", &Make<TPDFSetLineCapStyleCommand>},
      {"j", &Make<TPDFSetLineJoinStyleCommand>},
      {"M", &Make<TPDFSetMiterLimitCommand>},
      {"d", &Make<TPDFSetLineStyleCommand>},
      {"i", &Make<TPDFSetFlatnessToleranceCommand>},
      {"ri", &Make<TPDFSetRenderingIntentCommand>},
      {"gs", &Make<TPDFSetGraphicsStateParametersCommand>},
      {"Do", &Make<TPDFPaintXObjectCommand>},
      {"sh", &Make<TPDFPaintShadingPatternCommand>},
  };
}

TPDFCommandFactory& TPDFCommandFactory::Instance() {
  // Built once on first use; the initialisation of a function-local static
  // is thread-safe and the map is never changed afterwards.
  static TPDFCommandFactory factory;
  return factory;
}

// Returns null only for an empty name, leaving the stack untouched, or if a registered creator
// does so. A name without a creator still gives a command, which preserves the operator and its
// operands.
TPDFRef<TPDFCustomCommand> TPDFCommandFactory::CreateCommand(const std::string& name,
                                                             TPDFCommandOperandStack& operands,
                                                             TPDFResources* resources) const {
  if (name.empty()) return nullptr;
  TPDFCommandCreator creator = nullptr;
  {
    // The lock covers only the lookup. The creator is copied and called after the lock is
    // released, because a constructor may resolve resources and take long, and should not hold up
    // a thread that registers a command.
    std::shared_lock<std::shared_mutex> lock(FLock);
    auto it = FCreators.find(name);
    if (it != FCreators.end()) creator = it->second;
  }
  if (creator) return creator(operands, resources);
  // TPDFUnknownCommand has the same signature as the other commands and no parameter for the name,
  // so the name travels on top of the stack, where its constructor expects it.
  operands.Push(new TPDFString(name));
  return Make<TPDFUnknownCommand>(operands, resources);
}

// A false result does not mean that CreateCommand fails, only that it would build an unknown
// command for this name.
bool TPDFCommandFactory::IsKnownCommand(const std::string& name) const {
  std::shared_lock<std::shared_mutex> lock(FLock);
  return FCreators.count(name) != 0;
}

// An existing entry is replaced without notice, including a built-in operator. Commands created
// earlier are not affected; the new creator applies from the next lookup. The exclusive lock keeps
// lookups out while the table changes.
bool TPDFCommandFactory::RegisterCommand(const std::string& name, TPDFCommandCreator creator) {
  if (name.empty() || !creator) return false;
  std::unique_lock<std::shared_mutex> lock(FLock);
  FCreators[name] = creator;
  return true;
}

// Removing a name that is not in the table has no effect. Removing a built-in operator turns its
// later uses into unknown commands; it does not bring back a creator that RegisterCommand had
// replaced.
void TPDFCommandFactory::UnregisterCommand(const std::string& name) {
  std::unique_lock<std::shared_mutex> lock(FLock);
  FCreators.erase(name);
}

// Returns a copy taken under the lock, so the caller can use it while the table changes. Sorting
// makes the result independent of the order in which the table stores its entries.
std::vector<std::string> TPDFCommandFactory::Names() const {
  std::shared_lock<std::shared_mutex> lock(FLock);
  std::vector<std::string> names;
  for (const auto& entry : FCreators) names.push_back(entry.first);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace pdf
