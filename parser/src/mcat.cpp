/*
 * Looks up message texts by number in a descriptor table, in the language chosen with SetLanguage.
 * Create returns null when the descriptor is missing or its version is not accepted.
 */
#include "kpx/mcat.h"

#include "kpx/memmgr.h"

Kpx_Ptr<Mcat_Catalogue> Mcat_Catalogue::Create(Kpx_MemMgr& mm, const Mcat_Descriptor* descriptor) {
  if (!descriptor || !Kpx_VersionAccepted(400, Kpx_DescriptorVersion(&descriptor->header))) return nullptr;
  return Kpx_Ptr<Mcat_Catalogue>(Kpx_New<Mcat_Catalogue>(mm, mm, descriptor));
}

void Mcat_Catalogue::Destroy() {
  Kpx_MemMgr& mm = mm_;
  this->~Mcat_Catalogue();
  Kpx_Release(mm, this);
}

Kpx_Happening Mcat_Catalogue::SetLanguage(uint8_t language) {
  // A refused index leaves the current language in force.
  if ((language & 0x80) || language >= descriptor_->languageCount) return hap_badLanguageIndex;
  language_ = language;
  return 0;
}

const char* Mcat_Catalogue::Text(int32_t message) const {
  for (uint16_t i = 0; i < descriptor_->messageCount; ++i) {
    const Mcat_Message& m = descriptor_->messages[i];
    // An entry without texts is passed over, so a later one with the same number can still answer.
    if (m.number != message || !m.texts) continue;
    if (language_ < descriptor_->languageCount && m.texts[language_]) return m.texts[language_];
    if (m.defaultLanguage < descriptor_->languageCount && m.texts[m.defaultLanguage]) return m.texts[m.defaultLanguage];
    return "";
  }
  return "";
}
