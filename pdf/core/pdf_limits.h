#pragma once
// Bounds that the whole file layer applies to what a file asks for, so that a
// hostile or broken file can neither crash the reader nor exhaust memory.

#include <cstdint>

namespace pdf {

struct TPDFLimits {
  // Nesting of arrays and dictionaries while parsing one object.
  int32_t MaxNestingDepth = 256;
  // Largest object number accepted from a cross-reference section or a scan.
  int32_t MaxObjectNumber = 8388607;
  // Cross-reference sections followed through "Prev" (a visited set also ends loops).
  int32_t MaxPrevSections = 4096;
  // Objects resolved inside one another (a "Length" of an object inside an
  // object stream ...); each object is also marked while it is being resolved.
  int32_t MaxResolveDepth = 64;
  // Decoded data of one stream that is not an image.
  int64_t MaxDecodedStreamSize = int64_t(512) * 1024 * 1024;
  // Decoded data of one image (the expected size caps it further where it is known).
  int64_t MaxDecodedImageSize = int64_t(1024) * 1024 * 1024;
  // Decoded data of all streams of one document together (each stream
  // counted at its first decoding): the larger of a fixed amount and a
  // multiple of the file size. Past it, further streams decode to empty data.
  int64_t MinDecodedDocumentSize = int64_t(2) * 1024 * 1024 * 1024;
  int64_t DecodedDocumentSizeFactor = 64;

  // The budget of decoded bytes for a file of that size.
  int64_t DecodeBudget(int64_t fileSize) const {
    const int64_t bySize = fileSize > 0 && fileSize < INT64_MAX / DecodedDocumentSizeFactor
                               ? fileSize * DecodedDocumentSizeFactor
                               : INT64_MAX / 2;
    return bySize > MinDecodedDocumentSize ? bySize : MinDecodedDocumentSize;
  }
  // Decoded stream data a document repository keeps for reuse (least
  // recently used data goes first; larger streams are not kept).
  int64_t MaxDecodedStreamCacheSize = int64_t(64) * 1024 * 1024;
  // Bytes parsed from one object stream's decoded data, as a multiple of its
  // size: entries pointing into one another cannot make reading quadratic.
  int64_t MaxObjectStreamReadFactor = 4;

  // Font programs (TrueType/OpenType): a larger font file is read without tables.
  int64_t MaxFontFileSize = int64_t(256) * 1024 * 1024;
  // The bytes copied into the tables of one font file may exceed its size
  // (records can share bytes) only up to this factor (+ 64 KiB).
  int64_t MaxFontTableBytesFactor = 2;

  // Levels of "Kids" followed below the page tree's root (a visited set also ends loops).
  int32_t MaxPageTreeDepth = 256;
  // Pages the page tree makes (a page named again counts again); reading
  // stops there with a message.
  int32_t MaxPages = 1'000'000;
  // Document images: each side, and the pixels of one image (64-bit arithmetic).
  int64_t MaxImageSide = 1 << 20;
  int64_t MaxImagePixels = int64_t(1) << 32;
  // "SMask"/"Mask" images followed from one image.
  int32_t MaxImageMaskDepth = 4;
  // Decoded document images kept for reuse by the image data storage.
  int64_t MaxImageCacheSize = int64_t(300) * 1024 * 1024;

