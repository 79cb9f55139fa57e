// The operator's safety net from a terminal, on the real ODBC driver and
// database with real photos of the corpus: verificar-banco (the check that
// writes nothing), converter-banco --copia (what the run replaces kept in a
// local SQLite file) and restaurar-banco (the copy put back). Built twice:
// against a SQLite file and against the tests' PostgreSQL server.
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BancoDoTeste.h"
#include "Fotos.h"

namespace {

using testes::Linhas;
using testes::TLinhaFoto;
using TExecucao = testes::TResultadoProcesso;
using testes::Rodar;

const std::vector<TFotoCorpus>& Fotos() {
  static const std::vector<TFotoCorpus> fotos =
      CarregarFotos({"astronaut-media", "camera-mini", "chelsea-media", "coffee-mini", "coins-media"});
  return fotos;
}
const TFotoCorpus& F(int i) { return Fotos().at(i); }

bool Contem(const std::vector<std::string>& linhas, const std::string& linha) {
  return std::find(linhas.begin(), linhas.end(), linha) != linhas.end();
}

void Criar(const std::vector<TLinhaFoto>& linhas, const std::string& definicao = testes::KDefinicaoFoto) {
  Banco().Novo();
  Banco().CriarFoto(linhas, definicao);
}

TExecucao Foto(std::vector<std::string> argumentos) {
  argumentos.insert(argumentos.begin(), LUMETRA_FOTO);
  return Rodar(argumentos);
}

// What the run says of one row that fails, asked of the one-photo command,
// which puts a failure in the same words.
std::string MensagemDoConversor(const TLinhaFoto& linha) {
  const TExecucao r = Rodar({LUMETRA_FOTO, "converter", std::to_string(linha.Tamanho.value_or(0))},
                            linha.Valor.value_or(""));
  EXPECT_EQ(r.Codigo, 1) << r.Erros;
  return Linhas(r.Erros).empty() ? std::string() : Linhas(r.Erros).back();
}

// The table's rows, of every kind the decoder and encoder refuse, among
// photos in both forms.
std::vector<TLinhaFoto> TabelaMista() {
  return {F(0).Antiga(),
          {"78DAzz00", 10},                 // not hexadecimal
          F(1).Convertida(),
          {F(1).Hex, 0},                    // no size: nothing to read
          F(2).Antiga(),
          {KImagemSemPixels, 68},           // an image without pixels
          {"00112233445566778899", 100},    // not a zlib stream
          {std::nullopt, 5},                // no Valor
          F(3).Antiga()};
}

// Every legacy row listed with the run's own message, in key order, and the
// report's line for each; nothing written (on PostgreSQL under a login that
// may only read the table).
TEST(Verificacao, ListaCadaLinhaQueFalhariaENadaGrava) {
  const std::vector<TLinhaFoto> antes = TabelaMista();
  Criar(antes);
#ifdef LUMETRA_TESTE_POSTGRES
  Banco().SQL("REVOKE ALL ON Foto FROM \"Quintaval\"; GRANT SELECT ON Foto TO \"Quintaval\";");
  const TExecucao recusada = Foto({"converter-banco", Banco().Host(), Banco().NomeBanco()});
  ASSERT_EQ(recusada.Codigo, 1) << "a conversão deveria ser recusada: " << recusada.Erros;
#else
  const std::string arquivo = testes::LerArquivo(Banco().ArquivoSQLite());
#endif
  const testes::TPastaTemporaria pasta("lumetra-verificacao");
  const TExecucao r = Foto({"verificar-banco", Banco().Host(), Banco().NomeBanco(), "--relatorio", pasta / "rel.tsv"});
  EXPECT_EQ(r.Codigo, 3) << r.Erros;
  EXPECT_EQ(r.Saida, "");
  EXPECT_EQ(Banco().LerFoto(), Lidas(antes));
#ifndef LUMETRA_TESTE_POSTGRES
  EXPECT_EQ(testes::LerArquivo(Banco().ArquivoSQLite()), arquivo);
#endif

  std::vector<std::string> falhas, relatorio;
  std::int64_t agora = 0, depois = 0;
  for (std::size_t i = 0; i < antes.size(); ++i) {
    const TLinhaFoto& l = antes[i];
    const std::string valor = l.Valor.value_or("");
    agora += static_cast<std::int64_t>(valor.size());
    if (valor.rfind("/9j/", 0) == 0) {
      depois += static_cast<std::int64_t>(valor.size());
      continue;
    }
    const std::string chave = KId + " = " + std::to_string(i + 1);
    const auto foto = std::find_if(Fotos().begin(), Fotos().end(),
                                   [&](const TFotoCorpus& f) { return f.Hex == valor && f.Tamanho == l.Tamanho; });
    if (foto != Fotos().end()) {
      depois += static_cast<std::int64_t>(foto->Novo.size());
      relatorio.push_back(chave + "\tconverteria\t\t" + std::to_string(valor.size()) + "\t" +
                          std::to_string(foto->Novo.size()));
    } else {
      const std::string mensagem = MensagemDoConversor(l);
      depois += static_cast<std::int64_t>(valor.size());
      falhas.push_back("Foto " + chave + ": " + mensagem);
      relatorio.push_back(chave + "\tfalharia\t" + mensagem + "\t" + std::to_string(valor.size()) + "\t" +
                          std::to_string(valor.size()));
    }
  }
  ASSERT_EQ(falhas.size(), 5u);
  EXPECT_EQ(Linhas(testes::LerArquivo(pasta / "rel.tsv")), relatorio);
  std::vector<std::string> ditas;
  for (const std::string& l : Linhas(r.Erros))
    if (l.rfind("Foto ", 0) == 0) ditas.push_back(l);
  EXPECT_EQ(ditas, falhas) << r.Erros;
  ASSERT_FALSE(Linhas(r.Erros).empty());
  EXPECT_EQ(Linhas(r.Erros).back().rfind("Verificação concluída: linhas: 9, antigas: 8, já convertidas: 1, falhariam: 5; "
                                         "caracteres em Valor: " +
                                             std::to_string(agora) + " agora, " + std::to_string(depois) +
                                             " depois da conversão; tempo: ",
                                         0),
            0u)
      << r.Erros;

  // Only sound rows: status 0; a table without key names its rows by their
  // place in the walk.
  Criar({F(4).Antiga(), F(0).Convertida(), F(2).Antiga()});
  const TExecucao boa = Foto({"verificar-banco", Banco().Host(), Banco().NomeBanco()});
  EXPECT_EQ(boa.Codigo, 0) << boa.Erros;
  Criar({F(4).Antiga(), {"78DAzz00", 10}}, "Id INTEGER, Valor TEXT, Tamanho INTEGER");
  const TExecucao semChave =
      Foto({"verificar-banco", Banco().Host(), Banco().NomeBanco(), "--relatorio", pasta / "sem-chave.tsv"});
  EXPECT_EQ(semChave.Codigo, 3) << semChave.Erros;
  EXPECT_TRUE(Contem(Linhas(semChave.Erros), "Foto, linha 2 do percurso: Caracter inválido para conversão zz."))
      << semChave.Erros;
  EXPECT_EQ(Linhas(testes::LerArquivo(pasta / "sem-chave.tsv")).back(),
            "linha 2 do percurso\tfalharia\tCaracter inválido para conversão zz.\t8\t8");
}

// SIGTERM (or Ctrl-C) in the middle of the check: it stops between rows, says
// how far it got, and ends by that signal, as converter-banco does.
TEST(Verificacao, InterrompidaParaEntreLinhasETerminaPeloSinal) {
  std::vector<TLinhaFoto> antes;
  for (int i = 0; i < 150; ++i) antes.push_back(F(i % 2 ? 4 : 0).Antiga());
  Criar(antes);
  const testes::TPastaTemporaria pasta("lumetra-verificacao-sinal");
  // Its first progress line says the walk has begun.
  const TExecucao script =
      Rodar({"bash", "-c",
             "\"$0\" verificar-banco \"$1\" \"$2\" 2> \"$3\" & filho=$!; "
             "until grep -q ' de 150 linhas' \"$3\"; do sleep 0.01; done; kill -TERM $filho; wait $filho",
             LUMETRA_FOTO, Banco().Host(), Banco().NomeBanco(), pasta / "registro"});
  EXPECT_EQ(script.Codigo, 128 + SIGTERM) << script.Erros;
  const std::vector<std::string> registro = Linhas(testes::LerArquivo(pasta / "registro"));
  ASSERT_FALSE(registro.empty());
  EXPECT_EQ(registro.back().rfind("Verificação interrompida (SIGTERM); até ali: linhas: ", 0), 0u) << registro.back();
  EXPECT_EQ(Banco().LerFoto(), Lidas(antes));
}

// Converted with a copy, then put back: the table is what it was, byte for
// byte; a row edited since the run, and a row deleted, are told and left
// alone; a second restore changes nothing.
TEST(Copia, ConverterComCopiaERestaurarDevolvemATabela) {
  std::vector<TLinhaFoto> antes;
  for (int i = 0; i < 12; ++i) antes.push_back(i % 4 == 1 ? F(i % 5).Convertida() : F(i % 5).Antiga());
  Criar(antes);
  const testes::TPastaTemporaria pasta("lumetra-copia");
  const std::string copia = pasta / "copia.db";
  const TExecucao conversao = Foto({"converter-banco", Banco().Host(), Banco().NomeBanco(), "--copia", copia});
  ASSERT_EQ(conversao.Codigo, 0) << conversao.Erros;
  EXPECT_TRUE(Contem(Linhas(conversao.Erros), "Cópia: 9 linhas guardadas em " + copia + " nesta execução"))
      << conversao.Erros;
  EXPECT_EQ(testes::SQLite(copia, "SELECT COUNT(*) FROM Copia;"), "9\n");

  // Row 3 edited after the run, row 5 deleted.
  Banco().SQL("UPDATE Foto SET Valor = '/9j/outra', Tamanho = 9 WHERE Id = 3; DELETE FROM Foto WHERE Id = 5;");
  const TExecucao restauracao = Foto({"restaurar-banco", Banco().Host(), Banco().NomeBanco(), copia});
  EXPECT_EQ(restauracao.Codigo, 3) << restauracao.Erros;
  const std::vector<std::string> registro = Linhas(restauracao.Erros);
  EXPECT_TRUE(Contem(registro, "Foto " + KId + " = 3: Valor mudou depois da conversão; deixada como está"))
      << restauracao.Erros;
  EXPECT_TRUE(Contem(registro, "Foto " + KId + " = 5: não está mais na tabela; deixada de lado")) << restauracao.Erros;
  EXPECT_EQ(registro.back().rfind("Restauração concluída: restauradas: 7, já restauradas antes: 0, alteradas depois "
                                  "da conversão (deixadas): 1, ausentes da tabela: 1, linhas percorridas: 11, ",
                                  0),
            0u)
      << restauracao.Erros;
  std::vector<TLinhaFoto> esperadas = antes;
  esperadas[2] = {"/9j/outra", 9};
  esperadas.erase(esperadas.begin() + 4);
  EXPECT_EQ(Banco().LerFoto(), Lidas(esperadas));

  const TExecucao outra = Foto({"restaurar-banco", Banco().Host(), Banco().NomeBanco(), copia});
  EXPECT_EQ(outra.Codigo, 3) << outra.Erros;
  EXPECT_EQ(Linhas(outra.Erros).back().rfind("Restauração concluída: restauradas: 0, já restauradas antes: 7, ", 0),
            0u)
      << outra.Erros;
  EXPECT_EQ(Banco().LerFoto(), Lidas(esperadas));

  // Without the edit and the deletion, the round trip is exact (on SQLite,
  // the whole file's SQL text, every value's type included).
  Criar(antes);
#ifndef LUMETRA_TESTE_POSTGRES
  const std::string dump = Banco().SQL(".dump\n");
#endif
  const std::string copia2 = pasta / "copia2.db";
  ASSERT_EQ(Foto({"converter-banco", Banco().Host(), Banco().NomeBanco(), "--copia", copia2}).Codigo, 0);
  const TExecucao inteira = Foto({"restaurar-banco", Banco().Host(), Banco().NomeBanco(), copia2});
  EXPECT_EQ(inteira.Codigo, 0) << inteira.Erros;
  EXPECT_EQ(Banco().LerFoto(), Lidas(antes));
#ifndef LUMETRA_TESTE_POSTGRES
  EXPECT_TRUE(Banco().SQL(".dump\n") == dump);
#endif

  // A copy that is not there is not made by a restore.
  const TExecucao ausente = Foto({"restaurar-banco", Banco().Host(), Banco().NomeBanco(), pasta / "nenhuma.db"});
  EXPECT_EQ(ausente.Codigo, 1);
  EXPECT_EQ(Linhas(ausente.Erros).back(), "Cópia " + (pasta / "nenhuma.db") + ": unable to open database file");
  EXPECT_FALSE(std::filesystem::exists(pasta / "nenhuma.db"));
}

// Killed in the middle of a run with a copy: every row it converted is in the
// copy, and the restore gives back exactly the table it started from.
TEST(Copia, MortaNoMeioDaCorridaARestauracaoDevolveTudo) {
  std::vector<TLinhaFoto> antes;
  for (int i = 0; i < 60; ++i) antes.push_back(F(i % 2 ? 4 : 0).Antiga());
  Criar(antes);
  const testes::TPastaTemporaria pasta("lumetra-copia-morta");
  const std::string copia = pasta / "copia.db";
  // Killed once the copy holds a few rows: at any point of a row's cycle.
  const TExecucao script = Rodar(
      {"bash", "-c",
       "\"$0\" converter-banco \"$1\" \"$2\" --copia \"$3\" 2> /dev/null & filho=$!; "
       "until [ \"$(sqlite3 \"$3\" 'SELECT COUNT(*) FROM Copia' 2> /dev/null)\" -ge 5 ] 2> /dev/null; do sleep 0.01; "
       "done; kill -KILL $filho; wait $filho; true",
       LUMETRA_FOTO, Banco().Host(), Banco().NomeBanco(), copia});
  ASSERT_EQ(script.Codigo, 0) << script.Erros;
  const std::vector<TLinhaLida> lidas = Banco().LerFoto();
  ASSERT_EQ(lidas.size(), antes.size());
  int convertidas = 0;
  for (std::size_t i = 0; i < lidas.size(); ++i) {
    if (lidas[i] == Lida(antes[i])) continue;
    ++convertidas;
    EXPECT_EQ(testes::SQLite(copia, "SELECT COUNT(*) FROM Copia WHERE Chave = '" + KId + " = " +
                                        std::to_string(i + 1) + "';"),
              "1\n")
        << "linha " << i + 1;
  }
  EXPECT_GE(convertidas, 4);
  EXPECT_LT(convertidas, 60);
  const TExecucao restauracao = Foto({"restaurar-banco", Banco().Host(), Banco().NomeBanco(), copia});
  EXPECT_EQ(restauracao.Codigo, 0) << restauracao.Erros;
  EXPECT_EQ(Banco().LerFoto(), Lidas(antes));
  RecordProperty("convertidas_antes_de_morrer", convertidas);
}

// A table without key cannot name its rows in a copy: refused before
// anything is written, with a message that says why; so is its restore.
TEST(Copia, TabelaSemChaveRecusadaAntesDeGravar) {
  const std::vector<TLinhaFoto> antes = {F(1).Convertida(), F(0).Antiga(), F(2).Antiga()};
  Criar(antes, "Id INTEGER, Valor TEXT, Tamanho INTEGER");
  const testes::TPastaTemporaria pasta("lumetra-copia-sem-chave");
  const TExecucao r = Foto({"converter-banco", Banco().Host(), Banco().NomeBanco(), "--copia", pasta / "c.db"});
  EXPECT_EQ(r.Codigo, 1);
  EXPECT_EQ(Linhas(r.Erros).back(),
            "A tabela Foto não tem chave primária nem índice único: sem chave as linhas da cópia não poderiam ser "
            "encontradas depois. Nada foi gravado.")
      << r.Erros;
  EXPECT_EQ(Banco().LerFoto(), Lidas(antes));
  EXPECT_EQ(testes::SQLite(pasta / "c.db", "SELECT COUNT(*) FROM Copia;"), "0\n");
  const TExecucao restauracao = Foto({"restaurar-banco", Banco().Host(), Banco().NomeBanco(), pasta / "c.db"});
  EXPECT_EQ(restauracao.Codigo, 1);
  EXPECT_EQ(Banco().LerFoto(), Lidas(antes));
}

TEST(Copia, ChamadasErradas) {
  for (const std::vector<std::string>& chamada : {std::vector<std::string>{"verificar-banco", "a"},
                                                  std::vector<std::string>{"verificar-banco", "a", "b", "--relatorio"},
                                                  std::vector<std::string>{"converter-banco", "a", "b", "--copia"},
                                                  std::vector<std::string>{"converter-banco", "a", "--copia", "x"},
                                                  std::vector<std::string>{"restaurar-banco", "a", "b"},
                                                  std::vector<std::string>{"restaurar-banco", "a", "b", "c", "d"}}) {
    const TExecucao r = Foto(chamada);
    EXPECT_EQ(r.Codigo, 2) << chamada[0] << " " << chamada.size();
    EXPECT_NE(r.Erros.find("uso: lumetra-foto"), std::string::npos) << r.Erros;
  }
}

}  // namespace
