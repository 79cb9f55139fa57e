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
// alphabet " 0-9a-zA-Z&", P being the fewest digits that can number them;
// every line ends in CR LF.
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

namespace {

// The writer's base-64 digits, 0 (the space) to 63 (the ampersand), in order.
constexpr char KDigitosSimbolo[] = " 0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ&";
constexpr std::uint32_t KBaseSimbolo = sizeof KDigitosSimbolo - 1;
static_assert(KBaseSimbolo == 64);

// A disabled image is drawn in two greys: colours above half of white
// ($FFFFFF / 2, rounded down) light, the others (system colours too) dark.
constexpr TColor KMeioDoBranco = 0xFFFFFF / 2;

// Pixel storage holds $00BBGGRR: the bits above blue are never kept.
inline std::uint32_t ValorArmazenado(TColor cor) { return static_cast<std::uint32_t>(CorParaRGB(cor)) & 0xFFFFFFu; }

// Each byte's digit in the writer's alphabet. Any other byte reads as
// KForaDoAlfabeto, which puts every packed symbol holding it (one to three
// digits, base 64) at 2^18 or beyond: past any table.
constexpr std::uint32_t KForaDoAlfabeto = 1u << 18;
constexpr std::array<std::uint32_t, 256> TabelaDigitosSimbolo() {
  std::array<std::uint32_t, 256> t{};
  for (auto& v : t) v = KForaDoAlfabeto;
  for (std::uint32_t i = 0; i < KBaseSimbolo; ++i) t[static_cast<unsigned char>(KDigitosSimbolo[i])] = i;
  return t;
}
constexpr std::array<std::uint32_t, 256> KDigitoSimbolo = TabelaDigitosSimbolo();

// The packed key of a symbol of cpp characters (1 to 3) at s.
inline std::uint32_t ChaveDoSimbolo(const unsigned char* s, int cpp) {
  std::uint32_t chave = KDigitoSimbolo[s[0]];
  if (cpp >= 2) chave = chave * 64 + KDigitoSimbolo[s[1]];
  if (cpp >= 3) chave = chave * 64 + KDigitoSimbolo[s[2]];
  return chave;
}

// One pixel row's symbols of P characters at s, looked up in the flat table
// by their packed digits; keys past it take the default.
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

// The writer makes every colour line the same 19 characters, whatever the
// symbol's length: a quote, "      c #RRGGBB" with its first cpp characters
// replaced by the symbol, a quote and a comma. Such a line is told by three
// masked word compares.
//
// With its CR LF (comQuebra), the 21 bytes the line takes where it lies in
// the text are told the same way: the last word then ends at the LF.
class TLinhaDeCorExata {
public:
  static constexpr std::size_t KTamanho = 19;

  constexpr explicit TLinhaDeCorExata(int cpp, bool comQuebra = false) : FUltima(comQuebra ? 13 : 11) {
    // '?': a symbol character or a digit, checked on its own.
    char modelo[] = "\"???????c #??????\",\r\n";
    static_assert(sizeof modelo == KTamanho + 3);
    for (int i = 1 + cpp; i < 8; ++i) modelo[i] = ' ';
    const int inicio[3] = {0, 8, FUltima};
    for (int w = 0; w < 3; ++w)
      for (int j = 0; j < 8; ++j) {
        const char c = modelo[inicio[w] + j];
        if (c == '?') continue;
        FMascara[w] |= std::uint64_t{0xFF} << (8 * j);
        FEsperado[w] |= std::uint64_t{static_cast<unsigned char>(c)} << (8 * j);
      }
  }

  bool Confere(std::string_view linha) const { return linha.size() == KTamanho && Confere(linha.data()); }

