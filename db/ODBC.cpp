#include "ODBC.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

IOcupado* GOuvinte = nullptr;

#ifdef _WIN32
const char* const KBibliotecaPadrao = "odbc32.dll";
#else
const char* const KBibliotecaPadrao = "libodbc.so.2";
#endif

std::string& NomeBiblioteca() {
  static std::string nome = KBibliotecaPadrao;
  return nome;
}

// The library stays loaded until the program ends: handles may be freed by
// static destructors, and drivers keep their own references to it.
struct TBiblioteca {
  void* FModulo = nullptr;
  odbc::TFuncoes FFuncoes{};

  void* Simbolo(const char* nome) {
#ifdef _WIN32
    void* p = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(FModulo), nome));
#else
    void* p = dlsym(FModulo, nome);
#endif
    if (!p)
      throw EErroBD("O gerenciador de drivers ODBC \"" + NomeBiblioteca() + "\" não tem a função " + nome);
    return p;
  }

  explicit TBiblioteca(const std::string& nome) {
#ifdef _WIN32
    FModulo = LoadLibraryA(nome.c_str());
    std::string motivo = "código " + std::to_string(GetLastError());
#else
    FModulo = dlopen(nome.c_str(), RTLD_NOW | RTLD_LOCAL);
    const char* erro = FModulo ? nullptr : dlerror();
    std::string motivo = erro ? erro : "";
#endif
    if (!FModulo)
      throw EErroBD("Não foi possível carregar o gerenciador de drivers ODBC \"" + nome +
                    "\" (instale o unixODBC): " + motivo);
    auto& f = FFuncoes;
#define LUMETRA_RESOLVER(nome) f.nome = reinterpret_cast<decltype(f.nome)>(Simbolo("SQL" #nome));
    LUMETRA_FUNCOES_ODBC(LUMETRA_RESOLVER)
#undef LUMETRA_RESOLVER
  }
};

// Never destroyed: a handle freed by a static destructor at exit still finds
// the entry points.
TBiblioteca*& Biblioteca() {
  static TBiblioteca* b = nullptr;
  return b;
}

const char* NomeRetorno(SQLRETURN rc) {
  switch (rc) {
    case SQL_ERROR: return "SQL_ERROR";
    case SQL_INVALID_HANDLE: return "SQL_INVALID_HANDLE";
    case SQL_NEED_DATA: return "SQL_NEED_DATA";
    case SQL_STILL_EXECUTING: return "SQL_STILL_EXECUTING";
    case SQL_NO_DATA: return "SQL_NO_DATA";
    case SQL_SUCCESS_WITH_INFO: return "SQL_SUCCESS_WITH_INFO";
    case SQL_SUCCESS: return "SQL_SUCCESS";
    default: return "SQL_ERROR";
  }
}

}  // namespace

void DefinirOcupado(IOcupado* ouvinte) { GOuvinte = ouvinte; }

namespace odbc {

const TFuncoes& Funcoes() {
  auto& b = Biblioteca();
  if (!b) b = new TBiblioteca(NomeBiblioteca());  // a failure leaves it unloaded: the next use tries again
  return b->FFuncoes;
}

void DefinirBiblioteca(std::string nome) { NomeBiblioteca() = std::move(nome); }

THandle::THandle(SQLSMALLINT tipo, SQLHANDLE pai) : FTipo(tipo) {
  const auto& f = Funcoes();
  SQLHANDLE h = SQL_NULL_HANDLE;
  SQLRETURN rc = f.AllocHandle(tipo, pai, &h);
  if (!SQL_SUCCEEDED(rc)) {
    // The diagnostic of a failed allocation sits on the parent handle.
    SQLSMALLINT tipoPai = tipo == SQL_HANDLE_DBC ? SQL_HANDLE_ENV : SQL_HANDLE_DBC;
    if (pai == SQL_NULL_HANDLE) rc = SQL_ERROR;
    Verificar(rc == SQL_NO_DATA ? SQL_ERROR : rc, tipoPai, pai);
  }
  FHandle = h;
  // Every statement, wherever it is made: without a bound, one on a server
  // that stopped answering (frozen, or the network gone with the connection
  // still open) waits for ever, and the window with it. A driver that
  // refuses the attribute keeps its own wait.
  if (tipo == SQL_HANDLE_STMT)
    f.SetStmtAttrW(h, SQL_ATTR_QUERY_TIMEOUT,
                   reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(EsperaInstrucao())), 0);
}

