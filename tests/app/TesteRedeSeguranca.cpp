// The operator's safety net from a terminal, on the real ODBC driver and
// database with real photos of the corpus: verificar-banco (the check that
// writes nothing), converter-banco --copia (what the run replaces kept in a
// local SQLite file) and restaurar-banco (the copy put back). Built three
// times: against a SQLite file, the tests' PostgreSQL server and the tests'
// TDS server.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <tuple>
#include <utility>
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
  EXPECT_EQ(registro.back().rfind("Restauração concluída: restauradas: 7, com o Valor de antes (nunca convertidas, ou já restauradas): 0, alteradas depois "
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
  EXPECT_EQ(Linhas(outra.Erros).back().rfind("Restauração concluída: restauradas: 0, com o Valor de antes (nunca convertidas, ou já restauradas): 7, ", 0),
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
  for (int i = 0; i < 120; ++i) antes.push_back(F(i % 2 ? 4 : 0).Antiga());
  Criar(antes);
  const testes::TPastaTemporaria pasta("lumetra-copia-morta");
  const std::string copia = pasta / "copia.db";
  // Killed once the copy holds some rows: at any point of a row's cycle. The
  // copy takes the rows about to be stored at most a batch (50) at a time,
  // the rows of one batch only: with 51 in it, the first batch is stored.
  const TExecucao script = Rodar(
      {"bash", "-c",
       "\"$0\" converter-banco \"$1\" \"$2\" --copia \"$3\" 2> /dev/null & filho=$!; "
       "until [ \"$(sqlite3 \"$3\" 'SELECT COUNT(*) FROM Copia' 2> /dev/null)\" -ge 51 ] 2> /dev/null; do sleep 0.01; "
       "done; kill -KILL $filho; wait $filho; true",
       LUMETRA_FOTO, Banco().Host(), Banco().NomeBanco(), copia});
  ASSERT_EQ(script.Codigo, 0) << script.Erros;
  // The killed run left its log beside the copy: the restore reads both as
  // they are. (Looked at before sqlite3 opens the copy: at its close it would
  // move the log into the file.)
  ASSERT_TRUE(std::filesystem::exists(copia + "-wal"));
  const std::string arquivoMorto = testes::LerArquivo(copia), logMorto = testes::LerArquivo(copia + "-wal");
  const std::vector<TLinhaLida> lidas = Banco().LerFoto();
  const TExecucao restauracao = Foto({"restaurar-banco", Banco().Host(), Banco().NomeBanco(), copia});
  EXPECT_EQ(restauracao.Codigo, 0) << restauracao.Erros;
  EXPECT_EQ(Banco().LerFoto(), Lidas(antes));
  EXPECT_EQ(testes::LerArquivo(copia), arquivoMorto);
  EXPECT_EQ(testes::LerArquivo(copia + "-wal"), logMorto);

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
  EXPECT_GE(convertidas, 50);
  EXPECT_LT(convertidas, 120);
  RecordProperty("convertidas_antes_de_morrer", convertidas);

  // The next run of the same table takes the killed run's copy up and adds to
  // it; at its end the copy is one file again, and puts the table back whole.
  const TExecucao retomada = Foto({"converter-banco", Banco().Host(), Banco().NomeBanco(), "--copia", copia});
  ASSERT_EQ(retomada.Codigo, 0) << retomada.Erros;
  EXPECT_EQ(testes::SQLite(copia, "SELECT COUNT(*) FROM Copia;"), "120\n");
  EXPECT_EQ(Foto({"restaurar-banco", Banco().Host(), Banco().NomeBanco(), copia}).Codigo, 0);
  EXPECT_EQ(Banco().LerFoto(), Lidas(antes));
}

#if !defined(LUMETRA_TESTE_POSTGRES) && !defined(LUMETRA_TESTE_TDS)
// The copy takes the rows about to be stored a few at a time, before the
// first of them is stored: a run that stops at a refused store (a trigger of
// the SQLite file refuses row 3's) leaves that row, and maybe rows after it,
// kept and never stored. The restore puts back the rows stored and leaves
// those as they are, neither restored nor changed since; the resumed run
// keeps them again, and its copy gives the table back whole.
TEST(Copia, GuardadasENuncaGravadasFicamComoEstao) {
  std::vector<TLinhaFoto> antes;
  for (int i = 0; i < 9; ++i) antes.push_back(i == 5 ? F(i % 5).Convertida() : F(i % 5).Antiga());
  Criar(antes);
  Banco().SQL("CREATE TRIGGER Recusar BEFORE UPDATE ON Foto WHEN old.Id = 3 BEGIN SELECT RAISE(ABORT, 'recusada'); END;");
  const testes::TPastaTemporaria pasta("lumetra-copia-parada");
  const std::string copia = pasta / "copia.db";
  const TExecucao parada = Foto({"converter-banco", Banco().Host(), Banco().NomeBanco(), "--copia", copia});
  ASSERT_EQ(parada.Codigo, 1) << parada.Erros;
  std::vector<TLinhaFoto> paradas = antes;
  paradas[0] = F(0).Convertida();
  paradas[1] = F(1).Convertida();
  EXPECT_EQ(Banco().LerFoto(), Lidas(paradas));
  const int guardadas = std::stoi(testes::SQLite(copia, "SELECT COUNT(*) FROM Copia;"));
  EXPECT_GE(guardadas, 3);  // rows 1 and 2, and row 3 kept before its store was refused
  EXPECT_LE(guardadas, 8);

  const TExecucao restauracao = Foto({"restaurar-banco", Banco().Host(), Banco().NomeBanco(), copia});
  EXPECT_EQ(restauracao.Codigo, 0) << restauracao.Erros;
  ASSERT_FALSE(Linhas(restauracao.Erros).empty());
  EXPECT_EQ(Linhas(restauracao.Erros).back().rfind(
                "Restauração concluída: restauradas: 2, com o Valor de antes (nunca convertidas, ou já restauradas): " +
                    std::to_string(guardadas - 2) +
                    ", alteradas depois da conversão (deixadas): 0, ausentes da tabela: 0, linhas percorridas: 9, ",
                0),
            0u)
      << restauracao.Erros;
  EXPECT_EQ(Banco().LerFoto(), Lidas(antes));

  Banco().SQL("DROP TRIGGER Recusar;");
  const TExecucao retomada = Foto({"converter-banco", Banco().Host(), Banco().NomeBanco(), "--copia", copia});
  ASSERT_EQ(retomada.Codigo, 0) << retomada.Erros;
  EXPECT_TRUE(Contem(Linhas(retomada.Erros), "Cópia: 8 linhas guardadas em " + copia + " nesta execução"))
      << retomada.Erros;
  EXPECT_EQ(testes::SQLite(copia, "SELECT COUNT(*) FROM Copia;"), "8\n");
  EXPECT_EQ(Foto({"restaurar-banco", Banco().Host(), Banco().NomeBanco(), copia}).Codigo, 0);
  EXPECT_EQ(Banco().LerFoto(), Lidas(antes));
}
#endif

// The copy keeps the rows told on a thread of its own, a few in a commit,
// while the run stores the rows before them. A row the copy cannot keep
// (here its file refuses row 30: a trigger of the copy) stops the run before
// that row is stored, with the copy's words: every row stored was kept first,
// the rows of the refused commit are neither kept nor stored, nothing after
// them is kept. The restore gives the table back.
TEST(Copia, LinhaQueACopiaNaoGuardaNaoEGravada) {
  std::vector<TLinhaFoto> antes;
  for (int i = 0; i < 60; ++i) antes.push_back(F(i % 5).Antiga());
  Criar(antes);
  const testes::TPastaTemporaria pasta("lumetra-copia-recusa");
  const std::string copia = pasta / "copia.db";
  testes::SQLite(copia,
                 "CREATE TABLE Copia (Chave TEXT PRIMARY KEY NOT NULL, Valor TEXT NOT NULL, Tamanho INTEGER, "
                 "TamanhoNovo INTEGER NOT NULL, ResumoNovo TEXT NOT NULL, "
                 "Guardada TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f', 'now')));\n"
                 "CREATE TRIGGER Cheia BEFORE INSERT ON Copia WHEN new.Chave = '" + KId +
                     " = 30' BEGIN SELECT RAISE(ABORT, 'disco cheio'); END;\n");
  const TExecucao parada = Foto({"converter-banco", Banco().Host(), Banco().NomeBanco(), "--copia", copia});
  ASSERT_EQ(parada.Codigo, 1) << parada.Erros;
  EXPECT_NE(parada.Erros.find("disco cheio"), std::string::npos) << parada.Erros;

  const std::vector<TLinhaLida> lidas = Banco().LerFoto();
  ASSERT_EQ(lidas.size(), antes.size());
  std::size_t gravadas = 0;
  while (gravadas < lidas.size() && !(lidas[gravadas] == Lida(antes[gravadas]))) ++gravadas;
  for (std::size_t i = gravadas; i < lidas.size(); ++i) EXPECT_EQ(lidas[i], Lida(antes[i])) << "linha " << i + 1;
  EXPECT_GE(gravadas, 22u);  // at most 8 rows in the refused commit, row 30 among them
  EXPECT_LE(gravadas, 29u);
  EXPECT_EQ(testes::SQLite(copia, "SELECT COUNT(*) FROM Copia;"), std::to_string(gravadas) + "\n");
  EXPECT_EQ(testes::SQLite(copia, "SELECT COUNT(*) FROM Copia WHERE CAST(substr(Chave, length('" + KId +
                                      " = ') + 1) AS INTEGER) > " + std::to_string(gravadas) + ";"),
            "0\n");

  const TExecucao restauracao = Foto({"restaurar-banco", Banco().Host(), Banco().NomeBanco(), copia});
  EXPECT_EQ(restauracao.Codigo, 0) << restauracao.Erros;
  EXPECT_EQ(Banco().LerFoto(), Lidas(antes));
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
  EXPECT_EQ(testes::LerArquivo(pasta / "c.db"), "");  // nothing written in the copy either
  const TExecucao restauracao = Foto({"restaurar-banco", Banco().Host(), Banco().NomeBanco(), pasta / "c.db"});
  EXPECT_EQ(restauracao.Codigo, 1);
  EXPECT_EQ(Banco().LerFoto(), Lidas(antes));
}

// What the copy records of the database in use, as the run's driver reports
// it: SQLite's names the file (both as server and as database), psqlODBC the
// socket folder and the database as typed, FreeTDS the TDS server's own name
// (its machine's, as SQL Server's @@SERVERNAME) and its database.
std::string OrigemEsperada() {
#if defined(LUMETRA_TESTE_POSTGRES)
  const std::string servidor = Banco().Host(), banco = Banco().NomeBanco();
#elif defined(LUMETRA_TESTE_TDS)
  char maquina[256] = {};
  gethostname(maquina, sizeof maquina - 1);
  std::string servidor(maquina);
  servidor = servidor.substr(0, servidor.find('.'));
  for (char& c : servidor) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string banco = Banco().NomeBanco();
#else
  const std::string banco = std::filesystem::weakly_canonical(Banco().NomeBanco()).string(), servidor = banco;
#endif
  return "servidor " + servidor + ", banco " + banco + ", tabela Foto (chave " + KId + ")";
}

// The rows of the database in use, and on SQLite (or under the TDS server)
// the whole file's SQL text, every value's type included.
struct TRetrato {
  std::vector<TLinhaLida> Linhas;
  std::string Texto;
  bool operator==(const TRetrato&) const = default;
};
TRetrato Retrato() {
  return {Banco().LerFoto(), Banco().ArquivoSQLite().empty() ? std::string() : testes::SQLite(Banco().ArquivoSQLite(), ".dump\n")};
}

// Whether anything lies beside a file (a log, its index, a journal).
bool ComVizinhos(const std::string& arquivo) {
  for (const char* lado : {"-wal", "-shm", "-journal"})
    if (std::filesystem::exists(arquivo + lado)) return true;
  return false;
}

// One copy file for two databases with the same keys and different photos:
// the copy is A's, from A's first run. A's run resumed with it adds to it;
// B's run with it is refused before anything is written (B and the copy keep
// every byte), and so is B's restore; A's restore, on another connection text
// (over TDS another port), gives A back byte for byte.
TEST(Copia, PertenceAoBancoEmQueFoiFeita) {
  const testes::TPastaTemporaria pasta("lumetra-copia-dois-bancos");
  const std::string copia = pasta / "copia.db";
  // A's row 4 has no size: the first run stops there, and goes on once it
  // has one.
  std::vector<TLinhaFoto> a = {F(0).Antiga(), F(1).Antiga(), F(2).Convertida(), {F(3).Hex, 0}, F(4).Antiga(),
                               F(0).Antiga()};
  Criar(a);
  const std::string bancoA = Banco().Atual(), origemA = OrigemEsperada();
  const TRetrato retratoA = Retrato();
  const TExecucao primeira = Foto({"converter-banco", Banco().Host(), Banco().NomeBanco(), "--copia", copia});
  ASSERT_EQ(primeira.Codigo, 1) << primeira.Erros;
  EXPECT_EQ(testes::SQLite(copia, "SELECT COUNT(*) FROM Copia;"), "2\n");
  Banco().SQL("UPDATE Foto SET Tamanho = " + std::to_string(F(3).Tamanho) + " WHERE Id = 4;");
  a[3] = F(3).Antiga();
  const TExecucao retomada = Foto({"converter-banco", Banco().Host(), Banco().NomeBanco(), "--copia", copia});
  ASSERT_EQ(retomada.Codigo, 0) << retomada.Erros;
  EXPECT_TRUE(Contem(Linhas(retomada.Erros), "Cópia: 3 linhas guardadas em " + copia + " nesta execução"))
      << retomada.Erros;
  EXPECT_EQ(testes::SQLite(copia, "SELECT COUNT(*) FROM Copia;"), "5\n");
  EXPECT_EQ(testes::SQLite(copia, "SELECT 'servidor ' || Servidor || ', banco ' || Banco || ', tabela ' || Tabela || "
                                  "' (chave ' || Chave || ')' FROM Origem;"),
            origemA + "\n");
  const std::string copiaFeita = testes::LerArquivo(copia);
  EXPECT_FALSE(ComVizinhos(copia));

  const std::vector<TLinhaFoto> b = {F(4).Antiga(), F(3).Antiga(), F(1).Antiga(), F(2).Antiga(), F(0).Convertida(),
                                     F(1).Antiga()};
  Criar(b);
  const std::string origemB = OrigemEsperada();
  ASSERT_NE(origemA, origemB);
  const TRetrato retratoB = Retrato();
  const std::string arquivoB = Banco().ArquivoSQLite().empty() ? "" : testes::LerArquivo(Banco().ArquivoSQLite());
  for (const auto& [comando, caminhada, deixado] :
       {std::tuple<std::string, std::string, std::string>{"converter-banco", "esta conversão", "Nada foi gravado."},
        {"restaurar-banco", "esta restauração", "Nada foi alterado."}}) {
    const TExecucao r = comando == "converter-banco"
                            ? Foto({comando, Banco().Host(), Banco().NomeBanco(), "--copia", copia})
                            : Foto({comando, Banco().Host(), Banco().NomeBanco(), copia});
    EXPECT_EQ(r.Codigo, 1) << comando << ": " << r.Erros;
    ASSERT_FALSE(Linhas(r.Erros).empty()) << comando;
    EXPECT_EQ(Linhas(r.Erros).back(), "A cópia " + copia + " é de outra tabela: ela guarda linhas de " + origemA +
                                          ", e " + caminhada + " é em " + origemB + ". " + deixado)
        << r.Erros;
    EXPECT_EQ(Retrato(), retratoB) << comando;
    if (!arquivoB.empty()) {
      EXPECT_EQ(testes::LerArquivo(Banco().ArquivoSQLite()), arquivoB) << comando;
    }
    EXPECT_EQ(testes::LerArquivo(copia), copiaFeita) << comando;
    EXPECT_FALSE(ComVizinhos(copia)) << comando;
  }

  Banco().Retomar(bancoA);
  const TExecucao restauracao = Foto({"restaurar-banco", Banco().Host(), Banco().NomeBanco(), copia});
  EXPECT_EQ(restauracao.Codigo, 0) << restauracao.Erros;
  ASSERT_FALSE(Linhas(restauracao.Erros).empty());
  EXPECT_EQ(Linhas(restauracao.Erros).back().rfind("Restauração concluída: restauradas: 5, com o Valor de antes (nunca convertidas, ou já restauradas): 0, "
                                                    "alteradas depois da conversão (deixadas): 0, ausentes da tabela: 0, ",
                                                    0),
            0u)
      << restauracao.Erros;
  EXPECT_EQ(Banco().LerFoto(), Lidas(a));
  // With row 4's size as it was before the repair, A is what it was.
  Banco().SQL("UPDATE Foto SET Tamanho = 0 WHERE Id = 4;");
  EXPECT_TRUE(Retrato() == retratoA);
  EXPECT_EQ(testes::LerArquivo(copia), copiaFeita);
  EXPECT_FALSE(ComVizinhos(copia));
}

// A file that is not a copy, given to the restore or to the run: refused
// before anything is written, the table and the file as they were (cmp), and
// nothing made beside the file. Among them the database's own file, and a
// file in the write-ahead log mode with no log beside it.
TEST(Copia, ArquivoQueNaoECopiaFicaComoEsta) {
  const std::vector<TLinhaFoto> antes = {F(0).Antiga(), F(1).Convertida(), F(2).Antiga()};
  Criar(antes);
  const testes::TPastaTemporaria pasta("lumetra-copia-alheia");
  std::vector<std::pair<std::string, std::string>> alheios = {
      {pasta / "outro-wal.db", "não tem a tabela Copia"},
      {pasta / "copia-estranha.db", "a tabela Copia não tem as colunas de uma cópia"},
      {pasta / "planilha.csv", "não é um banco SQLite"}};
  testes::SQLite(alheios[0].first, "PRAGMA journal_mode = WAL; CREATE TABLE Foto (Id INTEGER PRIMARY KEY, Valor TEXT); "
                                   "INSERT INTO Foto VALUES (1, 'x');");
  testes::SQLite(alheios[1].first, "CREATE TABLE Copia (Chave TEXT, Valor TEXT); INSERT INTO Copia VALUES ('Id = 1', 'x');");
  testes::Executar({"sh", "-c", "printf 'Chave;Valor\\n1;78DA\\n' > \"$0\"", alheios[2].first});
  if (!Banco().ArquivoSQLite().empty()) alheios.emplace_back(Banco().ArquivoSQLite(), "não tem a tabela Copia");
  const TRetrato retrato = Retrato();
  for (const auto& [arquivo, motivo] : alheios) {
    testes::Executar({"cp", arquivo, pasta / "original"});
    for (const std::string comando : {"restaurar-banco", "converter-banco"}) {
      const TExecucao r = comando == "converter-banco"
                              ? Foto({comando, Banco().Host(), Banco().NomeBanco(), "--copia", arquivo})
                              : Foto({comando, Banco().Host(), Banco().NomeBanco(), arquivo});
      EXPECT_EQ(r.Codigo, 1) << comando << " " << arquivo << ": " << r.Erros;
      ASSERT_FALSE(Linhas(r.Erros).empty()) << comando << " " << arquivo;
      EXPECT_EQ(Linhas(r.Erros).back(),
                "Cópia " + arquivo + ": não é uma cópia de conversão (" + motivo + "); o arquivo fica como está")
          << r.Erros;
      EXPECT_EQ(testes::Rodar({"cmp", pasta / "original", arquivo}).Codigo, 0) << comando << " " << arquivo;
      EXPECT_FALSE(ComVizinhos(arquivo)) << comando << " " << arquivo;
      EXPECT_TRUE(Retrato() == retrato) << comando << " " << arquivo;
    }
  }
}

// A copy made before copies recorded what they belong to (no table Origem,
// in the write-ahead log mode with no log beside it): the restore reads it as
// it is and matches its rows by key, saying so; a run that resumes it records
// the table it runs on.
TEST(Copia, CopiaSemOrigemRestauradaPelaChave) {
  std::vector<TLinhaFoto> antes = {F(0).Antiga(), F(1).Antiga(), F(2).Convertida(), F(3).Antiga()};
  Criar(antes);
  const testes::TPastaTemporaria pasta("lumetra-copia-antiga");
  const std::string copia = pasta / "copia.db";
  ASSERT_EQ(Foto({"converter-banco", Banco().Host(), Banco().NomeBanco(), "--copia", copia}).Codigo, 0);
  testes::SQLite(copia, "DROP TABLE Origem; PRAGMA journal_mode = WAL;");
  const std::string antiga = testes::LerArquivo(copia);
  ASSERT_FALSE(ComVizinhos(copia));
  const TExecucao restauracao = Foto({"restaurar-banco", Banco().Host(), Banco().NomeBanco(), copia});
  EXPECT_EQ(restauracao.Codigo, 0) << restauracao.Erros;
  EXPECT_TRUE(Contem(Linhas(restauracao.Erros), "Cópia " + copia + ": feita antes de as cópias registrarem de onde "
                                                                   "são; suas linhas são achadas só pela chave"))
      << restauracao.Erros;
  EXPECT_EQ(Banco().LerFoto(), Lidas(antes));
  EXPECT_EQ(testes::LerArquivo(copia), antiga);
  EXPECT_FALSE(ComVizinhos(copia));

  const TExecucao retomada = Foto({"converter-banco", Banco().Host(), Banco().NomeBanco(), "--copia", copia});
  EXPECT_EQ(retomada.Codigo, 0) << retomada.Erros;
  EXPECT_TRUE(Contem(Linhas(retomada.Erros), "Cópia " + copia + ": feita antes de as cópias registrarem de onde são; "
                                                                "registrada agora como de " + OrigemEsperada()))
      << retomada.Erros;
  EXPECT_EQ(testes::SQLite(copia, "SELECT COUNT(*) FROM Origem;"), "1\n");
  EXPECT_EQ(Foto({"restaurar-banco", Banco().Host(), Banco().NomeBanco(), copia}).Codigo, 0);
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
