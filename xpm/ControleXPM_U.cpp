// The photos' own dialect of the XPM text image format, and its reader.
//
// The reader is positional: it does not parse the C around the data.
//
//   index 0, 1      anything not starting with a double quote
//                   (the writer puts "/* XPM */" and the array declaration)
//   first line starting with a double quote
//                   the values line: "W H C P", width, height, number of
//                   colours, characters per pixel (later tokens ignored)
//   3 .. 3+C-1      colour lines: a quote, P symbol characters, the key
//                   letter c, then "#RRGGBB" or "none"; spaces dropped
//   3+C .. 3+C+H-1  pixel rows: a quote, W symbols of P characters, a quote
//                   and "," (the last row "};")
//
// Colour lines are always taken from index 3, wherever the values line was.
// The writer (EscritorXPM.cpp) numbers the distinct colours of an image in
// order of first appearance and writes each number as P base-64 digits of the
// alphabet " 0-9a-zA-Z&" (AlfabetoXPM.h), P being the fewest digits that can
// number them; every line ends in CR LF.
//
// The reader works on 8-bit line views, one byte a character, and the page
// that gives each byte's character: Windows-1252 for a payload's text, the
// page of the conversion for lines that came as UTF-16. Characters matter
// only as bytes (which are alike when the characters are) except in the
// arithmetic of a colour's digits and in messages, which take them through
// the page. Two steps are fast: the writer's own colour line, told by its
// fixed characters, and pixels through a flat table indexed by the symbol's
// base-64 digits. Each falls back, for one line or one row, to the rules that
// define the answer.
#include "ControleXPM_U.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "AlfabetoXPM.h"

namespace {

// A disabled image is drawn in two greys: colours above half of white
// ($FFFFFF / 2, rounded down) light, the others (system colours too) dark.
constexpr TColor KMeioDoBranco = 0xFFFFFF / 2;

// Pixel storage holds $00BBGGRR: the bits above blue are never kept.
inline std::uint32_t ValorArmazenado(TColor cor) { return static_cast<std::uint32_t>(CorParaRGB(cor)) & 0xFFFFFFu; }

// One pixel row's symbols of P characters at s, looked up in the flat table
// by their packed digits; keys past it take the default.
template <int P>
void DecodificarLinha(const unsigned char* s, std::uint32_t* destino, int largura, const std::uint32_t* tabela,
                      std::uint32_t chaves, std::uint32_t padrao) {
  for (int x = 0; x < largura; ++x, s += P) {
    const std::uint32_t chave = ChaveDoSimbolo(s, P);
    destino[x] = chave < chaves ? tabela[chave] : padrao;
  }
}

// Value of each hexadecimal digit, either case; -1 for other bytes.
constexpr std::array<std::int8_t, 256> TabelaHexa() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<std::int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<std::int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<std::int8_t>(c - 'A' + 10);
  return t;
}
constexpr std::array<std::int8_t, 256> KValorHexa = TabelaHexa();

// Eight bytes from p as one word, the first byte lowest.
inline std::uint64_t Palavra(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) {
    std::uint64_t r = 0;
    for (int j = 0; j < 8; ++j) r |= ((w >> (8 * j)) & 0xFF) << (8 * (7 - j));
    w = r;
  }
  return w;
}

// The high bit of each byte of w that is CR or LF: a byte equal to CR or LF
// is a zero byte of the word xor'ed with it, and the lowest flagged byte is
// always a true one (a borrow only runs upwards).
inline std::uint64_t Quebras(std::uint64_t w) {
  constexpr std::uint64_t uns = 0x0101010101010101ull, altos = 0x8080808080808080ull;
  const std::uint64_t cr = w ^ (uns * '\r'), lf = w ^ (uns * '\n');
  return ((cr - uns) & ~cr & altos) | ((lf - uns) & ~lf & altos);
}

// The first CR or LF in [p, fim), or fim; eight bytes at a time.
const char* FimDaLinha(const char* p, const char* fim) {
  for (; fim - p >= 8; p += 8)
    if (const std::uint64_t achados = Quebras(Palavra(p))) return p + std::countr_zero(achados) / 8;
  while (p < fim && *p != '\r' && *p != '\n') ++p;
  return p;
}

