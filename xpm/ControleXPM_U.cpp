// The photos' own dialect of the XPM text image format.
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
// The writer numbers the distinct colours of an image in order of first
// appearance and writes each number as P base-64 digits of the alphabet
// " 0-9a-zA-Z&", P being the fewest digits that can number them; every line
// ends in CR LF.
#include "ControleXPM_U.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>

namespace {

// The writer's base-64 digits, 0 (the space) to 63 (the ampersand), in order.
constexpr char KDigitosSimbolo[] = " 0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ&";
constexpr std::uint32_t KBaseSimbolo = sizeof KDigitosSimbolo - 1;
static_assert(KBaseSimbolo == 64);

// A disabled image is drawn in two greys: colours above half of white
// ($FFFFFF / 2, rounded down) light, the others (system colours too) dark.
constexpr TColor KMeioDoBranco = 0xFFFFFF / 2;

constexpr char16_t KHexa[] = u"0123456789ABCDEF";

EFalha ErroInteiro(std::u16string_view token) {
  return EFalha("'" + TextoParaUtf8(token) + "' is not a valid integer value");
}

// Pixel storage holds $00BBGGRR: the bits above blue are never kept.
inline std::uint32_t ValorArmazenado(TColor cor) { return static_cast<std::uint32_t>(CorParaRGB(cor)) & 0xFFFFFFu; }

// Symbol -> colour of the first table entry with that symbol, built once per
// image: the same answers as scanning the table for every pixel. Symbols of
// one to three characters (every text the writer makes) are packed into one
// 64-bit key of an open-addressing table, which keeps the per-pixel cost to a
// multiply and a probe or two; other lengths go through a general map.
class TIndiceSimbolos {
public:
  TIndiceSimbolos(const std::vector<std::unique_ptr<TMapeamentoCor>>& tabela, int cpp)
      : FCpp(cpp >= 1 && cpp <= 3 ? cpp : 0) {
    if (FCpp == 0) {
      FGeral.reserve(tabela.size());
      for (const auto& entrada : tabela) FGeral.emplace(entrada->FChar, entrada->FCor);
      return;
    }
    std::size_t capacidade = 16;
    while (capacidade < 2 * tabela.size()) capacidade *= 2;
    FMascara = capacidade - 1;
    FChaves.assign(capacidade, KVazio);
    FCores.resize(capacidade);
    for (const auto& entrada : tabela) {
      // A symbol of another length can never equal a pixel's symbol.
      if (static_cast<int>(entrada->FChar.size()) != FCpp) continue;
      const std::uint64_t chave = Chave(entrada->FChar);
      std::size_t i = Espalhar(chave);
      while (FChaves[i] != KVazio && FChaves[i] != chave) i = (i + 1) & FMascara;
      if (FChaves[i] == KVazio) {  // the first entry with a symbol wins
        FChaves[i] = chave;
        FCores[i] = entrada->FCor;
      }
    }
  }

  TColor Procurar(std::u16string_view simbolo, TColor padrao) const {
    if (FCpp == 0) {
      const auto achado = FGeral.find(simbolo);
      return achado != FGeral.end() ? achado->second : padrao;
    }
    if (static_cast<int>(simbolo.size()) != FCpp) return padrao;
    const std::uint64_t chave = Chave(simbolo);
    for (std::size_t i = Espalhar(chave);; i = (i + 1) & FMascara) {
      if (FChaves[i] == chave) return FCores[i];
      if (FChaves[i] == KVazio) return padrao;
    }
  }

private:
  // Three UTF-16 units fill 48 bits: no key has all 64 set. All keys of one
  // index have the same length, so packing alone tells them apart.
  static constexpr std::uint64_t KVazio = ~std::uint64_t{0};

  static std::uint64_t Chave(std::u16string_view simbolo) {
    std::uint64_t chave = 0;
    for (char16_t c : simbolo) chave = (chave << 16) | c;
    return chave;
  }
  std::size_t Espalhar(std::uint64_t chave) const {
    return static_cast<std::size_t>((chave * 0x9E3779B97F4A7C15ull) >> 32) & FMascara;
  }