THandle::~THandle() { Liberar(); }

THandle::THandle(THandle&& outro) noexcept : FTipo(outro.FTipo), FHandle(outro.FHandle) {
  outro.FHandle = SQL_NULL_HANDLE;
}

THandle& THandle::operator=(THandle&& outro) noexcept {
  if (this != &outro) {
    Liberar();
    FTipo = outro.FTipo;
    FHandle = outro.FHandle;
    outro.FHandle = SQL_NULL_HANDLE;
  }
  return *this;
}

void THandle::Liberar() noexcept {
  if (FHandle != SQL_NULL_HANDLE) {
    Biblioteca()->FFuncoes.FreeHandle(FTipo, FHandle);
    FHandle = SQL_NULL_HANDLE;
  }
}

THandle NovoAmbiente(SQLUINTEGER versao) {
  const auto& f = Funcoes();
  THandle ambiente(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
  auto declarar = [&](SQLUINTEGER v) {
    return f.SetEnvAttr(ambiente.Get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(v)), 0);
  };
  SQLRETURN rc = declarar(versao);
  if (!SQL_SUCCEEDED(rc) && versao == SQL_OV_ODBC3_80) rc = declarar(SQL_OV_ODBC3);
  Verificar(rc, ambiente);
  return ambiente;
}

SQLULEN EsperaInstrucao() {
  static const SQLULEN segundos = [] {
    const char* dado = std::getenv("LUMETRA_ESPERA_INSTRUCAO");
    if (!dado || !*dado) return KEsperaInstrucao;
    char* fim = nullptr;
    const unsigned long long n = std::strtoull(dado, &fim, 10);
    // A day at most: anything else is a typing slip, not a wish to wait for ever.
    return *fim == '\0' && n >= 1 && n <= 86400 ? static_cast<SQLULEN>(n) : KEsperaInstrucao;
  }();
  return segundos;
}

std::vector<TDiagnostico> Diagnosticos(SQLSMALLINT tipo, SQLHANDLE handle) {
  std::vector<TDiagnostico> diagnosticos;
  if (handle == SQL_NULL_HANDLE) return diagnosticos;
  const auto& f = Funcoes();
  constexpr std::size_t KTamanhoEstado = 5;              // SQLSTATE: five characters
  constexpr std::size_t KTamanhoTexto = 4096;            // room for a diagnostic's text
  for (SQLSMALLINT i = 1;; ++i) {
    SQLWCHAR estado[KTamanhoEstado + 1] = {};
    SQLINTEGER nativo = 0;
    std::u16string texto(KTamanhoTexto, u'\0');
    SQLSMALLINT tamanho = 0;
    SQLRETURN rc = f.GetDiagRecW(tipo, handle, i, estado, &nativo, W(texto.data()),
                                 static_cast<SQLSMALLINT>(texto.size()), &tamanho);
    if (!SQL_SUCCEEDED(rc)) break;
    texto.resize(std::min<std::size_t>(std::max<SQLSMALLINT>(tamanho, 0), texto.size() - 1));
    std::string e;
    for (std::size_t k = 0; k < KTamanhoEstado && estado[k]; ++k) e += static_cast<char>(estado[k] & 0x7F);  // ASCII
    diagnosticos.push_back({std::move(texto), std::move(e), static_cast<std::int32_t>(nativo)});
  }
  return diagnosticos;
}

