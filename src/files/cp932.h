#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Windows code page 932 ("windows-31j"), the encoding of every file of the program and of the
// serial line. Whatever the instrument logged has to come out of DL.dat and the exports as the
// same bytes, so the conversion is exact in both directions for every byte sequence, not only
// for text that code page 932 defines:
// - bytes below 0x80 are the characters U+0000..U+007F, control characters included;
// - 0x80, 0xA0 and 0xFD..0xFF are U+0080 and U+F8F0..U+F8F3, as Windows maps them;
// - 0xA1..0xDF are the half-width katakana U+FF61..U+FF9F;
// - a lead byte with a trail byte is the converter's character for the pair; a lead byte whose
//   pair the converter does not define, or that ends the bytes, stands alone as a raw-byte
//   character of its own (private use, clear of the converter's user-defined area), and the byte
//   after it is taken on its own (an ASCII character, a CR, another lead byte);
// - writing: each of those characters gives its bytes back; a character defined at several
//   codes gets the one Windows writes, except right after a lead byte that stands alone, where
//   that code could pair with the lead byte: there it gets one of its other codes that cannot;
//   a character code page 932 cannot represent is written as "?", as Windows does for its ANSI
//   files.
// The tables behind this are built from the converter once, on first use.
namespace Cp932 {

QString decode(QByteArrayView bytes);
QByteArray encode(QStringView text);

// The character at the start of bytes and the number of bytes it takes (1 or 2). For bytes that
// arrive piece by piece: length is 0 when bytes is empty or is a lead byte alone, whose partner
// may still come.
struct Char
{
    QChar character;
    qsizetype length = 0;
};
Char decodeOne(QByteArrayView bytes);

} // namespace Cp932