// One entry of the colour table: its symbol and its colour. A symbol of P
// (1 to 3) characters of the writer's alphabet, P the pixels' symbol length,
// is kept as its packed digits (ChaveDoSimbolo); any other symbol as
// KOutroSimbolo and its place among the reading's other symbols.
struct TEntrada {
  std::uint32_t Simbolo = 0;
  TColor Cor = 0;
};
constexpr std::uint32_t KOutroSimbolo = 1u << 31;

// The writer makes every colour line the same 19 characters, whatever the
// symbol's length: a quote, "      c #RRGGBB" with its first P characters
// replaced by the symbol, a quote and a comma. Such a line is told by three
// masked word compares.
class TLinhaDeCorExata {
public:
  static constexpr std::size_t KTamanho = 19;

  constexpr explicit TLinhaDeCorExata(int cpp) {
    // '?': a symbol character or a digit, checked on its own.
    char modelo[] = "\"???????c #??????\",";
    static_assert(sizeof modelo == KTamanho + 1);
    for (int i = 1 + cpp; i < 8; ++i) modelo[i] = ' ';
    for (int w = 0; w < 3; ++w)
      for (int j = 0; j < 8; ++j) {
        const char c = modelo[KInicio[w] + j];
        if (c == '?') continue;
        FMascara[w] |= std::uint64_t{0xFF} << (8 * j);
        FEsperado[w] |= std::uint64_t{static_cast<unsigned char>(c)} << (8 * j);
      }
  }

  // The 19 bytes at p hold such a line.
  bool Confere(const char* p) const {
    return (((Palavra(p) & FMascara[0]) ^ FEsperado[0]) | ((Palavra(p + 8) & FMascara[1]) ^ FEsperado[1]) |
            ((Palavra(p + 11) & FMascara[2]) ^ FEsperado[2])) == 0;
  }

private:
  static constexpr int KInicio[3] = {0, 8, 11};
  std::uint64_t FMascara[3] = {}, FEsperado[3] = {};
};

// One for each symbol length the writer uses, 1 to 3.
constexpr TLinhaDeCorExata KLinhasDeCor[3] = {TLinhaDeCorExata(1), TLinhaDeCorExata(2), TLinhaDeCorExata(3)};

// The six hexadecimal digits of the writer's colour line at u (its first
// byte) as a colour; negative when one is no digit.
inline std::int32_t CorDoEscritor(const unsigned char* u) {
  const std::int32_t d0 = KValorHexa[u[11]], d1 = KValorHexa[u[12]], d2 = KValorHexa[u[13]];
  const std::int32_t d3 = KValorHexa[u[14]], d4 = KValorHexa[u[15]], d5 = KValorHexa[u[16]];
  if ((d0 | d1 | d2 | d3 | d4 | d5) < 0) return -1;
  return d0 << 4 | d1 | d2 << 12 | d3 << 8 | d4 << 20 | d5 << 16;
}

// The writer's own colour line of P characters a pixel in the 19 bytes at p,
// its symbol in the writer's alphabet and six hexadecimal digits: its entry,
// as the general rules give it, appended at once. False for any other line.
template <int P>
inline bool LerCorDoEscritor(const char* p, std::vector<TEntrada>& entradas) {
  if (!KLinhasDeCor[P - 1].Confere(p)) return false;
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  const std::uint32_t chave = ChaveDoSimbolo(u + 1, P);
  const std::int32_t rgb = CorDoEscritor(u);
  if (chave >= KForaDoAlfabeto || rgb < 0) return false;
  entradas.push_back({chave, rgb});
  return true;
}

// The same for one line given alone, of cpp characters a pixel.
bool LerCorDoEscritor(std::string_view linha, int cpp, std::vector<TEntrada>& entradas) {
  if (linha.size() != TLinhaDeCorExata::KTamanho) return false;
  switch (cpp) {
    case 1: return LerCorDoEscritor<1>(linha.data(), entradas);
    case 2: return LerCorDoEscritor<2>(linha.data(), entradas);
    case 3: return LerCorDoEscritor<3>(linha.data(), entradas);
    default: return false;
  }
}