  int FCpp;
  std::size_t FMascara = 0;
  std::vector<std::uint64_t> FChaves;
  std::vector<TColor> FCores;
  std::unordered_map<std::u16string_view, TColor> FGeral;
};

}  // namespace

int StrParaInt(std::u16string_view token) {
  std::size_t i = 0;
  bool negativo = false;
  if (i < token.size() && (token[i] == u'+' || token[i] == u'-')) negativo = token[i++] == u'-';
  bool hexa = false;
  if (i < token.size() && (token[i] == u'$' || token[i] == u'x' || token[i] == u'X')) {
    hexa = true;
    ++i;
  } else if (i + 1 < token.size() && token[i] == u'0' && (token[i + 1] == u'x' || token[i + 1] == u'X')) {
    hexa = true;
    i += 2;
  }
  if (i == token.size()) throw ErroInteiro(token);
  std::uint64_t valor = 0;
  for (; i < token.size(); ++i) {
    const char16_t c = token[i];
    int d;
    if (c >= u'0' && c <= u'9') d = c - u'0';
    else if (hexa && c >= u'a' && c <= u'f') d = c - u'a' + 10;
    else if (hexa && c >= u'A' && c <= u'F') d = c - u'A' + 10;
    else throw ErroInteiro(token);
    valor = valor * (hexa ? 16 : 10) + d;
    if (valor > (hexa ? 0xFFFFFFFFull : 0x80000000ull)) throw ErroInteiro(token);
  }
  if (hexa) {
    const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(valor));
    return negativo ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(v)) : v;
  }
  if (!negativo && valor > 0x7FFFFFFFull) throw ErroInteiro(token);
  return negativo ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(valor)) : static_cast<std::int32_t>(valor);
}

TControleXPM::TControleXPM()
    : FConjuntoChar(KDigitosSimbolo, KDigitosSimbolo + KBaseSimbolo) {
  FConjuntoChar += u'#';   // position 64: never a digit
  FConjuntoChar += u'\0';  // the array's closing NUL
}

TControleXPM::~TControleXPM() { LimparCores(); }

void TControleXPM::LimparCores() {
  FListaCores.clear();
  FIndiceCor.clear();
}

// ------------------------------------------------------------------ reading

std::unique_ptr<TBitmap> TControleXPM::AbrirXPM(const TStringList& AArquivo, bool Enabled) {
  // The caller's list is borrowed for this call only.
  struct Emprestimo {
    const TStringList*& campo;
    ~Emprestimo() { campo = nullptr; }
  } emprestimo{FArquivo};
  FArquivo = &AArquivo;
  FEnabled = Enabled;

  // The values line: the first one that begins with a double quote. With none,
  // reading one past the last line raises the list's own message.
  int i = 0;
  while (true) {
    const std::u16string& linha = FArquivo->Strings(i);
    if (!linha.empty() && linha[0] == u'"') break;
    ++i;
  }
  std::u16string_view valores(FArquivo->Strings(i));
  valores.remove_prefix(1);
  valores = valores.substr(0, valores.find(u'\0'));
  LerValores(valores);

  // A negative number of characters per pixel describes no symbol at all.
  if (FCPP < 0) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "Número de caracteres por pixel inválido no XPM (%d)", FCPP);
    throw EFalha(msg);
  }
  LerCores(FCores);
  return GerarBitmap();
}

void TControleXPM::LerValores(std::u16string_view valores) {
  // An empty values text (a lone double quote) is not given a meaning of its
  // own: its one empty token fails like any other empty token, so the
  // operator hears of it instead of getting a 0 x 0 image.
  std::u16string token;
  int contador = 0;
  auto fechar = [&] {
    ++contador;
    switch (contador) {
      case 1: FLargura = StrParaInt(token); break;
      case 2: FAltura = StrParaInt(token); break;
      case 3: FCores = StrParaInt(token); break;
      case 4: FCPP = StrParaInt(token); break;
      default: break;
    }
    token.clear();
  };
  for (std::size_t k = 0; k <= valores.size(); ++k) {
    const char16_t c = k < valores.size() ? valores[k] : u'\0';
    if (c == u'"') {
      fechar();
      return;
    }
    if (c == u' ' || c == u'\0') fechar();
    else token.push_back(c);
  }
}

