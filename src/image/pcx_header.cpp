// The PCX header: its fields from the 128 file bytes, and the check of an
// image named on the command line before it is loaded.
#include <cstdio>

#include "zorbel/codes.hpp"
#include "zorbel/report.hpp"
#include "zorbel/text.hpp"
#include "zorbel/image.hpp"
#include "zorbel/bitmap.hpp"

namespace zorbel {

namespace {

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

PCXFileHDR pcx_header_from_bytes(const uint8_t raw[kPcxHeaderSize]) {
  PCXFileHDR h;
  h.dMAN = raw[0];
  h.dVER = raw[1];
  h.encoding = raw[2];
  h.pixbits = raw[3];
  h.minX = le16(raw + 4);
  h.minY = le16(raw + 6);
  h.maxX = le16(raw + 8);
  h.maxY = le16(raw + 10);
  h.resX = le16(raw + 12);
  h.resY = le16(raw + 14);
  for (int i = 0; i < 48; ++i) h.clrmap[i] = raw[16 + i];
  h.mode = raw[64];
  h.pixPlanes = raw[65];
  h.picBytes = le16(raw + 66);
  for (int i = 0; i < 60; ++i) h.filler[i] = raw[68 + i];
  return h;
}

// Only the manufacturer mark, the encoding and the plane count decide; the
// size and plane display comes first so that a refused file still shows them.
// The file is closed before any message box waits for its key.
int Valid_PCX(const Observer& obs, int* filefound, const char* fname) {
  // Never waits: a FIFO, a device or a directory is refused before a byte is read.
  FileOpen why = FileOpen::ok;
  std::FILE* f = fopen_image_file(fname, &why);
  if (f == nullptr) {
    message(obs, why == FileOpen::missing ? format437("Die Datei %s wurde nicht gefunden", name437(fname).c_str())
                                          : not_a_file_text(fname, why));
    return kPcxUnreadable;
  }
  uint8_t raw[kPcxHeaderSize];
  const std::size_t got = std::fread(raw, 1, sizeof raw, f);
  std::fclose(f);
  // Neither a format that scanners save (those never come here) nor a PCX,
  // whose first byte is its manufacturer mark: a text, a program, an
  // archive. Its first bytes as a PCX header's sizes would be nonsense.
  if (got >= 1 && raw[0] != kPcxManufacturer) {
    message(obs, format437("%s ist keine Bilddatei", name437(fname).c_str()));
    return got == sizeof raw ? kPcxBadHeader : kPcxUnreadable;
  }
  if (got != sizeof raw) {
    message(obs, cp437("Die Datei enthält keinen gültigen PCX-Kopf"));
    return kPcxUnreadable;
  }
  const PCXFileHDR h = pcx_header_from_bytes(raw);

  pr_Pixel(obs, h.maxX - h.minX + 1, h.maxY - h.minY + 1, h.pixPlanes);
  if (h.pixPlanes != 1)
    pr_Infon(obs, format437("WARNUNG: PCX mit %d-Ebenen, besser Monochrom abspeichern", h.pixPlanes), 2);
  else
    pr_Infon(obs, " ", 2);

  int erg = 0;
  if (h.dMAN != kPcxManufacturer) erg |= kPcxBadHeader;
  if (h.encoding != 1) erg |= kPcxBadHeader;
  // Without a plane a line has no bytes: nothing the line store could serve.
  if (h.pixPlanes == 0) erg |= kPcxBadHeader;
  if (erg & kPcxBadHeader) message(obs, format437("%s ist keine gültige PCX-Datei", name437(fname).c_str()));
  if (erg == 0) *filefound = 1;
  return erg;
}

bool is_image_file(const char* path) {
  if (image_kind_of_file(path) != ImageKind::pcx) return true;
  FileOpen why = FileOpen::ok;
  std::FILE* f = fopen_image_file(path, &why);
  if (f == nullptr) return false;
  const int first = std::fgetc(f);
  std::fclose(f);
  return first == kPcxManufacturer;
}

}  // namespace zorbel