// The run of the writer's colour lines of P characters a pixel that the text
// begins with, at most `quantas`, each its 19 characters and CR LF: their
// entries appended. Returns how many lines it read; the first line that is
// not such a line ends the run.
template <int P>
int LerCoresDoEscritor(std::string_view texto, int quantas, std::vector<TEntrada>& entradas) {
  constexpr std::size_t KLinha = TLinhaDeCorExata::KTamanho + 2;
  const char* p = texto.data();
  const std::size_t linhas = std::min<std::size_t>(static_cast<std::size_t>(std::max(quantas, 0)), texto.size() / KLinha);
  std::size_t n = 0;
  while (n < linhas && p[19] == '\r' && p[20] == '\n' && LerCorDoEscritor<P>(p, entradas)) ++n, p += KLinha;
  return static_cast<int>(n);
}

int LerCoresDoEscritor(std::string_view texto, int cpp, int quantas, std::vector<TEntrada>& entradas) {
  switch (cpp) {
    case 1: return LerCoresDoEscritor<1>(texto, quantas, entradas);
    case 2: return LerCoresDoEscritor<2>(texto, quantas, entradas);
    case 3: return LerCoresDoEscritor<3>(texto, quantas, entradas);
    default: return 0;
  }
}

// A colour line as far as a line break inside it (a line added to a list
// whole may hold one): to its first CR, or else its first LF, that one kept.
std::string_view CortarLinha(std::string_view linha) {
  std::size_t fim = linha.find('\r');
  if (fim == std::string_view::npos) fim = linha.find('\n');
  return fim == std::string_view::npos ? linha : linha.substr(0, fim + 1);
}

// A colour digit's value (capitals already made small); any other character
// gives its code less that of 0.
int HexParaInt(char16_t ch) {
  if (ch >= u'a' && ch <= u'f') return ch - 87;
  return ch - 48;
}

// The lines the reader walks: views of a list's lines, or a text split as
// the reader goes. The reader goes forward but for its first lines: a text
// is walked again from its start when an earlier line is asked for.
class TLinhasXPM {
public:
  explicit TLinhasXPM(const std::vector<std::string_view>& lista) : FLista(&lista) {}
  explicit TLinhasXPM(std::string_view texto)
      : FTexto(texto), FPosicao(texto.data()), FFim(texto.data() + texto.size()) {}

  // Line `indice`; past the last one it fails as a line list does.
  std::string_view Linha(int indice) {
    if (!FLista && indice == FProxima && FPosicao < FFim) {  // the next line, the reader's usual step
      const char* const inicio = FPosicao;
      Avancar();
      return {inicio, static_cast<std::size_t>(FFimDaUltima - inicio)};
    }
    return LinhaQualquer(indice);
  }

  // The text from line `indice` on when the walk of a text stands at that
  // line; empty otherwise.
  std::string_view Adiante(int indice) const {
    return !FLista && indice == FProxima ? std::string_view(FPosicao, static_cast<std::size_t>(FFim - FPosicao))
                                         : std::string_view();
  }
  // Past `linhas` lines from where Adiante began, `bytes` long with their
  // line breaks.
  void Pular(std::size_t bytes, int linhas) {
    FPosicao += bytes;
    FProxima += linhas;
  }

  // How many lines there are.
  int Contar() {
    if (FLista) return static_cast<int>(FLista->size());
    while (Avancar()) {
    }
    return FProxima;
  }

  // The room a list of the lines would take, as an upper bound.
  std::size_t Tamanho() const { return FLista ? FLista->size() : FTexto.size(); }

private:
  std::string_view LinhaQualquer(int indice) {
    if (FLista) {
      if (indice < 0 || static_cast<std::size_t>(indice) >= FLista->size()) throw ErroIndiceDaLista(indice);
      return (*FLista)[static_cast<std::size_t>(indice)];
    }
    if (indice < FProxima) {
      FProxima = 0;
      FPosicao = FTexto.data();
    }
    while (FProxima < indice && Avancar()) {
    }
    const char* const inicio = FPosicao;
    if (FProxima != indice || !Avancar()) throw ErroIndiceDaLista(indice);
    return {inicio, static_cast<std::size_t>(FFimDaUltima - inicio)};
  }