  // The bytes at p (19, or 21 with the line break) hold such a line.
  bool Confere(const char* p) const {
    return (((Palavra(p) & FMascara[0]) ^ FEsperado[0]) | ((Palavra(p + 8) & FMascara[1]) ^ FEsperado[1]) |
            ((Palavra(p + FUltima) & FMascara[2]) ^ FEsperado[2])) == 0;
  }

private:
  int FUltima;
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

// A packed symbol: base-64 digits in the low 24 bits, their number above;
// the top bit marks a place in FSimbolos instead.
constexpr std::uint32_t KNoTexto = 1u << 31;
constexpr std::uint32_t Empacotado(std::uint32_t chave, int caracteres) {
  return static_cast<std::uint32_t>(caracteres) << 24 | chave;
}

// The writer's own colour line with one to three characters a pixel, its
// symbol in the writer's alphabet and six hexadecimal digits: what LerCor
// gives for it, read at once. False for any other line.
inline bool LerCorDoEscritor(std::string_view linha, int cpp, std::uint32_t& simbolo, TColor& cor) {
  if (cpp < 1 || cpp > 3 || !KLinhasDeCor[cpp - 1].Confere(linha)) return false;
  const auto* u = reinterpret_cast<const unsigned char*>(linha.data());
  const std::uint32_t chave = ChaveDoSimbolo(u + 1, cpp);
  const std::int32_t rgb = CorDoEscritor(u);
  if (chave >= KForaDoAlfabeto || rgb < 0) return false;
  simbolo = Empacotado(chave, cpp);
  cor = rgb;
  return true;
}

// The run of the writer's colour lines of P characters a pixel that the text
// begins with, at most `quantas`, each its 19 characters and CR LF: their
// entries (symbol, colour) appended to `lista`, as LerCorDoEscritor gives
// them. Returns how many lines it read; the first line that is not such a
// line ends the run.
template <int P, typename TLista>
int LerCoresDoEscritor(std::string_view texto, int quantas, TLista& lista) {
  static constexpr TLinhaDeCorExata KModelo(P, true);
  constexpr std::size_t KLinha = TLinhaDeCorExata::KTamanho + 2;
  const char* p = texto.data();
  const std::size_t linhas = std::min<std::size_t>(static_cast<std::size_t>(std::max(quantas, 0)), texto.size() / KLinha);
  std::size_t n = 0;
  for (; n < linhas; ++n, p += KLinha) {
    if (!KModelo.Confere(p)) break;
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    std::uint32_t chave = KDigitoSimbolo[u[1]];
    if constexpr (P >= 2) chave = chave * 64 + KDigitoSimbolo[u[2]];
    if constexpr (P >= 3) chave = chave * 64 + KDigitoSimbolo[u[3]];
    const std::int32_t rgb = CorDoEscritor(u);
    if (chave >= KForaDoAlfabeto || rgb < 0) break;
    lista.push_back({Empacotado(chave, P), rgb});
  }
  return static_cast<int>(n);
}

}  // namespace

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

TControleXPM::TControleXPM()
    : FConjuntoChar(KDigitosSimbolo, KDigitosSimbolo + KBaseSimbolo) {
  FConjuntoChar += u'#';   // position 64: never a digit
  FConjuntoChar += u'\0';  // the array's closing NUL
}

TControleXPM::~TControleXPM() { LimparCores(); }

void TControleXPM::LimparCores() {
  FListaCores.clear();
  FSimbolos.clear();
  FIndiceCor.clear();
  FMapeados = false;
}

namespace {

// The symbol of an entry as text.
std::u16string TextoDoSimbolo(std::uint32_t simbolo, const std::vector<std::u16string>& textos) {
  if (simbolo & KNoTexto) return textos[simbolo & ~KNoTexto];
  std::u16string texto(simbolo >> 24, u'\0');
  std::uint32_t chave = simbolo & 0xFFFFFFu;
  for (std::size_t j = texto.size(); j-- > 0; chave /= KBaseSimbolo)
    texto[j] = static_cast<char16_t>(KDigitosSimbolo[chave % KBaseSimbolo]);
  return texto;
}

}  // namespace

const std::vector<TMapeamentoCor>& TControleXPM::ListaCores() const {
  if (!FMapeados) {
    FMapeamentos.clear();
    for (const TEntrada& e : FListaCores) FMapeamentos.push_back({TextoDoSimbolo(e.Simbolo, FSimbolos), e.FCor});
    FMapeados = true;
  }
  return FMapeamentos;
}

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
  return Ler(linhas, emBytes.Pagina, aparencia);
}

std::unique_ptr<TBitmap> TControleXPM::AbrirXPM(std::string_view textoAnsi, TAparencia aparencia) {
  if (textoAnsi.empty()) textoAnsi = "";  // never a null pointer for memchr
  if (const void* nulo = std::memchr(textoAnsi.data(), '\0', textoAnsi.size()))
    textoAnsi = textoAnsi.substr(0, static_cast<std::size_t>(static_cast<const char*>(nulo) - textoAnsi.data()));
  TLinhasXPM linhas(textoAnsi);
  return Ler(linhas, KCp1252, aparencia);
}

