/*
 * Test helpers for the photo table: three TBancoTeste back ends (an SQLite file, a PostgreSQL
 * server database, a TDS server over an SQLite file), the corpus photos with their expected new
 * payloads, and the reading of the Foto table back into rows. Novo makes a fresh database, Atual
 * names it and Retomar returns to it. SQL runs text against the current database, and LerFoto
 * feeds the result to InterpretarFoto. Figuras picks the counts out of a conversion's summary
 * line.
 */
#include "Fotos.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "PayloadFoto.h"

namespace {

// Strips only trailing LF, CR and spaces, so a corpus file's final line break does not become part
// of the hexadecimal text; leading characters stay.
std::string SemEspacos(std::string texto) {
  while (!texto.empty() && (texto.back() == '\n' || texto.back() == '\r' || texto.back() == ' ')) texto.pop_back();
  return texto;
}

class TBancoSQLite : public TBancoTeste {
public:
  explicit TBancoSQLite(std::string pasta) : FPasta(std::move(pasta)) {}
  void ConfigurarDriver(const std::string& pasta) override {
    testes::ConfigurarODBC(pasta, {{"SQL Server", testes::KDriverSQLite, ""}});
  }
  // Only names the next file (fotos1.db, fotos2.db, ...) in the folder; it is not created here.
  void Novo() override { FArquivo = FPasta + "/fotos" + std::to_string(++FNumero) + ".db"; }
  std::string Atual() const override { return FArquivo; }
  void Retomar(const std::string& atual) override { FArquivo = atual; }
  std::string Host() const override { return "localhost"; }
  std::string NomeBanco() const override { return FArquivo; }
  std::string SQL(const std::string& sql) override { return testes::SQLite(FArquivo, sql); }
  std::string ArquivoSQLite() const override { return FArquivo; }

private:
  std::string FPasta, FArquivo;
  int FNumero = 0;
};

class TBancoPostgres : public TBancoTeste {
public:
  void ConfigurarDriver(const std::string& pasta) override {
    testes::ConfigurarODBC(pasta, {testes::RegistroPostgreSQL("SQL Server")});
  }
  void Novo() override { FBanco = testes::TServidorPostgres::Unico().NovoBanco(); }
  std::string Atual() const override { return FBanco; }
  void Retomar(const std::string& atual) override { FBanco = atual; }
  // The host handed to the program is the server's socket folder.
  std::string Host() const override { return testes::TServidorPostgres::Unico().PastaSocket(); }
  std::string NomeBanco() const override { return FBanco; }
  std::string SQL(const std::string& sql) override { return testes::TServidorPostgres::Unico().SQL(FBanco, sql); }

private:
  std::string FBanco;
};

// SQL Server's protocol: the rows in an SQLite file, each database a server
// of its own, named by the file.
class TBancoTDS : public TBancoTeste {
public:
  TBancoTDS(std::string pasta, std::string driver) : FPasta(std::move(pasta)), FDriver(std::move(driver)) {}
  void ConfigurarDriver(const std::string& pasta) override {
    testes::ConfigurarODBC(pasta, {{FDriver, testes::KDriverTDS, ""}});
    testes::ConfigurarFreeTDS(pasta);
  }
  void Novo() override {
    FServidor.reset();
    FArquivo = FPasta + "/fotos" + std::to_string(++FNumero) + ".db";
    testes::SQLite(FArquivo, "PRAGMA user_version = 1;");
    FServidor = std::make_unique<testes::TServidorTDS>(FArquivo);
  }
  std::string Atual() const override { return FArquivo; }
  // Restarts the server on the earlier file, so the rows written there are served again.
  void Retomar(const std::string& atual) override {
    FServidor.reset();
    FArquivo = atual;
    FServidor = std::make_unique<testes::TServidorTDS>(FArquivo);
  }
  // A test that asks before making a database gets an empty one.
  std::string Host() const override { return Servidor().Host(); }
  std::string NomeBanco() const override { return Servidor().Banco(); }
  std::string SQL(const std::string& sql) override { return testes::SQLite(FArquivo, sql); }
  std::string ArquivoSQLite() const override { return FArquivo; }
  // Valor as SQL Server's usual long text, Tamanho as its 64-bit integer.
  std::string Tipos(const std::string& definicao) const override {
    // Only the first occurrence of each column text is replaced: "Valor TEXT, Tamanho INTEGER"
    // becomes "Valor \"varchar(max)\", Tamanho bigint".
    std::string d = definicao;
    for (const auto& [de, por] : {std::pair<std::string, std::string>{"Valor TEXT", "Valor \"varchar(max)\""},
                                  {"Tamanho INTEGER", "Tamanho bigint"}})
      if (auto p = d.find(de); p != std::string::npos) d.replace(p, de.size(), por);
    return d;
  }
  testes::TServidorTDS* ServidorTDS() override { return &Servidor(); }

private:
  testes::TServidorTDS& Servidor() const {
    // Lazy creation from const accessors: Host or NomeBanco asked before any Novo makes the first
    // database.
    if (!FServidor) const_cast<TBancoTDS*>(this)->Novo();
    return *FServidor;
  }
  std::string FPasta, FDriver, FArquivo;
  int FNumero = 0;
  std::unique_ptr<testes::TServidorTDS> FServidor;
};

}  // namespace

