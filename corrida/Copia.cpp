#include "Copia.h"

#include <nettle/sha2.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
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

  sqlite3_stmt* Handle() const { return FComando; }

  void Verificar(int rc) const {
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
      throw EFalha("Cópia " + FArquivo + ": " + sqlite3_errmsg(FBanco));
  }

private:
  sqlite3* FBanco;
  const std::string& FArquivo;
  sqlite3_stmt* FComando = nullptr;
};

bool IguaisSemCaixa(std::u16string_view a, std::u16string_view b) {
  const auto minuscula = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char16_t x, char16_t y) { return minuscula(x) == minuscula(y); });
}

std::u16string Parametro(const TConexao& conexao, std::u16string_view nome) {
  for (const auto& [chave, valor] : conexao.Params())
    if (IguaisSemCaixa(chave, nome)) return valor;
  return {};
}

// A path given in UTF-8, on every system.
std::filesystem::path Caminho(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The first bytes of every SQLite database; a file of none is an empty one.
constexpr std::string_view KCabecalhoSQLite{"SQLite format 3\0", 16};

// The file's first 100 bytes (its header); fewer when it is shorter.
std::string LerCabecalho(const std::string& arquivo) {
  std::ifstream f(Caminho(arquivo), std::ios::binary);
  std::string cabecalho(100, '\0');
  f.read(cabecalho.data(), static_cast<std::streamsize>(cabecalho.size()));
  cabecalho.resize(static_cast<std::size_t>(std::max<std::streamsize>(f.gcount(), 0)));
  return cabecalho;
}

// The file as a URI of SQLite's, asking it to be read as it is: no lock, no
// file made beside it (percent-encoded, so that '?', '#' and '%' stay in the
// path).
std::string UriImutavel(const std::string& arquivo) {
  const std::u8string absoluto = std::filesystem::absolute(Caminho(arquivo)).generic_u8string();
  std::string caminho(absoluto.begin(), absoluto.end());
  if (caminho.empty() || caminho.front() != '/') caminho.insert(0, "/");  // "C:/..." on Windows
  std::string uri = "file://";
  static const char* const KHex = "0123456789ABCDEF";
  for (unsigned char c : caminho) {
    const bool livre = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("/._-~").find(static_cast<char>(c)) != std::string_view::npos;
    if (livre) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += KHex[c >> 4];
      uri += KHex[c & 15];
    }
  }
  return uri + "?immutable=1";
}

const char* const KNaoECopia = ": não é uma cópia de conversão";
const char* const KFicaComoEsta = "; o arquivo fica como está";

}  // namespace

std::string DescreverOrigem(const TOrigemCopia& origem) {
  return "servidor " + origem.Servidor + ", banco " + origem.Banco + ", tabela " + origem.Tabela + " (chave " +
         origem.Chave + ")";
}

TOrigemCopia OrigemDaTabela(const TConexao& conexao, const TTabela& tabela) {
  const TConexao::TDescricao d = conexao.Descrever();
  // The server and the database as the server names itself, not as the
  // operator typed them: one SQL Server is "localhost", "127.0.0.1,1433" or
  // "SERVIDOR\INSTANCIA" by turns, and its own name (what SQL_SERVER_NAME
  // reports through FreeTDS and Microsoft's drivers, @@SERVERNAME) is one.
  // psqlODBC reports the text typed; a driver that reports nothing gets the
  // text typed too.
  std::u16string servidor = d.Servidor.empty() ? Parametro(conexao, u"Server") : d.Servidor;
  std::u16string banco = d.Banco.empty() ? Parametro(conexao, u"Database") : d.Banco;
  // SQLite's driver reports the database's file, for both, as it was typed:
  // one file is one database, whatever folder the run was started from.
  if (d.Produto == u"SQLite") {
    std::error_code erro;
    const std::filesystem::path arquivo = std::filesystem::weakly_canonical(std::filesystem::path(banco), erro);
    if (!erro) banco = arquivo.u16string();
    servidor = banco;
  }
  TOrigemCopia origem{TextoParaUtf8(servidor), TextoParaUtf8(banco), TextoParaUtf8(tabela.TableName), {}};
  for (const std::u16string& coluna : tabela.ColunasChave())
    origem.Chave += (origem.Chave.empty() ? "" : ", ") + TextoParaUtf8(coluna);
  return origem;
}

std::string MensagemOutraOrigem(const std::string& arquivo, const TOrigemCopia& daCopia, const TOrigemCopia& atual,
                                const std::string& caminhada, const std::string& deixado) {
  return "A cópia " + arquivo + " é de outra tabela: ela guarda linhas de " + DescreverOrigem(daCopia) + ", e " +
         caminhada + " é em " + DescreverOrigem(atual) + ". " + deixado;
}

