#pragma once
// Embedding a program for a font that a document shows without one (what an
// archival copy of the document needs): an installed TrueType font is cut to
// the glyphs of the codes shown, its advances are set to the widths of the
// font dictionary, and it is written into the document as the font's
// "FontFile2" with a complete descriptor.
//
// The program: of the installed TrueType fonts, the one with glyphs for the
// most of the characters shown, tried in this order: the font's fontconfig
// substitute, the metric-compatible family of its name (Arial: Liberation
// Sans, Calibri: Carlito, Cambria: Caladea, Verdana: DejaVu Sans ...), the
// family of its kind (serif: "Times New Roman", fixed pitch: "Courier
// New"), the fallback family ("Arial"), DejaVu Sans and DejaVu Serif; each
// matched with the font's weight and slant. A composite font whose
// characters those lack takes an OpenType font with CFF outlines of its
// script when one has more of them (its fontconfig substitute, Noto CJK):
// the descendant becomes a CIDFontType0 with the CFF subset as "FontFile3"
// (/CIDFontType0C), and an embedded CMap maps the codes shown to the
// program's CIDs, so the content stays as it is.
//
// Widths: the dictionary's widths stay as they are (a simple font without
// "Widths" gets them written from its standard or default widths); each
// glyph's advance in the program is set to the width of the code that shows
// it. When two codes of different widths show one glyph, the glyph is
// copied, so that each copy carries its code's width.
//
// Simple fonts (Type1, MMType1, TrueType) become TrueType fonts: without a
// built-in or symbolic encoding they keep a "WinAnsiEncoding" or
// "MacRomanEncoding" base (other bases are rewritten as "WinAnsiEncoding"
// with "Differences"), the program maps Unicode through a (3,1) cmap and the
// descriptor is Nonsymbolic; a font whose codes have glyph names without
// Unicode values is made symbolic instead (no "Encoding", a (3,0) cmap over
// 0xF000 + code) and gets a "ToUnicode" when it has none. Composite fonts
// (Type0 over CIDFontType0 or CIDFontType2) get a CIDFontType2 descendant
// with a "CIDToGIDMap" stream; their CIDs find glyphs through the font's
// text (ToUnicode, else the CID collection's Unicode table).
//
// The changes are made to the dictionaries in the repository (new objects
// are added with AddSlot), so a save of the document writes them; the
// repository's font made from that dictionary is dropped and made again on
// next use (then with its program).

#include "pdf/document/pdf_graphics_state.h"

#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace pdf {

class TPDFBase;
class TPDFDocumentRepository;

struct TPDFFontEmbeddingOptions {
  // The family asked of fontconfig after the font's own substitute and its
  // metric-compatible family (weight and slant are the font's).
  QString FallbackFamily = QStringLiteral("Arial");
  // Tries the Liberation family of the font's kind (serif, fixed pitch)
  // before the fallback family.
  bool UseFamilyOfKind = true;
};

struct TPDFFontEmbeddingResult {
  // A program was written into the font.
  bool Embedded = false;
  // Why nothing was written (empty when Embedded).
  QString Error;
  // The installed font the program came from.
  QString File;
  int32_t FaceIndex = 0;
  QString Family;
  // The font's name as written (a subset tag, "+", the name).
  QString BaseFont;
  // The object number of the new "FontFile2" stream in the repository.
  int32_t ProgramNumber = 0;
  // Glyphs in the program, .notdef included.
  int32_t GlyphCount = 0;
  // Codes shown with the font that the program has no glyph for (they show
  // .notdef).
  std::vector<uint32_t> MissingCodes;
};

// Embeds a subset program into the font that `font` names: its entry in a
// resources "Font" dictionary (a reference or the dictionary itself).
// `usedCodes` are the codes the document shows with the font, as
// IPDFTextFontMetrics::SplitString of the font gives them for the shown
// strings (the byte of a simple font, the CID of a composite font, with the
// code's bytes); repeats do not matter. A font that has a program already,
// a Type 3 font, a font not read, or one for which no installed TrueType
// font is found stays unchanged (Embedded false, Error says why).
// Takes the repository's lock.
TPDFFontEmbeddingResult PDFEmbedFontProgram(TPDFDocumentRepository& repository, TPDFBase* font,
                                            std::span<const TPDFGlyphCode> usedCodes,
                                            const TPDFFontEmbeddingOptions& options = {});

// Whether the font that `font` names carries a program the engine read, or
// is a Type 3 font (needs nothing embedded). False when no font is read.
bool PDFFontHasProgram(TPDFDocumentRepository& repository, TPDFBase* font);

}  // namespace pdf