  // Past the next line, if there is one.
  bool Avancar() {
    const char* p = FPosicao;
    if (p >= FFim) return false;
    p = FimDaLinha(p, FFim);
    FFimDaUltima = p;
    if (p < FFim && *p == '\r') ++p;
    if (p < FFim && *p == '\n') ++p;
    FPosicao = p;
    ++FProxima;
    return true;
  }

  const std::vector<std::string_view>* FLista = nullptr;
  std::string_view FTexto;
  const char* FPosicao = nullptr;
  const char* FFim = nullptr;
  const char* FFimDaUltima = nullptr;
  int FProxima = 0;  // the index of the line at FPosicao
};

}  // namespace

// One reading: its lines, their page, the appearance asked for and the
// colour table, alive for one AbrirXPM. The four numbers of the values line
// go into the codec as they are read, and stay there after a failure.
class TControleXPM::TLeitor {
public:
  TLeitor(TControleXPM& codec, TLinhasXPM& linhas, const TPaginaDeCodigo& pagina, TAparencia aparencia)
      : FCodec(codec), FLinhas(linhas), FPagina(pagina), FAparencia(aparencia) {}

  std::unique_ptr<TBitmap> Ler();

private:
  void LerValores(std::string_view valores);
  void LerCores();
  void LerCor(std::string_view linha, std::string_view& simbolo, TColor& cor) const;
  TColor ConverterCor(std::string_view texto) const;
  std::unique_ptr<TBitmap> GerarBitmap() const;

  TControleXPM& FCodec;
  TLinhasXPM& FLinhas;
  const TPaginaDeCodigo& FPagina;
  const TAparencia FAparencia;
  std::vector<TEntrada> FEntradas;
  // The symbols kept as KOutroSimbolo, views into the lines.
  std::vector<std::string_view> FOutrosSimbolos;
};

std::unique_ptr<TBitmap> TControleXPM::AbrirXPM(const TStringList& AArquivo, TAparencia aparencia) {
  // The lines' characters as bytes of one page, the lines views into them.
  std::u16string juntas;
  for (int i = 0; i < AArquivo.Count(); ++i) juntas += AArquivo.Strings(i);
  const TTextoEmBytes emBytes = TextoParaBytes(juntas);
  std::vector<std::string_view> lista;
  lista.reserve(static_cast<std::size_t>(AArquivo.Count()));
  std::size_t inicio = 0;
  for (int i = 0; i < AArquivo.Count(); ++i) {
    const std::size_t n = AArquivo.Strings(i).size();
    lista.push_back(std::string_view(emBytes.Bytes).substr(inicio, n));
    inicio += n;
  }
  TLinhasXPM linhas(lista);
  return TLeitor(*this, linhas, emBytes.Pagina, aparencia).Ler();
}

std::unique_ptr<TBitmap> TControleXPM::AbrirXPM(std::string_view textoAnsi, TAparencia aparencia) {
  if (textoAnsi.empty()) textoAnsi = "";  // never a null pointer for memchr
  if (const void* nulo = std::memchr(textoAnsi.data(), '\0', textoAnsi.size()))
    textoAnsi = textoAnsi.substr(0, static_cast<std::size_t>(static_cast<const char*>(nulo) - textoAnsi.data()));
  TLinhasXPM linhas(textoAnsi);
  return TLeitor(*this, linhas, KCp1252, aparencia).Ler();
}

std::unique_ptr<TBitmap> TControleXPM::TLeitor::Ler() {
  // The values line: the first one that begins with a double quote. With none,
  // reading one past the last line fails as the list does.
  int i = 0;
  std::string_view valores;
  while (true) {
    valores = FLinhas.Linha(i);
    if (!valores.empty() && valores[0] == '"') break;
    ++i;
  }
  valores.remove_prefix(1);
  valores = valores.substr(0, valores.find('\0'));
  LerValores(valores);

  // A negative number of characters per pixel describes no symbol at all.
  if (FCodec.FCPP < 0) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "Número de caracteres por pixel inválido no XPM (%d)", FCodec.FCPP);
    throw EFalha(msg);
  }
  LerCores();
  return GerarBitmap();
}