  // The PostScript machine (Type 1 font programs, calculator functions): a run
  // past one of these ends with EPDFAbortException.
  // "{" inside "{"; arrays in "[" count too.
  int32_t MaxPostScriptProcedureDepth = 64;
  // Objects on the operand stack.
  int32_t MaxPostScriptOperandStack = 65536;
  // Dictionaries begun.
  int32_t MaxPostScriptDictionaryStack = 256;
  // Elements of `array`, bytes of `string`, entries of `dict`.
  int32_t MaxPostScriptCompositeSize = 1 << 20;
  // Operators run by one interpreter (the passes of `for` included).
  int64_t MaxPostScriptOperations = 5'000'000;
  // Procedures run inside procedures.
  int32_t MaxPostScriptExecDepth = 256;
  // Objects the tokenizer makes from one byte array.
  int64_t MaxPostScriptTokens = 20'000'000;
  // Elements made by one run: array elements, string bytes / 8, 16 a dictionary.
  int64_t MaxPostScriptAllocated = 4'000'000;
  // A calculator (Type 4) function is read with tighter bounds than a font:
  // procedure nesting and objects of its tokenizer.
  int32_t MaxCalculatorProcedureDepth = 32;
  int64_t MaxCalculatorTokens = 1'000'000;
  // Outline items read from one document, and levels of "First" followed below the root.
  int32_t MaxOutlineItems = 100'000;
  int32_t MaxOutlineDepth = 64;
  // Levels of "Kids" followed in a name tree, and pairs kept from one tree.
  int32_t MaxNameTreeDepth = 64;
  int32_t MaxNameTreeEntries = 1'000'000;
  // Decoded bytes of one embedded file.
  int64_t MaxAttachmentSize = int64_t(512) * 1024 * 1024;
  // Bytes of an attachment's file name when it is written to disk.
  int32_t MaxAttachmentNameLength = 200;
  // Follow-up actions ("Next") made from one action.
  int32_t MaxActionChain = 1'000;
  // Levels of form-field "Kids" followed below "Fields" (a visited set also ends loops).
  int32_t MaxFieldTreeDepth = 64;
  // Form fields read from one document.
  int32_t MaxFormFields = 200'000;
  // Annotations read from one page's "Annots".
  int32_t MaxPageAnnotations = 100'000;
  // Colour spaces inside colour spaces (Indexed bases, alternates, NChannel colorants).
  int32_t MaxColorSpaceDepth = 8;
  // Components of one colour (DeviceN colorants, ICC "N", function inputs and outputs).
  int32_t MaxColorComponents = 32;
  // Functions inside functions (stitching); a visited set also ends loops.
  int32_t MaxFunctionDepth = 8;
  // Sample values of one sampled function (sizes × outputs), checked against its data first.
  int64_t MaxSampledFunctionSamples = int64_t(16) * 1024 * 1024;
  // Inputs of a sampled function (each evaluation reads 2^inputs cells).
  int32_t MaxSampledFunctionInputs = 12;
  // Operators run by one evaluation of a calculator function.
  int64_t MaxCalculatorOperations = 100'000;

  // JPEG images: memory libjpeg may take for one image (progressive coefficients).
  int64_t MaxJPEGDecoderMemory = int64_t(512) * 1024 * 1024;
  // JPEG images: scans read from one image (progressive data with endless scans).
  int32_t MaxJPEGScans = 1000;
  // JPEG images: frame pixels at most this many times the dictionary's Width × Height.
  int32_t MaxJPEGFrameOversize = 4;
  // Image rows: pixels of the size an image is decoded or resampled to.
  int64_t MaxImageTargetPixels = int64_t(1) << 30;

  // Content streams: compatibility sections and marked-content blocks inside one another
  // (deeper content ends the stream like a read error).
  int32_t MaxContentGroupDepth = 256;
  // Operands left on a content stream's operand stack (past it the leftovers are dropped).
  int32_t MaxContentOperandStack = 65536;
  // Objects read in one inline image's header before "ID" (past it the stream ends).
  int32_t MaxInlineImageHeaderObjects = 1024;
  // Saved graphics states ("q" past it is ignored together with its "Q").
  int32_t MaxGraphicsStateDepth = 4096;
  // Forms drawn inside one another (a form already on the drawing path is never drawn again).
  int32_t MaxFormDepth = 32;
  // Mappings one CMap program makes (ranges counted code by code).
  int64_t MaxCMapMappings = 1 << 20;
  // Codes one CMap range maps; the rest of a longer range is dropped.
  int64_t MaxCMapRangeCodes = 1 << 16;
  // Code-space ranges one CMap program declares.
  int32_t MaxCMapCodeSpaceRanges = 256;
  // Nesting of usecmap (and UseCMap of embedded CMaps).
  int32_t MaxUseCMapDepth = 8;
  // Width runs of one CID font's W array.
  int32_t MaxCIDWidthRuns = 1 << 18;
  // Glyph procedures one Type 3 font reads.
  int32_t MaxType3Glyphs = 1 << 16;

