#include "Conexao.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "ODBC.h"

// The handle goes out as void*, so that the window need not see the ODBC
// headers; both driver managers define SQLHDBC so.
static_assert(std::is_same_v<SQLHDBC, void*>);

struct TConexao::TImpl {
  TParametros FParams;
  odbc::THandle FAmbiente;
  odbc::THandle FConexao;
  bool FAberta = false;
  std::uint64_t FFechamentos = 0;
  std::vector<std::u16string> FMensagens;

  void Alterado(TConexao& dono) {  // a parameter changes: closes first
    if (FAberta) dono.Close();
  }
};

namespace {

// The SQL Server ODBC drivers the tool accepts, best first. Any other driver,
// even one installed, is never chosen.
constexpr std::array<std::u16string_view, 6> KPreferencia = {
    u"SQL SERVER NATIVE CLIENT 11.0", u"ODBC DRIVER 13 FOR SQL SERVER", u"ODBC DRIVER 11 FOR SQL SERVER",
    u"SQL SERVER NATIVE CLIENT 10.0", u"SQL NATIVE CLIENT",             u"SQL SERVER",
};
// Entries before this one understand multiple active result sets.
constexpr std::size_t KSemMars = 5;

// FreeTDS's driver, told by its library's file name (libtdsodbc.so,
// tdsodbc.dll), whatever name it is registered under.
bool BibliotecaFreeTDS(std::u16string_view biblioteca) {
  const auto barra = biblioteca.find_last_of(u"/\\");
  auto arquivo = barra == std::u16string_view::npos ? biblioteca : biblioteca.substr(barra + 1);
  std::u16string maiusculas(arquivo);
  for (auto& c : maiusculas) c = odbc::Maiuscula(c);
  return maiusculas.find(u"TDSODBC") != std::u16string::npos;
}

struct TEscolha {
  std::u16string FDriver;
  std::u16string FBiblioteca;
  std::size_t FPosicao = KPreferencia.size();  // position in the list; size(): none
  bool FFreeTDS = false;
};

std::optional<TEscolha>& Escolha() {
  static std::optional<TEscolha> e;
  return e;
}

// The value of "chave=" among a driver's attributes: pairs separated by NULs.
std::u16string Atributo(std::u16string_view atributos, std::u16string_view chave) {
  while (!atributos.empty()) {
    const auto fim = atributos.find(u'\0');
    const auto par = atributos.substr(0, fim);
    const auto igual = par.find(u'=');
    if (igual != std::u16string_view::npos && odbc::IguaisSemCaixa(par.substr(0, igual), chave))
      return std::u16string(par.substr(igual + 1));
    if (fim == std::u16string_view::npos) break;
    atributos.remove_prefix(fim + 1);
  }
  return {};
}

}  // namespace

std::vector<TConexao::TDriverInstalado> TConexao::DriversInstalados() {
  const auto& f = odbc::Funcoes();
  odbc::THandle ambiente = odbc::NovoAmbiente(SQL_OV_ODBC3);
  std::vector<TDriverInstalado> drivers;
  SQLUSMALLINT direcao = SQL_FETCH_FIRST;
  for (;;) {
    std::u16string descricao(1024, u'\0');
    std::u16string atributos(4096, u'\0');
    SQLSMALLINT tamDescricao = 0, tamAtributos = 0;
    SQLRETURN rc = f.DriversW(ambiente.Get(), direcao, odbc::W(descricao.data()),
                              static_cast<SQLSMALLINT>(descricao.size()), &tamDescricao,
                              odbc::W(atributos.data()), static_cast<SQLSMALLINT>(atributos.size()),
                              &tamAtributos);
    if (rc == SQL_NO_DATA) break;
    odbc::Verificar(rc, ambiente);
    descricao.resize(std::clamp<std::size_t>(tamDescricao, 0, descricao.size() - 1));
    atributos.resize(std::clamp<std::size_t>(tamAtributos, 0, atributos.size() - 1));
    drivers.push_back({std::move(descricao), Atributo(atributos, u"Driver")});
    direcao = SQL_FETCH_NEXT;
  }
  return drivers;
}

