// Subcommands of lumetra-foto. Each reads standard input whole, writes its
// result to standard output only once it has succeeded, and raises on failure.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A call with the wrong words: the program prints its usage and exits 2.
class EErroUso : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A failure the command has already told on standard error in its own
// words: the program only exits, with Codigo.
class EFalhaRelatada : public std::runtime_error {
public:
  EFalhaRelatada(const std::string& mensagem, int codigo) : std::runtime_error(mensagem), Codigo(codigo) {}
  int Codigo;
};

// A walk ended by SIGINT or SIGTERM, its record written: the program ends
// by that same signal (TerminarPeloSinal).
class EInterrompido : public std::runtime_error {
public:
  explicit EInterrompido(int sinal) : std::runtime_error("interrompido"), Sinal(sinal) {}
  int Sinal;
};

using TArgumentos = std::vector<std::string>;  // the words after the subcommand

// A command's words: its positional ones, and the value of one option
// "--nome VALOR" that may stand anywhere among them. A repeated option, or
// one without its value, is a wrong call (EErroUso).
struct TPalavras {
  std::vector<std::string> Posicionais;
  std::optional<std::string> Opcao;
};
TPalavras SepararOpcao(const TArgumentos& args, const std::string& opcao);

std::string LerEntradaInteira();
void EscreverSaida(const std::string& dados);

void ComandoLerXpm(const TArgumentos& args);
void ComandoSalvarXpm(const TArgumentos& args);
void ComandoDecodificar(const TArgumentos& args);
void ComandoConverter(const TArgumentos& args);
void ComandoConverterBanco(const TArgumentos& args);
void ComandoVerificarBanco(const TArgumentos& args);
void ComandoRestaurarBanco(const TArgumentos& args);

// The ODBC drivers as they bear on the program, for --help and for the record
// of a walk that could not connect because none of the names the program looks
// for is registered: the driver chosen, or the SQL Server drivers installed
// under other names and the odbcinst.ini section that would make the program
// use one of them (or that none is installed). Lines without their ends; a
// driver manager that cannot be loaded is said in one line.
std::vector<std::string> DescreverDriversODBC();
// True when the last walk could not have connected for want of a driver:
// none of the names is registered (the driver manager loaded).
bool SemDriverEscolhido();
