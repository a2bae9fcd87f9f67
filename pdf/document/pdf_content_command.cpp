/*
 * Turns lists of content-stream commands into bytes and back. Writing goes from the list to each
 * command's own Write, which puts its operands and then its operator into one shared writer.
 * Reading clears the list and hands the bytes to an installed parser that fills it; the parser is
 * a process-wide hook behind a mutex and must be set before any content is read. The export
 * parameters take their starting angle from a document state.
 */
#include "pdf/document/pdf_content_command.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_writer.h"
#include "pdf/document/pdf_document_repository.h"

#include <QBuffer>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <typeinfo>

namespace pdf {

// --- Command base -------------------------------------------------------------------

bool TPDFCustomCommand::Equals(const TPDFBase* object) const {
  if (!object || object->ObjectType() != otCommand) return false;
  const auto* other = dynamic_cast<const TPDFCustomCommand*>(object);
  if (!other) return false;
  // The other command's class is this class or derives from it.
  if (typeid(*other) != typeid(*this)) {
    // A derived class answers a different name or kind of operands; only the
    // same concrete class compares equal here.
    return false;
  }
  // Both objects have the same concrete class at this point, so an override of IsSameOperands can
  // cast its argument to its own type without testing it.
  return IsSameOperands(other);
}

void TPDFCustomCommand::Write(TPDFWriter& writer, const IPDFWriterContext& context, TPDFResources* resources) const {
  (void)writer;
  (void)context;
  (void)resources;
  // A command class that can end up in a written list has to override Write, or ToByteArray stops
  // with this exception.
  throw EPDFException(QString::fromLatin1(typeid(*this).name()) + QStringLiteral(".Write is not implemented"));
}

void TPDFCustomCommand::WriteCommandName(TPDFWriter& writer) const { WriteOperator(writer, GetName()); }

void TPDFCustomCommand::WriteDouble(TPDFWriter& writer, double value) {
  writer.WriteSpace();
  // NaN is replaced before the clamp, because its comparisons are all false and std::clamp would
  // hand it back unchanged. Infinities need no test of their own: positive infinity becomes
  // 2147483647.
  if (std::isnan(value)) value = 0;
  value = std::clamp(value, -2147483648.0, 2147483647.0);
  writer.WriteDouble(value);
}

void TPDFCustomCommand::WriteInteger(TPDFWriter& writer, int32_t value) {
  writer.WriteSpace();
  writer.WriteInteger(value);
}

void TPDFCustomCommand::WriteSize(TPDFWriter& writer, const TSizeF& size) {
  WriteDouble(writer, size.Width);
  WriteDouble(writer, size.Height);
}

void TPDFCustomCommand::WritePoint(TPDFWriter& writer, const TPointF& point) {
  WriteDouble(writer, point.X);
  WriteDouble(writer, point.Y);
}

void TPDFCustomCommand::WriteOperator(TPDFWriter& writer, const std::string& name) {
  writer.WriteSpace();
  writer.WriteBytes(name);
}

void TPDFCustomCommand::WriteDoubleCommand(TPDFWriter& writer, float value) const {
  WriteDouble(writer, value);
  WriteCommandName(writer);
}

void TPDFCustomCommand::WriteIntegerCommand(TPDFWriter& writer, int32_t value) const {
  // PDF operators follow their operands, so the value goes first: 1 with the operator J comes out
  // as " 1 J".
  WriteInteger(writer, value);
  WriteCommandName(writer);
}

void TPDFCustomCommand::WritePointCommand(TPDFWriter& writer, const TPointF& point) const {
  WritePoint(writer, point);
  WriteCommandName(writer);
}

// --- Command list -------------------------------------------------------------------

int32_t TPDFCommandList::GetCommandCount() const {
  // Summed in 64 bits because nested groups report their own totals. Two groups of 2,000,000,000
  // commands make 4,000,000,000, which would overflow int32_t and is returned as 2147483647.
  int64_t count = 0;
  for (const auto& command : *this)
    if (command) count += command->GetCommandCount();
  return int32_t(std::min<int64_t>(count, INT32_MAX));
}

std::vector<uint8_t> TPDFCommandList::ToByteArray(const IPDFWriterContext& context, TPDFResources* resources) const {
  QByteArray bytes;
  {
    // The inner block destroys the writer and then the buffer before bytes is copied, so neither
    // still refers to the array when the result is built.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    TPDFWriter writer(&buffer, false);
    for (const auto& command : *this) {
      if (!command) continue;
      command->Write(writer, context, resources);
      writer.WriteByte('\n');
    }
  }
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

std::vector<uint8_t> TPDFCommandList::ToByteArray(const IPDFWriterContext& context) const {
  // A temporary resources object for callers that have none. Whatever the commands add to it is
  // gone once the call returns, so names written into the bytes must not depend on it.
  TPDFRef<TPDFResources> resources = PDFCreateObject<TPDFResources>(nullptr);
  return ToByteArray(context, resources.Get());
}

namespace {

std::mutex& ParserLock() {
  static std::mutex lock;
  return lock;
}

TPDFContentStreamParser& Parser() {
  static TPDFContentStreamParser parser;
  return parser;
}

}  // namespace

void PDFSetContentStreamParser(TPDFContentStreamParser parser) {
  std::lock_guard<std::mutex> lock(ParserLock());
  Parser() = std::move(parser);
}

TPDFContentStreamParser PDFContentStreamParser() {
  // Returns a copy made under the lock, so a caller can run it while another thread installs a
  // different parser.
  std::lock_guard<std::mutex> lock(ParserLock());
  return Parser();
}

void TPDFCommandList::Read(std::span<const uint8_t> data, TPDFDocumentRepository* repository,
                           TPDFResources* resources) {
  Clear();
  // The cached answer described the old commands. It is reset even when the data is empty, so the
  // renderer works it out again for the new content.
  SetHasSemiTransparentObject(TDefaultBoolean::bDefault);
  if (data.empty()) return;
  // Parsing runs on a copy with the lock released. A parser that reads a nested list comes back
  // here, and would deadlock on the mutex if it were still held.
  TPDFContentStreamParser parser = PDFContentStreamParser();
  if (parser) parser(data, *this, repository, resources);
}

void TPDFCommandList::Read(const TPDFStream* stream, TPDFDocumentRepository* repository, TPDFResources* resources) {
  if (!stream) {
    Clear();
    return;
  }
  // The span handed to the parser points into this vector, which dies when Read returns, so a
  // parser has to copy any bytes it wants to keep.
  const std::vector<uint8_t> data = stream->GetUncompressedData();
  Read(std::span<const uint8_t>(data), repository, resources);
}

void TPDFCommandList::WriteTo(TPDFDictionary& dictionary, const IPDFWriterContext& context,
                              TPDFResources* resources) const {
  TPDFStream* stream = dictionary.StreamRef();
  // A dictionary that belongs to no stream has nowhere to put the bytes and is left as it is.
  if (!stream) return;
  stream->SetData(ToByteArray(context, resources));
}

// --- Export parameters --------------------------------------------------------------

TPDFExportParameters::TPDFExportParameters(TPDFReferencedObject* state) {
  // Casts sideways to an interface the state's class implements beside its base. A null state
  // gives a null result too, so it raises the same exception as a state of the wrong class.
  auto* rotated = dynamic_cast<IPDFRotatedDocumentState*>(state);
  if (!rotated) throw EPDFInvalidCastException(QStringLiteral("Invalid class typecast"));
  FDocumentState = state;
  // The angle is copied once; if the state is rotated later, these parameters keep the earlier
  // angle.
  Angle = rotated->RotationAngle();
}

}  // namespace pdf