void TControleXPM::TLeitor::LerValores(std::string_view valores) {
  // An empty values text (a lone double quote) is not given a meaning of its
  // own: its one empty token fails like any other empty token, so the
  // operator hears of it instead of getting a 0 x 0 image.
  std::size_t inicio = 0;
  int contador = 0;
  auto fechar = [&](std::size_t fim) {
    const std::string_view token = valores.substr(inicio, fim - inicio);
    ++contador;
    switch (contador) {
      case 1: FCodec.FLargura = StrParaInt(token, FPagina); break;
      case 2: FCodec.FAltura = StrParaInt(token, FPagina); break;
      case 3: FCodec.FCores = StrParaInt(token, FPagina); break;
      case 4: FCodec.FCPP = StrParaInt(token, FPagina); break;
      default: break;
    }
    inicio = fim + 1;
  };
  // The end of the text closes the last token as a NUL would.
  for (std::size_t k = 0; k <= valores.size(); ++k) {
    const char c = k < valores.size() ? valores[k] : '\0';
    if (c == '"') {
      fechar(k);
      return;
    }
    if (c == ' ' || c == '\0') fechar(k);
  }
}

void TControleXPM::TLeitor::LerCores() {
  const int cores = FCodec.FCores, cpp = FCodec.FCPP;
  const bool plana = cpp >= 1 && cpp <= 3;
  if (cores > 0) FEntradas.reserve(std::min<std::size_t>(static_cast<std::size_t>(cores), FLinhas.Tamanho()));
  for (int k = 0; k < cores; ++k) {
    // The writer's colour lines where they lie, a run at once: each its 19
    // characters, none of them a line break when they are what that line
    // holds, and CR LF.
    if (const std::string_view adiante = FLinhas.Adiante(3 + k); plana && !adiante.empty()) {
      if (const int lidas = LerCoresDoEscritor(adiante, cpp, cores - k, FEntradas); lidas > 0) {
        FLinhas.Pular(std::size_t{TLinhaDeCorExata::KTamanho + 2} * static_cast<std::size_t>(lidas), lidas);
        k += lidas - 1;
        continue;
      }
    }
    const std::string_view linha = FLinhas.Linha(3 + k);
    if (!LerCorDoEscritor(linha, cpp, FEntradas)) {
      TEntrada entrada;
      std::string_view simbolo;
      LerCor(CortarLinha(linha), simbolo, entrada.Cor);
      // Packed when the flat table can hold it.
      const std::uint32_t chave = plana && simbolo.size() == static_cast<std::size_t>(cpp)
                                      ? ChaveDoSimbolo(reinterpret_cast<const unsigned char*>(simbolo.data()), cpp)
                                      : KForaDoAlfabeto;
      if (chave < KForaDoAlfabeto) {
        entrada.Simbolo = chave;
      } else {
        entrada.Simbolo = KOutroSimbolo | static_cast<std::uint32_t>(FOutrosSimbolos.size());
        FOutrosSimbolos.push_back(simbolo);
      }
      FEntradas.push_back(entrada);
    }
  }
}

// The symbol is the first FCPP characters after the opening quote, taken when
// the key letter c comes after at least that many; it stays empty when none
// does.
void TControleXPM::TLeitor::LerCor(std::string_view linha, std::string_view& simbolo, TColor& cor) const {
  linha = linha.substr(0, linha.find('\0'));
  const std::size_t cpp = static_cast<std::size_t>(std::max(FCodec.FCPP, 0));
  std::string acumulado;
  acumulado.reserve(linha.size());
  bool estadoCor = false;
  // The opening quote is never examined.
  for (std::size_t k = 1; k < linha.size(); ++k) {
    const char c = linha[k];
    if (estadoCor && c == ' ') continue;
    if (!estadoCor && c == 'c' && acumulado.size() >= cpp) {
      simbolo = linha.substr(1, cpp);
      acumulado.clear();
      estadoCor = true;
      continue;
    }
    if (c == '"') break;
    acumulado.push_back(c);
  }
  cor = ConverterCor(acumulado);
}

