// The walk over one table: TTabela owns its state (the open result, the
// batch it stands in, the key) and moves through it; the units beside it
// write the SQL text (TextoSQL), read values (Leitura), find the key (Chave),
// keep the prepared statements (CacheInstrucoes) and store an edit
// (Gravacao).
#include "Tabela.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "CacheInstrucoes.h"
#include "Chave.h"
#include "Gravacao.h"
#include "Instrucao.h"
#include "Leitura.h"
#include "ODBC.h"
#include "TextoSQL.h"
#include "Valores.h"

using namespace tabela;

namespace {

// Told after the driver's words when a statement beside the plain walk's
// open result is refused.
constexpr const char* KSemMars =
    " não tem chave primária nem índice único: as linhas vêm de um resultado que fica aberto durante o percurso, "
    "e esta conexão não aceita outro comando ao lado dele (sem MARS, múltiplos resultados ativos). Dê uma chave "
    "primária à tabela, ou use um driver e um servidor com MARS";

// Rows read by one fetch. The walk keeps only the batch it stands in, so
// memory does not grow with the table. The key walk's results are limited
// to a batch as well (SQL_ATTR_MAX_ROWS): drivers that read a whole result
// before its first row is fetched (SQLite's, psqlODBC's unless told to use
// a cursor) would otherwise bring the rest of the table at every batch.
constexpr std::size_t KLote = 50;

// "%s" in formato replaced by the parts in turn.
std::string Formatar(const char* formato, std::initializer_list<std::string> partes) {
  std::string r;
  auto it = partes.begin();
  for (const char* p = formato; *p; ++p) {
    if (p[0] == '%' && p[1] == 's' && it != partes.end()) {
      r += *it++;
      ++p;
    } else {
      r += *p;
    }
  }
  return r;
}

}  // namespace

struct TTabela::TImpl {
  TTabela& FDono;
  TConexao& FConexao;
  // The connection's closes when the table opened; open only while it has
  // not closed again (read through Aberta()).
  std::uint64_t FFechamentos = 0;
  bool FAtiva = false;
  bool FEof = false;
  bool FEditando = false;

  std::vector<TColuna> FColunas;
  std::vector<std::size_t> FChave;  // column indices, in key order; empty: plain walk
  TInstrucoes FInstrucoes;
  // The statement whose result the walk reads (null: none open): the open's
  // SELECT, run once, or the key walk's read from the last key, kept for the
  // next batches and executed again.
  TInstrucao* FCursor = nullptr;
  std::unique_ptr<TInstrucao> FAbertura;
  std::unique_ptr<TInstrucao> FReleitura;
  std::vector<TLinha> FLote;        // the batch the current row belongs to
  std::vector<TLinha> FLendo;       // the next batch, while Next reads it
  std::size_t FAtual = 0;
  std::int64_t FAntesDoLote = 0;    // rows read before the current batch

  TTextoSQL FTexto;
  TLeitor FLeitor;

  TImpl(TTabela& dono, TConexao& conexao) : FDono(dono), FConexao(conexao), FInstrucoes(conexao) {}

  SQLHDBC Hdbc() const { return FConexao.HandleODBC(); }
  SQLRETURN V(SQLRETURN rc, const odbc::THandle& h) const { return odbc::Verificar(rc, h, Hdbc()); }

  bool PassoChave() const { return !FChave.empty(); }

  // A close of the connection closes the table with it: its statements went
  // with the disconnect (each knows it and refuses to run), and the rest of
  // its state is dropped at the next Open or Close.
  bool Aberta() const { return FAtiva && FFechamentos == FConexao.Fechamentos(); }

  EErroBD ErroCampo(const std::string& formato, std::u16string_view campo) const {
    return EErroBD(Formatar("%s: %s", {FDono.Name, Formatar(formato.c_str(), {TextoParaUtf8(campo)})}));
  }

  // Executes the open's SELECT, whose result the walk then reads.
  void AbrirCursor(const std::u16string& sql, SQLULEN limite) {
    FecharCursor();
    FAbertura = std::make_unique<TInstrucao>(FConexao, sql, limite);
    FAbertura->Executar(TParametros(0));
    FCursor = FAbertura.get();
  }

