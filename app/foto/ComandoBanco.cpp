// The walks over the database from a terminal, with the window's login and
// driver: converter-banco (the window's run, and with --copia a copy of what
// it replaces), verificar-banco (the check before a run) and restaurar-banco
// (the copy put back). Progress and record on standard error
// (ExibicaoTerminal.h); signals as Interrupcao.h says.
#include <fstream>
#include <optional>
#include <string>

#include "Comandos.h"
#include "Copia.h"
#include "Corrida.h"
#include "ExibicaoTerminal.h"
#include "Restauracao.h"
#include "Texto.h"
#include "Verificacao.h"

// Statuses of verificar-banco and restaurar-banco besides 0, 1 and 2.
constexpr int KAlgumaFalharia = 3;   // some legacy row would fail
constexpr int KAlgumaDeixada = 3;    // some row of the copy was left alone

void ComandoConverterBanco(const TArgumentos& args) {
  const TPalavras palavras = SepararOpcao(args, "--copia");
  if (palavras.Posicionais.size() != 2)
    throw EErroUso("converter-banco: são dois argumentos, HOST e BANCO, e talvez --copia ARQUIVO");
  TExibicaoTerminal exibicao;
  // Opened before connecting: a copy that cannot be kept stops the run first.
  std::optional<TCopia> copia;
  std::optional<TGuardaCopia> guarda;
  try {
    if (palavras.Opcao) guarda.emplace(copia.emplace(*palavras.Opcao, TAberturaCopia::CriarSeFaltar), exibicao);
  } catch (const std::exception& e) {
    exibicao.Registrar(TextoDaFalha(e));
    throw EFalhaRelatada(e.what(), 1);
  }
  // The table before the connection it runs on: declared after it.
  TConexao conexao;
  TTabela tabela(conexao);
  TCorrida corrida(conexao, tabela, exibicao);
  if (guarda) corrida.DefinirObservador(&*guarda);
  // At the end of a run, or of an interrupted one, the record says what the
  // copy holds of it (a failure's message stays the record's last line).
  const auto contarCopia = [&] {
    if (guarda)
      exibicao.Registrar("Cópia: " + std::to_string(guarda->Guardadas()) + " linhas guardadas em " + *palavras.Opcao +
                         " nesta execução");
  };
  PercorrerNoTerminal([&] {
    bool aberta = false;
    try {
      aberta = corrida.Executar(Utf8ParaTexto(palavras.Posicionais[0]), Utf8ParaTexto(palavras.Posicionais[1]));
    } catch (const ECorridaInterrompida&) {
      contarCopia();
      throw;
    }
    contarCopia();
    return aberta;
  });
}

namespace {

// A field of the report: tab, line break and backslash written as \t, \n,
// \r and \\, so that every row stays one line of tab-separated fields.
std::string Campo(const std::string& texto) {
  std::string r;
  for (char c : texto) {
    switch (c) {
      case '\t': r += "\\t"; break;
      case '\n': r += "\\n"; break;
      case '\r': r += "\\r"; break;
      case '\\': r += "\\\\"; break;
      default: r += c;
    }
  }
  return r;
}

}  // namespace

void ComandoVerificarBanco(const TArgumentos& args) {
  const TPalavras palavras = SepararOpcao(args, "--relatorio");
  if (palavras.Posicionais.size() != 2)
    throw EErroUso("verificar-banco: são dois argumentos, HOST e BANCO, e talvez --relatorio ARQUIVO");
  TExibicaoTerminal exibicao;
  std::ofstream relatorio;
  if (palavras.Opcao) {
    relatorio.open(*palavras.Opcao, std::ios::binary | std::ios::trunc);
    if (!relatorio) {
      exibicao.Registrar("Não foi possível criar o relatório " + *palavras.Opcao);
      throw EFalhaRelatada("relatório", 1);
    }
  }
  TConexao conexao;
  TTabela tabela(conexao);
  TVerificacao verificacao(conexao, tabela, exibicao);
  if (relatorio.is_open())
    verificacao.DefinirRelatorio([&](const TLinhaVerificada& linha) {
      relatorio << Campo(linha.Chave) << '\t' << (linha.Converteria ? "converteria" : "falharia") << '\t'
                << Campo(linha.Mensagem) << '\t' << linha.TamanhoAgora << '\t' << linha.TamanhoDepois << '\n';
      if (!relatorio) throw EFalha("Não foi possível gravar o relatório " + *palavras.Opcao);
    });
  PercorrerNoTerminal([&] {
    const bool aberta = verificacao.Executar(Utf8ParaTexto(palavras.Posicionais[0]), Utf8ParaTexto(palavras.Posicionais[1]));
    if (relatorio.is_open()) {
      relatorio.close();
      if (!relatorio) throw EFalha("Não foi possível gravar o relatório " + *palavras.Opcao);
    }
    return aberta;
  });
  if (verificacao.Resumo().Falhariam > 0) throw EFalhaRelatada("alguma falharia", KAlgumaFalharia);
}

void ComandoRestaurarBanco(const TArgumentos& args) {
  if (args.size() != 3) throw EErroUso("restaurar-banco: são três argumentos, HOST, BANCO e ARQUIVO");
  TExibicaoTerminal exibicao;
  std::optional<TCopia> copia;
  try {
    copia.emplace(args[2], TAberturaCopia::SoLeitura);
  } catch (const std::exception& e) {
    exibicao.Registrar(TextoDaFalha(e));
    throw EFalhaRelatada(e.what(), 1);
  }
  TConexao conexao;
  TTabela tabela(conexao);
  TRestauracao restauracao(conexao, tabela, exibicao, *copia);
  PercorrerNoTerminal([&] { return restauracao.Executar(Utf8ParaTexto(args[0]), Utf8ParaTexto(args[1])); });
  if (restauracao.Resumo().Alteradas + restauracao.Resumo().Ausentes > 0)
    throw EFalhaRelatada("alguma deixada", KAlgumaDeixada);
}
