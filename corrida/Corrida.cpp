#include "Corrida.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "Falha.h"
#include "PayloadFoto.h"
#include "Texto.h"

bool AbrirConexao(TConexao& conexao, std::u16string_view host, std::u16string_view nomeBanco) {
  if (host.empty()) throw std::runtime_error(KMsgInformeCampos);
  if (nomeBanco.empty()) throw std::runtime_error(KMsgInformeCampos);
  conexao.SetDatabase(nomeBanco);
  conexao.SetServer(host);
  conexao.Open();
  return conexao.Connected();
}

bool FotoConvertida(std::u16string_view valor) {
  return valor.substr(0, 4) == u"/9j/";
}

double ParteFeita(double posicao, double maximo) {
  if (!(maximo > 0)) return 0;
  return std::clamp(posicao, 0.0, maximo) / maximo;
}

int PercentualFeito(double posicao, double maximo) {
  if (!(maximo > 0)) return 0;
  // Multiplied before dividing: 29 of 100 is 29 %, where 0.29 * 100 falls
  // just short of it.
  return std::min(100, static_cast<int>(std::floor(std::clamp(posicao, 0.0, maximo) * 100.0 / maximo)));
}

void RegistrarNoErroPadrao(const std::string& linha) {
  const std::string inteira = linha + '\n';
  std::fwrite(inteira.data(), 1, inteira.size(), stderr);
  std::fflush(stderr);
}

std::string DescreverTempo(std::chrono::steady_clock::duration duracao, std::int64_t linhas) {
  const double segundos = std::chrono::duration<double>(duracao).count();
  char texto[96];
  std::snprintf(texto, sizeof texto, "tempo: %.1f s (%.1f linhas/s)", segundos,
                segundos > 0 ? static_cast<double>(linhas) / segundos : 0.0);
  return texto;
}

std::string TCorrida::DescreverResumo() const {
  return "fotos convertidas: " + std::to_string(FResumo.Convertidas) +
         ", já convertidas e passadas: " + std::to_string(FResumo.Passadas) + ", " +
         DescreverTempo(FResumo.Duracao, FResumo.Convertidas + FResumo.Passadas);
}

std::string DescreverChave(const TTabela::TIdentidade& linha) {
  std::string texto;
  for (std::size_t i = 0; i < linha.Chave.size(); ++i) {
    if (i > 0) texto += ", ";
    texto += TextoParaUtf8(linha.Chave[i].first) + " = " + TextoParaUtf8(linha.Chave[i].second);
  }
  return texto;
}

std::string DescreverLinha(const std::u16string& tabela, const TTabela::TIdentidade& linha) {
  if (linha.Posicao <= 0) return {};
  if (linha.Chave.empty()) return TextoParaUtf8(tabela) + ", linha " + std::to_string(linha.Posicao) + " do percurso";
  return TextoParaUtf8(tabela) + " " + DescreverChave(linha);
}

std::string TCorrida::LinhaAtual() const {
  if (!FTabela.Active()) return {};
  return DescreverLinha(FTabela.TableName, FTabela.IdentificarLinha());
}

