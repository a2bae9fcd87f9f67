#pragma once
// Small builders of font data for the font-file tests: big-endian byte
// strings and sfnt files made of given tables.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace sfnttest {

using Bytes = std::vector<uint8_t>;

// Appends big-endian values.
struct BE {
  Bytes b;
  BE& u8(uint32_t v) {
    b.push_back(uint8_t(v));
    return *this;
  }
  BE& u16(uint32_t v) { return u8(v >> 8).u8(v); }
  BE& u24(uint32_t v) { return u8(v >> 16).u16(v); }
  BE& u32(uint32_t v) { return u16(v >> 16).u16(v); }
  BE& bytes(const Bytes& v) {
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
  BE& zeros(size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
  }
  BE& tag(const char* t) {
    for (int i = 0; i < 4; ++i) u8(uint8_t(t[i]));
    return *this;
  }
};

inline uint16_t Get16(const Bytes& b, size_t at) { return uint16_t((b.at(at) << 8) | b.at(at + 1)); }
inline uint32_t Get32(const Bytes& b, size_t at) { return (uint32_t(Get16(b, at)) << 16) | Get16(b, at + 2); }

// An sfnt file of the tables in the order given (directory in that order,
// each table 4-aligned, checksums 0).
inline Bytes BuildSfnt(const std::vector<std::pair<std::string, Bytes>>& tables, uint32_t version = 0x00010000) {
  BE out;
  out.u32(version).u16(uint32_t(tables.size())).u16(0).u16(0).u16(0);
  uint32_t offset = 12 + 16 * uint32_t(tables.size());
  for (const auto& [tag, data] : tables) {
    out.tag(tag.c_str()).u32(0).u32(offset).u32(uint32_t(data.size()));
    offset += (uint32_t(data.size()) + 3) & ~3u;
  }
  for (const auto& [tag, data] : tables) {
    out.bytes(data);
    out.zeros((4 - data.size() % 4) % 4);
  }
  return out.b;
}

// A head table (54 bytes) with the given values.
inline Bytes HeadTable(int16_t unitsPerEm, int16_t xMin, int16_t yMin, int16_t xMax, int16_t yMax, bool longLoca) {
  BE h;
  h.u32(0x00010000).u32(0x00010000).u32(0).u32(0x5F0F3CF5).u16(0).u16(uint16_t(unitsPerEm));
  h.u32(0x11223344).u32(0x55667788).u32(0x99AABBCC).u32(0xDDEEFF00);
  h.u16(uint16_t(xMin)).u16(uint16_t(yMin)).u16(uint16_t(xMax)).u16(uint16_t(yMax));
  h.u16(0).u16(8).u16(2).u16(longLoca ? 1 : 0).u16(0);
  return h.b;
}

inline Bytes MaxpTable(uint16_t glyphs) { return BE().u32(0x00005000).u16(glyphs).b; }

// A simple glyph of one contour with the given box (a triangle).
inline Bytes SimpleGlyph(int16_t xMin, int16_t yMin, int16_t xMax, int16_t yMax) {
  BE g;
  g.u16(1).u16(uint16_t(xMin)).u16(uint16_t(yMin)).u16(uint16_t(xMax)).u16(uint16_t(yMax));
  g.u16(2).u16(0);                 // endPtsOfContours, no instructions
  g.u8(0x01).u8(0x01).u8(0x01);    // flags: on curve, long x and y
  g.u16(uint16_t(xMin)).u16(uint16_t(xMax - xMin)).u16(uint16_t(-(xMax - xMin) / 2));
  g.u16(uint16_t(yMin)).u16(0).u16(uint16_t(yMax - yMin));
  return g.b;
}

// A composite glyph of the given components (word arguments, no scale).
inline Bytes CompositeGlyph(std::initializer_list<uint16_t> components) {
  BE g;
  g.u16(0xFFFF).u16(0).u16(0).u16(100).u16(100);
  size_t i = 0;
  for (uint16_t c : components) {
    const bool more = ++i < components.size();
    g.u16(0x0001 | 0x0002 | (more ? 0x0020 : 0)).u16(c).u16(0).u16(0);
  }
  return g.b;
}

// glyf and long loca tables of the glyphs in order, each glyph padded to
// `alignment` bytes.
inline std::pair<Bytes, Bytes> GlyfLoca(const std::vector<Bytes>& glyphs, size_t alignment = 4) {
  BE glyf, loca;
  for (const Bytes& g : glyphs) {
    loca.u32(uint32_t(glyf.b.size()));
    glyf.bytes(g);
    glyf.zeros((alignment - g.size() % alignment) % alignment);
  }
  loca.u32(uint32_t(glyf.b.size()));
  return {glyf.b, loca.b};
}

}  // namespace sfnttest