void TControleXPM::LerCores(int cores) {
  LimparCores();
  for (int k = 0; k < cores; ++k) {
    // The entry is in the table before its line is fetched: after a failure
    // it stays, with an empty symbol and colour 0.
    FListaCores.push_back(std::make_unique<TMapeamentoCor>());
    TMapeamentoCor& entrada = *FListaCores.back();
    LerCor(CortarLinha(FArquivo->Strings(3 + k)), entrada.FChar, entrada.FCor);
  }
}

std::u16string_view TControleXPM::CortarLinha(std::u16string_view linha) {
  std::size_t fim = linha.find(u'\r');
  if (fim == std::u16string_view::npos) fim = linha.find(u'\n');
  return fim == std::u16string_view::npos ? linha : linha.substr(0, fim + 1);
}

void TControleXPM::LerCor(std::u16string_view linha, std::u16string& simbolo, TColor& cor) const {
  linha = linha.substr(0, linha.find(u'\0'));
  std::u16string acumulado;
  acumulado.reserve(linha.size());
  bool estadoCor = false;
  std::u16string lido;
  // The opening quote is never examined.
  for (std::size_t k = 1; k < linha.size(); ++k) {
    const char16_t c = linha[k];
    if (estadoCor && c == u' ') continue;
    if (!estadoCor && c == u'c' && static_cast<std::int64_t>(acumulado.size()) >= FCPP) {
      lido = acumulado.substr(0, static_cast<std::size_t>(std::max(FCPP, 0)));
      acumulado.clear();
      estadoCor = true;
      continue;
    }
    if (c == u'"') break;
    acumulado.push_back(c);
  }
  if (estadoCor) simbolo = lido;
  cor = ConverterCor(acumulado);
}

