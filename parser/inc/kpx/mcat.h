#pragma once
// The message catalogue ("mcat Rev 4.00"): texts of numbered messages in
// several languages, read in the current language.
//
// Thread: reads are safe on any thread; set the language before sharing.
#include <cstdint>

#include "kpx/module.h"

class Kpx_MemMgr;

// One message: its number, the language used when the current one has no
// text, and one text per language (null: none).
struct Mcat_Message {
  int32_t number;
  uint8_t defaultLanguage;
  const char* const* texts;
};

struct Mcat_Descriptor {
  Kpx_DescriptorHeader header;
  const Mcat_Message* messages;
  uint16_t messageCount;
  uint8_t languageCount;
};

class Mcat_Catalogue final : public Kpx_Module {
 public:
  // Null without memory or for a descriptor whose major version is not 4.
  static Kpx_Ptr<Mcat_Catalogue> Create(Kpx_MemMgr& mm, const Mcat_Descriptor* descriptor);
  Mcat_Catalogue(Kpx_MemMgr& mm, const Mcat_Descriptor* descriptor) : mm_(mm), descriptor_(descriptor) {}

  int Version() const override { return 400; }
  void Destroy() override;

  // -84 (nothing changed) for an index with bit 7 set or beyond the
  // descriptor's languages.
  Kpx_Happening SetLanguage(uint8_t language);
  uint8_t Language() const { return language_; }
  // The message's text in the current language, else in its default
  // language; "" for an unknown message.
  const char* Text(int32_t message) const;

 private:
  ~Mcat_Catalogue() override = default;

  Kpx_MemMgr& mm_;
  const Mcat_Descriptor* descriptor_;
  uint8_t language_ = 0;
};