  // Executes the read from the last key, the same statement again while its
  // text stays the same (a NULL in the key changes it).
  void Reler(std::u16string sql, TParametros p) {
    FecharCursor();
    if (!FReleitura || FReleitura->Sql() != sql) {
      FReleitura.reset();
      FReleitura = std::make_unique<TInstrucao>(FConexao, std::move(sql), KLote);
    }
    try {
      FReleitura->Executar(std::move(p));
    } catch (...) {
      FReleitura.reset();
      throw;
    }
    FCursor = FReleitura.get();
  }

  // Ends the walk's result. The open's SELECT goes; the read from the last
  // key stays for the next batch, unless the driver applies the row limit:
  // SQLite's then keeps its read lock (other clients could not write) and
  // the place where the result stopped until the statement is freed.
  void FecharCursor() noexcept {
    if (!FCursor) return;
    if (FCursor == FAbertura.get()) {
      FAbertura.reset();
    } else if (FCursor->Limitado()) {
      FReleitura.reset();
    } else {
      FCursor->FecharResultado();
    }
    FCursor = nullptr;
  }

  // With aoLer, each row is told as it arrives, readable by its distance
  // from the current row (Atual) while the call lasts.
  std::vector<TLinha> LerLote(const std::function<void(std::size_t)>& aoLer = nullptr) {
    FLendo.clear();
    if (!FCursor) return {};
    const auto& f = odbc::Funcoes();
    const odbc::THandle& h = FCursor->Handle();
    try {
      while (FLendo.size() < KLote) {
        SQLRETURN rc = V(f.Fetch(h.Get()), h);
        if (rc == SQL_NO_DATA) {
          FecharCursor();
          break;
        }
        FLendo.push_back(FLeitor.LerLinha(h, Hdbc(), FColunas));
        if (aoLer) aoLer(FLote.size() - FAtual + FLendo.size() - 1);
      }
    } catch (...) {
      FLendo.clear();
      throw;
    }
    return std::exchange(FLendo, {});
  }

  std::size_t Indice(std::u16string_view campo) const {
    for (std::size_t i = 0; i < FColunas.size(); ++i)
      if (odbc::IguaisSemCaixa(FColunas[i].FNome, campo)) return i;
    throw ErroCampo("Field '%s' not found", campo);
  }

  std::u16string OrdemChave() const {
    std::vector<std::u16string> nomes;
    for (std::size_t i : FChave) nomes.push_back(FColunas[i].FNome);
    return FTexto.OrdemPor(nomes);
  }

  // Any other statement ends the key walk's open result: a driver without
  // multiple active results refuses a second statement beside it, and the
  // next batch is then asked afresh from the last key read.
  void FecharCursorChave() noexcept {
    if (PassoChave()) FecharCursor();
  }

  // The plain walk's result stays open beside every other statement, which
  // a connection without multiple active result sets refuses (FreeTDS:
  // 24000, "Invalid cursor state"; Microsoft's driver: HY000, "Connection is
  // busy with results for another command"). The driver's words alone do
  // not tell the operator what to change.
  TInstrucao& Executar(const std::u16string& sql, TParametros p, TMensagens* mensagens = nullptr) {
    try {
      return FInstrucoes.Executar(sql, std::move(p), mensagens);
    } catch (const EErroBD& e) {
      const std::string texto = e.what();
      const bool ocupada = e.EstadoSQL() == "24000" || (e.EstadoSQL() == "HY000" && texto.find("busy") != std::string::npos);
      if (PassoChave() || !FCursor || !ocupada) throw;
      throw EErroBD(texto + "\n" + TextoParaUtf8(FDono.TableName) + KSemMars, e);
    }
  }