TColor TControleXPM::ConverterCor(std::u16string_view texto) const {
  if (texto == u"none") return FCorTransparente;
  const std::size_t cerquilha = texto.find(u'#');
  if (cerquilha == std::u16string_view::npos) {
    // No number sign, so no colour value. "None" in any case is how XPM files
    // made elsewhere mark the transparent pixels, and an empty colour text is
    // what the writer itself puts down for an image of one colour: both read
    // as transparent, so such images keep opening. Anything else (a colour
    // name) would be a guess: it is refused with a message.
    if (texto.empty()) return FCorTransparente;
    if (texto.size() == 4) {
      std::u16string minusculas(texto);
      for (auto& c : minusculas)
        if (c >= u'A' && c <= u'Z') c = c - u'A' + u'a';
      if (minusculas == u"none") return FCorTransparente;
    }
    throw EFalha("Cor do XPM não reconhecida: '" + TextoParaUtf8(texto) + "'");
  }
  std::u16string_view u = texto.substr(cerquilha + 1);
  u = u.substr(0, u.find(u'\0'));
  // A number sign with no digits gives no colour either.
  if (u.empty()) throw EFalha("Cor do XPM não reconhecida: '" + TextoParaUtf8(texto) + "'");
  const std::size_t n = u.size() / 3;
  // Digit i of u, capitals read as small letters; the end reads as NUL.
  auto d = [&](std::size_t i) {
    char16_t c = i < u.size() ? u[i] : u'\0';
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

int TControleXPM::HexParaInt(char16_t ch) {
  if (ch >= u'a' && ch <= u'f') return ch - 87;
  return ch - 48;
}

std::u16string_view TControleXPM::CopiarChars(std::u16string_view texto, int posicao, int quantos) {
  if (posicao < 1) posicao = 1;
  if (quantos <= 0 || static_cast<std::size_t>(posicao) > texto.size()) return {};
  return texto.substr(static_cast<std::size_t>(posicao - 1), static_cast<std::size_t>(quantos));
}

std::unique_ptr<TBitmap> TControleXPM::GerarBitmap() const {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetWidth(FLargura);
  // The size is checked, and the rows it announces looked for, before the
  // pixels take memory: a short text announcing a large image costs nothing.
  // Either failure is the one the sizing or the first missing row would give.
  TBitmap::ConferirTamanho(FLargura, FAltura);
  const int cores = static_cast<int>(FListaCores.size());
  if (FAltura > 0 && std::int64_t{3} + cores + FAltura > FArquivo->Count())
    FArquivo->Strings(std::max(3 + cores, FArquivo->Count()));
  bitmap->SetHeight(FAltura);
  bitmap->Transparent = true;
  bitmap->TransparentColor = FCorTransparente;

  const TIndiceSimbolos porSimbolo(FListaCores, FCPP);
  const TColor corPadrao = cores > 0 ? FListaCores.back()->FCor : FCorTransparente;

  const int largura = FLargura;
  const int passo = FCPP;
  std::u16string linha;
  for (int y = 0; y < FAltura; ++y) {
    const int indice = 3 + cores + y;
    linha = FArquivo->Strings(indice);
    // Rows too short for their symbols would leave pixels undefined; such a
    // row is refused rather than filled with a guess.
    if (largura > 0 && static_cast<std::int64_t>(linha.size()) - 1 < std::int64_t{largura} * passo) {
      char msg[96];
      std::snprintf(msg, sizeof msg, "Linha %d do XPM: linha de pixels incompleta", indice + 1);
      throw EFalha(msg);
    }
    // The character before the last one is the row's closing quote in rows
    // that end in a comma; it is never pixel data.
    if (linha.size() >= 2) linha[linha.size() - 2] = u'\0';
    if (largura == 0) continue;
    std::uint32_t* destino = bitmap->ScanLine(y);
    for (int x = 0; x < largura; ++x) {
      const std::u16string_view simbolo =
          passo == 0 ? CopiarChars(linha, 2, 1) : CopiarChars(linha, 2 + x * passo, passo);
      TColor cor = porSimbolo.Procurar(simbolo, corPadrao);
      if (!FEnabled && cor != FCorTransparente) cor = cor > KMeioDoBranco ? clCinzaClaro : clCinzaEscuro;
      destino[x] = ValorArmazenado(cor);
    }
  }
  return bitmap;
}

// ------------------------------------------------------- reading in place

namespace {

// The writer's symbol alphabet, each character's digit in its order. Any
// other character reads as KForaDoAlfabeto, which puts every packed symbol
// holding it (one to three digits, base 64) at 2^18 or beyond: past any table.
constexpr std::uint32_t KForaDoAlfabeto = 1u << 18;
constexpr std::array<std::uint32_t, 256> TabelaDigitosSimbolo() {
  std::array<std::uint32_t, 256> t{};
  for (auto& v : t) v = KForaDoAlfabeto;
  for (std::uint32_t i = 0; i < KBaseSimbolo; ++i) t[static_cast<unsigned char>(KDigitosSimbolo[i])] = i;
  return t;
}
constexpr std::array<std::uint32_t, 256> KDigitoSimbolo = TabelaDigitosSimbolo();

// Value of each hexadecimal digit, either case; -1 for other characters.
constexpr std::array<std::int8_t, 256> TabelaHexa() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<std::int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<std::int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<std::int8_t>(c - 'A' + 10);
  return t;
}
constexpr std::array<std::int8_t, 256> KValorHexa = TabelaHexa();

// The six hexadecimal digits (either case) after the number sign at c, red
// first, to $00BBGGRR; false when one is not a digit.
inline bool CorHexa(const unsigned char* c, TColor& cor) {
  const int d0 = KValorHexa[c[1]], d1 = KValorHexa[c[2]], d2 = KValorHexa[c[3]];
  const int d3 = KValorHexa[c[4]], d4 = KValorHexa[c[5]], d5 = KValorHexa[c[6]];
  if ((d0 | d1 | d2 | d3 | d4 | d5) < 0) return false;
  cor = (d0 * 16 + d1) | (d2 * 16 + d3) << 8 | (d4 * 16 + d5) << 16;
  return true;
}

// The first CR or LF in [p, fim), or fim. Eight bytes at a time: a byte
// equal to CR or LF is a zero byte of the word xor'ed with it, and the lowest
// flagged byte is always a true one (a borrow only runs upwards).
const char* FimDaLinha(const char* p, const char* fim) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t uns = 0x0101010101010101ull, altos = 0x8080808080808080ull;
    while (fim - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      const std::uint64_t cr = w ^ (uns * '\r'), lf = w ^ (uns * '\n');
      const std::uint64_t achados = ((cr - uns) & ~cr & altos) | ((lf - uns) & ~lf & altos);
      if (achados) return p + std::countr_zero(achados) / 8;
      p += 8;
    }
  }
  while (p < fim && *p != '\r' && *p != '\n') ++p;
  return p;
}

