// The floor of a conversion run: the statements the run sends, in its order,
// through the same driver, and nothing else. Each statement is prepared once;
// the key walk's batches are limited to 50 rows; every value is read in full
// (Valor as UTF-16, in 64 KiB pieces); each row's new payload was computed
// beforehand (no decoding, no encoding). Per row, as the run: position,
// count, position, then the UPDATE of Valor and Tamanho; every 50 rows the
// next batch asked from the last key.
//
//   bench_piso_corrida HOST BANCO PAYLOADS
//
// PAYLOADS: lines "Nome<TAB>new Valor". Foto must be (Id integer key, Nome,
// Valor, Tamanho), every row legacy. Prints one line: rows, seconds from
// the first row, the times at which rows 1000 and N-1000 were done, and the
// mean cost of one count over the first and the last thousand rows.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Conexao.h"
#include "ODBC.h"

namespace {

using TRelogio = std::chrono::steady_clock;
constexpr SQLULEN KLote = 50;
constexpr SQLLEN KPeca = 64 * 1024;

struct TLinha {
  std::int64_t Id = 0;
  std::u16string Nome, Valor;
  std::int64_t Tamanho = 0;
};

class TPiso {
public:
  explicit TPiso(SQLHDBC hdbc) : FHdbc(hdbc) {}

  odbc::THandle Preparar(const std::u16string& sql, SQLULEN limite = 0) {
    odbc::THandle h(SQL_HANDLE_STMT, FHdbc);
    if (limite) F().SetStmtAttrW(h.Get(), SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(limite), 0);
    V(F().PrepareW(h.Get(), odbc::W(sql.c_str()), SQL_NTS), h);
    return h;
  }
  void BindInteiro(const odbc::THandle& h, SQLUSMALLINT n, std::int64_t& v, SQLLEN& ind) {
    ind = 0;
    V(F().BindParameter(h.Get(), n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &v, 0, &ind), h);
  }
  void BindTexto(const odbc::THandle& h, SQLUSMALLINT n, std::u16string& v, SQLLEN& ind) {
    ind = static_cast<SQLLEN>(v.size() * sizeof(char16_t));
    V(F().BindParameter(h.Get(), n, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WLONGVARCHAR, v.size(), 0, v.data(), ind, &ind),
      h);
  }
  void Executar(const odbc::THandle& h) {
    F().FreeStmt(h.Get(), SQL_CLOSE);
    V(F().Execute(h.Get()), h);
  }
  std::int64_t Contar(const odbc::THandle& h) {
    Executar(h);
    std::int64_t n = 0;
    SQLLEN ind = 0;
    V(F().Fetch(h.Get()), h);
    V(F().GetData(h.Get(), 1, SQL_C_SBIGINT, &n, sizeof n, &ind), h);
    F().FreeStmt(h.Get(), SQL_CLOSE);
    return n;
  }
  std::int64_t Inteiro(const odbc::THandle& h, SQLUSMALLINT c) {
    std::int64_t v = 0;
    SQLLEN ind = 0;
    V(F().GetData(h.Get(), c, SQL_C_SBIGINT, &v, sizeof v, &ind), h);
    return v;
  }
  // As the program reads: a first piece of 64 KiB, then the rest in one
  // piece of the size the driver announced.
  std::u16string Texto(const odbc::THandle& h, SQLUSMALLINT c) {
    std::u16string t;
    SQLLEN peca = KPeca;
    for (;;) {
      if (FPeca.size() * 2 < static_cast<std::size_t>(peca)) FPeca.resize(static_cast<std::size_t>(peca) / 2 + 1);
      SQLLEN ind = 0;
      SQLRETURN rc = V(F().GetData(h.Get(), c, SQL_C_WCHAR, FPeca.data(), peca, &ind), h);
      if (rc == SQL_NO_DATA || ind == SQL_NULL_DATA) break;
      const bool cortado = rc == SQL_SUCCESS_WITH_INFO && (ind == SQL_NO_TOTAL || ind > peca - 2);
      const SQLLEN n = cortado ? peca - 2 : ind;
      t.append(FPeca.data(), static_cast<std::size_t>(n) / 2);
      if (!cortado) break;
      peca = ind == SQL_NO_TOTAL ? KPeca : std::max(ind - n + 2, KPeca);
    }
    return t;
  }
  // Up to a batch of rows from the open result of h; closes it at its end.
  std::vector<TLinha> Lote(const odbc::THandle& h) {
    std::vector<TLinha> lote;
    while (lote.size() < KLote) {
      if (V(F().Fetch(h.Get()), h) == SQL_NO_DATA) break;
      TLinha l;
      l.Id = Inteiro(h, 1);
      l.Nome = Texto(h, 2);
      l.Valor = Texto(h, 3);
      l.Tamanho = Inteiro(h, 4);
      lote.push_back(std::move(l));
    }
    F().FreeStmt(h.Get(), SQL_CLOSE);
    return lote;
  }

private:
  static const odbc::TFuncoes& F() { return odbc::Funcoes(); }
  SQLRETURN V(SQLRETURN rc, const odbc::THandle& h) { return odbc::Verificar(rc, h, FHdbc); }
  SQLHDBC FHdbc;
  std::vector<char16_t> FPeca = std::vector<char16_t>(KPeca / 2);
};

}  // namespace

