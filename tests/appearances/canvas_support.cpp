/*
 * Sets up the in-memory form that the constructor tests draw on, hands out further repository
 * objects for them to name, and returns the written bytes as text.
 */
#include "tests/appearances/canvas_support.h"

#include "tests/appearances/appearance_support.h"

namespace appearancetest {

using namespace pdf;

TCanvas::TCanvas() {
  RegisterClasses();
  Form = TPDFObject::CreateEx<TPDFXForm>(&Repository);
  Form->SetBBox(TRectF(0, 40, 100, 0));
  // Comes after SetBBox: the constructor fixes its content square from the box it finds at
  // creation.
  Constructor = std::make_unique<TPDFXFormCommandConstructor>(Form.Get());
}

TPDFRef<TPDFBase> TCanvas::Object(const std::string& type, bool stream) {
  TPDFRef<TPDFDictionary> d = Repository.CreateDictionary();
  if (!type.empty()) d->AddName("Subtype", type);
  if (stream) {
    d->AddName("Type", "XObject");
    TPDFRef<TPDFBase> s(new TPDFStream(std::vector<uint8_t>{0, 0, 0}, d.Get()));
    Repository.AddSlot(s.Get());
    return s;
  }
  Repository.AddSlot(d.Get());
  return TPDFRef<TPDFBase>(d.Get());
}

std::string TCanvas::Written() const { return Text(Constructor->Commands()); }

}  // namespace appearancetest
