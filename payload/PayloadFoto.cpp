// The legacy payload: hexadecimal text of a zlib stream of XPM text.
//
//   Valor    pairs of hexadecimal digits (either case), high nibble first;
//            together one zlib stream (RFC 1950, 15 window bits, no preset
//            dictionary) whose inflated bytes are the photo's XPM text.
//   Tamanho  the inflated size in bytes.
//
// A stream that ends early, is cut short or is empty is no failure: the text
// is whatever it delivered. A stream longer than Tamanho is cut at Tamanho
// without looking at the rest (its check value included).
#include "PayloadFoto.h"

#include <zlib.h>
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define LUMETRA_SSE2 1
#endif

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "ControleXPM_U.h"

namespace {

const char* const KMensagemHexInvalido = "Caracter inválido para conversão ";

// Digit value of every 8-bit character, -1 for those that are not digits.
constexpr std::array<signed char, 256> TabelaHex() {
  std::array<signed char, 256> t{};
  for (auto& v : t) v = -1;
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<signed char>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<signed char>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<signed char>(c - 'a' + 10);
  return t;
}
constexpr std::array<signed char, 256> KValorHex = TabelaHex();

// Decodes every complete pair into bytes. Returns the 0-based index of the
// first pair holding a non-digit, or npos when all were digits.
std::size_t DecodificarPares(std::string_view texto, std::string& bytes) {
  const std::size_t pares = texto.size() / 2;
  bytes.resize(pares);
  const auto* p = reinterpret_cast<const unsigned char*>(texto.data());
  for (std::size_t i = 0; i < pares; ++i) {
    const int alto = KValorHex[p[2 * i]];
    const int baixo = KValorHex[p[2 * i + 1]];
    if ((alto | baixo) < 0) return i;
    bytes[i] = static_cast<char>(alto * 16 + baixo);
  }
  return std::string_view::npos;
}

// Decodes every complete pair of the UTF-16 text straight into saida
// (valor.size() / 2 bytes). False when some pair is not two ASCII digits:
// the caller then finds the first such pair the exact way, for its message.
// No other unit can be a digit: the 8-bit code page gives every character
// above ASCII a byte above 0x7F, or '?'.
bool DecodificarParesTexto(std::u16string_view valor, unsigned char* saida) {
  const std::size_t pares = valor.size() / 2;
  const char16_t* s = valor.data();
  std::size_t i = 0;
#ifdef LUMETRA_SSE2
  // Sixteen pairs a turn. Units are packed into bytes with saturation (above
  // 0xFF to 0xFF, from 0x8000 up to 0): neither is a digit.
  const __m128i zero = _mm_set1_epi8('0'), nove = _mm_set1_epi8(9), cinco = _mm_set1_epi8(5);
  const __m128i a = _mm_set1_epi8('a'), dez = _mm_set1_epi8(10), minuscula = _mm_set1_epi8(0x20);
  const __m128i byteBaixo = _mm_set1_epi16(0xFF);
  auto valores = [&](__m128i v, __m128i& validos) {
    const __m128i digito = _mm_sub_epi8(v, zero);
    const __m128i ehDigito = _mm_cmpeq_epi8(_mm_min_epu8(digito, nove), digito);
    const __m128i letra = _mm_sub_epi8(_mm_or_si128(v, minuscula), a);
    const __m128i ehLetra = _mm_cmpeq_epi8(_mm_min_epu8(letra, cinco), letra);
    validos = _mm_and_si128(validos, _mm_or_si128(ehDigito, ehLetra));
    return _mm_or_si128(_mm_and_si128(ehDigito, digito), _mm_and_si128(ehLetra, _mm_add_epi8(letra, dez)));
  };
  // Eight pairs of digit values (high, low) as 16-bit lanes -> the bytes.
  auto juntar = [&](__m128i v) {
    return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(v, byteBaixo), 4), _mm_srli_epi16(v, 8));
  };
  for (; i + 16 <= pares; i += 16) {
    const auto* p = reinterpret_cast<const __m128i*>(s + 2 * i);
    __m128i validos = _mm_set1_epi8(-1);
    const __m128i v0 = valores(_mm_packus_epi16(_mm_loadu_si128(p), _mm_loadu_si128(p + 1)), validos);
    const __m128i v1 = valores(_mm_packus_epi16(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3)), validos);
    if (_mm_movemask_epi8(validos) != 0xFFFF) return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(saida + i), _mm_packus_epi16(juntar(v0), juntar(v1)));
  }
#endif
  for (; i < pares; ++i) {
    const char16_t c1 = s[2 * i], c2 = s[2 * i + 1];
    if ((c1 | c2) > 0xFF) return false;
    const int alto = KValorHex[c1], baixo = KValorHex[c2];
    if ((alto | baixo) < 0) return false;
    saida[i] = static_cast<unsigned char>(alto * 16 + baixo);
  }
  return true;
}

