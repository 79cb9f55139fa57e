// The line list's set-text. Input: UTF-16 text, two bytes per unit,
// little-endian (an odd last byte is dropped).
#include <cstring>

#include "Alvo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
  if (tamanho > 2 * alvo::KTextoMaximo) return -1;
  std::u16string texto(tamanho / 2, u'\0');
  for (std::size_t i = 0; i < texto.size(); ++i) texto[i] = char16_t(dados[2 * i] | (dados[2 * i + 1] << 8));

  TStringList linhas;
  linhas.SetText(texto);
  // The text up to its first NUL, with every line break made CR LF and one
  // closing the last line, is the list's text form.
  const std::u16string_view antesDoNulo = std::u16string_view(texto).substr(0, texto.find(u'\0'));
  std::u16string esperado;
  for (std::size_t i = 0; i < antesDoNulo.size(); ++i) {
    const char16_t c = antesDoNulo[i];
    if (c == u'\r' && i + 1 < antesDoNulo.size() && antesDoNulo[i + 1] == u'\n') continue;
    if (c == u'\r' || c == u'\n') esperado += u"\r\n";
    else esperado += c;
  }
  if (!esperado.empty() && !esperado.ends_with(u"\r\n")) esperado += u"\r\n";
  const std::u16string forma = linhas.Text();
  if (forma != esperado) alvo::Falhar("Text() difere do texto dado");

  int contagem = 0;
  for (int i = 0; i < linhas.Count(); ++i) {
    const std::u16string& l = linhas.Strings(i);
    if (l.find_first_of(std::u16string_view(u"\r\n\0", 3)) != std::u16string::npos)
      alvo::Falhar("linha com quebra ou NUL");
    ++contagem;
  }
  // The text form read again gives the same lines.
  TStringList denovo;
  denovo.SetText(forma);
  if (denovo.Count() != contagem) alvo::Falhar("Text() relido muda o número de linhas");
  for (int i = 0; i < contagem; ++i)
    if (denovo.Strings(i) != linhas.Strings(i)) alvo::Falhar("Text() relido muda uma linha");
  // Outside the list, the list's own message.
  try {
    (void)linhas.Strings(linhas.Count());
    alvo::Falhar("índice fora da lista aceito");
  } catch (const std::runtime_error& e) {
    if (std::string(e.what()) != "List index out of bounds (" + std::to_string(linhas.Count()) + ")")
      alvo::Falhar("mensagem errada fora da lista");
  }
  return 0;
}