  // JPEG 2000 code streams, bounds checked before anything is allocated:
  // tiles of one image (T.800 allows 65535).
  int32_t MaxJPXTiles = 65535;
  // Components of one code stream.
  int32_t MaxJPXComponents = 256;
  // Samples of all components of one image together.
  int64_t MaxJPXSamples = int64_t(1) << 28;
  // Code-blocks and precincts of one tile together.
  int64_t MaxJPXCodeBlocks = int64_t(1) << 19;
  // Progression changes (POC entries) of the main header or one tile.
  int32_t MaxJPXProgressionChanges = 256;
  // Coefficient decoding work of one image: code-block samples × coding passes.
  int64_t MaxJPXCodingWork = int64_t(1) << 34;

  // Nesting of arrays and dictionaries that the writer serialises (deeper values become null).
  int32_t MaxWrittenValueDepth = 256;
  // Objects one page copy may add to the target document.
  int64_t MaxClonedObjects = 4'000'000;
  // Entries of the "EmbeddedFiles" name tree the PDF library layer lists.
  int32_t MaxEmbeddedFiles = 100'000;
  // Decoded bytes of one embedded file read through the PDF library layer.
  int64_t MaxEmbeddedFileSize = int64_t(512) * 1024 * 1024;

  // Outline points of one glyph a font face hands to the renderer (more: the glyph is left out).
  int32_t MaxGlyphOutlinePoints = 1 << 17;
  // Outline points one font face keeps in its glyph cache.
  int64_t MaxGlyphCachePoints = int64_t(1) << 22;
  // Nesting of Type 3 glyphs that show text in Type 3 fonts (a glyph showing its own font ends there).
  int32_t MaxType3GlyphDepth = 4;
  // Glyphs one text clip (render modes 4 to 7) collects until its "ET".
  int32_t MaxTextClipGlyphs = 1 << 16;
  // Pixels of one rendered or exported page (about 1 GiB at 4 bytes a pixel).
  int64_t MaxRenderPixels = int64_t(1) << 28;
  // Tokens of a form's or field's default appearance ("DA") that are parsed; the rest is dropped.
  int32_t MaxDefaultAppearanceTokens = 4096;
  // Patterns drawn inside one another's cells (a pattern on its own drawing path is never drawn again).
  int32_t MaxPatternDepth = 8;
  // Bytes of one tiling-pattern tile or shading texture (larger ones are made at a lower resolution).
  int64_t MaxPatternBitmapBytes = int64_t(64) * 1024 * 1024;
  // Copies of one tiling cell painted into its tile (cells far larger than their step).
  int32_t MaxPatternCellCopies = 256;
  // Triangles and patches one mesh shading reads (the rest of its data is ignored).
  int32_t MaxShadingMeshElements = 1 << 20;
  // Pixels one shading paints, summed over its triangles (painting stops there).
  int64_t MaxShadingPixelWork = int64_t(1) << 26;
  // Bytes of one offscreen transparency layer (group, soft mask or blended object, with its companions).
  int64_t MaxTransparencyLayerBytes = int64_t(1) << 28;
  // Bytes of all offscreen transparency layers open at once and soft masks kept, in one render.
  int64_t MaxTransparencyBytes = int64_t(1) << 30;
  // Transparency groups and soft masks drawn inside one another (deeper ones are drawn without their effect).
  int32_t MaxTransparencyDepth = 16;
  // Soft-mask groups rendered in one render (each mask and matrix once; further objects go unmasked).
  int32_t MaxSoftMaskRenders = 512;

  static const TPDFLimits& Default() {
    static const TPDFLimits limits;
    return limits;
  }
};

}  // namespace pdf