// The deflate format cannot expand one input byte into more than 1032 output
// bytes (a 258-byte match coded in two bits), so no stream of n bytes can
// deliver more than this. Capping the buffer there keeps a corrupt, huge
// Tamanho from reserving gigabytes: the positions it saves are exactly those
// the stream could never fill.
constexpr std::int64_t KExpansaoMaximaDeflate = 1032;
constexpr std::int64_t KFolgaDeflate = 1024;

std::int64_t SaidaPossivel(std::size_t bytes) {
  if (bytes == 0) return 0;
  const auto n = static_cast<std::int64_t>(std::min<std::size_t>(bytes, INT64_MAX / KExpansaoMaximaDeflate - 1));
  return n * KExpansaoMaximaDeflate + KFolgaDeflate;
}

// The largest XPM text, and the most lines, a payload may inflate to. The
// writer's largest image (180 x 180 pixels of three characters, as many
// colour lines) is under a megabyte and 33000 lines; past these bounds a
// payload is no photo but a decompression bomb, refused before its text and
// the reader's line views and colour table (tens of bytes a line, even an
// empty one) can take gigabytes: one row's decoding stays well under a
// gigabyte.
constexpr std::int64_t KTextoMaximo = std::int64_t{32} << 20;
constexpr std::size_t KLinhasMaximas = std::size_t{4} << 20;

[[noreturn]] void FalhaZlib(int codigo) {
  switch (codigo) {
    case Z_NEED_DICT: throw EFalha("need dictionary");
    case Z_DATA_ERROR: throw EFalha("data error");
    case Z_MEM_ERROR: throw EFalha("insufficient memory");
    case Z_VERSION_ERROR: throw EFalha("incompatible version");
    default: throw EFalha("stream error");
  }
}

// Ends the inflate state on every path.
class TDescompactador {
public:
  TDescompactador() {
    const int r = inflateInit2(&FFluxo, 15);
    if (r != Z_OK) FalhaZlib(r);
  }
  ~TDescompactador() { inflateEnd(&FFluxo); }
  TDescompactador(const TDescompactador&) = delete;
  TDescompactador& operator=(const TDescompactador&) = delete;
  z_stream& Fluxo() { return FFluxo; }

private:
  z_stream FFluxo{};
};

// The inflated text: what the stream delivered, in a buffer of its own.
struct TTextoInflado {
  std::unique_ptr<unsigned char[]> Dados;
  std::size_t Tamanho = 0;
  // Never a null pointer, even for no text: C functions take it.
  std::string_view Texto() const {
    return Dados ? std::string_view(reinterpret_cast<const char*>(Dados.get()), Tamanho) : std::string_view("");
  }
};

// The most a stream of n bytes asked for tamanho (not negative) bytes may
// deliver that inflating needs to hold; one byte past the text bound shows
// that a stream goes beyond it.
std::int64_t Capacidade(std::size_t n, std::int64_t tamanho) {
  return std::min({tamanho, SaidaPossivel(n), KTextoMaximo + 1});
}

TTextoInflado Inflar(std::string_view bytes, std::int64_t tamanho) {
  // A negative size is no size: zlib would refuse such an output request.
  // With no input there is nothing to refuse, and the text is empty.
  if (tamanho < 0) {
    if (!bytes.empty()) FalhaZlib(Z_STREAM_ERROR);
    return {};
  }
  // A request for nothing produces nothing and examines nothing, not even
  // the header.
  const std::int64_t capacidade = Capacidade(bytes.size(), tamanho);
  if (capacidade == 0) return {};

  TDescompactador descompactador;
  z_stream& fluxo = descompactador.Fluxo();
  // Uninitialised storage: pages the stream never reaches are never touched.
  auto buffer = std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(capacidade));

  // One request of the whole size. zlib counts in 32 bits, so an input or
  // output above 4 GiB is handed over in turns of the same request.
  fluxo.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  fluxo.next_out = buffer.get();
  std::size_t entrada = bytes.size();
  auto saida = static_cast<std::size_t>(capacidade);
  int r = Z_OK;
  while (r == Z_OK && saida > 0) {
    const uInt vezEntrada = static_cast<uInt>(std::min<std::size_t>(entrada, UINT_MAX));
    const uInt vezSaida = static_cast<uInt>(std::min<std::size_t>(saida, UINT_MAX));
    fluxo.avail_in = vezEntrada;
    fluxo.avail_out = vezSaida;
    r = inflate(&fluxo, Z_NO_FLUSH);
    entrada -= vezEntrada - fluxo.avail_in;
    saida -= vezSaida - fluxo.avail_out;
  }
  // The stream's end, and no progress possible (input exhausted), are the
  // normal ways out; everything else is a fault of the stream.
  if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) FalhaZlib(r);

  const std::size_t entregues = static_cast<std::size_t>(capacidade) - saida;
  if (static_cast<std::int64_t>(entregues) > KTextoMaximo)
    throw EFalha("XPM do payload grande demais (mais de " + std::to_string(KTextoMaximo) + " bytes)");
  return {std::move(buffer), entregues};
}

}  // namespace