int main(int argc, char** argv) try {
  if (argc != 4) {
    std::fprintf(stderr, "uso: %s HOST BANCO PAYLOADS\n", argv[0]);
    return 2;
  }
  std::map<std::u16string, std::u16string> novos;
  {
    std::ifstream f(argv[3]);
    std::string linha;
    while (std::getline(f, linha)) {
      auto tab = linha.find('\t');
      novos[Utf8ParaTexto(linha.substr(0, tab))] = Utf8ParaTexto(linha.substr(tab + 1));
    }
  }
  TConexao conexao;
  conexao.SetDatabase(Utf8ParaTexto(argv[2]));
  conexao.SetServer(Utf8ParaTexto(argv[1]));
  conexao.Open();
  TPiso p(conexao.HandleODBC());

  auto primeiro = p.Preparar(u"SELECT * FROM Foto ORDER BY Id ASC", KLote);
  auto seguinte = p.Preparar(u"SELECT * FROM Foto WHERE (Id > ?) ORDER BY Id ASC", KLote);
  auto contagem = p.Preparar(u"SELECT COUNT(*) FROM Foto");
  auto posicao = p.Preparar(u"SELECT COUNT(*) FROM Foto WHERE (Id <= ?)");
  auto gravacao = p.Preparar(u"UPDATE Foto SET Valor = ?, Tamanho = ? WHERE Id = ?");

  std::vector<double> fim;         // seconds since the start when each row was done
  std::vector<double> contagens;   // seconds of each row's count
  const auto inicio = TRelogio::now();
  auto segundos = [&](TRelogio::time_point t) { return std::chrono::duration<double>(t - inicio).count(); };

  p.Executar(primeiro);
  std::vector<TLinha> lote = p.Lote(primeiro);
  const std::int64_t total = p.Contar(contagem);
  p.Contar(contagem);
  std::int64_t chave = 0, tamanho = 0;
  SQLLEN indChave = 0, indTamanho = 0, indValor = 0;
  p.BindInteiro(posicao, 1, chave, indChave);
  while (!lote.empty()) {
    for (TLinha& l : lote) {
      chave = l.Id;
      p.Contar(posicao);
      const auto antes = TRelogio::now();
      p.Contar(contagem);
      contagens.push_back(std::chrono::duration<double>(TRelogio::now() - antes).count());
      p.Contar(posicao);
      std::u16string novo = novos.at(l.Nome);
      tamanho = static_cast<std::int64_t>(novo.size());
      p.BindTexto(gravacao, 1, novo, indValor);
      p.BindInteiro(gravacao, 2, tamanho, indTamanho);
      p.BindInteiro(gravacao, 3, chave, indChave);
      p.Executar(gravacao);
      SQLLEN n = 0;
      odbc::Funcoes().RowCount(gravacao.Get(), &n);
      if (n != 1) throw std::runtime_error("UPDATE mudou " + std::to_string(n) + " linhas");
      odbc::Funcoes().FreeStmt(gravacao.Get(), SQL_CLOSE);
      fim.push_back(segundos(TRelogio::now()));
    }
    chave = lote.back().Id;
    p.BindInteiro(seguinte, 1, chave, indChave);
    p.Executar(seguinte);
    lote = p.Lote(seguinte);
    p.BindInteiro(posicao, 1, chave, indChave);
  }
  const std::size_t n = fim.size();
  if (static_cast<std::int64_t>(n) != total) throw std::runtime_error("linhas visitadas != contagem");
  const std::size_t mil = std::min<std::size_t>(1000, n);
  auto media = [&](std::size_t de, std::size_t ate) {
    double s = 0;
    for (std::size_t i = de; i < ate; ++i) s += contagens[i];
    return ate > de ? s / static_cast<double>(ate - de) : 0.0;
  };
  std::printf("linhas %zu total_s %.3f mil_s %.3f ultimos_inicio_s %.3f contagem_ms_inicio %.3f contagem_ms_fim %.3f\n",
              n, fim.back(), fim[mil - 1], n > mil ? fim[n - mil - 1] : 0.0, 1000 * media(0, mil),
              1000 * media(n - mil, n));
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "%s\n", e.what());
  return 1;
}