// Walks the lines as the line list splits them: each ends at CR, LF or
// CR LF; a final break adds no empty line. The text holds no NUL.
struct TCursorLinhas {
  const char* p;
  const char* fim;
  bool Acabou() const { return p >= fim; }
  // The line starting at p, whose first CR or LF (or the end) is at final.
  std::string_view Avancar(const char* final) {
    const std::string_view linha(p, static_cast<std::size_t>(final - p));
    p = final;
    if (p < fim && *p == '\r') ++p;
    if (p < fim && *p == '\n') ++p;
    return linha;
  }
  std::string_view Proxima() { return Avancar(FimDaLinha(p, fim)); }
};

// One pixel row: each symbol of P characters packed into its key, looked up
// in the flat table; keys past it (a symbol no entry has) take the default.
template <int P>
void DecodificarLinha(const unsigned char* s, std::uint32_t* destino, int largura, const std::uint32_t* tabela,
                      std::uint32_t chaves, std::uint32_t padrao) {
  for (int x = 0; x < largura; ++x, s += P) {
    std::uint32_t chave = KDigitoSimbolo[s[0]];
    if constexpr (P >= 2) chave = chave * 64 + KDigitoSimbolo[s[1]];
    if constexpr (P >= 3) chave = chave * 64 + KDigitoSimbolo[s[2]];
    destino[x] = chave < chaves ? tabela[chave] : padrao;
  }
}

// The packed key of a symbol of cpp characters (1 to 3) at s.
std::uint32_t ChaveDoSimbolo(const unsigned char* s, int cpp) {
  std::uint32_t chave = KDigitoSimbolo[s[0]];
  if (cpp >= 2) chave = chave * 64 + KDigitoSimbolo[s[1]];
  if (cpp >= 3) chave = chave * 64 + KDigitoSimbolo[s[2]];
  return chave;
}

// The writer's colour line at the cursor: a quote, the symbol, spaces, c, a
// space, then #, six hexadecimal digits and a quote. None of these
// characters ends a line, so the line runs on past them; the key is the
// first c after the symbol (the spaces before it are the symbol state's),
// the colour text the seven characters after the spaces that follow it, and
// the scan stops at the quote. Moves the cursor past the line and gives true
// when it is one; false, the cursor unmoved, for any other line.
bool LerCorDoEscritor(TCursorLinhas& cursor, int cpp, std::uint32_t& chave, TColor& cor) {
  const auto* u = reinterpret_cast<const unsigned char*>(cursor.p);
  if (cursor.fim - cursor.p <= cpp + 1 || u[0] == '\r' || u[0] == '\n') return false;
  chave = ChaveDoSimbolo(u + 1, cpp);
  const unsigned char* c = u + 1 + cpp;
  const unsigned char* const fim = reinterpret_cast<const unsigned char*>(cursor.fim);
  while (c < fim && *c == ' ') ++c;
  if (chave >= KForaDoAlfabeto || c >= fim || *c != 'c') return false;
  ++c;
  while (c < fim && *c == ' ') ++c;
  if (fim - c < 8 || c[0] != '#' || c[7] != '"' || !CorHexa(c, cor)) return false;
  // The writer ends the line with a comma and CR LF right after.
  const bool comVirgula = fim - c >= 10 && c[8] == ',' && c[9] == '\r';
  const auto* depois = reinterpret_cast<const char*>(c + (comVirgula ? 9 : 8));
  cursor.Avancar(comVirgula ? depois : FimDaLinha(depois, cursor.fim));
  return true;
}

// The writer makes every colour line the same 21 bytes, whatever the
// symbol's length: a quote, "      c #RRGGBB" with its first cpp characters
// replaced by the symbol, a quote, a comma, CR and LF. That exact line is
// told by three masked word compares and read as LerCorDoEscritor reads it;
// any other line is left to that.
class TLinhaDeCorExata {
public:
  static constexpr int KTamanho = 21;

