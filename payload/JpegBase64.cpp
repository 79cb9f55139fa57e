// The new payload: one line of Base64 text of a baseline JFIF file.
//
// The file is what libjpeg makes with its defaults for RGB input at quality
// 50 with baseline tables forced and the floating-point DCT: SOI, APP0 JFIF
// 1.01 (density unit 0, densities 1 and 1), DQT 0 and 1 (the standard tables,
// unscaled at quality 50), SOF0 with Y 2x2 and Cb, Cr 1x1, the four standard
// Huffman tables, SOS, the scan, EOI.
#include "PayloadFoto.h"

#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <stdexcept>

// jpeglib.h expects size_t and FILE to be declared before it.
#include <jpeglib.h>

namespace {

// libjpeg's error manager with the frame to return to. Its default
// error_exit ends the process; ours jumps back instead.
struct TErroJpeg {
  jpeg_error_mgr Publico;
  std::jmp_buf Retorno;
};

extern "C" void SairComErroJpeg(j_common_ptr info) {
  auto* erro = reinterpret_cast<TErroJpeg*>(info->err);
  std::longjmp(erro->Retorno, 1);
}

// Everything one compression touches, plain C data that lives in the
// caller's frame: the library's longjmp then skips no destructor and leaves
// nothing indeterminate. Saida is where the library leaves the file, a
// malloc'd buffer that it grows itself.
struct TCompressaoJpeg {
  jpeg_compress_struct Info;
  TErroJpeg Erro;
  unsigned char* Saida;
  unsigned long TamanhoSaida;
};

// Returns 0, or the library's message code on failure. c.Saida may hold a
// buffer either way; the caller frees it.
int CompactarJpeg(const TBitmap& imagem, TCompressaoJpeg& c) {
  jpeg_compress_struct* info = &c.Info;
  info->err = jpeg_std_error(&c.Erro.Publico);
  c.Erro.Publico.error_exit = SairComErroJpeg;
  if (setjmp(c.Erro.Retorno)) {
    jpeg_destroy_compress(&c.Info);
    return c.Erro.Publico.msg_code;
  }
  jpeg_create_compress(info);
  jpeg_mem_dest(info, &c.Saida, &c.TamanhoSaida);

  info->image_width = static_cast<JDIMENSION>(imagem.Width());
  info->image_height = static_cast<JDIMENSION>(imagem.Height());
#ifdef JCS_EXTENSIONS
  // A pixel $00BBGGRR lies in memory as R, G, B and an unused byte: the
  // library reads the bitmap's own rows, with the same colour conversion.
  constexpr bool KLinhasDoBitmap = std::endian::native == std::endian::little;
#else
  constexpr bool KLinhasDoBitmap = false;
#endif
  if constexpr (KLinhasDoBitmap) {
#ifdef JCS_EXTENSIONS
    info->input_components = 4;
    info->in_color_space = JCS_EXT_RGBX;
#endif
  } else {
    info->input_components = 3;
    info->in_color_space = JCS_RGB;
  }
  jpeg_set_defaults(info);
  constexpr boolean KSoValoresDeLinhaDeBase = TRUE;  // quantisation values kept to baseline's 8 bits
  jpeg_set_quality(info, 50, KSoValoresDeLinhaDeBase);
  info->dct_method = JDCT_FLOAT;
  constexpr boolean KTodasAsTabelas = TRUE;  // a whole file: every table written
  jpeg_start_compress(info, KTodasAsTabelas);

  if constexpr (KLinhasDoBitmap) {
    // Every row at once; the pointer array lives in the library's pool.
    auto* linhas = static_cast<JSAMPARRAY>((*info->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, sizeof(JSAMPROW) * info->image_height));
    for (JDIMENSION y = 0; y < info->image_height; ++y)
      linhas[y] = reinterpret_cast<JSAMPROW>(const_cast<std::uint32_t*>(imagem.ScanLine(static_cast<int>(y))));
    while (info->next_scanline < info->image_height)
      jpeg_write_scanlines(info, linhas + info->next_scanline, info->image_height - info->next_scanline);
  } else {
    // One RGB row, owned by the library's pool and freed with the object.
    JSAMPARRAY linha = (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                                  info->image_width * 3, 1);
    while (info->next_scanline < info->image_height) {
      const std::uint32_t* pixels = imagem.ScanLine(static_cast<int>(info->next_scanline));
      JSAMPLE* p = linha[0];
      for (JDIMENSION x = 0; x < info->image_width; ++x) {
        const std::uint32_t cor = pixels[x];  // $00BBGGRR
        *p++ = static_cast<JSAMPLE>(cor);
        *p++ = static_cast<JSAMPLE>(cor >> 8);
        *p++ = static_cast<JSAMPLE>(cor >> 16);
      }
      jpeg_write_scanlines(info, linha, 1);
    }
  }
  jpeg_finish_compress(info);
  jpeg_destroy_compress(info);
  return 0;
}

struct TLiberarC {
  void operator()(unsigned char* p) const { std::free(p); }
};

constexpr char KAlfabetoBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string BitmapParaJpeg(const TBitmap& imagem) {
  TCompressaoJpeg compressao{};
  const int codigo = CompactarJpeg(imagem, compressao);
  const std::unique_ptr<unsigned char, TLiberarC> dados(compressao.Saida);
  if (codigo != 0) throw EFalha("JPEG error #" + std::to_string(codigo));
  return std::string(reinterpret_cast<const char*>(dados.get()), compressao.TamanhoSaida);
}

std::u16string BinarioParaBase64(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::u16string texto((n + 2) / 3 * 4, u'=');
  char16_t* s = texto.data();
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const std::uint32_t g = (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8) | p[i + 2];
    *s++ = KAlfabetoBase64[g >> 18];
    *s++ = KAlfabetoBase64[(g >> 12) & 63];
    *s++ = KAlfabetoBase64[(g >> 6) & 63];
    *s++ = KAlfabetoBase64[g & 63];
  }
  if (n - i == 1) {
    const std::uint32_t g = std::uint32_t{p[i]} << 16;
    s[0] = KAlfabetoBase64[g >> 18];
    s[1] = KAlfabetoBase64[(g >> 12) & 63];
  } else if (n - i == 2) {
    const std::uint32_t g = (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8);
    s[0] = KAlfabetoBase64[g >> 18];
    s[1] = KAlfabetoBase64[(g >> 12) & 63];
    s[2] = KAlfabetoBase64[(g >> 6) & 63];
  }
  return texto;
}

std::u16string BitmapParaBase64(const TBitmap& imagem) {
  if (imagem.Width() == 0 || imagem.Height() == 0) return {};
  return BinarioParaBase64(BitmapParaJpeg(imagem));
}