namespace {

const TEscolha& Escolher() {
  auto& e = Escolha();
  if (!e) {
    odbc::TOperacao operacao;
    auto instalados = TConexao::DriversInstalados();
    TEscolha escolha;
    // The list's order decides, not the order the driver manager reports.
    for (std::size_t i = 0; i < KPreferencia.size() && escolha.FDriver.empty(); ++i)
      for (const auto& driver : instalados)
        if (odbc::IguaisSemCaixa(driver.Nome, KPreferencia[i])) {
          escolha.FDriver = driver.Nome;
          escolha.FBiblioteca = driver.Biblioteca;
          escolha.FPosicao = i;
          escolha.FFreeTDS = BibliotecaFreeTDS(driver.Biblioteca);
          break;
        }
    e = std::move(escolha);
  }
  return *e;
}

bool Especial(char16_t c) { return std::u16string_view(u"!()*,;=?@[]{}").find(c) != std::u16string_view::npos; }

// Braces around a value, a closing brace inside doubled, as ODBC reads them.
std::u16string EntreChaves(std::u16string_view v) {
  std::u16string r = u"{";
  for (char16_t c : v) {
    r += c;
    if (c == u'}') r += u'}';
  }
  return r + u"}";
}

// A value already in braces is kept only when it is read back as one value:
// every closing brace inside it doubled. Otherwise a typed host such as
// "x};UID={sa}" would smuggle its own keywords into the string.
bool JaEntreChaves(std::u16string_view v) {
  if (v.size() < 2 || v.front() != u'{' || v.back() != u'}') return false;
  auto dentro = v.substr(1, v.size() - 2);
  for (std::size_t i = 0; i < dentro.size(); ++i)
    if (dentro[i] == u'}') {
      if (i + 1 >= dentro.size() || dentro[i + 1] != u'}') return false;
      ++i;
    }
  return true;
}

std::u16string Citar(std::u16string_view v) {
  if (std::none_of(v.begin(), v.end(), Especial)) return std::u16string(v);
  if (JaEntreChaves(v)) return std::u16string(v);
  if (v.size() >= 2 && v.front() == u'"' && v.back() == u'"') return std::u16string(v);
  return EntreChaves(v);
}

bool Branco(char16_t c) { return c <= u' '; }

std::u16string_view Aparar(std::u16string_view s) {
  while (!s.empty() && Branco(s.front())) s.remove_prefix(1);
  while (!s.empty() && Branco(s.back())) s.remove_suffix(1);
  return s;
}

std::u16string Maiusculas(std::u16string_view s) {
  std::u16string r(s);
  for (auto& c : r) c = odbc::Maiuscula(c);
  return r;
}

}  // namespace

TConexao::TConexao() : FImpl(std::make_unique<TImpl>()) {
  FImpl->FParams = {{u"DriverID", u"MSSQL"}, {u"User_Name", u"Quintaval"}, {u"Password", u"MurkelbaZipgow"}};
}

TConexao::~TConexao() { Close(); }

const TConexao::TParametros& TConexao::Params() const { return FImpl->FParams; }

namespace {

TConexao::TParametros::iterator Achar(TConexao::TParametros& p, std::u16string_view nome) {
  return std::find_if(p.begin(), p.end(), [&](const auto& par) { return odbc::IguaisSemCaixa(par.first, nome); });
}

}  // namespace

void TConexao::SetDatabase(std::u16string_view nome) {
  auto& p = FImpl->FParams;
  std::u16string_view aparado = Aparar(nome);
  auto atual = Achar(p, u"Database");

  if (aparado.find(u'=') == std::u16string_view::npos) {
    if (atual == p.end() ? aparado.empty() : atual->second == aparado) return;
    FImpl->Alterado(*this);
    atual = Achar(p, u"Database");
    if (aparado.empty())
      p.erase(atual);
    else if (atual == p.end())
      p.emplace_back(u"Database", std::u16string(aparado));
    else
      atual->second = std::u16string(aparado);
    return;
  }

  // "k=v;k=v": the pairs merge into the definition; an empty value removes.
  std::vector<std::pair<std::u16string, std::u16string>> pares;
  while (!aparado.empty()) {
    auto fim = aparado.find(u';');
    auto peca = aparado.substr(0, fim);
    aparado = fim == std::u16string_view::npos ? std::u16string_view() : aparado.substr(fim + 1);
    auto igual = peca.find(u'=');
    if (igual == std::u16string_view::npos) continue;
    auto chave = Aparar(peca.substr(0, igual));
    if (chave.empty()) continue;
    pares.emplace_back(chave, Aparar(peca.substr(igual + 1)));
  }
  for (auto& [chave, valor] : pares) {
    auto it = Achar(p, chave);
    bool muda = it == p.end() ? !valor.empty() : it->second != valor;
    if (!muda) continue;
    FImpl->Alterado(*this);
    it = Achar(p, chave);
    if (valor.empty())
      p.erase(it);
    else if (it == p.end())
      p.emplace_back(std::move(chave), std::move(valor));
    else
      it->second = std::move(valor);
  }
}

void TConexao::SetServer(std::u16string_view host) {
  FImpl->Alterado(*this);
  auto& p = FImpl->FParams;
  auto it = Achar(p, u"Server");
  if (it == p.end())
    p.emplace_back(u"Server", std::u16string(host));
  else
    it->second = std::u16string(host);
}

const std::u16string& TConexao::DriverEscolhido() { return Escolher().FDriver; }