  explicit TLinhaDeCorExata(int cpp) : FCpp(cpp) {
    // '?': a symbol character or a digit, checked on its own.
    char modelo[] = "\"???????c #??????\",\r\n";
    static_assert(sizeof modelo == KTamanho + 1);
    for (int i = 1 + cpp; i < 8; ++i) modelo[i] = ' ';
    for (int w = 0; w < 3; ++w) {
      unsigned char mascara[8], esperado[8];
      for (int j = 0; j < 8; ++j) {
        const char c = modelo[KInicio[w] + j];
        mascara[j] = c == '?' ? 0 : 0xFF;
        esperado[j] = c == '?' ? 0 : static_cast<unsigned char>(c);
      }
      std::memcpy(&FMascara[w], mascara, 8);
      std::memcpy(&FEsperado[w], esperado, 8);
    }
  }

  bool Ler(TCursorLinhas& cursor, std::uint32_t& chave, TColor& cor) const {
    if (cursor.fim - cursor.p < KTamanho) return false;
    const auto* u = reinterpret_cast<const unsigned char*>(cursor.p);
    std::uint64_t p0, p1, p2;
    std::memcpy(&p0, u + KInicio[0], 8);
    std::memcpy(&p1, u + KInicio[1], 8);
    std::memcpy(&p2, u + KInicio[2], 8);
    if (((p0 & FMascara[0]) ^ FEsperado[0]) | ((p1 & FMascara[1]) ^ FEsperado[1]) | ((p2 & FMascara[2]) ^ FEsperado[2]))
      return false;
    chave = ChaveDoSimbolo(u + 1, FCpp);
    if (chave >= KForaDoAlfabeto || !CorHexa(u + 10, cor)) return false;
    cursor.p += KTamanho;
    return true;
  }

private:
  static constexpr int KInicio[3] = {0, 8, 13};
  int FCpp;
  std::uint64_t FMascara[3], FEsperado[3];
};