bool PercorrerBanco(TConexao& conexao, IExibicaoCorrida& exibicao, std::u16string_view host,
                    std::u16string_view nomeBanco, const TPalavrasPercurso& palavras,
                    std::chrono::steady_clock::duration& duracao, const std::function<void()>& percurso) {
  const auto inicio = std::chrono::steady_clock::now();
  const auto parar = [&] {
    duracao = std::chrono::steady_clock::now() - inicio;
    if (palavras.Antes)
      if (const std::string antes = palavras.Antes(); !antes.empty()) exibicao.Registrar(antes);
  };
  const auto linhaEmCurso = [&] { return palavras.LinhaEmCurso ? palavras.LinhaEmCurso() : std::string(); };
  exibicao.Registrar(palavras.Nome + " iniciada: servidor " + TextoParaUtf8(host) + ", banco " +
                     TextoParaUtf8(nomeBanco) + palavras.Inicio);
  try {
    if (!AbrirConexao(conexao, host, nomeBanco)) {
      exibicao.Registrar(palavras.Nome + " não realizada: a conexão não abriu");
      return false;
    }
    percurso();
  } catch (const ECorridaInterrompida& motivo) {
    parar();
    const std::string linha = linhaEmCurso();
    exibicao.Registrar(palavras.Nome + " interrompida (" + motivo.what() + ")" +
                       (linha.empty() ? "" : " em " + linha + ", não gravada") + "; até ali: " + palavras.Resumo());
    throw;
  } catch (const std::exception& falha) {
    parar();
    const std::string linha = linhaEmCurso();
    exibicao.Registrar(palavras.Nome + " " + palavras.Falha + (linha.empty() ? "" : " em " + linha) +
                       "; até ali: " + palavras.Resumo());
    exibicao.Registrar(MensagemDeFalha(falha));
    if (auto* bd = dynamic_cast<const EErroBD*>(&falha); bd && !bd->EstadoSQL().empty()) {
      exibicao.Registrar("Diagnóstico do banco: SQLSTATE " + bd->EstadoSQL() + ", código nativo " +
                         std::to_string(bd->CodigoNativo()));
      // The further records of the failing call, which the message does not quote.
      const auto& registros = bd->Diagnosticos();
      for (std::size_t i = 1; i < registros.size(); ++i)
        exibicao.Registrar("Diagnóstico do banco, registro " + std::to_string(i + 1) + " de " +
                           std::to_string(registros.size()) + ": SQLSTATE " + registros[i].FEstado +
                           ", código nativo " + std::to_string(registros[i].FNativo) + ": " + registros[i].FTexto);
    }
    throw;
  }
  parar();
  exibicao.Registrar(palavras.Nome + " concluída: " + palavras.Resumo());
  return true;
}

bool TCorrida::Executar(std::u16string_view host, std::u16string_view nomeBanco) {
  FResumo = {};
  FLinhaEmCurso = false;
  TPalavrasPercurso palavras;
  palavras.Nome = "Conversão";
  palavras.Resumo = [this] { return DescreverResumo(); };
  palavras.LinhaEmCurso = [this] { return FLinhaEmCurso ? LinhaAtual() : std::string(); };
  return PercorrerBanco(FConexao, FExibicao, host, nomeBanco, palavras, FResumo.Duracao, [this] { ConverterFotos(); });
}

void TCorrida::ConverterFotos() {
  FTabela.Open();
  if (FObservador) FObservador->AntesDoPercurso(FConexao, FTabela);
  FExibicao.DefinirMaximo(FTabela.RecordCount());
  FExibicao.MostrarRestantes(FTabela.RecordCount());
  while (!FTabela.Eof()) {
    FLinhaEmCurso = true;
    const std::u16string valor = FTabela.LerTexto(u"Valor");
    const bool legada = !FotoConvertida(valor);
    std::u16string novoValor;
    std::optional<std::int64_t> tamanhoAntigo;  // for the observer; nullopt: NULL
    if (legada) {
      const std::int64_t tamanho = FTabela.LerInteiro(u"Tamanho");
      if (!FTabela.CampoNulo(u"Tamanho")) tamanhoAntigo = tamanho;
      novoValor = ConverterPayload(valor, tamanho, [this](const TBitmap& bitmap) { FExibicao.MostrarFoto(bitmap); });
      const auto novoTamanho = static_cast<std::int64_t>(novoValor.size());
      FTabela.Edit();
      // Copied only when an observer is to be shown it too.
      FTabela.AtribuirTexto(u"Valor", FObservador ? novoValor : std::move(novoValor));
      FTabela.AtribuirInteiro(u"Tamanho", novoTamanho);
    } else {
      FExibicao.LimparFoto();
    }
    FExibicao.DefinirPosicao(FTabela.RecNo());
    const int total = FTabela.RecordCount();
    const int registro = FTabela.RecNo();
    // 32-bit subtraction, wrapping as the counter's integer does.
    FExibicao.MostrarRestantes(
        static_cast<std::int32_t>(static_cast<std::uint32_t>(total) - static_cast<std::uint32_t>(registro)));
    FExibicao.Bombear();
    if (legada && FObservador) FObservador->AntesDeGravar({FTabela.IdentificarLinha(), valor, tamanhoAntigo, novoValor});
    FTabela.Next();
    FLinhaEmCurso = false;
    ++(legada ? FResumo.Convertidas : FResumo.Passadas);
  }
  FExibicao.LimparFoto();
}
