#include "Copia.h"

#include <nettle/sha2.h>
#include <sqlite3.h>

#include <utility>

#include "FalhaComTexto.h"
#include "Texto.h"

std::string ResumoValor(std::u16string_view valor) {
  const std::string bytes = TextoParaUtf8(valor);
  sha256_ctx contexto;
  sha256_init(&contexto);
  sha256_update(&contexto, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  std::uint8_t resumo[SHA256_DIGEST_SIZE];
  sha256_digest(&contexto, sizeof resumo, resumo);
  static const char* const KHex = "0123456789abcdef";
  std::string texto;
  for (std::uint8_t b : resumo) {
    texto += KHex[b >> 4];
    texto += KHex[b & 15];
  }
  return texto;
}

namespace {

// One prepared statement, finalized with its owner.
class TComando {
public:
  TComando(sqlite3* banco, const char* sql, const std::string& arquivo) : FBanco(banco), FArquivo(arquivo) {
    Verificar(sqlite3_prepare_v2(banco, sql, -1, &FComando, nullptr));
  }
  ~TComando() { sqlite3_finalize(FComando); }
  TComando(const TComando&) = delete;
  TComando& operator=(const TComando&) = delete;

  void Texto(int i, std::string_view t) {
    Verificar(sqlite3_bind_text(FComando, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT));
  }
  void Inteiro(int i, std::optional<std::int64_t> n) {
    Verificar(n ? sqlite3_bind_int64(FComando, i, *n) : sqlite3_bind_null(FComando, i));
  }
  // True while there is a row.
  bool Passo() {
    const int rc = sqlite3_step(FComando);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) Verificar(rc);
    return false;
  }
  std::string LerTexto(int i) const {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(FComando, i));
    return t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(FComando, i))) : std::string();
  }
  std::optional<std::int64_t> LerInteiro(int i) const {
    if (sqlite3_column_type(FComando, i) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int64(FComando, i);
  }

  void Verificar(int rc) const {
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
      throw EFalha("Cópia " + FArquivo + ": " + sqlite3_errmsg(FBanco));
  }

private:
  sqlite3* FBanco;
  const std::string& FArquivo;
  sqlite3_stmt* FComando = nullptr;
};

}  // namespace

struct TCopia::TImpl {
  explicit TImpl(std::string arquivo) : Arquivo(std::move(arquivo)) {}
  ~TImpl() { sqlite3_close(Banco); }
  TImpl(const TImpl&) = delete;
  TImpl& operator=(const TImpl&) = delete;

  std::string Arquivo;
  sqlite3* Banco = nullptr;  // closed with this (also when opening failed half-way)

  void Executar(const char* sql) {
    char* erro = nullptr;
    if (sqlite3_exec(Banco, sql, nullptr, nullptr, &erro) != SQLITE_OK) {
      const std::string texto = erro ? erro : sqlite3_errmsg(Banco);
      sqlite3_free(erro);
      throw EFalha("Cópia " + Arquivo + ": " + texto);
    }
  }
};

TCopia::TCopia(const std::string& arquivo, TAberturaCopia abertura) : FImpl(std::make_unique<TImpl>(arquivo)) {
  const int modo = SQLITE_OPEN_READWRITE | (abertura == TAberturaCopia::CriarSeFaltar ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(arquivo.c_str(), &FImpl->Banco, modo, nullptr) != SQLITE_OK)
    throw EFalha("Cópia " + arquivo + ": " + (FImpl->Banco ? sqlite3_errmsg(FImpl->Banco) : "sem memória"));
  sqlite3_busy_timeout(FImpl->Banco, 5000);
  // Every row committed and synced on its own: FULL in the write-ahead log
  // syncs each commit.
  FImpl->Executar(
      "PRAGMA journal_mode = WAL;"
      "PRAGMA synchronous = FULL;"
      "CREATE TABLE IF NOT EXISTS Copia ("
      "  Chave TEXT PRIMARY KEY NOT NULL,"  // "Id = 7"
      "  Valor TEXT NOT NULL,"              // the Valor replaced
      "  Tamanho INTEGER,"                  // the Tamanho replaced
      "  TamanhoNovo INTEGER NOT NULL,"     // characters of the Valor written
      "  ResumoNovo TEXT NOT NULL,"         // SHA-256 of its UTF-8, hexadecimal
      "  Guardada TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f', 'now')))");
}

TCopia::~TCopia() = default;

void TCopia::Guardar(const TLinhaGuardada& linha) {
  TComando c(FImpl->Banco,
             "INSERT OR REPLACE INTO Copia (Chave, Valor, Tamanho, TamanhoNovo, ResumoNovo) VALUES (?, ?, ?, ?, ?)",
             FImpl->Arquivo);
  c.Texto(1, linha.Chave);
  c.Texto(2, TextoParaUtf8(linha.Valor));
  c.Inteiro(3, linha.Tamanho);
  c.Inteiro(4, linha.TamanhoNovo);
  c.Texto(5, linha.ResumoNovo);
  c.Passo();
}

std::optional<TLinhaGuardada> TCopia::Procurar(std::string_view chave) {
  TComando c(FImpl->Banco, "SELECT Valor, Tamanho, TamanhoNovo, ResumoNovo FROM Copia WHERE Chave = ?", FImpl->Arquivo);
  c.Texto(1, chave);
  if (!c.Passo()) return std::nullopt;
  return TLinhaGuardada{std::string(chave), Utf8ParaTexto(c.LerTexto(0)), c.LerInteiro(1), c.LerInteiro(2).value_or(0),
                        c.LerTexto(3)};
}

std::vector<std::string> TCopia::Chaves() {
  TComando c(FImpl->Banco, "SELECT Chave FROM Copia ORDER BY rowid", FImpl->Arquivo);
  std::vector<std::string> chaves;
  while (c.Passo()) chaves.push_back(c.LerTexto(0));
  return chaves;
}

std::int64_t TCopia::Quantidade() {
  TComando c(FImpl->Banco, "SELECT COUNT(*) FROM Copia", FImpl->Arquivo);
  return c.Passo() ? c.LerInteiro(0).value_or(0) : 0;
}

void TGuardaCopia::AntesDeGravar(const TLinhaAGravar& linha) {
  if (linha.Identidade.Chave.empty()) throw EFalha(KMsgCopiaSemChave);
  FCopia.Guardar({DescreverChave(linha.Identidade), std::u16string(linha.ValorAntigo), linha.TamanhoAntigo,
                  static_cast<std::int64_t>(linha.ValorNovo.size()), ResumoValor(linha.ValorNovo)});
  ++FGuardadas;
}