// The pixel rows, read in place into the bitmap through the flat table.
// False when a row is too short for its symbols.
bool PreencherPixels(const std::vector<std::string_view>& linhas, TBitmap& bitmap, int largura, int cpp,
                     const std::vector<std::uint32_t>& tabela, std::uint32_t padrao) {
  const auto chaves = static_cast<std::uint32_t>(tabela.size());
  for (std::size_t y = 0; y < linhas.size(); ++y) {
    const std::string_view l = linhas[y];
    if (largura > 0 && static_cast<std::int64_t>(l.size()) - 1 < std::int64_t{largura} * cpp) return false;
    if (largura == 0) continue;
    std::uint32_t* destino = bitmap.ScanLine(static_cast<int>(y));
    const auto* s = reinterpret_cast<const unsigned char*>(l.data()) + 1;
    switch (cpp) {
      case 1: DecodificarLinha<1>(s, destino, largura, tabela.data(), chaves, padrao); break;
      case 2: DecodificarLinha<2>(s, destino, largura, tabela.data(), chaves, padrao); break;
      default: DecodificarLinha<3>(s, destino, largura, tabela.data(), chaves, padrao); break;
    }
    // The character before the last is never pixel data: the symbol holding
    // it matches no entry.
    if (l.size() >= 3) {
      const std::size_t x = (l.size() - 3) / static_cast<std::size_t>(cpp);
      if (x < static_cast<std::size_t>(largura)) destino[x] = padrao;
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<TBitmap> TControleXPM::AbrirXPMAnsi(std::string_view texto, bool Enabled) {
  if (texto.empty()) texto = "";  // never a null pointer for the C functions below
  if (const void* nulo = std::memchr(texto.data(), '\0', texto.size()))
    texto = texto.substr(0, static_cast<std::size_t>(static_cast<const char*>(nulo) - texto.data()));
  {
    TControleXPM codec;
    codec.FEnabled = Enabled;
    try {
      if (auto bitmap = codec.LerNoTexto(texto)) return bitmap;
    } catch (const std::exception&) {
      // Said again below, by the reader that defines it.
    }
  }
  // Any other shape, and every failure, goes through the line list.
  TStringList linhas;
  linhas.SetTextAnsi(texto);
  TControleXPM codec;
  return codec.AbrirXPM(linhas, Enabled);
}

// The writer's shape read in place: values line at index 2, one to three
// characters per pixel, at least one colour, every symbol in the writer's
// alphabet, all lines there. Gives nullptr (or fails) on anything else; the
// caller then reads the text through the line list, which gives the answer
// and the message of record. What this returns is what that reader returns.
std::unique_ptr<TBitmap> TControleXPM::LerNoTexto(std::string_view texto) {
  TCursorLinhas cursor{texto.data(), texto.data() + texto.size()};

  // Lines 0 and 1 must not begin with a double quote; line 2 must.
  std::string_view linha;
  for (int i = 0; i < 3; ++i) {
    if (cursor.Acabou()) return nullptr;
    linha = cursor.Proxima();
    const bool aspas = !linha.empty() && linha[0] == '"';
    if (aspas != (i == 2)) return nullptr;
  }
  LerValores(AnsiParaTexto(linha.substr(1)));
  if (FCPP < 1 || FCPP > 3 || FCores < 1) return nullptr;
  const int cpp = FCPP;

  // Colour lines, index 3 on: packed symbol -> stored pixel value of the
  // first entry with that symbol.
  auto armazenar = [this](TColor cor) {
    if (!FEnabled && cor != FCorTransparente) cor = cor > KMeioDoBranco ? clCinzaClaro : clCinzaEscuro;
    return ValorArmazenado(cor);
  };
  constexpr std::uint32_t KLivre = 0xFFFFFFFFu;  // no stored value has bits above blue
  std::vector<std::uint32_t> tabela;
  tabela.reserve(static_cast<std::size_t>(std::min(FCores, 1 << 18)));
  std::uint32_t ultima = 0;
  std::u16string simbolo;
  const TLinhaDeCorExata exata(cpp);
  for (int k = 0; k < FCores; ++k) {
    if (cursor.Acabou()) return nullptr;
    std::uint32_t chave = KForaDoAlfabeto;
    TColor cor = 0;
    const bool lida = exata.Ler(cursor, chave, cor) || LerCorDoEscritor(cursor, cpp, chave, cor);
    if (!lida) {
      // Any other colour line: the reader's own scanner on its characters.
      linha = cursor.Proxima();
      simbolo.clear();
      LerCor(AnsiParaTexto(linha), simbolo, cor);
      chave = KForaDoAlfabeto;
      if (!simbolo.empty()) {
        // Its symbol is the line's FCPP characters after the first.
        chave = ChaveDoSimbolo(reinterpret_cast<const unsigned char*>(linha.data()) + 1, cpp);
        if (chave >= KForaDoAlfabeto) return nullptr;
      }
    }
    ultima = armazenar(cor);
    if (chave < KForaDoAlfabeto) {
      // Grown by doubling: free entries past the last symbol take the
      // default below, as keys past the table do.
      if (chave >= tabela.size())
        tabela.resize(std::max<std::size_t>(chave + 1, std::min<std::size_t>(2 * tabela.size(), 1u << (6 * cpp))), KLivre);
      if (tabela[chave] == KLivre) tabela[chave] = ultima;
    }
  }
  // A symbol without an entry takes the last entry's colour.
  const std::uint32_t padrao = ultima;
  for (auto& v : tabela)
    if (v == KLivre) v = padrao;

  // The bitmap as GerarBitmap makes it: width, the size checked, the rows
  // there, height.
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetWidth(FLargura);
  TBitmap::ConferirTamanho(FLargura, FAltura);
  std::vector<std::string_view> linhas;
  linhas.reserve(static_cast<std::size_t>(std::min(FAltura, 4096)));
  for (int y = 0; y < FAltura; ++y) {
    if (cursor.Acabou()) return nullptr;
    linhas.push_back(cursor.Proxima());
  }
  bitmap->SetHeight(FAltura);
  bitmap->Transparent = true;
  bitmap->TransparentColor = FCorTransparente;

  if (!PreencherPixels(linhas, *bitmap, FLargura, cpp, tabela, padrao)) return nullptr;
  return bitmap;
}

// ------------------------------------------------------------------ writing

int TControleXPM::Potencia(int base, int expoente) {
  int resultado = 1;
  for (int k = 0; k < expoente; ++k) resultado *= base;
  return resultado;
}

int TControleXPM::IndiceCor(TColor cor) const {
  const auto achado = FIndiceCor.find(cor);
  return achado != FIndiceCor.end() ? achado->second : 0;
}

std::u16string TControleXPM::SalvarXPM(const TBitmap& Imagem) {
  const int largura = Imagem.Width(), altura = Imagem.Height();
  if (largura > TControleXPM::KLadoMaximo || altura > TControleXPM::KLadoMaximo || largura <= 0 || altura <= 0) return {};
  LimparCores();

  // Colours in order of first appearance, rows from the top.
  std::vector<TColor> pixels;
  pixels.reserve(std::size_t(largura) * altura);
  for (int y = 0; y < altura; ++y) {
    const std::uint32_t* linha = Imagem.ScanLine(y);
    for (int x = 0; x < largura; ++x) {
      const auto cor = static_cast<TColor>(linha[x] & 0xFFFFFFu);  // as a pixel is read
      if (FIndiceCor.try_emplace(cor, static_cast<int>(FListaCores.size())).second) {
        FListaCores.push_back(std::make_unique<TMapeamentoCor>());
        FListaCores.back()->FCor = cor;
      }
      pixels.push_back(cor);
    }
  }
  const int cores = static_cast<int>(FListaCores.size());

  // Fewest base-64 digits that number the colours. The logarithm alone can
  // land a hair off an exact power (64, 4096): integer powers settle it.
  const double t = std::log(double(cores)) / std::log(64.0);
  int cpp = static_cast<int>(t);
  if (cpp != t) ++cpp;
  while (cpp > 0 && Potencia(64, cpp - 1) >= cores) --cpp;
  while (Potencia(64, cpp) < cores) ++cpp;
  FCPP = cpp;

  std::vector<std::u16string> simbolos(static_cast<std::size_t>(cores));
  for (int i = 0; i < cores; ++i) {
    int u = i;
    for (int k = 1; k <= FCPP; ++k) {
      const int w = Potencia(64, FCPP - k);
      simbolos[std::size_t(i)].push_back(FConjuntoChar[std::size_t(u / w)]);
      u %= w;
    }
  }

  std::u16string texto;
  texto.reserve(64 + std::size_t(cores) * 20 + std::size_t(altura) * (std::size_t(largura) * FCPP + 6));
  auto linhaFeita = [&] { texto += u"\r\n"; };
  texto += u"/* XPM */";
  linhaFeita();
  texto += u"static char *ImgQuintaval_xpm[]={";
  linhaFeita();
  char valores[64];
  std::snprintf(valores, sizeof valores, "\"%d %d %d %d\",", largura, altura, cores, FCPP);
  texto += AnsiParaTexto(valores);
  linhaFeita();
  for (int i = 0; i < cores; ++i) {
    // "\"      c #RRGGBB\",", its first FCPP characters overwritten by the
    // symbol, then one more double quote in front.
    const TColor cor = FListaCores[std::size_t(i)]->FCor;
    const int componentes[3] = {cor % 256, (cor / 256) % 256, cor / 65536};
    char16_t linha[] = u"\"      c #RRGGBB\",";
    for (int k = 0; k < 3; ++k) {
      linha[10 + 2 * k] = KHexa[componentes[k] / 16];
      linha[11 + 2 * k] = KHexa[componentes[k] % 16];
    }
    const std::u16string& simbolo = simbolos[std::size_t(i)];
    std::copy(simbolo.begin(), simbolo.end(), linha);
    texto += u'"';
    texto += linha;
    linhaFeita();
  }
  std::size_t p = 0;
  for (int y = 0; y < altura; ++y) {
    texto += u'"';
    for (int x = 0; x < largura; ++x) texto += simbolos[std::size_t(IndiceCor(pixels[p++]))];
    texto += y + 1 < altura ? u"\"," : u"\"};";
    linhaFeita();
  }
  return texto;
}