struct TCopia::TImpl {
  explicit TImpl(std::string arquivo) : Arquivo(std::move(arquivo)) {}
  ~TImpl() {
    // Out of the write-ahead log (its last rows moved into the file, the log
    // and its index removed), so that a restore can read it read-only
    // without leaving either beside it. A copy left by a killed run keeps
    // both, and a restore reads them as they are.
    if (Vinculada) sqlite3_exec(Banco, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
    sqlite3_close(Banco);
  }
  TImpl(const TImpl&) = delete;
  TImpl& operator=(const TImpl&) = delete;

  std::string Arquivo;
  sqlite3* Banco = nullptr;  // closed with this (also when opening failed half-way)
  bool TemCopia = false;     // the file has table Copia (a new copy has none yet)
  std::optional<TOrigemCopia> Origem;
  bool Vinculada = false;  // a run's copy bound to its table: rows may be kept

  void Executar(const char* sql) {
    char* erro = nullptr;
    if (sqlite3_exec(Banco, sql, nullptr, nullptr, &erro) != SQLITE_OK) {
      const std::string texto = erro ? erro : sqlite3_errmsg(Banco);
      sqlite3_free(erro);
      throw EFalha("Cópia " + Arquivo + ": " + texto);
    }
  }

  // The columns of a table of the file; none when it has no such table.
  std::vector<std::string> Colunas(const char* tabela) {
    TComando c(Banco, "SELECT name FROM pragma_table_info(?)", Arquivo);
    c.Texto(1, tabela);
    std::vector<std::string> nomes;
    while (c.Passo()) nomes.push_back(c.LerTexto(0));
    return nomes;
  }

  // What the file holds, read and checked; nothing written.
  void LerEstrutura(bool escrita) {
    const auto temTodas = [](const std::vector<std::string>& tem, std::initializer_list<const char*> precisa) {
      return std::all_of(precisa.begin(), precisa.end(),
                         [&](const char* c) { return std::find(tem.begin(), tem.end(), c) != tem.end(); });
    };
    const std::vector<std::string> copia = Colunas("Copia");
    TemCopia = !copia.empty();
    if (!TemCopia) {
      TComando tabelas(Banco, "SELECT COUNT(*) FROM sqlite_master", Arquivo);
      // For a run, an empty database (a file of no bytes) is a new copy.
      if (!escrita || (tabelas.Passo() && tabelas.LerInteiro(0).value_or(0) > 0))
        throw EFalha("Cópia " + Arquivo + KNaoECopia + " (não tem a tabela Copia)" + KFicaComoEsta);
      return;
    }
    if (!temTodas(copia, {"Chave", "Valor", "Tamanho", "TamanhoNovo", "ResumoNovo"}))
      throw EFalha("Cópia " + Arquivo + KNaoECopia + " (a tabela Copia não tem as colunas de uma cópia)" +
                   KFicaComoEsta);
    const std::vector<std::string> origem = Colunas("Origem");
    if (origem.empty()) return;  // made before copies recorded their origin
    if (!temTodas(origem, {"Servidor", "Banco", "Tabela", "Chave"}))
      throw EFalha("Cópia " + Arquivo + KNaoECopia + " (a tabela Origem não tem as colunas de uma cópia)" +
                   KFicaComoEsta);
    TComando c(Banco, "SELECT Servidor, Banco, Tabela, Chave FROM Origem", Arquivo);
    if (c.Passo()) Origem = TOrigemCopia{c.LerTexto(0), c.LerTexto(1), c.LerTexto(2), c.LerTexto(3)};
  }
};

TCopia::TCopia(const std::string& arquivo, TAberturaCopia abertura) : FImpl(std::make_unique<TImpl>(arquivo)) {
  const bool escrita = abertura == TAberturaCopia::CriarSeFaltar;
  std::error_code erro;
  const bool existe = std::filesystem::exists(Caminho(arquivo), erro);
  const auto abrir = [&](const std::string& nome, int modo) {
    if (sqlite3_open_v2(nome.c_str(), &FImpl->Banco, modo, nullptr) != SQLITE_OK)
      throw EFalha("Cópia " + arquivo + ": " + (FImpl->Banco ? sqlite3_errmsg(FImpl->Banco) : "sem memória"));
    sqlite3_busy_timeout(FImpl->Banco, 5000);
  };
  // What is there is looked at read-only, a run's copy too: a connection that
  // writes would, at its close, move a killed run's log into the file.
  if (existe || !escrita) {
    std::string nome = arquivo;
    int modo = SQLITE_OPEN_READONLY;
    if (existe) {
      const std::string cabecalho = LerCabecalho(arquivo);
      if (!cabecalho.empty() && cabecalho.compare(0, KCabecalhoSQLite.size(), KCabecalhoSQLite) != 0)
        throw EFalha("Cópia " + arquivo + KNaoECopia + " (não é um banco SQLite)" + KFicaComoEsta);
      // A file in write-ahead log mode with no log beside it (a copy closed
      // before copies left that mode, or another program's file): read-only,
      // SQLite would still make the log and its index, and leave them. Read
      // as it is instead: nothing can be in a log that is not there.
      const bool emLog = cabecalho.size() >= 20 && (cabecalho[18] == 2 || cabecalho[19] == 2);
      if (emLog && !std::filesystem::exists(Caminho(arquivo + "-wal"), erro)) {
        nome = UriImutavel(arquivo);
        modo |= SQLITE_OPEN_URI;
      }
    }
    abrir(nome, modo);
    FImpl->LerEstrutura(escrita);
    if (!escrita) return;
    sqlite3_close(FImpl->Banco);
    FImpl->Banco = nullptr;
  }
  // Opened for writing, and nothing read nor written until it is bound.
  abrir(arquivo, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (sqlite3_db_readonly(FImpl->Banco, "main") == 1)
    throw EFalha("Cópia " + arquivo + ": o arquivo não pode ser gravado");
}

TCopia::~TCopia() = default;

const std::string& TCopia::Arquivo() const { return FImpl->Arquivo; }

const std::optional<TOrigemCopia>& TCopia::Origem() const { return FImpl->Origem; }

TVinculoCopia TCopia::Vincular(const TOrigemCopia& origem) {
  if (FImpl->Origem && !(*FImpl->Origem == origem))
    throw EFalha(MensagemOutraOrigem(FImpl->Arquivo, *FImpl->Origem, origem, "esta conversão", "Nada foi gravado"));
  // Every row committed and synced on its own: FULL in the write-ahead log
  // syncs each commit.
  FImpl->Executar("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;");
  FImpl->Vinculada = true;
  if (FImpl->Origem) return TVinculoCopia::Mesma;
  const bool comLinhas = FImpl->TemCopia && Quantidade() > 0;
  FImpl->Executar("BEGIN IMMEDIATE");
  try {
    FImpl->Executar(
        "CREATE TABLE IF NOT EXISTS Copia ("
        "  Chave TEXT PRIMARY KEY NOT NULL,"  // "Id = 7"
        "  Valor TEXT NOT NULL,"              // the Valor replaced
        "  Tamanho INTEGER,"                  // the Tamanho replaced
        "  TamanhoNovo INTEGER NOT NULL,"     // characters of the Valor written
        "  ResumoNovo TEXT NOT NULL,"         // SHA-256 of its UTF-8, hexadecimal
        "  Guardada TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f', 'now')));"
        // What the rows belong to: one row.
        "CREATE TABLE IF NOT EXISTS Origem ("
        "  Unica INTEGER PRIMARY KEY CHECK (Unica = 1),"
        "  Servidor TEXT NOT NULL,"
        "  Banco TEXT NOT NULL,"
        "  Tabela TEXT NOT NULL,"
        "  Chave TEXT NOT NULL,"  // its columns, "Loja, Id"
        "  Registrada TEXT NOT NULL DEFAULT (strftime('%Y-%m-%d %H:%M:%f', 'now')))");
    TComando c(FImpl->Banco, "INSERT OR REPLACE INTO Origem (Unica, Servidor, Banco, Tabela, Chave) VALUES (1, ?, ?, ?, ?)",
               FImpl->Arquivo);
    c.Texto(1, origem.Servidor);
    c.Texto(2, origem.Banco);
    c.Texto(3, origem.Tabela);
    c.Texto(4, origem.Chave);
    c.Passo();
    FImpl->Executar("COMMIT");
  } catch (...) {
    sqlite3_exec(FImpl->Banco, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  FImpl->TemCopia = true;
  FImpl->Origem = origem;
  return comLinhas ? TVinculoCopia::SemOrigem : TVinculoCopia::Nova;
}

void TCopia::Guardar(std::span<const TLinhaGuardada> linhas) {
  if (!FImpl->Vinculada) throw EFalha("Cópia " + FImpl->Arquivo + ": guardada antes de ligada a uma tabela");
  if (linhas.empty()) return;
  FImpl->Executar("BEGIN IMMEDIATE");
  try {
    TComando c(FImpl->Banco,
               "INSERT OR REPLACE INTO Copia (Chave, Valor, Tamanho, TamanhoNovo, ResumoNovo) VALUES (?, ?, ?, ?, ?)",
               FImpl->Arquivo);
    for (const TLinhaGuardada& linha : linhas) {
      c.Texto(1, linha.Chave);
      c.Texto(2, TextoParaUtf8(linha.Valor));
      c.Inteiro(3, linha.Tamanho);
      c.Inteiro(4, linha.TamanhoNovo);
      c.Texto(5, linha.ResumoNovo);
      c.Passo();
      c.Verificar(sqlite3_reset(c.Handle()));
    }
    FImpl->Executar("COMMIT");
  } catch (...) {
    sqlite3_exec(FImpl->Banco, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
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

void TGuardaCopia::AntesDoPercurso(const TConexao& conexao, const TTabela& tabela) {
  if (tabela.ColunasChave().empty()) throw EFalha(KMsgCopiaSemChave);
  const TOrigemCopia origem = OrigemDaTabela(conexao, tabela);
  if (FCopia.Vincular(origem) == TVinculoCopia::SemOrigem)
    FExibicao.Registrar("Cópia " + FCopia.Arquivo() + ": feita antes de as cópias registrarem de onde são; registrada "
                        "agora como de " + DescreverOrigem(origem));
}

namespace {

// Rows kept in one commit at most. One sync for a few rows; the run waits
// only for the first few a batch tells, then stores them while the next are
// kept.
constexpr std::size_t KLinhasPorCommit = 8;

}  // namespace

TGuardaCopia::~TGuardaCopia() { Terminar(); }

void TGuardaCopia::AntesDeGravar(std::vector<TLinhaAGravar> linhas) {
  std::vector<TLinhaGuardada> guardadas;
  guardadas.reserve(linhas.size());
  for (TLinhaAGravar& linha : linhas) {
    if (linha.Identidade.Chave.empty()) throw EFalha(KMsgCopiaSemChave);
    guardadas.push_back({DescreverChave(linha.Identidade), std::move(linha.ValorAntigo), linha.TamanhoAntigo,
                         static_cast<std::int64_t>(linha.ValorNovo.size()), ResumoValor(linha.ValorNovo)});
  }
  {
    std::lock_guard<std::mutex> trava(FTrava);
    if (FFim) throw EFalha("Cópia " + FCopia.Arquivo() + ": linhas contadas depois do fim");
    // After a failure nothing more is kept: the run stops at the first row
    // not kept, when it comes to store it (AntesDaGravacao).
    if (!FFalha)
      for (TLinhaGuardada& linha : guardadas) FFila.push_back(std::move(linha));
    FContadas += static_cast<std::int64_t>(guardadas.size());
    if (!FEscritor.joinable()) FEscritor = std::thread([this] { Escrever(); });
  }
  FMudou.notify_all();
}

void TGuardaCopia::AntesDaGravacao(std::int64_t contadas) {
  std::unique_lock<std::mutex> trava(FTrava);
  FMudou.wait(trava, [&] { return FGuardadas >= contadas || FFalha || FContadas < contadas; });
  if (FGuardadas >= contadas) return;
  if (FFalha) std::rethrow_exception(FFalha);
  throw EFalha("Cópia " + FCopia.Arquivo() + ": linha gravada sem ter sido contada");
}

std::int64_t TGuardaCopia::Guardadas() {
  Terminar();
  return FGuardadas;
}

void TGuardaCopia::Terminar() noexcept {
  {
    std::lock_guard<std::mutex> trava(FTrava);
    FFim = true;
  }
  FMudou.notify_all();
  if (FEscritor.joinable()) FEscritor.join();
}

void TGuardaCopia::Escrever() noexcept {
  for (;;) {
    std::vector<TLinhaGuardada> lote;
    {
      std::unique_lock<std::mutex> trava(FTrava);
      FMudou.wait(trava, [this] { return FFim || !FFila.empty(); });
      if (FFila.empty()) return;
      // A few rows at a time, the oldest first: the run waits for the first
      // of them, and stores them while the next few are kept.
      const std::size_t n = std::min(FFila.size(), KLinhasPorCommit);
      lote.assign(std::make_move_iterator(FFila.begin()), std::make_move_iterator(FFila.begin() + static_cast<std::ptrdiff_t>(n)));
      FFila.erase(FFila.begin(), FFila.begin() + static_cast<std::ptrdiff_t>(n));
    }
    std::exception_ptr falha;
    try {
      FCopia.Guardar(lote);
    } catch (...) {
      falha = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> trava(FTrava);
      if (falha) {
        FFalha = falha;
        FFila.clear();
      } else {
        FGuardadas += static_cast<std::int64_t>(lote.size());
      }
    }
    FMudou.notify_all();
    if (falha) return;
  }
}