  int Contar(const std::u16string& sql, TParametros p) {
    FecharCursorChave();
    TInstrucao& i = Executar(sql, std::move(p));
    const odbc::THandle& h = i.Handle();
    int n = 0;
    if (V(odbc::Funcoes().Fetch(h.Get()), h) != SQL_NO_DATA) {
      TValor v = FLeitor.LerValor(h, Hdbc(), 1, TClasse::Inteiro);
      if (auto* contagem = std::get_if<std::int64_t>(&v)) n = static_cast<int>(*contagem);
      // Read to its end: a TDS driver cancels a result left pending when it
      // is closed, one more round trip (an ATTENTION and its answer).
      V(odbc::Funcoes().Fetch(h.Get()), h);
    }
    i.FecharResultado();
    return n;
  }

  void Gravar() {
    TLinha& linha = FLote[FAtual];
    auto edicao = MontarEdicao(FTexto, FDono.UpdateTableName, FColunas, FChave, linha);
    if (edicao) {
      FecharCursorChave();
      TMensagens mensagens;
      TInstrucao& update = Executar(edicao->FSql, std::move(edicao->FParametros), &mensagens);
      tabela::ConferirGravacao(update, std::move(mensagens));
      linha.Gravada();
    }
    FEditando = false;
  }

  // The plain walk reads its one result to the end. The key walk reads on
  // from its open result while it gives rows; once it has ended, or another
  // statement closed it, the walk asks for the rows after the last key read.
  // A result may end before the table does (at the row limit, or at a
  // smaller one the driver or the server applied): only a read from the
  // last key that finds no row is the table's end.
  std::vector<TLinha> ProximoLote() {
    if (!PassoChave()) return LerLote(FDono.AoLerLinha);
    if (FCursor) {
      auto lote = LerLote(FDono.AoLerLinha);
      if (!lote.empty()) return lote;
    }
    TParametros p(TTextoSQL::ParametrosChave(FChave.size()));
    std::u16string sql = u"SELECT * FROM " + FTexto.Tabela(FDono.TableName) + u" WHERE " +
                         FTexto.ChaveDepoisDe(FChave, FColunas, FLote.back(), p) + OrdemChave();
    Reler(std::move(sql), std::move(p));
    return LerLote(FDono.AoLerLinha);
  }

  // Every statement goes, its result closed first, so that nothing it
  // prepared stays on the server; one of a closed connection is only
  // forgotten.
  void Fechar() noexcept {
    FCursor = nullptr;
    FAbertura.reset();
    FReleitura.reset();
    FInstrucoes.Liberar();
    FLote.clear();
    FLote.shrink_to_fit();
    FLendo.clear();
    FLendo.shrink_to_fit();
    FLeitor.Liberar();
    FColunas.clear();
    FChave.clear();
    FAtual = 0;
    FAntesDoLote = 0;
    FEof = false;
    FEditando = false;
    FAtiva = false;
  }

  // The key's names come from the catalog; the result's columns give their
  // positions. A name the result lacks leaves the walk without key.
  void PosicionarChave(const std::vector<std::u16string>& chave) {
    FChave.clear();
    for (const auto& nome : chave) {
      auto it = std::find_if(FColunas.begin(), FColunas.end(),
                             [&](const TColuna& c) { return odbc::IguaisSemCaixa(c.FNome, nome); });
      if (it == FColunas.end()) {
        FChave.clear();
        break;
      }
      FChave.push_back(static_cast<std::size_t>(it - FColunas.begin()));
    }
  }

  void Abrir() {
    if (!FConexao.Connected()) FConexao.Open();
    FFechamentos = FConexao.Fechamentos();
    odbc::TOperacao operacao;
    try {
      FTexto.LerIdentificadores(Hdbc());
      auto chave = ProcurarChave(Hdbc(), FTexto.NomeCatalogo(FDono.TableName), FLeitor);
      std::u16string sql = u"SELECT * FROM " + FTexto.Tabela(FDono.TableName);
      if (!chave.empty()) sql += FTexto.OrdemPor(chave);
      AbrirCursor(sql, chave.empty() ? 0 : KLote);
      FColunas = FLeitor.Descrever(FCursor->Handle(), Hdbc());
      PosicionarChave(chave);
      if (!chave.empty() && !PassoChave()) {
        // Walked without key after all: its one result must not stop at the limit.
        AbrirCursor(sql, 0);
      }
      FLote = LerLote();
      FAtual = 0;
      FAntesDoLote = 0;
      FEof = FLote.empty();
      FEditando = false;
      FAtiva = true;
    } catch (...) {
      Fechar();
      throw;
    }
  }