TColor TControleXPM::TLeitor::ConverterCor(std::string_view texto) const {
  const TColor transparente = FCodec.FCorTransparente;
  if (texto == "none") return transparente;
  auto erro = [&] { return EFalha("Cor do XPM não reconhecida: '" + TextoParaUtf8(BytesParaTexto(texto, FPagina)) + "'"); };
  const std::size_t cerquilha = texto.find('#');
  if (cerquilha == std::string_view::npos) {
    // No number sign, so no colour value. "None" in any case is how XPM files
    // made elsewhere mark the transparent pixels, and an empty colour text is
    // what the writer itself puts down for an image of one colour: both read
    // as transparent, so such images keep opening. Anything else (a colour
    // name) would be a guess: it is refused with a message.
    if (texto.empty()) return transparente;
    if (texto.size() == 4) {
      std::string minusculas(texto);
      for (auto& c : minusculas)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (minusculas == "none") return transparente;
    }
    throw erro();
  }
  std::string_view u = texto.substr(cerquilha + 1);
  u = u.substr(0, u.find('\0'));
  // A number sign with no digits gives no colour either.
  if (u.empty()) throw erro();
  const std::size_t n = u.size() / 3;
  // Digit i of u, the character of its byte, capitals read as small letters;
  // the end reads as NUL.
  auto d = [&](std::size_t i) {
    char16_t c = i < u.size() ? FPagina[static_cast<unsigned char>(u[i])] : u'\0';
    if (c >= u'A' && c <= u'Z') c = c - u'A' + u'a';
    return static_cast<std::uint32_t>(HexParaInt(c));
  };
  // Unsigned arithmetic wraps as the plain 32-bit sum does, digits that are
  // not hexadecimal included.
  const std::uint32_t vermelho = 16 * d(0) + d(1);
  const std::uint32_t verde = 16 * d(n) + d(n + 1);
  const std::uint32_t azul = 16 * d(2 * n) + d(2 * n + 1);
  return static_cast<TColor>(vermelho + 256 * verde + 65536 * azul);
}

