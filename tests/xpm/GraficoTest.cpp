// Colours, bitmaps and line lists.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>
#include <vector>

#include "Grafico.h"

namespace {

std::string Mensagem(auto&& acao) {
  try {
    acao();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no failure)";
}

TEST(Cores, SystemColoursResolveToTheirRgbWhenStored) {
  struct Caso {
    TColor cor;
    TColor esperado;
  };
  const Caso casos[] = {
      {clBtnFace, 0xF0F0F0},                            // button face
      {static_cast<TColor>(0x8000000F), 0xF0F0F0},      // any negative value: low byte only
      {static_cast<TColor>(0xFF000005), 0xFFFFFF},      // window
      {static_cast<TColor>(0xFF000012), 0x000000},      // button text
      {static_cast<TColor>(0xFF0000FF), 0x000000},      // past the table
      {0x123456, 0x123456},                             // RGB passes unchanged
  };
  for (const auto& c : casos) {
    TBitmap b;
    b.SetSize(1, 1);
    b.SetPixel(0, 0, c.cor);
    EXPECT_EQ(b.GetPixel(0, 0), c.esperado) << std::hex << c.cor;
    EXPECT_EQ(CorParaRGB(c.cor), c.esperado) << std::hex << c.cor;
  }
}

TEST(Cores, StoredPixelsNeverCarryBitsAboveBlue) {
  TBitmap b;
  b.SetSize(1, 1);
  b.SetPixel(0, 0, 0x7F123456);
  EXPECT_EQ(b.GetPixel(0, 0), 0x123456);
}

TEST(Bitmap, NewIsEmptyAndSizedStartsWhite) {
  TBitmap b;
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
  EXPECT_FALSE(b.Transparent);
  EXPECT_EQ(b.TransparentColor, clAutomatico);
  b.SetWidth(2);
  EXPECT_THROW(b.ScanLine(0), std::runtime_error);  // no storage until both sizes are set
  b.SetHeight(2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(b.GetPixel(x, y), 0xFFFFFF);
}

TEST(Bitmap, ResizeKeepsTheOverlapAndWhitensTheRest) {
  TBitmap b;
  b.SetSize(2, 2);
  b.SetPixel(1, 1, 0x010203);
  b.SetPixel(0, 0, 0x000001);
  b.SetSize(3, 1);
  EXPECT_EQ(b.GetPixel(0, 0), 0x000001);
  EXPECT_EQ(b.GetPixel(2, 0), 0xFFFFFF);
  b.SetHeight(2);
  EXPECT_EQ(b.GetPixel(1, 1), 0xFFFFFF);
}

TEST(Bitmap, OutsidePixelsAreIgnoredOrInvalid) {
  TBitmap b;
  b.SetSize(2, 1);
  for (auto [x, y] : {std::pair{-1, 0}, {2, 0}, {0, 1}, {0, -1}}) {
    b.SetPixel(x, y, 0);
    EXPECT_EQ(b.GetPixel(x, y), clInvalido);
  }
  EXPECT_EQ(b.GetPixel(0, 0), 0xFFFFFF);
  EXPECT_EQ(b.GetPixel(1, 0), 0xFFFFFF);
}

TEST(Bitmap, StorageBoundFailsAtOnceWithoutAllocating) {
  struct Caso {
    int w, h;
    bool cabe;
  };
  const Caso casos[] = {
      {65501, 1, true}, {65501, 8, true}, {8192, 8192, true},
      {100000, 100000, false}, {INT_MAX, INT_MAX, false}, {1, INT_MAX, false}, {8192, 8193, false},
  };
  for (const auto& c : casos) {
    TBitmap b;
    const auto inicio = std::chrono::steady_clock::now();
    if (c.cabe) {
      EXPECT_NO_THROW(b.SetSize(c.w, c.h)) << c.w << "x" << c.h;
      EXPECT_EQ(b.GetPixel(c.w - 1, c.h - 1), 0xFFFFFF);
    } else {
      b.SetWidth(c.w);
      EXPECT_EQ(Mensagem([&] { b.SetHeight(c.h); }), "Out of system resources") << c.w << "x" << c.h;
      // A failed size leaves the bitmap as it was.
      EXPECT_EQ(b.Width(), c.w);
      EXPECT_EQ(b.Height(), 0);
      EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(1));
    }
  }
}

TEST(Bitmap, NegativeSizesFailWithAMessage) {
  TBitmap b;
  EXPECT_EQ(Mensagem([&] { b.SetWidth(-1); }), "Tamanho de imagem inválido (-1 x 0)");
  EXPECT_EQ(Mensagem([&] { b.SetSize(3, -2); }), "Tamanho de imagem inválido (3 x -2)");
  EXPECT_EQ(b.Width(), 0);
}

TEST(Bitmap, AssignmentCopiesPixelsAndTransparency) {
  TBitmap a;
  a.SetSize(2, 1);
  a.SetPixel(0, 0, 0x112233);
  a.Transparent = true;
  a.TransparentColor = clBtnFace;
  TBitmap b;
  b = a;
  EXPECT_EQ(b, a);
  EXPECT_TRUE(b.Transparent);
  EXPECT_EQ(b.TransparentColor, clBtnFace);
  b.SetPixel(0, 0, 0);
  b.Transparent = false;
  EXPECT_EQ(a.GetPixel(0, 0), 0x112233);
  EXPECT_TRUE(a.Transparent);
}

TEST(Bitmap, TransparentColourAutomaticIsBottomLeft) {
  TBitmap b;
  b.SetSize(2, 2);
  b.SetPixel(0, 1, 0x0000FF);
  EXPECT_EQ(b.CorTransparenteRGB(), 0x0000FF);
  b.TransparentColor = clBtnFace;
  EXPECT_EQ(b.CorTransparenteRGB(), 0xF0F0F0);
}

TEST(ListaLinhas, SetTextSplitsAtCrLfAndStopsAtNul) {
  struct Caso {
    std::u16string texto;
    std::vector<std::u16string> linhas;
  };
  const std::vector<Caso> casos = {
      {u"A\r\nB", {u"A", u"B"}},
      {u"A\n\rB", {u"A", u"", u"B"}},
      {u"A\r\n", {u"A"}},
      {std::u16string(u"A\0B", 3), {u"A"}},
      {u"", {}},
      {u"A\rB\nC", {u"A", u"B", u"C"}},
      {u"\r\n\r\n", {u"", u""}},
      {u"A\r\r\nB", {u"A", u"", u"B"}},
      {std::u16string(u"\0A", 2), {}},
      {u"sem fim", {u"sem fim"}},
  };
  for (const auto& c : casos) {
    TStringList l;
    l.Add(u"antes");
    l.SetText(c.texto);
    ASSERT_EQ(l.Count(), static_cast<int>(c.linhas.size())) << TextoParaUtf8(c.texto);
    for (int i = 0; i < l.Count(); ++i) EXPECT_EQ(l.Strings(i), c.linhas[i]);
    // The 8-bit form splits alike.
    TStringList a;
    a.Add(u"antes");
    a.SetTextAnsi(TextoParaAnsi(c.texto));
    ASSERT_EQ(a.Count(), static_cast<int>(c.linhas.size())) << TextoParaUtf8(c.texto);
    for (int i = 0; i < a.Count(); ++i) EXPECT_EQ(a.Strings(i), c.linhas[i]);
  }
  // Bytes above 0x7F arrive as their code page characters.
  TStringList a;
  a.SetTextAnsi("\x80\xE9\r\n\x9F");
  ASSERT_EQ(a.Count(), 2);
  EXPECT_EQ(a.Strings(0), u"\u20AC\u00E9");
  EXPECT_EQ(a.Strings(1), u"\u0178");
}

TEST(ListaLinhas, TextEndsEveryLineWithCrLf) {
  TStringList l;
  EXPECT_EQ(l.Text(), u"");
  l.Add(u"A");
  l.Add(u"B");
  EXPECT_EQ(l.Text(), u"A\r\nB\r\n");
  TStringList m;
  m.SetText(l.Text());
  EXPECT_EQ(m.Text(), l.Text());
}

TEST(ListaLinhas, OutsideIndexFailsWithTheIndex) {
  TStringList l;
  l.SetText(u"A\r\nB");
  EXPECT_EQ(Mensagem([&] { l.Strings(2); }), "List index out of bounds (2)");
  EXPECT_EQ(Mensagem([&] { l.Strings(-1); }), "List index out of bounds (-1)");
  EXPECT_EQ(Mensagem([] { TStringList().Strings(0); }), "List index out of bounds (0)");
}

}  // namespace