  void Ativa() {
    if (!Aberta()) throw EErroBD(FDono.Name + ": Cannot perform this operation on a closed dataset");
  }

  const TValor* Atual(std::u16string_view campo, std::size_t adiante = 0) const {
    // A closed table has no columns.
    if (!Aberta()) throw ErroCampo("Field '%s' not found", campo);
    std::size_t i = Indice(campo);
    if (FLote.empty()) return nullptr;
    if (FAtual + adiante < FLote.size()) return &FLote[FAtual + adiante].Atual(i);
    // A row of the next batch, told while it is read.
    const std::size_t lendo = FAtual + adiante - FLote.size();
    if (lendo >= FLendo.size())
      throw EErroBD(FDono.Name + ": no row " + std::to_string(adiante) + " after the current one in this batch");
    return &FLendo[lendo].Atual(i);
  }

  void Atribuir(std::u16string_view campo, TValor valor) {
    Ativa();
    std::size_t i = Indice(campo);
    if (!FEditando) throw EErroBD(FDono.Name + ": Dataset not in edit or insert mode");
    // A value the UPDATE would leave out must not look stored.
    if (!FColunas[i].FAtualizavel) throw ErroCampo("Field '%s' cannot be modified", campo);
    FLote[FAtual].Atribuir(i, std::move(valor));
  }
};

TTabela::TTabela(TConexao& conexao) : FImpl(std::make_unique<TImpl>(*this, conexao)) {}

TTabela::~TTabela() { FImpl->Fechar(); }

void TTabela::Open() {
  if (FImpl->Aberta()) return;
  FImpl->Fechar();  // what a closed connection left: an unstored edit, its batch
  FImpl->Abrir();
}

void TTabela::Close() { FImpl->Fechar(); }

bool TTabela::Active() const { return FImpl->Aberta(); }

int TTabela::RecordCount() {
  FImpl->Ativa();
  if (FImpl->FLote.empty()) return 0;
  odbc::TOperacao operacao;
  TParametros p(0);
  return FImpl->Contar(u"SELECT COUNT(*) FROM " + FImpl->FTexto.Tabela(TableName), std::move(p));
}

int TTabela::RecNo() {
  FImpl->Ativa();
  auto& t = *FImpl;
  if (!t.PassoChave()) return t.FLote.empty() ? 0 : static_cast<int>(t.FAntesDoLote + t.FAtual + 1);
  if (t.FLote.empty()) return -1;
  odbc::TOperacao operacao;
  TParametros p(TTextoSQL::ParametrosChave(t.FChave.size()));
  std::u16string sql =
      u"SELECT COUNT(*) FROM " + t.FTexto.Tabela(TableName) + u" WHERE " +
      t.FTexto.ChaveAte(t.FChave, t.FColunas, t.FLote[t.FAtual], p);
  return t.Contar(sql, std::move(p));
}

bool TTabela::Eof() const { return FImpl->Aberta() && FImpl->FEof; }

bool TTabela::CampoNulo(std::u16string_view campo, std::size_t adiante) const {
  const TValor* v = FImpl->Atual(campo, adiante);
  return !v || Nulo(*v);
}

std::u16string TTabela::LerTexto(std::u16string_view campo, std::size_t adiante) const {
  const TValor* v = FImpl->Atual(campo, adiante);
  return v ? ComoTexto(*v) : std::u16string();
}

std::int64_t TTabela::LerInteiro(std::u16string_view campo, std::size_t adiante) const {
  const TValor* v = FImpl->Atual(campo, adiante);
  if (!v || Nulo(*v)) return 0;
  if (auto* i = std::get_if<std::int64_t>(v)) return *i;
  if (auto* d = std::get_if<double>(v)) return static_cast<std::int64_t>(*d);
  return InteiroDeTexto(TextoParaUtf8(ComoTexto(*v)));
}