std::unique_ptr<TBitmap> TControleXPM::Ler(TLinhasXPM& linhas, const TPaginaDeCodigo& pagina, TAparencia aparencia) {
  // The lines and their page are borrowed for this call only.
  struct Emprestimo {
    TControleXPM& codec;
    ~Emprestimo() {
      codec.FArquivo = nullptr;
      codec.FPagina = nullptr;
    }
  } emprestimo{*this};
  FArquivo = &linhas;
  FPagina = &pagina;
  FEnabled = aparencia == TAparencia::Habilitada;

  // The values line: the first one that begins with a double quote. With none,
  // reading one past the last line fails as the list does.
  int i = 0;
  std::string_view valores;
  while (true) {
    valores = FArquivo->Linha(i);
    if (!valores.empty() && valores[0] == '"') break;
    ++i;
  }
  valores.remove_prefix(1);
  valores = valores.substr(0, valores.find('\0'));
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

void TControleXPM::LerValores(std::string_view valores) {
  // An empty values text (a lone double quote) is not given a meaning of its
  // own: its one empty token fails like any other empty token, so the
  // operator hears of it instead of getting a 0 x 0 image.
  std::size_t inicio = 0;
  int contador = 0;
  auto fechar = [&](std::size_t fim) {
    const std::string_view token = valores.substr(inicio, fim - inicio);
    ++contador;
    switch (contador) {
      case 1: FLargura = StrParaInt(token, *FPagina); break;
      case 2: FAltura = StrParaInt(token, *FPagina); break;
      case 3: FCores = StrParaInt(token, *FPagina); break;
      case 4: FCPP = StrParaInt(token, *FPagina); break;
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

void TControleXPM::LerCores(int cores) {
  LimparCores();
  if (cores > 0) FListaCores.reserve(std::min<std::size_t>(static_cast<std::size_t>(cores), FArquivo->Tamanho()));
  std::u16string texto;
  for (int k = 0; k < cores; ++k) {
    // The writer's colour lines where they lie, a run at once: each its 19
    // characters, none of them a line break when they are what that line
    // holds, and CR LF.
    if (const std::string_view adiante = FArquivo->Adiante(3 + k); !adiante.empty()) {
      int lidas = 0;
      switch (FCPP) {
        case 1: lidas = LerCoresDoEscritor<1>(adiante, cores - k, FListaCores); break;
        case 2: lidas = LerCoresDoEscritor<2>(adiante, cores - k, FListaCores); break;
        case 3: lidas = LerCoresDoEscritor<3>(adiante, cores - k, FListaCores); break;
        default: break;
      }
      if (lidas > 0) {
        FArquivo->Pular(std::size_t{21} * static_cast<std::size_t>(lidas), lidas);
        k += lidas - 1;
        continue;
      }
    }
    // The entry is in the table before its line is fetched: after a failure
    // it stays, with an empty symbol and colour 0.
    FListaCores.emplace_back();
    TEntrada& entrada = FListaCores.back();
    const std::string_view linha = FArquivo->Linha(3 + k);
    if (LerCorDoEscritor(linha, FCPP, entrada.Simbolo, entrada.FCor)) continue;
    texto.clear();
    LerCor(CortarLinha(linha), texto, entrada.FCor);
    // Packed when it can be.
    std::uint32_t chave = 0;
    bool alfabeto = texto.size() <= 3;
    for (std::size_t j = 0; alfabeto && j < texto.size(); ++j) {
      const std::uint32_t digito = texto[j] < 0x80 ? KDigitoSimbolo[texto[j]] : KForaDoAlfabeto;
      alfabeto = digito < KBaseSimbolo;
      chave = chave * KBaseSimbolo + digito;
    }
    if (alfabeto) {
      entrada.Simbolo = Empacotado(chave, static_cast<int>(texto.size()));
    } else {
      entrada.Simbolo = KNoTexto | static_cast<std::uint32_t>(FSimbolos.size());
      FSimbolos.push_back(texto);
    }
  }
}

std::string_view TControleXPM::CortarLinha(std::string_view linha) {
  std::size_t fim = linha.find('\r');
  if (fim == std::string_view::npos) fim = linha.find('\n');
  return fim == std::string_view::npos ? linha : linha.substr(0, fim + 1);
}

void TControleXPM::LerCor(std::string_view linha, std::u16string& simbolo, TColor& cor) const {
  linha = linha.substr(0, linha.find('\0'));
  std::string acumulado;
  acumulado.reserve(linha.size());
  bool estadoCor = false;
  std::string lido;
  // The opening quote is never examined.
  for (std::size_t k = 1; k < linha.size(); ++k) {
    const char c = linha[k];
    if (estadoCor && c == ' ') continue;
    if (!estadoCor && c == 'c' && static_cast<std::int64_t>(acumulado.size()) >= FCPP) {
      lido = acumulado.substr(0, static_cast<std::size_t>(std::max(FCPP, 0)));
      acumulado.clear();
      estadoCor = true;
      continue;
    }
    if (c == '"') break;
    acumulado.push_back(c);
  }
  if (estadoCor) simbolo = BytesParaTexto(lido, *FPagina);
  cor = ConverterCor(acumulado);
}

TColor TControleXPM::ConverterCor(std::string_view texto) const {
  if (texto == "none") return FCorTransparente;
  auto erro = [&] { return EFalha("Cor do XPM não reconhecida: '" + TextoParaUtf8(BytesParaTexto(texto, *FPagina)) + "'"); };
  const std::size_t cerquilha = texto.find('#');
  if (cerquilha == std::string_view::npos) {
    // No number sign, so no colour value. "None" in any case is how XPM files
    // made elsewhere mark the transparent pixels, and an empty colour text is
    // what the writer itself puts down for an image of one colour: both read
    // as transparent, so such images keep opening. Anything else (a colour
    // name) would be a guess: it is refused with a message.
    if (texto.empty()) return FCorTransparente;
    if (texto.size() == 4) {
      std::string minusculas(texto);
      for (auto& c : minusculas)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (minusculas == "none") return FCorTransparente;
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
    char16_t c = i < u.size() ? (*FPagina)[static_cast<unsigned char>(u[i])] : u'\0';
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

std::string_view TControleXPM::CopiarChars(std::string_view texto, int posicao, int quantos) {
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
  std::vector<std::string_view> linhas;
  linhas.reserve(static_cast<std::size_t>(std::min(std::max(FAltura, 0), 4096)));
  for (int y = 0; y < FAltura; ++y) {
    try {
      linhas.push_back(FArquivo->Linha(3 + cores + y));
    } catch (const EFalha&) {
      throw ErroIndiceDaLista(std::max(3 + cores, FArquivo->Contar()));
    }
  }
  bitmap->SetHeight(FAltura);
  bitmap->Transparent = true;
  bitmap->TransparentColor = FCorTransparente;

  // A colour as the pixel stores it, the disabled rendering applied.
  auto armazenar = [this](TColor cor) {
    if (!FEnabled && cor != FCorTransparente) cor = cor > KMeioDoBranco ? clCinzaClaro : clCinzaEscuro;
    return ValorArmazenado(cor);
  };
  // A symbol without an entry takes the last entry's colour.
  const std::uint32_t padrao = armazenar(cores > 0 ? FListaCores.back().FCor : FCorTransparente);

  // Symbol -> stored colour of the first entry with that symbol. Symbols of
  // one to three characters of the writer's alphabet go into a flat table
  // indexed by their packed digits (its free places and the keys past it
  // take the default); any other symbol that a pixel can have (FCPP
  // characters) into a map, looked up by the rows that hold such a symbol.
  const int cpp = FCPP;
  const bool plana = cpp >= 1 && cpp <= 3;
  // Filled from the last entry back, so that the first with a symbol stays.
  // The writer numbers its symbols from 0: the table starts at their number
  // and grows by doubling past it.
  std::vector<std::uint32_t> tabela;
  if (plana) tabela.assign(std::min<std::size_t>(FListaCores.size(), 1u << (6 * cpp)), padrao);
  std::unordered_map<std::u16string, std::uint32_t> outros;
  for (auto entrada = FListaCores.rbegin(); entrada != FListaCores.rend(); ++entrada) {
    const std::uint32_t simbolo = entrada->Simbolo;
    if (!plana || (simbolo & KNoTexto)) {
      // Texts of another length than the pixels' symbols match none.
      std::u16string texto = TextoDoSimbolo(simbolo, FSimbolos);
      if (!plana || static_cast<int>(texto.size()) == cpp) outros[std::move(texto)] = armazenar(entrada->FCor);
      continue;
    }
    if (static_cast<int>(simbolo >> 24) != cpp) continue;
    const std::uint32_t chave = simbolo & 0xFFFFFFu;
    if (chave >= tabela.size())
      tabela.resize(std::max<std::size_t>(chave + 1, std::min<std::size_t>(2 * tabela.size(), 1u << (6 * cpp))), padrao);
    tabela[chave] = armazenar(entrada->FCor);
  }
  const auto chaves = static_cast<std::uint32_t>(tabela.size());
  auto procurarOutro = [&](std::string_view simbolo) {
    const auto achado = outros.find(BytesParaTexto(simbolo, *FPagina));
    return achado != outros.end() ? achado->second : padrao;
  };

  const int largura = FLargura;
  for (int y = 0; y < FAltura; ++y) {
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
        for (int x = 0; x < largura; ++x) {
          const std::string_view simbolo = linha.substr(1 + static_cast<std::size_t>(x) * cpp, cpp);
          if (ChaveDoSimbolo(reinterpret_cast<const unsigned char*>(simbolo.data()), cpp) >= KForaDoAlfabeto)
            destino[x] = procurarOutro(simbolo);
        }
    } else if (cpp == 0) {
      // Every pixel's symbol is the character after the opening quote (none
      // in a row of one character); in a row of three it is the NUL below.
      std::fill_n(destino, largura, linha.size() == 3 ? padrao : procurarOutro(CopiarChars(linha, 2, 1)));
      continue;
    } else {
      for (int x = 0; x < largura; ++x) destino[x] = procurarOutro(CopiarChars(linha, 2 + x * cpp, cpp));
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
