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

// The number of bytes that the first `chars` characters of bytes take (all of them when there are
// fewer), read as decode() reads them.
qsizetype prefixBytes(QByteArrayView bytes, qsizetype chars);

// decode() and encode() in one pass over the bytes, for the conversions that only move characters
// about, drop some and put ASCII between them: each character is written as encode() would write
// it at that place of the output, without going through UTF-16. Only lead bytes need the tables;
// every other byte is written as it is.
//
// Both ways agree on all but the repeated codes and on what follows a lead byte that stands alone,
// and this class keeps the two exceptions of encode(): a character of a repeated code is written
// at the code Windows prefers, and right after a lead byte written alone (nothing between them in
// the output) at a code that cannot pair with it.
class Recoder
{
  public:
    static bool isLeadByte(uchar b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

    // The bytes (1 or 2) of the character at p, among bytes that end at end (not at p): a lead
    // byte at the end, or before a byte it forms no character with, stands alone.
    static qsizetype length(const char *p, const char *end);

    // Writes the character of length bytes at p (below 0x80 or not) at to, returning the end.
    // One recoder writes one piece of output (a line), each write further on than the last; the
    // bytes written between its writes must be ASCII, and are written by the caller.
    char *write(const char *p, qsizetype length, char *to);

  private:
    char *writePair(uchar lead, uchar trail, char *to);

    // Just after the last lead byte written alone, or null.
    const char *m_afterLoneLead = nullptr;
};

} // namespace Cp932