std::unique_ptr<TBitmap> TControleXPM::TLeitor::GerarBitmap() const {
  const int largura = FCodec.FLargura, altura = FCodec.FAltura, cpp = FCodec.FCPP;
  const TColor transparente = FCodec.FCorTransparente;
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetWidth(largura);
  // The size is checked, and the rows it announces looked for, before the
  // pixels take memory: a short text announcing a large image costs nothing.
  // Either failure is the one the sizing or the first missing row would give.
  TBitmap::ConferirTamanho(largura, altura);
  const int cores = static_cast<int>(FEntradas.size());
  std::vector<std::string_view> linhas;
  linhas.reserve(static_cast<std::size_t>(std::min(std::max(altura, 0), 4096)));
  for (int y = 0; y < altura; ++y) {
    try {
      linhas.push_back(FLinhas.Linha(3 + cores + y));
    } catch (const EFalha&) {
      throw ErroIndiceDaLista(std::max(3 + cores, FLinhas.Contar()));
    }
  }
  bitmap->SetHeight(altura);
  bitmap->Transparent = true;
  bitmap->TransparentColor = transparente;

  // A colour as the pixel stores it, the disabled rendering applied.
  auto armazenar = [&](TColor cor) {
    if (FAparencia == TAparencia::Desabilitada && cor != transparente) cor = cor > KMeioDoBranco ? clCinzaClaro : clCinzaEscuro;
    return ValorArmazenado(cor);
  };
  // A symbol without an entry takes the last entry's colour.
  const std::uint32_t padrao = armazenar(cores > 0 ? FEntradas.back().Cor : transparente);

  // Symbol -> stored colour of the first entry with that symbol. Symbols of
  // one to three characters of the writer's alphabet go into a flat table
  // indexed by their packed digits (its free places and the keys past it
  // take the default); any other symbol that a pixel can have (FCPP
  // characters) into a map, looked up by the rows that hold such a symbol.
  const bool plana = cpp >= 1 && cpp <= 3;
  // Filled from the last entry back, so that the first with a symbol stays.
  // The writer numbers its symbols from 0: the table starts at their number
  // and grows by doubling past it.
  std::vector<std::uint32_t> tabela;
  if (plana) tabela.assign(std::min<std::size_t>(FEntradas.size(), 1u << (6 * cpp)), padrao);
  std::unordered_map<std::string_view, std::uint32_t> outros;
  for (auto entrada = FEntradas.rbegin(); entrada != FEntradas.rend(); ++entrada) {
    const std::uint32_t simbolo = entrada->Simbolo;
    if (simbolo & KOutroSimbolo) {
      // Symbols of another length than the pixels' match none.
      const std::string_view texto = FOutrosSimbolos[simbolo & ~KOutroSimbolo];
      if (!plana || static_cast<int>(texto.size()) == cpp) outros[texto] = armazenar(entrada->Cor);
      continue;
    }
    if (simbolo >= tabela.size())
      tabela.resize(std::max<std::size_t>(simbolo + 1, std::min<std::size_t>(2 * tabela.size(), 1u << (6 * cpp))), padrao);
    tabela[simbolo] = armazenar(entrada->Cor);
  }
  const auto chaves = static_cast<std::uint32_t>(tabela.size());
  auto procurarOutro = [&](std::string_view simbolo) {
    const auto achado = outros.find(simbolo);
    return achado != outros.end() ? achado->second : padrao;
  };

  for (int y = 0; y < altura; ++y) {
    const int indice = 3 + cores + y;
    const std::string_view linha = linhas[static_cast<std::size_t>(y)];
    // Rows too short for their symbols would leave pixels undefined; such a
    // row is refused rather than filled with a guess.
    if (largura > 0 && static_cast<std::int64_t>(linha.size()) - 1 < std::int64_t{largura} * cpp) {
      char msg[96];
      std::snprintf(msg, sizeof msg, "Linha %d do XPM: linha de pixels incompleta", indice + 1);
      throw EFalha(msg);
    }
    if (largura == 0) continue;
    std::uint32_t* destino = bitmap->ScanLine(y);
    const auto* s = reinterpret_cast<const unsigned char*>(linha.data()) + 1;
    if (plana) {
      switch (cpp) {
        case 1: DecodificarLinha<1>(s, destino, largura, tabela.data(), chaves, padrao); break;
        case 2: DecodificarLinha<2>(s, destino, largura, tabela.data(), chaves, padrao); break;
        default: DecodificarLinha<3>(s, destino, largura, tabela.data(), chaves, padrao); break;
      }
      // Symbols outside the alphabet: this row's, looked up one by one.
      if (!outros.empty())
        for (int x = 0; x < largura; ++x)
          if (ChaveDoSimbolo(s + static_cast<std::size_t>(x) * cpp, cpp) >= KForaDoAlfabeto)
            destino[x] = procurarOutro(linha.substr(1 + static_cast<std::size_t>(x) * cpp, cpp));
    } else if (cpp == 0) {
      // Every pixel's symbol is the character after the opening quote (none
      // in a row of one character); in a row of three it is the NUL below.
      std::fill_n(destino, largura, linha.size() == 3 ? padrao : procurarOutro(linha.substr(1, 1)));
      continue;
    } else {
      for (int x = 0; x < largura; ++x) destino[x] = procurarOutro(linha.substr(1 + static_cast<std::size_t>(x) * cpp, cpp));
    }
    // The character before the last one is the row's closing quote in rows
    // that end in a comma; it is never pixel data: it reads as a NUL, which
    // no symbol holds, so the symbol holding it matches no entry.
    if (linha.size() >= 3) {
      const std::size_t x = (linha.size() - 3) / static_cast<std::size_t>(cpp);
      if (x < static_cast<std::size_t>(largura)) destino[x] = padrao;
    }
  }
  return bitmap;
}