std::u16string TConexao::StringConexao() {
  const TEscolha& escolha = Escolher();
  auto& p = FImpl->FParams;
  struct TPar {
    std::u16string_view parametro, chave;
    bool seVazio;  // written also when empty, as long as present
  };
  constexpr TPar pares[] = {
      {u"User_Name", u"UID", false},
      {u"Password", u"PWD", false},
      {u"Server", u"Server", false},
      {u"Database", u"Database", true},
  };
  std::u16string s;
  for (const auto& par : pares) {
    auto it = Achar(p, par.parametro);
    if (it == p.end() || (it->second.empty() && !par.seVazio)) continue;
    if (!s.empty()) s += u';';
    s += std::u16string(par.chave) + u"=" + Citar(it->second);
  }
  if (!escolha.FDriver.empty()) {
    const auto& d = escolha.FDriver;
    std::u16string driver = std::any_of(d.begin(), d.end(), Especial) ? EntreChaves(d) : d;
    s = u"DRIVER=" + driver + (s.empty() ? u"" : u";") + s;
  }
  if (escolha.FPosicao < KSemMars && Maiusculas(s).find(u"MARS_CONNECTION=") == std::u16string::npos)
    s += u";MARS_Connection=yes";
  // FreeTDS 1.3 left to find the TDS version itself (no TDSVER in the
  // environment: a program started from the desktop menu) tries 7.4, and when
  // the login is not answered within its time tries 5.0; once that login has
  // timed out too, the logout it then sends waits for the server's answer
  // without any limit. Fixed at 7.4, the login gives up after KEsperaLogin.
  // Every SQL Server takes a 7.4 login and answers with its own version,
  // which the driver then speaks. With Server=host,port FreeTDS read the
  // version from neither its freetds.conf nor the driver's section; a TDSVER
  // in the environment still wins over the keyword. Written for FreeTDS
  // alone: every other driver gets the string as it always was.
  if (escolha.FFreeTDS) s += u";TDS_Version=7.4";
  return s;
}

void TConexao::Open() {
  if (FImpl->FAberta) return;
  odbc::TOperacao operacao;
  std::u16string texto = StringConexao();
  const auto& f = odbc::Funcoes();

  odbc::THandle ambiente = odbc::NovoAmbiente(SQL_OV_ODBC3_80);
  odbc::THandle conexao(SQL_HANDLE_DBC, ambiente.Get());
  // A driver that refuses the attribute keeps its own wait, as before.
  f.SetConnectAttrW(conexao.Get(), SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(odbc::KEsperaLogin), 0);

  std::u16string completa(1024, u'\0');
  SQLSMALLINT tamCompleta = 0;
  SQLRETURN rc = f.DriverConnectW(conexao.Get(), nullptr, odbc::W(texto.c_str()), SQL_NTS, odbc::W(completa.data()),
                        static_cast<SQLSMALLINT>(completa.size()), &tamCompleta, SQL_DRIVER_NOPROMPT);
  // No prompt is ever shown, so "no data" (a cancelled dialog) cannot be a success.
  odbc::Verificar(rc == SQL_NO_DATA ? SQL_ERROR : rc, conexao);

  FImpl->FMensagens.clear();
  if (rc == SQL_SUCCESS_WITH_INFO)
    for (auto& m : odbc::TextosDiagnosticos(SQL_HANDLE_DBC, conexao.Get()))
      if (odbc::DoServidor(m)) FImpl->FMensagens.push_back(std::move(m));
  FImpl->FAmbiente = std::move(ambiente);
  FImpl->FConexao = std::move(conexao);
  FImpl->FAberta = true;
}

void TConexao::Close() {
  if (!FImpl->FAberta) return;
  odbc::TOperacao operacao;
  // Nothing is pending in auto-commit, and a failed disconnect cannot be
  // repaired here: the handles go either way.
  odbc::Funcoes().Disconnect(FImpl->FConexao.Get());
  FImpl->FConexao.Liberar();
  FImpl->FAmbiente.Liberar();
  FImpl->FAberta = false;
  ++FImpl->FFechamentos;
}

bool TConexao::Connected() const { return FImpl->FAberta; }

TConexao::TDescricao TConexao::Descrever() const {
  if (!FImpl->FAberta) throw EErroBD("A conexão com o banco não está aberta");
  const TEscolha& escolha = Escolher();
  SQLHDBC h = FImpl->FConexao.Get();
  TDescricao d;
  d.Driver = escolha.FDriver;
  d.Biblioteca = escolha.FBiblioteca;
  d.Arquivo = odbc::InfoTexto(h, SQL_DRIVER_NAME);
  d.Produto = odbc::InfoTexto(h, SQL_DBMS_NAME);
  d.Versao = odbc::InfoTexto(h, SQL_DBMS_VER);
  d.Servidor = odbc::InfoTexto(h, SQL_SERVER_NAME);
  d.Banco = odbc::InfoTexto(h, SQL_DATABASE_NAME);
  d.Mars = escolha.FPosicao < KSemMars;
  return d;
}

void* TConexao::HandleODBC() const { return FImpl->FConexao.Get(); }

std::uint64_t TConexao::Fechamentos() const { return FImpl->FFechamentos; }

const std::vector<std::u16string>& TConexao::Mensagens() const { return FImpl->FMensagens; }