std::string HexParaBinario(std::string_view texto) {
  std::string bytes;
  const std::size_t ruim = DecodificarPares(texto, bytes);
  if (ruim != std::string_view::npos)
    throw EFalha(KMensagemHexInvalido + TextoParaUtf8(AnsiParaTexto(texto.substr(2 * ruim, 2))));
  return bytes;
}

std::string DescompactarPayload(std::string_view bytes, std::int64_t tamanho) {
  const TTextoInflado texto = Inflar(bytes, tamanho);
  return std::string(texto.Texto());
}

namespace {

// The pairs of the stored text into saida (valor.size() / 2 bytes), straight
// from the stored text; a bad pair is looked for again the exact way, through
// the 8-bit text, for its message.
void DecodificarValor(std::u16string_view valor, unsigned char* saida) {
  if (DecodificarParesTexto(valor, saida)) return;
  std::string bytes;
  const std::size_t ruim = DecodificarPares(TextoParaAnsi(valor), bytes);
  if (ruim != std::string_view::npos) {
    // The message shows the characters as stored, also those the 8-bit code
    // page cannot hold; a half of a surrogate pair brings its other half.
    std::size_t inicio = 2 * ruim;
    std::size_t fim = inicio + 2;
    auto alta = [](char16_t c) { return c >= 0xD800 && c <= 0xDBFF; };
    auto baixa = [](char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; };
    if (inicio > 0 && baixa(valor[inicio]) && alta(valor[inicio - 1])) --inicio;
    if (fim < valor.size() && alta(valor[fim - 1]) && baixa(valor[fim])) ++fim;
    throw EFalha(KMensagemHexInvalido + TextoParaUtf8(valor.substr(inicio, fim - inicio)));
  }
  std::memcpy(saida, bytes.data(), bytes.size());
}

}  // namespace

std::string HexParaBinario(std::u16string_view valor) {
  std::string bytes(valor.size() / 2, '\0');
  DecodificarValor(valor, reinterpret_cast<unsigned char*>(bytes.data()));
  return bytes;
}

namespace {

// The inflated text read as XPM (enabled). A text shorter than the line
// bound cannot pass it; a longer one has its lines counted first.
std::unique_ptr<TBitmap> LerXPM(std::string_view texto) {
  if (texto.size() >= KLinhasMaximas) {
    texto = texto.substr(0, texto.find('\0'));  // a NUL ends the text
    // Every LF, every CR not followed by LF, and a last line without a break.
    std::size_t linhas = 0;
    for (std::size_t i = 0; i < texto.size(); ++i)
      if (texto[i] == '\n' || (texto[i] == '\r' && (i + 1 == texto.size() || texto[i + 1] != '\n'))) ++linhas;
    if (!texto.empty() && texto.back() != '\n' && texto.back() != '\r') ++linhas;
    if (linhas > KLinhasMaximas)
      throw EFalha("XPM do payload com linhas demais (mais de " + std::to_string(KLinhasMaximas) + ")");
  }
  return TControleXPM().AbrirXPM(texto, TAparencia::Habilitada);
}

}  // namespace

std::unique_ptr<TBitmap> HexParaBitmap(std::u16string_view valor, std::int64_t tamanho) {
  // The bytes in uninitialised storage: the pairs fill all of it.
  const std::size_t n = valor.size() / 2;
  const auto bytes = std::make_unique_for_overwrite<unsigned char[]>(n);
  DecodificarValor(valor, bytes.get());
  const TTextoInflado inflado = Inflar(std::string_view(reinterpret_cast<const char*>(bytes.get()), n), tamanho);
  return LerXPM(inflado.Texto());
}

std::u16string ConverterPayload(std::u16string_view valor, std::int64_t tamanho,
                                const std::function<void(const TBitmap&)>& mostrar) {
  const std::unique_ptr<TBitmap> bitmap = HexParaBitmap(valor, tamanho);
  if (mostrar) mostrar(*bitmap);
  std::u16string novo = BitmapParaBase64(*bitmap);
  if (novo.empty()) throw EFalha(KMsgFotoSemPixels);
  return novo;
}