void TTabela::Edit() {
  FImpl->Ativa();
  if (FImpl->FLote.empty()) throw EErroBD(Name + ": Cannot perform this operation on an empty dataset");
  FImpl->FEditando = true;
}

void TTabela::AtribuirTexto(std::u16string_view campo, std::u16string valor) {
  FImpl->Ativa();
  std::size_t i = FImpl->Indice(campo);
  TValor v{std::move(valor)};
  // The value takes the column's own kind, so that an equal value is no change.
  switch (FImpl->FColunas[i].FClasse) {
    case TClasse::Inteiro:
      v = InteiroDeTexto(TextoParaUtf8(std::get<std::u16string>(v)));
      break;
    case TClasse::Real:
      v = RealDeTexto(TextoParaUtf8(std::get<std::u16string>(v)));
      break;
    default:
      break;
  }
  FImpl->Atribuir(campo, std::move(v));
}

void TTabela::AtribuirInteiro(std::u16string_view campo, std::int64_t valor) {
  FImpl->Ativa();
  std::size_t i = FImpl->Indice(campo);
  TValor v{valor};
  switch (FImpl->FColunas[i].FClasse) {
    case TClasse::Real: v = static_cast<double>(valor); break;
    case TClasse::Texto: v = Utf8ParaTexto(std::to_string(valor)); break;
    case TClasse::Binario: v = std::to_string(valor); break;
    default: break;
  }
  FImpl->Atribuir(campo, std::move(v));
}

void TTabela::Next() {
  auto& t = *FImpl;
  t.Ativa();
  odbc::TOperacao operacao;
  if (t.FEditando) t.Gravar();
  if (t.FEof || t.FLote.empty()) {
    t.FEof = true;
    return;
  }
  if (t.FAtual + 1 < t.FLote.size()) {
    ++t.FAtual;
    return;
  }
  auto lote = t.ProximoLote();
  if (lote.empty()) {
    t.FEof = true;  // the current row stays where it was
    return;
  }
  t.FAntesDoLote += static_cast<std::int64_t>(t.FLote.size());
  t.FLote = std::move(lote);
  t.FAtual = 0;
}

std::vector<std::u16string> TTabela::ColunasChave() const {
  const auto& t = *FImpl;
  std::vector<std::u16string> nomes;
  if (!t.Aberta()) return nomes;
  for (std::size_t i : t.FChave) nomes.push_back(t.FColunas[i].FNome);
  return nomes;
}

std::size_t TTabela::LinhasAdiante() const {
  const auto& t = *FImpl;
  if (!t.Aberta() || t.FEof || t.FLote.empty()) return 0;
  return t.FLote.size() - t.FAtual - 1;
}

TTabela::TIdentidade TTabela::IdentificarLinha(std::size_t adiante) const {
  const auto& t = *FImpl;
  TIdentidade identidade;
  if (!t.Aberta() || t.FLote.empty() || t.FAtual + adiante >= t.FLote.size()) return identidade;
  identidade.Posicao = t.FAntesDoLote + static_cast<std::int64_t>(t.FAtual + adiante) + 1;
  const TLinha& linha = t.FLote[t.FAtual + adiante];
  for (std::size_t i : t.FChave) {
    const TValor& v = linha.FAntigo[i];
    std::u16string valor;
    if (std::holds_alternative<std::monostate>(v)) {
      valor = u"NULL";
    } else if (std::holds_alternative<std::u16string>(v)) {
      valor = u"'";
      for (char16_t c : std::get<std::u16string>(v)) valor += c == u'\'' ? std::u16string(u"''") : std::u16string(1, c);
      valor += u"'";
    } else if (auto* bytes = std::get_if<std::string>(&v)) {
      static const char* const KHex = "0123456789ABCDEF";
      valor = u"0x";
      for (unsigned char b : *bytes) {
        valor += static_cast<char16_t>(KHex[b >> 4]);
        valor += static_cast<char16_t>(KHex[b & 15]);
      }
    } else {
      valor = ComoTexto(v);
    }
    identidade.Chave.emplace_back(t.FColunas[i].FNome, std::move(valor));
  }
  return identidade;
}