std::vector<std::u16string> TextosDiagnosticos(SQLSMALLINT tipo, SQLHANDLE handle) {
  std::vector<std::u16string> textos;
  for (auto& d : Diagnosticos(tipo, handle)) textos.push_back(std::move(d.FTexto));
  return textos;
}

bool DoServidor(std::u16string_view diagnostico) {
  // The tags lead the text: "[vendor][component]..."; the driver manager
  // names itself in them.
  std::size_t fim = 0;
  while (fim < diagnostico.size() && diagnostico[fim] == u'[') {
    auto f = diagnostico.find(u']', fim);
    if (f == std::u16string_view::npos) break;
    fim = f + 1;
  }
  auto tags = diagnostico.substr(0, fim);
  return tags.find(u"Driver Manager]") == std::u16string_view::npos;
}

std::u16string InfoTexto(SQLHDBC conexao, SQLUSMALLINT info) {
  std::u16string texto(512, u'\0');
  SQLSMALLINT bytes = 0;
  SQLRETURN rc = Funcoes().GetInfoW(conexao, info, texto.data(),
                                    static_cast<SQLSMALLINT>(texto.size() * sizeof(char16_t)), &bytes);
  if (!SQL_SUCCEEDED(rc)) return {};
  texto.resize(std::min<std::size_t>(std::max<SQLSMALLINT>(bytes, 0) / sizeof(char16_t), texto.size() - 1));
  return texto;
}

SQLRETURN Verificar(SQLRETURN rc, SQLSMALLINT tipo, SQLHANDLE handle, SQLHDBC conexao) {
  if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return rc;
  std::string mensagem = "[Lumetra][Phys][ODBC]";
  // An invalid handle cannot hold a diagnostic, and asking would misbehave.
  auto diag = rc == SQL_INVALID_HANDLE ? std::vector<TDiagnostico>{} : Diagnosticos(tipo, handle);
  if (!diag.empty()) {
    // Every record is kept for the log; the message quotes the first.
    std::vector<TDiagnosticoBD> registros;
    for (auto& d : diag) registros.push_back({TextoParaUtf8(d.FTexto), std::move(d.FEstado), d.FNativo});
    // FreeTDS says "Timeout expired" (HYT00) and, once it has given the
    // connection up, may add why; the time-out is the reason either way.
    auto esgotado = std::find_if(registros.begin(), registros.end(),
                                 [](const TDiagnosticoBD& d) { return d.FEstado == "HYT00" || d.FEstado == "HYT01"; });
    if (esgotado != registros.end()) {
      const std::string motivo =
          tipo == SQL_HANDLE_DBC
              ? "O servidor não respondeu ao login em " + std::to_string(KEsperaLogin) + " s: "
              : "O servidor parou de responder: nenhuma resposta em " + std::to_string(EsperaInstrucao()) +
                    " s (servidor parado, rede interrompida ou uma linha presa por outra sessão): ";
      const auto principal = static_cast<std::size_t>(esgotado - registros.begin());
      mensagem = motivo + mensagem + registros.front().FTexto;
      throw EErroBD(mensagem, std::move(registros), principal);
    }
    mensagem += registros.front().FTexto;
    throw EErroBD(mensagem, std::move(registros));
  }
  std::u16string arquivo;
  if (conexao != SQL_NULL_HDBC) arquivo = InfoTexto(conexao, SQL_DRIVER_NAME);
  mensagem += "[" + (arquivo.empty() ? std::string("CLI") : TextoParaUtf8(arquivo)) + "] " + NomeRetorno(rc);
  throw EErroBD(mensagem);
}

char16_t Maiuscula(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

bool IguaisSemCaixa(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Maiuscula(a[i]) != Maiuscula(b[i])) return false;
  return true;
}

TOperacao::TOperacao() : FOuvinte(GOuvinte) {
  if (FOuvinte) FOuvinte->InicioOperacao();
}

TOperacao::~TOperacao() {
  if (FOuvinte) FOuvinte->FimOperacao();
}

}  // namespace odbc
