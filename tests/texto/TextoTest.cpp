// The text conversions every layer shares: Windows-1252, UTF-8 and UTF-16.
#include <gtest/gtest.h>

#include <string>

#include "Texto.h"

namespace {

TEST(PaginaCodigo, Windows1252RoundTripsEveryByte) {
  std::string todos;
  for (int b = 0; b < 256; ++b) todos += char(b);
  const std::u16string texto = AnsiParaTexto(todos);
  ASSERT_EQ(texto.size(), 256u);
  EXPECT_EQ(texto[0x80], u'\u20AC');
  EXPECT_EQ(texto[0x9F], u'\u0178');
  EXPECT_EQ(texto[0xE7], u'\u00E7');
  EXPECT_EQ(texto[0x81], u'\u0081');
  EXPECT_EQ(TextoParaAnsi(texto), todos);
  EXPECT_EQ(TextoParaAnsi(u"a\u4E2Db\u0100"), "a?b?");
}

// Bytes of a UTF-16 text with nothing lost: Windows-1252's characters keep
// their byte, every other character takes a byte of the upper half that the
// text leaves free, the same each time it comes, and the page gives it back.
TEST(PaginaCodigo, TextToBytesLosesNothing) {
  const std::u16string texto = u"a\u20AC\u4E2Db\u0100\u4E2D\u00E9";
  const TTextoEmBytes b = TextoParaBytes(texto);
  ASSERT_EQ(b.Bytes.size(), texto.size());
  EXPECT_EQ(b.Bytes.substr(0, 2), "a\x80");
  EXPECT_EQ(b.Bytes[2], b.Bytes[5]);
  EXPECT_NE(b.Bytes[2], b.Bytes[4]);
  EXPECT_EQ(b.Bytes.back(), '\xE9');
  for (const char c : {b.Bytes[2], b.Bytes[4]}) EXPECT_GE(static_cast<unsigned char>(c), 0x80);
  EXPECT_EQ(BytesParaTexto(b.Bytes, b.Pagina), texto);
  EXPECT_EQ(TextoParaBytes(u"x\r\n").Bytes, "x\r\n");

  // More such characters than free bytes: a message, not a guess.
  std::u16string muitos;
  for (char16_t c = 0x4E00; c < 0x4E00 + 129; ++c) muitos += c;
  try {
    TextoParaBytes(muitos);
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Texto com caracteres demais fora da página de código 1252");
  }
}

TEST(Utf8, ConvertsBothWaysAndReplacesWhatIsNotUtf8) {
  const std::u16string texto = u"Conversão \u20AC \U0001F600";
  EXPECT_EQ(TextoParaUtf8(texto), "Conversão € 😀");
  EXPECT_EQ(Utf8ParaTexto("Conversão € 😀"), texto);
  EXPECT_EQ(Utf8ParaTexto("a\xFF" "b\xC3"), u"a\uFFFDb\uFFFD");
  EXPECT_EQ(Utf8ParaTexto("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong
  EXPECT_EQ(TextoParaUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

// What is not UTF-8 never reaches UTF-16 as a lone surrogate or as a
// character the bytes only pretend to be: each such sequence is one U+FFFD.
TEST(Utf8, RejectsOverlongFormsSurrogatesAndValuesPastTheLastCharacter) {
  struct TCaso {
    const char* bytes;
    std::u16string esperado;
  } casos[] = {
      {"\xE0\x80\xAF", u"\uFFFD"},                 // "/" in three bytes
      {"\xF0\x80\x80\xAF", u"\uFFFD"},             // "/" in four bytes
      {"\xC1\xBF", u"\uFFFD\uFFFD"},                // two-byte overlong: no lead byte
      {"\xED\xA0\x80x", u"\uFFFDx"},                // U+D800
      {"\xED\xBF\xBF", u"\uFFFD"},                 // U+DFFF
      {"\xF4\x90\x80\x80", u"\uFFFD"},             // U+110000
      {"\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // no such lead byte
      {"\xE2\x82", u"\uFFFD\uFFFD"},                // cut short at the end
      {"\xE2\x82x", u"\uFFFD\uFFFDx"},              // cut short before an ASCII byte
      {"\xEF\xBF\xBD", u"\uFFFD"},                 // U+FFFD itself
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},         // the last character
      {"\xED\x9F\xBF", u"\uD7FF"},                 // just below the surrogates
  };
  for (const auto& c : casos) EXPECT_EQ(Utf8ParaTexto(c.bytes), c.esperado) << c.bytes;
}

}  // namespace
