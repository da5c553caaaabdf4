// Which bytes start a two-byte character wherever GBK text is read by characters.
#pragma once

namespace lg {

// GBK's lead bytes are 0x81 to 0xFE; a lead byte takes the byte after it into its character.
// 0x80 (the euro sign of code page 936) and 0xFF are characters of one byte, like ASCII.
inline bool IsLeadByte(unsigned char b) {
  return b >= 0x81 && b <= 0xFE;
}

}  // namespace lg
