// The XPM dialect's reading rules written as plainly as they are stated, on
// UTF-16 lines, with no fast step: the model the codec's reader is compared
// with (tests/xpm/ModeloXPMTest.cpp, and the AbrirXPM and differential fuzz
// targets). It gives the bitmap, or fails with the message, that AbrirXPM on a new
// codec gives.
#pragma once

#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <memory>
#include <string>
#include <string_view>

#include "Grafico.h"

namespace modelo_xpm {

inline int Inteiro(std::u16string_view token) {
  // The syntax is ASCII; the message shows the token as it stands.
  for (const char16_t c : token)
    if (c >= 0x80) throw EFalha("'" + TextoParaUtf8(token) + "' is not a valid integer value");
  return StrParaInt(TextoParaAnsi(token));
}

inline TColor Cor(std::u16string_view t) {
  if (t == u"none") return clBtnFace;
  const std::size_t cerquilha = t.find(u'#');
  const EFalha erro("Cor do XPM não reconhecida: '" + TextoParaUtf8(t) + "'");
  if (cerquilha == std::u16string_view::npos) {
    std::u16string minusculas(t);
    for (auto& c : minusculas)
      if (c >= u'A' && c <= u'Z') c = c - u'A' + u'a';
    if (t.empty() || minusculas == u"none") return clBtnFace;
    throw erro;
  }
  std::u16string u(t.substr(cerquilha + 1));
  u = u.substr(0, u.find(u'\0'));
  if (u.empty()) throw erro;
  for (auto& c : u)
    if (c >= u'A' && c <= u'Z') c = c - u'A' + u'a';
  const std::size_t n = u.size() / 3;
  auto d = [&](std::size_t i) -> std::uint32_t {
    const char16_t c = i < u.size() ? u[i] : u'\0';
    return static_cast<std::uint32_t>(c >= u'a' && c <= u'f' ? c - 87 : c - 48);
  };
  return static_cast<TColor>(16 * d(0) + d(1) + 256 * (16 * d(n) + d(n + 1)) + 65536 * (16 * d(2 * n) + d(2 * n + 1)));
}

inline std::unique_ptr<TBitmap> Ler(const TStringList& linhas, bool enabled) {
  int i = 0;
  while (linhas.Strings(i).empty() || linhas.Strings(i)[0] != u'"') ++i;
  std::u16string valores = linhas.Strings(i).substr(1);
  valores = valores.substr(0, valores.find(u'\0')) + u'\0';
  int numeros[4] = {0, 0, 0, 0}, contador = 0;
  std::u16string token;
  for (const char16_t c : valores) {
    if (c == u'"' || c == u' ' || c == u'\0') {
      if (contador < 4) numeros[contador] = Inteiro(token);
      ++contador;
      token.clear();
      if (c == u'"') break;
    } else {
      token += c;
    }
  }
  const int largura = numeros[0], altura = numeros[1], cores = numeros[2], cpp = numeros[3];
  if (cpp < 0) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "Número de caracteres por pixel inválido no XPM (%d)", cpp);
    throw EFalha(msg);
  }

  // Symbol -> colour of the first entry with it; the last entry's colour.
  std::unordered_map<std::u16string, TColor> tabela;
  TColor ultima = clBtnFace;
  for (int k = 0; k < cores; ++k) {
    std::u16string linha = linhas.Strings(3 + k);
    const std::size_t quebra = linha.find_first_of(u"\r\n");
    if (quebra != std::u16string::npos) linha = linha.substr(0, linha.find(u'\r') != std::u16string::npos ? linha.find(u'\r') + 1 : quebra + 1);
    linha = linha.substr(0, linha.find(u'\0'));
    std::u16string acumulado, simbolo;
    bool estadoCor = false;
    for (std::size_t j = 1; j < linha.size(); ++j) {
      const char16_t c = linha[j];
      if (estadoCor && c == u' ') continue;
      if (!estadoCor && c == u'c' && static_cast<std::int64_t>(acumulado.size()) >= cpp) {
        simbolo = acumulado.substr(0, static_cast<std::size_t>(cpp));
        acumulado.clear();
        estadoCor = true;
        continue;
      }
      if (c == u'"') break;
      acumulado += c;
    }
    ultima = Cor(acumulado);
    tabela.emplace(simbolo, ultima);
  }

  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetWidth(largura);
  TBitmap::ConferirTamanho(largura, altura);
  const int primeira = 3 + std::max(cores, 0);
  if (altura > 0 && std::int64_t{primeira} + altura > linhas.Count()) linhas.Strings(std::max(primeira, linhas.Count()));
  bitmap->SetHeight(altura);
  bitmap->Transparent = true;
  bitmap->TransparentColor = clBtnFace;
  for (int y = 0; y < altura; ++y) {
    std::u16string linha = linhas.Strings(primeira + y);
    if (largura > 0 && static_cast<std::int64_t>(linha.size()) - 1 < std::int64_t{largura} * cpp) {
      char msg[96];
      std::snprintf(msg, sizeof msg, "Linha %d do XPM: linha de pixels incompleta", primeira + y + 1);
      throw EFalha(msg);
    }
    if (linha.size() >= 2) linha[linha.size() - 2] = u'\0';
    for (int x = 0; x < largura; ++x) {
      const std::size_t inicio = 1 + static_cast<std::size_t>(cpp == 0 ? 0 : x * cpp);
      const std::u16string simbolo = inicio < linha.size() ? linha.substr(inicio, cpp == 0 ? 1 : cpp) : u"";
      const auto achado = tabela.find(simbolo);
      TColor cor = achado != tabela.end() ? achado->second : ultima;
      if (!enabled && cor != clBtnFace) cor = cor > 0xFFFFFF / 2 ? clCinzaClaro : clCinzaEscuro;
      bitmap->SetPixel(x, y, cor);
    }
  }
  return bitmap;
}

}  // namespace modelo_xpm
