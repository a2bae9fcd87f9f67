/*
 * Turns a picture into the drawing of a signature widget. The bytes become a TPDFAppearanceImage,
 * holding either the untouched JPEG data or decoded RGB and alpha samples. Apply sizes the
 * widget's form, adds the picture to the repository as an image XObject and hands that stream to a
 * builder, which draws it into an inner form that the widget's form then draws. Box, turn and
 * fitted rectangle come from the widget's rectangle as it is when Apply runs, so the rectangle has
 * to be set first.
 */
#include "pdf/interactive/pdf_signature_appearance.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/core/pdf_objects.h"
#include "pdf/document/pdf_document_repository.h"
#include "pdf/document/pdf_writer_helper.h"
#include "pdf/document/pdf_xobject.h"
#include "pdf/render/pdf_render_device.h"

#include <QFile>

#include <algorithm>
#include <cmath>

namespace pdf {

namespace {

// Pictures larger than this are refused (a signature image is small).
constexpr int64_t kMaxPicturePixels = int64_t(40) * 1000 * 1000;
// In bytes: 256 << 20 is 268,435,456. FromFile compares it with the size on disk before it reads
// anything into memory.
constexpr qint64 kMaxPictureFileSize = qint64(256) << 20;

// Width, height and components of a JPEG's frame header, and whether an
// Adobe segment marks inverted CMYK data; false when there is none.
bool ReadJPEGFrame(const std::vector<uint8_t>& data, TPDFAppearanceImage& image) {
  if (data.size() < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
  size_t i = 2;
  bool adobe = false;
  // Four bytes must remain: 0xFF, the marker and the two length bytes read below.
  while (i + 4 <= data.size()) {
    if (data[i] != 0xFF) return false;
    const uint8_t marker = data[i + 1];
    if (marker == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    // These markers stand alone. Reading a length after them would take the next marker's bytes
    // for a size.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      i += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return false;  // end or scan before a frame
    // The length is big-endian and counts its own two bytes but not the marker: 00 11 means 17, so
    // the next marker is at i + 19.
    const size_t length = size_t(data[i + 2]) << 8 | data[i + 3];
    if (length < 2 || i + 2 + length > data.size()) return false;
    const uint8_t* segment = data.data() + i + 4;
    // Only an Adobe segment ahead of the frame header counts, as the function returns at the
    // frame.
    if (marker == 0xEE && length >= 14 && std::equal(segment, segment + 5, "Adobe")) adobe = true;
    // C4, C8 and CC lie in the range of the frame markers but are not frame headers.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      // Eight bytes cover the length, the sample precision (segment[0], not read), height, width
      // and component count.
      if (length < 8) return false;
      image.Height = int32_t(segment[1]) << 8 | segment[2];
      image.Width = int32_t(segment[3]) << 8 | segment[4];
      image.Components = segment[5];
      image.AdobeInverted = adobe && image.Components == 4;
      return image.Width > 0 && image.Height > 0 &&
             (image.Components == 1 || image.Components == 3 || image.Components == 4);
    }
    i += 2 + length;
  }
  return false;
}

const char* DeviceSpace(int32_t components) {
  return components == 1 ? "DeviceGray" : components == 4 ? "DeviceCMYK" : "DeviceRGB";
}

// Serves the picture and its soft mask alike; the mask passes one component and so gets the
// DeviceGray that a soft mask must have.
TPDFRef<TPDFDictionary> ImageDictionary(TPDFDocumentRepository& repository, int32_t width, int32_t height,
                                        int32_t components, const char* filter) {
  TPDFRef<TPDFDictionary> d = repository.CreateDictionary();
  d->AddName("Type", "XObject");
  d->AddName("Subtype", "Image");
  d->Add("Width", width);
  d->Add("Height", height);
  d->AddName("ColorSpace", DeviceSpace(components));
  d->Add("BitsPerComponent", int32_t(8));
  d->AddName("Filter", filter);
  return d;
}

}  // namespace

// --- Fitting ---

TPDFRectangle PDFFitImage(TSize imageSize, const TPDFRectangle& rect, TImageFitMode mode) {
  // The corners may come in either order. Edges are rounded, not the size, so the sides stay on
  // whole units: 10.4 to 20.6 becomes 10 to 21, a width of 11.
  const double left = std::round(std::min(rect.Left(), rect.Right()));
  const double bottom = std::round(std::min(rect.Bottom(), rect.Top()));
  const double width = std::round(std::max(rect.Left(), rect.Right())) - left;
  const double height = std::round(std::max(rect.Bottom(), rect.Top())) - bottom;
  double w = imageSize.Width, h = imageSize.Height;
  // An empty picture has no proportions and would divide by zero below, so it takes the whole
  // rectangle.
  if (!(w > 0) || !(h > 0)) return TPDFRectangle::Create(float(left), float(bottom), float(left + width), float(bottom + height));
  switch (mode) {
    case TImageFitMode::ifmNormal: break;
    case TImageFitMode::ifmStretch:
      w = width;
      h = height;
      break;
    case TImageFitMode::ifmProportionalStretch:
    case TImageFitMode::ifmFit:
    case TImageFitMode::ifmFill: {
      // The smaller ratio keeps the picture inside, the larger one covers the rectangle and
      // overhangs. For 200 x 100 in 100 x 100 the ratios are 0.5 and 1: proportional gives 100 x
      // 50, fill gives 200 x 100.
      double scale = mode == TImageFitMode::ifmFill ? std::max(width / w, height / h) : std::min(width / w, height / h);
      // ifmFit only shrinks: 50 x 50 in 100 x 100 stays as it is, where the proportional stretch
      // would double it.
      if (mode == TImageFitMode::ifmFit) scale = std::min(scale, 1.0);
      // At least one unit a side, so that a thin picture does not vanish: 1000 x 2 in 100 x 100
      // would otherwise round to a height of 0.
      w = std::max(1.0, std::round(w * scale));
      h = std::max(1.0, std::round(h * scale));
      break;
    }
  }
  // The offset is negative when the picture is larger than the rectangle: a width of 200 in 100
  // starts 50 units left of it.
  const double x = left + std::round((width - w) / 2), y = bottom + std::round((height - h) / 2);
  return TPDFRectangle::Create(float(x), float(y), float(x + w), float(y + h));
}

// --- Pictures ---

TPDFAppearanceImage TPDFAppearanceImage::FromBytes(const std::vector<uint8_t>& bytes) {
  TPDFAppearanceImage image;
  if (ReadJPEGFrame(bytes, image)) {
    // Multiplied in 64 bits, because two 16-bit sides can reach 65535 x 65535, beyond 32 bits.
    if (int64_t(image.Width) * image.Height > kMaxPicturePixels)
      throw EPDFException(QStringLiteral("The picture has too many pixels."));
    image.IsJPEG = true;
    image.Data = bytes;
    return image;
  }
  // JPEG data whose frame was not accepted, for instance one with two components, is tried here as
  // well.
  TPDFPictureFilePixels pixels;
  if (!PDFDecodePictureFile(bytes, kMaxPicturePixels, pixels))
    throw EPDFException(QStringLiteral("The picture cannot be read."));
  // ReadJPEGFrame may have filled in sizes before it returned false, so the picture starts afresh.
  image = TPDFAppearanceImage();
  image.Width = pixels.Width;
  image.Height = pixels.Height;
  image.Components = 3;
  image.Data = std::move(pixels.RGB);
  image.Alpha = std::move(pixels.Alpha);
  return image;
}

TPDFAppearanceImage TPDFAppearanceImage::FromFile(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw EPDFException(QStringLiteral("The picture \"%1\" cannot be opened. %2").arg(fileName, file.errorString()));
  if (file.size() > kMaxPictureFileSize) throw EPDFException(QStringLiteral("The picture \"%1\" is too large.").arg(fileName));
  const QByteArray data = file.readAll();
  // FromBytes does not know the file, so its message is wrapped in one that names it.
  try {
    return FromBytes(std::vector<uint8_t>(data.begin(), data.end()));
  } catch (const EPDFException& e) {
    throw EPDFException(QStringLiteral("The picture \"%1\" cannot be read: %2").arg(fileName, e.Message()));
  }
}

TPDFRef<TPDFStream> PDFAddAppearanceImage(TPDFDocumentRepository& repository, const TPDFAppearanceImage& image) {
  TPDFDocumentRepository::TLock lock(repository);
  if (image.IsEmpty()) throw EPDFException(QStringLiteral("The picture is empty."));
  TPDFRef<TPDFStream> stream;
  if (image.IsJPEG) {
    TPDFRef<TPDFDictionary> d = ImageDictionary(repository, image.Width, image.Height, image.Components, "DCTDecode");
    // Four pairs of 1 0 reverse each CMYK channel: a stored 255 is read as 0 and a stored 0 as
    // full ink.
    if (image.AdobeInverted) {
      TPDFRef<TPDFArray> decode(new TPDFArray());
      for (int i = 0; i < 4; ++i) {
        decode->Add(int32_t(1));
        decode->Add(int32_t(0));
      }
      d->Add("Decode", decode.Get());
    }
    stream = TPDFRef<TPDFStream>(new TPDFStream(image.Data, d.Get()));
  } else {
    TPDFRef<TPDFDictionary> d = ImageDictionary(repository, image.Width, image.Height, 3, "FlateDecode");
    if (!image.Alpha.empty()) {
      TPDFRef<TPDFDictionary> m = ImageDictionary(repository, image.Width, image.Height, 1, "FlateDecode");
      TPDFRef<TPDFStream> mask(new TPDFStream(PDFDeflate(image.Alpha), m.Get()));
      // The mask gets its number first, since the image dictionary refers to it by that number.
      const int32_t number = repository.AddSlot(mask.Get());
      d->AddReference("SMask", number, 0);
    }
    stream = TPDFRef<TPDFStream>(new TPDFStream(PDFDeflate(image.Data), d.Get()));
  }
  repository.AddSlot(stream.Get());
  return stream;
}

// --- Builders ---

void TPDFSignatureAppearanceBuilder::CreateAppearance(TPDFXForm* form) {
  if (!form) return;
  TPDFDocumentRepository* repository = form->GetRepository();
  if (!repository) throw EPDFException(QStringLiteral("A signature appearance needs the document's repository."));
  // Declared outside the block so that the commands outlast the outer constructor, which is gone
  // before the form's content is replaced.
  std::vector<uint8_t> commands;
  {
    TPDFCommandConstructor outer(form->EnsureResources());
    // The inner form, numbered in the repository, holds the drawing.
    TPDFRef<TPDFXForm> inner = TPDFObject::CreateEx<TPDFXForm>(repository);
    inner->SetBBox(form->BBox());
    inner->SetContent({});
    // A PDF stream is reachable only through an indirect reference, so the inner form is numbered
    // before the outer commands draw it.
    repository->AddSlot(inner.Get());
    std::vector<uint8_t> drawn;
    {
      TPDFXFormCommandConstructor constructor(inner.Get());
      DrawImageContent(constructor);
      drawn = constructor.Commands();
    }
    inner->ReplaceCommands(std::move(drawn));
    outer.DrawForm(inner.Get(), TPDFTransformationMatrix::Create());
    commands = outer.Commands();
  }
  form->ReplaceCommands(std::move(commands));
}

TPDFImageSignatureAppearanceBuilder::TPDFImageSignatureAppearanceBuilder(TPDFBase* object, TSize imageSize,
                                                                         const TPDFTransformationMatrix& contentMatrix,
                                                                         const TPDFRectangle& contentRect,
                                                                         TImageFitMode fitMode)
    : FObject(object), FImageSize(imageSize), FContentMatrix(contentMatrix), FContentRect(contentRect), FFitMode(fitMode) {}

void TPDFImageSignatureAppearanceBuilder::DrawImageContent(TPDFCommandConstructor& constructor) {
  if (!FObject) return;
  // The matrix must precede the image, as it acts only on what is drawn after it; FContentRect is
  // measured under it.
  if (!FContentMatrix.IsNull() && !FContentMatrix.IsIdentity()) constructor.ModifyTransformationMatrix(FContentMatrix);
  constructor.DrawImage(FObject.Get(), PDFFitImage(FImageSize, FContentRect, FFitMode));
}

// --- The image appearance of a new signature ---

TPDFImageSignatureAppearance::TPDFImageSignatureAppearance(int32_t pageIndex, const TPDFRectangle& bounds,
                                                           TPDFAppearanceImage image, TImageFitMode fitMode,
                                                           int32_t rotationAngle)
    : TPDFSignatureCustomAppearance(pageIndex, bounds),
      FImage(std::move(image)),
      FFitMode(fitMode),
      FRotationAngle(rotationAngle) {}

TPDFTransformationMatrix TPDFImageSignatureAppearance::RotationMatrix(int32_t rotationAngle, float w, float h) {
  // The remainder keeps the sign in C++, hence the added 360: -90 becomes 270 and 450 becomes 90.
  // Angles that are not quarter turns get the identity.
  switch (((rotationAngle % 360) + 360) % 360) {
    case 270: return TPDFTransformationMatrix::Create(0, -1, 1, 0, 0, h);
    // The offset w moves the turned content back into the box. With w = 200 and h = 50, content
    // point (0, 0) lands on (200, 0) and (50, 200) on (0, 50).
    case 90: return TPDFTransformationMatrix::Create(0, 1, -1, 0, w, 0);
    case 180: return TPDFTransformationMatrix::Create(-1, 0, 0, -1, w, h);
    default: return TPDFTransformationMatrix::Create();
  }
}

void TPDFImageSignatureAppearance::Apply(TPDFCustomAnnotation* widget) const {
  if (!widget || FImage.IsEmpty()) return;
  TPDFDocumentRepository* repository = widget->GetRepository();
  if (!repository) return;
  const TPDFRectangle r = widget->Rect();
  const float w = std::fabs(r.Width()), h = std::fabs(r.Height());
  TPDFXForm* form = widget->GetAppearanceForm(TPDFAnnotationAppearanceState::asNormal);
  if (!form) form = widget->CreateAppearanceForm(TPDFAnnotationAppearanceState::asNormal);
  if (!form) return;
  const TPDFRectangle box = TPDFRectangle::Create(0, 0, w, h);
  // The box starts at the origin, not at the widget's place on the page; a viewer maps it onto the
  // annotation's rectangle.
  PDFSetFormBoundingBox(*form, box);
  // The turn is drawn once, by the content: the form itself keeps the
  // identity (a form matrix would turn the picture a second time).
  form->SetMatrix(TPDFTransformationMatrix::Create());
  const TPDFTransformationMatrix turn = RotationMatrix(FRotationAngle, w, h);
  // The box as seen before the turn. For a 200 x 50 widget at 90 degrees it is 50 wide and 200
  // high, so the picture is fitted to the swapped sides and fills the widget properly once turned.
  const TPDFRectangle content = TPDFTransformationMatrix::Invert(turn).Transform(box);
  TPDFRef<TPDFStream> image = PDFAddAppearanceImage(*repository, FImage);
  TPDFImageSignatureAppearanceBuilder builder(image.Get(), FImage.Size(), turn, content, FFitMode);
  builder.CreateAppearance(form);
}

}  // namespace pdf
