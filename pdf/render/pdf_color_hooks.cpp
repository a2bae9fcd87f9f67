/*
 * Answers the content code's colour requests through six free functions whose pointers go into the
 * shared TPDFContentHooks table. The hooks pass spaces around as TPDFReferencedObject, so an
 * incoming space is cast back to TPDFCustomColorSpace first, and a failed cast counts as no space.
 * PDFTransformColorToRGB does the conversion: the space's own Transform, then the device rule that
 * brings gray and CMYK to three components. The hooks take effect once PDFInstallColorContentHooks
 * has run, and PDFRemoveColorContentHooks sets the same pointers back to null.
 */
#include "pdf/render/pdf_color_hooks.h"

#include "pdf/core/pdf_exceptions.h"
#include "pdf/document/pdf_colorspace_base.h"
#include "pdf/document/pdf_graphics_state.h"
#include "pdf/document/pdf_pattern_base.h"
#include "pdf/document/pdf_resources.h"
#include "pdf/document/pdf_shading_base.h"
#include "pdf/render/pdf_colorspaces.h"

#include <algorithm>
#include <cmath>

namespace pdf {

namespace {

const TPDFCustomColorSpace* AsSpace(const TPDFReferencedObject* object) {
  return dynamic_cast<const TPDFCustomColorSpace*>(object);
}

// Gray, RGB and CMYK components as RGB; other counts give black.
std::vector<double> DeviceToRGB(const std::vector<double>& components) {
  const TPDFARGBColor rgb = TPDFARGBColor::Create(TPDFColor::Create(std::span<const double>(components)));
  // The NaN test comes first because the comparisons in std::clamp would let a NaN through.
  auto clip = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); };
  return {clip(rgb.FRed), clip(rgb.FGreen), clip(rgb.FBlue)};
}

// A name: the resources' space of that name (own list, parents, then the
// device names); without resources the space registered under the name.
// An array (an inline image's space): read with the resources for names
// inside it.
TPDFRef<TPDFReferencedObject> CreateColorSpace(TPDFResources* resources, TPDFBase* value) {
  if (!value) return nullptr;
  const TPDFBaseType type = value->GetObjectType();
  if (type == otName || type == otString) {
    const std::string& name = static_cast<TPDFString*>(value)->Value();
    if (name.empty()) return nullptr;
    // With resources present their answer is final, even when it is null.
    if (resources) return TPDFRef<TPDFReferencedObject>(resources->GetColorSpace(name));
    return TPDFRef<TPDFReferencedObject>(PDFCreateColorSpace(nullptr, name).Get());
  }
  TPDFDocumentRepository* repository = resources ? resources->GetRepository() : nullptr;
  return TPDFRef<TPDFReferencedObject>(PDFCreateColorSpace(repository, value, resources).Get());
}

TPDFRef<TPDFReferencedObject> CreateDeviceColorSpace(int32_t components) {
  switch (components) {
    case 1: return TPDFRef<TPDFReferencedObject>(TPDFCustomDeviceColorSpace::Create<TPDFGrayDeviceColorSpace>().Get());
    case 3: return TPDFRef<TPDFReferencedObject>(TPDFCustomDeviceColorSpace::Create<TPDFRGBDeviceColorSpace>().Get());
    case 4: return TPDFRef<TPDFReferencedObject>(TPDFCustomDeviceColorSpace::Create<TPDFCMYKDeviceColorSpace>().Get());
    // No device space has two components, or none, so such counts give null.
    default: return nullptr;
  }
}

int32_t ComponentCount(const TPDFReferencedObject* colorSpace) {
  const TPDFCustomColorSpace* space = AsSpace(colorSpace);
  // 0 stands for a null pointer as well as for an object that is no colour space.
  return space ? space->GetComponentCount() : 0;
}

TPDFColor TransformColor(const TPDFReferencedObject* colorSpace, const TPDFColor& color) {
  return PDFTransformColorToRGB(AsSpace(colorSpace), color);
}

TPDFRef<TPDFReferencedObject> CreatePattern(TPDFResources* resources, const std::string& name) {
  if (!resources || name.empty()) return nullptr;
  return TPDFRef<TPDFReferencedObject>(resources->GetPattern(name));
}

TPDFRef<TPDFReferencedObject> CreateShading(TPDFResources* resources, const std::string& name) {
  if (!resources || name.empty()) return nullptr;
  return TPDFRef<TPDFReferencedObject>(resources->GetShading(name));
}

}  // namespace

TPDFColor PDFTransformColorToRGB(const TPDFCustomColorSpace* colorSpace, const TPDFColor& color) {
  if (color.IsNull()) return color;
  TPDFColor result;
  result.FPattern = color.FPattern;
  // A coloured pattern carries no components: nothing to convert.
  const bool patternSpace = dynamic_cast<const TPDFPatternColorSpace*>(colorSpace) != nullptr;
  // Going on would turn the empty list into three components and give the pattern a colour of its
  // own.
  if (patternSpace && color.FComponents.empty()) return result;
  std::vector<double> components = color.FComponents;
  if (colorSpace) {
    try {
      components = colorSpace->Transform(color).FComponents;
    } catch (const EPDFException&) {
      // A space that fails to convert paints black: the single 0 is taken as gray and becomes 0,
      // 0, 0.
      components.assign(1, 0.0);
    }
  }
  // Still needed after a space's conversion, since a device space only clamps its values and
  // returns one or four of them.
  result.FComponents = DeviceToRGB(components);
  return result;
}

void PDFInstallColorContentHooks() {
  PDFUpdateContentHooks([](TPDFContentHooks& hooks) {
    // A hook added here needs its counterpart in PDFRemoveColorContentHooks, or its pointer stays
    // set after removal.
    hooks.CreateColorSpace = &CreateColorSpace;
    hooks.CreateDeviceColorSpace = &CreateDeviceColorSpace;
    hooks.ComponentCount = &ComponentCount;
    hooks.TransformColor = &TransformColor;
    hooks.CreatePattern = &CreatePattern;
    hooks.CreateShading = &CreateShading;
  });
}

void PDFRemoveColorContentHooks() {
  PDFUpdateContentHooks([](TPDFContentHooks& hooks) {
    hooks.CreateColorSpace = nullptr;
    hooks.CreateDeviceColorSpace = nullptr;
    hooks.ComponentCount = nullptr;
    hooks.TransformColor = nullptr;
    hooks.CreatePattern = nullptr;
    hooks.CreateShading = nullptr;
  });
}

}  // namespace pdf