std::string PastaCorpus() {
  const char* pasta = std::getenv("LUMETRA_CORPUS");
  if (!pasta || !*pasta) throw std::runtime_error("LUMETRA_CORPUS não definido");
  return pasta;
}

// Each photo's expected new payload goes through the same path as the conversion: hexadecimal,
// inflate, XPM, JPEG, Base64. A missing file, a non-numeric size or a bad payload throws.
std::vector<TFotoCorpus> CarregarFotos(const std::vector<std::string>& nomes) {
  std::vector<TFotoCorpus> fotos;
  for (const std::string& nome : nomes) {
    TFotoCorpus foto;
    foto.Nome = nome;
    foto.Hex = SemEspacos(testes::LerArquivo(PastaCorpus() + "/" + nome + ".hex"));
    foto.Tamanho = std::stoll(testes::LerArquivo(PastaCorpus() + "/" + nome + ".tamanho"));
    // The corpus text is 8-bit, so it is widened with AnsiParaTexto before the UTF-16 decoder sees
    // it.
    foto.Novo = TextoParaUtf8(BitmapParaBase64(*HexParaBitmap(AnsiParaTexto(foto.Hex), foto.Tamanho)));
    fotos.push_back(std::move(foto));
  }
  return fotos;
}

TLinhaLida Lida(const testes::TLinhaFoto& linha) {
  return {linha.Valor, linha.Tamanho};
}

std::vector<TLinhaLida> Lidas(const std::vector<testes::TLinhaFoto>& linhas) {
  std::vector<TLinhaLida> r;
  for (const auto& l : linhas) r.push_back(Lida(l));
  return r;
}

void TBancoTeste::CriarFoto(const std::vector<testes::TLinhaFoto>& linhas, const std::string& definicao) {
  SQL(testes::SqlFoto(linhas, Tipos(definicao)));
}

// A letter ahead of every value tells NULL from empty.
const char* const KSqlLerFoto =
    "SELECT CASE WHEN Valor IS NULL THEN 'N' ELSE 'V' || Valor END, "
    "CASE WHEN Tamanho IS NULL THEN 'N' ELSE 'V' || Tamanho END FROM Foto ORDER BY Id;\n";

std::vector<TLinhaLida> TBancoTeste::LerFoto() {
  return InterpretarFoto(SQL(KSqlLerFoto));
}

// Polls every 100 ms until one whole second passes with no change between reads; a table that
// keeps changing keeps it waiting.
std::vector<TLinhaLida> TBancoTeste::LerQuieta() {
  using TRelogio = std::chrono::steady_clock;
  std::vector<TLinhaLida> lidas = LerFoto();
  for (auto quieta = TRelogio::now(); TRelogio::now() - quieta < std::chrono::seconds(1);) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::vector<TLinhaLida> agora = LerFoto();
    if (agora != lidas) quieta = TRelogio::now();
    lidas = std::move(agora);
  }
  return lidas;
}

// Each non-empty line is split at its last '|', so a Valor holding '|' stays whole. A 'V' prefix
// means a value and anything else is NULL: "VAB|V12" gives Valor "AB" and Tamanho 12, while "N|N"
// leaves both unset.
std::vector<TLinhaLida> InterpretarFoto(const std::string& saida) {
  std::vector<TLinhaLida> linhas;
  std::istringstream entrada(saida);
  for (std::string linha; std::getline(entrada, linha);) {
    if (linha.empty()) continue;
    const auto barra = linha.rfind('|');
    if (barra == std::string::npos) throw std::runtime_error("linha inesperada: " + linha);
    const std::string valor = linha.substr(0, barra), tamanho = linha.substr(barra + 1);
    TLinhaLida lida;
    if (valor[0] == 'V') lida.Valor = valor.substr(1);
    if (tamanho[0] == 'V') lida.Tamanho = std::stoll(tamanho.substr(1));
    linhas.push_back(lida);
  }
  return linhas;
}

std::unique_ptr<TBancoTeste> NovoBancoSQLite(const std::string& pasta) {
  return std::make_unique<TBancoSQLite>(pasta);
}

std::unique_ptr<TBancoTeste> NovoBancoPostgres() {
  return std::make_unique<TBancoPostgres>();
}

std::unique_ptr<TBancoTeste> NovoBancoTDS(const std::string& pasta, const std::string& driver) {
  return std::make_unique<TBancoTDS>(pasta, driver);
}

// Returns {-1, -1} when the line has no summary; "fotos convertidas: 3, já convertidas e passadas:
// 1, tempo: 0.5 s" gives {3, 1}.
std::pair<int, int> Figuras(const std::string& linha) {
  std::smatch m;
  static const std::regex figuras("fotos convertidas: (\\d+), já convertidas e passadas: (\\d+), tempo: [0-9.]+ s");
  if (!std::regex_search(linha, m, figuras)) return {-1, -1};
  return {std::stoi(m[1]), std::stoi(m[2])};
}
